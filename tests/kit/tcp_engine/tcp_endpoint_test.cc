/*
 * Takes endpoint objects through set-up, connect or accept, events, reconnect and exit by calling
 * each step directly. EngineFixture supplies the engine and handlers that record their calls, and
 * the tests themselves take out the connect tasks and deletions that the steps queue. An
 * EndpointHeader can carry several TcpEndpoint objects: the socket, transmit queue and message
 * handler belong to the header, while state, use count, property and event handler belong to each
 * object. A header has to be released before a reconnect on it can succeed.
 */
#include "kit/tcp_engine/tcp_endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/tcp_engine/error_info.h"
#include "kit/tcp_engine/local_ports.h"
#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/stack.h"
#include "tests/kit/tcp_engine/engine_fixture.h"

namespace tuk_impl {
namespace io_engine {
namespace tcp_endpoint_test {

using test::EngineFixture;
using test::LoopbackPeer;

// The stored timeout that means none, since no elapsed time in microseconds can exceed it.
constexpr uint64_t kOff = UINT64_MAX;

class TcpEndpointTest : public ::testing::Test {
protected:
    // EXPECT does not stop the test, so a failed creation is reported with its error text and null
    // still goes back to the caller.
    TcpEndpoint* NewEndpoint(const Property& p = EngineFixture::ConnectProperty()) {
        TcpEndpoint* ep = f_.NewEndpoint(p);
        EXPECT_NE(ep, nullptr) << GetErrorInfo();
        return ep;
    }
    // A second object on a singleton header, as the engine's singleton connect adds it.
    TcpEndpoint* Duplicate(TcpEndpoint* first) {
        // The header's mutex is taken here and held while the new object joins the header. The new
        // object starts with the first one's property and shares its handlers.
        EndpointHeader* h = first->hdr();
        std::lock_guard<std::mutex> lock(h->mutex);
        return TcpEndpoint::Duplicate(h, first->property, &f_.events, &f_.connects);
    }
    static Property Singleton() {
        Property p = EngineFixture::ConnectProperty();
        p.SetValue("IsSingleton", true);
        return p;
    }

