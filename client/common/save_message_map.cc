/*
 * Keeps sent requests by sequence number under one mutex and, when a limit is set, deletes the
 * ones inserted first. A pair in order_ counts only while its serial matches the entry in map_, so
 * readers can erase from map_ without searching order_. What trimming or DeleteAll removes is
 * collected under the lock and deleted after its release, so other threads do not wait for the
 * destructors.
 */
#include "client/common/save_message_map.h"

#include "client/common/save_message.h"

namespace zor {
namespace api {

int32_t SaveMessageMap::Insert(uint64_t seq, SaveMessage* message, bool trim) {
    std::vector<SaveMessage*> trimmed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t serial = next_serial_++;
        // On a duplicate the passed message stays with the caller; the serial it used up merely
        // leaves a gap.
        if (!map_.emplace(seq, Entry{message, serial}).second) return -1;
        count_.fetch_add(1, std::memory_order_relaxed);
        if (limit_ == 0 || !trim) return 0;
        order_.emplace_back(serial, seq);
        TakeBeyondLimit(trimmed);
    }
    for (SaveMessage* old : trimmed) delete old;
    return 0;
}

void SaveMessageMap::TrimToLimit(uint64_t seq) {
    std::vector<SaveMessage*> trimmed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Gone already when its reader took it: nothing of it to order.
        const auto it = map_.find(seq);
        if (it != map_.end()) order_.emplace_back(it->second.serial, seq);
        TakeBeyondLimit(trimmed);
    }
    for (SaveMessage* old : trimmed) delete old;
}

void SaveMessageMap::TakeBeyondLimit(std::vector<SaveMessage*>& trimmed) {
    // With limit 2 and trimmed entries 1, 2, 3, size 3 exceeds 2, so 1 is taken. Untrimmed entries
    // have no pair, so order_ can run dry while the map is still above the limit.
    while (map_.size() > limit_ && !order_.empty()) {
        const auto [first_serial, first_seq] = order_.front();
        order_.pop_front();
        auto it = map_.find(first_seq);
        // A seq erased and inserted again has a new serial; its old pair must not evict the newer
        // entry.
        if (it == map_.end() || it->second.serial != first_serial) continue;
        trimmed.push_back(it->second.message);
        map_.erase(it);
        count_.fetch_sub(1, std::memory_order_relaxed);
    }
    // Pairs of entries erased by their readers: swept once they outnumber the live ones.
    if (order_.size() > 2 * limit_ + 64) {
        std::deque<std::pair<uint64_t, uint64_t>> live;
        for (const auto& p : order_) {
            auto it = map_.find(p.second);
            if (it != map_.end() && it->second.serial == p.first) live.push_back(p);
        }
        order_.swap(live);
    }
}

// The pointer is used after the lock is gone, so it holds only while nobody else deletes the
// entry.
int32_t SaveMessageMap::Find(uint64_t seq, SaveMessage** out) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(seq);
    if (it == map_.end()) return -1;
    *out = it->second.message;
    return 0;
}

int32_t SaveMessageMap::FindRequestId(uint64_t seq, int64_t* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(seq);
    if (it == map_.end() || it->second.message == nullptr) return -1;
    *out = it->second.message->request_id;
    return 0;
}

SaveMessage* SaveMessageMap::Take(uint64_t seq) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(seq);
    if (it == map_.end()) return nullptr;
    SaveMessage* message = it->second.message;
    map_.erase(it);
    count_.fetch_sub(1, std::memory_order_relaxed);
    return message;
}

void SaveMessageMap::Erase(uint64_t seq) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (map_.erase(seq) != 0) count_.fetch_sub(1, std::memory_order_relaxed);
}

void SaveMessageMap::DeleteAll() {
    std::map<uint64_t, Entry> entries;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries.swap(map_);
        order_.clear();
        count_.store(0, std::memory_order_relaxed);
    }
    // Inserts made meanwhile go into the emptied map and are not touched here.
    for (auto& entry : entries) delete entry.second.message;
}

}  // namespace api
}  // namespace zor
