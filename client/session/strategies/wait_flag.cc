#include "client/session/strategies/wait_flag.h"

#include <immintrin.h>

#include <algorithm>
#include <string>
#include <thread>

#include "client/session/log_sink.h"
#include "client/session/states/session_state.h"
#include "client/session/states/session_state_context.h"
#include "client/session/transport/connection.h"

namespace zor {
namespace api {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kDefaultHeartbeatMilli = 5000;  // the configuration's default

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
    SessionStateContext* context = waiter.context;
    Connection* connection = waiter.connection;
    const uint32_t limit =
        context != nullptr ? context->answer_timeout_milli.load(std::memory_order_relaxed) : 0;
    if (limit == 0 || connection == nullptr) return Wait<false>(flag, waiter, mode, {});
    // Looked at in slices of an eighth of the limit: the silence is measured from about the
    // last thing heard, not from the last look.
    const auto window = std::chrono::milliseconds(limit);
    const auto slice = std::chrono::milliseconds(limit / 8 != 0 ? limit / 8 : 1);
    uint32_t heard = connection->recv_msg_count();
    Clock::time_point silent_at = Clock::now() + window;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= silent_at) break;
        const int32_t value = Wait<true>(flag, waiter, mode, std::min(now + slice, silent_at));
        if (value != kWaitTimedOut) return value;
        const uint32_t now_heard = connection->recv_msg_count();
        if (now_heard != heard) {
            heard = now_heard;
            silent_at = Clock::now() + window;
        }
    }
    // An answer that came with the last look still counts.
    const int32_t last = flag.load(std::memory_order_seq_cst);
    if (last != 0) return last;
    ZOR_SESSION_LOG(LogLevel::kInfo, "The gateway did not answer: nothing received for " +
                                         std::to_string(limit) + " ms (three heartbeat intervals)");
    return kWaitTimedOut;
}

uint32_t LoginAnswerTimeoutMilli(uint32_t heartbeat_milli) {
    const uint64_t interval = heartbeat_milli != 0 ? heartbeat_milli : kDefaultHeartbeatMilli;
    const uint64_t timeout = 3 * interval;
    return timeout < UINT32_MAX ? static_cast<uint32_t>(timeout) : UINT32_MAX;
}

int32_t WaitFlagUntil(const std::atomic<int32_t>& flag, const SessionState& waiter,
                      WaitMode mode, std::chrono::steady_clock::time_point deadline) {
    return Wait<true>(flag, waiter, mode, deadline);
}

bool PauseUntil(std::chrono::steady_clock::time_point deadline, const SessionState& waiter) {
    constexpr Clock::duration kSlice = std::chrono::milliseconds(1);
    SessionStateContext* context = waiter.context;
    for (;;) {
        if (context == nullptr ||
            context->current_state.load(std::memory_order_acquire) != &waiter) {
            return false;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return true;
        std::this_thread::sleep_for(std::min(deadline - now, kSlice));
    }
}

}  // namespace api
}  // namespace zor
