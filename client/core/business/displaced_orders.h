#pragma once

// Cash order records a write took the order ring's slot from while their orders were still
// young: sent fewer than a ring of accepted orders ago, so their answers may still come. Only
// refused sends make this happen: each takes a number, so the numbers come round the ring
// before the accepted orders do. A record waits here, found by the dispatch when the ring
// holds another number, until a ring of accepted orders has passed since its order: each
// accepted order then sweeps a few of the map's buckets (Age), so the records go once the
// refusals stopped too. A lock guards the records: a sender comes here only after refusals or
// while some are kept, and a lookup only while some are kept (an atomic count tells).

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
    // After accepted order `now` went: drops the records of a few buckets that aged out, so
    // that a whole pass over the map takes at most a sixteenth of its buckets in orders. One
    // load while nothing is kept.
    void Age(uint32_t now) {
        if (count_.load(std::memory_order_relaxed) != 0) AgeSome(now);
    }
    // Copies the record of `client_seq_id` into `record`; false when none is kept.
    bool Find(uint64_t client_seq_id, char* record) const;
    uint32_t size() const { return count_.load(std::memory_order_relaxed); }

private:
    struct Entry {
        uint32_t ordinal;
        char record[kRecordSize];
    };
    void AgeSome(uint32_t now);
    bool Aged(const Entry& entry, uint32_t now) const {
        // Ordinals wrap round: an age is a difference, and one that reads negative is young.
        return static_cast<int32_t>(now - entry.ordinal) >= static_cast<int32_t>(lifetime_);
    }
    // Under the lock: the count follows the map, released for the lock-free look at it. An
    // empty map gives its buckets back: a storm's peak does not stay for the day.
    void Counted();

    const uint32_t lifetime_;
    std::atomic<uint32_t> count_{0};
    mutable std::mutex mutex_;
    std::unordered_map<uint64_t, Entry> entries_;
    // The old ones are swept when the map reaches this size, which is then twice what stays.
    size_t sweep_at_ = kFirstSweep;
    static constexpr size_t kFirstSweep = 64;
    // The next bucket Age looks at, and how many it looks at for each accepted order.
    size_t age_cursor_ = 0;
    static constexpr size_t kBucketsPerOrder = 16;
    // Buckets an empty map keeps; beyond them it frees its table.
    static constexpr size_t kKeptBuckets = 1024;
};

}  // namespace zovuv_ori
}  // namespace zor
