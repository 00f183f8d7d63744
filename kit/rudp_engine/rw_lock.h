#pragma once

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tuk_impl {

// Reader/writer spin lock at the head of every connection record: a one-byte give-up flag, then
// the state (0 free, n > 0 readers, -1 one writer). Waiters yield with a zero-length sleep
// while the other side holds it; a lost compare-and-swap is retried at once. Nothing in the
// engine sets the give-up flag, so in practice both sides wait until they get the lock.
template <typename T>
class RWLock {
public:
    // False only when the give-up flag ended the wait.
    bool lock_r() {
        for (;;) {
            T s = state_.load(std::memory_order_relaxed);
            if (s >= 0) {
                // Acquire: the reader sees what the last writer published on unlock_w.
                if (state_.compare_exchange_weak(s, static_cast<T>(s + 1),
                                                 std::memory_order_acquire,
                                                 std::memory_order_relaxed))
                    return true;
                continue;
            }
            if (give_up_.load(std::memory_order_relaxed)) return false;
            if (s == -1) usleep(0);
        }
    }

    void unlock_r() { state_.fetch_sub(1, std::memory_order_release); }

    bool lock_w() {
        for (;;) {
            T expected = 0;
            // Acquire: the writer sees everything readers and writers did before releasing.
            if (state_.compare_exchange_weak(expected, static_cast<T>(-1),
                                             std::memory_order_acquire, std::memory_order_relaxed))
                return true;
            if (give_up_.load(std::memory_order_relaxed)) return false;
            usleep(0);
        }
    }

    void unlock_w() { state_.store(0, std::memory_order_release); }

    void set_give_up(bool on) { give_up_.store(on ? 1 : 0, std::memory_order_relaxed); }
    T state() const { return state_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint8_t> give_up_{0};
    std::atomic<T> state_{0};

    friend void CheckRWLockLayout();
};

inline void CheckRWLockLayout() {
    static_assert(offsetof(RWLock<short>, give_up_) == 0, "flag byte first");
    static_assert(offsetof(RWLock<short>, state_) == 2, "16-bit state after the flag");
    static_assert(sizeof(RWLock<short>) == 4, "flag, padding, state");
}

}  // namespace tuk_impl
