/*
 * Runs a server engine and a client engine in one process over loopback and checks the life of
 * their connections: connecting, retrying, heartbeats, closing, reconnecting and running out of
 * headers. The fixture starts each engine on demand. Starting the server also picks the port, so a
 * test that talks to it starts it before building its connect property. Accept and connect scripts
 * give new endpoints their message handling, while event logs or handlers local to a test collect
 * what the engines report. The engines work on threads of their own, so tests poll with a bounded
 * wait before they check a result.
 */
#include "kit/tcp_engine/control_actor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/error_info.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/tcp_acceptor.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "tests/kit/tcp_engine/live_engine.h"

namespace tuk_impl {
namespace io_engine {
namespace control_actor_test {

using test::AcceptScript;
using test::ConnectScript;
using test::ConnectTo;
using test::Deliver;
using test::EventLog;
using test::Frame;
using test::LengthTemplate;
using test::ListenOn;
using test::RecordingHandler;
using test::SendBytes;
using test::TestEngineProperty;
using test::UnusedPort;
using test::WaitFor;

using Clock = std::chrono::steady_clock;

// A server engine listening on a loopback port and a client engine; the handlers outlive both.
class ControlActorTest : public ::testing::Test {
protected:
    // Runs before any engine exists, so the first connection already finds both callbacks set. The
    // server echoes, which is why a test can send from the client and then look for the same frame
    // among the client's own messages.
    void SetUp() override {
        accept_.body = Deliver(&server_messages_, &framing_);
        connect_.body = Deliver(&client_messages_, &framing_);
        server_messages_.echo = true;
    }
    // Each call picks a new port, so port_ and acceptor_ describe only the latest server; a
    // property built from port_ earlier still names the old one. Assigning over server_ destroys
    // the engine it held before the new one is initialised. The checks are EXPECT because the
    // ASSERT macros return without a value, which a function returning a pointer can't do.
    TcpEngineImpl* Server(Property p = TestEngineProperty()) {
        server_ = std::make_unique<TcpEngineImpl>();
        EXPECT_EQ(server_->Init(p), 0);
        port_ = UnusedPort();
        acceptor_ = server_->ToAccept(ListenOn(port_, &accept_, &server_events_));
        EXPECT_NE(acceptor_, nullptr);
        return server_.get();
    }
    TcpEngineImpl* Client(Property p = TestEngineProperty()) {
        client_ = std::make_unique<TcpEngineImpl>();
        EXPECT_EQ(client_->Init(p), 0);
        return client_.get();
    }
    // Returning an endpoint doesn't mean it is connected: the attempt finishes on the engine's
    // side. Callers wait for IsReady, or for a failure event, before they rely on the outcome.
    TcpEndpoint* Connect(Property p) {
        TcpEndpoint* ep = client_->ToConnect(p);
        EXPECT_NE(ep, nullptr) << GetErrorInfo();
        return ep;
    }
    // For tests whose handlers live in the test body.
    void StopEngines() {
        // The client goes first, as it does when the fixture's members are destroyed. Resetting an
        // empty pointer does nothing, so this also works when a test has already dropped one
        // engine or never started it.
        client_.reset();
        server_.reset();
    }
    ControlActor* ControlOf(TcpEngineImpl* e) { return e->drive_engine->control_actor; }
    // Fills a new tree on every call, so a caller that polls it inside WaitFor reads the current
    // counters and not an earlier snapshot.
    boost::property_tree::ptree ConnectCounters(TcpEngineImpl* e) {
        boost::property_tree::ptree t;
        ControlOf(e)->ConnectIndicator(t);
        return t;
    }

