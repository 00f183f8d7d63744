/*
 * Tests a byte ring that keeps variable-length records contiguous, first as a private block and
 * then as a table of rings in shared memory. A producer allocates and commits records, and a
 * consumer peeks or takes them. Both work on positions in a common header, so the tests write and
 * read through the public calls and then check the header fields and raw data bytes directly. The
 * shared-memory tests create a table under a unique name, make rings in its slots, and attach to
 * them by number or name, from the same process and from a child.
 */
#include "kit/foundation/continue_memory.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/shm_cont_mem_manager.h"
#include "kit/foundation/shm_factory.h"
#include "tests/kit/foundation/shm_mappings.h"
#include "tests/support/child.h"
#include "tests/support/unique_name.h"

namespace tuk_impl {
namespace continue_memory_test {

using Ring = std::unique_ptr<ContinueMemory>;

// The exact layout numbers hold only for this page size, because the data offset and the data area
// are rounded up to whole pages. Tests that compare them skip elsewhere.
bool Page4K() { return sysconf(_SC_PAGESIZE) == 4096; }

// Each byte is one more than the byte before it, wrapping at 256, so a payload read from a shifted
// offset or joined from wrong pieces doesn't compare equal.
std::string Payload(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i);
    return s;
}

// Returns the ring's own verdict, so callers can expect false for a full ring as well as true for
// a stored record.
bool Put(ContinueMemory& ring, const std::string& payload) {
    return ring.PutRecord(payload.data(), static_cast<uint32_t>(payload.size()));
}

// The next record's payload, or "<empty>".
std::string Take(ContinueMemory& ring) {
    // This value survives only if the callback is never run. A record of length zero does run it
    // and yields "", which keeps an empty record distinct from an empty ring.
    std::string out = "<empty>";
    // The bytes are copied out inside the callback, so the returned string doesn't depend on the
    // record staying in the ring after the take.
    ring.TakeRecord(
        [&](const void* p, uint32_t len) { out.assign(static_cast<const char*>(p), len); });
    return out;
}

// The ring size is rounded up to a power of two, at least 8, and ring plus reserve is rounded up
// to whole pages, with the reserve getting what the rounding adds. For 1000, 100, 16: the ring is
// 1024, 1024 + 100 = 1124 rounds to 4096, and the reserve becomes 3072.
TEST(ContinueMemory, CreateSizesTheBlock) {
    if (!Page4K()) GTEST_SKIP() << "sizes below assume 4 KiB pages";
    struct Case {
        uint32_t size, reserve, ext;
        uint32_t ring_size, data_offset, data_area, reserve_size;
    };
    // The last case covers a long extension. The header takes 448 bytes, and 448 + 3700 = 4148
    // passes one page, so data starts at 8192. Its ring fills a page exactly and no reserve was
    // asked for, so the reserve is 0.
    const std::vector<Case> cases = {
        {33554432, 4194304, 0, 33554432, 4096, 37748736, 4194304},
        {5, 0, 0, 8, 4096, 4096, 4088},
        {0, 0, 0, 8, 4096, 4096, 4088},
        {1000, 100, 16, 1024, 4096, 4096, 3072},
        {4096, 0, 3700, 4096, 8192, 4096, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Ring ring(ContinueMemory::Create(c.size, c.reserve, c.ext));
        ASSERT_TRUE(ring);
        const ContinueMemoryHeader* h = ring->header;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 4096, 0u);
        EXPECT_EQ(h->ring_size, c.ring_size);
        EXPECT_EQ(ring->ring_size, c.ring_size);
        // Positions grow without wrapping and are reduced to a data offset with this mask, which
        // works only because the ring size is a power of two.
        EXPECT_EQ(ring->mask, c.ring_size - 1);
        EXPECT_EQ(h->data_offset, c.data_offset);
        EXPECT_EQ(ring->data, reinterpret_cast<const char*>(h) + c.data_offset);
        EXPECT_EQ(h->ring_size + h->reserve_size, c.data_area);
        EXPECT_EQ(h->reserve_size, c.reserve_size);
        EXPECT_EQ(ring->reserve_size, c.reserve_size);
        EXPECT_EQ(h->ext_len, c.ext);
        EXPECT_EQ(ring->ext(), reinterpret_cast<const char*>(h) + 448);
        // The producer's first limit is consume position 0 plus the ring size.
        EXPECT_EQ(h->alloc_limit, c.ring_size);
        EXPECT_EQ(h->commit_pos.load() + h->consume_pos.load() + h->alloc_pos, 0u);
        EXPECT_FALSE(ring->give_up.load());
        EXPECT_EQ(ring->user_data, 0u);
        for (uint32_t i = 0; i < c.ext; ++i) ASSERT_EQ(ring->ext()[i], 0);
        ring->Touch();
    }
    // A ring size beyond 32 bits cannot be made.
    EXPECT_EQ(ContinueMemory::Create(0x80000001u, 0, 0), nullptr);
    // 2^31 is the largest power of two that 32 bits hold, and it is kept as it is. One byte more
    // rounds up to 2^32.
    EXPECT_EQ(ContinueMemory::RingSizeFor(0x80000000u), 0x80000000u);
}

// A record's total is an 8-byte record header plus the payload, rounded up to a multiple of 8. A
// payload of 13 gives 21, so 24; 16 gives exactly 24; 17 gives 25, so 32.
TEST(ContinueMemory, RecordSizes) {
    const std::vector<std::pair<uint32_t, uint64_t>> cases = {
        {0, 8}, {1, 16}, {13, 24}, {16, 24}, {17, 32}, {4184064, 4184072}};
    for (const auto& c : cases) EXPECT_EQ(ContinueMemory::RecordTotal(c.first), c.second);

    Ring ring(ContinueMemory::Create(1024, 0, 0));
    ASSERT_TRUE(ring);
    ASSERT_TRUE(Put(*ring, Payload(13, 'a')));
    ASSERT_TRUE(Put(*ring, ""));
    // 24 bytes for the first record and 8 for the empty one, which still takes up its record
    // header.
    EXPECT_EQ(ring->header->commit_pos.load(), 32u);
    EXPECT_EQ(ContinueMemory::TotalOf(ring->data), 24u);
    // The exact length is stored beside the padded total, so the 3 bytes of padding are not handed
    // to the consumer.
    EXPECT_EQ(ContinueMemory::LengthOf(ring->data), 13u);
    EXPECT_EQ(ContinueMemory::TotalOf(ring->data + 24), 8u);
    EXPECT_EQ(Take(*ring), Payload(13, 'a'));
    EXPECT_EQ(Take(*ring), "");
    EXPECT_EQ(Take(*ring), "<empty>");
}

// A record must end strictly below the consume position plus the ring size, so a ring is never
// filled to its last byte.
TEST(ContinueMemory, SpaceRuleIsStrict) {
    Ring ring(ContinueMemory::Create(64, 0, 0));
    ASSERT_TRUE(ring);
    ASSERT_TRUE(Put(*ring, Payload(16, 'a')));  // total 24
    ASSERT_TRUE(Put(*ring, Payload(24, 'b')));  // total 32, ends at 56
    EXPECT_FALSE(Put(*ring, ""));               // would end at 64, not below 64
    EXPECT_EQ(ring->header->produce_fail_nr.load(), 1u);
    EXPECT_EQ(ring->header->produce_nr.load(), 2u);

    // Freeing the first record makes room; the producer refreshes its limit only then.
    EXPECT_EQ(Take(*ring), Payload(16, 'a'));
    // After the take the consume position is 24, so the limit moves to 24 + 64 = 88 and the 8-byte
    // record ending at 64 fits.
    EXPECT_TRUE(Put(*ring, ""));
    EXPECT_EQ(ring->header->alloc_limit, 24u + 64u);
    EXPECT_EQ(ring->header->produce_fail_nr.load(), 1u);
}

// A record that starts near the end of the ring continues into the reserve behind it, which lets
// the consumer read it as one piece. Only the start position is wrapped.
TEST(ContinueMemory, RecordRunsOnIntoTheReserve) {
    Ring ring(ContinueMemory::Create(1024, 200, 0));
    ASSERT_TRUE(ring);
    // Move both cursors to position 1000.
    ASSERT_TRUE(Put(*ring, Payload(992, 'x')));
    ASSERT_EQ(Take(*ring).size(), 992u);

    const std::string big = Payload(96, 'r');  // total 104: data bytes 1000 to 1103
    ASSERT_TRUE(Put(*ring, big));
    EXPECT_EQ(ContinueMemory::TotalOf(ring->data + 1000), 104u);
    EXPECT_EQ(std::string(ring->data + 1008, 96), big) << "a record is never split";
    ASSERT_TRUE(Put(*ring, Payload(8, 'n')));
    // Position 1104 masked with 1023 is 80. The 80 bytes that ran into the reserve stay there, and
    // the start of the ring is skipped by the same amount.
    EXPECT_EQ(ContinueMemory::LengthOf(ring->data + 80), 8u) << "next record at position 1104";

    // Peeking doesn't consume: the take below still returns this same record.
    char* record = ring->PeekRecord();
    EXPECT_EQ(record, ring->data + 1000);
    EXPECT_EQ(Take(*ring), big);
    EXPECT_EQ(Take(*ring), Payload(8, 'n'));
    EXPECT_EQ(ring->header->consume_pos.load(), 1104u + 16u);
}

// Two limits apply to a record's total: it must be below the ring size, and it must fit in the
// block even when it starts in the last 8-byte slot. A record breaking either can't be stored
// however empty the ring is, so it is refused without counting as a produce failure.
TEST(ContinueMemory, RecordsThatCanNeverFitAreRefused) {
    // 1024-byte ring, reserve 3072: at most total 1016 (below the ring size).
    Ring ring(ContinueMemory::Create(1024, 0, 0));
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->Fits(1016));
    EXPECT_FALSE(ring->Fits(1024));
    EXPECT_EQ(ring->Reserve(1016), nullptr);  // total 1024
    EXPECT_EQ(ring->AllocRecord(1016), nullptr);
    // With the record header this length passes 2^32. A total cut to 32 bits would come out as 8
    // and seem to fit.
    EXPECT_EQ(ring->AllocRecord(UINT32_MAX), nullptr);
    EXPECT_EQ(ring->header->produce_fail_nr.load(), 0u) << "not a full ring";

