// The login loop against the gateway simulator: user and anonymous logins of every session
// version, the version query and its wait, the tries over the locations with their spacing,
// the results of a login given up, and the settings dump.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/session_event_handler.h"
#include "client/wire/config_info_messages.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/session_rig.h"
#include "tests/client/session/tcp_loopback.h"
#include "tests/support/time_scale.h"

namespace zor::zovuv_ori {
namespace session_establishing_test {

using zor_test::CaptureLogSink;
using zor_test::LoginKind;
using zor_test::SessionRig;
using namespace zor_test::gateway_sim;

// Short names for the two states in which the logins below end.
constexpr uint8_t kClosed = api::kSessionClosed;
constexpr uint8_t kEstablished = api::kSessionEstablished;

size_t CountOf(const std::vector<uint32_t>& types, uint32_t type) {
    return static_cast<size_t>(std::count(types.begin(), types.end(), type));
}

// Runs a full login for each kind and version and compares the exact order of the message types
// the gateway received. A step added, dropped or moved in a login sequence has to be reflected in
// the table.
TEST(EstablishingTest, EveryVersionLogsInWithItsOwnSteps) {
    const uint32_t kQuery = 8000024;
    struct Row {
        LoginKind kind;
        const char* version;
        std::vector<uint32_t> sent;  // after the negotiation
    };
    const Row rows[] = {
        {LoginKind::kUser, "1.0.0", {3, 5, 8000013}},
        {LoginKind::kUser, "1.1.0", {3, 8000022, 5, 8000013}},
        {LoginKind::kUser, "1.2.0", {3, 33, 8000022, 5, 8000013}},
        {LoginKind::kUser, "1.3.0", {kQuery, 3, 33, 8000022, 5, 8000013}},
        {LoginKind::kUser, "1.4.0", {kQuery, 3, 5, 8000013}},
        {LoginKind::kUser, "1.5.0",
         {kQuery, 3, 8000025, 33, 8000022, 40, 5, 8000013, 3000061, 3000060, 38}},
        {LoginKind::kUser, "1.6.0", {kQuery, 3, 5, 8000013}},
        {LoginKind::kAnon, "1.0.0", {12, 5, 8000013}},
        {LoginKind::kAnon, "1.1.0", {12, 5, 8000013, 8000022}},
        {LoginKind::kAnon, "1.2.0", {12, 5, 33, 8000013, 30, 8000022}},
        {LoginKind::kAnon, "1.3.0", {kQuery, 12, 5, 33, 8000013, 30, 8000022}},
        {LoginKind::kAnon, "1.4.0", {kQuery, 12, 5, 8000013}},
        {LoginKind::kAnon, "1.5.0", {kQuery, 12, 8000025, 40, 5, 33, 8000013, 30, 8000022}},
    };
    for (const Row& row : rows) {
        const bool user = row.kind == LoginKind::kUser;
        SCOPED_TRACE(std::string(user ? "user " : "anonymous ") + row.version);
        Script script = zor_test::LoginRig::DefaultScript();
        // The version the gateway grants, not one the client asks for, decides which steps follow.
        script.granted_version = row.version;
        SessionRig rig(row.kind, script);
        rig.user.retransmit_mode = 1;
        EXPECT_EQ(rig.Establish(), 0);
        EXPECT_EQ(rig.StateId(), kEstablished);
        EXPECT_EQ(rig.context.GetCurrentReason(), "Established");
        EXPECT_EQ(rig.Codes(), std::vector<int>{api::SessionEventHandler::kEstablished});
        std::vector<uint32_t> sent = rig.Sent();
        // An assertion, because front() and begin() + 1 below need at least one entry.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), 3u);  // the negotiation
        // The first message is cut off because it is the same in each row. A user login sends type
        // 3 again later, so on 1.0.0 the gateway sees 3, 3, 5, 8000013 in all, and an anonymous
        // one 3, 12, 5, 8000013.
        EXPECT_EQ(std::vector<uint32_t>(sent.begin() + 1, sent.end()), row.sent);
        EXPECT_TRUE(rig.gateway.problems().empty()) << rig.gateway.problems()[0];
        EXPECT_EQ(rig.context.session_version, row.version);
        // Dispatch learns the gateway's software version once: answered, or the empty one.
        EXPECT_EQ(CountOf(rig.Dispatched(), 8100024), 1u);
        // Only a user login on 1.5.0 brings up the second connection, the one to the FPGA
        // simulator.
        EXPECT_EQ(rig.context.fpga_connected.load(),
                  user && std::string(row.version) == "1.5.0" ? 1 : 0);
        // Saved for recovery.
        EXPECT_EQ(rig.context.locations.size(), 1u);
        // The 20 is the rig's own interval, showing that Establish's arguments reached the
        // context.
        EXPECT_EQ(rig.context.max_try_interval_milli, 20u);
    }
}

// Separates whether the query was sent from what dispatch learns. On 1.2.0 the gateway would
// answer, but nothing is asked, so the version stays empty. On 1.5.0 it is asked and stays silent,
// with the same empty result.
TEST(EstablishingTest, TheVersionQueryIsWaitedForOnceAndOnlyAboveOneTwo) {
    struct Row {
        const char* version;
        bool answered;
        bool queried;
        const char* dispatched_version;  // what dispatch learns
    };
    const Row rows[] = {
        {"1.2.0", true, false, ""},
        {"1.3.0", true, true, "VOB_SIM_V3.2.3.3"},
        {"1.5.0", false, true, ""},  // silent: the empty answer after the wait
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        Script script = zor_test::LoginRig::DefaultScript();
        script.granted_version = row.version;
        script.answer_version_query = row.answered;
        SessionRig rig(LoginKind::kUser, script);
        // No waiting time for the silent row, so its login moves on to the empty answer at once.
        rig.dispatch.version_waiting_time = row.answered ? 2 : 0;
        EXPECT_EQ(rig.Establish(), 0);
        EXPECT_EQ(CountOf(rig.Sent(), 8000024), row.queried ? 1u : 0u);
        const auto messages = rig.dispatch.messages();
        auto it = std::find_if(messages.begin(), messages.end(),
                               [](const auto& m) { return m.msg_type == 8100024; });
        // Must stop the test here, since the next line reads through the iterator. The recorded
        // messages are kept in a local so that the iterator stays valid.
        ASSERT_NE(it, messages.end());
        vob::VobMsgVOBVersionQueryResult_v8 answer(it->bytes.data(), it->bytes.size());
        EXPECT_EQ(answer.GetVobVersion(), row.dispatched_version);

        // Once answered, a later login sends the query again but waits for nothing and hands
        // on nothing; unanswered, it waits again.
        if (!row.answered || !row.queried) continue;
        // A new login is taken from Closed, so the session is closed first. The rig and its
        // context stay the same, and with them what was learnt.
        ASSERT_EQ(rig.context.GetCurrentState()->Close(), 0);
        rig.gateway.script().answer_version_query = false;
        // The gateway no longer answers and the wait is raised to 60, so a second login that still
        // waited for the version would run into that whole wait.
        rig.dispatch.version_waiting_time = 60;
        EXPECT_EQ(rig.Establish(), 0);
        // Both counts cover the two logins together: two queries went out, one in each, but
        // dispatch was told only the first time.
        EXPECT_EQ(CountOf(rig.Sent(), 8000024), 2u);
        EXPECT_EQ(CountOf(rig.Dispatched(), 8100024), 1u);
    }
}

TEST(EstablishingTest, TriesRotateOverTheLocationsSpacedFromTheirStart) {
    for (LoginKind kind : {LoginKind::kUser, LoginKind::kAnon}) {
        CaptureLogSink log;
        SessionRig rig(kind);
        // The simulator turns each connect away, so the tries fail at the first step and only the
        // rotation and the pauses are measured.
        rig.gateway.set_accepting(false);
        rig.locations = {{"127.0.0.1", 9000}, {"127.0.0.1", 9001}, {"127.0.0.1", 9002}};
        rig.max_try_times = 5;
        rig.max_try_interval_milli = 30;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rig.Establish(), ZORErrorCode::kConnectFailed);  // the last try's
        // Four pauses: none after the last try.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * 30));
        // Five tries over three locations wrap around: indexes 0, 1, 2, 0, 1.
        EXPECT_EQ(rig.ConnectPorts(), (std::vector<uint16_t>{9000, 9001, 9002, 9000, 9001}));
        EXPECT_EQ(rig.StateId(), kClosed);
        EXPECT_EQ(rig.context.GetCurrentReason(), "Establish Failure");
        // The failed tries are not reported one by one: the listener hears a single close when the
        // whole login is given up.
        EXPECT_EQ(rig.Codes(), std::vector<int>{api::SessionEventHandler::kClose});
        EXPECT_NE(log.All().find("start establishing a connection, remote endpoint "
                                 "[127.0.0.1:9002]"),
                  std::string::npos);
        // Nothing was saved for recovery.
        EXPECT_TRUE(rig.context.locations.empty());
    }
}

// A login without locations and one with zero tries both end before a connect is made. They must
// still fail, reach Closed and tell the listener, each with its own result and reason.
TEST(EstablishingTest, ALoginWithNothingToTryIsGivenUpAtOnce) {
    struct Row {
        const char* name;
        bool no_location;
        int32_t result;
        const char* reason;
    };
    const Row rows[] = {
        {"no location", true, ZORErrorCode::kNullLocation, "Null locations"},
        // No try made no result, yet the login failed.
        {"no try", false, ZORErrorCode::kEstablishFailure, "Establish Failure"},
    };
    for (LoginKind kind : {LoginKind::kUser, LoginKind::kAnon}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            SessionRig rig(kind);
            if (row.no_location) rig.locations.clear();
            if (!row.no_location) rig.max_try_times = 0;
            EXPECT_EQ(rig.Establish(), row.result);
            EXPECT_EQ(rig.StateId(), kClosed);
            EXPECT_EQ(rig.context.GetCurrentReason(), row.reason);
            EXPECT_EQ(rig.Codes(), std::vector<int>{api::SessionEventHandler::kClose});
            // Neither login may touch the network.
            EXPECT_TRUE(rig.ConnectPorts().empty());
            // Closed takes a new login.
            rig.locations = {{"127.0.0.1", 9000}};
            // Restores what the row took away: the "no try" row left this at 0, which would make
            // the new login fail as well.
            rig.max_try_times = 1;
            EXPECT_EQ(rig.Establish(), 0);
        }
    }
}

