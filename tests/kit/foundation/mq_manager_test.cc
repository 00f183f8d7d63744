/*
 * Checks a table of queues kept in one named shared memory segment. The segment holds the table
 * header, then 4,160 queue headers of equal stride, then one pool of element slots that queues
 * take from in creation order. A manager creates queues or attaches them by number or name, and
 * hands out handles that tests free separately; freeing a handle leaves the queue in the table.
 * Other tests damage the table to see attaching refused, and the last one runs a producer in a
 * forked child.
 */
#include "kit/foundation/mq_manager.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/shm_factory.h"
#include "tests/kit/foundation/shm_mappings.h"
#include "tests/support/time_scale.h"
#include "tests/support/unique_name.h"

namespace tuk_impl {
namespace mq_manager_test {

const uint32_t kPage = static_cast<uint32_t>(getpagesize());
// The table header takes one stride and so does each queue header, so with 4,096-byte pages each
// starts on a page of its own.
const uint32_t kHeaderStride = std::max<uint32_t>(kPage, 576);

struct QueueDeleter {
    void operator()(MPSCQueue* q) const { QueueHandle::Free(q); }
};
using QueuePtr = std::unique_ptr<MPSCQueue, QueueDeleter>;

// A table segment removed with everything this process mapped of it.
class MQManagerTest : public ::testing::Test {
protected:
    // Runs after the test body, when its managers and handles are gone. The result of the unlink
    // is ignored because some tests have already removed the segment.
    ~MQManagerTest() override {
        ShmFactory::Detach(name_);
        shm_unlink(name_.c_str());
    }
    std::unique_ptr<MQManager> NewTable(uint32_t element_size, uint32_t per_slot, uint32_t extra) {
        return std::unique_ptr<MQManager>(MQManager::Create(name_, element_size, per_slot, extra));
    }
    std::string name_ = zor_test::UniqueName("mq_table");
};

TEST_F(MQManagerTest, CreateLaysOutTheTable) {
    // Two slots for each of the 4,160 possible queues plus 0 extra gives the 8,320 checked below.
    auto m = NewTable(40, 2, 0);
    ASSERT_NE(m, nullptr);
    const MQTable* t = m->table();
    EXPECT_EQ(t->queue_count.load(), 0u);
    EXPECT_EQ(t->element_size, 40u);
    EXPECT_EQ(t->header_stride, kHeaderStride);
    EXPECT_EQ(t->total_elements, 8320u);
    EXPECT_EQ(t->used_elements, 0u);
    EXPECT_EQ(m->element_stride(), 64u);
    // The slots take 64 x 8,320 bytes, and 4,161 strides hold the table header and the 4,160 queue
    // headers. With 4,096-byte pages that is 17,575,936 bytes.
    EXPECT_EQ(ShmFactory::Size(name_), int64_t{64} * 8320 + int64_t{4161} * kHeaderStride);
    EXPECT_STREQ(m->name(), name_.c_str());

    // CreateExt takes the pool size in bytes: the 63 odd bytes do not fill another 64-byte slot
    // and are dropped. This name differs from name_, so the fixture does not remove it and the
    // test must.
    std::unique_ptr<MQManager> ext(MQManager::CreateExt(name_ + "x", 40, 64ull * 4160 * 3 + 63));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->table()->total_elements, 3u * 4160);
    // False means that the removal worked; true would report a failure.
    EXPECT_FALSE(MQManager::Destroy(name_ + "x"));
}

TEST_F(MQManagerTest, RefusesLongNamesAndExistingTables) {
    EXPECT_EQ(MQManager::Create(std::string(256, 't'), 8, 1, 0), nullptr);
    EXPECT_EQ(MQManager::Attach(std::string(256, 't')), nullptr);
    auto m = NewTable(8, 1, 0);
    ASSERT_NE(m, nullptr);
    // Create does not fall back to attaching: a name in use gives null and leaves the existing
    // table alone.
    EXPECT_EQ(MQManager::Create(name_, 8, 1, 0), nullptr);
    EXPECT_EQ(MQManager::Attach(zor_test::UniqueName("mq_missing")), nullptr);
    // More slots than a 32-bit count holds.
    EXPECT_EQ(MQManager::Create(name_ + "big", 8, 0xffffffffu, 0), nullptr);
}

TEST_F(MQManagerTest, QueuesTakeSlotsInCreationOrder) {
    auto m = NewTable(40, 1, 100);
    ASSERT_NE(m, nullptr);
    QueuePtr a(m->CreateSharedMPSCQueue("a", 16));
    QueuePtr b(m->CreateSharedMPSCQueue("b", 30));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->table_index(), 0);
    EXPECT_EQ(b->table_index(), 1);
    EXPECT_EQ(b->capacity(), 32u);
    EXPECT_EQ(m->table()->queue_count.load(), 2u);
    // Capacities are charged after rounding: 16 + 32 = 48 slots, not 16 + 30.
    EXPECT_EQ(m->table()->used_elements, 48u);