    // A big ring with a small reserve: the record would run past the block from the last slot.
    Ring wide(ContinueMemory::Create(8192, 0, 0));
    ASSERT_TRUE(wide);
    const uint32_t reserve = wide->reserve_size;
    // The last slot starts 8 bytes before the ring's end, so a record there has 8 bytes plus the
    // reserve. With 4 KiB pages the reserve here is 0, so the largest total is 8.
    EXPECT_TRUE(wide->Fits(reserve + 8));
    EXPECT_FALSE(wide->Fits(reserve + 16));
    // The argument is a payload length, so the total is reserve + 16, the size refused just above.
    EXPECT_EQ(wide->AllocRecord(reserve + 8), nullptr);
    // A refused allocation must leave the position alone, or later records would follow a gap that
    // is never committed.
    EXPECT_EQ(wide->header->alloc_pos, 0u);
}

// Several records may be allocated before the first is committed. Allocation moves only alloc_pos;
// the consumer sees a record once it is committed, and the commits here follow the allocation
// order.
TEST(ContinueMemory, AllocAndCommitKeepAllocationOrder) {
    Ring ring(ContinueMemory::Create(4096, 64, 0));
    ASSERT_TRUE(ring);
    char* a = ring->AllocRecord(5);
    char* b = ring->AllocRecord(7);
    ASSERT_TRUE(a && b);
    // 5 + 8 = 13 and 7 + 8 = 15 both round up to 16.
    EXPECT_EQ(b - a, 16);
    EXPECT_EQ(ring->header->alloc_pos, 32u);
    // An allocated record pointer addresses the record header, so the payload goes 8 bytes further
    // on.
    std::memcpy(a + 8, "AAAAA", 5);
    std::memcpy(b + 8, "BBBBBBB", 7);
    EXPECT_EQ(Take(*ring), "<empty>") << "nothing is visible before its commit";
    ring->CommitRecord(a);
    ring->CommitRecord(b);
    EXPECT_EQ(Take(*ring), "AAAAA");
    EXPECT_EQ(Take(*ring), "BBBBBBB");
    EXPECT_EQ(ring->header->produce_nr.load(), 2u);
    EXPECT_EQ(ring->header->consume_nr.load(), 2u);
}