    LengthTemplate framing_;
    RecordingHandler server_messages_;
    RecordingHandler client_messages_;
    AcceptScript accept_;
    ConnectScript connect_;
    EventLog server_events_;
    EventLog client_events_;
    // Members are destroyed in reverse order of declaration. The engines must therefore stay below
    // the handlers, scripts and logs above, or their threads could call into objects already gone.
    std::unique_ptr<TcpEngineImpl> server_;
    std::unique_ptr<TcpEngineImpl> client_;
    TcpAcceptor* acceptor_ = nullptr;
    uint16_t port_ = 0;
};

TEST_F(ControlActorTest, ConnectAcceptAndEchoBetweenTwoEngines) {
    Server();
    Client();
    TcpEndpoint* ep = Connect(ConnectTo(port_, &connect_, &client_events_));
    ASSERT_TRUE(WaitFor([&] { return ep->IsReady(); }));
    // Keeps every frame as sent, so comparing the two vectors checks the order and the message
    // boundaries as well as the bytes.
    std::vector<std::string> sent;
    for (int i = 0; i < 20; ++i) {
        sent.push_back(Frame("hello " + std::to_string(i)));
        ASSERT_EQ(SendBytes(ep, sent.back()), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return client_messages_.count() == sent.size(); }));
    EXPECT_EQ(client_messages_.Messages(), sent);
    EXPECT_EQ(accept_.calls.load(), 1);
    EXPECT_EQ(connect_.calls.load(), 1);
    EXPECT_EQ(ConnectCounters(client_.get()).get<uint64_t>("gen_eps_nr"), 1u);
    EXPECT_EQ(ControlOf(server_.get())->accepted_count.load(), 1u);
    EXPECT_EQ(ep->remote_port(), port_);
    EXPECT_EQ(acceptor_->listen_port(), port_);
    EXPECT_EQ(acceptor_->listen_ip(), "127.0.0.1");
}

// With no retries the first refusal is final: one failure event, one failed connect counted, and
// no connect callback. The endpoint is shut down, but its header stops at kRelease and not kFree,
// because nobody has closed the endpoint yet.
TEST_F(ControlActorTest, RefusedConnectWithoutRetriesFailsOnce) {
    Client();
    const test::RefusedPort refused;
    Property p = ConnectTo(refused.port(), &connect_, &client_events_);
    p.SetValue("RetryConnectTimes", 0u);
    TcpEndpoint* ep = Connect(p);
    ASSERT_TRUE(WaitFor([&] { return client_events_.Count(Event::kConnectFail) == 1; }));
    const auto events = client_events_.Events();
    EXPECT_EQ(events[0].what, "connect to remote address failed");
    EXPECT_EQ(ep->state.load(), kEpShutdown);
    EXPECT_EQ(ep->hdr()->state.load(), kRelease);
    EXPECT_EQ(ConnectCounters(client_.get()).get<uint64_t>("failed_nr"), 1u);
    EXPECT_EQ(connect_.calls.load(), 0);
}

TEST_F(ControlActorTest, RetriesAreAtLeastTheShortestIntervalApart) {
    Client();
    const test::RefusedPort refused;
    Property p = ConnectTo(refused.port(), &connect_, &client_events_);
    p.SetValue("RetryConnectTimes", 3u);
    p.SetValue("ConnectIntervalMilli", 10u);  // raised to the least allowed, 100 ms
    const auto begin = Clock::now();
    Connect(p);
    ASSERT_TRUE(WaitFor([&] { return client_events_.Count(Event::kConnectFail) == 1; }));
    // 200 ms is two intervals of 100 ms. If the requested 10 ms were used as given, three retries
    // would wait about 30 ms in total and fall well short of the bound.
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(200));
}

TEST_F(ControlActorTest, ClosingAConnectingEndpointCancelsWithoutAFailure) {
    Client();
    const test::RefusedPort refused;
    Property p = ConnectTo(refused.port(), &connect_, &client_events_);
    // A minute between attempts keeps the endpoint waiting, so Close reaches it between two
    // attempts and no retry can fail first.
    p.SetValue("ConnectIntervalMilli", 60000u);
    TcpEndpoint* ep = Connect(p);
    // The first attempt is refused; the next one waits its interval.
    ASSERT_TRUE(WaitFor([&] { return ep->hdr()->last_action_time.load() != 0; }));
    ep->Close(0);
    ASSERT_TRUE(WaitFor([&] { return client_events_.Count(Event::kEpClosed) == 1; }));
    EXPECT_TRUE(
        WaitFor([&] { return ConnectCounters(client_.get()).get<uint64_t>("canceled_nr") == 1; }));
    // Checked after the cancel has been counted, so both the event log and the counter show that a
    // cancelled connect isn't also reported as a failed one.
    EXPECT_EQ(client_events_.Count(Event::kConnectFail), 0u);
    EXPECT_EQ(ConnectCounters(client_.get()).get<uint64_t>("failed_nr"), 0u);
}

TEST_F(ControlActorTest, SilencePastTheTimeoutIsReportedOncePerPeriod) {
    Server();
    Client();
    Property p = ConnectTo(port_, &connect_, &client_events_);
    p.SetValue("HeartbeatTimeoutMilli", 40u);
    const auto begin = Clock::now();
    TcpEndpoint* ep = Connect(p);
    ASSERT_TRUE(WaitFor([&] { return ep->IsReady(); }));
    ASSERT_TRUE(WaitFor([&] { return client_events_.Count(Event::kHeartbeatTimeout) >= 2; }));
    // Count first, then read the clock: the measured time then covers every report counted. In the
    // other order a report could arrive in between and break the bound. For example, 130 ms of
    // silence gives 130 / 40 = 3, plus 1, so at most 4 reports.
    const size_t reports = client_events_.Count(Event::kHeartbeatTimeout);
    const auto silent = Clock::now() - begin;
    // At most one per 40 ms of silence.
    EXPECT_LE(reports, static_cast<size_t>(silent / std::chrono::milliseconds(40)) + 1);
    EXPECT_EQ(ep->state.load(), kEpEstablished) << "a warning: the endpoint stays open";
}

// Timeouts are counted as the engine delivers them while the callback runs. One may have been
// found just before the callback began (the check and the callback's start race, and a loaded
// machine can stretch that moment), so one is allowed; an engine that took the callback's
// 250 ms for silence reports one per 40 ms period of it.
TEST_F(ControlActorTest, LongCallbackIsNotSilence) {
    Server();
    Client();
    std::atomic<bool> in_callback{false};
    // The 250 ms sleep spans six whole timeout periods of 40 ms, so an engine that took it for
    // silence would go well past the one report allowed.
    client_messages_.body = [&](Message*) {
        in_callback = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        in_callback = false;
        return 0;
    };
    struct DuringCallback : EventHandler {
        explicit DuringCallback(const std::atomic<bool>& flag) : in_callback(flag) {}
        void OnEvent(Endpoint*, Event* e) override {
            if (e->type() == Event::kHeartbeatTimeout && in_callback.load()) ++timeouts;
        }
        const std::atomic<bool>& in_callback;
        std::atomic<int> timeouts{0};
    } events(in_callback);
    // The engines stop before the flag and the handler they use go, however the test ends.
    struct Stop {
        std::function<void()> engines;
        // An ASSERT that fails returns from the test body, and this destructor still runs then. It
        // must be declared after the flag and the handler, since locals are destroyed in reverse
        // order.
        ~Stop() { engines(); }
    } stop{[this] { StopEngines(); }};
    Property p = ConnectTo(port_, &connect_, &events);
    p.SetValue("HeartbeatTimeoutMilli", 40u);
    TcpEndpoint* ep = Connect(p);
    ASSERT_TRUE(WaitFor([&] { return ep->IsReady(); }));
    ASSERT_EQ(SendBytes(ep, Frame("echo me")), 0);  // the echo runs the long callback
    // Wait for the flag to rise before waiting for it to fall. It starts out false, so the second
    // wait alone would pass before the callback had begun.
    ASSERT_TRUE(WaitFor([&] { return in_callback.load(); }));
    ASSERT_TRUE(WaitFor([&] { return !in_callback.load(); }));
    EXPECT_LE(events.timeouts.load(), 1);
}

TEST_F(ControlActorTest, ClosingOnHeartbeatTimeoutReleasesTheConnection) {
    Server();
    Client();
    struct CloseOnTimeout : EventHandler {
        std::atomic<int> timeouts{0};
        std::atomic<int> closed{0};
        void OnEvent(Endpoint* ep, Event* e) override {
            if (e->type() == Event::kHeartbeatTimeout) {
                ++timeouts;
                ep->Close(0);
            }
            if (e->type() == Event::kEpClosed) ++closed;
        }
    } events;
    Property p = ConnectTo(port_, &connect_, &events);
    p.SetValue("HeartbeatTimeoutMilli", 30u);
    TcpEndpoint* ep = Connect(p);
    EndpointHeader* h = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        // Read the header while waiting, not afterwards. The timeout may close the endpoint only
        // 30 ms later, and a closed endpoint's hdr() gives the engine's blank header instead of
        // the one this test follows to kFree.
        h = ep->hdr();
        return ep->IsReady();
    }));
    ASSERT_TRUE(WaitFor([&] { return events.closed.load() == 1; }));
    // Still one after the close has been reported: closing from inside the timeout callback ends
    // the monitoring as well.
    EXPECT_EQ(events.timeouts.load(), 1);
    // The server side sees the connection end.
    EXPECT_TRUE(WaitFor([&] { return server_events_.Count(Event::kSocketError) == 1; }));
    EXPECT_TRUE(WaitFor([&] { return h->state.load() == kFree; }));
    // The event handler is a local of this test, so the engines have to stop before the body
    // returns.
    StopEngines();
}

