/*
 * Drives the queue through its handles and checks results against the shared header and raw slots.
 * Producers claim a position, fill the slot and publish in claim order; consumers take entries and
 * release them in take order. The cursors claim_seq, publish_seq, read_seq and release_seq hold
 * the next position for each of these steps and start at 1. Push and Pop run both halves of a side
 * in one call. Tests that need a stalled side call one half by hand and later finish it, give up
 * or run a repair.
 */
#include "kit/foundation/mpsc_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace mpsc_queue_test {

// The first slot starts at least one page into the block, so the expected offsets depend on the
// page size of the machine running the test.
const uint64_t kPage = static_cast<uint64_t>(getpagesize());

// With the 8-byte position word in front, an Item needs 48 bytes of a slot, which rounds up to a
// stride of 64.
struct Item {
    uint64_t value;
    char pad[32];
};  // 40 bytes

// Takes the base handle type, so one deleter serves the MPSC, SPMC and sequential queues alike.
struct QueueDeleter {
    void operator()(QueueHandle* q) const { QueueHandle::Free(q); }
};
template <class Q>
using QueuePtr = std::unique_ptr<Q, QueueDeleter>;

// Passes on the null of a refused Create, so callers that vary the sizes check the pointer first.
QueuePtr<MPSCQueue> NewQueue(uint32_t element_size, uint32_t count,
                             QueueFlags flags = kQueueNoFlags) {
    return QueuePtr<MPSCQueue>(MPSCQueue::Create("test_queue", element_size, count, flags));
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(MPSCQueueTest, GeometryOfCreatedQueues) {
    struct Case {
        uint32_t element_size, count, stride, capacity;
    };
    // The stride is the element size plus 8, rounded up to a power of two: 56 + 8 stays 64, while
    // 57 + 8 = 65 becomes 128. The capacity rounds up the same way, 1025 to 2048, and a count of 0
    // selects 8,192.
    const std::vector<Case> cases = {
        {40, 1024, 64, 1024}, {528, 1, 1024, 1}, {56, 4, 64, 4},       {57, 4, 128, 4},
        {0, 2, 8, 2},         {40, 0, 64, 8192}, {40, 1000, 64, 1024}, {40, 1025, 64, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.element_size) + " x " + std::to_string(c.count));
        auto q = NewQueue(c.element_size, c.count);
        ASSERT_NE(q, nullptr);
        const QueueMemoryHeader* h = q->header();
        EXPECT_EQ(h->entry_stride, c.stride);
        EXPECT_EQ(h->capacity, c.capacity);
        // A power-of-two capacity lets position & mask pick the slot, so no division is needed
        // when positions run past the end.
        EXPECT_EQ(h->mask, c.capacity - 1);
        EXPECT_EQ(q->capacity(), c.capacity);
        EXPECT_EQ(q->mask(), c.capacity - 1u);
        EXPECT_EQ(1u << q->stride_shift(), c.stride);
        EXPECT_EQ(q->table_index(), -1);
        EXPECT_EQ(q->claim_snapshot(), 1u);
        EXPECT_EQ(q->read_snapshot(), 1u);
        for (const auto* cursor : {&h->claim_seq, &h->publish_seq, &h->read_seq, &h->release_seq}) {
            EXPECT_EQ(cursor->load(), 1u);
        }
        // Handle, header at 384, slots at max(page, 960), one block.
        const uint64_t head = std::max<uint64_t>(kPage, 960);
        EXPECT_EQ(reinterpret_cast<const char*>(h), reinterpret_cast<const char*>(q.get()) + 384);
        // The offset counts from the header and not from the handle, hence the 384 taken off. With
        // 4,096-byte pages it is 3,712.
        EXPECT_EQ(h->entries_offset, head - 384);
        EXPECT_EQ(q->entries(), reinterpret_cast<const char*>(q.get()) + head);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q.get()) % 64, 0u);
    }
}