// Shows which failures are worth another try. A refused negotiation and an anonymous login refused
// at type 12 use up the rig's three tries. A user's refused gateway login, a refused customer
// login or a dropped sync ends the login after one connect.
TEST(EstablishingTest, EachOutcomeOfATryLeadsWhereItShould) {
    struct Row {
        const char* name;
        LoginKind kind;
        // Changes the gateway's script after the rig is built and before Establish, so the fault
        // is in place when the first message arrives.
        std::function<void(SessionRig&)> arrange;
        int32_t result;
        uint8_t state;
        // As the rows show, 1 is the listener's code for an established session and 3 the one for
        // a close.
        std::vector<int> codes;
        // The connects made in all, which is the number of tries: 3 when each is used, 2 when the
        // second succeeds, 1 when the failure is final.
        size_t connects;
    };
    // Wraps one fault as an arrange step. The fault is captured by value because the argument is
    // gone by the time the row runs.
    auto faulted = [](Fault f) { return [f](SessionRig& r) { r.gateway.script().faults.push_back(f); }; };
    const Row rows[] = {
        // The gateway refuses the negotiation: every try fails the same way.
        {"negotiation refused (user)", LoginKind::kUser,
         [](SessionRig& r) { r.gateway.script().refuse_negotiation = true; },
         ZORErrorCode::kFailure, kClosed, {3}, 3},
        {"negotiation refused (anonymous)", LoginKind::kAnon,
         [](SessionRig& r) { r.gateway.script().refuse_negotiation = true; }, -4, kClosed, {3},
         3},
        // A logout during an anonymous wait: the next try, then Closed with its -114.
        {"session login refused", LoginKind::kAnon,
         [](SessionRig& r) { r.gateway.script().refuse_login = true; },
         ZORErrorCode::kVobLoginFail, kClosed, {3}, 3},
        {"session login refused once", LoginKind::kAnon, faulted(Fault::Logout(12, 1, 1)), 0,
         kEstablished, {1}, 2},
        // A refused step ends the login through Closing.
        {"customer refused", LoginKind::kUser, faulted(Fault::Logout(8000013, 0)),
         ZORErrorCode::kCustLoginFail, kClosed, {3}, 1},
        {"sync dropped", LoginKind::kAnon, faulted(Fault::Disconnect(5)),
         ZORErrorCode::kVobSyncFail, kClosed, {3}, 1},
        {"gateway login refused", LoginKind::kUser,
         [](SessionRig& r) { r.gateway.script().refuse_login = true; },
         ZORErrorCode::kEstablishFailure, kClosed, {3}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionRig rig(row.kind);
        row.arrange(rig);
        EXPECT_EQ(rig.Establish(), row.result);
        EXPECT_EQ(rig.StateId(), row.state);
        EXPECT_EQ(rig.Codes(), row.codes);
        // Tells a login that was retried from one that ended at once, which the result alone does
        // not show.
        EXPECT_EQ(rig.ConnectPorts().size(), row.connects);
        // No connection outlives a login given up.
        if (row.state == kClosed) {
            EXPECT_NE(rig.connection.status.load(), api::Connection::kStatusConnected);
        }
    }
}

TEST(EstablishingTest, ADisconnectOfAnEarlierTryDoesNotEndTheNextOne) {
    // The first try ends with -114 and closes its connection; a stray second disconnect of it
    // arrives while the second try negotiates on a new connection.
    struct Row {
        LoginKind kind;
        Fault ends_first_try;
        // A user try sends type 3 twice, for the negotiation and again later, so the second try's
        // negotiation is the third such message. An anonymous try sends it once, which makes it
        // the second.
        size_t second_negotiation;  // the how-manieth type-3 message it is
    };
    const Row rows[] = {
        {LoginKind::kUser, Fault::Logout(33, 0, 1), 3},
        {LoginKind::kAnon, Fault::Logout(12, 1, 1), 2},
    };
    for (const Row& row : rows) {
        SessionRig rig(row.kind);
        // Exactly two tries: if the stray event ended the second one, no third would be left to
        // hide it.
        rig.max_try_times = 2;
        // No pause, so the second try starts as soon as the first has ended.
        rig.max_try_interval_milli = 0;
        // The first fault ends the first try. The second holds back the answer to the next
        // negotiation for 100 ms, which keeps that try waiting while the stray event arrives.
        rig.gateway.script().faults = {
            row.ends_first_try,
            Fault::Delay(3, std::chrono::milliseconds(100),
                         static_cast<uint32_t>(row.second_negotiation))};
        std::thread stray([&] {
            while (CountOf(rig.Sent(), 3) < row.second_negotiation) std::this_thread::yield();
            // Delivered from another thread, like a real connection event, at a moment when the
            // new connection is up.
            rig.connection.InjectEvent(api::Connection::kDisconnected, "Disconnected");
        });
        EXPECT_EQ(rig.Establish(), 0);
        // The thread holds the rig by reference and has to finish before the rig is destroyed at
        // the end of the round.
        stray.join();
        EXPECT_EQ(rig.StateId(), kEstablished);
        // The first try and the second: the stray event did not cost a connect.
        EXPECT_EQ(rig.ConnectPorts().size(), 2u);
    }
}

// Silence is treated differently from a refusal: a customer login that is refused ends after one
// connect, while one left unanswered is tried again and ends with another result code.
TEST(EstablishingTest, AGatewayThatStaysSilentIsGivenUpAfterAHeartbeatTimeoutPerTry) {
    // The link stays up (no event ends the waits), yet nothing comes back: each try gives the
    // gateway up after three heartbeat intervals of silence, and the login after its tries.
    struct Row {
        const char* name;
        LoginKind kind;
        uint32_t silent_type;
        // The name of the wait that is cut short, as it appears in the log.
        const char* flag;
        int32_t result;
    };
    const Row rows[] = {
        {"user negotiation", LoginKind::kUser, 3, "g_session_negotiation_flag",
         ZORErrorCode::kFailure},
        {"anonymous negotiation", LoginKind::kAnon, 3, "g_session_negotiation_flag", -4},
        {"user customer login", LoginKind::kUser, 8000013, "g_cust_login_flag",
         ZORErrorCode::kVobLoginFail},
        {"anonymous sync", LoginKind::kAnon, 5, "g_vob_sync_flag", ZORErrorCode::kVobLoginFail},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CaptureLogSink log;
        SessionRig rig(row.kind);
        rig.gateway.script().faults = {Fault::Silence(row.silent_type)};
        // The steps before the silent one must not read as silent on a loaded machine.
        rig.heartbeat_milli =
            static_cast<uint32_t>(zor_test::Scaled(std::chrono::milliseconds(100)).count());
        // The silence allowed per try: an interval of 100 ms gives 300 ms.
        const uint32_t timeout = 3 * rig.heartbeat_milli;
        rig.max_try_times = 2;
        // No pause between the tries, so the time measured below comes from the two timeouts.
        rig.max_try_interval_milli = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rig.Establish(), row.result);
        // Two tries of three intervals each, so at least 600 ms at an interval of 100 ms. A login
        // that gave up sooner did not wait out the silence.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * timeout));
        EXPECT_EQ(rig.StateId(), kClosed);
        EXPECT_EQ(rig.Codes(), std::vector<int>{api::SessionEventHandler::kClose});
        // Sent once per try. In the user negotiation row the try stops at the first type 3, so the
        // later message of the same type does not add to the count.
        EXPECT_EQ(CountOf(rig.Sent(), row.silent_type), 2u);
        // The link never dropped by itself, so the client has to close it when it gives up.
        EXPECT_NE(rig.connection.status.load(), api::Connection::kStatusConnected);
        const std::string all = log.All();
        EXPECT_NE(all.find("The gateway did not answer: nothing received for " +
                           std::to_string(timeout) + " ms (three heartbeat intervals)"),
                  std::string::npos)
            << all;
        EXPECT_NE(
            all.find(std::string("Stop waiting for ") + row.flag + ": the gateway did not answer"),
            std::string::npos);
        // The summary line has to carry the same result code that Establish returned.
        EXPECT_NE(all.find("Establish Failure: gave up after 2 tries, the last result " +
                           std::to_string(row.result)),
                  std::string::npos);
    }
}

