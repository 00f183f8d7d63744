#pragma once

// A user login in the making, for the tests of the login steps: an establishing state whose
// main connection reaches the gateway simulator in process and whose FPGA connection reaches a
// second one, a context holding the state, and the client core's dispatch and listener as
// recorders. The version is negotiated on construction, as the establishing state does before
// it runs any step.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "client/session/strategies/session_base_function.h"
#include "client/session/states/session_establishing_state_user.h"
#include "client/session/states/session_state_context.h"
#include "client/session/user_info.h"
#include "tests/client/session/recording_handlers.h"
#include "tests/gateway_sim/fake_connection.h"
#include "tests/gateway_sim/gateway.h"

namespace zor_test {

using LoginSteps =
    zor::zovuv_ori::SessionBaseFunction<zor::zovuv_ori::SessionEstablishingStateUser>;

// The establishing state as the steps see it: once the version is negotiated (the answer to
// the negotiation is the state's own), messages and events go to the steps' handlers.
class StepState : public zor::zovuv_ori::SessionEstablishingStateUser {
public:
    explicit StepState(LoginSteps& steps) : steps_(steps) {}
    int32_t Establish(const std::vector<zor::api::Location>&, uint32_t, uint32_t, uint32_t,
                      uint32_t, zor::api::UserInfo&) override {
        return 0;
    }
    int32_t Close() override { return 0; }
    using SessionState::Send;
    int32_t Send(const char*, uint32_t) override { return 0; }
    int32_t Recover() override { return 0; }
    void OnEvent(zor::api::Connection::EventType type, const std::string& what) override;
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;

    std::atomic<bool> negotiated{false};

private:
    LoginSteps& steps_;
};

// Another state, to move the session out of Establishing.
class OtherState : public zor::api::SessionState {
public:
    int32_t Establish(const std::vector<zor::api::Location>&, uint32_t, uint32_t, uint32_t,
                      uint32_t, zor::api::UserInfo&) override {
        return 0;
    }
    int32_t Close() override { return 0; }
    using SessionState::Send;
    int32_t Send(const char*, uint32_t) override { return 0; }
    int32_t Recover() override { return 0; }
    uint8_t GetStateId() override { return zor::api::kSessionClosing; }
    void OnEvent(zor::api::Connection::EventType, const std::string&) override {}
    void OnMessage(uint16_t, uint32_t, const char*, uint32_t) override {}
};

class LoginRig {
public:
    explicit LoginRig(gateway_sim::Script script = DefaultScript());
    ~LoginRig();
    LoginRig(const LoginRig&) = delete;
    LoginRig& operator=(const LoginRig&) = delete;

    // A gateway that answers every step of a 1.5.0 login, FPGA included.
    static gateway_sim::Script DefaultScript();
    // Login data matching DefaultScript.
    static zor::api::UserInfo DefaultUser();

    // Runs a step on a thread of its own, as the login does on the application's; a step still
    // waiting after five (scaled) seconds fails the test and is ended by moving the session on.
    int32_t Run(const std::function<int32_t()>& step);
    // Moves the session out of Establishing, as a close or a failure on another thread does.
    void LeaveEstablishing();
    // The frames the gateway received of `msg_type`, in order.
    std::vector<std::string> Received(uint32_t msg_type) const;

    gateway_sim::GatewaySimulator gateway;
    gateway_sim::GatewaySimulator fpga_gateway;
    RecordingDispatch dispatch;
    RecordingSessionEvents listener;
    LoginSteps steps;
    StepState state{steps};
    OtherState other;
    zor::api::SessionStateContext context;
    zor::api::UserInfo user = DefaultUser();
    // Last: their threads call into everything above, and stop first.
    gateway_sim::FakeConnection fpga{fpga_gateway};
    gateway_sim::FakeConnection connection{gateway};
};

}  // namespace zor_test
