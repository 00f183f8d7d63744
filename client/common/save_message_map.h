#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace zor {
namespace api {

// A copy of a sent request kept until its answer arrives.
class SaveMessage;

// Sent requests by client sequence number: the request path inserts on the application's
// threads, the dispatch finds and erases on the receive thread. The map does not own its
// entries; whoever erases one deletes its SaveMessage.
//
// A map with a limit (SetLimit) owns what it trims: the insert that goes beyond the limit
// deletes the entries inserted first. Its readers copy what they need under the lock
// (FindRequestId) or take the entry out (Take), since a sender may delete any entry left in it.
class SaveMessageMap {
public:
    SaveMessageMap() = default;
    SaveMessageMap(const SaveMessageMap&) = delete;
    SaveMessageMap& operator=(const SaveMessageMap&) = delete;

    // For a map whose entries outlive their answers: at most `keep` entries (0, the default:
    // no limit). Set before the first insert.
    void SetLimit(int32_t keep) { limit_ = keep > 0 ? static_cast<size_t>(keep) : 0; }

    // 0, or -1 when `seq` is already present (the first entry stays). With a limit, the
    // entries inserted first beyond it are erased and deleted, unless `trim` is false: a sender
    // keeps its request before it knows whether the send goes, and trims once it went
    // (Trim(seq)), so that a refused request costs no other its entry. Such an entry joins the
    // limit's order only then: one taken out again after a refusal leaves nothing behind.
    int32_t Insert(uint64_t seq, SaveMessage* message, bool trim = true);
    // With a limit: the entry of `seq`, inserted untrimmed, counts against the limit from now
    // on, and the entries inserted first beyond it are erased and deleted.
    void Trim(uint64_t seq) {
        if (limit_ != 0) TrimToLimit(seq);
    }
    // 0 with *out set, or -1 with *out untouched.
    int32_t Find(uint64_t seq, SaveMessage** out);
    // 0 with the entry's request id in *out, read under the lock; -1 with *out untouched.
    int32_t FindRequestId(uint64_t seq, int64_t* out);
    // The entry of `seq`, erased: the caller deletes it. Null when absent.
    SaveMessage* Take(uint64_t seq);
    // Removes the entry if present; the SaveMessage is not deleted.
    void Erase(uint64_t seq);
    // Erases every entry and deletes its SaveMessage: for the owner that discards the map with
    // the requests still waiting in it.
    void DeleteAll();
    int32_t Count() const { return count_.load(std::memory_order_relaxed); }

private:
    void TrimToLimit(uint64_t seq);
    // Under the lock: takes the entries beyond the limit out into `trimmed`.
    void TakeBeyondLimit(std::vector<SaveMessage*>& trimmed);

    struct Entry {
        SaveMessage* message;
        uint64_t serial;  // insertion order, for the limit
    };

    std::atomic<int32_t> count_{0};
    std::mutex mutex_;
    std::map<uint64_t, Entry> map_;
    // With a limit: (serial, seq) in insertion order, an untrimmed entry's once it is trimmed;
    // an entry erased meanwhile leaves a stale pair, skipped when met and swept when they pile
    // up.
    size_t limit_ = 0;
    uint64_t next_serial_ = 0;
    std::deque<std::pair<uint64_t, uint64_t>> order_;
};

}  // namespace api
}  // namespace zor