TEST(MPSCQueueTest, RefusesSizesBeyondFourGigabytes) {
    // These sizes wrap in 32-bit arithmetic to a block far smaller than the slots.
    EXPECT_EQ(MPSCQueue::Create("big", 1u << 20, 1u << 12), nullptr);  // 8 GiB of slots
    // 2^31 + 8 rounds up to a stride of 2^32, which no longer fits in 32 bits.
    EXPECT_EQ(MPSCQueue::Create("big", 1u << 31, 4), nullptr);
    EXPECT_EQ(MPSCQueue::Create("big", 8, 0xffffffffu), nullptr);
    // 0xfffffff9 + 8 is 2^32 + 1, which 32-bit addition would turn into 1 and so into a tiny
    // stride.
    EXPECT_EQ(MPSCQueue::Create("big", 0xfffffff9u, 1), nullptr);
    uint32_t stride, capacity;
    EXPECT_FALSE(QueueHandle::Geometry(0xfffffff9u, 1, &stride, &capacity));
    EXPECT_FALSE(QueueHandle::Geometry(8, 0x80000001u, &stride, &capacity));
    // 0x80000000 is already a power of two and the largest that fits. Geometry accepts it even
    // though 16 x 2^31 bytes is 32 GiB, so it bounds the stride and the capacity one by one, not
    // their product.
    EXPECT_TRUE(QueueHandle::Geometry(8, 0x80000000u, &stride, &capacity));
}

TEST(MPSCQueueTest, NameIsCutAt255Bytes) {
    QueuePtr<MPSCQueue> q(MPSCQueue::Create(std::string(300, 'n'), 8, 4));
    ASSERT_NE(q, nullptr);
    // Reading the name as a C string also proves that a terminator follows the 255 kept bytes.
    EXPECT_EQ(std::string(q->header()->name), std::string(255, 'n'));
}

TEST(MPSCQueueTest, FullQueueRefusesUntilAPop) {
    auto q = NewQueue(sizeof(Item), 8);
    for (uint64_t i = 0; i < 8; ++i) ASSERT_EQ(q->Push(Item{i, {}}), 0);
    // Positions 1 to 8 are in use, so the ninth push gets 7, the code for a full queue. It must
    // not claim a position first, because a claim without a publish would hold up later producers.
    EXPECT_EQ(q->Push(Item{99, {}}), 7);
    EXPECT_EQ(q->header()->full_count.load(), 1u);
    EXPECT_EQ(q->header()->claim_seq.load(), 9u);  // unchanged by the refusal

    Item out{};
    ASSERT_TRUE(q->Pop(&out));
    EXPECT_EQ(out.value, 0u);
    // One pop frees one slot: position 9 lands in slot 9 & 7 = 1, the one position 1 just left.
    // The loop below then checks the order across the wrap.
    EXPECT_EQ(q->Push(Item{8, {}}), 0);
    for (uint64_t i = 1; i <= 8; ++i) {
        ASSERT_TRUE(q->Pop(&out));
        EXPECT_EQ(out.value, i);
    }
    EXPECT_FALSE(q->Pop(&out));
}

TEST(MPSCQueueTest, ElementsMustFitTheSlot) {
    auto q = NewQueue(8, 4);  // stride 16: 8 element bytes
    // An Item has 40 bytes and the slot has room for 8. The size is checked before the claim, so
    // code 6 leaves claim_seq at 1.
    EXPECT_EQ(q->Push(Item{1, {}}), 6);
    EXPECT_EQ(q->header()->claim_seq.load(), 1u);
    EXPECT_EQ(q->Push(uint64_t{5}), 0);
    Item too_big{};
    // Reading into too large a type fails without consuming the entry; the next Pop still gets the
    // 5.
    EXPECT_FALSE(q->Pop(&too_big));
    uint64_t v = 0;
    EXPECT_TRUE(q->Pop(&v));
    EXPECT_EQ(v, 5u);
}

