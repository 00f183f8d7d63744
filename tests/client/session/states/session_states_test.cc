// The session's states against the gateway simulator: what each answers, closing, the
// listener through a login, a recovery and a close, a gateway logout, an FPGA drop, further
// customer logins, and heartbeat timeouts during a login.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/session_event_handler.h"
#include "client/session/states/session_established_state_user.h"
#include "tests/client/session/session_rig.h"
#include "tests/client/session/tcp_loopback.h"

namespace zor::zovuv_ori {
namespace session_states_test {

using zor_test::LoginKind;
using zor_test::SessionRig;
using namespace zor_test::gateway_sim;

constexpr int kEstablishedCode = api::SessionEventHandler::kEstablished;
constexpr int kRecoveringCode = api::SessionEventHandler::kRecovering;
constexpr int kCloseCode = api::SessionEventHandler::kClose;
constexpr int kReestablishedCode = api::SessionEventHandler::kReestablished;

size_t CountOf(const std::vector<uint32_t>& types, uint32_t type) {
    return static_cast<size_t>(std::count(types.begin(), types.end(), type));
}

// Waits up to five (scaled) seconds until the gateway has received `count` messages of
// `type`.
bool WaitSent(SessionRig& rig, uint32_t type, size_t count) {
    // Uses "at least", so a message repeated between two polls does not make the wait miss its
    // moment.
    return zor_test::WaitUntil([&] { return CountOf(rig.Sent(), type) >= count; },
                               std::chrono::seconds(5));
}

bool Connected(const api::Connection& connection) {
    // Any status other than kStatusConnected counts as not connected, including those passed
    // through while connecting or closing.
    return connection.status.load() == api::Connection::kStatusConnected;
}

// Each state object is made current directly, without a login, so the answers come from the state
// alone. All the rows share one rig, and the checks after the loop cover the six states together.
TEST(SessionStatesTest, EachStateAnswersRequestsWithItsOwnCode) {
    constexpr int32_t kNone = 1;  // not asked: Establish would start a login
    struct Row {
        uint8_t id;
        int32_t establish, close, send, recover;
    };
    // Init and Closed answer alike: Close succeeds with nothing to do, while Send and Recover
    // report that no session exists. Failure refuses Close too, so closing is no way out of it.
    const Row rows[] = {
        {api::kSessionInit, kNone, 0, ZORErrorCode::kSessionNotExist,
         ZORErrorCode::kSessionNotExist},
        {api::kSessionEstablishing, ZORErrorCode::kIsEstablishing, kNone,
         ZORErrorCode::kIsEstablishing, ZORErrorCode::kIsEstablishing},
        {api::kSessionRecovering, ZORErrorCode::kIsRecovering, kNone, ZORErrorCode::kIsRecovering,
         ZORErrorCode::kIsRecovering},
        {api::kSessionClosing, ZORErrorCode::kIsClosing, ZORErrorCode::kIsClosing,
         ZORErrorCode::kIsClosing, ZORErrorCode::kIsClosing},
        {api::kSessionClosed, kNone, 0, ZORErrorCode::kSessionNotExist,
         ZORErrorCode::kSessionNotExist},
        {api::kSessionFailure, ZORErrorCode::kFailure, ZORErrorCode::kFailure,
         ZORErrorCode::kFailure, ZORErrorCode::kFailure},
    };
    for (LoginKind kind : {LoginKind::kUser, LoginKind::kAnon}) {
        SessionRig rig(kind);
        for (const Row& row : rows) {
            SCOPED_TRACE(static_cast<int>(row.id));
            api::SessionState* state = rig.State(row.id);
            // Sets both the current state and its reason. The reason "test" serves as a marker: a
            // transition that came back to the same state with another reason would still be
            // noticed below.
            rig.context.Init(state, "test");
            if (row.establish != kNone) {
                EXPECT_EQ(state->Establish(rig.locations, 1, 0, 100, 5000, rig.user),
                          row.establish);
            }
            // Close is left out for Establishing and Recovering.
            // CloseEndsTheSessionWhereThereIsOne shows that closing a recovering session moves it
            // to Closed, which would break the check here that nothing moved.
            if (row.close != kNone) {
                EXPECT_EQ(state->Close(), row.close);
            }
            EXPECT_EQ(state->Send("x", 1), row.send);
            // Unlike Send, the FPGA channel gives the same kFailure in every one of these states,
            // whatever the state's own code is.
            EXPECT_EQ(state->FPGASend("x", 1), ZORErrorCode::kFailure);
            EXPECT_EQ(state->Recover(), row.recover);
            // Nothing moved and nothing went out.
            EXPECT_EQ(rig.context.GetCurrentState(), state);
            EXPECT_EQ(rig.context.GetCurrentReason(), "test");
        }
        EXPECT_TRUE(rig.ConnectPorts().empty());
        EXPECT_TRUE(rig.Codes().empty());
        // Refused sends must leave the counter alone, since it stands for messages the connection
        // accepted.
        EXPECT_EQ(rig.context.tx_business_msg_nr.load(), 0u);
    }
}

TEST(SessionStatesTest, EstablishedSendsAndCountsOnlyWhatTheConnectionTook) {
    for (LoginKind kind : {LoginKind::kUser, LoginKind::kAnon}) {
        const bool user = kind == LoginKind::kUser;
        SCOPED_TRACE(user ? "user" : "anonymous");
        SessionRig rig(kind);
        ASSERT_EQ(rig.Establish(), 0);
        api::SessionState* established = rig.context.GetCurrentState();
        const std::string frame = SyncAnswer();  // any whole wire frame
        EXPECT_EQ(established->Send(frame.data(), static_cast<uint32_t>(frame.size())), 0);
        EXPECT_EQ(rig.context.tx_business_msg_nr.load(), 1u);
        // Makes the next send fail with -6. The state has to hand that code back unchanged and
        // leave the counter at 1.
        rig.connection.ScriptSends({-6});
        EXPECT_EQ(established->Send(frame.data(), static_cast<uint32_t>(frame.size())), -6);
        EXPECT_EQ(rig.context.tx_business_msg_nr.load(), 1u);
        // The FPGA channel: a user session's, up after a 1.5.0 login; none for anonymous.
        EXPECT_EQ(established->FPGASend(frame.data(), static_cast<uint32_t>(frame.size())),
                  user ? 0 : ZORErrorCode::kFailure);
        // Both channels feed one counter. For a user session the FPGA send takes it from 1 to 2;
        // for an anonymous one the refused send leaves it at 1.
        EXPECT_EQ(rig.context.tx_business_msg_nr.load(), user ? 2u : 1u);
        // Asked only of the anonymous session. The user session would take the same call as a
        // further customer login instead of refusing it.
        if (!user) {
            EXPECT_EQ(established->Establish(rig.locations, 1, 0, 100, 5000, rig.user),
                      ZORErrorCode::kIsEstablished);
        }
        EXPECT_EQ(established->Recover(), ZORErrorCode::kIsEstablished);
        EXPECT_EQ(rig.StateId(), api::kSessionEstablished);
    }
}

// One rig goes through all the cases, and rig.Codes() keeps growing across them, so each expected
// list contains the codes of the earlier steps too.
TEST(SessionStatesTest, CloseEndsTheSessionWhereThereIsOne) {
    SessionRig rig(LoginKind::kUser);
    // Init and Closed have nothing to close.
    EXPECT_EQ(rig.context.GetCurrentState()->Close(), 0);
    EXPECT_EQ(rig.StateId(), api::kSessionInit);
    rig.context.Init(rig.State(api::kSessionClosed), "Close");
    EXPECT_EQ(rig.context.GetCurrentState()->Close(), 0);
    EXPECT_EQ(rig.StateId(), api::kSessionClosed);
    EXPECT_TRUE(rig.Codes().empty());

    // Established: through Closing to Closed, both connections closed, the listener told.
    ASSERT_EQ(rig.Establish(), 0);
    // Checked before the close, so that finding the FPGA connection down afterwards says something
    // about Close.
    ASSERT_TRUE(Connected(rig.fpga));
    EXPECT_EQ(rig.context.GetCurrentState()->Close(), 0);
    EXPECT_EQ(rig.StateId(), api::kSessionClosed);
    EXPECT_EQ(rig.context.GetCurrentReason(), "Close");
    EXPECT_EQ(rig.Codes(), (std::vector<int>{kEstablishedCode, kCloseCode}));
    EXPECT_FALSE(Connected(rig.connection));
    EXPECT_FALSE(Connected(rig.fpga));

    // Recovering: straight to Closed, with no listener call; the connections a recovery has
    // brought up go too, or a later login would find them taken.
    ASSERT_EQ(rig.Establish(), 0);
    // Names the state to leave and the state to enter. Only the state changes: no recovery runs,
    // the listener hears nothing, and both connections stay up, as they would be late in a real
    // recovery.
    ASSERT_TRUE(rig.context.SetState(rig.State(api::kSessionEstablished),
                                     rig.State(api::kSessionRecovering), "Disconnected"));
    EXPECT_EQ(rig.context.GetCurrentState()->Close(), 0);
    EXPECT_EQ(rig.StateId(), api::kSessionClosed);
    // The list ends with the second login's kEstablished. The close from Recovering adds no
    // kClose, unlike the close from Established above.
    EXPECT_EQ(rig.Codes(), (std::vector<int>{kEstablishedCode, kCloseCode, kEstablishedCode}));
    EXPECT_FALSE(Connected(rig.connection));
    EXPECT_FALSE(Connected(rig.fpga));
    // A further login on the same rig succeeds only if the close released both connections.
    EXPECT_EQ(rig.Establish(), 0);
}

// The recovery is set off by the gateway dropping the connection, with no call from the
// application. The user login runs with two granted versions, and the listener must hear the same
// sequence in both and in the anonymous session.
TEST(SessionStatesTest, TheListenerHearsALoginARecoveryAndAClose) {
    struct Row {
        LoginKind kind;
        const char* version;
    };
    for (const Row& row : {Row{LoginKind::kUser, "1.5.0"}, Row{LoginKind::kUser, "1.2.0"},
                           Row{LoginKind::kAnon, "1.5.0"}}) {
        SCOPED_TRACE(row.version);
        Script script = zor_test::LoginRig::DefaultScript();
        script.granted_version = row.version;
        SessionRig rig(row.kind, script);
        ASSERT_EQ(rig.Establish(), 0);
        rig.gateway.Disconnect(rig.connection.connection_id());
        // The third code is kReestablished. Closing before it would meet the Recovering state,
        // which closes without telling the listener, and the last list would lack its kClose.
        ASSERT_TRUE(rig.WaitCodes(3));
        EXPECT_EQ(rig.Codes(),
                  (std::vector<int>{kEstablishedCode, kRecoveringCode, kReestablishedCode}));
        EXPECT_EQ(rig.StateId(), api::kSessionEstablished);
        EXPECT_EQ(rig.context.GetCurrentState()->Close(), 0);
        EXPECT_EQ(rig.Codes(), (std::vector<int>{kEstablishedCode, kRecoveringCode,
                                                 kReestablishedCode, kCloseCode}));
        EXPECT_EQ(rig.StateId(), api::kSessionClosed);
    }
}

TEST(SessionStatesTest, AGatewayLogoutClosesTheSession) {
    for (LoginKind kind : {LoginKind::kUser, LoginKind::kAnon}) {
        SessionRig rig(kind);
        ASSERT_EQ(rig.Establish(), 0);
        // The login has already counted session messages of its own, so the logout is measured as
        // a difference from this point.
        const uint32_t received = rig.context.rx_session_msg_nr.load();
        // The logout is pushed without a request from the client, so the session has to close on
        // the gateway's word alone.
        rig.gateway.Push(rig.connection.connection_id(), LogoutAnswer(0, "bye"));
        ASSERT_TRUE(rig.WaitCodes(2));
        EXPECT_EQ(rig.Codes(), (std::vector<int>{kEstablishedCode, kCloseCode}));
        EXPECT_EQ(rig.StateId(), api::kSessionClosed);
        // The logout counts as a session message, and as exactly one.
        EXPECT_EQ(rig.context.rx_session_msg_nr.load(), received + 1);
        EXPECT_FALSE(Connected(rig.connection));
    }
}

TEST(SessionStatesTest, EstablishedKeepsTokensAndPassesBusinessMessagesOn) {
    SessionRig rig(LoginKind::kAnon);
    ASSERT_EQ(rig.Establish(), 0);
    // The explicit lengths keep the zero bytes inside the strings. Built from the literal alone,
    // the token would end after "t" and the signature after "s", and a copy that stops at a zero
    // byte would go unnoticed.
    const std::string token("t\0k", 3);
    const std::string signature("s\0\0g", 4);
    // Taken after the login, because what it dispatched and counted must not be mixed up with the
    // two messages pushed below.
    const size_t dispatched = rig.dispatch.messages().size();
    const uint32_t business = rig.context.rx_business_msg_nr.load();
    rig.gateway.Push(rig.connection.connection_id(), TokenPush(token, signature));
    rig.gateway.Push(rig.connection.connection_id(), SubscriptionAnswer(0));
    // Both pushes are handled on the connection's thread, so their effects can be read only once
    // it has nothing left to do.
    ASSERT_TRUE(rig.connection.WaitIdle());
    std::string kept_token, kept_signature;
    rig.context.GetToken(kept_token, kept_signature);
    EXPECT_EQ(kept_token, token);
    EXPECT_EQ(kept_signature, signature);
    // Only the business message reached dispatch, and was counted as one.
    ASSERT_EQ(rig.dispatch.messages().size(), dispatched + 1);
    EXPECT_EQ(rig.dispatch.messages().back().msg_type, 8000023u);
    EXPECT_EQ(rig.context.rx_business_msg_nr.load(), business + 1);
}

TEST(SessionStatesTest, AnFpgaDropRecoversTheWholeSession) {
    SessionRig rig(LoginKind::kUser);
    ASSERT_EQ(rig.Establish(), 0);
    // The FPGA channel must be up first, or there would be nothing to drop.
    ASSERT_EQ(rig.context.fpga_connected.load(), 1);
    rig.fpga_gateway.Disconnect(rig.fpga.connection_id());
    ASSERT_TRUE(rig.WaitCodes(3));
    EXPECT_EQ(rig.Codes(),
              (std::vector<int>{kEstablishedCode, kRecoveringCode, kReestablishedCode}));
    // Only the FPGA connection was dropped, yet a second entry appears: the recovery makes the
    // gateway connection anew as well instead of mending the FPGA channel alone.
    EXPECT_EQ(rig.ConnectPorts().size(), 2u);
}

// Every row logs in once without faults and then calls Establish again as a further customer. A
// refused or unanswered customer must leave the existing session established and the listener
// untold; only a logout ends the session.
TEST(SessionStatesTest, AFurtherCustomerLoginAnswersWithTheGatewaysVerdict) {
    Rejection rejected_5;
    rejected_5.reject_reason_code = 5;
    Rejection rejected_0;  // maps to 0, yet refuses
    // Ends before permisson_error_code, its body length corrected: a gateway that sends less.
    std::string cut = CustLoginAnswer(CustomerAnswer());
    cut.resize(cut.size() - 306);
    // The field at offset 12 holds the body length, which is the frame size less 20 bytes. If the
    // full frame had 1000 bytes, the cut one would have 694 and the field 674. Left as it was, the
    // field would announce 306 bytes that never come.
    vob::StoreBE<uint32_t>(cut.data() + 12, static_cast<uint32_t>(cut.size() - 20));
    struct Row {
        const char* name;
        std::vector<Fault> faults;
        uint32_t heartbeat_milli;
        int32_t result;
        std::vector<int> codes;
        uint8_t state;
    };
    // The 2 in each fault picks the second message of that type, since the first was used up by
    // the opening login. A code of 5 comes back as 300005, while a refusal whose code maps to 0
    // must still be reported as kCustLoginFail, or the caller would take it for success.
    const Row rows[] = {
        {"accepted", {}, 5000, 0, {kEstablishedCode, kEstablishedCode}, api::kSessionEstablished},
        {"rejected", {Fault::Reply(8000013, {BizRejection(rejected_5)}, 2)}, 5000, 300005,
         {kEstablishedCode}, api::kSessionEstablished},
        {"rejected with a code of 0", {Fault::Reply(8000013, {BizRejection(rejected_0)}, 2)},
         5000, ZORErrorCode::kCustLoginFail, {kEstablishedCode}, api::kSessionEstablished},
        {"answer cut short", {Fault::Reply(8000013, {cut}, 2)}, 5000,
         ZORErrorCode::kCustLoginFail, {kEstablishedCode}, api::kSessionEstablished},
        // A gateway that never answers: given up after three heartbeat intervals.
        {"unanswered", {Fault::Silence(8000013, 2)}, 100, ZORErrorCode::kCustLoginFail,
         {kEstablishedCode}, api::kSessionEstablished},
        {"FPGA accounts unanswered", {Fault::Silence(3000061, 2)}, 100,
         ZORErrorCode::kEstablishFailure, {kEstablishedCode}, api::kSessionEstablished},
        {"logout", {Fault::Logout(8000013, 0, 2)}, 5000, ZORErrorCode::kCustLoginFail,
         {kEstablishedCode, kCloseCode}, api::kSessionClosed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig rig(LoginKind::kUser);
        ASSERT_EQ(rig.Establish(), 0);
        rig.gateway.script().faults = row.faults;
        // Set after the first login, so it affects only the second. In the unanswered rows, 100
        // makes three intervals 300 ms, where 5000 would make them 15 seconds.
        rig.heartbeat_milli = row.heartbeat_milli;
        EXPECT_EQ(rig.Establish(), row.result);
        // In the logout row the session may still be on its way to Closed when Establish returns,
        // so the state is waited for before the codes are read.
        EXPECT_TRUE(rig.WaitState(row.state));
        EXPECT_EQ(rig.Codes(), row.codes);
        EXPECT_EQ(CountOf(rig.Sent(), 8000013), 2u);
        // The FPGA account table is asked for again only for an accepted customer.
        const bool accepted = row.result == 0 || std::string(row.name) == "FPGA accounts unanswered";
        EXPECT_EQ(CountOf(rig.Sent(), 3000061), accepted ? 2u : 1u);
    }
}

// The gateway leaves one request unanswered and a second thread then reports the heartbeat as
// lost. Establish has to return in both kinds of login, though they end differently.
TEST(SessionStatesTest, AHeartbeatTimeoutDuringALoginNeverHangsIt) {
    struct Row {
        const char* name;
        LoginKind kind;
        uint32_t silent_type;
        int32_t result;
        uint8_t state;
        // Tells the two outcomes apart: 1 means the login gave up after the timeout, 2 means it
        // connected again for another try.
        size_t connects;
    };
    const Row rows[] = {
        // A user login ends in Failure, which the timeout forces.
        {"user negotiation", LoginKind::kUser, 3, ZORErrorCode::kFailure, api::kSessionFailure, 1},
        {"user sync", LoginKind::kUser, 5, ZORErrorCode::kFailure, api::kSessionFailure, 1},
        {"user customer", LoginKind::kUser, 8000013, ZORErrorCode::kFailure,
         api::kSessionFailure, 1},
        // An anonymous login fails that try and the next one logs in.
        {"anonymous negotiation", LoginKind::kAnon, 3, 0, api::kSessionEstablished, 2},
        {"anonymous session login", LoginKind::kAnon, 12, 0, api::kSessionEstablished, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig rig(row.kind);
        // Without a pause, the next try of an anonymous login follows the failed one at once.
        rig.max_try_interval_milli = 0;
        // Only the first message of the type is left unanswered. In "anonymous negotiation", the
        // first type 3 gets no reply and the try fails; the second try sends another type 3, which
        // is answered, and the login succeeds on connect 2.
        rig.gateway.script().faults = {Fault::Silence(row.silent_type, 1)};
        std::thread timeout([&] {
            // Waiting for the request puts the timeout inside the chosen step. If the request
            // never goes out, no timeout is raised and the thread simply ends.
            if (WaitSent(rig, row.silent_type, 1)) rig.connection.LoseHeartbeat();
        });
        EXPECT_EQ(rig.Establish(), row.result);
        // The thread uses rig and row by reference, so it has to finish before this iteration's
        // objects go away.
        timeout.join();
        EXPECT_EQ(rig.StateId(), row.state);
        EXPECT_EQ(rig.ConnectPorts().size(), row.connects);
    }
}

}  // namespace session_states_test
}  // namespace zor::zovuv_ori
