// Threads attach and record at once while the background thread makes spares; each ring holds
// exactly the points of one thread, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/instrumentation/latency_profile.h"
#include "client/instrumentation/latency_tags.h"
#include "tests/client/instrumentation/latency_test_util.h"
#include "tests/support/temp_dir.h"

namespace latency_profile {
namespace latency_profile_concurrency_test {

constexpr int kThreads = 8;
// A thread records two points per round, so 1000 records of 64 bytes: 64000 bytes in a ring of
// 65536. From 512 rounds on the ring would wrap, and the checks below, which read from slot 0,
// would no longer hold.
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
            // The threads wait for each other here, so their first points, where a thread takes
            // its space, fall close together.
            while (ready.load() < kThreads) {
            }
            timespec ts;
            for (int k = 0; k < kPoints; ++k) {
                g_get_ts_func(ts);
                // The value carries the thread and the round: thread 3 in round 7 writes 3007. k
                // stays below 1000, so dividing by 1000 gives the thread back.
                g_save_func_ts(kTagA1, ts, t * 1000 + k);
                g_save_func(kTagA2, t * 1000 + k);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    Stop();

    // Only the spaces in use are counted; the background thread may have made a spare beyond them.
    ASSERT_EQ(g_nr_memory_spaces_used.load(), static_cast<uint32_t>(kThreads));
    std::set<uint64_t> writers;
    for (uint32_t n = 0; n < kThreads; ++n) {
        const std::string file = zor_test::ReadFile(zor_test::lat::OwnFile(n));
        ASSERT_EQ(file.size(), 65536u + 64u) << n;
        EXPECT_EQ(zor_test::lat::Le64(file, 8), 2u * kPoints * 64u) << n;
        // Byte 64 is where the records begin, after the header, and the value sits 32 bytes into a
        // record. The first value of a ring, such as 3000, names the thread that all its other
        // records must match.
        const uint64_t writer = zor_test::lat::Le64(file, 64 + 32) / 1000;
        writers.insert(writer);
        for (int k = 0; k < 2 * kPoints; ++k) {
            const size_t at = 64 + 64 * static_cast<size_t>(k);
            ASSERT_EQ(file.substr(at, 16), k % 2 == 0 ? "A1              " : "A2              ");
            // Both points of a round carry the same k, so slot 7 of thread 3 must hold A2 and
            // 3003.
            ASSERT_EQ(zor_test::lat::Le64(file, at + 32), writer * 1000 + k / 2) << n << " " << k;
        }
    }
    // Eight different writers with 1 as the lowest and 8 as the highest can only be the threads 1
    // to 8, one ring each.
    EXPECT_EQ(writers.size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(*writers.begin(), 1u);
    EXPECT_EQ(*writers.rbegin(), static_cast<uint64_t>(kThreads));
}

// More threads than spaces are left race for them: each space still has one writer, and the
// threads left over record nothing.
TEST(LatencyProfileConcurrency, ThreadsPastTheLastSpaceRecordNothing) {
    zor_test::TempDir tmp;
    zor_test::lat::RunScenario("LatencyProfileConcurrencyChild.PastTheLimit", tmp.path());
}

TEST(LatencyProfileConcurrencyChild, PastTheLimit) {
    ZOR_CHILD_ONLY();
    zor_test::lat::UseTestRoot();
    constexpr uint32_t kTaken = kMaxMemorySpaces - 6;
    constexpr int kRacers = 12;
    constexpr int kEach = 4;
    ASSERT_EQ(Start({{"MaxFileSize", "4096"}, {"InitialNumberFiles", "2"}}), 0) << GetErrMsg();
    // Each thread is joined before the next starts, so the spaces are taken one by one and exactly
    // six are left for the twelve racers.
    for (uint32_t n = 1; n <= kTaken; ++n) std::thread([n] { g_save_func(kTagA1, n); }).join();

    // Blocked, not spinning, until all are there: the race is at the first point.
    std::mutex mutex;
    std::condition_variable go;
    bool started = false;
    std::vector<std::thread> threads;
    for (int t = 1; t <= kRacers; ++t) {
        threads.emplace_back([t, &mutex, &go, &started] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The condition is looked at before sleeping, so a racer that gets here after
                // notify_all goes straight on.
                go.wait(lock, [&started] { return started; });
            }
            for (int k = 0; k < kEach; ++k) g_save_func(kTagA2, t * 1000 + k);
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
    }
    go.notify_all();
    for (std::thread& t : threads) t.join();
    Stop();

    EXPECT_EQ(g_nr_memory_spaces_used.load(), kMaxMemorySpaces);
    EXPECT_EQ(g_nr_memory_spaces.load(), kMaxMemorySpaces);
    EXPECT_EQ(GetErrorCode(), 1);
    EXPECT_EQ(GetErrMsg(), "g_nr_memory_spaces too large:64");
    std::set<uint64_t> racers;
    for (uint32_t n = kTaken; n < kMaxMemorySpaces; ++n) {
        const std::string file = zor_test::ReadFile(zor_test::lat::OwnFile(n));
        ASSERT_EQ(zor_test::lat::Le64(file, 8), kEach * 64u) << n;
        const uint64_t racer = zor_test::lat::Le64(file, 64 + 32) / 1000;
        racers.insert(racer);
        for (int k = 0; k < kEach; ++k) {
            EXPECT_EQ(file.substr(64 + 64 * k, 16), "A2              ") << n;
            EXPECT_EQ(zor_test::lat::Le64(file, 64 + 64 * k + 32), racer * 1000 + k) << n;
        }
    }
    // Six rings with six different writers: no racer got two spaces, and the inner loop has shown
    // that no ring mixes two racers.
    EXPECT_EQ(racers.size(), static_cast<size_t>(kMaxMemorySpaces - kTaken));
    EXPECT_GE(*racers.begin(), 1u);
    EXPECT_LE(*racers.rbegin(), static_cast<uint64_t>(kRacers));
    EXPECT_FALSE(std::ifstream(zor_test::lat::OwnFile(kMaxMemorySpaces)).good());
}

}  // namespace latency_profile_concurrency_test
}  // namespace latency_profile
