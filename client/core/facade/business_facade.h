#pragma once

// One API object's parts, built from its configuration copy and wired together: the proxy
// client, the gateway and FPGA message handlers, the session event handler and the session.

#include <cstdint>
#include <memory>

#include "client/core/facade/event_handler_ext.h"
#include "client/core/facade/proxy_client.h"
#include "client/dispatch/fpga_message_handler.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/session/session_facade.h"
#include "client/session/session_message_handler.h"

namespace zor {
namespace api {
class PropertiesImpl;
namespace impl {
class UDPEngine;
}  // namespace impl
}  // namespace api

namespace zovuv_ori {

class Recorder;
class ZORQuantHandler;

class BusinessFacade {
public:
    // Throws std::runtime_error("BusinessFacade construct fail. ") after logging why.
    // Reliable-UDP connections run over `udp_engine`, the process-wide engine when null.
    BusinessFacade(const api::PropertiesImpl& properties, Recorder* recorder,
                   ZORQuantHandler* handler, int32_t instance_id,
                   api::impl::UDPEngine* udp_engine = nullptr);
    // The session first (its threads stop calling the handlers), then the rest.
    ~BusinessFacade();
    BusinessFacade(const BusinessFacade&) = delete;
    BusinessFacade& operator=(const BusinessFacade&) = delete;

    ProxyClient* proxy_client() { return proxy_client_.get(); }
    MessageHandlerExt* message_handler() { return message_handler_.get(); }
    EventHandlerExt* event_handler() { return event_handler_.get(); }
    FPGAMessageHandler* fpga_message_handler() { return fpga_message_handler_.get(); }
    SessionFacade* session_facade() { return session_facade_.get(); }
    // The configured order way, 4 characters blank-padded, not terminated.
    const char* order_way() const { return order_way_; }
    int32_t instance_id() const { return instance_id_; }
    // The handlers call the application no more: for the object's release, before its parts go.
    void Mute();
    // After Mute: true once every callback under way has returned, false when `deadline` came
    // first.
    bool AwaitCallbacks(GracePeriod::Clock::time_point deadline);

private:
    void Release();

    std::unique_ptr<ProxyClient> proxy_client_;
    std::unique_ptr<MessageHandlerExt> message_handler_;
    std::unique_ptr<EventHandlerExt> event_handler_;
    std::unique_ptr<FPGAMessageHandler> fpga_message_handler_;
    std::unique_ptr<SessionFacade> session_facade_;
    Recorder* recorder_ = nullptr;
    ZORQuantHandler* handler_ = nullptr;
    int32_t instance_id_ = 0;
    char order_way_[4] = {0, 0, 0, 0};
};

}  // namespace zovuv_ori
}  // namespace zor
