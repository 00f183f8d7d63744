#pragma once

// A warning that every request of a flood could repeat (a full send queue, requests of the
// wrong account family) is written at most once a second, with the number of occurrences it
// stands for; what came after the last one is told when the owner ends (TakeUntold). The
// callers touch it only on their refusal path.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zor {
namespace api {

class WarningGate {
public:
    static constexpr std::chrono::nanoseconds kInterval = std::chrono::seconds(1);

    // Counts one occurrence. True when the caller writes the warning now: a second has passed
    // since the last one (or there was none); `count` then gets the occurrences since the last
    // warning written, this one included.
    bool Pass(uint64_t* count) {
        count_.fetch_add(1, std::memory_order_relaxed);
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        int64_t due = next_.load(std::memory_order_relaxed);
        if (now < due) return false;
        // One thread of those that find it due writes it.
        if (!next_.compare_exchange_strong(due, now + kInterval.count(),
                                           std::memory_order_relaxed)) {
            return false;
        }
        *count = count_.exchange(0, std::memory_order_relaxed);
        return true;
    }

    // The occurrences no warning has told yet, which are then counted as told; the next one
    // is told at once, as the first was.
    uint64_t TakeUntold() {
        next_.store(INT64_MIN, std::memory_order_relaxed);
        return count_.exchange(0, std::memory_order_relaxed);
    }

private:
    std::atomic<uint64_t> count_{0};
    std::atomic<int64_t> next_{INT64_MIN};
};

}  // namespace api
}  // namespace zor
