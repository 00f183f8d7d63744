#pragma once

#include <cstdint>
#include <memory>

#include "client/session/transport/connection.h"
#include "client/session/states/fpga_context.h"
#include "client/session/session_event_handler.h"
#include "client/session/session_facade_config.h"
#include "client/session/session_message_handler.h"
#include "client/session/states/session_state.h"
#include "client/session/states/session_state_context.h"

namespace zor {
namespace api {
class PropertiesImpl;
namespace impl {
class UDPEngine;
}  // namespace impl
}  // namespace api

namespace zovuv_ori {

// What the client core builds once per API object to get a session with the gateway: the
// gateway connection chosen by the configuration (TCP by default, or reliable UDP), the
// optional FPGA connection, the state context and the factory of the login kind, left in Init.
// The client core reaches the session through `context` (its current state), `connection`
// (monitor) and `fpga_connection` (the fast order path).
class SessionFacade {
public:
    // Throws std::runtime_error("SessionFacade construct fail. ") after logging why. The
    // handlers belong to the caller and must outlive the facade; the client core's own handler
    // classes derive from these interfaces. Reliable-UDP connections run over `udp_engine`,
    // the process-wide engine when null.
    SessionFacade(const api::PropertiesImpl& properties,
                  api::SessionMessageHandler* message_handler,
                  api::SessionEventHandler* event_handler,
                  api::SessionMessageHandler* fpga_message_handler,
                  api::impl::UDPEngine* udp_engine = nullptr);
    // Connections first, so no transport thread reaches what goes after them.
    ~SessionFacade();
    SessionFacade(const SessionFacade&) = delete;
    SessionFacade& operator=(const SessionFacade&) = delete;

    std::unique_ptr<api::SessionStateContext> context;
    std::unique_ptr<api::Connection> connection;
    std::unique_ptr<api::SessionStateFactory> factory;
    std::unique_ptr<api::Connection> fpga_connection;  // null without fpga_bind_ip_address
    std::unique_ptr<FPGAContext> fpga_context;
    api::SessionMessageHandler* message_handler;
    api::SessionEventHandler* event_handler;
    api::SessionMessageHandler* fpga_message_handler;

private:
    bool Build(const SessionFacadeConfig& config, api::impl::UDPEngine* udp_engine);
    bool MakeConnection(const SessionFacadeConfig& config, api::impl::UDPEngine* udp_engine);
    bool MakeFpgaConnection(const SessionFacadeConfig& config, api::impl::UDPEngine* udp_engine);
    void Release();
};

}  // namespace zovuv_ori
}  // namespace zor
