// The login steps with the gateway's answers on the receive thread and events on the event
// thread: answers that come twice, so a late copy rewrites what the next step reads, and a
// drop while a step waits.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zor_zovuv_ori/zor_error_code.h"
#include "tests/client/session/login_rig.h"

namespace zor::zovuv_ori {
namespace login_steps_concurrency_test {

using zor_test::LoginRig;
using namespace zor_test::gateway_sim;

TEST(LoginStepsConcurrencyTest, LateCopiesOfAnswersRaceTheStepsThatFollow) {
    Script script = LoginRig::DefaultScript();
    const std::string customer = CustLoginAnswer(script.customer);
    const std::string table = FpgaAccountAnswer(script.fpga_accounts);
    script.faults = {Fault::Reply(8000013, {customer, customer, customer}),
                     Fault::Reply(3000061, {table, table, table})};
    LoginRig rig(script);
    auto& s = rig.steps;
    auto* st = &rig.state;
    auto& u = rig.user;
    EXPECT_EQ(rig.Run([&] { return s.VobMsgLogin(st, u, 3000); }), 0);
    EXPECT_EQ(rig.Run([&] { return s.RqeVobConfig(st, u); }), 0);
    EXPECT_EQ(rig.Run([&] { return s.SubToken(st); }), 0);
    EXPECT_EQ(rig.Run([&] { return s.CustLogin(st, u); }), 0);
    EXPECT_EQ(rig.Run([&] { return s.FPGAQueryAccountInfo(st); }), 0);
    EXPECT_EQ(rig.Run([&] { return s.ConnectFPGA(st); }), 0);
    EXPECT_TRUE(rig.connection.WaitIdle());
    EXPECT_EQ(s.account_ids(), (std::vector<std::string>{"A0001", "A0002", "A0003"}));
    EXPECT_EQ(s.fpga_port(), 7100);
    EXPECT_TRUE(rig.gateway.problems().empty());
}

TEST(LoginStepsConcurrencyTest, ADropWhileAStepWaitsEndsItOnTheEventThread) {
    LoginRig rig;
    rig.gateway.script().faults = {Fault::Silence(5)};
    std::thread drop([&] {
        while (rig.Received(5).empty()) std::this_thread::yield();
        rig.gateway.Disconnect(1);
    });
    EXPECT_EQ(rig.Run([&] { return rig.steps.SendSyncFunc(&rig.state, rig.user); }),
              ZORErrorCode::kEstablishFailure);
    drop.join();
}

}  // namespace login_steps_concurrency_test
}  // namespace zor::zovuv_ori