TEST(EstablishingTest, AGatewayThatKeepsSendingIsNotTakenForSilent) {
    // Whatever comes in restarts the count: the customer login waits while the gateway pushes
    // frames for far longer than the timeout, and gives it up once the pushes stop.
    CaptureLogSink log;
    SessionRig rig(LoginKind::kUser);
    // The customer login is never answered, so only the pushed frames can keep the wait alive.
    rig.gateway.script().faults = {Fault::Silence(8000013)};
    rig.heartbeat_milli =
        static_cast<uint32_t>(zor_test::Scaled(std::chrono::milliseconds(100)).count());
    // A single try, so that giving up once ends the login and the result belongs to the wait under
    // test.
    rig.max_try_times = 1;
    // Written by the pushing thread and read after the join, because the state has to be looked at
    // when the pushes end and not after the login is over.
    std::atomic<bool> alive_while_pushed{false};
    std::thread gateway([&] {
        while (CountOf(rig.Sent(), 8000013) == 0) std::this_thread::yield();
        // Read only after the customer login was seen at the gateway: by then the connection is up
        // and its id is the one to push to.
        const uint64_t link = rig.connection.connection_id();
        // The loop counts frames the client has received, not those pushed, since only an arriving
        // frame restarts the count of silence.
        const uint32_t before = rig.connection.recv_msg_count();
        // 200 pushes 5 ms apart outlast three 300 ms timeouts.
        while (rig.connection.recv_msg_count() < before + 200) {
            rig.gateway.Push(link, zor_test::WireFrame(8000001, 10));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Checked right after the last push, before a new timeout can run out: the login must
        // still be waiting and must not have logged that the gateway was silent.
        alive_while_pushed.store(rig.StateId() == api::kSessionEstablishing &&
                                 log.All().find("did not answer") == std::string::npos);
    });
    // Returns only once the pushes have stopped and three intervals have passed without a frame.
    EXPECT_EQ(rig.Establish(), ZORErrorCode::kVobLoginFail);
    gateway.join();
    EXPECT_TRUE(alive_while_pushed.load());
    EXPECT_NE(log.All().find("Stop waiting for g_cust_login_flag: the gateway did not answer"),
              std::string::npos);
}

TEST(EstablishingTest, ALoginGivenUpSaysAfterHowManyTries) {
    // Zero, one and several tries: the first has no result from a connect, the second needs the
    // singular wording.
    for (uint32_t tries : {0u, 1u, 3u}) {
        SCOPED_TRACE(tries);
        CaptureLogSink log;
        SessionRig rig(LoginKind::kAnon);
        rig.gateway.set_accepting(false);
        rig.max_try_times = tries;
        rig.max_try_interval_milli = 0;
        const int32_t result = rig.Establish();
        // The number in the log must be the number of connects really made, zero included.
        EXPECT_EQ(rig.ConnectPorts().size(), tries);
        // Built from the value Establish returned, so the log and the caller are told the same
        // result. The wording is "0 tries", "1 try", "3 tries".
        const std::string line = "Establish Failure: gave up after " + std::to_string(tries) +
                                 (tries == 1 ? " try" : " tries") + ", the last result " +
                                 std::to_string(result);
        EXPECT_NE(log.All().find(line), std::string::npos) << log.All();
    }
}

// An event can arrive late, after the connection has moved on. The state compares it with the
// connection's present status, and when that is connecting or connected it drops the event and
// logs why.
TEST(EstablishingTest, AnEventOfAnEarlierConnectionIsDroppedWithWhatIsTrueNow) {
    struct Row {
        uint8_t status;
        const char* why;
    };
    const Row rows[] = {
        {api::Connection::kStatusConnecting, "a new connect is under way"},
        {api::Connection::kStatusConnected, "the connection is up again"},
    };
    for (LoginKind kind : {LoginKind::kUser, LoginKind::kAnon}) {
        for (uint8_t id : {api::kSessionEstablishing, api::kSessionEstablished}) {
            for (const Row& row : rows) {
                SCOPED_TRACE(std::to_string(id) + " " + row.why);
                CaptureLogSink log;
                SessionRig rig(kind);
                // Puts the state in place directly, without a login, so that no other thread or
                // message takes part.
                rig.context.Init(rig.State(id), "test");
                // The status is set by hand and no connect is made; the state sees only this
                // value.
                rig.connection.status.store(row.status);
                // Calls the state itself with a failed connect, type 1 in the log. Taken at face
                // value, it would end the login or the session.
                rig.State(id)->OnEvent(api::Connection::kConnectFail, "refused");
                EXPECT_NE(log.All().find("Ignore Connection EventType[1] Description[refused]: " +
                                         std::string(row.why)),
                          std::string::npos)
                    << log.All();
                EXPECT_EQ(rig.StateId(), id);  // the event changed nothing
                // The status was only pretended, so it is put back before the rig is torn down.
                rig.connection.status.store(api::Connection::kStatusDisconnected);
            }
        }
    }
}

TEST(EstablishingTest, TheSettingsDumpMasksThePasswords) {
    for (LoginKind kind : {LoginKind::kUser, LoginKind::kAnon}) {
        CaptureLogSink log;
        SessionRig rig(kind);
        // One kind has a gateway password and the other an empty one, yet both expect the same six
        // stars: the mask shows neither a password's length nor whether there is one.
        rig.user.vob_password = kind == LoginKind::kUser ? "gw-pass" : "";
        // The first location accepts, so the second is never tried; it is there to show that the
        // dump lists them all, each followed by a blank.
        rig.locations = {{"127.0.0.1", 9000}, {"10.0.0.1", 9001}};
        // The dump also prints the derived timeout, three intervals: 3000 gives 9000.
        rig.heartbeat_milli = 3000;
        EXPECT_EQ(rig.Establish(), 0);
        std::string expected =
            "Version:ZovuvOri_V2.2.2.4\n"
            "locations:[127.0.0.1:9000] [10.0.0.1:9001] \n"
            "max_try_times:3\nmax_try_interval_milli:20\nconnect_timeout_milli:1000\n"
            "heartbeat_milli:3000\nget_version_waiting_time:2\nheartbeat_timeout_milli:9000\n"
            "vob_user:" + rig.user.vob_user + "\nvob_password:******\nuser_name:C001\n"
            "password:******\nuser_type:1\nuser_ext_data:B01\norder_way:5\n"
            "client_feature_code:CFC-1\nretransmit_mode:0\nmulti_channel_flag:255";
        // The last entry is printed for user logins only.
        if (kind == LoginKind::kUser) expected += "\nconnect_channel:1";
        bool found = false;
        // The dump has to be one log entry that matches in full, so a setting added to it, removed
        // or moved has to be changed here too.
        for (const auto& line : log.Lines()) found = found || line.text == expected;
        EXPECT_TRUE(found) << log.All();
        // Searches the whole log and not just the dump, so a password written by another step of
        // the login fails the test as well.
        EXPECT_EQ(log.All().find("cust-pass"), std::string::npos);
        EXPECT_EQ(log.All().find("gw-pass"), std::string::npos);
    }
}

}  // namespace session_establishing_test
}  // namespace zor::zovuv_ori
