/*
 * Checks the bounded ring queues and the unbounded block queue, from memory layout to blocking
 * waits. A bounded queue object is a view of a page-aligned region that begins with a header;
 * views made from one header share its elements, but each has its own closed flag. In the return
 * codes 0 means done, 7 full, 2 empty and 1 a wait ended by closing. Blocking calls run in a
 * second thread whose result keeps its starting value while it waits, until the main thread makes
 * room, adds an element or closes the view.
 */
#include "kit/foundation/variant_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace variant {
namespace variant_queue_test {

using PtrQueue = QueueBase<void*, VariantQueueHeader, MPSCQueue>;
using IntQueue = QueueBase<uint64_t, VariantQueueHeader, MPMCQueue>;
using LocalQueue = QueueBase<uint64_t, ThreadLocalQueueHeader, ThreadLocalQueue>;
using Closed = IntQueue::OnClosed;

const int64_t kPage = getpagesize();

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::unique_ptr<IntQueue> NewIntQueue(uint32_t count) {
    return std::unique_ptr<IntQueue>(IntQueue::Create("ints", count));
}

// The slot count is rounded up to a power of two and is at least 2, so 1000 gives 1024 and 0 gives
// 2. A slot holds an 8-byte stamp plus the element, again rounded up to a power of two: 56 + 8
// fits 64 exactly, while 57 + 8 = 65 needs 128.
TEST(VariantQueueTest, CreateRoundsAndLaysOutSlots) {
    struct Case {
        uint32_t count, element_size;
        int32_t slots, slot_size;
    };
    const std::vector<Case> cases = {
        {1000, 8, 1024, 16}, {0, 8, 2, 16}, {1, 8, 2, 16},  {2, 8, 2, 16},
        {3, 24, 4, 32},      {8, 8, 8, 16}, {4, 56, 4, 64}, {4, 57, 4, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.element_size));
        std::unique_ptr<PtrQueue> q(PtrQueue::Create("layout", c.count, c.element_size));
        ASSERT_NE(q, nullptr);
        VariantQueueHeader* h = q->header();
        EXPECT_EQ(h->count, c.slots);
        // With a power-of-two count, the mask turns a growing index into a slot number: for 4
        // slots, index 10 & 3 is slot 2.
        EXPECT_EQ(h->mask, static_cast<uint32_t>(c.slots - 1));
        EXPECT_EQ(h->slot_size, c.slot_size);
        EXPECT_EQ(h->slots_offset, kPage);
        EXPECT_EQ(h->attach_count.load(), 1);
        // Both indices start two laps in, at 8 for 4 slots. Being equal, they describe an empty
        // queue.
        EXPECT_EQ(h->producer_index.load(), 2u * c.slots);
        EXPECT_EQ(h->consumer_index.load(), 2u * c.slots);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % kPage, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q.get()) % 64, 0u);
        const char* slots = reinterpret_cast<const char*>(h) + h->slots_offset;
        for (int32_t i = 0; i < c.slots; ++i) {
            // Each fresh stamp is the negative of the index that would have used the slot one lap
            // before the start. With 4 slots the first index is 8, so slot 0 holds -4 and slot 3
            // holds -7.
            EXPECT_EQ(*reinterpret_cast<const int64_t*>(slots + i * c.slot_size), -(c.slots + i));
        }
        EXPECT_STREQ(h->name, "layout");
    }
    std::unique_ptr<PtrQueue> named(PtrQueue::Create(std::string(400, 'x'), 2));
    // Longer names are cut to 255 characters rather than refused.
    EXPECT_EQ(std::string(named->header()->name), std::string(255, 'x'));

    EXPECT_EQ(PtrQueue::Create("small", 4, 4), nullptr);  // below the element size
    // This count is already a power of two, so it is refused for its size and not for its
    // rounding.
    EXPECT_EQ(PtrQueue::Create("huge", 0x80000000u), nullptr);
    EXPECT_EQ(PtrQueue::Create(nullptr), nullptr);
}

