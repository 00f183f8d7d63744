/*
 * Checks the figures LatencyStatistics reports for known samples, the limits of its buffers and
 * the line its display loop prints. Three of the tests record on the test thread, close the period
 * with Calculate and then read the results. The display test leaves the calculating to a second
 * thread and watches stdout for its output.
 */
#include "kit/foundation/latency_statistics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kit/foundation/latency_test_recorder.h"
#include "tests/support/capture.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace latency_statistics_test {

TEST(LatencyStatistics, PeriodStatistics) {
    struct Case {
        const char* what;
        std::vector<uint64_t> samples_ns;
        std::string display;
    };
    // A percentile is the k-th smallest sample, with k = fraction * n cut to an integer. For three
    // samples 50% gives 1.5, so k = 1 and the answer is 10; 90% gives 2.7, so k = 2 and the answer
    // is 20. A single sample would give k = 0, which is raised to 1.
    const std::vector<Case> cases = {
        {"ten samples",
         {70, 10, 100, 40, 20, 90, 30, 60, 50, 80},
         "rate: 10 | latency (ns) | avg: 55 | min: 10 | 50%: 50 | 90%: 90 | 95%: 90 | max:100"},
        {"three samples: 50% is the smallest",
         {30, 10, 20},
         "rate: 3 | latency (ns) | avg: 20 | min: 10 | 50%: 10 | 90%: 20 | 95%: 20 | max:30"},
        {"one sample",
         {7},
         "rate: 1 | latency (ns) | avg: 7 | min: 7 | 50%: 7 | 90%: 7 | 95%: 7 | max:7"},
    };
    for (const auto& c : cases) {
        LatencyStatistics s(64, 0);
        for (uint64_t ns : c.samples_ns) ASSERT_TRUE(RecordLatency(s, 0, ns));
        EXPECT_TRUE(s.Calculate()) << c.what;
        EXPECT_EQ(s.GetDisplayString(), c.display) << c.what;
        EXPECT_FALSE(s.Calculate()) << c.what;  // nothing new yet
    }
}

TEST(LatencyStatistics, Accessors) {
    LatencyStatistics s(64, 10);
    EXPECT_FALSE(s.Calculate());  // no sample at all
    for (uint64_t ns = 10; ns <= 100; ns += 10) RecordLatency(s, 0, ns);
    RecordLatency(s, 1, 5);  // seconds count in
    ASSERT_TRUE(s.Calculate());
    EXPECT_EQ(s.GetNumberRecords(), 11u);
    EXPECT_EQ(s.GetMin(), 10u);
    EXPECT_EQ(s.GetMax(), 1000000005u);
    // The average is cut by integer division: 1000000555 / 11 gives 90909141.
    EXPECT_EQ(s.GetAvg(), (550u + 1000000005u) / 11);
    // k = fraction * n in single precision, cut; clamped to 1..n.
    EXPECT_EQ(s.GetPercentNumber(0.0f), 10u);
    EXPECT_EQ(s.GetPercentNumber(-1.0f), 10u);
    EXPECT_EQ(s.GetPercentNumber(0.95f), 100u);  // 10.45 -> 10
    EXPECT_EQ(s.GetPercentNumber(1.0f), 1000000005u);
    EXPECT_EQ(s.GetPercentNumber(3.0f), 1000000005u);

    // The next period starts once the recorder has seen the switch.
    RecordLatency(s, 0, 3);
    // Recorded in falling order, so the minimum and maximum below do not simply follow arrival
    // order.
    RecordLatency(s, 0, 1);
    ASSERT_TRUE(s.Calculate());
    EXPECT_EQ(s.GetNumberRecords(), 2u);
    EXPECT_EQ(s.GetMin(), 1u);
    EXPECT_EQ(s.GetMax(), 3u);
}

TEST(LatencyStatistics, CapacityBoundsThePeriod) {
    // Samples take two words each and start at word 1, so with 8 words they go in at 1, 3 and 5.
    // The fourth would start at 7 and need word 8, which is past the end.
    LatencyStatistics s(4, 0);
    EXPECT_TRUE(RecordLatency(s, 0, 1));
    EXPECT_TRUE(RecordLatency(s, 0, 2));
    EXPECT_TRUE(RecordLatency(s, 0, 3));
    EXPECT_FALSE(RecordLatency(s, 0, 4));  // capacity - 1 samples per period
    // A recorder that claims more than fits cannot take the reads out of the buffer.
    s.count[0].store(1000);
    ASSERT_TRUE(s.Calculate());
    EXPECT_EQ(s.GetNumberRecords(), 3u);
    EXPECT_EQ(s.GetMax(), 3u);

    LatencyStatistics none(0, 0);
    // With no capacity a claimed count of 5 still leaves nothing to read: Calculate reports no
    // period and the getters answer 0.
    none.count[0].store(5);
    EXPECT_FALSE(none.Calculate());
    EXPECT_EQ(none.GetMax(), 0u);
    EXPECT_EQ(none.GetPercentNumber(0.5f), 0u);
}

TEST(LatencyStatistics, PeriodDisplayPrintsEachCalculatedPeriod) {
    LatencyStatistics s(64, 1000);
    for (uint64_t ns = 10; ns <= 100; ns += 10) RecordLatency(s, 0, ns);
    zor_test::StdoutCapture out;
    // Starts at -1 so that the 0 checked after the join can only come from the display call.
    int rc = -1;
    std::thread display([&] { rc = s.PeriodDisplayStatistic(5000); });
    // The period's line has reached the captured stdout: later periods hold no record and
    // print nothing.
    struct stat written {};
    auto deadline = std::chrono::steady_clock::now() + zor_test::Scaled(std::chrono::seconds(10));
    while ((fstat(STDOUT_FILENO, &written) != 0 || written.st_size == 0) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Clearing `running` is what lets the display loop return; without it the join would not end.
    s.running = false;
    display.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out.Finish(),
              "rate: 10 | latency (ns) | avg: 55 | min: 10 | 50%: 50 | 90%: 90 | 95%: 90 | "
              "max:100\n");
}

}  // namespace latency_statistics_test
}  // namespace tuk_impl
