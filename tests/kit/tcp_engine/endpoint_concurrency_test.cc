#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kit/tcp_engine/endpoint.h"
#include "kit/tcp_engine/endpoint_handler.h"
#include "tests/kit/tcp_engine/engine_fixture.h"

namespace tuk_impl {
namespace io_engine {
namespace endpoint_concurrency_test {

using test::EngineFixture;

constexpr int kSenders = 3;
constexpr int kPerSender = 2000;

// Senders race a stand-in transmit actor that drains the queue and parks the side as Idle
// whenever it runs dry. Every message is taken exactly once, and the side is never handed to
// the actor twice at once (a second hand-over would show up as a second job).
TEST(EndpointConcurrencyTest, SendersAndAParkingActorLoseNothing) {
    EngineFixture f;
    Property p = EngineFixture::ConnectProperty();
    p.SetValue("TxMessageQueueSize", 256);
    TcpEndpoint* ep = f.NewEndpoint(p);
    ASSERT_NE(ep, nullptr);
    EndpointHeader* h = ep->hdr();
    f.MakeIdle(h);

    std::atomic<int> taken{0};
    std::atomic<int> double_jobs{0};
    std::atomic<bool> done{false};
    std::thread actor([&] {
        while (!done.load(std::memory_order_acquire)) {
            EndpointHeader* job = nullptr;
            if (f.actor.job_queue->Pop(&job) != TxJobQueue::kOk) {
                std::this_thread::yield();
                continue;
            }
            for (;;) {
                Message* m = nullptr;
                while (h->tx_queue->Pop(&m) == TxMessageQueue::kOk) {
                    MessageImpl::DeleteMessage(m);
                    ++taken;
                }
                // Park: Idle, then look again; whoever wins Idle -> Active re-queues.
                h->tx_registering.store(1);
                h->tx_status.store(kTxIdle);
                std::atomic_thread_fence(std::memory_order_seq_cst);
                uint16_t idle = kTxIdle;
                const bool more = h->tx_queue->Size() != 0 &&
                                  h->tx_status.compare_exchange_strong(idle, kTxActive);
                h->tx_registering.store(0);
                if (!more) break;
            }
            if (f.actor.job_queue->Size() > 1) ++double_jobs;
        }
    });
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i) {
                Message* m = ep->NewMessage(16);
                if (s == 0) {
                    ASSERT_EQ(ep->SendMsgBlock(m), 0);
                } else {
                    int r;
                    while ((r = ep->SendMsgUnblock(m)) == 5) std::this_thread::yield();
                    ASSERT_EQ(r, 0);
                }
            }
        });
    }
    for (auto& t : senders) t.join();
    while (taken.load() < kSenders * kPerSender) std::this_thread::yield();
    done.store(true, std::memory_order_release);
    actor.join();
    EXPECT_EQ(taken.load(), kSenders * kPerSender);
    EXPECT_EQ(double_jobs.load(), 0);
    EXPECT_EQ(h->tx_queue->Size(), 0u);
}

// Copies of one counted handle dropped on several threads close the endpoint once.
TEST(EndpointConcurrencyTest, CountedHandleClosesOnceAcrossThreads) {
    EngineFixture f;
    TcpEndpoint* ep = f.NewEndpoint(EngineFixture::ConnectProperty());
    ASSERT_NE(ep, nullptr);
    {
        EndpointHandler root(ep);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([root] {
                for (int i = 0; i < 1000; ++i) {
                    EndpointHandler copy(root);
                    EndpointHandler again = copy;
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(ep->state.load(), kEpConnecting);
    }
    EXPECT_EQ(ep->state.load(), kEpClosed);
    EXPECT_EQ(f.TakeDeletes().size(), 1u);
}

}  // namespace endpoint_concurrency_test
}  // namespace io_engine
}  // namespace tuk_impl