TEST(VariantQueueTest, SingleProducerFullAndEmpty) {
    auto q = NewIntQueue(4);
    uint64_t v;
    EXPECT_EQ(q->Pop(&v), 2);
    // All 4 slots can be filled; none is kept spare to tell full from empty.
    for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(q->Push(i), 0);
    EXPECT_EQ(q->Push(9), 7);
    EXPECT_EQ(q->Size(), 4u);
    for (uint64_t i = 0; i < 4; ++i) {
        ASSERT_EQ(q->Pop(&v), 0);
        EXPECT_EQ(v, i);
    }
    EXPECT_EQ(q->Pop(&v), 2);
    // Around the ring several times.
    for (uint64_t i = 0; i < 20; ++i) {
        // Twenty single-element trips over 4 slots make five laps, so each slot is reused with a
        // new index each time.
        ASSERT_EQ(q->Push(i), 0);
        ASSERT_EQ(q->Pop(&v), 0);
        EXPECT_EQ(v, i);
    }
    EXPECT_EQ(q->Size(), 0u);
}

// ElementAt counts from the consumer index and removes nothing. It gives null where no element has
// been published.
TEST(VariantQueueTest, ElementAtPeeksAndWraps) {
    auto q = NewIntQueue(4);
    EXPECT_EQ(q->ElementAt(0), nullptr);
    for (uint64_t i = 10; i < 14; ++i) q->Push(i);
    for (uint64_t i = 0; i < 4; ++i) {
        ASSERT_NE(q->ElementAt(i), nullptr);
        EXPECT_EQ(*q->ElementAt(i), 10 + i);
    }
    EXPECT_EQ(q->ElementAt(4), q->ElementAt(0));  // count wraps to the head

    // Removes the head, 10, without handing it out. Offset 3 then falls on the slot just freed,
    // which reads as null until 14 is pushed into it.
    q->UnsafeDrop();
    EXPECT_EQ(*q->ElementAt(0), 11u);
    EXPECT_EQ(q->ElementAt(3), nullptr);
    EXPECT_EQ(q->Size(), 3u);
    EXPECT_EQ(q->Push(14), 0);
    uint64_t v;
    for (uint64_t want = 11; want <= 14; ++want) {
        ASSERT_EQ(q->Pop(&v), 0);
        EXPECT_EQ(v, want);
    }
}

TEST(VariantQueueTest, ConcurrentPushReportsFullAndWaitingPushWaits) {
    auto q = NewIntQueue(2);
    EXPECT_EQ(q->PushConcurrent(1), 0);
    EXPECT_EQ(q->PushConcurrent(2), 0);
    EXPECT_EQ(q->PushConcurrent(3), 7);

    std::atomic<int> result{-1};
    std::thread waiter([&] { result = q->PushWait(3, Closed::kRetakeTicket); });
    SleepMs(20);
    EXPECT_EQ(result.load(), -1);
    uint64_t v;
    // Taking 1 frees the slot that the blocked push of 3 needs, and 3 then queues behind 2.
    ASSERT_EQ(q->PopConcurrent(&v), 0);
    EXPECT_EQ(v, 1u);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    for (uint64_t want : {2, 3}) {
        ASSERT_EQ(q->PopConcurrent(&v), 0);
        EXPECT_EQ(v, want);
    }
    EXPECT_EQ(q->PopConcurrent(&v), 2);
}

