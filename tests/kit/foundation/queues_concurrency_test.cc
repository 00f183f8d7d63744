#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "kit/foundation/cpu_affinity.h"
#include "kit/foundation/mpsc_queue.h"
#include "kit/foundation/variant_queue.h"
#include "tests/support/cpus.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace queues_concurrency_test {

constexpr uint32_t kProducers = 4;
constexpr uint64_t kPerProducer = 5000;
// Waiting pushes and pops spin without yielding, as their pinned users do; on a machine with
// fewer cores than threads each stall costs a time slice, so those runs are shorter.
constexpr uint64_t kPerProducerWaiting = 500;

// A tagged element: which producer, and its running number from 1.
struct Tagged {
    uint32_t producer;
    uint32_t pad;
    uint64_t seq;
};

// Checks what one consumer saw: each producer's numbers complete and in order.
class OrderCheck {
public:
    explicit OrderCheck(uint32_t producers) : next_(producers, 1) {}
    void See(const Tagged& t) {
        if (t.producer >= next_.size() || t.seq != next_[t.producer]) {
            ++faults_;
            return;
        }
        ++next_[t.producer];
    }
    void Expect(uint64_t per_producer) const {
        EXPECT_EQ(faults_, 0u);
        for (uint64_t n : next_) EXPECT_EQ(n, per_producer + 1);
    }

private:
    std::vector<uint64_t> next_;
    uint64_t faults_ = 0;
};

struct QueueDeleter {
    void operator()(QueueHandle* q) const { QueueHandle::Free(q); }
};

enum class Produce { kPushSharedHandle, kPushOwnHandle, kClaimCommit };
enum class Consume { kPop, kTakeRelease };

struct MPSCCase {
    const char* name;
    Produce produce;
    Consume consume;
};

void PrintTo(const MPSCCase& c, std::ostream* os) { *os << c.name; }

class MPSCQueueStress : public ::testing::TestWithParam<MPSCCase> {};

TEST_P(MPSCQueueStress, EveryElementOnceInProducerOrder) {
    const MPSCCase c = GetParam();
    std::unique_ptr<MPSCQueue, QueueDeleter> q(MPSCQueue::Create("stress", sizeof(Tagged), 256));
    ASSERT_NE(q, nullptr);

    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            std::unique_ptr<MPSCQueue, QueueDeleter> own;
            MPSCQueue* handle = q.get();
            if (c.produce == Produce::kPushOwnHandle) {
                own.reset(MPSCQueue::Duplicate(q.get()));
                handle = own.get();
            }
            for (uint64_t i = 1; i <= kPerProducer; ++i) {
                const Tagged t{p, 0, i};
                if (c.produce == Produce::kClaimCommit) {
                    void* entry;
                    while (!(entry = handle->ClaimEntry())) sched_yield();
                    memcpy(entry, &t, sizeof t);
                    handle->CommitEntry(entry);
                } else {
                    while (handle->Push(t) == 7) sched_yield();
                }
                // Producers wait for their turn to publish by spinning, as pinned threads do.
                // On fewer cores than threads, a waiter holding its core while the producer
                // before it is descheduled can slow a run to minutes; yielding between pushes
                // keeps the run short and still interleaves claims.
                sched_yield();
            }
        });
    }

    OrderCheck check(kProducers);
    for (uint64_t taken = 0; taken < kProducers * kPerProducer;) {
        Tagged t;
        if (c.consume == Consume::kPop) {
            if (!q->Pop(&t)) {
                sched_yield();
                continue;
            }
        } else {
            void* entry = q->TakeEntry();
            if (!entry) {
                sched_yield();
                continue;
            }
            memcpy(&t, entry, sizeof t);
            q->ReleaseEntry(entry);
        }
        check.See(t);
        ++taken;
    }
    for (auto& t : producers) t.join();
    check.Expect(kPerProducer);
    Tagged extra;
    EXPECT_FALSE(q->Pop(&extra));
    const QueueMemoryHeader* h = q->header();
    EXPECT_EQ(h->claim_seq.load(), kProducers * kPerProducer + 1);
    EXPECT_EQ(h->publish_seq.load(), h->claim_seq.load());
    EXPECT_EQ(h->release_seq.load(), h->claim_seq.load());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MPSCQueueStress,
    ::testing::Values(MPSCCase{"SharedHandle", Produce::kPushSharedHandle, Consume::kPop},
                      MPSCCase{"OwnHandles", Produce::kPushOwnHandle, Consume::kPop},
                      MPSCCase{"ClaimCommitTakeRelease", Produce::kClaimCommit,
                               Consume::kTakeRelease}),
    [](const ::testing::TestParamInfo<MPSCCase>& info) { return info.param.name; });

