#pragma once

// Cash order records a write took the order ring's slot from while their orders were still
// young: sent fewer than a ring of accepted orders ago, so their answers may still come. Only
// refused sends make this happen: each takes a number, so the numbers come round the ring
// before the accepted orders do. A record waits here, found by the dispatch when the ring
// holds another number, until a ring of accepted orders has passed since its order. A lock
// guards the records: a sender comes here only after refusals, and a lookup only while some
// are kept (an atomic count tells).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "client/messages/records/order_cache_entry.h"

namespace zor {
namespace zovuv_ori {

class DisplacedOrders {
public:
    static constexpr uint32_t kRecordSize = fast::OrderCacheEntry::kSize;

    // A record is dropped once `lifetime` accepted orders passed since its order.
    explicit DisplacedOrders(uint32_t lifetime) : lifetime_(lifetime) {}
    DisplacedOrders(const DisplacedOrders&) = delete;
    DisplacedOrders& operator=(const DisplacedOrders&) = delete;

    // Keeps `record` (its client sequence number inside) of the order sent as accepted order
    // `ordinal`; `now` is the ordinal of the latest order, against which the old ones are
    // dropped. False when there was no memory for it.
    bool Keep(const char* record, uint32_t ordinal, uint32_t now) noexcept;
    // The record of `client_seq_id` is no longer kept (the ring holds it again).
    void Drop(uint64_t client_seq_id);
    // Copies the record of `client_seq_id` into `record`; false when none is kept.
    bool Find(uint64_t client_seq_id, char* record) const;
    uint32_t size() const { return count_.load(std::memory_order_relaxed); }

private:
    struct Entry {
        uint32_t ordinal;
        char record[kRecordSize];
    };
    // Under the lock: the count follows the map, released for the lock-free look at it.
    void Counted() {
        count_.store(static_cast<uint32_t>(entries_.size()), std::memory_order_release);
    }

    const uint32_t lifetime_;
    std::atomic<uint32_t> count_{0};
    mutable std::mutex mutex_;
    std::unordered_map<uint64_t, Entry> entries_;
    // The old ones are swept when the map reaches this size, which is then twice what stays.
    size_t sweep_at_ = kFirstSweep;
    static constexpr size_t kFirstSweep = 64;
};

}  // namespace zovuv_ori
}  // namespace zor