// A run longer than the room left goes in as far as there is room, in order across the wrap,
// and waits for the rest; a closed view stops that wait.
TEST(VariantQueueTest, PushWaitManyFillsInOrderAndWaitsForRoom) {
    auto q = NewIntQueue(4);
    uint64_t v;
    ASSERT_EQ(q->PushConcurrent(1), 0);
    ASSERT_EQ(q->PushConcurrent(2), 0);
    ASSERT_EQ(q->PopConcurrent(&v), 0);
    ASSERT_EQ(q->PopConcurrent(&v), 0);  // the next run starts mid-ring and wraps

    // Both indices have moved on by two, so the run starts in slot 2: 10 and 11 go into slots 2
    // and 3, 12 and 13 wrap into slots 0 and 1, and 14 and 15 wait for pops.
    const uint64_t run[6] = {10, 11, 12, 13, 14, 15};
    std::atomic<int> result{-1};
    std::thread pusher([&] { result = q->PushWaitMany(run, 6, Closed::kRetakeTicket); });
    const auto deadline = std::chrono::steady_clock::now() + zor_test::Scaled(std::chrono::seconds(10));
    std::vector<uint64_t> got;
    // These pops are what lets the pusher finish, since six elements do not fit in 4 slots.
    while (got.size() < 6 && std::chrono::steady_clock::now() < deadline) {
        if (q->PopConcurrent(&v) == 0) {
            got.push_back(v);
        } else {
            SleepMs(1);
        }
    }
    pusher.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(got, std::vector<uint64_t>(run, run + 6));
    EXPECT_EQ(q->Size(), 0u);

    // Full, then closed while waiting: kStopWaiting gives up and leaves the rest unpushed.
    const uint64_t more[6] = {20, 21, 22, 23, 24, 25};
    std::thread closer([&] {
        SleepMs(20);
        q->set_closed(true);
    });
    // The result says only that the run was cut short, not how much of it went in. Here 20 to 23
    // are queued, and 24 and 25 stay with the caller.
    EXPECT_EQ(q->PushWaitMany(more, 6, Closed::kStopWaiting), 1);
    closer.join();
    EXPECT_EQ(q->Size(), 4u);
    for (uint64_t want : {20, 21, 22, 23}) {
        ASSERT_EQ(q->PopConcurrent(&v), 0);
        EXPECT_EQ(v, want);
    }
}

TEST(VariantQueueTest, ClosedViewStopsOnlyAWaitingPush) {
    auto q = NewIntQueue(2);
    q->set_closed(true);
    // With room, a closed view still queues, under either rule.
    EXPECT_EQ(q->PushWait(1, Closed::kStopWaiting), 0);
    EXPECT_EQ(q->PushWait(2, Closed::kRetakeTicket), 0);

    std::atomic<int> result{-1};
    q->set_closed(false);
    std::thread waiter([&] { result = q->PushWait(3, Closed::kStopWaiting); });
    SleepMs(20);
    EXPECT_EQ(result.load(), -1);
    q->set_closed(true);
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    uint64_t v;
    // Closing the view stops the waiting push but leaves queued elements readable.
    ASSERT_EQ(q->Pop(&v), 0);
    EXPECT_EQ(v, 1u);
}

