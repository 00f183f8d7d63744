/*
 * Checks where the transmit pool takes a message from and where the block returns to. Each block
 * carries an owner word: the address of its class's free queue, or the negated address of the
 * chunk it was cut from. NewMessage picks a class by length, turns to that class's overflow chunk
 * when the queue is empty, and sends long messages to the large allocator. Deleting follows the
 * owner word, so the tests compare that word, the queue sizes and the chunk reference counts
 * before and after a release.
 */
#include "kit/tcp_engine/tx_message_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tuk_impl {
namespace io_engine {
namespace tx_message_pool_test {

using variant::Chunk;
using variant::MemoryNode;
using variant::MemoryPool;
using variant::OwnerWord;

// The owner word expected in a block that belongs to this class's queue.
int64_t QueueWord(const MemoryNode* node) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(node->free_queue));
}

// Undoes the negation to get the chunk. It holds only for an owner word that is not positive; for
// a queued block it would yield a meaningless pointer, so check the sign first.
Chunk* ChunkOf(Message* m) { return reinterpret_cast<Chunk*>(-OwnerWord(m)); }

class TxMessagePoolTest : public ::testing::Test {
protected:
    // Classes are keyed by block size including the 8-byte owner word, so the 1024 class is found
    // under 1032. An unknown size makes at() throw.
    MemoryNode* Class(uint32_t size) { return pool_.pool()->classes.at(size + 8); }

    TxMessagePool pool_;
};

TEST_F(TxMessagePoolTest, BuildsTheSizeClasses) {
    MemoryPool* p = pool_.pool();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->shift, 10u);
    // 64 steps of 1 << 10 bytes reach 65536, the size of the largest class.
    EXPECT_EQ(p->table_size, 64u);
    const std::vector<std::pair<uint32_t, uint32_t>> counts = {
        {1024, 16384}, {2048, 1024}, {8192, 512}, {65536, 256}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(Class(c.first)->count, c.second);
        EXPECT_EQ(Class(c.first)->free_queue->Size(), c.second);
        // A chunk holds at least eight blocks, rounded up to whole pages, and is never below 128
        // KiB. For 1024 the minimum wins; for 65536, 8 * 65544 = 524352 rounds up to 528384.
        EXPECT_EQ(Class(c.first)->overflow.chunk_size,
                  std::max<uint32_t>(131072, 8 * (c.first + 8) + 4095) / 4096 * 4096);
    }
    EXPECT_STREQ(Class(1024)->free_queue->header()->name, "MemoryPool1K");
    EXPECT_STREQ(Class(65536)->free_queue->header()->name, "MemoryPool64K");
    EXPECT_EQ(p->large_allocator.chunk_size, 524288u);
}

TEST_F(TxMessagePoolTest, PicksTheClassByLength) {
    struct Case {
        uint32_t len;
        uint32_t size;  // 0: the large-message allocator
    };
    // The 32-byte head counts towards the class size: 992 + 32 fills 1024 exactly, while 993 needs
    // the next class. In the same way 65504 is the longest message that still fits a class.
    const std::vector<Case> cases = {{0, 1024},     {992, 1024},    {993, 2048},
                                     {2016, 2048},  {2017, 8192},   {8160, 8192},
                                     {8161, 65536}, {65504, 65536}, {65505, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        MessageImpl* m = pool_.NewMessage(c.len);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->capacity, c.len);
        EXPECT_EQ(m->end, 0u);
        EXPECT_EQ(m->start, 0u);
        EXPECT_EQ(m->ref_count.load(), 1);
        EXPECT_EQ(m->owner, 0u);
        EXPECT_EQ(m->buffer, reinterpret_cast<char*>(m) + 32);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(m) % 8, 0u);
        if (c.size) {
            EXPECT_EQ(OwnerWord(m), QueueWord(Class(c.size)));
        } else {
            ASSERT_LE(OwnerWord(m), 0);
            EXPECT_EQ(ChunkOf(m), pool_.pool()->large_allocator.chunk.load());
        }
        memset(m->data(), 0xab, c.len);  // the whole capacity is writable
        TxMessagePool::DeleteMessage(m);
    }
    EXPECT_EQ(Class(1024)->free_queue->Size(), 16384u);
    // The one reference left is the allocator's own, so the large message has given its reference
    // back.
    EXPECT_EQ(pool_.pool()->large_allocator.chunk.load()->ref_count.load(), 1);
}

TEST_F(TxMessagePoolTest, FallsBackToTheOverflowChunkWhenTheClassIsEmpty) {
    std::vector<MessageImpl*> live;
    // One more than the class holds, so only the last message has to come from the overflow chunk.
    for (int i = 0; i < 16385; ++i) live.push_back(pool_.NewMessage(100));
    MemoryNode* k1 = Class(1024);
    EXPECT_EQ(k1->free_queue->Size(), 0u);
    for (int i = 0; i < 16384; ++i) ASSERT_EQ(OwnerWord(live[i]), QueueWord(k1));
    MessageImpl* last = live.back();
    ASSERT_LE(OwnerWord(last), 0);
    Chunk* chunk = ChunkOf(last);
    EXPECT_EQ(chunk, k1->overflow.chunk.load());
    // One reference is the allocator's, the other the message's.
    EXPECT_EQ(chunk->ref_count.load(), 2);

    for (MessageImpl* m : live) TxMessagePool::DeleteMessage(m);
    EXPECT_EQ(chunk->ref_count.load(), 1);  // released through its chunk, not the queue
    EXPECT_EQ(k1->free_queue->Size(), 16384u);
}

