#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace tuk_impl {
namespace rudp {

// An unordered set behind a one-byte spin flag (exchange until 0 comes back, no pause). The
// sockets keep the heap and lite buffers they hand out here; lookups are rare and short.
template <typename T>
class UnorderedSafeSet {
public:
    // Inserts the value if it is absent.
    void insert(T&& value) {
        Lock();
        set_.insert(static_cast<T&&>(value));
        Unlock();
    }

    // 1 when the value was present (and is now gone), else 0.
    int erase_if_find(T&& value) {
        Lock();
        const int found = set_.erase(value) != 0 ? 1 : 0;
        Unlock();
        return found;
    }

    bool contains(const T& value) {
        Lock();
        const bool found = set_.count(value) != 0;
        Unlock();
        return found;
    }

    size_t size() {
        Lock();
        const size_t n = set_.size();
        Unlock();
        return n;
    }

private:
    // Acquire/release: the set's contents travel with the flag between threads.
    void Lock() {
        while (flag_.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    void Unlock() { flag_.store(0, std::memory_order_release); }

    std::atomic<uint8_t> flag_{0};
    std::unordered_set<T> set_;
};

}  // namespace rudp
}  // namespace tuk_impl
