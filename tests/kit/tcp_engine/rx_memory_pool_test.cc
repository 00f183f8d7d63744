/*
 * Tests a pool of received-message blocks and the buffer handling of the messages it gives out.
 * The pool tests take messages from an RxMessagePool and read each block's owner word, which is
 * the free queue's address for a block of the region and a negated Chunk address for one from an
 * overflow chunk. The fixture tests work on a single 400-byte message with unread bytes in the
 * middle and ask it for room behind them. Messages go back through DeleteMessage while their pool
 * still exists.
 */
#include "kit/tcp_engine/rx_memory_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tuk_impl {
namespace io_engine {
namespace rx_memory_pool_test {

using variant::Chunk;
using variant::OwnerWord;

// Has the shape of a real owner, an aligned address with kReceived or'ed into it, but points at no
// object.
constexpr uint64_t kOwner = 0x1000 | MessageImpl::kReceived;

int64_t QueueWord(const RxMemoryPool* p) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p->free_queue));
}

TEST(RxMemoryPoolTest, DefaultLayout) {
    RxMessagePool pool;
    ASSERT_EQ(pool.Init(8192, 1024), 0);
    RxMemoryPool* p = pool.pool();
    // 8192 bytes plus the 32-byte head make 8224.
    EXPECT_EQ(p->block_size, 8224u);
    EXPECT_EQ(p->count, 1024u);
    EXPECT_EQ(p->overflow.chunk_size, 131072u);
    EXPECT_EQ(p->free_queue->Size(), 1024u);
    EXPECT_STREQ(p->free_queue->header()->name, "TCP-E-RX_POOL");
    EXPECT_EQ(pool.message_capacity(), 8192u);
}

TEST(RxMemoryPoolTest, MessagesComeFromTheRegionThenFromChunks) {
    RxMessagePool pool;
    ASSERT_EQ(pool.Init(100, 4), 0);
    RxMemoryPool* p = pool.pool();
    const uint32_t n = p->count;  // page rounding leaves room for more than 4
    std::vector<MessageImpl*> live;
    // Asks for two more than the region holds, so the last two blocks come from an overflow chunk.
    for (uint32_t i = 0; i < n + 2; ++i) {
        MessageImpl* m = pool.NewMessage(kOwner);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->capacity, 104u);  // 100 + 32 rounded to the slot, less the head
        EXPECT_EQ(m->owner, kOwner);
        EXPECT_EQ(m->ref_count.load(), 0);
        EXPECT_TRUE(m->has_inline_buffer());
        // Fills the whole capacity, so blocks that overlapped would damage each other's heads
        // before the deletes below.
        memset(m->data(), 7, m->capacity);
        live.push_back(m);
    }
    EXPECT_EQ(OwnerWord(live[0]), QueueWord(p));
    ASSERT_LE(OwnerWord(live[n]), 0);
    Chunk* chunk = reinterpret_cast<Chunk*>(-OwnerWord(live[n]));
    EXPECT_EQ(chunk->ref_count.load(), 3);  // the pool and two blocks
    for (MessageImpl* m : live) MessageImpl::DeleteMessage(m);
    // Only the pool's own reference is left once both blocks are back.
    EXPECT_EQ(chunk->ref_count.load(), 1);
    EXPECT_EQ(p->free_queue->Size(), n);
}

// A received message holding bytes 100..300 of a 400-byte buffer.
class AllocBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pool_.Init(400, 2), 0);
        m_ = pool_.NewMessage(kOwner);
        ASSERT_EQ(m_->capacity, 400u);
        // The cast wraps from 256 on, so the check below casts the same way.
        for (uint32_t i = 0; i < 400; ++i) m_->buffer[i] = static_cast<char>(i);
        m_->start = 100;
        m_->end = 300;
    }
    void TearDown() override { MessageImpl::DeleteMessage(m_); }

    bool HoldsTheUnconsumedBytes() const {
        for (uint32_t i = 0; i < 200; ++i) {
            if (m_->data()[i] != static_cast<char>(100 + i)) return false;
        }
        return m_->data_len() == 200;
    }

    RxMessagePool pool_;
    MessageImpl* m_ = nullptr;
};

TEST_F(AllocBufferTest, MakesRoomInPlaceByMovingOrByGrowing) {
    struct Case {
        uint32_t n;
        bool moved, grown;
    };
    // 100 bytes are free behind the end (400 - 300). Moving the 200 unread bytes to the front
    // leaves 200 free, so 201 is the first request that grows, to 200 + 201 = 401.
    for (const Case& c : std::vector<Case>{{1, false, false},
                                           {100, false, false},
                                           {101, true, false},
                                           {200, true, false},
                                           {201, false, true},
                                           {5000, false, true}}) {
        SCOPED_TRACE(c.n);
        TearDown();
        SetUp();
        char* inline_area = m_->inline_area();
        char* at = m_->AllocBuffer(c.n);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at, m_->buffer + m_->end);
        EXPECT_TRUE(HoldsTheUnconsumedBytes());
        EXPECT_EQ(m_->start, c.moved || c.grown ? 0u : 100u);
        EXPECT_EQ(m_->buffer == inline_area, !c.grown);
        EXPECT_EQ(m_->capacity, c.grown ? 200 + c.n : 400u);
        memset(at, 0, c.n);
    }
}

TEST_F(AllocBufferTest, EverythingConsumedGrowsToExactlyTheRequest) {
    m_->start = m_->end = 300;
    ASSERT_NE(m_->AllocBuffer(1000), nullptr);
    EXPECT_EQ(m_->capacity, 1000u);
    EXPECT_EQ(m_->start, 0u);
    EXPECT_EQ(m_->end, 0u);
    // Growing an external buffer releases the old one (ASan checks both ways).
    m_->end = 10;
    ASSERT_NE(m_->AllocBuffer(5000), nullptr);
    EXPECT_EQ(m_->capacity, 5010u);
}

TEST_F(AllocBufferTest, ResizeSwapsTheBufferWithoutCopying) {
    ASSERT_TRUE(m_->Resize(50));
    EXPECT_EQ(m_->capacity, 50u);
    EXPECT_EQ(m_->start, 100u);
    EXPECT_EQ(m_->end, 300u);
    EXPECT_FALSE(m_->has_inline_buffer());
    // The kept offsets lie beyond the 50-byte buffer, so they are cleared before TearDown.
    m_->start = m_->end = 0;
}

TEST(RxMemoryPoolTest, ReceivedMessagesRefuseFanOut) {
    RxMessagePool pool;
    ASSERT_EQ(pool.Init(64, 2), 0);
    MessageImpl* m = pool.NewMessage(kOwner);
    m->set_follow_up(0, 17);
    EXPECT_EQ(m->set_fanout(3), 1);
    EXPECT_EQ(m->ref_count.load(), 17);
    MessageImpl::DeleteMessage(m);
}

TEST(RxMemoryPoolTest, RefusesSizesNoBlockCanHold) {
    RxMessagePool pool;
    // In 32 bits, 0xFFFFFFF0 plus the 32-byte head wraps to 16.
    EXPECT_EQ(pool.Init(0xFFFFFFF0u, 2), 1);
    EXPECT_EQ(pool.pool(), nullptr);
}

}  // namespace rx_memory_pool_test
}  // namespace io_engine
}  // namespace tuk_impl
