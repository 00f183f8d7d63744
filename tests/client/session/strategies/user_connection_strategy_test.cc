// The user login strategies against the gateway simulator: the strategy each version gets, the
// messages each sends in order, how each wait ends, and the 1.5.0 hardware channel.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/strategies/user_connection_strategy.h"
#include "client/session/strategies/user_establishing_strategy_factory.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/strategy_rig.h"

namespace zor::zovuv_ori {
namespace user_connection_strategy_test {

using zor_test::CaptureLogSink;
using zor_test::ExpectUnknownVersionsGetOldest;
using zor_test::Is;
using zor_test::UserRig;
using namespace zor_test::gateway_sim;
using Strategy = SessionEstablishingStateUser::UserConnectionStrategy;

// The factory hands out pointers to strategies it holds itself: the test compares them with one
// another and deletes none of them.
TEST(UserStrategyFactoryTest, EachVersionGetsItsStrategyAndUnknownOnesTheOldest) {
    UserEstablishingStrategyFactory factory;
    CaptureLogSink log;
    Strategy* v100 = factory.CreatStrategy("1.0.0");
    Strategy* v120 = factory.CreatStrategy("1.2.0");
    Strategy* v130 = factory.CreatStrategy("1.3.0");
    EXPECT_TRUE(Is<UserConnectionStrategyImpl_V100>(v100));
    EXPECT_TRUE(Is<UserConnectionStrategyImpl_V110>(factory.CreatStrategy("1.1.0")));
    EXPECT_TRUE(Is<UserConnectionStrategyImpl_V120>(v120));
    EXPECT_TRUE(Is<UserConnectionStrategyImpl_V120>(v130));
    EXPECT_NE(v120, v130);  // two separate objects
    // The dynamic_cast checks the type and gives access to base_function at once; the ASSERT stops
    // the test before a null result would be dereferenced on the next line.
    auto* v150 = dynamic_cast<UserConnectionStrategyImpl_V150*>(factory.CreatStrategy("1.5.0"));
    ASSERT_NE(v150, nullptr);
    EXPECT_EQ(v150->base_function, factory.base_function.get());
    // Checked before the unknown versions are requested, because it shows that the known versions
    // log nothing.
    EXPECT_TRUE(log.All().empty());

    // 1.4.0 lies between two known versions and 1.5 is a prefix of one, so neither a nearest match
    // nor a prefix match would pass.
    ExpectUnknownVersionsGetOldest(factory, v100, log, {"1.4.0", "1.6.0", "", "1.5"},
                                   ", Use Session Default Version V1.0.0!");
    // One object each for 1.0.0, 1.1.0, 1.2.0, 1.3.0 and 1.5.0; the lookups of unknown versions
    // must not add entries.
    EXPECT_EQ(factory.strategies.size(), 5u);
}

// --- What each version sends -------------------------------------------------------------

TEST(UserStrategyTest, EachVersionSendsItsStepsInOrder) {
    // Message types as the gateway receives them. Types that only the 1.5.0 row uses stay as plain
    // numbers in the table.
    const uint32_t kLogin = 3, kSync = 5, kCust = 8000013, kSub = 8000022, kToken = 33;
    struct Row {
        const char* version;
        std::vector<uint32_t> sent;
        bool token_kept;
    };
    // 1.4.0 and 1.6.0 repeat the 1.0.0 sequence because the factory falls back to the oldest
    // strategy for them. A token is kept in exactly those rows that send kToken.
    const Row rows[] = {
        {"1.0.0", {kLogin, kSync, kCust}, false},
        {"1.1.0", {kLogin, kSub, kSync, kCust}, false},
        {"1.2.0", {kLogin, kToken, kSub, kSync, kCust}, true},
        {"1.3.0", {kLogin, kToken, kSub, kSync, kCust}, true},
        {"1.4.0", {kLogin, kSync, kCust}, false},
        {"1.6.0", {kLogin, kSync, kCust}, false},
        // Configuration, function flag, FPGA tables, registration, then the FPGA connect.
        {"1.5.0", {kLogin, 8000025, kToken, kSub, 40, kSync, kCust, 3000061, 3000060, 38}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        // Constructed before the rig, so the sink is already in place while the rig is built and
        // outlives it.
        CaptureLogSink log;
        UserRig rig;
        Strategy* strategy = rig.state.strategy_factory->CreatStrategy(row.version);
        EXPECT_EQ(rig.Login(strategy), 0);
        EXPECT_EQ(rig.Sent(), row.sent);
        // The stream operand is evaluated only when the expectation fails, so index 0 is read only
        // when there is a problem to show.
        EXPECT_TRUE(rig.gateway.problems().empty()) << rig.gateway.problems()[0];
        std::string token, signature;
        rig.context.GetToken(token, signature);
        EXPECT_EQ(token, row.token_kept ? "session-token" : "");
        // The customer answer reached dispatch; the logins counted what they sent.
        const auto dispatched = rig.Dispatched();
        EXPECT_NE(std::find(dispatched.begin(), dispatched.end(), 8000014u), dispatched.end());
        // The counter starts afresh with each row's rig, so for 1.0.0 it must be exactly 3 after
        // login, sync and customer login.
        EXPECT_EQ(rig.context.tx_session_msg_nr.load(), row.sent.size());
        EXPECT_EQ(rig.context.fpga_connected.load(), std::string(row.version) == "1.5.0" ? 1 : 0);
        // No credential reaches the log.
        for (const char* secret : {"gw-pass", "cust-pass", "session-token", "token-signature"}) {
            EXPECT_EQ(log.All().find(secret), std::string::npos) << secret;
        }
    }
}

// --- How the login ends ------------------------------------------------------------------

struct Case {
    const char* name;
    const char* version;
    // Runs on a fresh rig before the login starts, so it can change the gateway script, the
    // connection or the session state.
    std::function<void(UserRig&)> arrange;
    int32_t result;
};

// Builds an arrange step that adds one fault to the gateway's script. The fault is captured by
// value because the step runs later, when the argument is gone.
std::function<void(UserRig&)> Faulted(Fault fault) {
    return [fault](UserRig& r) { r.gateway.script().faults.push_back(fault); };
}
std::function<void(UserRig&)> Scripted(std::function<void(Script&)> edit) {
    return [edit](UserRig& r) { edit(r.gateway.script()); };
}
// Shortens a frame by cut bytes but keeps it consistent: the big-endian length at offset 12 counts
// everything after the first 20 bytes. A 400-byte frame cut by 306 becomes 94 bytes with a length
// of 74. At least 20 bytes must remain, or the unsigned subtraction wraps.
std::string Cut(std::string frame, uint32_t cut) {
    frame.resize(frame.size() - cut);
    // Without this the length would still count the removed bytes, and the frame would look
    // incomplete instead of being a complete frame with a short body.
    vob::StoreBE<uint32_t>(frame.data() + 12, static_cast<uint32_t>(frame.size() - 20));
    return frame;
}

TEST(UserStrategyTest, EachFaultEndsTheLoginWithItsResult) {
    const int32_t kEstablish = ZORErrorCode::kEstablishFailure;
    const int32_t kCust = ZORErrorCode::kCustLoginFail;
    CustomerAnswer refused_5;
    refused_5.permisson_error_code = 5;
    CustomerAnswer refused_ff;
    refused_ff.permisson_error_code = -1;
    // A non-zero reject reason is added to 300000, so 7 comes back from the login as 300007. The
    // rejection with reason 0 gives the general customer login failure instead.
    Rejection rejected_7;
    rejected_7.reject_reason_code = 7;
    Rejection rejected_0;
    const std::string cut_answer = Cut(CustLoginAnswer(CustomerAnswer()), 306);
    // The result depends on the wait that is hit and on how it ends. While the token is awaited, a
    // logout gives kVobLoginFail but a disconnect gives kFailure; during the subscription both
    // give kConnectionError. A logout at sync gives kEstablishFailure in all four versions tried.
    const std::vector<Case> cases = {
        {"login refused", "1.0.0", Scripted([](Script& s) { s.refuse_login = true; }), kEstablish},
        {"login dropped", "1.2.0", Faulted(Fault::Disconnect(3)), kEstablish},
        {"subscription logout", "1.1.0", Faulted(Fault::Logout(8000022, 0)),
         ZORErrorCode::kConnectionError},
        {"subscription dropped", "1.2.0", Faulted(Fault::Disconnect(8000022)),
         ZORErrorCode::kConnectionError},
        {"token logout", "1.2.0", Faulted(Fault::Logout(33, 0)), ZORErrorCode::kVobLoginFail},
        {"token refused", "1.3.0", Scripted([](Script& s) {
             s.push_token = false;
             s.subsc_ret = 0;
         }),
         ZORErrorCode::kFailure},
        {"token dropped", "1.2.0", Faulted(Fault::Disconnect(33)), ZORErrorCode::kFailure},
        {"sync logout 1.0.0", "1.0.0", Faulted(Fault::Logout(5, 0)), kEstablish},
        {"sync logout 1.1.0", "1.1.0", Faulted(Fault::Logout(5, 0)), kEstablish},
        {"sync logout 1.2.0", "1.2.0", Faulted(Fault::Logout(5, 0)), kEstablish},
        {"sync logout 1.5.0", "1.5.0", Faulted(Fault::Logout(5, 0)), kEstablish},
        {"customer logout", "1.0.0", Faulted(Fault::Logout(8000013, 0)), kCust},
        {"customer dropped", "1.1.0", Faulted(Fault::Disconnect(8000013)), kCust},
        {"customer refused 5", "1.0.0",
         Faulted(Fault::Reply(8000013, {CustLoginAnswer(refused_5)})), 5},
        {"customer refused 0xFF", "1.2.0",
         Faulted(Fault::Reply(8000013, {CustLoginAnswer(refused_ff)})), ZORErrorCode::kFailure},
        {"customer answer cut short", "1.1.0", Faulted(Fault::Reply(8000013, {cut_answer})), kCust},
        {"customer rejected", "1.0.0", Faulted(Fault::Reply(8000013, {BizRejection(rejected_7)})),
         300007},
        {"customer rejected with 0", "1.2.0",
         Faulted(Fault::Reply(8000013, {BizRejection(rejected_0)})), kCust},
        {"send fails", "1.0.0",
         [](UserRig& r) { r.connection.ScriptSends({ZORErrorCode::kConnectionError}); },
         ZORErrorCode::kConnectionError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own rig, since faults and a lost connection would otherwise carry
        // over into the next login.
        UserRig rig;
        c.arrange(rig);
        EXPECT_EQ(rig.Login(rig.state.strategy_factory->CreatStrategy(c.version)), c.result);
    }
}

TEST(UserStrategyTest, OldLoginsPassOnWhatTheyDoNotTake) {
    // 1.0.0 takes no subscription answer: it is a business message; 1.1.0 takes it.
    for (const char* version : {"1.0.0", "1.1.0"}) {
        SCOPED_TRACE(version);
        UserRig rig;
        // The gateway answers the sync request with a subscription answer first and the sync
        // answer second, so the extra message arrives while the login is waiting for sync.
        rig.gateway.script().faults.push_back(
            Fault::Reply(5, {SubscriptionAnswer(0), SyncAnswer()}));
        // The cast gives access to g_subscript_flag and is unchecked: a version added to this loop
        // must also have a strategy derived from UserConnectionStrategyLegacy.
        auto* strategy = static_cast<UserConnectionStrategyLegacy*>(
            rig.state.strategy_factory->CreatStrategy(version));
        EXPECT_EQ(rig.Login(strategy), 0);
        const auto dispatched = rig.Dispatched();
        const bool old = std::string(version) == "1.0.0";
        // 1.0.0 never subscribes and sees only the injected 8000023. 1.1.0 sees the answer to its
        // own request as well, which makes two.
        EXPECT_EQ(std::count(dispatched.begin(), dispatched.end(), 8000023u), old ? 1 : 2);
        EXPECT_EQ(rig.context.rx_business_msg_nr.load(), old ? 1u : 0u);
        // 1.1.0 counts it as a session message; its own answer came before.
        EXPECT_EQ(strategy->g_subscript_flag.load(), old ? 0 : 1);
    }
}

TEST(UserStrategyTest, LeavingEstablishingEndsEveryWait) {
    // Each wait the gateway leaves unanswered: the session is moved on from outside.
    for (uint32_t silent : {3u, 33u, 8000022u, 5u, 8000013u}) {
        SCOPED_TRACE(silent);
        UserRig rig;
        rig.gateway.script().faults.push_back(Fault::Silence(silent));
        // Login blocks this thread, so a second one waits until the silent message is the last the
        // gateway received, and only then changes the state. That way the login is interrupted in
        // the intended step and not earlier.
        std::thread closer([&] {
            while (rig.gateway.received_types().back() != silent) std::this_thread::yield();
            rig.context.SetState(&rig.state, &rig.other, "Close");
        });
        // 1.2.0 is used because its sequence contains all five message types of the loop.
        EXPECT_EQ(rig.Login(rig.state.strategy_factory->CreatStrategy("1.2.0")),
                  ZORErrorCode::kEstablishFailure);
        // The thread uses the rig and the loop variable by reference, so it must finish before
        // this iteration ends; destroying an unjoined thread would also terminate the program.
        closer.join();
    }
}

// --- 1.5.0 ---------------------------------------------------------------------------------

TEST(UserStrategyTest, ASecondAttemptWaitsAfreshForEveryAnswer) {
    UserRig rig;
    // The fault hits only the first customer login; the second attempt sends 8000013 again and
    // succeeds.
    rig.gateway.script().faults.push_back(Fault::Logout(8000013, 0, 1));
    // Both attempts use the same strategy object, so anything the first leaves in its flags is
    // still there when the second begins.
    Strategy* strategy = rig.state.strategy_factory->CreatStrategy("1.5.0");
    EXPECT_EQ(rig.Login(strategy), ZORErrorCode::kCustLoginFail);
    // The logout failed every flag; the next attempt still waits for each answer.
    const size_t before = rig.gateway.received().size();
    EXPECT_EQ(rig.Login(strategy), 0);
    // Sent() lists one frame fewer than received() counts, hence the offset of before - 1 below.
    // With seven messages in the first attempt, before is 8 and the slice starts at index 7, the
    // second attempt's login.
    const auto sent = rig.Sent();
    EXPECT_EQ(
        std::vector<uint32_t>(sent.begin() + before - 1, sent.end()),
        (std::vector<uint32_t>{3, 8000025, 33, 8000022, 40, 5, 8000013, 3000061, 3000060, 38}));
    EXPECT_EQ(rig.context.fpga_connected.load(), 1);
}

TEST(UserStrategyTest, TheHardChannelBranches) {
    struct Row {
        const char* name;
        std::function<void(UserRig&)> arrange;
        // Doing without the hardware channel is not an error: the login still returns 0. Only a
        // missing FPGA connection object and a refused connect make it fail.
        int32_t result;
        std::vector<uint32_t> tail;  // what follows the customer login
        uint8_t fpga_connected;
        const char* line;
    };
    // Starts from the default table and clears one field, so the answer differs from that of a
    // normal login only in is_fpga_mode.
    FpgaAccountTable no_fpga = zor_test::LoginRig::DefaultScript().fpga_accounts;
    no_fpga.is_fpga_mode = 0;
    // The tail shows how far each branch gets. A reached limit still sends 38 but does not
    // connect, while a gateway without the limit skips 38 and connects directly.
    const Row rows[] = {
        {"soft channel", [](UserRig& r) { r.user.connect_channel = 0; }, 0, {}, 0, nullptr},
        {"gateway without FPGA mode",
         Scripted([](Script& s) { s.config.is_fpga_mode = 0; }),
         0,
         {},
         0,
         "Cannot use hard channel!"},
        {"no FPGA account",
         Faulted(Fault::Reply(3000061, {FpgaAccountAnswer(no_fpga)})),
         0,
         {3000061},
         0,
         "No FPGA Account!"},
        {"no FPGA connection",
         [](UserRig& r) { r.state.fpga_connection = nullptr; },
         ZORErrorCode::kEstablishFailure,
         {3000061, 3000060},
         0,
         "FPGA connect init failed. Check fpga_bind_ip_address."},
        {"limit reached",
         Scripted([](Script& s) { s.hardware_reason_code = 3; }),
         0,
         {3000061, 3000060, 38},
         0,
         "Hardware connections outride limit!"},
        {"no limit",
         Scripted([](Script& s) { s.config.is_supported_fpga_upper_limit = 0; }),
         0,
         {3000061, 3000060},
         1,
         "Connect FPGA success!"},
        {"FPGA refuses",
         [](UserRig& r) { r.fpga_gateway.set_accepting(false); },
         ZORErrorCode::kConnectFailed,
         {3000061, 3000060, 38},
         0,
         "Connect FPGA fail!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CaptureLogSink log;
        UserRig rig;
        row.arrange(rig);
        EXPECT_EQ(rig.Login(rig.state.strategy_factory->CreatStrategy("1.5.0")), row.result);
        const auto sent = rig.Sent();
        const auto cust = std::find(sent.begin(), sent.end(), 8000013u);
        // Must stop the test here, because cust + 1 on the next line is invalid when the customer
        // login was not found.
        ASSERT_NE(cust, sent.end());
        EXPECT_EQ(std::vector<uint32_t>(cust + 1, sent.end()), row.tail);
        EXPECT_EQ(rig.context.fpga_connected.load(), row.fpga_connected);
        // The session's flag and the connection's own status must agree, in the failing rows as
        // well as in the one that connects.
        EXPECT_EQ(rig.fpga.status.load() == api::Connection::kStatusConnected,
                  row.fpga_connected == 1);
        // The soft channel row expects no particular line, and a null pointer must not be passed
        // to find.
        if (row.line != nullptr) {
            EXPECT_NE(log.All().find(row.line), std::string::npos);
        }
    }
}

TEST(UserStrategyTest, NoFunctionFlagWhereTheGatewayTakesNone) {
    UserRig rig;
    // With this configuration value at 0 the login leaves out message 40, which otherwise goes out
    // between the subscription and the sync.
    rig.gateway.script().config.is_supported_function_flag = 0;
    EXPECT_EQ(rig.Login(rig.state.strategy_factory->CreatStrategy("1.5.0")), 0);
    const auto sent = rig.Sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 40u), 0);
    // The sync must still go out exactly once, so skipping the flag does not disturb the step that
    // follows it.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 5u), 1);
}

}  // namespace user_connection_strategy_test
}  // namespace zor::zovuv_ori
