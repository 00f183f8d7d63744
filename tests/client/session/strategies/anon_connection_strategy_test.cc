// The anonymous login strategies against the gateway simulator: the strategy each version
// gets, the messages each sends in order, what it fills in, and how each wait ends.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/strategies/anon_connection_strategy.h"
#include "client/session/strategies/anon_establishing_strategy_factory.h"
#include "client/wire/anony_sync_messages.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/session_login_messages.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/strategy_rig.h"

namespace zor::zovuv_ori {
namespace anon_connection_strategy_test {

using zor_test::AnonRig;
using zor_test::CaptureLogSink;
using zor_test::ExpectUnknownVersionsGetOldest;
using zor_test::Is;
using namespace zor_test::gateway_sim;
using Strategy = SessionEstablishingStateAnon::AnonConnectionStrategy;

// Runs whole anonymous logins through an AnonRig, whose simulated gateway follows a Script of
// switches, answers and faults and notes what it objects to in problems(). A test edits the script
// or the user data, takes a strategy from the rig's factory by version, calls Login, and then
// reads the result, the message types sent and the raw frames received. The tables hold inputs
// with their expected outcomes, and their loops build a new rig for each entry, so no fault or
// wait flag carries over. The last test starts no login and calls HandleEvent directly.
TEST(AnonStrategyFactoryTest, EachVersionGetsItsStrategyAndUnknownOnesTheOldest) {
    AnonEstablishingStrategyFactory factory;
    CaptureLogSink log;
    Strategy* v100 = factory.CreatStrategy("1.0.0");
    EXPECT_TRUE(Is<AnonConnectionStrategyImpl_V100>(v100));
    EXPECT_TRUE(Is<AnonConnectionStrategyImpl_V110>(factory.CreatStrategy("1.1.0")));
    EXPECT_TRUE(Is<AnonConnectionStrategyImpl_V120>(factory.CreatStrategy("1.2.0")));
    EXPECT_TRUE(Is<AnonConnectionStrategyImpl_V120>(factory.CreatStrategy("1.3.0")));
    // Both versions map to one class, so the type checks cannot tell them apart; comparing the
    // pointers shows that separate objects serve them.
    EXPECT_NE(factory.CreatStrategy("1.2.0"), factory.CreatStrategy("1.3.0"));
    EXPECT_TRUE(Is<AnonConnectionStrategyImpl_V150>(factory.CreatStrategy("1.5.0")));
    // Has to come before the unknown versions are asked for, because those are expected to write
    // to the log.
    EXPECT_TRUE(log.All().empty());
    // 1.4.0 lies between two known versions and still counts as unknown: there is no rounding down
    // to 1.3.0.
    ExpectUnknownVersionsGetOldest(factory, v100, log, {"1.4.0", "1.6.0", ""},
                                   ", Use Session Default Version V1.0.0.");
}

TEST(AnonStrategyTest, EachVersionSendsItsStepsInOrder) {
    const uint32_t kLogin = 12, kSync = 5, kCust = 8000013, kSub = 8000022, kToken = 33,
                   kAnony = 30;
    struct Row {
        const char* version;
        // With 1, the V120 and V150 strategies send the anonymous sync (30) between the customer
        // login and the subscription. The 1.0.0 and 1.1.0 rows set it as well and send no 30.
        uint8_t retransmit_mode;
        uint8_t function_flag;  // the gateway takes the function-flag registration
        std::vector<uint32_t> sent;
    };
    // The 1.4.0 row expects the steps of 1.0.0, the fallback for unknown versions. The first 1.5.0
    // row sends eight messages; the second turns both switches off and loses 40 and 30, which
    // leaves six.
    const Row rows[] = {
        {"1.0.0", 1, 1, {kLogin, kSync, kCust}},
        {"1.1.0", 1, 1, {kLogin, kSync, kCust, kSub}},
        {"1.2.0", 1, 1, {kLogin, kSync, kToken, kCust, kAnony, kSub}},
        {"1.3.0", 0, 1, {kLogin, kSync, kToken, kCust, kSub}},
        {"1.4.0", 1, 1, {kLogin, kSync, kCust}},
        {"1.5.0", 1, 1, {kLogin, 8000025, 40, kSync, kToken, kCust, kAnony, kSub}},
        {"1.5.0", 0, 0, {kLogin, 8000025, kSync, kToken, kCust, kSub}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.version) + " retransmit " +
                     std::to_string(row.retransmit_mode));
        // Declared before the rig, so it is destroyed after it and still stands while the rig is
        // torn down.
        CaptureLogSink log;
        AnonRig rig;
        rig.user.vob_user.clear();
        rig.user.retransmit_mode = row.retransmit_mode;
        rig.gateway.script().config.is_supported_function_flag = row.function_flag;
        EXPECT_EQ(rig.Login(rig.state.strategy_factory->CreatStrategy(row.version)), 0);
        EXPECT_EQ(rig.Sent(), row.sent);
        // The streamed text is evaluated only when the check fails, so the index is not applied to
        // an empty list.
        EXPECT_TRUE(rig.gateway.problems().empty()) << rig.gateway.problems()[0];
        EXPECT_EQ(rig.context.tx_session_msg_nr.load(), row.sent.size());
        for (const char* secret : {"cust-pass", "session-token", "token-signature"}) {
            EXPECT_EQ(log.All().find(secret), std::string::npos) << secret;
        }
        // Rows without the anonymous sync have no such frame, and at(0) would throw for them.
        if (std::count(row.sent.begin(), row.sent.end(), kAnony) == 1) {
            const std::string frame = rig.Received(kAnony).at(0);
            vob::VobMsgAnonySync sync(frame.data(), frame.size());
            ASSERT_EQ(sync.GetNoPartitionArrayCount(), 1u);
            EXPECT_EQ(sync.GetPartition(0), 0);
            // Compared as unsigned, so that all 32 bits count: an index of -1 has the pattern
            // 0xFFFFFFFF.
            EXPECT_EQ(static_cast<uint32_t>(sync.GetIndex(0)), 0xFFFFFFFFu);
            EXPECT_EQ(sync.GetClientSeqId(), 0);
        }
    }
}

TEST(AnonStrategyTest, TheLoginCarriesTheLoginData) {
    struct Row {
        uint32_t heartbeat_milli;
        // The heartbeat in whole seconds, rounded down: 2999 ms gives 2 and 999 ms gives 0.
        int32_t heart_bt_int;
        uint8_t user_type;
        std::string order_way;
        // user_type decides which field gets the user's name: 1 the customer id, 2 the fund
        // account id. With 7 both stay empty, yet the login still goes through.
        std::string cust_id, fund_account_id;
        // Takes order_way only when that is a single character. "AB" and the empty text both leave
        // a blank here, while order_way_ext carries the whole text.
        char order_way_char;
        std::string order_way_ext;
    };
    const Row rows[] = {
        {2999, 2, 1, "5", "C001", "", '5', "5"},
        {999, 0, 2, "AB", "", "C001", ' ', "AB"},
        {5000, 5, 7, "", "", "", ' ', ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.order_way);
        AnonRig rig;
        // The simulator compares the login's heartbeat with this value, so it has to follow the
        // row or problems() would not be empty.
        rig.gateway.script().heart_bt_int = row.heart_bt_int;
        rig.user.user_type = row.user_type;
        rig.user.order_way = row.order_way;
        EXPECT_EQ(
            rig.Login(rig.state.strategy_factory->CreatStrategy("1.0.0"), row.heartbeat_milli), 0);
        // The gateway checks the client version and the heartbeat of the session login.
        EXPECT_TRUE(rig.gateway.problems().empty()) << rig.gateway.problems()[0];
        const std::string login = rig.Received(12).at(0);
        vob::VobMsgSessionLogin l(login.data(), login.size());
        EXPECT_EQ(l.GetSenderCompId(), "");
        EXPECT_EQ(l.GetTargetCompId(), "");
        EXPECT_EQ(l.GetHeartBtInt(), row.heart_bt_int);
        const std::string cust = rig.Received(8000013).at(0);
        vob::VobMsgCustLoginReq_v8 c(cust.data(), cust.size());
        EXPECT_EQ(c.GetCustId(), row.cust_id);
        EXPECT_EQ(c.GetFundAccountId(), row.fund_account_id);
        EXPECT_EQ(c.GetOrderWay(), row.order_way_char);
        EXPECT_EQ(c.GetOrderWayExt(), row.order_way_ext);
        // The user type goes out unchanged as the login mode, even the 7 that fills neither id.
        EXPECT_EQ(c.GetLoginMode(), row.user_type);
        EXPECT_EQ(c.GetPassword(), "cust-pass");
    }
}

// Captures the fault by value, because the returned function runs later, when the parameter is
// gone.
std::function<void(AnonRig&)> Faulted(Fault fault) {
    return [fault](AnonRig& r) { r.gateway.script().faults.push_back(fault); };
}
std::function<void(AnonRig&)> Scripted(std::function<void(Script&)> edit) {
    return [edit](AnonRig& r) { edit(r.gateway.script()); };
}

// Each case breaks one point of a login and checks the result and that nothing was sent after that
// point. In these cases a logout gives kVobLoginFail at whichever step it arrives, while a drop
// gives the code of the waiting step: kVobSyncFail at 5, kFailure at 33, kCustLoginFail at
// 8000013, kConnectionError at 30 and 8000022.
TEST(AnonStrategyTest, EachFaultEndsTheLoginWithItsResult) {
    const int32_t kVobLogin = ZORErrorCode::kVobLoginFail;
    const int32_t kConn = ZORErrorCode::kConnectionError;
    CustomerAnswer refused_5;
    refused_5.permisson_error_code = 5;
    CustomerAnswer refused_ff;
    refused_ff.permisson_error_code = -1;
    // A rejection's reason code is added to 300000, so 7 is expected as 300007. The rejection with
    // 0 has to end in kCustLoginFail instead.
    Rejection rejected_7;
    rejected_7.reject_reason_code = 7;
    Rejection rejected_0;
    struct Case {
        const char* name;
        const char* version;
        std::function<void(AnonRig&)> arrange;
        int32_t result;
        uint32_t last_sent;  // nothing after it went out
    };
    const std::vector<Case> cases = {
        {"login refused", "1.0.0", Scripted([](Script& s) { s.refuse_login = true; }), kVobLogin,
         12},
        {"login dropped", "1.2.0", Faulted(Fault::Disconnect(12)), kVobLogin, 12},
        {"config logout", "1.5.0", Faulted(Fault::Logout(8000025, 0)), kVobLogin, 8000025},
        {"config dropped", "1.5.0", Faulted(Fault::Disconnect(8000025)), kVobLogin, 8000025},
        {"sync logout", "1.1.0", Faulted(Fault::Logout(5, 0)), kVobLogin, 5},
        {"sync dropped", "1.0.0", Faulted(Fault::Disconnect(5)), ZORErrorCode::kVobSyncFail, 5},
        {"token refused", "1.2.0", Scripted([](Script& s) {
             // Both settings are needed: a token push can release the wait with success by itself,
             // so the refusal decides the result only with the push off.
             s.push_token = false;
             s.subsc_ret = 0;
         }),
         ZORErrorCode::kFailure, 33},
        {"token dropped", "1.3.0", Faulted(Fault::Disconnect(33)), ZORErrorCode::kFailure, 33},
        {"token logout", "1.2.0", Faulted(Fault::Logout(33, 0)), kVobLogin, 33},
        {"customer logout", "1.0.0", Faulted(Fault::Logout(8000013, 0)), kVobLogin, 8000013},
        {"customer dropped", "1.1.0", Faulted(Fault::Disconnect(8000013)),
         ZORErrorCode::kCustLoginFail, 8000013},
        {"customer refused 5", "1.2.0",
         Faulted(Fault::Reply(8000013, {CustLoginAnswer(refused_5)})), 5, 8000013},
        {"customer refused 0xFF", "1.0.0",
         Faulted(Fault::Reply(8000013, {CustLoginAnswer(refused_ff)})), ZORErrorCode::kFailure,
         8000013},
        {"customer rejected", "1.5.0", Faulted(Fault::Reply(8000013, {BizRejection(rejected_7)})),
         300007, 8000013},
        {"customer rejected with 0", "1.1.0",
         Faulted(Fault::Reply(8000013, {BizRejection(rejected_0)})), ZORErrorCode::kCustLoginFail,
         8000013},
        {"anonymous sync dropped", "1.2.0", Faulted(Fault::Disconnect(30)), kConn, 30},
        {"anonymous sync logout", "1.5.0", Faulted(Fault::Logout(30, 0)), kVobLogin, 30},
        {"subscription dropped 1.1.0", "1.1.0", Faulted(Fault::Disconnect(8000022)), kConn,
         8000022},
        {"subscription dropped 1.2.0", "1.2.0", Faulted(Fault::Disconnect(8000022)), kConn,
         8000022},
        {"subscription logout", "1.5.0", Faulted(Fault::Logout(8000022, 0)), kVobLogin, 8000022},
        {"send fails", "1.0.0",
         [](AnonRig& r) {
             // The values are the results of successive sends. The login (12) goes out with 0, the
             // sync after it gets -6, and that number comes back as the result of the login.
             r.connection.ScriptSends({0, -6});
         },
         -6, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnonRig rig;
        // Without this the 1.2.0 and 1.5.0 strategies would skip message 30, and the two anonymous
        // sync cases would not meet their fault.
        rig.user.retransmit_mode = 1;
        c.arrange(rig);
        EXPECT_EQ(rig.Login(rig.state.strategy_factory->CreatStrategy(c.version)), c.result);
        EXPECT_EQ(rig.Sent().back(), c.last_sent);
    }
}

TEST(AnonStrategyTest, TheTokenPushAloneReleasesTheTokenWait) {
    AnonRig rig;
    rig.gateway.script().answer_token_request = false;
    // The length is passed because a string built from the literal alone would end at the zero
    // byte and keep three characters.
    rig.gateway.script().token_msg = std::string("tok\0en", 6);
    EXPECT_EQ(rig.Login(rig.state.strategy_factory->CreatStrategy("1.2.0")), 0);
    std::string token, signature;
    rig.context.GetToken(token, signature);
    EXPECT_EQ(token, std::string("tok\0en", 6));  // whole, zero byte included
    EXPECT_EQ(signature, "token-signature");
}

TEST(AnonStrategyTest, OldLoginsPassOnWhatTheyDoNotTake) {
    // 1.0.0 takes no subscription answer and no anonymous-sync finish: business messages.
    AnonRig rig;
    // The two extra answers come ahead of the sync answer, so they arrive while the login is still
    // waiting for its sync.
    rig.gateway.script().faults.push_back(
        Fault::Reply(5, {SubscriptionAnswer(0), AnonySyncFinish(0), SyncAnswer()}));
    auto* strategy = static_cast<AnonConnectionStrategyBase*>(
        rig.state.strategy_factory->CreatStrategy("1.0.0"));
    EXPECT_EQ(rig.Login(strategy), 0);
    // Counts just the two extra answers: those to the login, the sync and the customer login are
    // not business messages.
    EXPECT_EQ(rig.context.rx_business_msg_nr.load(), 2u);
    EXPECT_EQ(strategy->g_subscript_flag.load(), 0);
    EXPECT_EQ(strategy->g_sync_biz_flag.load(), 0);
    const auto dispatched = rig.Dispatched();
    EXPECT_EQ((std::vector<uint32_t>(dispatched.begin(), dispatched.begin() + 2)),
              (std::vector<uint32_t>{8000023, 31}));
}

TEST(AnonStrategyTest, EveryConnectionEventButConnectedFailsTheWaits) {
    AnonConnectionStrategyImpl_V150 strategy;
    AnonRig rig;
    // Type 3, left out here, is kConnected, which is tested after the loop.
    for (int type : {1, 2, 4, 5, 6}) {
        // Reset for each type, or the -1 left by one event would satisfy the check for the next.
        strategy.g_vob_sync_flag.store(0);
        strategy.is_supported_function_flag.store(true);
        EXPECT_EQ(strategy.HandleEvent(&rig.state, api::Connection::EventType(type), "x"), 0);
        EXPECT_EQ(strategy.g_vob_sync_flag.load(), -1) << type;
        EXPECT_FALSE(strategy.is_supported_function_flag.load());
    }
    strategy.g_vob_sync_flag.store(0);
    EXPECT_EQ(strategy.HandleEvent(&rig.state, api::Connection::kConnected, "Connected"), 0);
    // A type outside the known events is refused with -1 and, like kConnected, leaves the flag at
    // 0.
    EXPECT_EQ(strategy.HandleEvent(&rig.state, api::Connection::EventType(7), "x"), -1);
    EXPECT_EQ(strategy.g_vob_sync_flag.load(), 0);
}

}  // namespace anon_connection_strategy_test
}  // namespace zor::zovuv_ori