    EngineFixture f_;
};

TEST_F(TcpEndpointTest, InitSetsUpHeaderQueueAndReceiveMessage) {
    TcpEndpoint* ep = NewEndpoint();
    EndpointHeader* h = ep->hdr();
    EXPECT_EQ(ep->sub_index, 1);
    EXPECT_EQ(ep->state.load(), kEpConnecting);
    // One is the resting count. The heartbeat and reconnect tests expect it back at this value
    // after their calls.
    EXPECT_EQ(ep->use_count.load(), 1);
    EXPECT_EQ(h->state.load(), kConnecting);
    ASSERT_EQ(h->endpoints.size(), 1u);
    EXPECT_EQ(h->endpoints[0], ep);
    EXPECT_FALSE(h->is_singleton);
    EXPECT_EQ(h->tx_queue->count(), 8192u);
    EXPECT_STREQ(h->tx_queue->header()->name, "tx_msg_queue");
    EXPECT_EQ(h->heartbeat_timeout.load(), kOff);
    EXPECT_EQ(h->message_handler.load(), nullptr);  // until OnInitEnd
    ASSERT_NE(h->token_bucket, nullptr);
    ASSERT_NE(h->socket, nullptr);
    EXPECT_NE(h->socket->endpoint_id, -1);

    auto* rx = MessageImpl::From(h->rx_message);
    EXPECT_EQ(rx->capacity, 8192u);
    EXPECT_EQ(rx->end, 0u);
    EXPECT_EQ(rx->ref_count.load(), 0);
    // The received mark sits in the lowest bit of the header's address, which the header's
    // alignment has to leave free.
    EXPECT_EQ(rx->owner, reinterpret_cast<uintptr_t>(h) | 1);
    EXPECT_TRUE(rx->has_inline_buffer());
    EXPECT_LE(variant::OwnerWord(rx), 0);  // a heap block: its own chunk
    // Writes the full capacity, so a block smaller than it claims shows up under a memory checker.
    memset(rx->buffer, 0, rx->capacity);
}

TEST_F(TcpEndpointTest, TransmitQueueSizes) {
    struct Case {
        const char* size;  // null: absent
        uint64_t count;
    };
    // Small sizes are raised: 0 and 100 give 256, and 1000 gives 1024. Text that is no number
    // gives the same 8192 as an absent key.
    for (const Case& c :
         std::vector<Case>{{nullptr, 8192},
                           {"100", 256},
                           {"0", 256},
                           {"1000", 1024},
                           {"abc", 8192},
                           {"2147483648", 8192}}) {  // too large to make: the default instead
        SCOPED_TRACE(c.size ? c.size : "absent");
        Property p = EngineFixture::ConnectProperty();
        if (c.size) p.SetValue("TxMessageQueueSize", c.size);
        TcpEndpoint* ep = NewEndpoint(p);
        ASSERT_NE(ep, nullptr);
        EXPECT_EQ(ep->hdr()->tx_queue->count(), c.count);
        f_.DestroyEndpoint(ep);
    }
}

// A byte rate of 0 modulo 2^32 gets no bucket from the rate controller; the endpoint still
// needs one for its clock and runs without a limit instead of crashing.
// The buffer keys are KiB: a large one asks for as much as the option takes, which the system
// caps, never for less than a smaller one (4194304 KiB once wrapped to a 4 KiB buffer).
TEST(TcpEndpointBuffers, ALargerKeyNeverGivesASmallerBuffer) {
    // Objects made by Create are given back through Destroy, hence the deleter. The stack outlives
    // the sockets made on it, because each of them is gone by the end of the lambda call that made
    // it.
    std::unique_ptr<verbs::ITcpStack, void (*)(verbs::ITcpStack*)> stack(
        verbs::ITcpStack::Create("127.0.0.1"), &verbs::ITcpStack::Destroy);
    ASSERT_NE(stack, nullptr);
    auto buffer = [&](const char* key, uint32_t kib, int option) {
        std::unique_ptr<verbs::ITcpEndpoint, void (*)(verbs::ITcpEndpoint*)> socket(
            verbs::ITcpEndpoint::Create(stack.get(), false, false), &verbs::ITcpEndpoint::Destroy);
        EXPECT_NE(socket, nullptr);
        // ASSERT cannot be used in a lambda that returns a value. The 0 returned here makes the
        // size comparison in the caller fail as well.
        if (!socket) return 0;
        Property p;
        p.SetValue(key, kib);
        EXPECT_EQ(TcpEndpoint::UpdateTcpProps<false>(socket.get(), p), 0) << key << " " << kib;
        int bytes = 0;
        socklen_t len = sizeof bytes;
        // Reads the size back from the kernel, because the value in force can differ from the one
        // asked for.
        EXPECT_EQ(getsockopt(socket->endpoint_id, SOL_SOCKET, option, &bytes, &len), 0);
        return bytes;
    };
    const struct {
        const char* key;
        int option;
    } keys[] = {{"SocketSendBufferKBytes", SO_SNDBUF}, {"SocketRecvBufferKBytes", SO_RCVBUF}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        const int small = buffer(k.key, 64, k.option);
        // Linux reports twice the size it was given, to cover its own bookkeeping, so the check is
        // for at least this much and not for equality.
        EXPECT_GE(small, 64 * 1024);
        // 4194303 KiB is the largest size whose byte count fits in 32 bits. Cut to 32 bits,
        // 4194304 KiB would become 0 bytes, 4194305 KiB would become 1024, and 268435456 KiB,
        // which is 2^38 bytes, would become 0 again.
        for (uint32_t kib : {4194303u, 4194304u, 4194305u, 268435456u}) {
            EXPECT_GE(buffer(k.key, kib, k.option), small) << kib << " KiB";
        }
    }
}

TEST_F(TcpEndpointTest, ZeroByteRateMeansNoLimit) {
    // 4194304 KiB times 1024 is 2^32, which is 0 in 32 bits, so both values reach the case of a
    // zero rate.
    for (const char* kbytes : {"0", "4194304"}) {
        SCOPED_TRACE(kbytes);
        Property p = EngineFixture::ConnectProperty();
        p.SetValue("RateControlKBytes", kbytes);
        TcpEndpoint* ep = NewEndpoint(p);
        ASSERT_NE(ep, nullptr);
        ASSERT_NE(ep->hdr()->token_bucket, nullptr);
        EXPECT_GT(ep->hdr()->now(), 0u);
        f_.DestroyEndpoint(ep);
    }
}

// 0 means no timeout, at set-up as in UpdateProperty; a timeout of 0 us would report every
// healthy connection as silent at every check.
TEST_F(TcpEndpointTest, HeartbeatTimeoutAtSetUp) {
    struct Case {
        const char* milli;
        uint64_t micro;
    };
    // 20 ms is stored as 20000 us. The largest 64-bit number times 1000 does not fit in 64 bits
    // and has to end as no timeout, not as a wrapped value. Text that is no number also means no
    // timeout.
    for (const Case& c : std::vector<Case>{
             {"0", kOff}, {"20", 20000}, {"18446744073709551615", kOff}, {"abc", kOff}}) {
        SCOPED_TRACE(c.milli);
        Property p = EngineFixture::ConnectProperty();
        p.SetValue("HeartbeatTimeoutMilli", c.milli);
        TcpEndpoint* ep = NewEndpoint(p);
        EXPECT_EQ(ep->hdr()->heartbeat_timeout.load(), c.micro);
        f_.DestroyEndpoint(ep);
    }
    // The connect callback's value wins over the connect property's, 0 switching it off.
    Property p = EngineFixture::ConnectProperty();
    p.SetValue("HeartbeatTimeoutMilli", "20");
    TcpEndpoint* ep = NewEndpoint(p);
    // The property's 20 ms must be in force first, or finding the timeout off below would not show
    // that the callback switched it off.
    ASSERT_EQ(ep->hdr()->heartbeat_timeout.load(), 20000u);
    f_.connects.body = [](Endpoint*, Property& q) { q.SetValue("HeartbeatTimeoutMilli", 0); };
    ASSERT_EQ(ep->OnConnect(), 0);
    EXPECT_EQ(ep->hdr()->heartbeat_timeout.load(), kOff);
}

TEST_F(TcpEndpointTest, ResidentTimesFromKeyOrEngineFlag) {
    struct Case {
        uint8_t flag;     // the engine's low-latency flag
        const char* key;  // null: absent
        uint32_t micro;
    };
    // Without a key the flag decides: 1 gives a full second, 0 gives nothing and 0xFF gives a
    // millisecond. A key that is present wins over the flag, and one that is no number gives 1000
    // us even where the flag alone would give 0.
    const std::vector<Case> cases = {
        {1, nullptr, 1000000}, {0, nullptr, 0},  {0xFF, nullptr, 1000},
        {1, "250", 250},       {0, "250", 250},  {0xFF, "250", 250},
        {1, "abc", 1000},      {0, "abc", 1000}, {0xFF, "abc", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flag) + " " + (c.key ? c.key : "absent"));
        f_.engine.tx_low_latency = c.flag;
        // The receive side gets a flag that differs from the transmit side's and has no key, so it
        // expects 1000000 us when the transmit flag is 0xFF and 1000 us otherwise. A mix-up of the
        // two sides would show in the cases without a key.
        f_.engine.rx_low_latency = c.flag == 0xFF ? 1 : 0xFF;  // the sides are independent
        Property p = EngineFixture::ConnectProperty();
        if (c.key) p.SetValue("TxMinResidentMicro", c.key);
        TcpEndpoint* ep = NewEndpoint(p);
        ep->OnInitEnd();
        EXPECT_EQ(ep->hdr()->tx_min_resident_micro.load(), c.micro);
        EXPECT_EQ(ep->hdr()->rx_min_resident_micro.load(), c.flag == 0xFF ? 1000000u : 1000u);
        f_.DestroyEndpoint(ep);
    }
}

TEST_F(TcpEndpointTest, ConnectCallbackSettingsTakeEffect) {
    TcpEndpoint* ep = NewEndpoint();
    test::CountingMessageHandler handler;
    bool ready_inside = false;
    // The callback only writes into the Property it is given. The checks after OnConnect show that
    // the values have reached the header by the time the call returns, with 500 ms stored as
    // 500000 us.
    f_.connects.body = [&](Endpoint* e, Property& p) {
        ready_inside = e->IsReady();
        p.SetValue("MessageHandler", &handler);
        p.SetValue("HeartbeatTimeoutMilli", 500);
        p.SetValue("TcpNoDelay", true);
    };
    EXPECT_EQ(TcpEndpoint::OnConnect(ep->hdr()), 0);
    EXPECT_TRUE(ready_inside);  // a connect callback already counts as ready
    EXPECT_EQ(ep->state.load(), kEpEstablished);
    EXPECT_EQ(ep->hdr()->message_handler.load(), &handler);
    EXPECT_EQ(ep->hdr()->heartbeat_timeout.load(), 500000u);
    // The callback named no heartbeat handler, so the header gets the engine's blank one and the
    // pointer is not left null.
    EXPECT_EQ(ep->hdr()->heartbeat_handler.load(), f_.engine.blank_heartbeat_handler);
    // A setting made in the callback also stays in the endpoint's own property.
    EXPECT_TRUE(ep->property.GetValue("TcpNoDelay", false));
    EXPECT_EQ(ep->OnConnect(), 1);  // once only
}

TEST_F(TcpEndpointTest, ConnectCallbackThatClosesRefusesTheConnection) {
    TcpEndpoint* ep = NewEndpoint();
    f_.connects.body = [](Endpoint* e, Property&) { e->Close(0); };
    // The call on the header returns 1 because its only object closed itself inside the callback.
    // The header then has the blank message handler, and the object is queued for deletion exactly
    // once.
    EXPECT_EQ(TcpEndpoint::OnConnect(ep->hdr()), 1);
    EXPECT_EQ(ep->state.load(), kEpClosed);
    EXPECT_EQ(ep->hdr()->message_handler.load(), f_.engine.blank_message_handler);
    EXPECT_EQ(f_.TakeDeletes(), std::vector<TcpEndpoint*>{ep});
}

TEST_F(TcpEndpointTest, AcceptCallbackRunsBeforeTheEndpointIsReady) {
    LoopbackPeer peer;
    TcpEndpoint* client = NewEndpoint(EngineFixture::ConnectProperty(peer.port()));
    verbs::ITcpEndpoint* accepted = peer.Complete(client->hdr());
    ASSERT_NE(accepted, nullptr);
    // The engine would create this object for the accepted socket; the peer keeps ownership,
    // so hand the header a socket of its own.
    EndpointHeader* h = nullptr;
    // The header is taken out of the engine's free queue by hand. Its generation moves on before
    // an object is built on it, and it moves on again when an endpoint exits.
    ASSERT_EQ(f_.engine.free_header_queue->PopConcurrent(&h), 0);
    h->generation.fetch_add(1);
    auto* server = new TcpEndpoint(h);
    verbs::ITcpEndpoint* own = verbs::ITcpEndpoint::Create(f_.engine.stack, false, false);
    // This form of Init is given a socket that already exists, as an accepted connection has, and
    // an empty property, so the header's settings come from defaults until OnAccept.
    ASSERT_EQ(server->Init(Property(), &f_.events, own), 0);
    EXPECT_FALSE(h->is_singleton);

    struct Accept : AcceptHandler {
        void OnAccept(Endpoint* e, Property& p) override {
            ready_inside = e->IsReady();
            p.SetValue("HeartbeatTimeoutMilli", 7);
        }
        // Starts as true, so the check for false below also fails if OnAccept is not called.
        bool ready_inside = true;
    } accept;
    EXPECT_EQ(server->OnAccept(&accept), 0);
    EXPECT_FALSE(accept.ready_inside);
    EXPECT_TRUE(server->IsReady());
    EXPECT_EQ(h->heartbeat_timeout.load(), 7000u);

    // The blank accept handler refuses by closing silently.
    TcpEndpoint* other = NewEndpoint();
    EXPECT_EQ(other->OnAccept(f_.engine.blank_accept_handler), 1);
    // With the blank event handler in place, the recording handler hears nothing more from the
    // refused endpoint.
    EXPECT_EQ(other->event_handler.load(), f_.engine.blank_event_handler);
    f_.TakeDeletes();
}

TEST_F(TcpEndpointTest, DeliverersReachOpenEndpointsOnly) {
    TcpEndpoint* ep = NewEndpoint();
    EventHBTO hbto;
    EventEpClosed closed;
    TcpEndpoint::DeliverEvent(ep->hdr(), &closed);
    EXPECT_EQ(TcpEndpoint::DeliverWarnEvent(ep->hdr(), &hbto), 0);
    // Take also empties the record, so the count at the end of this test covers only what is
    // delivered after this point.
    auto seen = f_.events.Take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].what, "endpoint is closed");
    EXPECT_EQ(seen[1].type, 3);

