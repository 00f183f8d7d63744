#pragma once

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace zor {
namespace api {

// A 32-bit flag taken by exchanging 1 and released by storing 0. A waiter retries at once for
// its first four failed attempts, pauses for the next twelve, then yields, and from the 32nd
// on alternates yields with 1 microsecond sleeps: short holds cost no system call, long ones
// do not burn a core.
class SpinLock {
public:
    void lock() {
        // Acquire: what the previous holder wrote under the lock is seen here.
        for (uint32_t k = 0; flag_.exchange(1, std::memory_order_acquire) != 0; ++k) {
            if (k < 4) continue;
            if (k < 16) {
                __builtin_ia32_pause();
            } else if (k < 32 || (k & 1) != 0) {
                sched_yield();
            } else {
                struct timespec pause = {0, 1000};
                nanosleep(&pause, nullptr);
            }
        }
    }
    // One attempt, no waiting; acquire as lock().
    bool try_lock() { return flag_.exchange(1, std::memory_order_acquire) == 0; }
    // Release: the next holder sees what was written under the lock.
    void unlock() { flag_.store(0, std::memory_order_release); }

private:
    std::atomic<uint32_t> flag_{0};
};

}  // namespace api
}  // namespace zor
