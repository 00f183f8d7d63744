#pragma once

// A bounded wait for something another thread or process brings about.

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "tests/support/time_scale.h"

namespace zor_test {

// Polls `done` every millisecond until it holds: true, or false once `limit`, scaled by the test
// time scale, has passed.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const auto deadline = std::chrono::steady_clock::now() + Scaled(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Polls `done` every millisecond until it holds: true, or false once `progress` (a count that
// grows while the work goes on) has stood still for `quiet`, scaled. For work whose length
// depends on the machine: a busy one slows it down, only a stuck one stops it.
inline bool WaitWhileProgressing(
    const std::function<bool()>& done, const std::function<uint64_t()>& progress,
    std::chrono::milliseconds quiet = std::chrono::milliseconds(3000)) {
    uint64_t seen = progress();
    auto deadline = std::chrono::steady_clock::now() + Scaled(quiet);
    while (!done()) {
        const uint64_t now_at = progress();
        const auto now = std::chrono::steady_clock::now();
        if (now_at != seen) {
            seen = now_at;
            deadline = now + Scaled(quiet);
        } else if (now > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace zor_test
