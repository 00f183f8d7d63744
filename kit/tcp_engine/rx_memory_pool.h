#pragma once

#include <cstdint>

#include "kit/tcp_engine/memory_pool.h"
#include "kit/tcp_engine/message.h"

namespace tuk_impl {
namespace io_engine {

// Receive blocks of one actor: a preallocated region with a free queue popped only by that
// actor, and single-threaded overflow chunks. Blocks are released from any thread.
struct RxMemoryPool {
    uint32_t block_size = 0;  // bytes of a block after its owner word
    char* region = nullptr;
    uint64_t region_bytes = 0;
    uint32_t count = 0;                        // blocks in the region
    variant::FreeQueue* free_queue = nullptr;  // "TCP-E-RX_POOL"
    variant::MemoryAllocator overflow;         // its chunk_size and current chunk

    // Null when memory is short.
    static RxMemoryPool* Create(uint32_t block_size, uint32_t count);
    static void Destroy(RxMemoryPool* pool);
    static void DeleteMemory(void* block) { variant::DeleteMemory(block); }

    // One block; only the owning actor calls it. Null when memory is short.
    void* NewBlock();
};

// An actor's handle to its receive pool; null until Init.
class RxMessagePool {
public:
    RxMessagePool() = default;
    ~RxMessagePool() { RxMemoryPool::Destroy(pool_); }
    RxMessagePool(const RxMessagePool&) = delete;
    RxMessagePool& operator=(const RxMessagePool&) = delete;

    // Replaces any earlier pool with one of `count` blocks of `data_size` data bytes each.
    // 0, or 1 when memory is short.
    int Init(uint32_t data_size, uint32_t count);
    // A fresh received message for the owner word `owner` (header address with bit 0 set);
    // only the owning actor calls it. Null when memory is short.
    MessageImpl* NewMessage(uint64_t owner);
    // Data bytes of a pool message.
    uint32_t message_capacity() const { return pool_->block_size - sizeof(MessageImpl); }
    RxMemoryPool* pool() const { return pool_; }

private:
    RxMemoryPool* pool_ = nullptr;
};

}  // namespace io_engine
}  // namespace tuk_impl
