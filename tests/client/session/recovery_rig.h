#pragma once

// A recovery at work against the gateway simulator, for the recovery strategy tests: an
// established session's connection, a Recovering state that starts the strategy on the first
// disconnect and hands it every later event and message (the sync answer ends the recovery),
// and the context as the login left it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/strategies/recovering_strategy_factory.h"
#include "client/session/states/session_recovering_state.h"
#include "client/session/states/session_state_context.h"
#include "tests/client/session/login_rig.h"
#include "tests/client/session/recording_handlers.h"
#include "tests/gateway_sim/fake_connection.h"
#include "tests/gateway_sim/gateway.h"

namespace zor_test {

class RecoveryRoutingState : public zor::zovuv_ori::SessionRecoveringState {
public:
    int32_t Establish(const std::vector<zor::api::Location>&, uint32_t, uint32_t, uint32_t,
                      uint32_t, zor::api::UserInfo&) override {
        return 0;
    }
    int32_t Close() override { return 0; }
    using zor::api::SessionState::Send;
    int32_t Send(const char*, uint32_t) override { return 0; }
    int32_t Recover() override { return 0; }
    void OnEvent(zor::api::Connection::EventType type, const std::string& what) override;
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;

    // Waits up to five (scaled) seconds for the end: true once recovered or given up.
    bool WaitEnd();
    bool recovered() const;
    // The first non-zero result of the strategy; 0 while it goes on.
    int32_t gave_up() const;

    std::atomic<RecoveringStrategy*> route{nullptr};

private:
    void End(bool recovered, int32_t result);

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool started_ = false;  // event thread only
    bool recovered_ = false;
    int32_t gave_up_ = 0;
};

class RecoveryRig {
public:
    // A session of `version` established on the simulator through locations ports 9000 and
    // 9001, 20 ms apart, at most five attempts.
    explicit RecoveryRig(const std::string& version,
                         gateway_sim::Script script = LoginRig::DefaultScript());
    ~RecoveryRig();
    RecoveryRig(const RecoveryRig&) = delete;
    RecoveryRig& operator=(const RecoveryRig&) = delete;

    // The gateway drops the connection; the strategy of the version takes over.
    void Drop();
    // Remote ports of the connects made since construction.
    std::vector<uint16_t> ConnectPorts() const;
    // The types the gateway received on connections after the first.
    std::vector<uint32_t> SentAfterDrop() const;

    gateway_sim::GatewaySimulator gateway;
    gateway_sim::GatewaySimulator fpga_gateway;
    RecordingDispatch dispatch;
    RecordingSessionEvents listener;
    RecoveryRoutingState state;
    OtherState other;
    zor::api::SessionStateContext context;
    gateway_sim::FakeConnection fpga{fpga_gateway};
    gateway_sim::FakeConnection connection{gateway};
};

}  // namespace zor_test