// Compares the whole header before and after a peek at an empty ring, so a change to any position
// or other counter fails the test.
TEST(ContinueMemory, EmptyTakeCountsAFailOnly) {
    Ring ring(ContinueMemory::Create(64, 0, 0));
    ASSERT_TRUE(ring);
    ASSERT_TRUE(Put(*ring, "x"));
    EXPECT_EQ(Take(*ring), "x");
    std::vector<char> before(sizeof(ContinueMemoryHeader));
    std::memcpy(before.data(), ring->header, before.size());
    const uint64_t fails = ring->header->consume_fail_nr.load();
    EXPECT_EQ(ring->PeekRecord(), nullptr);
    EXPECT_EQ(ring->header->consume_fail_nr.load(), fails + 1);
    // Puts back the one counter that is meant to change, so the byte comparison covers the rest.
    ring->header->consume_fail_nr.store(fails);
    EXPECT_EQ(std::memcmp(before.data(), ring->header, before.size()), 0);
}

// The fields are set by hand to differing values, so a mix-up between two counters shows. The
// commit position is reported as consume_cur and the consume position as produce_cur.
TEST(ContinueMemory, IndicatorsAndMaxLenReset) {
    Ring ring(ContinueMemory::Create(1024, 0, 0));
    ASSERT_TRUE(ring);
    ContinueMemoryHeader* h = ring->header;
    h->commit_pos = 300;
    h->consume_pos = 0;
    h->max_len_bytes = 200;
    h->consume_nr = 3;
    h->produce_nr = 4;
    h->consume_fail_nr = 5;
    h->produce_fail_nr = 6;

    boost::property_tree::ptree tree;
    ring->CollectIndicator(tree);
    EXPECT_EQ(tree.get<std::string>("consume_cur"), "300");
    EXPECT_EQ(tree.get<std::string>("produce_cur"), "0");
    EXPECT_EQ(tree.get<std::string>("consume_nr"), "3");
    EXPECT_EQ(tree.get<std::string>("produce_nr"), "4");
    EXPECT_EQ(tree.get<std::string>("consume_fail_nr"), "5");
    EXPECT_EQ(tree.get<std::string>("produce_fail_nr"), "6");
    // The larger of the stored 200 and the current backlog, 300 - 0, is reported. Collecting then
    // resets the stored value, so each report covers the time since the last.
    EXPECT_EQ(tree.get<std::string>("max_len_bytes"), "300");
    EXPECT_EQ(h->max_len_bytes.load(), 0u);

    // Nothing taken since: the current backlog again. A larger stored value wins.
    boost::property_tree::ptree again;
    ring->CollectIndicator(again);
    EXPECT_EQ(again.get<std::string>("max_len_bytes"), "300");
    h->max_len_bytes = 500;
    std::istringstream json(ring->CollectIndicator());
    boost::property_tree::ptree parsed;
    boost::property_tree::read_json(json, parsed);
    EXPECT_EQ(parsed.get<std::string>("max_len_bytes"), "500");
    EXPECT_EQ(parsed.size(), 7u);
}

