#pragma once

// Waiting out the readers of something that is about to be replaced or freed, without making
// the readers take a lock. A reader counts itself in one of two counters, picked by the epoch it
// saw on entry. A waiter first lets out the other counter's late readers (ones that read the
// epoch before an earlier wait flipped it and counted themselves after), then flips the epoch
// and waits for the counter it left to drain. So every reader that entered before the wait
// began has left when it returns. Readers that enter after the flip go to the other counter and
// are not waited for, however many keep coming; those that enter before it are, also when they
// came after the change (between it and the flip, or while late readers were let out). The
// waiter only ever waits for as many readers as there are threads.
//
// The reader's side is one load and one atomic add each way. A reader must look at what it
// guards (a pointer, a state) after entering: the waiter publishes the change before it waits,
// and both sides are sequentially consistent, so a reader either is waited for or sees the
// change.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zor {
namespace zovuv_ori {

// Until `counter` reads 0: a few pauses, then yields, then sleeps of 100 us; false when
// `deadline` came first.
inline bool AwaitZero(const std::atomic<uint32_t>& counter,
                      std::chrono::steady_clock::time_point deadline) {
    for (uint32_t k = 0; counter.load(std::memory_order_seq_cst) != 0; ++k) {
        if (k < 16) {
            __builtin_ia32_pause();
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (k < 4096) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    return true;
}

class GracePeriod {
public:
    class Reader {
    public:
        explicit Reader(GracePeriod& grace)
            : inside_(grace.inside_[grace.epoch_.load(std::memory_order_seq_cst) & 1]) {
            inside_.fetch_add(1, std::memory_order_seq_cst);
        }
        ~Reader() { inside_.fetch_sub(1, std::memory_order_release); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

    private:
        std::atomic<uint32_t>& inside_;
    };

    enum class Outcome { kOut, kTimedOut, kBusy };
    using Clock = std::chrono::steady_clock;

    // Returns kOut once every reader that entered before the call has left; kTimedOut when
    // `deadline` came first. One waiter at a time: with `if_free`, kBusy at once when another
    // waits, else after it.
    Outcome WaitOut(Clock::time_point deadline = Clock::time_point::max(), bool if_free = false) {
        std::unique_lock<std::mutex> one(waiter_, std::defer_lock);
        if (if_free) {
            if (!one.try_lock()) return Outcome::kBusy;
        } else {
            one.lock();
        }
        // Readers enter the current counter; the other holds late readers only.
        const uint32_t current = epoch_.load(std::memory_order_seq_cst) & 1;
        if (!Drained(current ^ 1, deadline)) return Outcome::kTimedOut;
        epoch_.fetch_add(1, std::memory_order_seq_cst);
        return Drained(current, deadline) ? Outcome::kOut : Outcome::kTimedOut;
    }

    // Flips of the epoch so far (tests): a waiter that has begun to wait has made one.
    uint32_t flips() const { return epoch_.load(std::memory_order_seq_cst); }
    // Readers inside now (tests).
    uint32_t inside() const {
        return inside_[0].load(std::memory_order_acquire) +
               inside_[1].load(std::memory_order_acquire);
    }

private:
    // Until counter `which` reads 0; false when `deadline` came first.
    bool Drained(uint32_t which, Clock::time_point deadline) {
        return AwaitZero(inside_[which], deadline);
    }

    std::atomic<uint32_t> epoch_{0};
    std::atomic<uint32_t> inside_[2] = {};
    // Two waiters flipping together could each miss a counter.
    std::mutex waiter_;
};

}  // namespace zovuv_ori
}  // namespace zor