    // A warning whose handler closes the endpoint leaves none open.
    struct Closer : EventHandler {
        void OnEvent(Endpoint* e, Event*) override { e->Close(0); }
    } closer;
    ep->event_handler.store(&closer);
    // The return value tells whether an open endpoint is left after the handlers have run: 0
    // above, and 1 here because the handler closed the only one.
    EXPECT_EQ(TcpEndpoint::DeliverWarnEvent(ep->hdr(), &hbto), 1);
    // The recorder goes back in so that a count of zero means the closed endpoint was passed over,
    // and not that its events went to another handler.
    ep->event_handler.store(&f_.events);
    TcpEndpoint::DeliverEvent(ep->hdr(), &closed);
    EXPECT_EQ(f_.events.CountFor(ep), 0u);
    f_.TakeDeletes();
}

TEST_F(TcpEndpointTest, SingletonCloseKeepsHandlersUntilTheLastEndpoint) {
    TcpEndpoint* first = NewEndpoint(Singleton());
    TcpEndpoint* second = Duplicate(first);
    EndpointHeader* h = first->hdr();
    EXPECT_TRUE(h->is_singleton);
    EXPECT_EQ(second->sub_index, 2);
    test::CountingMessageHandler handler;
    f_.connects.body = [&](Endpoint*, Property& p) { p.SetValue("MessageHandler", &handler); };
    EXPECT_EQ(TcpEndpoint::OnConnect(h), 0);
    EXPECT_EQ(f_.connects.calls, 2);  // one callback per object
    EXPECT_EQ(second->state.load(), kEpEstablished);

    // The second object still needs the message handler and the transmit queue, which both share
    // through the header. Only the close of the last object puts in the blank handler and closes
    // the queue.
    first->Close(0);
    EXPECT_EQ(h->message_handler.load(), &handler);
    EXPECT_FALSE(h->tx_queue->closed());
    second->Close(0);
    EXPECT_EQ(h->message_handler.load(), f_.engine.blank_message_handler);
    EXPECT_TRUE(h->tx_queue->closed());
    // Each object is queued for deletion at its own close, so the list follows the order of the
    // Close calls.
    EXPECT_EQ(f_.TakeDeletes(), (std::vector<TcpEndpoint*>{first, second}));
}

