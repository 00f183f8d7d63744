// The session's states with requests racing on application threads against the connection's
// threads: a Close during every step of a login, two Close calls at once, a disconnect seen
// twice, and further customer logins at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/session_event_handler.h"
#include "tests/client/session/session_rig.h"
#include "tests/client/session/tcp_loopback.h"

namespace zor::zovuv_ori {
namespace session_states_concurrency_test {

using zor_test::LoginKind;
using zor_test::SessionRig;
using namespace zor_test::gateway_sim;

// Held as plain ints because the tests compare them with rig.Codes() as a std::vector<int>. The
// comparison covers the whole list in order, so an extra, lost or reordered listener call fails
// it.
constexpr int kEstablishedCode = api::SessionEventHandler::kEstablished;
constexpr int kRecoveringCode = api::SessionEventHandler::kRecovering;
constexpr int kCloseCode = api::SessionEventHandler::kClose;
constexpr int kReestablishedCode = api::SessionEventHandler::kReestablished;

size_t CountOf(const std::vector<uint32_t>& types, uint32_t type) {
    return static_cast<size_t>(std::count(types.begin(), types.end(), type));
}

// Waits up to five (scaled) seconds for `ready`.
bool WaitFor(const std::function<bool()>& ready) {
    // Callers on a helper thread test the result and skip their action when it is false. The
    // thread then ends by itself and the join in the test still returns.
    return zor_test::WaitUntil(ready, std::chrono::seconds(5));
}

// The main thread sits in Establish while a second thread waits for the chosen request to go out
// and then closes. Because the gateway stays silent on that request, the login cannot move past
// the step before the close arrives.
TEST(SessionStatesConcurrencyTest, ACloseDuringAnyLoginStepEndsTheLogin) {
    struct Row {
        LoginKind kind;
        uint32_t type;  // the step the gateway leaves unanswered
        // Counts from 1 and is used twice, for the message to leave unanswered and for the number
        // of sends to wait for. A user login sends type 3 twice, so {kUser, 3, 2} lets the first
        // be answered, silences the second, and closes once two have been sent.
        size_t nth;
    };
    const Row rows[] = {
        {LoginKind::kUser, 3, 1},        // negotiation
        {LoginKind::kUser, 8000024, 1},  // version query
        {LoginKind::kUser, 3, 2},        // gateway login
        {LoginKind::kUser, 8000025, 1},  // configuration info
        {LoginKind::kUser, 33, 1},       // token
        {LoginKind::kUser, 8000022, 1},  // subscription
        {LoginKind::kUser, 5, 1},        // sync
        {LoginKind::kUser, 8000013, 1},  // customer
        {LoginKind::kUser, 3000061, 1},  // FPGA accounts
        {LoginKind::kUser, 3000060, 1},  // FPGA securities
        {LoginKind::kUser, 38, 1},       // hardware registration
        {LoginKind::kAnon, 3, 1},
        {LoginKind::kAnon, 12, 1},  // session login
        {LoginKind::kAnon, 8000025, 1},
        {LoginKind::kAnon, 5, 1},
        {LoginKind::kAnon, 33, 1},
        {LoginKind::kAnon, 8000013, 1},
        {LoginKind::kAnon, 30, 1},  // anonymous sync
        {LoginKind::kAnon, 8000022, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind == LoginKind::kUser ? "user " : "anonymous ") +
                     std::to_string(row.type) + " #" + std::to_string(row.nth));
        Script script = zor_test::LoginRig::DefaultScript();
        script.faults = {Fault::Silence(row.type, static_cast<uint32_t>(row.nth))};
        SessionRig rig(row.kind, script);
        rig.user.retransmit_mode = 1;           // the anonymous sync
        rig.dispatch.version_waiting_time = 60;  // an unanswered query outlasts the test
        // Starts at 1, so a wait that ran out without calling Close fails the check for 0 below.
        std::atomic<int32_t> closed{1};
        std::thread closer([&] {
            if (WaitFor([&] { return CountOf(rig.Sent(), row.type) >= row.nth; })) {
                // The state is looked up on this thread at the moment of the call, so the request
                // goes to whichever state the login has reached.
                closed = rig.context.GetCurrentState()->Close();
            }
        });
        const int32_t result = rig.Establish();  // fails the test after five seconds
        // The closer refers to rig, row and closed on this stack frame, so it must have ended
        // before they are checked or destroyed.
        closer.join();
        EXPECT_NE(result, 0);
        // The exact code is left open across the steps. What is ruled out is success and kFailure,
        // the code that the Failure state answers with.
        EXPECT_NE(result, ZORErrorCode::kFailure);
        EXPECT_EQ(closed.load(), 0);
        EXPECT_EQ(rig.StateId(), api::kSessionClosed);
        // A lone kClose means the listener was never told of an established session, although the
        // last steps come late in the login.
        EXPECT_EQ(rig.Codes(), std::vector<int>{kCloseCode});
        // One entry means the closed login did not go on to another try.
        EXPECT_EQ(rig.ConnectPorts().size(), 1u);
        EXPECT_NE(rig.connection.status.load(), api::Connection::kStatusConnected);
    }
}

// With the gateway refusing connections, the first try fails and Establish goes into its pause.
// The close has to wake it there and also keep it from trying again.
TEST(SessionStatesConcurrencyTest, ACloseDuringThePauseBetweenTriesEndsTheLogin) {
    SessionRig rig(LoginKind::kAnon);
    rig.gateway.set_accepting(false);
    rig.max_try_times = 5;
    // A minute is far longer than the five seconds allowed for Establish, so the test cannot pass
    // by letting the pause run out.
    rig.max_try_interval_milli = 60000;
    std::thread closer([&] {
        // This shows that one attempt was recorded, not that the pause has begun. The close may
        // therefore land slightly before the pause, and the same outcome is expected.
        if (WaitFor([&] { return !rig.ConnectPorts().empty(); })) {
            rig.context.GetCurrentState()->Close();
        }
    });
    // The caller gets the code of the try that failed, not one that speaks of the close.
    EXPECT_EQ(rig.Establish(), ZORErrorCode::kConnectFailed);
    closer.join();
    EXPECT_EQ(rig.StateId(), api::kSessionClosed);
    // Five tries were allowed, so a single entry shows the close ended the loop.
    EXPECT_EQ(rig.ConnectPorts().size(), 1u);
}

TEST(SessionStatesConcurrencyTest, OfTwoClosesOneClosesAndTheOtherHearsTheOutcome) {
    // Which thread gets in first differs from run to run, so the race is repeated on a fresh
    // session to meet more than one interleaving.
    for (int round = 0; round < 20; ++round) {
        SessionRig rig(LoginKind::kUser);
        ASSERT_EQ(rig.Establish(), 0);
        std::atomic<bool> go{false};
        // Starts at 1, so a slot that was never written is not taken for a 0.
        int32_t results[2] = {1, 1};
        std::vector<std::thread> closers;
        for (int32_t& result : results) {
            // Capturing the loop variable by reference is sound here: it is itself a reference, so
            // each thread writes to its own array element even after the iteration has ended.
            closers.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                // Each thread looks up the state only after the start signal, so the later one may
                // find Established, Closing or Closed.
                result = rig.context.GetCurrentState()->Close();
            });
        }
        go = true;
        for (auto& t : closers) t.join();
        // One ran DoClose (0); the other was answered by Closing or by Closed.
        for (int32_t result : results) {
            EXPECT_TRUE(result == 0 || result == ZORErrorCode::kIsClosing) << result;
        }
        // Both may be 0, since a Closed session has nothing to close and answers 0 as well. Hence
        // "at least one" and not "exactly one".
        EXPECT_TRUE(results[0] == 0 || results[1] == 0);
        EXPECT_EQ(rig.StateId(), api::kSessionClosed);
        // This is what proves the session was closed once: two results of 0 would look the same,
        // but a second closing would add another kClose.
        EXPECT_EQ(rig.Codes(), (std::vector<int>{kEstablishedCode, kCloseCode}));
    }
}