TEST(ContinueMemory, ConsumerRaisesMaxLenOnRefresh) {
    Ring ring(ContinueMemory::Create(1024, 0, 0));
    ASSERT_TRUE(ring);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Put(*ring, Payload(24, 'a')));  // 3 x 32 bytes
    Take(*ring);
    // The first take refreshes the consumer's view of the commit position and measures the backlog
    // before consuming: 3 x 32 = 96.
    EXPECT_EQ(ring->header->max_len_bytes.load(), 96u);
    Take(*ring);
    // The backlog is 64 by now, and the stored maximum isn't lowered to it.
    EXPECT_EQ(ring->header->max_len_bytes.load(), 96u) << "only a refresh measures";
}

// ---- Shared-memory ring table ----

class ShmTable {
public:
    explicit ShmTable(const std::string& stem) : name(zor_test::UniqueName(stem)) {}
    ~ShmTable() { ShmFactory::Destroy(name); }
    const std::string name;
};

// A slot is 448 bytes plus the extension, rounded up to 64: 448 + 100 = 548 gives 576. One slot's
// worth of space precedes the ring slots, so 9 slots need 10 x 448 = 4480 bytes and data starts at
// 8192. The data size is rounded to pages too, 10000 to 12288.
TEST(ShmContMemManager, CreateShmLaysOutTheTable) {
    if (!Page4K()) GTEST_SKIP() << "sizes below assume 4 KiB pages";
    struct Case {
        uint32_t slots, data, ext;
        uint32_t slot_size, r, data_end;
    };
    const std::vector<Case> cases = {
        {4, 10000, 0, 448, 4096, 4096 + 12288},
        {4, 0, 100, 576, 4096, 4096},
        {9, 4096, 0, 448, 8192, 8192 + 4096},
    };
    for (const auto& c : cases) {
        ShmTable shm("cmt_layout");
        ContMemTable* t = ShmContMemManager::CreateShm(shm.name, c.slots, c.data, c.ext);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->slot_size, c.slot_size);
        EXPECT_EQ(t->slot_count, c.slots);
        EXPECT_EQ(t->ring_count, 0u);
        EXPECT_EQ(t->next_data, c.r);
        EXPECT_EQ(t->data_end, c.data_end);
    }
}

