/*
 * Feeds a recovery strategy from connection callbacks and records how the recovery ends. The rig
 * prepares the context and makes the first connection while `route` is still null, so a test
 * stores its strategy there before it calls Drop. The first disconnect then starts the strategy,
 * later events and messages go to it, and the run ends with message type 6 or the first non-zero
 * result. The outcome is kept under a mutex, and WaitEnd sleeps on it.
 */
#include "tests/client/session/recovery_rig.h"

#include <gtest/gtest.h>

#include "tests/support/time_scale.h"

namespace zor_test {

void RecoveryRoutingState::OnEvent(zor::api::Connection::EventType type, const std::string& what) {
    RecoveringStrategy* strategy = route.load();
    // Without a strategy the event is dropped and `started_` stays false, so the rig's own first
    // connect cannot begin a recovery.
    if (strategy == nullptr) return;
    int32_t result = 0;
    if (!started_) {
        // The drop of an established session: the recovery begins.
        if (type != zor::api::Connection::kDisconnected) return;
        started_ = true;
        result = strategy->DoStrategy(this);
    } else {
        result = strategy->HandleEvent(this, type, what);
    }
    if (result != 0) End(false, result);
}

void RecoveryRoutingState::OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                     uint32_t len) {
    RecoveringStrategy* strategy = route.load();
    if (strategy == nullptr) return;
    // The sync answer ends the run here and is not passed to the strategy.
    if (msg_type == 6) {
        End(true, 0);
        return;
    }
    const int32_t result = strategy->HandleMessage(this, msg_ver, msg_type, data, len);
    if (result != 0) End(false, result);
}

void RecoveryRoutingState::End(bool recovered, int32_t result) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first end wins: after End(true, 0), a late End(false, -4) changes nothing, so a test
    // sees one stable outcome.
    if (recovered_ || gave_up_ != 0) return;
    recovered_ = recovered;
    gave_up_ = result;
    ended_.notify_all();
}

bool RecoveryRoutingState::WaitEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, zor_test::Scaled(std::chrono::seconds(5)),
                           [&] { return recovered_ || gave_up_ != 0; });
}

bool RecoveryRoutingState::recovered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recovered_;
}

int32_t RecoveryRoutingState::gave_up() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gave_up_;
}

RecoveryRig::RecoveryRig(const std::string& version, gateway_sim::Script script)
    : gateway(std::move(script)) {
    state.Bind(&context, nullptr, &connection, &dispatch, &listener);
    state.fpga_connection = &fpga;
    context.Init(&state, "Recovering");
    context.session_version = version;
    context.locations = {{"127.0.0.1", 9000}, {"127.0.0.1", 9001}};
    context.max_try_times = 5;
    context.max_try_interval_milli = 20;
    context.connect_timeout_milli = 1000;
    context.function_flag = 5;
    // Read back from the gateway because `script` has been moved from; the context and the
    // simulator thus hold the same token and signature.
    const std::string& token = gateway.script().token_msg;
    const std::string& signature = gateway.script().signature;
    context.SetToken(token.data(), static_cast<uint32_t>(token.size()), signature.data(),
                     static_cast<uint32_t>(signature.size()));
    context.fpga_ip = "127.0.0.1";
    context.fpga_port = 7100;
    zor::api::Connection::InitParam param;
    param.event_handler = &context;
    param.message_handler = &context;
    EXPECT_EQ(connection.Init(param), 0);
    EXPECT_EQ(fpga.Init(zor::api::Connection::InitParam()), 0);
    EXPECT_EQ(connection.Connect({"127.0.0.1", 9000, 1000}), 0);
    EXPECT_TRUE(connection.WaitIdle());
}

RecoveryRig::~RecoveryRig() {
    // Nothing may reach the state while it goes.
    context.SetState(&state, &other, "Close");
    // These closes come after the switch to `other`, so the events they raise do not feed the
    // strategy.
    connection.Close();
    fpga.Close();
    connection.WaitIdle();
}

void RecoveryRig::Drop() { gateway.Disconnect(connection.connection_id()); }

std::vector<uint16_t> RecoveryRig::ConnectPorts() const {
    std::vector<uint16_t> ports;
    const auto connects = connection.connects();
    // Entry 0 is the constructor's own connect and is skipped: connects to 9000, 9001 and 9000
    // give {9001, 9000}.
    for (size_t i = 1; i < connects.size(); ++i) ports.push_back(connects[i].remote_port);
    return ports;
}

std::vector<uint32_t> RecoveryRig::SentAfterDrop() const {
    std::vector<uint32_t> types;
    for (const auto& r : gateway.received()) {
        // Connection 1 is the one the constructor made, so its messages are left out: types
        // received on connections 1, 2 and 3 yield the last two.
        if (r.connection > 1) types.push_back(r.msg_type);
    }
    return types;
}

}  // namespace zor_test
