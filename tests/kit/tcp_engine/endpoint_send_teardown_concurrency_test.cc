// Sends on an endpoint object while its connection is torn down: by its user's Close, or by
// the peer dropping it and the event callback closing it on the control thread, which then
// frees the connection's transmit queue.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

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

// The last CPU this process may run on.
int OneProcessCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &set)) return cpu;
    }
    return -1;
}

// The engine is destroyed while senders wait in SendMsgBlock on a full transmit queue (the peer
// reads nothing). Each sender returns 1 (closed) and keeps its message; the engine frees its
// queues and endpoint objects only once every sender has left the call (the sanitizers watch).
// The waiting senders spin, so they share one of the process's CPUs: they fit any machine, and
// when the queue closes all but one of them are off the CPU inside the call, to leave it only
// once they get it back.
TEST(EndpointSendTeardownConcurrencyTest, DestroyWhileSendersWaitOnAFullQueue) {
    constexpr int kSenders = 4;
    constexpr uint32_t kSize = 8000;
    struct Quiet : EventHandler {
        void OnEvent(Endpoint*, Event*) override {}
    } events;
    const int cpu = OneProcessCpu();
    ASSERT_GE(cpu, 0);
    auto engine = std::make_unique<TcpEngineImpl>();
    ASSERT_EQ(engine->Init(TestEngineProperty()), 0);
    test::SocketPair pair;  // the test never reads its end
    ASSERT_NE(pair.server, nullptr);
    // The peer's window stays small, so a full socket seldom takes more.
    const int receive_buffer = 4096;
    ASSERT_EQ(setsockopt(pair.client, SOL_SOCKET, SO_RCVBUF, &receive_buffer,
                         sizeof receive_buffer),
              0);
    Property p;
    p.SetValue("TxMessageQueueSize", 256u);
    p.SetValue("SocketSendBufferKBytes", 4u);
    TcpEndpoint* ep = test::Attach(engine.get(), pair.server, p, &events);
    ASSERT_NE(ep, nullptr);
    EndpointHeader* h = ep->hdr();
    TxMessageQueue* queue = h->tx_queue;
    const auto new_message = [&] {
        Message* m = ep->NewMessage(kSize);
        std::memset(m->data(), 'x', kSize);
        m->set_data_len(kSize);
        return m;
    };

    // Filled until the socket is full, its side waits in the poll thread, and nothing more
    // leaves the queue.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (;;) {
                Message* m = new_message();
                if (ep->SendMsgUnblock(m) != 0) {
                    engine->DeleteMessage(m);
                    break;
                }
            }
            return h->tx_status.load(std::memory_order_acquire) == kTxBlock &&
                   queue->Size() == queue->count();
        },
        std::chrono::milliseconds(10000)));

    // One send each: a sender never calls the endpoint again once its send returned.
    std::vector<int> results(kSenders, -1);
    std::atomic<int> returned{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([&, t] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            EXPECT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
            Message* m = new_message();
            results[t] = ep->SendMsgBlock(m);
            // Not through the endpoint: it goes as soon as the last sender has left. The
            // engine object, and with it the message pool, outlives Exit.
            if (results[t] != 0) engine->DeleteMessage(m);
            returned.fetch_add(1, std::memory_order_release);
        });
    }
    // Every sender inside its send, holding the object, or (should the socket take more
    // meanwhile) done with it. The count of those done first: a sender counted there has left.
    const bool entered = WaitFor(
        [&] {
            const int done = returned.load(std::memory_order_acquire);
            return done + ep->use_count.load(std::memory_order_acquire) - 1 == kSenders;
        },
        std::chrono::milliseconds(10000));
    EXPECT_TRUE(entered) << "held by " << ep->use_count.load() - 1 << ", done " << returned.load();
    if (!entered) {
        ep->Close(1);  // ends every send at once; the closed object stays until Exit
        for (auto& t : senders) t.join();
        senders.clear();
    }
    engine->Exit();
    for (auto& t : senders) t.join();
    // 0 only for a send the socket made room for before the close.
    int waited = 0;
    for (int t = 0; t < kSenders; ++t) {
        EXPECT_TRUE(results[t] == 0 || results[t] == 1) << "sender " << t << ": " << results[t];
        waited += results[t] == 1;
    }
    EXPECT_GT(waited, 0);
}

}  // namespace endpoint_send_teardown_concurrency_test
}  // namespace io_engine
}  // namespace tuk_impl