TEST(ShmContMemManager, CreateShmReplacesAStaleSegment) {
    ShmTable shm("cmt_stale");
    // The old segment is far too small for a table, so creation can succeed only by replacing it.
    ASSERT_TRUE(ShmFactory::Create(shm.name, 100));
    ShmFactory::Detach(shm.name);
    ContMemTable* t = ShmContMemManager::CreateShm(shm.name, 2, 8192, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->slot_count, 2u);
}

TEST(ShmContMemManager, RingsUntilSlotsOrDataRunOut) {
    ShmTable shm("cmt_slots");
    std::unique_ptr<ShmContMemManager> m(ShmContMemManager::Create(shm.name, 2, 1 << 16, 0));
    ASSERT_TRUE(m);
    Ring a(m->CreateShmContMemory("a", 1000, 100));
    Ring b(m->CreateShmContMemory("b", 1000, 100));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(m->CreateShmContMemory("c", 8, 0), nullptr) << "no third slot";
    EXPECT_EQ(a->header->ring_index, 0u);
    EXPECT_EQ(b->header->ring_index, 1u);
    EXPECT_STREQ(b->header->name, "b");
    EXPECT_EQ(a->ring_size, 1024u);
    EXPECT_EQ(m->table()->ring_count, 2u);
    // The added 1 makes this "not above": the second ring's data may start exactly where the first
    // one's reserve ends.
    EXPECT_LT(a->data + a->ring_size + a->reserve_size, b->data + 1);

    ShmTable small("cmt_data");
    std::unique_ptr<ShmContMemManager> s(ShmContMemManager::Create(small.name, 4, 8192, 0));
    ASSERT_TRUE(s);
    Ring first(s->CreateShmContMemory("x", 4000, 0));
    ASSERT_TRUE(first);
    // Slots are still free here. The first ring rounds up to 4096 bytes, so at most 4096 of the
    // 8192 remain. The failed call must not raise ring_count.
    EXPECT_EQ(s->CreateShmContMemory("y", 8192, 0), nullptr) << "data region used up";
    EXPECT_EQ(s->table()->ring_count, 1u);
}

