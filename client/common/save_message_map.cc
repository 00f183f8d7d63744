#include "client/common/save_message_map.h"

#include <vector>

#include "client/common/save_message.h"

namespace zor {
namespace api {

int32_t SaveMessageMap::Insert(uint64_t seq, SaveMessage* message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!map_.emplace(seq, message).second) return -1;
    count_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int32_t SaveMessageMap::Find(uint64_t seq, SaveMessage** out) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(seq);
    if (it == map_.end()) return -1;
    *out = it->second;
    return 0;
}

void SaveMessageMap::Erase(uint64_t seq) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (map_.erase(seq) != 0) count_.fetch_sub(1, std::memory_order_relaxed);
}

void SaveMessageMap::DeleteAll() {
    std::map<uint64_t, SaveMessage*> entries;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries.swap(map_);
        count_.store(0, std::memory_order_relaxed);
    }
    for (auto& entry : entries) delete entry.second;
}

int32_t SaveMessageMap::DeleteOldest(int32_t keep) {
    std::vector<SaveMessage*> oldest;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t kept = keep > 0 ? static_cast<size_t>(keep) : 0;
        while (map_.size() > kept) {
            oldest.push_back(map_.begin()->second);
            map_.erase(map_.begin());
            count_.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    for (SaveMessage* message : oldest) delete message;
    return static_cast<int32_t>(oldest.size());
}

}  // namespace api
}  // namespace zor