TEST_F(TxMessagePoolTest, AMebibyteMessageGetsAChunkOfItsOwn) {
    const uint32_t mib = 1u << 20;
    MessageImpl* big = pool_.NewMessage(mib);
    ASSERT_NE(big, nullptr);
    Chunk* own = ChunkOf(big);
    EXPECT_EQ(own, pool_.pool()->large_allocator.chunk.load());
    // 1048576 + 32 + 8 bytes spill 40 bytes into another page, hence one extra page of 4096.
    EXPECT_EQ(own->size, mib + 4096);  // the message, its head and owner word, page-rounded
    memset(big->data(), 1, mib);
    TxMessagePool::DeleteMessage(big);
    EXPECT_EQ(own->ref_count.load(), 1);  // the allocator still cuts from it

    // The next large message replaces it (freeing it: ASan would see a leak or reuse).
    MessageImpl* next = pool_.NewMessage(70000);
    // The old chunk may be gone by now, so its pointer is only compared, never followed.
    EXPECT_NE(ChunkOf(next), own);
    EXPECT_EQ(ChunkOf(next)->size, 524288u);
    TxMessagePool::DeleteMessage(next);
}

TEST_F(TxMessagePoolTest, FanOutReleasesAtTheLastReference) {
    MemoryNode* k1 = Class(1024);
    MessageImpl* m = pool_.NewMessage(10);
    // Three holders need three deletes. After two the message is still out of the queue and may be
    // read; the third puts it back.
    EXPECT_EQ(m->set_fanout(3), 0);
    TxMessagePool::DeleteMessage(m);
    TxMessagePool::DeleteMessage(m);
    EXPECT_EQ(m->ref_count.load(), 1);
    EXPECT_EQ(k1->free_queue->Size(), 16383u);
    TxMessagePool::DeleteMessage(m);
    EXPECT_EQ(k1->free_queue->Size(), 16384u);
}

// Blocks of several classes, overflow chunks and large chunks released together: each goes
// back where its owner word says, and the blocks of one class keep the order given.
TEST_F(TxMessagePoolTest, ReleasingManyReturnsEachBlockInOrder) {
    MemoryNode* k1 = Class(1024);
    MemoryNode* k2 = Class(2048);
    std::vector<void*> blocks;
    // Takes every block of the class, so the next message of this size must come from the overflow
    // chunk.
    for (int i = 0; i < 16384; ++i) blocks.push_back(pool_.NewMessage(100));
    MessageImpl* overflow = pool_.NewMessage(100);  // the 1 KiB class is empty now
    MessageImpl* large = pool_.NewMessage(70000);
    MessageImpl* two_k = pool_.NewMessage(1500);
    ASSERT_LE(OwnerWord(overflow), 0);
    Chunk* overflow_chunk = ChunkOf(overflow);
    Chunk* large_chunk = ChunkOf(large);
    EXPECT_EQ(overflow_chunk->ref_count.load(), 2);
    // Reversed, with the others among the 1 KiB ones, so runs of one queue are cut short.
    std::reverse(blocks.begin(), blocks.end());
    blocks.insert(blocks.begin() + 5, overflow);
    blocks.insert(blocks.begin() + 9, two_k);
    // Inserted at the same place, this pushes two_k to index 10. The 1 KiB blocks thus come in
    // runs of five, three and then the rest.
    blocks.insert(blocks.begin() + 9, large);
    // The release gets a writable array, so the order given is kept in a copy.
    const std::vector<void*> order = blocks;
    variant::DeleteMemoryMany(blocks.data(), blocks.size());

    EXPECT_EQ(overflow_chunk->ref_count.load(), 1);
    EXPECT_EQ(large_chunk->ref_count.load(), 1);
    EXPECT_EQ(k2->free_queue->Size(), 1024u);
    ASSERT_EQ(k1->free_queue->Size(), 16384u);
    std::vector<void*> want;
    for (void* b : order) {
        // Owner words can still be read after the release: the queued blocks belong to the pool,
        // and the allocators' own references keep both chunks alive.
        if (OwnerWord(b) == QueueWord(k1)) want.push_back(b);
    }
    for (void* b : want) {
        void* got = nullptr;
        ASSERT_EQ(k1->free_queue->Pop(&got), 0);
        ASSERT_EQ(got, b);
    }
    // The check popped these blocks, so they go back before the fixture destroys the pool.
    for (void* b : want) variant::DeleteMemory(b);
}

TEST_F(TxMessagePoolTest, IsLastReferenceCountsDown) {
    MessageImpl* m = pool_.NewMessage(10);
    EXPECT_TRUE(m->is_last_reference());  // 1: no change
    EXPECT_EQ(m->ref_count.load(), 1);
    m->set_fanout(2);
    // With two references the first call takes the count to 1 and answers false. The second finds
    // 1, answers true and leaves the count alone, so the delete below still releases the block.
    EXPECT_FALSE(m->is_last_reference());
    EXPECT_TRUE(m->is_last_reference());
    TxMessagePool::DeleteMessage(m);
}

}  // namespace tx_message_pool_test
}  // namespace io_engine
}  // namespace tuk_impl
