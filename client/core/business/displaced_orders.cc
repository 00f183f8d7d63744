#include "client/core/business/displaced_orders.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace zor {
namespace zovuv_ori {

bool DisplacedOrders::Keep(const char* record, uint32_t ordinal, uint32_t now) noexcept {
    const auto seq = static_cast<uint64_t>(fast::Get<fast::OrderCacheEntry::client_seq_id>(record));
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        Entry& entry = entries_[seq];
        entry.ordinal = ordinal;
        std::memcpy(entry.record, record, kRecordSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (entries_.size() >= sweep_at_) {
        // Ordinals wrap round: an age is a difference, and one that reads negative is young.
        for (auto it = entries_.begin(); it != entries_.end();) {
            const auto age = static_cast<int32_t>(now - it->second.ordinal);
            it = age >= static_cast<int32_t>(lifetime_) ? entries_.erase(it) : std::next(it);
        }
        sweep_at_ = std::max(kFirstSweep, 2 * entries_.size());
    }
    Counted();
    return true;
}

void DisplacedOrders::Drop(uint64_t client_seq_id) {
    if (count_.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(client_seq_id);
    Counted();
}

bool DisplacedOrders::Find(uint64_t client_seq_id, char* record) const {
    if (count_.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(client_seq_id);
    if (it == entries_.end()) return false;
    std::memcpy(record, it->second.record, kRecordSize);
    return true;
}

}  // namespace zovuv_ori
}  // namespace zor