TEST_F(TcpEndpointTest, SingletonErrorEventReachesEachEndpointOnce) {
    TcpEndpoint* first = NewEndpoint(Singleton());
    TcpEndpoint* second = Duplicate(first);
    ASSERT_EQ(TcpEndpoint::OnConnect(first->hdr()), 0);
    EventConnectFail fail;
    // The first delivery reaches both objects and moves them to kEpShutdown. The repeat and the
    // later event then find no object to tell, so each count stays at one.
    TcpEndpoint::DeliverErrorEvent(first->hdr(), &fail);
    TcpEndpoint::DeliverErrorEvent(first->hdr(), &fail);
    EventHBTO later;
    TcpEndpoint::DeliverEvent(first->hdr(), &later);  // nothing after an error
    EXPECT_EQ(f_.events.CountFor(first), 1u);
    EXPECT_EQ(f_.events.CountFor(second), 1u);
    EXPECT_EQ(first->state.load(), kEpShutdown);
    EXPECT_EQ(second->state.load(), kEpShutdown);
    EXPECT_TRUE(first->hdr()->tx_queue->closed());
}

TEST_F(TcpEndpointTest, SingletonReconnectsOnlyToItsOwnDestination) {
    TcpEndpoint* first = NewEndpoint(Singleton());
    TcpEndpoint* second = Duplicate(first);
    EndpointHeader* h = first->hdr();
    // Reconnect turns down a header that is still connecting or established, so the header is put
    // into the released state first.
    EngineFixture::Release(h);
    EXPECT_EQ(second->Reconnect("127.0.0.1", 10), 1);
    EXPECT_STREQ(GetErrorInfo(), "singleton endpoint not support to reconnect another destination");

    // Port 9 at this address is the destination the singleton was set up with. The same call with
    // port 10 was refused above, because the other objects on the header share its one connection.
    EXPECT_EQ(second->Reconnect("127.0.0.1", 9), 0) << GetErrorInfo();
    EXPECT_EQ(h->state.load(), kConnecting);
    // The header goes back to its starting values for both directions, since the last connection
    // may have left either of them in another state.
    EXPECT_EQ(h->tx_status.load(), kTxInit);
    EXPECT_EQ(h->rx_status.load(), kRxInit);
    EXPECT_EQ(h->tx_enabled.load(), 1);
    EXPECT_FALSE(h->tx_queue->closed());  // a fresh queue
    // Reconnect does not connect by itself. It queues one task with the header, the address and
    // the retry settings, and whoever takes the task out has to delete it.
    std::vector<ConnectTask*> tasks = f_.TakeConnects();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]->kind, 1u);
    EXPECT_EQ(tasks[0]->header, h);
    EXPECT_EQ(tasks[0]->remote_ip, "127.0.0.1");
    EXPECT_EQ(tasks[0]->remote_port, 9);
    EXPECT_EQ(tasks[0]->retry_times, 32u);
    EXPECT_EQ(tasks[0]->interval, 1000000);
    EXPECT_EQ(tasks[0]->tries, 0);
    delete tasks[0];
    EXPECT_EQ(second->use_count.load(), 1);
}