TEST(SessionStatesConcurrencyTest, ADisconnectSeenTwiceStartsOneRecovery) {
    SessionRig rig(LoginKind::kUser);
    ASSERT_EQ(rig.Establish(), 0);
    // A close racing an engine error reports the drop twice.
    rig.gateway.Disconnect(rig.connection.connection_id());
    // The gateway's disconnect already raises one report, and the injected event supplies the
    // second.
    rig.connection.InjectEvent(api::Connection::kDisconnected, "Disconnected");
    ASSERT_TRUE(rig.WaitCodes(3));
    // The third code can arrive while the second report is still queued. Letting the connection go
    // idle first gives a wrongly started second recovery the chance to show.
    ASSERT_TRUE(rig.connection.WaitIdle());
    EXPECT_EQ(rig.Codes(),
              (std::vector<int>{kEstablishedCode, kRecoveringCode, kReestablishedCode}));
    EXPECT_EQ(rig.StateId(), api::kSessionEstablished);
    // One connect for the login and one for the recovery. A second recovery would add a third.
    EXPECT_EQ(rig.ConnectPorts().size(), 2u);
}

// On an established user session, Establish logs in a further customer over the connection it
// already has. Three threads do so at once, and the order of the requests on the wire shows
// whether they were kept apart.
TEST(SessionStatesConcurrencyTest, FurtherCustomerLoginsRunOneAtATime) {
    SessionRig rig(LoginKind::kUser);
    ASSERT_EQ(rig.Establish(), 0);
    api::SessionState* established = rig.context.GetCurrentState();
    int32_t results[3] = {1, 1, 1};
    std::vector<std::thread> logins;
    for (int32_t& result : results) {
        logins.emplace_back([&] {
            // Every thread passes its own UserInfo, so the calls share only the session and the
            // read-only rig settings.
            api::UserInfo user = rig.user;
            result = established->Establish(rig.locations, 1, 0, 100, 5000, user);
        });
    }
    for (auto& t : logins) t.join();
    for (int32_t result : results) EXPECT_EQ(result, 0);
    // Each waited for its own answer: one request after another.
    const std::vector<uint32_t> sent = rig.Sent();
    // One request from the first login and three from the threads.
    EXPECT_EQ(CountOf(sent, 8000013), 4u);
    std::vector<uint32_t> tail;
    for (uint32_t type : sent) {
        if (type == 8000013 || type == 3000061) tail.push_back(type);
    }
    // Each customer login sends 8000013 and then 3000061. Two logins overlapping could put two
    // 8000013 side by side, so strict alternation shows that one finished its requests before the
    // next began.
    EXPECT_EQ(tail, (std::vector<uint32_t>{8000013, 3000061, 8000013, 3000061, 8000013, 3000061,
                                           8000013, 3000061}));
    // The listener hears kEstablished for the first login and again for each further customer: 1 +
    // 3 = 4.
    EXPECT_EQ(rig.Codes(), std::vector<int>(4, kEstablishedCode));
}

}  // namespace session_states_concurrency_test
}  // namespace zor::zovuv_ori
