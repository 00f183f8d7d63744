#include "kit/tcp_engine/tx_message_pool.h"

#include <cassert>
#include <vector>

namespace tuk_impl {
namespace io_engine {
namespace {

// Block sizes count the 32-byte message head.
const std::vector<variant::MemoryPool::SizeClass>& SizeClasses() {
    static const std::vector<variant::MemoryPool::SizeClass> table = {
        {1024, 16384, "MemoryPool1K"},
        {2048, 1024, "MemoryPool2K"},
        {8192, 512, "MemoryPool8K"},
        {65536, 256, "MemoryPool64K"},
    };
    return table;
}

}  // namespace

TxMessagePool::TxMessagePool() : pool_(variant::MemoryPool::Create(SizeClasses())) {}

TxMessagePool::~TxMessagePool() { delete pool_; }

MessageImpl* TxMessagePool::NewMessage(uint32_t len) {
    // The fixed table always builds; a missing pool means memory ran out at start-up.
    assert(pool_ && "transmit pool not built");
    if (!pool_) return nullptr;
    void* block = pool_->NewMemory(uint64_t{len} + sizeof(MessageImpl));
    return block ? MessageImpl::Construct(block, len) : nullptr;
}

}  // namespace io_engine
}  // namespace tuk_impl
