#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>

namespace zor {
namespace api {

class SessionState;

// The result of WaitFlag when the session left the waiting state before the flag was set; no
// flag ever takes it.
constexpr int32_t kWaitLeftState = INT32_MIN;
// The result of WaitFlagUntil when the deadline came first; no flag takes it either.
constexpr int32_t kWaitTimedOut = INT32_MIN + 1;

enum class WaitMode {
    kYield,  // give the processor up between looks
    kSpin,   // look again at once (the tight waits of the older login strategies)
};

// Waits on the calling thread for a login or recovery flag set by the connection's threads:
// returns the flag once it is non-zero. The answer a flag waits for may never come when
// another thread moves the session on (a Close of the application, Failure after a heartbeat
// timeout) and the events that would end the wait reach another state; so the wait also ends,
// with kWaitLeftState, as soon as `waiter` is no longer the current state of its context. A
// state with no context has no session to wait in and ends at once.
//
// Nor may it wait for a gateway that has gone quiet on a link the transport keeps alive (a
// reliable-UDP engine answers the peer's keep-alives itself, so no event ever comes): while the
// context holds an answer timeout, the wait ends with kWaitTimedOut, and a line saying the
// gateway did not answer, once nothing at all has come in on the waiter's connection for that
// long. Anything that comes in, a heartbeat frame included, restarts the count, which makes it
// the bound a TCP link's heartbeat timeout sets.
int32_t WaitFlag(const std::atomic<int32_t>& flag, const SessionState& waiter,
                 WaitMode mode = WaitMode::kYield);

// The answer timeout of a login with this heartbeat interval: three intervals (the heartbeat
// timeout), of the configured default interval when none is given.
uint32_t LoginAnswerTimeoutMilli(uint32_t heartbeat_milli);

// WaitFlag that also gives up at `deadline` (kWaitTimedOut): for waits on a session that stays
// current while the answer never comes.
int32_t WaitFlagUntil(const std::atomic<int32_t>& flag, const SessionState& waiter,
                      WaitMode mode, std::chrono::steady_clock::time_point deadline);

// The pauses between connect attempts: sleeps until `deadline` (the spacing is measured from
// the start of an attempt) and true; false as soon as `waiter` is no longer current, since a
// session that has moved on has nothing left to wait for. Slept in slices of at most a
// millisecond, so that is seen within one; a pause of seconds costs no core.
bool PauseUntil(std::chrono::steady_clock::time_point deadline, const SessionState& waiter);

}  // namespace api
}  // namespace zor
