#include "client/session/strategies/wait_flag.h"

#include <immintrin.h>

#include <thread>

#include "client/session/states/session_state.h"
#include "client/session/states/session_state_context.h"

namespace zor {
namespace api {

namespace {

// The clock is read only by a bounded wait: an unbounded look stays a load and a compare.
template <bool kBounded>
int32_t Wait(const std::atomic<int32_t>& flag, const SessionState& waiter, WaitMode mode,
             std::chrono::steady_clock::time_point deadline) {
    SessionStateContext* context = waiter.context;
    for (;;) {
        // Sequentially consistent: what the setter wrote before the flag is seen after it.
        const int32_t value = flag.load(std::memory_order_seq_cst);
        if (value != 0) return value;
        // Read after the flag: a flag set just before the session moved on still counts.
        if (context == nullptr ||
            context->current_state.load(std::memory_order_acquire) != &waiter) {
            const int32_t last = flag.load(std::memory_order_seq_cst);
            return last != 0 ? last : kWaitLeftState;
        }
        if (kBounded && std::chrono::steady_clock::now() >= deadline) {
            const int32_t last = flag.load(std::memory_order_seq_cst);
            return last != 0 ? last : kWaitTimedOut;
        }
        if (mode == WaitMode::kYield) {
            std::this_thread::yield();
        } else {
            _mm_pause();
        }
    }
}

}  // namespace

int32_t WaitFlag(const std::atomic<int32_t>& flag, const SessionState& waiter, WaitMode mode) {
    return Wait<false>(flag, waiter, mode, {});
}

int32_t WaitFlagUntil(const std::atomic<int32_t>& flag, const SessionState& waiter,
                      WaitMode mode, std::chrono::steady_clock::time_point deadline) {
    return Wait<true>(flag, waiter, mode, deadline);
}

bool PauseUntil(std::chrono::steady_clock::time_point deadline, const SessionState& waiter) {
    SessionStateContext* context = waiter.context;
    for (;;) {
        if (context == nullptr ||
            context->current_state.load(std::memory_order_acquire) != &waiter) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) return true;
        _mm_pause();
    }
}

}  // namespace api
}  // namespace zor
