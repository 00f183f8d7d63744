/*
 * Runs a recording thread against a thread that calls Calculate, to check that periods stay intact
 * while both are at work. The recorder loops until `stop` is set. The reader collects five periods
 * or gives up at a scaled deadline, and the totals are compared only after the join.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/latency_statistics.h"
#include "tests/kit/foundation/latency_test_recorder.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace latency_statistics_concurrency_test {

// One thread records while another switches buffers and reads the switched-out one. The
// handover goes through the atomics, so the reads see whole, sorted periods.
TEST(LatencyStatisticsConcurrency, RecorderAndCalculatorHandOverBuffers) {
    LatencyStatistics s(4096, 2000);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> recorded{0};
    std::thread recorder([&] {
        uint64_t value = 1000;
        while (!stop.load(std::memory_order_relaxed)) {
            if (RecordLatency(s, 0, value)) {
                recorded.fetch_add(1, std::memory_order_relaxed);
                // The values cycle through 1000..1999, which gives every period known bounds for
                // its minimum and maximum.
                value = value == 1999 ? 1000 : value + 1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });

    int periods = 0;
    uint64_t seen = 0;
    auto deadline = std::chrono::steady_clock::now() + zor_test::Scaled(std::chrono::seconds(20));
    while (periods < 5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!s.Calculate()) continue;
        ++periods;
        const uint64_t n = s.GetNumberRecords();
        seen += n;
        ASSERT_GE(n, 1u);
        // Calculate has switched `active`, so the other index holds the period just closed, with
        // its n values sorted in words 1..n.
        const uint64_t* words = s.buffer[s.active.load() ^ 1].get();
        EXPECT_TRUE(std::is_sorted(words + 1, words + n + 1));
        EXPECT_GE(s.GetMin(), 1000u);
        EXPECT_LE(s.GetMax(), 1999u);
        EXPECT_GE(s.GetAvg(), s.GetMin());
        EXPECT_LE(s.GetAvg(), s.GetMax());
        EXPECT_LE(s.GetPercentNumber(0.5f), s.GetPercentNumber(0.9f));
    }
    stop = true;
    recorder.join();
    EXPECT_EQ(periods, 5);
    // Samples still in the active buffer belong to no calculated period, so `seen` may fall short
    // of `recorded`.
    EXPECT_LE(seen, recorded.load());
    EXPECT_GT(seen, 0u);
}

}  // namespace latency_statistics_concurrency_test
}  // namespace tuk_impl