TEST_F(ControlActorTest, HeartbeatsAreSentAtTheirPeriodWhileNothingIsQueued) {
    Server();
    Client();
    struct Beat : HeartbeatHandler {
        std::atomic<int> sent{0};
        void SendHBMsg(Endpoint* ep) override {
            // Counted before the send, so the number sent can't trail the number the server has
            // received. That is what lets the check for three beats sent follow directly from
            // three messages received.
            ++sent;
            SendBytes(ep, Frame("beat"));
        }
        uint32_t GetPeriodMilli() override { return 20; }
    } beat;
    Property p = ConnectTo(port_, &connect_, &client_events_);
    p.SetValue("HeartbeatHandler", static_cast<void*>(&beat));
    TcpEndpoint* ep = Connect(p);
    ASSERT_TRUE(WaitFor([&] { return ep->IsReady(); }));
    ASSERT_TRUE(WaitFor([&] { return server_messages_.count() >= 3; }));
    EXPECT_EQ(server_messages_.Messages()[0], Frame("beat"));
    EXPECT_GE(beat.sent.load(), 3);
    StopEngines();
}

TEST_F(ControlActorTest, ClientsConnectingTogetherAreAllAccepted) {
    Server();
    Client();
    std::vector<TcpEndpoint*> eps;
    for (int i = 0; i < 8; ++i)
        eps.push_back(Connect(ConnectTo(port_, &connect_, &client_events_)));
    // The two ends finish separately: the server's callbacks are counted here, and each client
    // endpoint is waited for on its own below.
    ASSERT_TRUE(WaitFor([&] { return accept_.calls.load() == 8; }));
    for (TcpEndpoint* ep : eps) EXPECT_TRUE(WaitFor([&] { return ep->IsReady(); }));
    boost::property_tree::ptree t;
    ControlOf(server_.get())->AcceptorIndicator(t);
    EXPECT_EQ(t.get<uint64_t>("gen_eps_nr"), 8u);
    // One listener took all eight connections, so this stays at 1 while the endpoint count reaches
    // 8.
    EXPECT_EQ(t.get<uint64_t>("total_hist_nr"), 1u);
}