TEST(MPSCQueueTest, BacklogIsSampledOnlyWhenARefreshFindsEntries) {
    auto q = NewQueue(8, 16, kQueueBacklogRing);
    ASSERT_NE(q->backlog_ring(), nullptr);
    QueueMemoryHeader* h = q->header();
    uint64_t v;
    EXPECT_FALSE(q->Pop(&v));
    EXPECT_EQ(h->backlog_samples.load(), 0u);
    EXPECT_EQ(h->max_backlog.load(), 0u);

    for (uint64_t i = 0; i < 5; ++i) q->Push(i);
    // The first Pop finds its known entries used up, refreshes and sees all five, which gives one
    // sample of 5. The other four are served from that refresh and add no sample.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(q->Pop(&v));
    EXPECT_EQ(h->backlog_samples.load(), 1u);
    EXPECT_EQ(h->max_backlog.load(), 5u);
    EXPECT_EQ(q->backlog_ring()[0], 5u);

    q->Push(uint64_t{1});
    q->Push(uint64_t{2});
    // The consumer has used up what it knew of, so this Pop refreshes again and records 2 in the
    // next ring place.
    ASSERT_TRUE(q->Pop(&v));
    EXPECT_EQ(h->backlog_samples.load(), 2u);
    EXPECT_EQ(q->backlog_ring()[1], 2u);
    EXPECT_EQ(h->max_backlog.load(), 5u);  // only raised
}

TEST(MPSCQueueTest, FlagsAddBuffersThatDuplicatesShare) {
    auto plain = NewQueue(8, 4);
    EXPECT_EQ(plain->backlog_ring(), nullptr);
    EXPECT_EQ(plain->aux_buffer(), nullptr);

    // Combining two flags with | gives an integer, which has to be cast back to the enum type.
    auto q = NewQueue(8, 4, static_cast<QueueFlags>(kQueueBacklogRing | kQueueAuxBuffer));
    ASSERT_NE(q->aux_buffer(), nullptr);
    const auto* aux = static_cast<const unsigned char*>(q->aux_buffer());
    // The auxiliary buffer is 2 MiB long and has to start out zeroed.
    EXPECT_TRUE(std::all_of(aux, aux + (2u << 20), [](unsigned char b) { return b == 0; }));

    // Locals are destroyed in reverse order, so dup goes before q, whose block contains the header
    // both use. Keep duplicates declared after their source.
    QueuePtr<MPSCQueue> dup(MPSCQueue::Duplicate(q.get()));
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->header(), q->header());
    EXPECT_EQ(dup->backlog_ring(), q->backlog_ring());
    EXPECT_EQ(dup->aux_buffer(), q->aux_buffer());
    EXPECT_EQ(dup->table_index(), -1);

    // Both handles work on one queue.
    EXPECT_EQ(dup->Push(uint64_t{42}), 0);
    uint64_t v = 0;
    EXPECT_TRUE(q->Pop(&v));
    EXPECT_EQ(v, 42u);
}

TEST(MPSCQueueTest, CallersHandleGetsASeparateBlock) {
    MPSCQueue handle;
    ASSERT_EQ(MPSCQueue::Create("caller", 40, 16, &handle), &handle);
    const QueueMemoryHeader* h = handle.header();
    // With the handle outside, the block begins with the header. The slots then start at 960 - 384
    // = 576, or at one page if that is larger.
    EXPECT_EQ(h->entries_offset, std::max<uint64_t>(kPage, 576));
    EXPECT_EQ(h->capacity, 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 64, 0u);

    MPSCQueue copy;
    ASSERT_EQ(MPSCQueue::Duplicate(&handle, &copy), &copy);
    EXPECT_EQ(copy.Push(Item{7, {}}), 0);
    Item out{};
    EXPECT_TRUE(handle.Pop(&out));
    EXPECT_EQ(out.value, 7u);

    QueueHandle::Free(&copy);  // owns nothing: only unbinds
    EXPECT_EQ(copy.header(), nullptr);
    // Freeing the copy left this handle bound, so the block is given up here, after its last user.
    QueueHandle::Free(&handle);
    EXPECT_EQ(handle.header(), nullptr);
}

