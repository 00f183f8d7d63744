#pragma once

// Session changes to the application: login, recovery and logout callbacks.

#include <cstdint>
#include <string>

#include "client/dispatch/guarded_delivery.h"
#include "client/session/session_event_handler.h"

namespace zor {
namespace zovuv_ori {

class ZORQuantHandler;
class ProxyClient;

class EventHandlerExt : public api::SessionEventHandler {
public:
    EventHandlerExt() = default;
    ~EventHandlerExt() override = default;

    // Both borrowed; 0.
    int32_t Init(ZORQuantHandler* handler, ProxyClient* proxy_client);
    // Runs on the thread that changed the session's state; the callbacks run there too, as a
    // delivery (nothing they throw leaves, and the thread counts as inside a callback).
    void OnEvent(uint8_t event_type, const std::string& desc) override;

    // Once set, events reach the application no more (the API object was released).
    dispatch::Mute mute;

private:
    void Deliver(uint8_t event_type, const std::string& desc);

    ZORQuantHandler* handler_ = nullptr;
    ProxyClient* proxy_client_ = nullptr;
};

}  // namespace zovuv_ori
}  // namespace zor