// Producers pinned to cores of their own push back to back, as engine threads do, so claims
// race and the small queue often runs full; every element arrives once, in producer order.
TEST(MPSCQueueStress, PinnedProducersWithoutPauses) {
    const std::vector<int>& cpus = zor_test::ProcessCpus();
    // One core is left to the consumer when there are enough.
    const uint32_t producers =
        static_cast<uint32_t>(std::clamp<size_t>(cpus.size() - 1, 2, kProducers));
    // Two producers race even on fewer cores than they and the consumer, which spins too: each
    // stall then costs a time slice (27 s for 20,000 each on one core), so the run is shorter.
    const uint64_t kEach = cpus.size() > producers ? 20000 : zor_test::StressCount(2000);
    std::unique_ptr<MPSCQueue, QueueDeleter> q(MPSCQueue::Create("pinned", sizeof(Tagged), 16));
    ASSERT_NE(q, nullptr);
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    std::atomic<uint32_t> ready{0};
    std::vector<std::thread> threads;
    for (uint32_t p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            SetCpuAffinity(std::to_string(cpus[p % cpus.size()]));
            std::unique_ptr<MPSCQueue, QueueDeleter> handle(MPSCQueue::Duplicate(q.get()));
            ready.fetch_add(1);
            while (ready.load() < producers) _mm_pause();
            for (uint64_t i = 1; i <= kEach; ++i) {
                while (handle->Push(Tagged{p, 0, i}) == 7) _mm_pause();
            }
        });
    }
    if (cpus.size() > producers) SetCpuAffinity(std::to_string(cpus[producers]));
    OrderCheck check(producers);
    Tagged t;
    for (uint64_t taken = 0; taken < producers * kEach;) {
        if (q->Pop(&t)) {
            check.See(t);
            ++taken;
        } else {
            _mm_pause();
        }
    }
    for (auto& th : threads) th.join();
    sched_setaffinity(0, sizeof saved, &saved);
    check.Expect(kEach);
    EXPECT_FALSE(q->Pop(&t));
    EXPECT_EQ(q->header()->skip_count.load(), 0u);
}

using TaggedMPSC = variant::QueueBase<Tagged, variant::VariantQueueHeader, variant::MPSCQueue>;
using TaggedMPMC = variant::QueueBase<Tagged, variant::VariantQueueHeader, variant::MPMCQueue>;

TEST(VariantQueueStress, MPSCEveryElementOnceInProducerOrder) {
    for (bool waiting_push : {false, true}) {
        SCOPED_TRACE(waiting_push ? "PushWait" : "PushConcurrent");
        const uint64_t each = waiting_push ? kPerProducerWaiting : kPerProducer;
        std::unique_ptr<TaggedMPSC> q(TaggedMPSC::Create("tx_msg_queue", 128));
        std::vector<std::thread> producers;
        for (uint32_t p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                // Each producer through its own view, as endpoints do.
                std::unique_ptr<TaggedMPSC> view(TaggedMPSC::Create(q->header()));
                for (uint64_t i = 1; i <= each; ++i) {
                    const Tagged t{p, 0, i};
                    if (waiting_push) {
                        view->PushWait(t, TaggedMPSC::OnClosed::kStopWaiting);
                    } else {
                        while (view->PushConcurrent(t) == 7) sched_yield();
                    }
                }
            });
        }
        OrderCheck check(kProducers);
        for (uint64_t taken = 0; taken < kProducers * each;) {
            Tagged t;
            if (q->Pop(&t) != 0) {
                sched_yield();
                continue;
            }
            check.See(t);
            ++taken;
        }
        for (auto& t : producers) t.join();
        check.Expect(each);
        EXPECT_EQ(q->Size(), 0u);
    }
}

