#include "client/common/save_message_map.h"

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

}  // namespace api
}  // namespace zor
