/*
 * Lends send slots of a UDP connection to message objects and takes them back. The installed
 * resolver turns an API object into a source, Borrow locks that source's weak pool to get a slot,
 * and Release returns it through the same pool. Close cuts the pool off while other threads may be
 * calling it.
 */
#include "client/messages/fast/fast_slot.h"

#include <atomic>

#include "client/session/transport/udp_connection_impl.h"

namespace zor {
namespace zovuv_ori {
namespace fast {

namespace {
std::atomic<FastSlotResolver> g_resolver{nullptr};
}  // namespace

char* UdpFpgaSlotPool::NewLiteBuffer(uint32_t size) {
    // Entered before the pointer is read, so Close waits for any call that still sees the
    // connection.
    const GracePeriod::Reader call(calls_);
    api::impl::UDPConnectionImpl* connection = connection_.load(std::memory_order_seq_cst);
    return connection != nullptr ? connection->NewLiteBuffer(size) : nullptr;
}

void UdpFpgaSlotPool::DeleteBuffer(char* slot) {
    const GracePeriod::Reader call(calls_);
    api::impl::UDPConnectionImpl* connection = connection_.load(std::memory_order_seq_cst);
    if (connection != nullptr) connection->DeleteBuffer(slot);
}

void UdpFpgaSlotPool::Close() {
    // Null is stored before the wait; otherwise a call arriving after it could still find the
    // connection.
    connection_.store(nullptr, std::memory_order_seq_cst);
    calls_.WaitOut();
}

std::shared_ptr<FpgaSlotPool> MakeFpgaSlotPool(api::Connection* fpga_connection) {
    // The cast yields null for a null argument too, so one test covers both cases.
    auto* udp = dynamic_cast<api::impl::UDPConnectionImpl*>(fpga_connection);
    if (udp == nullptr) return nullptr;
    return std::make_shared<UdpFpgaSlotPool>(udp);
}

void SetFastSlotResolver(FastSlotResolver resolver) {
    g_resolver.store(resolver, std::memory_order_release);
}

FastSlotSource ResolveFastSlotSource(ZORZovuvORI* api) {
    FastSlotResolver resolver = g_resolver.load(std::memory_order_acquire);
    if (api == nullptr || resolver == nullptr) return {};
    return resolver(api);
}

bool FastSlot::Borrow(const FastSlotSource& source, uint32_t size) {
    // A slot already held goes back first, so a failed Borrow leaves data() null.
    Release();
    std::shared_ptr<FpgaSlotPool> pool = source.pool.lock();
    if (pool == nullptr) return false;
    char* slot = pool->NewLiteBuffer(size);
    if (slot == nullptr) return false;
    record_ = slot;
    pool_ = pool;
    borrowed_ = true;
    return true;
}

void FastSlot::Release() {
    if (!borrowed_) return;
    if (std::shared_ptr<FpgaSlotPool> pool = pool_.lock()) pool->DeleteBuffer(record_);
    record_ = nullptr;
    pool_.reset();
    borrowed_ = false;
}

}  // namespace fast
}  // namespace zovuv_ori
}  // namespace zor
