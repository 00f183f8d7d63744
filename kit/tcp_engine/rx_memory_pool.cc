/*
 * Hands out receive blocks from a preallocated region and turns to overflow chunks when the free
 * queue is empty. Create carves up the region and stamps each block with the address of its queue,
 * so a release needs nothing but the block. RxMessagePool wraps one such pool and builds a message
 * head at the front of a block.
 */
#include "kit/tcp_engine/rx_memory_pool.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kit/foundation/large_block.h"

namespace tuk_impl {
namespace io_engine {

RxMemoryPool* RxMemoryPool::Create(uint32_t block_size, uint32_t count) {
    // The stride s is the owner word's 8 bytes plus the block, rounded up to a multiple of 8: a
    // size of 100 gives s = 112 and a usable 104.
    const uint64_t s = (uint64_t{block_size} + 8 + 7) & ~uint64_t{7};
    if (s > UINT32_MAX / 2) return nullptr;
    auto* pool = new (std::nothrow) RxMemoryPool();
    if (!pool) return nullptr;
    pool->block_size = static_cast<uint32_t>(s - 8);
    const uint64_t page = static_cast<uint64_t>(getpagesize());
    const uint64_t bytes = std::max(variant::RoundUpToPage(uint64_t{count} * s), page);
    // Whole pages can hold more blocks than asked for: 10 strides of 112 bytes take one 4096-byte
    // page, which yields 36.
    pool->count = static_cast<uint32_t>(bytes / s);
    // A mapping of its own (large_block.h): given back whole with the pool.
    pool->region = static_cast<char*>(MapLargeBlock(bytes, page));
    pool->region_bytes = bytes;
    const uint64_t chunk = variant::RoundUpToPage(std::max<uint64_t>(131072, 8 * s));
    if (!pool->region || !pool->overflow.Init(static_cast<uint32_t>(chunk))) {
        Destroy(pool);
        return nullptr;
    }
    pool->free_queue = variant::FreeQueue::Create("TCP-E-RX_POOL", pool->count);
    if (!pool->free_queue) {
        Destroy(pool);
        return nullptr;
    }
    for (uint32_t i = 0; i < pool->count; ++i) {
        char* block = pool->region + 8 + i * s;
        variant::OwnerWord(block) =
            static_cast<int64_t>(reinterpret_cast<uintptr_t>(pool->free_queue));
        pool->free_queue->Push(block);
    }
    return pool;
}

// No block may be in use or released after this: its owner word names the deleted queue. Create
// also calls it on a half-built pool.
void RxMemoryPool::Destroy(RxMemoryPool* pool) {
    if (!pool) return;
    pool->overflow.Exit();
    delete pool->free_queue;
    UnmapLargeBlock(pool->region, pool->region_bytes);
    delete pool;
}

void* RxMemoryPool::NewBlock() {
    void* block = nullptr;
    // Single consumer: a plain pop, no compare-and-swap.
    if (free_queue->Pop(&block) == variant::FreeQueue::kOk) return block;
    return overflow.NewMemory<false>(block_size);
}

int RxMessagePool::Init(uint32_t data_size, uint32_t count) {
    RxMemoryPool::Destroy(pool_);
    pool_ = nullptr;
    // Checked before the head size is added, so that the 32-bit sum cannot wrap to a tiny block.
    if (data_size > UINT32_MAX / 2) return 1;
    pool_ = RxMemoryPool::Create(data_size + static_cast<uint32_t>(sizeof(MessageImpl)), count);
    return pool_ ? 0 : 1;
}

MessageImpl* RxMessagePool::NewMessage(uint64_t owner) {
    void* block = pool_->NewBlock();
    return block ? MessageImpl::Construct(block, message_capacity(), owner) : nullptr;
}

}  // namespace io_engine
}  // namespace tuk_impl
