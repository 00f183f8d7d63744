#pragma once

#include <atomic>
#include <cstdint>

#include "kit/foundation/latency_statistics.h"

namespace tuk_impl {

// The recording side as Calculate expects it. Returns false when the period is full.
inline bool RecordLatency(LatencyStatistics& s, uint64_t seconds, uint64_t nanoseconds) {
    // Read `swapped` before `active`: a set flag guarantees the new `active` is seen.
    if (s.swapped.load(std::memory_order_acquire)) {
        s.count[s.active.load(std::memory_order_acquire)].store(1, std::memory_order_relaxed);
        s.swapped.store(false, std::memory_order_release);
    }
    const uint64_t a = s.active.load(std::memory_order_acquire);
    const uint64_t at = s.count[a].load(std::memory_order_relaxed);
    if (at + 1 >= 2 * s.capacity()) return false;
    s.buffer[a][at] = seconds;
    s.buffer[a][at + 1] = nanoseconds;
    s.count[a].store(at + 2, std::memory_order_release);
    return true;
}

}  // namespace tuk_impl