TEST_F(TcpEndpointTest, ReconnectRefusals) {
    TcpEndpoint* ep = NewEndpoint();
    struct Case {
        const char* what;
        std::function<int()> call;
        const char* text;
    };
    // The cases run in order on one endpoint, and each leaves its state to the next. The first two
    // are refused for their address while the endpoint is still connecting, which shows that the
    // address is checked before the state.
    const std::vector<Case> cases = {
        {"empty address", [&] { return ep->Reconnect("", 9); }, "remote address is invalid"},
        {"port 0", [&] { return ep->Reconnect("127.0.0.1", 0); }, "remote address is invalid"},
        {"connecting", [&] { return ep->Reconnect(); }, "endpoint status invalid"},
        {"established",
         [&] {
             ep->hdr()->state.store(kEstablished);
             return ep->Reconnect("127.0.0.1", 9);
         },
         "endpoint status invalid"},
        {"closed",
         [&] {
             ep->Close(0);
             // With the header released, its state no longer stands in the way, so the refusal can
             // only come from the closed object.
             EngineFixture::Release(ep->hdr());
             return ep->Reconnect();
         },
         "endpoint is closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the text, so that a message left by the case before cannot satisfy the
        // comparison.
        SetErrorInfo("");
        EXPECT_EQ(c.call(), 1);
        EXPECT_STREQ(GetErrorInfo(), c.text);
    }
    EXPECT_TRUE(f_.TakeConnects().empty());
    f_.TakeDeletes();

    // An endpoint can be made without an address. Only the Reconnect without arguments fails,
    // because it looks the address up in the property.
    Property no_address;
    TcpEndpoint* bare = NewEndpoint(no_address);
    EngineFixture::Release(bare->hdr());
    EXPECT_EQ(bare->Reconnect(), 1);
    EXPECT_STREQ(GetErrorInfo(), "property of endpoint has no remote address");
}

// A reconnect whose new socket cannot be made puts the object back as it was, with the
// header still released and without a socket; a later reconnect can try again.
TEST_F(TcpEndpointTest, FailedReconnectRestoresTheEndpoint) {
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port, and getsockname then tells which one. The socket
    // stays bound to it on all local addresses, so the endpoint's own bind to that port fails.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
    const uint16_t held = ntohs(addr.sin_port);

    TcpEndpoint* ep = NewEndpoint();
    ASSERT_EQ(ep->OnConnect(), 0);
    EventEndOfStream eos;
    // The error event moves the object to kEpShutdown, the state that the failed reconnect has to
    // put back.
    TcpEndpoint::DeliverErrorEvent(ep->hdr(), &eos);
    EngineFixture::Release(ep->hdr());
    ep->property.SetValue("LocalPort", held);
    EXPECT_EQ(ep->Reconnect(), 1);
    EXPECT_EQ(std::string(GetErrorInfo()), "bind local port " + std::to_string(held) + " failed");
    EXPECT_EQ(ep->state.load(), kEpShutdown);
    EXPECT_EQ(ep->hdr()->state.load(), kRelease);
    EXPECT_EQ(ep->hdr()->socket, nullptr);
    // Without a socket the object has no remote address to report, and its descriptor reads as -1.
    EXPECT_EQ(ep->remote_ip(), "");
    EXPECT_EQ(ep->endpoint_id(), -1);

    // Both causes of the failure are removed, the held port and the key that asked for it, so the
    // same call now succeeds and queues a connect.
    close(holder);
    ep->property.DeleteValue("LocalPort");
    EXPECT_EQ(ep->Reconnect(), 0) << GetErrorInfo();
    EXPECT_EQ(ep->state.load(), kEpConnecting);
    for (ConnectTask* t : f_.TakeConnects()) delete t;
}

TEST_F(TcpEndpointTest, HeartbeatGoesOutOncePerPeriod) {
    TcpEndpoint* ep = NewEndpoint();
    test::CountingHeartbeatHandler hb(0);
    ep->hdr()->heartbeat_handler.store(&hb);
    // A period of 0 makes the heartbeat due at once. The object is still connecting and sends all
    // the same; the choice of an established object concerns singleton headers.
    TcpEndpoint::SendHeartbeatMsg(ep->hdr());
    ASSERT_EQ(hb.sent.size(), 1u);
    EXPECT_EQ(hb.sent[0], ep);
    EXPECT_EQ(ep->use_count.load(), 1);
    const uint64_t sent_at = ep->hdr()->last_action_time.load();
    EXPECT_GT(sent_at, 0u);
    hb.period = 60000;  // a minute: not due again
    TcpEndpoint::SendHeartbeatMsg(ep->hdr());
    EXPECT_EQ(hb.sent.size(), 1u);
    // A call that sends nothing must leave the time alone, or frequent checks would keep pushing
    // the next heartbeat back.
    EXPECT_EQ(ep->hdr()->last_action_time.load(), sent_at);

    // A singleton header beats through its first established object only.
    TcpEndpoint* first = NewEndpoint(Singleton());
    TcpEndpoint* second = Duplicate(first);
    // The first object stays in the connecting state, so the heartbeat has to pass over it and use
    // the second.
    second->state.store(kEpEstablished);
    test::CountingHeartbeatHandler shared(0);
    first->hdr()->heartbeat_handler.store(&shared);
    TcpEndpoint::SendHeartbeatMsg(first->hdr());
    EXPECT_EQ(shared.sent, std::vector<Endpoint*>{second});
}

TEST_F(TcpEndpointTest, ExitGivesThePortBackAndResetsTheHeader) {
    // Has to be in place before the endpoint is made, so that the endpoint draws its local port
    // from this range.
    f_.engine.local_ports = new LocalPorts(45000, 45999);
    const size_t pooled = f_.engine.local_ports->free_ports.size();
    TcpEndpoint* ep = NewEndpoint();
    ASSERT_NE(ep, nullptr);
    EndpointHeader* h = ep->hdr();
    // Ports some other program holds meanwhile wait among the busy ones.
    auto unused = [&] {
        return f_.engine.local_ports->free_ports.size() + f_.engine.local_ports->busy_ports.size();
    };
    // The pool may have found no port to offer. In that case there is no record to look for, and
    // the rest of the test still applies.
    if (pooled) {
        EXPECT_EQ(f_.engine.local_ports->records.size(), 1u);
        EXPECT_EQ(unused(), pooled - 1);
    }
    // Leaves an unsent message in the transmit queue for the exit to deal with. The 20000 bytes
    // asked for below exceed the 8192 of the inline buffer, which forces an external one.
    Message* queued = ep->NewMessage(10);
    ASSERT_EQ(ep->SendMsgBlock(queued), 0);
    MessageImpl::From(h->rx_message)->AllocBuffer(20000);  // an external buffer to release
    const uint64_t generation = h->generation.load();
    f_.DestroyEndpoint(ep);
    // The header can still be read after the endpoint is gone, because headers are reset and used
    // again instead of being freed with it.
    EXPECT_EQ(h->generation.load(), generation + 1);
    EXPECT_EQ(h->state.load(), kFree);
    EXPECT_EQ(h->tx_queue, nullptr);
    EXPECT_EQ(h->socket, nullptr);
    EXPECT_EQ(h->rx_message, nullptr);
    EXPECT_EQ(h->token_bucket, nullptr);
    EXPECT_TRUE(f_.engine.local_ports->records.empty());
    EXPECT_EQ(unused(), pooled);
    EXPECT_EQ(f_.events.Take().size(), 1u);  // "endpoint is closed"
    // The pointer is cleared after the delete, so the engine does not keep the address of a table
    // that no longer exists.
    delete f_.engine.local_ports;
    f_.engine.local_ports = nullptr;
}

TEST(EventTest, TypesLevelsAndTexts) {
    struct Case {
        std::unique_ptr<Event> event;
        int type, level;
        std::string what;
    };
    // Filled with push_back because a Case owns its event through a unique_ptr, and the elements
    // of an initializer list can only be copied.
    std::vector<Case> cases;
    // The text joins the place and the reason with a comma. An empty place drops the comma, an
    // error number of 0 reads as "socket error", and a text can be given instead of a number.
    cases.push_back({std::make_unique<EventSocketError>("RecvActor", ECONNRESET), 0, 2,
                     std::string("RecvActor, ") + strerror(ECONNRESET)});
    cases.push_back(
        {std::make_unique<EventSocketError>("DriveReg", 0), 0, 2, "DriveReg, socket error"});
    cases.push_back({std::make_unique<EventSocketError>("", EPIPE), 0, 2, strerror(EPIPE)});
    cases.push_back({std::make_unique<EventSocketError>("RxEpoll", "Endpoint is closed"), 0, 2,
                     "RxEpoll, Endpoint is closed"});
    cases.push_back({std::make_unique<EventEndOfStream>(), 0, 2, "end of stream"});
    cases.push_back(
        {std::make_unique<EventConnectFail>(), 1, 2, "connect to remote address failed"});
    // A close is the one event at level 0. Broken or failed connections are level 2, while a
    // heartbeat timeout and a lack of endpoints are level 1.
    cases.push_back({std::make_unique<EventEpClosed>(), 2, 0, "endpoint is closed"});
    cases.push_back({std::make_unique<EventHBTO>(), 3, 1, "heartbeat timeout"});
    cases.push_back({std::make_unique<EventNoEpResource>(), 4, 1,
                     "endpoints in process reach the upper limit"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.event->type(), c.type);
        EXPECT_EQ(c.event->level(), c.level);
        EXPECT_EQ(c.event->what(), c.what);
    }
}

}  // namespace tcp_endpoint_test
}  // namespace io_engine
}  // namespace tuk_impl
