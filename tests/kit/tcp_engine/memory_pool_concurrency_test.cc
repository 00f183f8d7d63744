/*
 * Puts the message pool and its chunk allocator under load from four threads at once, then checks
 * the books when all is quiet. One test passes messages through a shared queue, so the thread that
 * frees a block need not be the one that made it; the other cuts blocks straight from an
 * allocator. Both write a pattern into a block and compare it before the free, so a block handed
 * out twice shows up as changed bytes. Free counts and chunk references are compared only after
 * the joins, since they move while threads run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "kit/foundation/variant_queue.h"
#include "kit/tcp_engine/memory_pool.h"
#include "kit/tcp_engine/tx_message_pool.h"

namespace tuk_impl {
namespace io_engine {
namespace memory_pool_concurrency_test {

using variant::MemoryAllocator;
using Handoff = variant::QueueBase<Message*, variant::VariantQueueHeader, variant::MPMCQueue>;

constexpr int kThreads = 4;

// Messages made on every thread and freed on another: each block goes back to its own class's
// queue, overflow and large chunks end with only their allocator's reference.
TEST(MemoryPoolConcurrencyTest, BlocksFreedOnOtherThreadsReturnToTheirOwnQueue) {
    TxMessagePool pool;
    variant::MemoryPool* p = pool.pool();
    // Drain most of the 2 KiB class so the run also cuts from its overflow chunks.
    std::vector<MessageImpl*> held;
    for (int i = 0; i < 1000; ++i) held.push_back(pool.NewMessage(1500));

    std::unique_ptr<Handoff> handoff(Handoff::Create("handoff", 1024));
    constexpr int kPerThread = 1500;
    const uint32_t lengths[] = {10, 1000, 1500, 5000, 60000, 70000};
    std::atomic<int> freed{0};
    std::atomic<int> corrupt{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // The thread number shifts the cycle, so at the same step threads ask for
                // different sizes: at i = 0 thread 0 takes 10 bytes and thread 3 takes 5000.
                const uint32_t len = lengths[(i + t) % 6];
                MessageImpl* m = pool.NewMessage(len);
                const char tag = static_cast<char>(t * 16 + i % 16);
                memset(m->data(), tag, 8);
                // Needs len of at least 8; at 10 the two marks overlap, which is harmless as both
                // hold the same tag.
                memset(m->data() + len - 8, tag, 8);
                // Set before the push, because the receiving thread finds the last byte through
                // the length.
                m->set_data_len(len);
                while (handoff->PushConcurrent(m) != Handoff::kOk) std::this_thread::yield();
                Message* other = nullptr;
                if (handoff->PopConcurrent(&other) == Handoff::kOk) {
                    const char first = other->data()[0];
                    if (other->data()[other->data_len() - 1] != first) ++corrupt;
                    MessageImpl::DeleteMessage(other);
                    ++freed;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    Message* rest = nullptr;
    // A pop that found the queue empty is not retried, so messages can remain here; without this
    // drain freed could stay below 6000.
    while (handoff->PopConcurrent(&rest) == Handoff::kOk) {
        MessageImpl::DeleteMessage(rest);
        ++freed;
    }
    // The held blocks must go back before the check below, or their class's queue would be short
    // of its count.
    for (MessageImpl* m : held) MessageImpl::DeleteMessage(m);

    EXPECT_EQ(freed.load(), kThreads * kPerThread);
    EXPECT_EQ(corrupt.load(), 0);
    for (const auto& entry : p->classes) {
        SCOPED_TRACE(entry.first);
        EXPECT_EQ(entry.second->free_queue->Size(), entry.second->count);
        EXPECT_EQ(entry.second->overflow.chunk.load()->ref_count.load(), 1);
    }
    EXPECT_EQ(p->large_allocator.chunk.load()->ref_count.load(), 1);
}

// Small chunks force a replacement every few blocks while several threads cut: no two blocks
// overlap, and every replaced chunk is freed once its blocks are (ASan reports the rest).
TEST(MemoryPoolConcurrencyTest, ChunkReplacementUnderContention) {
    MemoryAllocator allocator;
    ASSERT_TRUE(allocator.Init(4096));
    std::vector<std::thread> threads;
    std::atomic<int> overlaps{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::pair<char*, uint32_t>> mine;
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 24 to 723 bytes, so a 4096-byte chunk holds at most five of the
                // largest.
                const uint32_t n = 24 + static_cast<uint32_t>((i * 37 + t * 11) % 700);
                auto* block = static_cast<char*>(allocator.NewMemory<true>(n));
                memset(block, t + 1, n);
                mine.emplace_back(block, n);
                // Sixteen blocks in a row total more than 4096 bytes, so each batch keeps blocks
                // from more than one chunk alive.
                if (mine.size() == 16) {
                    for (auto& b : mine) {
                        for (uint32_t k = 0; k < b.second; ++k) {
                            if (b.first[k] != t + 1) {
                                ++overlaps;
                                // Counts a damaged block once, however many of its bytes differ.
                                break;
                            }
                        }
                        variant::DeleteMemory(b.first);
                    }
                    mine.clear();
                }
            }
            for (auto& b : mine) variant::DeleteMemory(b.first);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(allocator.gate.load(), 0);
    EXPECT_EQ(allocator.chunk.load()->ref_count.load(), 1);
    allocator.Exit();
}

}  // namespace memory_pool_concurrency_test
}  // namespace io_engine
}  // namespace tuk_impl