// ClaimWait reserves the next index, reports it as a position and returns the element's address to
// write to. Publish with that position then makes the element visible. Claims may be published out
// of order, but consumers still receive them in claim order.
TEST(VariantQueueTest, ClaimedElementIsFilledInPlaceAndSeenOnlyAfterPublish) {
    auto q = NewIntQueue(2);
    uint64_t first = 0, second = 0;
    uint64_t* a = q->ClaimWait(&first);
    uint64_t* b = q->ClaimWait(&second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(second, first + 1);
    *b = 22;
    q->Publish(second);
    // The older claim is still being filled: nothing at the consumer index yet.
    EXPECT_EQ(q->ElementAt(0), nullptr);
    *a = 11;
    q->Publish(first);
    uint64_t v = 0;
    for (uint64_t want : {11, 22}) {
        ASSERT_EQ(q->Pop(&v), 0);
        EXPECT_EQ(v, want);
    }

    // A full queue makes the claim wait; closing the view gives it up.
    EXPECT_EQ(q->PushWait(1, Closed::kStopWaiting), 0);
    EXPECT_EQ(q->PushWait(2, Closed::kStopWaiting), 0);
    std::atomic<int> state{0};
    std::thread waiter([&] {
        uint64_t pos = 0;
        // State 1 means a slot was claimed and 2 that the claim returned null; 0 means it is still
        // waiting.
        state = q->ClaimWait(&pos) ? 1 : 2;
    });
    SleepMs(20);
    EXPECT_EQ(state.load(), 0);
    q->set_closed(true);
    waiter.join();
    EXPECT_EQ(state.load(), 2);
}

// Waits that end on a closed view leave no index behind: the queue keeps flowing.
TEST(VariantQueueTest, AbandonedWaitsLeaveNoHole) {
    auto q = NewIntQueue(2);
    // A second view of the same region. Closing it affects only calls made through it, so q still
    // pushes and pops as usual.
    std::unique_ptr<IntQueue> closed(IntQueue::Create(q->header()));
    closed->set_closed(true);
    uint64_t v = 0;

    // A push that stops waiting on a full queue.
    ASSERT_EQ(q->PushConcurrent(1), 0);
    ASSERT_EQ(q->PushConcurrent(2), 0);
    // Had the abandoned push kept an index, no one would publish it and the consumer would stop
    // there. The later push and pop of 4 show that the sequence has no gap.
    EXPECT_EQ(closed->PushWait(3, Closed::kStopWaiting), 1);
    for (uint64_t want : {1, 2}) {
        ASSERT_EQ(q->PopConcurrent(&v), 0);
        EXPECT_EQ(v, want);
    }
    ASSERT_EQ(q->PushConcurrent(4), 0);
    ASSERT_EQ(q->PopConcurrent(&v), 0);
    EXPECT_EQ(v, 4u);

    // A claim that stops waiting on a full queue.
    ASSERT_EQ(q->PushConcurrent(11), 0);
    ASSERT_EQ(q->PushConcurrent(12), 0);
    uint64_t position = 0;
    EXPECT_EQ(closed->ClaimWait(&position), nullptr);
    for (uint64_t want : {11, 12}) {
        ASSERT_EQ(q->PopConcurrent(&v), 0);
        EXPECT_EQ(v, want);
    }
    ASSERT_EQ(q->PushConcurrent(13), 0);
    ASSERT_EQ(q->PopConcurrent(&v), 0);
    EXPECT_EQ(v, 13u);

    // A pop that stops waiting on an empty queue.
    EXPECT_EQ(closed->PopWait(&v), 1);
    ASSERT_EQ(q->PushConcurrent(5), 0);
    ASSERT_EQ(q->PopConcurrent(&v), 0);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(q->Size(), 0u);

    // A push that keeps trying on a closed view takes no index until a slot is free.
    ASSERT_EQ(q->PushConcurrent(6), 0);
    ASSERT_EQ(q->PushConcurrent(7), 0);
    std::atomic<bool> done{false};
    std::thread retaker([&] {
        // Under kRetakeTicket a closed flag does not end the wait, so this call returns only once
        // a slot is free.
        closed->PushWait(8, Closed::kRetakeTicket);
        done = true;
    });
    SleepMs(20);
    // The size is still 2, so the waiting push has not reserved an index yet.
    EXPECT_EQ(q->Size(), 2u);
    ASSERT_EQ(q->PopConcurrent(&v), 0);
    EXPECT_EQ(v, 6u);
    for (auto until = std::chrono::steady_clock::now() + zor_test::Scaled(std::chrono::seconds(5));
         !done && std::chrono::steady_clock::now() < until;)
        SleepMs(1);
    if (!done) {
        // Wedged: the thread spins on for good, so its queue must outlive the test.
        retaker.detach();
        closed.release();
        q.release();
        FAIL() << "the waiting push never got a slot";
    }
    retaker.join();
    for (uint64_t want : {7, 8}) {
        ASSERT_EQ(q->PopConcurrent(&v), 0);
        EXPECT_EQ(v, want);
    }
    EXPECT_EQ(q->Size(), 0u);
}

TEST(VariantQueueTest, WaitingPopWaitsForAnElement) {
    auto q = NewIntQueue(4);
    std::atomic<int> result{-1};
    uint64_t got = 0;
    std::thread taker([&] { result = q->PopWait(&got); });
    SleepMs(20);
    EXPECT_EQ(result.load(), -1);
    q->PushWait(77, Closed::kStopWaiting);
    taker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(got, 77u);

    // The result is still 0 from the first pop, so reading 1 afterwards shows that closing ended
    // this one.
    std::thread closed_taker([&] { result = q->PopWait(&got); });
    SleepMs(20);
    q->set_closed(true);
    closed_taker.join();
    EXPECT_EQ(result.load(), 1);
}

TEST(VariantQueueTest, ViewsShareTheRegionAndTheLastOneFreesIt) {
    std::unique_ptr<IntQueue> first(IntQueue::Create("shared", 4));
    std::unique_ptr<IntQueue> second(IntQueue::Create(first->header()));
    ASSERT_NE(second, nullptr);
    // The pointer goes into the shared region and stays valid only while some view is attached.
    // Reading the count after the first view is gone relies on the second.
    VariantQueueHeader* h = first->header();
    EXPECT_EQ(h->attach_count.load(), 2);

    first->set_closed(true);  // a view's own flag
    EXPECT_FALSE(second->closed());

    first->Push(5);
    first.reset();
    EXPECT_EQ(h->attach_count.load(), 1);  // still there
    uint64_t v;
    ASSERT_EQ(second->Pop(&v), 0);
    EXPECT_EQ(v, 5u);
    second.reset();  // frees the region; ASan reports a leak otherwise
}

// The thread-local header and queue kind keep the same rules: 3 rounds up to 4 slots, a fifth push
// reports full, and elements leave in order.
TEST(VariantQueueTest, ThreadLocalKind) {
    std::unique_ptr<LocalQueue> q(LocalQueue::Create("active0", 3));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->count(), 4u);
    EXPECT_EQ(q->header()->slots_offset, kPage);
    for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(q->Push(i), 0);
    EXPECT_EQ(q->Push(4), 7);
    uint64_t v;
    for (uint64_t i = 0; i < 4; ++i) {
        ASSERT_EQ(q->Pop(&v), 0);
        EXPECT_EQ(v, i);
    }
    EXPECT_EQ(q->Pop(&v), 2);
}