// Each call on an unbound handle has to report failure, by 1, false or null, without reading
// through the missing header.
TEST(MPSCQueueTest, HandleWithoutHeader) {
    MPSCQueue q;
    uint64_t v;
    EXPECT_EQ(q.Push(uint64_t{1}), 1);
    EXPECT_FALSE(q.Pop(&v));
    EXPECT_EQ(q.ClaimEntry(), nullptr);
    EXPECT_EQ(q.TakeEntry(), nullptr);
    EXPECT_EQ(q.ConsumerEndConsistent(true), 1);
    EXPECT_EQ(q.ProducerEndConsistent(), 1);
    EXPECT_EQ(q.Consistent(false), 1);
    EXPECT_EQ(q.Init(nullptr), 1);
    EXPECT_EQ(MPSCQueue::Duplicate(&q), nullptr);
    EXPECT_EQ(DoInit3(&q), 1);
    SCSequentialQueue s;
    EXPECT_EQ(s.Seek(5), 1);
}

// A producer that claimed position 7 and has not published holds up the one that claimed 8;
// the consumer never sees 8 first.
TEST(MPSCQueueTest, PublishingFollowsClaimOrder) {
    auto q = NewQueue(8, 16);
    uint64_t v;
    // Six push and pop pairs move all four cursors to 7, so the next claim gets position 7.
    for (uint64_t i = 1; i <= 6; ++i) {
        q->Push(i);
        q->Pop(&v);
    }
    void* seven = q->ClaimEntry();
    ASSERT_NE(seven, nullptr);
    // The word 8 bytes before the payload holds the position, already written at the claim and
    // before any publish.
    EXPECT_EQ(reinterpret_cast<std::atomic<uint64_t>*>(static_cast<char*>(seven) - 8)->load(), 7u);

    std::atomic<bool> eight_done{false};
    std::thread producer([&] {
        EXPECT_EQ(q->Push(uint64_t{8}), 0);
        eight_done = true;
    });
    // Gives the thread time to finish wrongly. If it has not even started yet, the checks below
    // still hold, so a slow machine cannot make them fail.
    SleepMs(30);
    EXPECT_FALSE(eight_done.load());
    EXPECT_FALSE(q->Pop(&v));
    EXPECT_EQ(q->header()->publish_seq.load(), 7u);

    *static_cast<uint64_t*>(seven) = 7;
    // Committing moves publish_seq from 7 to 8, which is the turn the blocked Push waits for.
    EXPECT_EQ(q->CommitEntry(seven), 0);
    producer.join();
    EXPECT_TRUE(eight_done.load());
    ASSERT_TRUE(q->Pop(&v));
    EXPECT_EQ(v, 7u);
    ASSERT_TRUE(q->Pop(&v));
    EXPECT_EQ(v, 8u);
}

