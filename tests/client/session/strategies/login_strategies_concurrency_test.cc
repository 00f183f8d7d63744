// The login and recovery strategies with the gateway's answers on the receive thread and the
// connection's events on the event thread: late copies of answers, a drop while a step waits,
// and a whole recovery with the FPGA channel.

#include <gtest/gtest.h>

#include <thread>

#include "zor_zovuv_ori/zor_error_code.h"
#include "tests/client/session/recovery_rig.h"
#include "tests/client/session/strategy_rig.h"

namespace zor::zovuv_ori {
namespace login_strategies_concurrency_test {

using namespace zor_test::gateway_sim;

// Checks that logins and a recovery reach one fixed result whatever the timing between the
// threads. Each rig has its own gateway and connection, so the two logins that run side by side
// share only the thread that drops them.
TEST(LoginStrategiesConcurrencyTest, LateCopiesOfAnswersRaceTheStepsThatFollow) {
    Script script = zor_test::LoginRig::DefaultScript();
    const std::string token = TokenPush(script.token_msg, script.signature);
    const std::string customer = CustLoginAnswer(script.customer);
    // The first push can already release the token wait, so the answer and the second push may
    // arrive while the next step runs.
    script.faults = {Fault::Reply(33, {token, SubscTokenAnswer(1), token}),
                     Fault::Reply(8000013, {customer, customer})};
    {
        zor_test::UserRig rig(script);
        EXPECT_EQ(rig.Login(rig.state.strategy_factory->CreatStrategy("1.2.0")), 0);
    }
    {
        zor_test::AnonRig rig(script);
        rig.user.retransmit_mode = 1;
        EXPECT_EQ(rig.Login(rig.state.strategy_factory->CreatStrategy("1.5.0")), 0);
    }
}

TEST(LoginStrategiesConcurrencyTest, ADropWhileAStepWaitsEndsIt) {
    Script script = zor_test::LoginRig::DefaultScript();
    script.faults = {Fault::Silence(8000022)};
    zor_test::AnonRig anon(script);
    zor_test::UserRig user(script);
    std::thread drop([&] {
        // Loops until both gateways hold the subscription request. An earlier drop would end an
        // earlier step, with another result.
        while (anon.Received(8000022).empty() || user.Received(8000022).empty()) {
            std::this_thread::yield();
        }
        anon.gateway.Disconnect(anon.connection.connection_id());
        user.gateway.Disconnect(user.connection.connection_id());
    });
    // The logins have to overlap: the drop waits for both requests, and the first login would hold
    // a shared thread before the second had sent anything.
    std::thread anon_login([&] {
        EXPECT_EQ(anon.Login(anon.state.strategy_factory->CreatStrategy("1.1.0")),
                  ZORErrorCode::kConnectionError);
    });
    EXPECT_EQ(user.Login(user.state.strategy_factory->CreatStrategy("1.3.0")),
              ZORErrorCode::kConnectionError);
    anon_login.join();
    drop.join();
}

TEST(LoginStrategiesConcurrencyTest, ARecoveryBringsTheFpgaChannelBack) {
    zor_test::RecoveryRig rig("1.5.0");
    // Marks the channel as up before the drop; with 0 the recovery would take no FPGA step.
    rig.context.fpga_connected.store(1);
    rig.dispatch.partition_last_index = {{1, 100}, {2, 57}};
    rig.state.route.store(rig.state.strategy_factory->CreatStrategy("1.5.0"));
    rig.Drop();
    ASSERT_TRUE(rig.state.WaitEnd());
    EXPECT_TRUE(rig.state.recovered());
    EXPECT_EQ(rig.fpga.status.load(), api::Connection::kStatusConnected);
}

}  // namespace login_strategies_concurrency_test
}  // namespace zor::zovuv_ori
