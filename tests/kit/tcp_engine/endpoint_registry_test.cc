/*
 * Checks how the engine hands out, shares and takes back connection headers when endpoints are
 * made with ToConnect and ToAccept or closed. An endpoint object points to a header, and singleton
 * connects to one address put several objects on the same header. Tests follow a header through
 * its state, the size of the free queue, the singleton map and the indicator JSON. Most go through
 * the public calls and wait for the control thread's events; the last ones call the engine's
 * create and destroy steps themselves to set up states that are hard to reach by timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/tcp_engine/control_actor.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/error_info.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/tcp_acceptor.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "tests/kit/tcp_engine/live_engine.h"

namespace tuk_impl {
namespace io_engine {
namespace endpoint_registry_test {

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

// Tests call Start for the engine under test and, where a connection must really be established,
// Peer first for a port that answers. Connects made from Stalled need no peer and keep their
// header while the test looks at it.
class EndpointRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Endpoints accepted by the peer engine deliver to echo_, which sends each message back.
        // The connecting side does the same with messages_ only in tests that set connect_.body.
        accept_.body = Deliver(&echo_, &framing_);
        echo_.echo = true;
    }
    TcpEngineImpl* Start(Property p = TestEngineProperty()) {
        engine_ = std::make_unique<TcpEngineImpl>();
        EXPECT_EQ(engine_->Init(p), 0);
        return engine_.get();
    }
    // A second engine that echoes what its accepted endpoints receive.
    uint16_t Peer() {
        peer_ = std::make_unique<TcpEngineImpl>();
        EXPECT_EQ(peer_->Init(TestEngineProperty()), 0);
        const uint16_t port = UnusedPort();
        EXPECT_NE(peer_->ToAccept(ListenOn(port, &accept_, &peer_events_)), nullptr);
        return port;
    }
    // A connect that stays in Connecting: refused, next attempt a minute away.
    Property Stalled(bool singleton = false) {
        Property p = ConnectTo(stalled_port_, &connect_, &events_);
        p.SetValue("ConnectIntervalMilli", 60000u);
        p.SetValue("IsSingleton", singleton);
        return p;
    }
    // Comparing this with the engine's capacity tells how many headers are in use, and so whether
    // one was leaked or returned twice.
    uint64_t FreeHeaders() { return engine_->free_header_queue->Size(); }
    nlohmann::json Indicators() {
        // The starting text is not valid JSON, so if CollectIndicator left the string alone, parse
        // would throw and the test would fail.
        std::string out = "unchanged";
        engine_->CollectIndicator(out);
        return nlohmann::json::parse(out);
    }

    LengthTemplate framing_;
    RecordingHandler echo_;
    RecordingHandler messages_;
    AcceptScript accept_;
    ConnectScript connect_;
    EventLog events_;
    EventLog peer_events_;
    // Both engines are declared after the handlers, scripts and logs they point to, so they are
    // destroyed before them.
    std::unique_ptr<TcpEngineImpl> peer_;
    std::unique_ptr<TcpEngineImpl> engine_;
    const test::RefusedPort refused_;
    // Initialised from refused_, so it must stay declared after it.
    const uint16_t stalled_port_ = refused_.port();
};

TEST_F(EndpointRegistryTest, ConnectAndAcceptAreCheckedBeforeAnythingIsMade) {
    Start();
    const uint16_t port = UnusedPort();
    const std::string p = std::to_string(port);
    struct Case {
        bool accept;
        Property property;
        std::string error;
    };
    // Takes the property by value and overwrites one handler with a null pointer, so each case
    // starts from a complete set and lacks just that one.
    auto without = [](Property prop, const char* key) {
        prop.SetValue(key, static_cast<void*>(nullptr));
        return prop;
    };
    Property no_ip = ConnectTo(port, &connect_, &events_);
    no_ip.SetValue("RemoteIp", "");
    // The order of the checks shows here too: with both connect handlers null, the error names the
    // event handler, so that one is tested first.
    const std::vector<Case> cases = {
        {false, no_ip, "remote address <:" + p + "> is invalid"},
        {false, ConnectTo(0, &connect_, &events_), "remote address <127.0.0.1:0> is invalid"},
        {false, ConnectTo(port, nullptr, nullptr), "event handler is null"},
        {false, ConnectTo(port, nullptr, &events_), "connect handler is null"},
        {true, ListenOn(0, &accept_, &events_), "listen port <0> is invalid"},
        {true, without(ListenOn(port, &accept_, &events_), "EventHandler"),
         "event handler is null"},
        {true, without(ListenOn(port, &accept_, &events_), "AcceptHandler"),
         "accept handler is null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Clears the text of the case before, so a call that fails without setting an error cannot
        // pass on a leftover message.
        SetErrorInfo("none");
        if (c.accept) {
            EXPECT_EQ(engine_->ToAccept(c.property), nullptr);
        } else {
            EXPECT_EQ(engine_->ToConnect(c.property), nullptr);
        }
        EXPECT_STREQ(GetErrorInfo(), c.error.c_str());
    }
    // A refused call must not hold on to a header or leave an acceptor behind.
    EXPECT_EQ(FreeHeaders(), engine_->capacity);
    EXPECT_EQ(Indicators()["Acceptor"]["working_nr"], "0");
}

TEST_F(EndpointRegistryTest, EngineHandlersStandInForMissingOnes) {
    Property p = TestEngineProperty();
    p.SetValue("EventHandler", static_cast<void*>(&events_));
    p.SetValue("ConnectHandler", static_cast<void*>(&connect_));
    Start(p);
    // The same null handlers make ToConnect fail when the engine has none of its own. Here the
    // engine's event handler ends up on the endpoint, and the non-null result shows that its
    // connect handler was accepted too.
    TcpEndpoint* ep = engine_->ToConnect(ConnectTo(stalled_port_, nullptr, nullptr));
    ASSERT_NE(ep, nullptr) << GetErrorInfo();
    EXPECT_EQ(ep->event_handler.load(), &events_);
}

TEST_F(EndpointRegistryTest, SingletonConnectsWhileConnectingShareOneHeaderAndOneTask) {
    Start();
    TcpEndpoint* a = engine_->ToConnect(Stalled(true));
    TcpEndpoint* b = engine_->ToConnect(Stalled(true));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->hdr(), b->hdr());
    // The second object on a shared header gets index 2.
    EXPECT_EQ(b->sub_index, 2);
    EXPECT_EQ(Indicators()["Connect"]["total_hist_nr"], "1");
    EXPECT_EQ(Indicators()["Endpoint"]["working_nr"], "1");
    // Two objects but one header taken. This must be checked before the plain connect below, which
    // takes another.
    EXPECT_EQ(FreeHeaders(), engine_->capacity - 1);
    // A plain connect to the same place has a connection of its own.
    TcpEndpoint* c = engine_->ToConnect(Stalled(false));
    EXPECT_NE(c->hdr(), a->hdr());
}

TEST_F(EndpointRegistryTest, SingletonObjectsShareAnEstablishedConnectionUntilTheLastCloses) {
    const uint16_t port = Peer();
    Start();
    connect_.body = Deliver(&messages_, &framing_);
    Property p = ConnectTo(port, &connect_, &events_);
    p.SetValue("IsSingleton", true);
    TcpEndpoint* first = engine_->ToConnect(p);
    ASSERT_TRUE(WaitFor([&] { return first->IsReady(); }));
    TcpEndpoint* second = engine_->ToConnect(p);
    ASSERT_NE(second, nullptr);
    EndpointHeader* h = first->hdr();
    EXPECT_EQ(second->hdr(), h);
    // Its connect callback comes through the control thread.
    ASSERT_TRUE(WaitFor([&] { return second->IsReady() && connect_.calls.load() == 2; }));
    // Still one connect in the history: the second object joined the existing connection and did
    // not open its own.
    EXPECT_EQ(Indicators()["Connect"]["total_hist_nr"], "1");

    first->Close(0);
    ASSERT_TRUE(WaitFor([&] { return events_.Count(Event::kEpClosed) == 1; }));
    // The event names the object that was closed, not the one that still shares its header.
    EXPECT_EQ(events_.Events()[0].endpoint, first);
    EXPECT_EQ(h->state.load(), kEstablished) << "the other object keeps it";
    ASSERT_EQ(SendBytes(second, Frame("still up")), 0);
    ASSERT_TRUE(WaitFor([&] { return messages_.count() == 1; }));

    second->Close(0);
    ASSERT_TRUE(WaitFor([&] { return events_.Count(Event::kEpClosed) == 2; }));
    EXPECT_TRUE(WaitFor([&] { return h->state.load() == kFree; }));
    // The map is shared with the engine's threads, so it is read under its lock. It must be empty
    // once the header is free, as an entry left behind would point to a header that can be given
    // to another connection.
    std::lock_guard<std::mutex> lock(engine_->singleton_mutex);
    EXPECT_TRUE(engine_->singleton_map.empty());
}

TEST_F(EndpointRegistryTest, EveryHeaderInUseRefusesTheNextConnect) {
    Property p = TestEngineProperty();
    p.SetValue("MaxConnections", 2u);
    Start(p);
    // Plain connects do not share, so two stalled ones hold both headers for as long as the test
    // runs.
    ASSERT_NE(engine_->ToConnect(Stalled()), nullptr);
    ASSERT_NE(engine_->ToConnect(Stalled()), nullptr);
    EXPECT_EQ(engine_->ToConnect(Stalled()), nullptr);
    EXPECT_STREQ(GetErrorInfo(), "connection resource has reach the upper limit <2>");
}

TEST_F(EndpointRegistryTest, OnePortOneAcceptorWhateverTheAddress) {
    Start();
    const uint16_t port = UnusedPort();
    ASSERT_NE(engine_->ToAccept(ListenOn(port, &accept_, &events_)), nullptr);
    Property any = ListenOn(port, &accept_, &events_);
    // A different address on the same port is still refused, because acceptors are told apart by
    // port alone.
    any.SetValue("ListenIp", "0.0.0.0");
    EXPECT_EQ(engine_->ToAccept(any), nullptr);
    EXPECT_STREQ(
        GetErrorInfo(),
        ("acceptor listening at port <" + std::to_string(port) + "> is already exist").c_str());
    EXPECT_EQ(Indicators()["Acceptor"]["working_nr"], "1");
}

TEST_F(EndpointRegistryTest, DestroyedHandleFailsAtOnceAndReadsRelease) {
    const uint16_t port = Peer();
    Start();
    TcpEndpoint* ep = engine_->ToConnect(ConnectTo(port, &connect_, &events_));
    ASSERT_TRUE(WaitFor([&] { return ep->IsReady(); }));
    ep->Close(0);
    ASSERT_TRUE(WaitFor([&] { return events_.Count(Event::kEpClosed) == 1; }));
    // The object is recycled just after "endpoint is closed".
    ASSERT_TRUE(WaitFor([&] { return ep->hdr() == engine_->blank_header; }));
    // The caller's pointer stays usable after the close: it now leads to the shared blank header,
    // whose state makes calls fail without touching the old connection's header, which may already
    // serve another.
    EXPECT_EQ(ep->hdr()->state.load(), kRelease);
    EXPECT_FALSE(ep->IsReady());
    Message* m = ep->NewMessage(8);
    // A refused send leaves the message with the caller, which is why the same one can be tried
    // again and must then be deleted here.
    EXPECT_EQ(ep->SendMsgBlock(m), 1);
    EXPECT_EQ(ep->SendMsgUnblock(m), 1);
    ep->DeleteMessage(m);
    EXPECT_TRUE(WaitFor([&] { return FreeHeaders() == engine_->capacity; }));
    EXPECT_EQ(Indicators()["Endpoint"]["closed_nr"], "1");
}

TEST_F(EndpointRegistryTest, IndicatorsOfAnIdleAndOfABusyEngine) {
    const uint16_t port = Peer();
    Start();
    const nlohmann::json idle = Indicators();
    for (const char* child : {"Acceptor", "Connect", "Endpoint"}) {
        ASSERT_TRUE(idle.contains(child)) << child;
        // Every value is a string, the counts included, so the numbers below are compared as text
        // such as "0".
        for (const auto& value : idle[child].items()) {
            EXPECT_TRUE(value.value().is_string()) << child << "." << value.key();
        }
    }
    EXPECT_EQ(idle["Acceptor"]["working_nr"], "0");
    EXPECT_EQ(idle["Acceptor"]["gen_eps_nr"], "0");
    EXPECT_EQ(idle["Connect"]["failed_nr"], "0");
    EXPECT_EQ(idle["Endpoint"]["working_nr"], "0");
    EXPECT_EQ(idle["Endpoint"]["closed_nr"], "0");

    connect_.body = Deliver(&messages_, &framing_);
    TcpEndpoint* ep = engine_->ToConnect(ConnectTo(port, &connect_, &events_));
    ASSERT_TRUE(WaitFor([&] { return ep->IsReady(); }));
    ASSERT_EQ(SendBytes(ep, Frame("twelve bytes")), 0);
    ASSERT_TRUE(WaitFor([&] { return messages_.count() == 1; }));
    // An established endpoint is listed under its local address and port, a dash, and the remote
    // address and port.
    const std::string key =
        "127.0.0.1:" + std::to_string(ep->local_port()) + "-127.0.0.1:" + std::to_string(port);
    // The sending actor counts a message after its send returns, which may be after the peer
    // has it.
    nlohmann::json busy;
    ASSERT_TRUE(WaitFor([&] {
        // Each try takes a new snapshot, and the checks after the loop read the one that met the
        // condition. The contains test comes first because operator[] on a non-const JSON object
        // would insert a missing key.
        busy = Indicators();
        return busy["Endpoint"].contains(key) && busy["Endpoint"][key]["tx_msg_nr"] == "1" &&
               busy["Endpoint"][key]["rx_process_nr"] == "1";
    })) << busy.dump(2);
    const nlohmann::json& one = busy["Endpoint"][key];
    EXPECT_EQ(one["status"], "Established");
    // The 12 bytes of text plus the 4-byte length in front make 16. The peer echoes the frame
    // whole, so the received count is 16 as well.
    EXPECT_EQ(one["tx_msg_bytes"], "16");
    EXPECT_EQ(one["tx_msg_nr"], "1");
    EXPECT_EQ(one["rx_msg_bytes"], "16");
    EXPECT_EQ(one["rx_deliver_nr"], "1");
    EXPECT_EQ(one["rx_process_nr"], "1");
    EXPECT_EQ(busy["Endpoint"]["working_nr"], "1");
    EXPECT_EQ(busy["Connect"]["gen_eps_nr"], "1");
}

TEST_F(EndpointRegistryTest, ConnectsStillInProgressAtStopGiveTheirHeadersBack) {
    Start();
    TcpEndpoint* plain = engine_->ToConnect(Stalled());
    TcpEndpoint* single = engine_->ToConnect(Stalled(true));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(single, nullptr);
    // A nonzero action time shows that the control thread has started on the plain connect, so
    // Stop meets at least one that is really under way.
    ASSERT_TRUE(WaitFor([&] { return plain->hdr()->last_action_time.load() != 0; }));
    engine_->drive_engine->Stop();
    // Neither value is polled: both closed events and both headers must be back when Stop returns.
    EXPECT_EQ(events_.Count(Event::kEpClosed), 2u);
    EXPECT_EQ(FreeHeaders(), engine_->capacity);
}

// Headers whose connect never completes, handed to the engine as the stopping control actor
// hands them.
TEST_F(EndpointRegistryTest, HeaderLeftWithoutObjectsIsReturnedOnce) {
    Start();
    // Goes straight to CreateEndpoint instead of ToConnect, so the test itself decides when the
    // header is registered, emptied and destroyed.
    TcpEndpoint* ep = engine_->CreateEndpoint(Stalled(), &events_, &connect_);
    ASSERT_NE(ep, nullptr);
    EndpointHeader* h = ep->hdr();
    // Counted after the endpoint has taken its header, so getting that header back shows as one
    // more than this.
    const uint64_t free_before = FreeHeaders();
    // Its last object was taken off while the connect went on, and nothing queued it.
    engine_->RegisterEndpoint(h);
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->endpoints.clear();
    }
    engine_->DestroyInproEndpoint(h, "127.0.0.1", stalled_port_);
    EXPECT_EQ(FreeHeaders(), free_before + 1);
    EXPECT_EQ(h->state.load(), kFree);
    // The object that left it is destroyed later as its header is gone already.
    EXPECT_EQ(engine_->DestroyEndpoint(ep), 0);
    EXPECT_EQ(ep->hdr(), engine_->blank_header);
    EXPECT_EQ(events_.Count(Event::kEpClosed), 1u);
    // One unregistered already is on its way to destruction: not returned twice.
    TcpEndpoint* other = engine_->CreateEndpoint(Stalled(), &events_, &connect_);
    EndpointHeader* g = other->hdr();
    {
        std::lock_guard<std::mutex> lock(g->mutex);
        g->endpoints.clear();
    }
    engine_->DestroyInproEndpoint(g, "127.0.0.1", stalled_port_);
    EXPECT_EQ(FreeHeaders(), free_before);
    // The header and object are still the test's to clean up, since the call above left them
    // alone.
    engine_->DestroyCreatingEndpoint(other);
}

TEST_F(EndpointRegistryTest, ClosedEventOfAnUnfinishedSingletonMayConnectAgain) {
    Start();
    // Connects again from inside the closed event, but only for the first one. Without that
    // condition, the close of the second connection would start yet another while the engine is
    // being torn down.
    struct Reconnecting : EventHandler {
        TcpEngineImpl* engine;
        Property again;
        std::atomic<int> closed{0};
        void OnEvent(Endpoint*, Event* e) override {
            if (e->type() != Event::kEpClosed) return;
            // Takes the singleton lock: delivered under it, this would never return.
            if (++closed == 1) engine->ToConnect(again);
        }
    } events;
    events.engine = engine_.get();
    Property p = Stalled(true);
    // Replaces the fixture's log, which Stalled had set, so that the connection made from the
    // event reports to this handler as well.
    p.SetValue("EventHandler", static_cast<void*>(&events));
    events.again = p;
    TcpEndpoint* ep = engine_->CreateEndpoint(p, &events, &connect_);
    ASSERT_NE(ep, nullptr);
    EndpointHeader* h = ep->hdr();
    engine_->RegisterEndpoint(h);
    {
        std::lock_guard<std::mutex> lock(engine_->singleton_mutex);
        // CreateEndpoint was called directly, so the map entry is added by hand. It makes the
        // header look like a registered singleton, which takes DestroyInproEndpoint through the
        // part that needs the singleton lock.
        engine_->singleton_map[{"127.0.0.1", stalled_port_}] = h;
    }
    engine_->DestroyInproEndpoint(h, "127.0.0.1", stalled_port_);
    // Exactly one by the time the call returns: the event has been delivered, and the new connect
    // is still stalled and has not closed.
    EXPECT_EQ(events.closed.load(), 1);
    // The handler is local to this test while engine_ belongs to the fixture and would outlive it,
    // with the second connection still pointing to the handler.
    engine_.reset();  // before the handler goes
}

}  // namespace endpoint_registry_test
}  // namespace io_engine
}  // namespace tuk_impl