    // entries_offset counts from each queue's own header.
    char* table = reinterpret_cast<char*>(m->table());
    char* slots = table + uint64_t{kHeaderStride} * 4161;
    EXPECT_EQ(reinterpret_cast<char*>(a->header()), table + kHeaderStride);
    EXPECT_EQ(reinterpret_cast<char*>(b->header()), table + 2 * kHeaderStride);
    EXPECT_EQ(a->entries(), slots);
    EXPECT_EQ(b->entries(), slots + 16 * 64);
    // The header of b sits at stride 2 and the pool at stride 4,161, so 4,159 strides lie between
    // them. The 16 slots of a, 64 bytes each, come on top.
    EXPECT_EQ(b->header()->entries_offset, uint64_t{4159} * kHeaderStride + 16 * 64);
    EXPECT_STREQ(b->header()->name, "b");
    EXPECT_EQ(b->header()->claim_seq.load(), 1u);
    EXPECT_EQ(b->header()->release_seq.load(), 1u);
}

TEST_F(MQManagerTest, CreationStopsAtTheSlotAndQueueLimits) {
    // With nothing set aside per queue, the pool holds just the 10 extra slots.
    auto m = NewTable(8, 0, 10);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(QueuePtr(m->CreateSharedMPSCQueue("too_big", 16)), nullptr);
    EXPECT_EQ(QueuePtr(m->CreateSharedMPSCQueue("default", 0)), nullptr);  // 8,192 slots
    // Takes 8 of the 10 slots. The request for 4 then fails, but 2 still fit, so a refusal uses up
    // neither slots nor a queue number.
    EXPECT_NE(QueuePtr(m->CreateSharedMPSCQueue("eight", 8)), nullptr);
    EXPECT_EQ(QueuePtr(m->CreateSharedMPSCQueue("four", 4)), nullptr);
    EXPECT_NE(QueuePtr(m->CreateSharedMPSCQueue("two", 2)), nullptr);
    EXPECT_EQ(m->table()->queue_count.load(), 2u);
    EXPECT_EQ(m->table()->used_elements, 10u);
}

TEST_F(MQManagerTest, TableHoldsAtMost4160Queues) {
    auto m = NewTable(8, 2, 0);
    ASSERT_NE(m, nullptr);
    for (uint32_t i = 0; i < MQManager::kMaxQueues; ++i) {
        // The handle is freed at the end of each turn, yet the queue and its two slots stay taken,
        // which is how the table fills up.
        QueuePtr q(m->CreateSharedMPSCQueue("q" + std::to_string(i), 2));
        ASSERT_NE(q, nullptr) << i;
    }
    EXPECT_EQ(m->table()->used_elements, 8320u);
    // By now both limits are reached: 4,160 queues, and all 8,320 slots in use.
    EXPECT_EQ(QueuePtr(m->CreateSharedMPSCQueue("one_more", 1)), nullptr);
    EXPECT_EQ(m->table()->queue_count.load(), 4160u);
    QueuePtr last(m->AttachSharedMPSCQueue("q4159"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->table_index(), 4159);
}

TEST_F(MQManagerTest, DuplicateNamesDependOnTheScan) {
    auto m = NewTable(8, 1, 64);
    QueuePtr first(m->CreateSharedMPSCQueue("dup", 4));
    QueuePtr second(m->CreateSharedMPSCQueue("dup", 4));  // not mapped yet: a second queue
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->table_index(), 1);
    EXPECT_NE(second->header(), first->header());

    // The scan maps the queues already in the table. From then on a lookup by name finds them, and
    // creating a known name attaches to it.
    EXPECT_EQ(m->IterateMQTable(), m.get());
    QueuePtr found(m->AttachSharedMPSCQueue("dup"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->table_index(), 0);  // the first of the name wins

    QueuePtr third(m->CreateSharedMPSCQueue("dup", 4));  // mapped now: attaches
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->table_index(), 0);
    EXPECT_EQ(m->table()->queue_count.load(), 2u);
}

TEST_F(MQManagerTest, AttachByNumberAndName) {
    auto m = NewTable(8, 1, 64);
    QueuePtr q(m->CreateSharedMPSCQueue("work", 8));
    // One queue exists, so number 0 is the last valid one.
    EXPECT_EQ(QueuePtr(m->AttachSharedMPSCQueue(1)), nullptr);
    EXPECT_EQ(QueuePtr(m->AttachSharedMPSCQueue("absent")), nullptr);

    std::unique_ptr<MQManager> other(MQManager::Attach(name_));
    ASSERT_NE(other, nullptr);
    // The attaching manager works out the stride from the stored element size: 8 + 8 = 16.
    EXPECT_EQ(other->element_stride(), 16u);
    QueuePtr by_name(other->AttachSharedMPSCQueue("work"));
    QueuePtr by_number(m->AttachSharedMPSCQueue(0u));
    ASSERT_TRUE(by_name && by_number);
    EXPECT_EQ(by_name->table_index(), 0);

    EXPECT_EQ(q->Push(uint64_t{11}), 0);
    EXPECT_EQ(by_number->Push(uint64_t{12}), 0);
    uint64_t v = 0;
    // The pushes went through two other handles, one from another manager's table view. Taking
    // both values here in push order shows that all of them share one set of cursors.
    ASSERT_TRUE(by_name->Pop(&v));
    EXPECT_EQ(v, 11u);
    ASSERT_TRUE(by_name->Pop(&v));
    EXPECT_EQ(v, 12u);
}

