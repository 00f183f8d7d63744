#pragma once

#include <time.h>

#include <cstdint>

namespace tuk_impl {
namespace rudp {

// CLOCK_MONOTONIC in nanoseconds: phase durations, timer deadlines, heartbeat times.
inline uint64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

// The same clock at the kernel's tick (a millisecond or a few behind MonotonicNs, never ahead):
// a few nanoseconds a read, for a stamp on every datagram.
inline uint64_t CoarseMonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace rudp
}  // namespace tuk_impl