// A producer that gives up waiting for its turn leaves a skip that the consumer steps over:
// the producers behind it and the consumer keep flowing, and the skip is counted.
TEST(MPSCQueueTest, AProducerThatStopsWaitingLeavesNoHole) {
    auto q = NewQueue(8, 8);
    // The stop-waiting flag belongs to a handle and not to the queue, so each producer gets its
    // own: stopping one must not stop the other.
    QueuePtr<MPSCQueue> quitter(MPSCQueue::Duplicate(q.get()));
    QueuePtr<MPSCQueue> patient(MPSCQueue::Duplicate(q.get()));
    void* first = q->ClaimEntry();  // position 1, published late
    ASSERT_NE(first, nullptr);

    std::thread gives_up([&] { EXPECT_EQ(quitter->Push(uint64_t{2}), 5); });
    while (q->header()->claim_seq.load() != 3) SleepMs(1);
    // claim_seq has reached 3, so position 2 is surely claimed by now and the push gives up while
    // holding it.
    quitter->set_stop_waiting(true);
    gives_up.join();
    std::atomic<int> third{-1};
    std::thread waits([&] { third = patient->Push(uint64_t{3}); });  // position 3

    *static_cast<uint64_t*>(first) = 1;
    // Publishing position 1 has to carry the order past the abandoned position 2 as well, or the
    // push at position 3 would wait on.
    ASSERT_EQ(q->CommitEntry(first), 0);
    std::vector<uint64_t> seen;
    uint64_t v;
    for (auto until = std::chrono::steady_clock::now() + zor_test::Scaled(std::chrono::seconds(5));
         seen.size() < 2 && std::chrono::steady_clock::now() < until;) {
        if (q->Pop(&v)) seen.push_back(v);
    }
    if (seen.size() < 2) patient->set_stop_waiting(true);  // lets the test end when wedged
    waits.join();
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(third.load(), 0);
    EXPECT_EQ(q->header()->skip_count.load(), 1u);

    // The slot of the skip takes entries again on the next lap.
    for (uint64_t i = 4; i <= 12; ++i) {
        ASSERT_EQ(q->Push(i), 0);
        ASSERT_TRUE(q->Pop(&v));
        EXPECT_EQ(v, i);
    }
    EXPECT_FALSE(q->Pop(&v));
    const QueueMemoryHeader* h = q->header();
    // Both cursors end at 13: the skipped position counts as released too, so its slot is not lost
    // to the capacity.
    EXPECT_EQ(h->release_seq.load(), h->claim_seq.load());
}

// Skips wait for entries taken earlier and not yet released, so releases stay in order.
TEST(MPSCQueueTest, SkipAfterAnUnreleasedEntry) {
    auto q = NewQueue(8, 8);
    ASSERT_EQ(q->Push(uint64_t{1}), 0);
    // Holding position 1 keeps release_seq at 1, whatever is taken after it.
    void* held = q->TakeEntry();
    ASSERT_NE(held, nullptr);
    void* slow = q->ClaimEntry();  // position 2
    std::thread gives_up([&] {
        QueuePtr<MPSCQueue> quitter(MPSCQueue::Duplicate(q.get()));
        // Setting the flag before the push makes it give up as soon as it finds position 2
        // unpublished. Position 3 is claimed all the same and becomes the skip.
        quitter->set_stop_waiting(true);
        EXPECT_EQ(quitter->Push(uint64_t{3}), 5);  // position 3
    });
    gives_up.join();
    *static_cast<uint64_t*>(slow) = 2;
    ASSERT_EQ(q->CommitEntry(slow), 0);
    void* second = q->TakeEntry();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*static_cast<uint64_t*>(second), 2u);
    // The consumer looks for a skip only after some empty polls; poll well past that.
    auto poll = [&] {
        for (uint64_t i = 0; i < 4 * MPSCQueue::kSkipCheckPolls; ++i) {
            ASSERT_EQ(q->TakeEntry(), nullptr);
        }
    };
    poll();
    EXPECT_EQ(q->header()->skip_count.load(), 0u) << "the skip waits for the releases before it";
    q->ReleaseEntry(held);
    q->ReleaseEntry(second);
    poll();
    EXPECT_EQ(q->header()->skip_count.load(), 1u);
    // The two releases bring the cursor from 1 to 3, and stepping over the skip adds one more.
    EXPECT_EQ(q->header()->release_seq.load(), 4u);
    ASSERT_EQ(q->Push(uint64_t{4}), 0);
    void* fourth = q->TakeEntry();
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(*static_cast<uint64_t*>(fourth), 4u);
}

