#pragma once

// A whole session against the gateway simulator, for the state machine tests: the seven states
// of a user or an anonymous login made by a factory of the test's own, the context as the
// gateway connection's handler, an FPGA connection to a second simulator, and the client
// core's dispatch and listener as recorders.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/session/states/session_state.h"
#include "client/session/states/session_state_context.h"
#include "client/session/user_info.h"
#include "tests/client/session/login_rig.h"
#include "tests/client/session/recording_handlers.h"
#include "tests/gateway_sim/fake_connection.h"
#include "tests/gateway_sim/gateway.h"

namespace zor_test {

enum class LoginKind { kUser, kAnon };

// Makes the seven states of one kind, in id order, each bound to the session.
class RigStateFactory : public zor::api::SessionStateFactory {
public:
    RigStateFactory(LoginKind kind, zor::api::Connection* fpga_connection,
                    zor::api::SessionMessageHandler* fpga_message_handler)
        : kind_(kind), fpga_connection_(fpga_connection), fpga_handler_(fpga_message_handler) {}
    int32_t Init(zor::api::SessionStateContext* context, zor::api::Connection* connection,
                 zor::api::SessionMessageHandler* message_handler,
                 zor::api::SessionEventHandler* event_handler) override;
    zor::api::SessionState* GetState(uint8_t id) override {
        return id < states_.size() ? states_[id].get() : nullptr;
    }

private:
    LoginKind kind_;
    zor::api::Connection* fpga_connection_;
    zor::api::SessionMessageHandler* fpga_handler_;
    std::array<std::unique_ptr<zor::api::SessionState>, 7> states_;
};

// The FPGA connection's events and messages go to the current state.
class FpgaRouting : public zor::api::Connection::EventHandler,
                    public zor::api::Connection::MessageHandler {
public:
    explicit FpgaRouting(zor::api::SessionStateContext& context) : context_(context) {}
    void OnEvent(zor::api::Connection::EventType type, const std::string& what) override;
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;

private:
    zor::api::SessionStateContext& context_;
};

class SessionRig {
public:
    explicit SessionRig(LoginKind kind, gateway_sim::Script script = LoginRig::DefaultScript());
    ~SessionRig();
    SessionRig(const SessionRig&) = delete;
    SessionRig& operator=(const SessionRig&) = delete;

    // Establish on the current state, on a thread of its own as the application's login; one
    // still running after five (scaled) seconds fails the test and is closed from outside.
    int32_t Establish();
    // The state id, and a wait of up to five (scaled) seconds for `id`.
    uint8_t StateId();
    bool WaitState(uint8_t id);
    // The listener's codes so far, and a wait of up to five (scaled) seconds for `count` of them.
    std::vector<int> Codes() const;
    bool WaitCodes(size_t count) const;
    // The types the gateway received, in order.
    std::vector<uint32_t> Sent() const { return gateway.received_types(); }
    std::vector<uint32_t> Dispatched() const;
    // Remote ports of the main connection's connects.
    std::vector<uint16_t> ConnectPorts() const;
    zor::api::SessionState* State(uint8_t id) { return factory.GetState(id); }

    // Establish's arguments.
    std::vector<zor::api::Location> locations{{"127.0.0.1", 9000}};
    uint32_t max_try_times = 3;
    uint32_t max_try_interval_milli = 20;
    uint32_t connect_timeout_milli = 1000;
    uint32_t heartbeat_milli = 5000;
    zor::api::UserInfo user = LoginRig::DefaultUser();

    gateway_sim::GatewaySimulator gateway;
    gateway_sim::GatewaySimulator fpga_gateway;
    RecordingDispatch dispatch;
    RecordingDispatch fpga_dispatch;
    RecordingSessionEvents listener;
    zor::api::SessionStateContext context;
    FpgaRouting fpga_routing{context};
    RigStateFactory factory;
    // Last: their threads call into everything above, and stop first.
    gateway_sim::FakeConnection fpga{fpga_gateway};
    gateway_sim::FakeConnection connection{gateway};
};

}  // namespace zor_test