TEST(ShmContMemManager, AttachByNumberAndName) {
    ShmTable shm("cmt_attach");
    std::unique_ptr<ShmContMemManager> m(ShmContMemManager::Create(shm.name, 4, 1 << 16, 0));
    ASSERT_TRUE(m);
    Ring first(m->CreateShmContMemory("dup", 256, 0));
    Ring second(m->CreateShmContMemory("dup", 256, 0));
    Ring other(m->CreateShmContMemory("other", 256, 0));
    ASSERT_TRUE(first && second && other);
    // Different contents tell the two rings of the same name apart when they are looked up below.
    ASSERT_TRUE(Put(*first, "one"));
    ASSERT_TRUE(Put(*second, "two"));

    // Through a manager a later ring of the same name wins; the static lookup takes the first.
    Ring by_manager(m->AttachShmContMemory(std::string("dup")));
    Ring by_table(ShmContMemManager::AttachShmContMemory(shm.name, std::string("dup")));
    ASSERT_TRUE(by_manager && by_table);
    EXPECT_EQ(Take(*by_manager), "two");
    EXPECT_EQ(Take(*by_table), "one");

    std::unique_ptr<ShmContMemManager> attached(ShmContMemManager::Attach(shm.name));
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->slot_size(), 448u);
    Ring found(attached->AttachShmContMemory(std::string("other")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->header->ring_index, 2u);
    ASSERT_TRUE(Put(*other, "third"));
    EXPECT_EQ(Take(*found), "third") << "another mapping of the same ring";
    Ring by_number(ShmContMemManager::AttachShmContMemory(shm.name, 2u));
    ASSERT_TRUE(by_number);
    EXPECT_EQ(by_number->header->ring_index, 2u);

    // The table has a fourth slot, but only three rings were made, so number 3 is refused: the
    // bound is the ring count, not the slot count.
    EXPECT_EQ(m->AttachShmContMemory(3u), nullptr);
    EXPECT_EQ(ShmContMemManager::AttachShmContMemory(shm.name, 3u), nullptr);
    EXPECT_EQ(attached->AttachShmContMemory(std::string("missing")), nullptr);
    EXPECT_EQ(ShmContMemManager::AttachShmContMemory(shm.name, std::string("missing")), nullptr);
    EXPECT_EQ(ShmContMemManager::AttachShmContMemory(zor_test::UniqueName("nope"), 0u), nullptr);
    EXPECT_EQ(ShmContMemManager::Attach(zor_test::UniqueName("nope")), nullptr);
}

TEST(ShmContMemManager, AttachChecksTheStoredName) {
    ShmTable shm("cmt_noname");
    ASSERT_TRUE(ShmFactory::Create(shm.name, 8192));  // a segment that holds no ring table
    EXPECT_EQ(ShmContMemManager::Attach(shm.name), nullptr);
}