TEST_F(ControlActorTest, PeerCloseEndsTheConnectionThenCloseFreesIt) {
    Server();
    Client();
    TcpEndpoint* ep = Connect(ConnectTo(port_, &connect_, &client_events_));
    ASSERT_TRUE(WaitFor([&] { return ep->IsReady(); }));
    // Saved now because after Close the endpoint points at the blank header, and the real one
    // could no longer be followed. The end of the stream brings it only to kRelease; it takes the
    // endpoint's Close to bring it to kFree.
    EndpointHeader* h = ep->hdr();
    acceptor_->Close();
    server_.reset();  // the peer goes
    ASSERT_TRUE(WaitFor([&] { return client_events_.Count(Event::kSocketError) == 1; }));
    EXPECT_EQ(client_events_.Events()[0].what, "end of stream");
    EXPECT_TRUE(WaitFor([&] { return h->state.load() == kRelease; }));
    EXPECT_EQ(ep->state.load(), kEpShutdown);
    ep->Close(0);
    ASSERT_TRUE(WaitFor([&] { return client_events_.Count(Event::kEpClosed) == 1; }));
    EXPECT_TRUE(WaitFor([&] { return h->state.load() == kFree; }));
    EXPECT_EQ(ep->hdr(), client_->blank_header);
}

