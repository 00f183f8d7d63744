#pragma once

// A bounded wait for something another thread or process brings about.

#include <chrono>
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

}  // namespace zor_test