// Header fields live in shared memory that another process can change, so an attach has to check
// them before computing addresses from them. The test writes bad values through a valid ring and
// expects each attach to return null.
TEST(ShmContMemManager, CorruptTableIsNotFollowed) {
    ShmTable shm("cmt_corrupt");
    std::unique_ptr<ShmContMemManager> m(ShmContMemManager::Create(shm.name, 2, 8192, 0));
    ASSERT_TRUE(m);
    Ring ring(m->CreateShmContMemory("r", 1024, 0));
    ASSERT_TRUE(ring);
    ring->header->data_offset = 0x7fffffff;
    EXPECT_EQ(ShmContMemManager::AttachShmContMemory(shm.name, 0u), nullptr);
    ring->header->data_offset = 448;
    // 1000 isn't a power of two, so a mask made from it would give wrong offsets.
    ring->header->ring_size = 1000;
    EXPECT_EQ(ShmContMemManager::AttachShmContMemory(shm.name, 0u), nullptr);
    // More rings than the table's 2 slots would send a lookup past the slot area.
    m->table()->ring_count = 1000;
    EXPECT_EQ(ShmContMemManager::Attach(shm.name), nullptr);
}

// Lookups by table name map the table once per process; attaches that fail their checks
// leave no mapping behind.
TEST(ShmContMemManager, MappingsAreNotLeft) {
    ShmTable shm("cmt_maps");
    std::unique_ptr<ShmContMemManager> m(ShmContMemManager::Create(shm.name, 2, 1 << 16, 0));
    ASSERT_TRUE(m);
    Ring ring(m->CreateShmContMemory("r", 1024, 0));
    ASSERT_TRUE(ring);
    ASSERT_EQ(zor_test::ShmMappings(shm.name), 1);
    for (int i = 0; i < 100; ++i) {
        Ring by_number(ShmContMemManager::AttachShmContMemory(shm.name, 0u));
        Ring by_name(ShmContMemManager::AttachShmContMemory(shm.name, std::string("r")));
        ASSERT_TRUE(by_number && by_name);
        // Slot 1 exists but holds no ring. This failure must not drop the mapping that the manager
        // and its ring still use.
        ASSERT_EQ(ShmContMemManager::AttachShmContMemory(shm.name, 1u), nullptr);
        ASSERT_EQ(ShmContMemManager::AttachShmContMemory(shm.name, std::string("x")), nullptr);
    }
    EXPECT_EQ(zor_test::ShmMappings(shm.name), 1) << "the creator's mapping serves the lookups";

    // Without a mapping of its own the process maps the table once, and keeps it for the
    // rings handed out.
    ring.reset();
    m.reset();
    ShmFactory::Detach(shm.name);
    ASSERT_EQ(zor_test::ShmMappings(shm.name), 0);
    EXPECT_EQ(ShmContMemManager::AttachShmContMemory(shm.name, 1u), nullptr);
    EXPECT_EQ(zor_test::ShmMappings(shm.name), 0) << "a failed lookup releases its mapping";
    for (int i = 0; i < 10; ++i) {
        Ring again(ShmContMemManager::AttachShmContMemory(shm.name, 0u));
        ASSERT_TRUE(again);
    }
    // Each ring object was destroyed within its loop pass, yet the mapping stays, and the ten
    // lookups shared it.
    EXPECT_EQ(zor_test::ShmMappings(shm.name), 1);

    // A table whose checks fail is not kept mapped.
    ShmFactory::Detach(shm.name);
    std::unique_ptr<ShmContMemManager> attached(ShmContMemManager::Attach(shm.name));
    ASSERT_TRUE(attached);
    attached->table()->ring_count = 1000;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ShmContMemManager::Attach(shm.name), nullptr);
        EXPECT_EQ(ShmContMemManager::AttachShmContMemory(shm.name, std::string("r")), nullptr);
    }
    // The one mapping left belongs to the attached manager; the failed attaches neither added one
    // nor removed it.
    EXPECT_EQ(zor_test::ShmMappings(shm.name), 1);
    attached->table()->ring_count = 1;
    ShmTable other("cmt_maps_name");
    ASSERT_TRUE(ShmFactory::Create(other.name, 8192));  // a segment without a ring table
    ShmFactory::Detach(other.name);
    EXPECT_EQ(ShmContMemManager::Attach(other.name), nullptr);
    EXPECT_EQ(zor_test::ShmMappings(other.name), 0);
}

