#pragma once

#include <cstdint>

#include "kit/tcp_engine/memory_pool.h"
#include "kit/tcp_engine/message.h"

namespace tuk_impl {
namespace io_engine {

// The engine's transmit messages: a handle to one MemoryPool built from the size-class table
// (1, 2, 8 and 64 KiB blocks, about 40 MB preallocated). Lives as long as its engine; every
// message taken from it must be released before it goes.
class TxMessagePool {
public:
    TxMessagePool();
    ~TxMessagePool();
    TxMessagePool(const TxMessagePool&) = delete;
    TxMessagePool& operator=(const TxMessagePool&) = delete;

    // A transmit message of capacity `len`: empty, one reference, data inline. Any thread.
    // Null only when memory is short or the pool could not be built.
    MessageImpl* NewMessage(uint32_t len);
    static void DeleteMessage(Message* msg) { MessageImpl::DeleteMessage(msg); }

    variant::MemoryPool* pool() const { return pool_; }

private:
    variant::MemoryPool* pool_;
};

}  // namespace io_engine
}  // namespace tuk_impl