// A producer that claimed and never published: the one behind it gives up when told to stop
// waiting, and the producer repair lets pushes continue.
TEST(MPSCQueueTest, ProducerRepairDropsAnAbandonedClaim) {
    auto q = NewQueue(8, 16);
    QueueMemoryHeader* h = q->header();
    ASSERT_NE(q->ClaimEntry(), nullptr);  // position 1, never committed

    std::atomic<int> result{-1};
    std::thread waiter([&] { result = q->Push(uint64_t{2}); });
    SleepMs(20);
    EXPECT_EQ(result.load(), -1);
    // The waiter uses this same handle, so the flag reaches the Push that is already waiting.
    q->set_stop_waiting(true);
    waiter.join();
    EXPECT_EQ(result.load(), 5);
    EXPECT_EQ(h->claim_seq.load(), 3u);
    EXPECT_EQ(h->publish_seq.load(), 1u);

    // The repair sets claim_seq back to publish_seq, which drops positions 1 and 2 together. It
    // runs after the join, when no producer is active any more.
    EXPECT_EQ(q->ProducerEndConsistent(), 0);
    EXPECT_EQ(h->claim_seq.load(), 1u);
    q->set_stop_waiting(false);
    EXPECT_EQ(q->Push(uint64_t{10}), 0);
    // This push reuses position 2, which the waiter had given up. The Pop of 11 below shows that
    // the old mark does not hide the new entry.
    EXPECT_EQ(q->Push(uint64_t{11}), 0);
    uint64_t v;
    ASSERT_TRUE(q->Pop(&v));
    EXPECT_EQ(v, 10u);
    ASSERT_TRUE(q->Pop(&v));
    EXPECT_EQ(v, 11u);
    EXPECT_FALSE(q->Pop(&v));
}

// A consumer that took entries and stopped before releasing them.
TEST(MPSCQueueTest, ConsumerRepairRedeliversOrFinishes) {
    for (bool redeliver : {true, false}) {
        SCOPED_TRACE(redeliver ? "redeliver" : "count as finished");
        auto q = NewQueue(8, 4);
        QueueMemoryHeader* h = q->header();
        for (uint64_t i = 1; i <= 4; ++i) ASSERT_EQ(q->Push(i), 0);
        ASSERT_NE(q->TakeEntry(), nullptr);
        ASSERT_NE(q->TakeEntry(), nullptr);
        EXPECT_EQ(h->read_seq.load(), 3u);
        EXPECT_EQ(h->release_seq.load(), 1u);
        // Fullness is measured from release_seq and not from read_seq: 5 - 1 = 4 positions are
        // still in use.
        EXPECT_EQ(q->Push(uint64_t{5}), 7);  // the taken slots are not free yet

        // With true, reading resumes at release_seq, so 1 and 2 come again; with false, they count
        // as released and 3 is next. Either way the slots become free.
        EXPECT_EQ(q->Consistent(redeliver), 0);
        std::vector<uint64_t> seen;
        uint64_t v;
        while (q->Pop(&v)) seen.push_back(v);
        if (redeliver) {
            EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3, 4}));
        } else {
            EXPECT_EQ(seen, (std::vector<uint64_t>{3, 4}));
        }
        EXPECT_EQ(q->Push(uint64_t{5}), 0);
    }
}

TEST(MPSCQueueTest, EntriesAreReleasedInTakeOrder) {
    auto q = NewQueue(8, 4);
    QueueMemoryHeader* h = q->header();
    q->Push(uint64_t{1});
    q->Push(uint64_t{2});
    void* first = q->TakeEntry();
    void* second = q->TakeEntry();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*static_cast<uint64_t*>(second), 2u);
    EXPECT_EQ(q->TakeEntry(), nullptr);

    std::atomic<bool> released{false};
    std::thread releaser([&] {
        // The second entry cannot be released while release_seq is 1, so this call waits until the
        // first one is released.
        q->ReleaseEntry(second);
        released = true;
    });
    SleepMs(20);
    EXPECT_FALSE(released.load());
    EXPECT_EQ(h->release_seq.load(), 1u);
    q->ReleaseEntry(first);
    releaser.join();
    EXPECT_EQ(h->release_seq.load(), 3u);
}