TEST_F(ControlActorTest, ReconnectAfterThePeerWentAway) {
    Server();
    Client();
    TcpEndpoint* ep = Connect(ConnectTo(port_, &connect_, &client_events_));
    ASSERT_TRUE(WaitFor([&] { return ep->IsReady(); }));
    EndpointHeader* h = ep->hdr();
    server_.reset();
    // The test writes into the header next, so it first waits until the old connection has let go
    // of it.
    ASSERT_TRUE(WaitFor([&] { return h->state.load() == kRelease; }));
    // A part message received and a head message part sent on the old connection.
    h->rx_message->end = 3;
    // Leftovers like these would spoil the next exchange if Reconnect kept them: received bytes
    // would be placed after 3 stale ones, and the first 2 bytes of the new message would count as
    // already sent. The intact echo below shows that both were cleared.
    h->tx_head_sent = 2;
    Server();  // a new peer elsewhere
    ASSERT_EQ(ep->Reconnect("127.0.0.1", port_), 0) << GetErrorInfo();
    // Ready as its callback starts: wait for the callback itself.
    ASSERT_TRUE(WaitFor([&] { return connect_.calls.load() == 2; }));
    ASSERT_EQ(SendBytes(ep, Frame("again")), 0);
    ASSERT_TRUE(WaitFor([&] { return client_messages_.count() == 1; }));
    EXPECT_EQ(client_messages_.Messages()[0], Frame("again"));
    // The endpoint was never closed, so it keeps its header through the reconnect.
    EXPECT_EQ(ep->hdr(), h);
}

TEST_F(ControlActorTest, ClosedAcceptorTakesNoMoreConnections) {
    Server();
    Client();
    TcpEndpoint* first = Connect(ConnectTo(port_, &connect_, &client_events_));
    // A client can be ready before the server has run its accept callback, so both are awaited;
    // otherwise the later check for exactly one accept could count this connection late.
    ASSERT_TRUE(WaitFor([&] { return first->IsReady() && accept_.calls.load() == 1; }));
    acceptor_->Close();  // the control thread drops it at its next pass
    ASSERT_TRUE(WaitFor([&] { return !test::Listening(port_); }));
    Property p = ConnectTo(port_, &connect_, &client_events_);
    p.SetValue("RetryConnectTimes", 1u);
    Connect(p);
    ASSERT_TRUE(WaitFor([&] { return client_events_.Count(Event::kConnectFail) == 1; }));
    EXPECT_EQ(accept_.calls.load(), 1);
    // The engine's own threads use the map too, so it is read under its mutex.
    std::lock_guard<std::mutex> lock(server_->acceptor_mutex);
    EXPECT_EQ(server_->acceptor_map.count(port_), 0u) << "the engine forgot the port";
}