struct Entry {
    uint64_t time;
    uint32_t amount;
};

TEST(VariantQueueTest, StructElementsUseWiderSlots) {
    using EntryQueue = QueueBase<Entry, VariantQueueHeader, SPSCQueue>;
    std::unique_ptr<EntryQueue> q(EntryQueue::Create("constant instance", 3));
    ASSERT_NE(q, nullptr);
    // Entry takes 16 bytes with its padding. Adding the 8-byte stamp makes 24, which rounds up to
    // 32.
    EXPECT_EQ(q->header()->slot_size, 32);
    EXPECT_EQ(q->Push(Entry{100, 7}), 0);
    Entry e{};
    ASSERT_EQ(q->Pop(&e), 0);
    EXPECT_EQ(e.time, 100u);
    EXPECT_EQ(e.amount, 7u);
}

using Unbounded = UnboundedQueueBase<uint64_t>;

TEST(UnboundedQueueTest, KeepsOrderAcrossBlocks) {
    std::unique_ptr<Unbounded> q(Unbounded::Create("Buckets"));
    ASSERT_NE(q, nullptr);
    uint64_t v;
    EXPECT_EQ(q->Pop(&v), 2);
    // Several rounds through more than two blocks, so blocks come back from the pool.
    uint64_t next_in = 1, next_out = 1;
    // The numbers run on from round to round instead of starting over, so a lost, repeated or
    // stale element from a reused block would break the sequence.
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 2500; ++i) q->Push(next_in++);
        EXPECT_EQ(q->Size(), 2500u);
        while (q->Pop(&v) == 0) {
            ASSERT_EQ(v, next_out);
            ++next_out;
        }
        EXPECT_EQ(next_out, next_in);
        EXPECT_EQ(q->Size(), 0u);
    }
}

TEST(UnboundedQueueTest, NewNodeIsCleared) {
    std::unique_ptr<Unbounded> q(Unbounded::Create("Constants"));
    QNode* n = q->NewNode();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->next.load(), nullptr);
    for (const auto& s : n->slots) ASSERT_EQ(s.seq.load(), 0u);
    // The node was never linked into the queue, so the test deletes it itself.
    delete n;
}

}  // namespace variant_queue_test
}  // namespace variant
}  // namespace tuk_impl