TEST(MPSCQueueTest, SeekMovesAllCursors) {
    QueuePtr<SCSequentialQueue> q(SCSequentialQueue::Create("seek", 8, 16));
    ASSERT_NE(q, nullptr);
    q->Push(uint64_t{1});
    // The entry still queued at position 1 is dropped by the jump, as the failing Pop below shows.
    ASSERT_EQ(q->Seek(100), 0);
    QueueMemoryHeader* h = q->header();
    for (const auto* cursor : {&h->claim_seq, &h->publish_seq, &h->read_seq, &h->release_seq}) {
        EXPECT_EQ(cursor->load(), 100u);
    }
    uint64_t v;
    EXPECT_FALSE(q->Pop(&v));
    ASSERT_EQ(q->Push(uint64_t{77}), 0);
    // Position 100 lies in slot 100 & 15 = 4, which is 64 bytes into the slots; the position word
    // comes first, then the value.
    const char* slot = q->entries() + (100 & 15) * 16;
    EXPECT_EQ(*reinterpret_cast<const uint64_t*>(slot), 100u);
    EXPECT_EQ(*reinterpret_cast<const uint64_t*>(slot + 8), 77u);
    ASSERT_TRUE(q->Pop(&v));
    EXPECT_EQ(v, 77u);

    // Back to 0, a position like any other.
    ASSERT_EQ(q->Seek(0), 0);
    ASSERT_EQ(q->Push(uint64_t{3}), 0);
    ASSERT_TRUE(q->Pop(&v));
    EXPECT_EQ(v, 3u);
}

TEST(MPSCQueueTest, DoInit3ClearsOnlyTheDefaultSixteenByteGeometry) {
    auto q = NewQueue(8, 0);  // 8,192 slots of 16 bytes
    // Leaves a position word and a value that are not zero, so that the clearing can be seen.
    q->Push(uint64_t{0xabcdef});
    EXPECT_EQ(DoInit3(q.get()), 0);
    const char* e = q->entries();
    EXPECT_TRUE(std::all_of(e, e + 8192 * 16, [](char b) { return b == 0; }));

    auto other = NewQueue(8, 4096);
    other->Push(uint64_t{0xabcdef});
    EXPECT_EQ(DoInit3(other.get()), 1);
    // Position 1 lies in slot 1: 16 bytes for slot 0 plus 8 for the position word. The refused
    // call must leave the value there.
    EXPECT_EQ(*reinterpret_cast<const uint64_t*>(other->entries() + 16 + 8), 0xabcdefu);
}

TEST(MPSCQueueTest, SPMCQueueSharesLayoutAndRepairs) {
    QueuePtr<SPMCQueue> q(SPMCQueue::Create("spmc", 40, 100));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->capacity(), 128u);
    EXPECT_EQ(q->entry_stride(), 64u);
    QueuePtr<SPMCQueue> dup(SPMCQueue::Duplicate(q.get()));
    ASSERT_NE(dup, nullptr);
    // Sets up a stall at both ends: positions 3 and 4 taken but not released, 6 to 8 claimed but
    // not published. The repair brings read_seq back to 3 and claim_seq back to 6.
    q->header()->read_seq = 5;
    q->header()->release_seq = 3;
    q->header()->publish_seq = 6;
    q->header()->claim_seq = 9;
    EXPECT_EQ(dup->Consistent(true), 0);
    EXPECT_EQ(q->header()->read_seq.load(), 3u);
    EXPECT_EQ(q->header()->claim_seq.load(), 6u);
}

}  // namespace mpsc_queue_test
}  // namespace tuk_impl