// The callback runs once for each slot while the table is created, before any ring exists. The
// extension area follows the slot's 448-byte header: with 16 extension bytes a slot is 512, so the
// first area is at 512 + 448 = 960.
TEST(ShmContMemManager, DoCreateHandsOutEachExtensionArea) {
    ShmTable shm("cmt_init");
    std::vector<char*> seen;
    std::unique_ptr<ShmContMemManager> m(
        ShmContMemManager::DoCreate(shm.name, 3, 8192, 16, [&](char* ext) {
            seen.push_back(ext);
            std::memset(ext, 0x5a, 16);
        }));
    ASSERT_TRUE(m);
    ASSERT_EQ(seen.size(), 3u);
    char* table = reinterpret_cast<char*>(m->table());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], table + m->slot_size() * (1 + i) + 448);
    Ring ring(m->CreateShmContMemory("r", 64, 0));
    ASSERT_TRUE(ring);
    // Making a ring in the slot keeps what the callback wrote to its extension area.
    EXPECT_EQ(ring->ext()[15], 0x5a);

    ShmTable empty("cmt_noinit");
    // The callback is called even when the extension length is 0, so an empty one throws.
    EXPECT_THROW(ShmContMemManager::DoCreate(empty.name, 1, 4096, 0, nullptr),
                 std::bad_function_call);
}

TEST(ShmContMemManager, Destroy) {
    ShmTable shm("cmt_destroy");
    EXPECT_FALSE(ShmContMemManager::Destroy(shm.name)) << "nothing to remove";
    std::unique_ptr<ShmContMemManager> m(ShmContMemManager::Create(shm.name, 1, 4096, 0));
    ASSERT_TRUE(m);
    // The member form returns false here although a table exists, so its result doesn't tell
    // whether the segment was removed. The failed attach below does.
    EXPECT_FALSE(m->Destroy());
    EXPECT_EQ(ShmContMemManager::Attach(shm.name), nullptr);
}

TEST(ShmContMemManager, SecondProcessAttaches) {
    ShmTable shm("cmt_proc");
    std::unique_ptr<ShmContMemManager> m(ShmContMemManager::Create(shm.name, 2, 1 << 16, 0));
    ASSERT_TRUE(m);
    Ring to_child(m->CreateShmContMemory("to_child", 4096, 512));
    Ring to_parent(m->CreateShmContMemory("to_parent", 4096, 512));
    ASSERT_TRUE(to_child && to_parent);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Put(*to_child, "msg" + std::to_string(i)));

    // A local copy, because the lambda can capture a variable by value but not the member shm.name
    // directly.
    const std::string name = shm.name;
    auto result = zor_test::RunInChild([name] {
        // Unmap what the fork inherited, so the child reaches the rings through its own attach.
        ShmFactory::Detach(name);
        // After the detach, the manager and rings inherited from the parent point to unmapped
        // memory, so the child must use only the rings it attaches here.
        Ring in(ShmContMemManager::AttachShmContMemory(name, std::string("to_child")));
        Ring out(ShmContMemManager::AttachShmContMemory(name, 1u));
        // Each failure has its own exit code: 2 for an attach, 3 for an unexpected extra record, 4
        // for a reply that didn't fit.
        if (!in || !out) return 2;
        std::string joined;
        for (int i = 0; i < 5; ++i) joined += Take(*in) + ";";
        if (Take(*in) != "<empty>") return 3;
        return Put(*out, joined) ? 0 : 4;
    });
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(Take(*to_parent), "msg0;msg1;msg2;msg3;msg4;");
    // The child's takes show in the parent's header because both map the same memory. Its sixth
    // take found nothing and isn't counted here.
    EXPECT_EQ(to_child->header->consume_nr.load(), 5u);
}

}  // namespace continue_memory_test
}  // namespace tuk_impl
