// Sends on an endpoint object while its connection is torn down: by its user's Close, or by
// the peer dropping it and the event callback closing it on the control thread, which then
// frees the connection's transmit queue.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/tcp_engine/endpoint.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "tests/kit/tcp_engine/live_engine.h"

namespace tuk_impl {
namespace io_engine {
namespace endpoint_send_teardown_concurrency_test {

using test::AcceptScript;
using test::ConnectScript;
using test::ConnectTo;
using test::ListenOn;
using test::TestEngineProperty;
using test::UnusedPort;
using test::WaitFor;

// Closes an endpoint whose connection failed, as the session layer does, and says when.
class CloseOnError : public EventHandler {
public:
    void OnEvent(Endpoint* ep, Event* e) override {
        if (e->level() != Event::kError) return;
        ep->Close(1);
        closed.store(true, std::memory_order_release);
    }
    std::atomic<bool> closed{false};
};

// The send variants, as their users call them: the concurrent ones freely, the unsafe ones one
// thread at a time and never beside the others.
int SendOnce(Endpoint* ep, bool unsafe, bool block, std::mutex* unsafe_lock) {
    Message* m = ep->NewMessage(16);
    if (m == nullptr) return 5;
    std::memset(m->data(), 'x', 16);
    m->set_data_len(16);
    int r;
    if (unsafe) {
        std::lock_guard<std::mutex> lock(*unsafe_lock);
        r = block ? ep->SendMsgBlockUnsafe(m) : ep->SendMsgUnblockUnsafe(m);
    } else {
        r = block ? ep->SendMsgBlock(m) : ep->SendMsgUnblock(m);
    }
    if (r != 0) ep->DeleteMessage(m);
    return r;
}

// Senders of each variant keep sending through the close and the teardown of the connection.
// Nothing touches a freed queue (the sanitizers watch), a send begun after the close returns 1,
// and every header comes back.
TEST(EndpointSendTeardownConcurrencyTest, SendsAcrossTheTeardownFailCleanly) {
    constexpr int kRounds = 12;
    constexpr int kSenders = 4;
    AcceptScript accept;
    std::atomic<Endpoint*> accepted{nullptr};
    accept.body = [&](Endpoint* ep, Property&) { accepted.store(ep, std::memory_order_release); };
    struct Quiet : EventHandler {
        void OnEvent(Endpoint*, Event*) override {}
    } server_events;
    ConnectScript connect;
    connect.body = [](Endpoint*, Property& p) {
        p.SetValue("TxMinResidentMicro", 0u);
        p.SetValue("RxMinResidentMicro", 0u);
    };
    Property p = TestEngineProperty();
    TcpEngineImpl server;
    ASSERT_EQ(server.Init(p), 0);
    TcpEngineImpl client;
    ASSERT_EQ(client.Init(p), 0);
    const uint16_t port = UnusedPort();
    ASSERT_NE(server.ToAccept(ListenOn(port, &accept, &server_events)), nullptr);

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        accepted.store(nullptr, std::memory_order_relaxed);
        CloseOnError client_events;
        TcpEndpoint* ep = client.ToConnect(ConnectTo(port, &connect, &client_events));
        ASSERT_NE(ep, nullptr);
        ASSERT_TRUE(WaitFor([&] { return ep->IsReady(); }));
        ASSERT_TRUE(WaitFor([&] { return accepted.load(std::memory_order_acquire) != nullptr; }));

        std::atomic<bool> stop{false};
        std::atomic<int> late_successes{0};
        std::mutex unsafe_lock;
        // Rounds alternate the closer, and each pair of rounds the family of send variants.
        const bool unsafe = round / 2 % 2 == 1;
        std::vector<std::thread> senders;
        for (int t = 0; t < kSenders; ++t) {
            senders.emplace_back([&, t] {
                while (!stop.load(std::memory_order_acquire)) {
                    const bool after_close = client_events.closed.load(std::memory_order_acquire);
                    const int r = SendOnce(ep, unsafe, t % 2 == 1, &unsafe_lock);
                    if (after_close && r != 1) ++late_successes;
                    if (r == 5) std::this_thread::yield();
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + round % 4));
        if (round % 2 == 0) {
            // The user closes it.
            ep->Close(1);
            client_events.closed.store(true, std::memory_order_release);
        } else {
            // The peer drops it; the client's event callback closes it.
            accepted.load(std::memory_order_acquire)->Close(1);
            EXPECT_TRUE(
                WaitFor([&] { return client_events.closed.load(std::memory_order_acquire); }));
        }
        // The senders go on while the control thread tears the connection down.
        EXPECT_TRUE(WaitFor([&] { return client.free_header_queue->Size() == client.capacity; }));
        stop.store(true, std::memory_order_release);
        for (auto& t : senders) t.join();
        EXPECT_EQ(late_successes.load(), 0);
        if (round % 2 == 0) accepted.load(std::memory_order_acquire)->Close(1);
        EXPECT_TRUE(WaitFor([&] { return server.free_header_queue->Size() == server.capacity; }));
    }
    client.Exit();
    server.Exit();
}

// The engine is destroyed while senders wait in SendMsgBlock on a full transmit queue (the peer
// reads nothing). Each sender returns 1 (closed) and keeps its message; the engine frees its
// queues and endpoint objects only once every sender has left the call (the sanitizers watch).
TEST(EndpointSendTeardownConcurrencyTest, DestroyWhileSendersWaitOnAFullQueue) {
    constexpr int kSenders = 8;
    constexpr uint32_t kSize = 8000;
    struct Quiet : EventHandler {
        void OnEvent(Endpoint*, Event*) override {}
    } events;
    auto engine = std::make_unique<TcpEngineImpl>();
    ASSERT_EQ(engine->Init(TestEngineProperty()), 0);
    test::SocketPair pair;  // the test never reads its end
    ASSERT_NE(pair.server, nullptr);
    Property p;
    p.SetValue("TxMessageQueueSize", 256u);
    p.SetValue("SocketSendBufferKBytes", 4u);
    TcpEndpoint* ep = test::Attach(engine.get(), pair.server, p, &events);
    ASSERT_NE(ep, nullptr);
    TxMessageQueue* queue = ep->hdr()->tx_queue;

    std::atomic<int> inside{0};
    std::vector<int> results(kSenders, -1);
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([&, t] {
            for (;;) {
                Message* m = ep->NewMessage(kSize);
                std::memset(m->data(), 'x', kSize);
                m->set_data_len(kSize);
                ++inside;
                const int r = ep->SendMsgBlock(m);
                --inside;
                if (r != 0) {
                    ep->DeleteMessage(m);  // still the sender's: the pool outlives Exit
                    results[t] = r;
                    return;
                }
            }
        });
    }
    // Every sender waits for room that never comes.
    ASSERT_TRUE(WaitFor([&] { return queue->Size() == queue->count() && inside == kSenders; },
                        std::chrono::milliseconds(10000)));
    engine->Exit();
    for (auto& t : senders) t.join();
    for (int t = 0; t < kSenders; ++t) EXPECT_EQ(results[t], 1) << "sender " << t;
}

}  // namespace endpoint_send_teardown_concurrency_test
}  // namespace io_engine
}  // namespace tuk_impl
