#pragma once

// One ordered list of what happened, written by several test doubles (the recording handler's
// callbacks, a capturing journal, a fake client core), so a test sees in which order a
// delivery journalled, counted and called back. Safe from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace zor_test {

class Timeline {
public:
    void Add(std::string entry) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            entries_.push_back(std::move(entry));
        }
        changed_.notify_all();
    }
    std::vector<std::string> Entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }
    // Waits until at least `count` entries are there; false when `timeout` passed first.
    template <class Rep, class Period>
    bool WaitFor(size_t count, std::chrono::duration<Rep, Period> timeout) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return entries_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> entries_;
};

}  // namespace zor_test
