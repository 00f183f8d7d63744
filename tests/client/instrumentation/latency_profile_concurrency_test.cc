// Threads attach and record at once while the background thread makes spares; each ring holds
// exactly the points of one thread, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/instrumentation/latency_profile.h"
#include "client/instrumentation/latency_tags.h"
#include "tests/client/instrumentation/latency_test_util.h"
#include "tests/support/temp_dir.h"

namespace latency_profile {
namespace {

constexpr int kThreads = 8;
constexpr int kPoints = 500;

TEST(LatencyProfileConcurrency, EachThreadWritesOnlyItsOwnRing) {
    zor_test::TempDir tmp;
    zor_test::lat::RunScenario("LatencyProfileConcurrencyChild.Record", tmp.path());
}

TEST(LatencyProfileConcurrencyChild, Record) {
    ZOR_CHILD_ONLY();
    zor_test::lat::UseTestRoot();
    // 1024 slots per ring; no initial spaces, so the first points race the background thread.
    ASSERT_EQ(Start({{"MaxFileSize", "65536"}, {"InitialNumberFiles", "0"}}), 0) << GetErrMsg();
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
        threads.emplace_back([t, &ready] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            timespec ts;
            for (int k = 0; k < kPoints; ++k) {
                g_get_ts_func(ts);
                g_save_func_ts(kTagA1, ts, t * 1000 + k);
                g_save_func(kTagA2, t * 1000 + k);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    Stop();

    ASSERT_EQ(g_nr_memory_spaces_used.load(), static_cast<uint32_t>(kThreads));
    std::set<uint64_t> writers;
    for (uint32_t n = 0; n < kThreads; ++n) {
        const std::string file = zor_test::ReadFile(zor_test::lat::OwnFile(n));
        ASSERT_EQ(file.size(), 65536u + 64u) << n;
        EXPECT_EQ(zor_test::lat::Le64(file, 8), 2u * kPoints * 64u) << n;
        const uint64_t writer = zor_test::lat::Le64(file, 64 + 32) / 1000;
        writers.insert(writer);
        for (int k = 0; k < 2 * kPoints; ++k) {
            const size_t at = 64 + 64 * static_cast<size_t>(k);
            ASSERT_EQ(file.substr(at, 16), k % 2 == 0 ? "A1              " : "A2              ");
            ASSERT_EQ(zor_test::lat::Le64(file, at + 32), writer * 1000 + k / 2) << n << " " << k;
        }
    }
    EXPECT_EQ(writers.size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(*writers.begin(), 1u);
    EXPECT_EQ(*writers.rbegin(), static_cast<uint64_t>(kThreads));
}

}  // namespace
}  // namespace latency_profile