// Many producers and many consumers: every element is taken exactly once.
TEST(VariantQueueStress, MPMCEveryElementExactlyOnce) {
    constexpr uint32_t kConsumers = 3;
    // The third round pushes runs of 1 to 7 elements at once, as the actors return blocks.
    for (int round = 0; round < 3; ++round) {
        const bool waiting = round > 0;
        const bool runs = round == 2;
        SCOPED_TRACE(runs      ? "PushWaitMany/PopWait"
                     : waiting ? "PushWait/PopWait"
                               : "PushConcurrent/PopConcurrent");
        const uint64_t each = waiting ? kPerProducerWaiting : kPerProducer;
        const uint64_t total = kProducers * each;
        std::unique_ptr<TaggedMPMC> q(TaggedMPMC::Create("MemoryPool1K", 64));
        std::vector<std::atomic<uint8_t>> seen(total);
        std::atomic<uint64_t> taken{0}, duplicates{0};

        std::vector<std::thread> threads;
        for (uint32_t p = 0; p < kProducers; ++p) {
            threads.emplace_back([&, p] {
                for (uint64_t i = 1; i <= each; ++i) {
                    const Tagged t{p, 0, i};
                    if (runs) {
                        Tagged run[7];
                        uint64_t n = 0;
                        for (; n < 1 + (i + p) % 7 && i + n <= each; ++n) run[n] = {p, 0, i + n};
                        q->PushWaitMany(run, n, TaggedMPMC::OnClosed::kRetakeTicket);
                        i += n - 1;
                    } else if (waiting) {
                        q->PushWait(t, TaggedMPMC::OnClosed::kRetakeTicket);
                    } else {
                        while (q->PushConcurrent(t) == 7) sched_yield();
                    }
                }
            });
        }
        for (uint32_t c = 0; c < kConsumers; ++c) {
            threads.emplace_back([&] {
                while (taken.load() < total) {
                    Tagged t;
                    int rc = waiting ? q->PopWait(&t) : q->PopConcurrent(&t);
                    if (rc != 0) {
                        sched_yield();
                        continue;
                    }
                    if (seen[t.producer * each + t.seq - 1].exchange(1) != 0) ++duplicates;
                    // The last one closes the view, which ends the other consumers' waits.
                    if (++taken == total) q->set_closed(true);
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(taken.load(), total);
        EXPECT_EQ(duplicates.load(), 0u);
        uint64_t missing = 0;
        for (auto& s : seen) missing += s.load() == 0;
        EXPECT_EQ(missing, 0u);
    }
}

TEST(UnboundedQueueStress, EveryElementOnceInProducerOrder) {
    constexpr uint64_t kEach = 5000;  // several blocks per run
    std::unique_ptr<variant::UnboundedQueueBase<uint64_t>> q(
        variant::UnboundedQueueBase<uint64_t>::Create("Buckets"));
    ASSERT_NE(q, nullptr);
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (uint64_t i = 1; i <= kEach; ++i) q->Push(uint64_t{p} << 32 | i);
        });
    }
    OrderCheck check(kProducers);
    for (uint64_t taken = 0; taken < kProducers * kEach;) {
        uint64_t v;
        if (q->Pop(&v) != 0) {
            sched_yield();
            continue;
        }
        check.See(Tagged{static_cast<uint32_t>(v >> 32), 0, v & 0xffffffffu});
        ++taken;
    }
    for (auto& t : producers) t.join();
    check.Expect(kEach);
    EXPECT_EQ(q->Size(), 0u);
}

}  // namespace queues_concurrency_test
}  // namespace tuk_impl