TEST_F(MQManagerTest, AttachRefusesTablesThatDoNotFitTheirSegment) {
    // A plain segment is not a table.
    const std::string plain = zor_test::UniqueName("mq_plain");
    ASSERT_NE(ShmFactory::Create(plain, 64), nullptr);
    EXPECT_EQ(MQManager::Attach(plain), nullptr);
    EXPECT_EQ(zor_test::ShmMappings(plain), 1) << "a refused attach leaves no mapping";
    EXPECT_EQ(ShmFactory::Destroy(plain), 0);

    auto m = NewTable(8, 1, 64);
    // 2^30 slots of 16 bytes would need 16 GiB, far more than the segment has. Ten refused
    // attempts must still leave a single mapping, so a failed attach has to undo its own.
    m->table()->total_elements = 1u << 30;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(MQManager::Attach(name_), nullptr);
    EXPECT_EQ(zor_test::ShmMappings(name_), 1);
    // Restores the true count, 4,160 x 1 + 64, because the queue created next needs a valid table.
    m->table()->total_elements = 4160 + 64;

    // A queue header pointing outside the segment is not attached.
    QueuePtr q(m->CreateSharedMPSCQueue("bad", 4));
    q->header()->entries_offset = 1ull << 40;
    EXPECT_EQ(QueuePtr(m->AttachSharedMPSCQueue(0u)), nullptr);
    // Puts back the right offset for queue 0, 4,161 - 1 strides, so that the capacity of 3, not a
    // power of two, is the one thing wrong.
    q->header()->entries_offset = uint64_t{4160} * kHeaderStride;
    q->header()->capacity = 3;
    EXPECT_EQ(QueuePtr(m->AttachSharedMPSCQueue(0u)), nullptr);
}

TEST_F(MQManagerTest, DestroyReportsOnlyAFailedRemoval) {
    // Removing a table that does not exist is not an error.
    EXPECT_FALSE(MQManager::Destroy(zor_test::UniqueName("mq_missing")));
    auto m = NewTable(8, 1, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(MQManager::Destroy(name_));
    EXPECT_EQ(ShmFactory::Size(name_), -1);
    // The name is gone, but this process still has the segment mapped, and detaching by name still
    // succeeds.
    EXPECT_EQ(MQManager::Detach(name_), 0);
}

// A forked child attaches the table by name and pushes; the parent takes everything in order.
TEST_F(MQManagerTest, QueueWorksAcrossProcesses) {
    constexpr uint64_t kCount = 100000;
    auto m = NewTable(8, 1, 1024);
    ASSERT_NE(m, nullptr);
    QueuePtr consumer(m->CreateSharedMPSCQueue("xproc", 1024));
    ASSERT_NE(consumer, nullptr);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        MQManager* attached = MQManager::Attach(name_);
        MPSCQueue* q = attached ? attached->AttachSharedMPSCQueue("xproc") : nullptr;
        // The child leaves by _exit on both paths. A normal return would run the fixture's
        // destructor and unlink the table the parent is reading.
        if (!q) _exit(2);
        for (uint64_t i = 1; i <= kCount; ++i) {
            // Retries as long as the queue is full. Another error code ends the loop and drops the
            // value, which the parent then notices as a gap.
            while (q->Push(i) == 7) {
            }
        }
        _exit(0);
    }

    // Given up only once no value came for a while: a busy machine slows the child down.
    const auto quiet = zor_test::Scaled(std::chrono::seconds(10));
    auto deadline = std::chrono::steady_clock::now() + quiet;
    uint64_t expected = 1;
    bool in_order = true;
    while (expected <= kCount && std::chrono::steady_clock::now() < deadline) {
        uint64_t v;
        if (!consumer->Pop(&v)) continue;
        in_order = in_order && v == expected;
        ++expected;
        // Extends the deadline about every 1,024 values, so the limit applies to a stall and not
        // to the whole run.
        if ((expected & 1023) == 0) deadline = std::chrono::steady_clock::now() + quiet;
    }
    int status = 0;
    // A child still retrying on a full queue would not exit by itself, and waitpid would then
    // block for good.
    if (expected <= kCount) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    EXPECT_EQ(expected, kCount + 1);
    EXPECT_TRUE(in_order);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace mq_manager_test
}  // namespace tuk_impl
