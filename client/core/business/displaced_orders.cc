/*
 * Holds displaced order records in a map under one mutex and ages them in two ways: Keep sweeps
 * the whole map once it reaches sweep_at_, and AgeSome walks a few buckets at a time. Changes to
 * the map end in Counted, which publishes the size that Drop and Find test before they take the
 * lock.
 */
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
        // A second record under the same number overwrites the first, ordinal included, so its age
        // starts again.
        Entry& entry = entries_[seq];
        entry.ordinal = ordinal;
        std::memcpy(entry.record, record, kRecordSize);
    } catch (const std::bad_alloc&) {
        // A failed insertion leaves the map as it was, so the published count still holds.
        return false;
    }
    if (entries_.size() >= sweep_at_) {
        for (auto it = entries_.begin(); it != entries_.end();) {
            it = Aged(it->second, now) ? entries_.erase(it) : std::next(it);
        }
        // Doubling spaces the full sweeps out: with 100 records left the next comes at 200, with
        // 10 left at 64.
        sweep_at_ = std::max(kFirstSweep, 2 * entries_.size());
    }
    Counted();
    return true;
}

void DisplacedOrders::AgeSome(uint32_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t buckets = entries_.bucket_count();
    for (size_t i = 0; i < kBucketsPerOrder && !entries_.empty(); ++i) {
        // The cursor carries over between calls and starts again at 0 past the last bucket, so
        // successive calls cover the whole table.
        if (age_cursor_ >= buckets) age_cursor_ = 0;
        // Erasing one record leaves the iterators to the others valid.
        for (auto it = entries_.begin(age_cursor_); it != entries_.end(age_cursor_);) {
            const uint64_t seq = it->first;
            const bool aged = Aged(it->second, now);
            // Step on before erasing, since the erase invalidates the iterator to the erased
            // record.
            ++it;
            if (aged) entries_.erase(seq);
        }
        ++age_cursor_;
    }
    Counted();
}

void DisplacedOrders::Counted() {
    if (entries_.empty() && entries_.bucket_count() > kKeptBuckets) {
        // Erasing records never shrinks the bucket table; swapping with a fresh map frees it. The
        // threshold and cursor described the old table, so they start again too.
        std::unordered_map<uint64_t, Entry>().swap(entries_);
        sweep_at_ = kFirstSweep;
        age_cursor_ = 0;
    }
    count_.store(static_cast<uint32_t>(entries_.size()), std::memory_order_release);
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
