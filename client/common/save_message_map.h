#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace zor {
namespace api {

// A copy of a sent request kept until its answer arrives.
class SaveMessage;

// Sent requests by client sequence number: the request path inserts on the application's
// threads, the dispatch finds and erases on the receive thread. The map does not own its
// entries; whoever erases one deletes its SaveMessage.
class SaveMessageMap {
public:
    SaveMessageMap() = default;
    SaveMessageMap(const SaveMessageMap&) = delete;
    SaveMessageMap& operator=(const SaveMessageMap&) = delete;

    // 0, or -1 when `seq` is already present (the first entry stays).
    int32_t Insert(uint64_t seq, SaveMessage* message);
    // 0 with *out set, or -1 with *out untouched.
    int32_t Find(uint64_t seq, SaveMessage** out);
    // Removes the entry if present; the SaveMessage is not deleted.
    void Erase(uint64_t seq);
    // Erases every entry and deletes its SaveMessage: for the owner that discards the map with
    // the requests still waiting in it.
    void DeleteAll();
    // Erases the entries of the smallest numbers until at most `keep` remain and deletes their
    // SaveMessages; how many went. For a map whose entries outlive their answers, numbered in
    // sending order: the oldest go first.
    int32_t DeleteOldest(int32_t keep);
    int32_t Count() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> count_{0};
    std::mutex mutex_;
    std::map<uint64_t, SaveMessage*> map_;
};

}  // namespace api
}  // namespace zor