// Once Close returns the listening socket is closed: the same engine listens on the port again
// at once (no "Address already in use"), whether the application's thread closed the acceptor
// or its own accept callback did. Address reuse lets the new listener share the port with a
// connection the old one accepted; it never lets two listen at once.
TEST_F(ControlActorTest, ClosedAcceptorsPortIsFreeAtOnce) {
    for (const bool from_callback : {false, true}) {
        SCOPED_TRACE(from_callback ? "closed by its accept callback" : "closed by the test");
        Server();
        Client();
        const uint16_t port = UnusedPort();
        Property listen = ListenOn(port, &accept_, &server_events_);
        listen.SetValue("ReuseAddr", true);
        // The script is shared by both rounds, so its count starts again from zero for the wait
        // below.
        accept_.calls = 0;
        TcpAcceptor* first = server_->ToAccept(listen);
        ASSERT_NE(first, nullptr) << GetErrorInfo();
        if (from_callback) {
            accept_.body = [first](Endpoint*, Property&) { first->Close(); };
            Connect(ConnectTo(port, &connect_, &client_events_));
            ASSERT_TRUE(WaitFor([&] { return accept_.calls.load() == 1; }));
        } else {
            first->Close();
        }
        EXPECT_FALSE(test::Listening(port));
        // Puts back the usual delivery before listening again. Otherwise the second round's
        // callback would close the first acceptor once more instead of setting up the new
        // connection.
        accept_.body = Deliver(&server_messages_, &framing_);
        ASSERT_NE(server_->ToAccept(listen), nullptr) << GetErrorInfo();
        // The count is 0 when the test closed the acceptor and 1 when the callback did, so the
        // wait below is for one more than whichever it is.
        const int before = accept_.calls.load();
        TcpEndpoint* ep = Connect(ConnectTo(port, &connect_, &client_events_));
        ASSERT_TRUE(WaitFor([&] { return ep->IsReady() && accept_.calls.load() == before + 1; }));
        StopEngines();
    }
}

TEST_F(ControlActorTest, NoHeaderLeftForAnAcceptedConnection) {
    Property small = TestEngineProperty();
    small.SetValue("MaxConnections", 1u);  // C = 2
    Server(small);
    Client();
    std::vector<TcpEndpoint*> eps;
    // Room for two and three clients leaves exactly one refused. Which client that is doesn't
    // matter, so the checks count events over all of them. Only the server is made small; the
    // client engine keeps its usual limit.
    for (int i = 0; i < 3; ++i)
        eps.push_back(Connect(ConnectTo(port_, &connect_, &client_events_)));
    ASSERT_TRUE(WaitFor([&] { return server_events_.Count(Event::kNoEpResource) == 1; }));
    EXPECT_EQ(server_events_.Events()[0].what, "endpoints in process reach the upper limit");
    EXPECT_EQ(accept_.calls.load(), 2);
    // The refused connection is closed: its client hears the end.
    EXPECT_TRUE(WaitFor([&] { return client_events_.Count(Event::kSocketError) == 1; }));
}

// Needs no listener or connection: the queues exist once Init returns. A limit of one connection
// gives every queue two slots, the same step from 1 to 2 as in the test above.
TEST(ControlActorQueuesTest, OneConnectionGivesQueuesOfTwo) {
    TcpEngineImpl engine;
    Property p = TestEngineProperty();
    p.SetValue("MaxConnections", 1u);
    ASSERT_EQ(engine.Init(p), 0);
    ControlActor* c = engine.drive_engine->control_actor;
    for (uint64_t count :
         {c->accept_queue->count(), c->connect_queue->count(), c->delete_queue->count(),
          c->immediate_queue->count(), c->destroy_queue->count(), c->heartbeat_queue->count(),
          c->event_queue->count()}) {
        EXPECT_EQ(count, 2u);
    }
    EXPECT_STREQ(c->heartbeat_queue->header()->name, "heartbeat monitor");
    EXPECT_STREQ(c->event_queue->header()->name, "async event info");
    EXPECT_EQ(c->name, "tuk-ioe-ctrlactor");
}

}  // namespace control_actor_test
}  // namespace io_engine
}  // namespace tuk_impl
