#include "client/common/save_message_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace save_message_map_concurrency_test {

using zor::api::SaveMessage;
using zor::api::SaveMessageMap;

// Eight threads insert overlapping numbers, then find and erase them: every number is stored
// once, found with the pointer that won, and the count ends where the entries do.
TEST(SaveMessageMapConcurrency, EightThreadsKeepExactCounts) {
    constexpr int kThreads = 8;
    constexpr uint64_t kNumbers = 2000;
    SaveMessageMap map;
    std::vector<int> inserted(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (uint64_t seq = 0; seq < kNumbers; ++seq) {
                auto* tag = reinterpret_cast<SaveMessage*>(static_cast<uintptr_t>(t + 1));
                if (map.Insert(seq, tag) == 0) ++inserted[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    threads.clear();
    int total = 0;
    for (int n : inserted) total += n;
    EXPECT_EQ(total, static_cast<int>(kNumbers));
    EXPECT_EQ(map.Count(), static_cast<int>(kNumbers));

    std::vector<int> erased(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread erases what it inserted; the others only look.
            auto* mine = reinterpret_cast<SaveMessage*>(static_cast<uintptr_t>(t + 1));
            for (uint64_t seq = 0; seq < kNumbers; ++seq) {
                SaveMessage* found = nullptr;
                if (map.Find(seq, &found) == 0 && found == mine) {
                    map.Erase(seq);
                    ++erased[t];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(erased, inserted);
    EXPECT_EQ(map.Count(), 0);
}

}  // namespace save_message_map_concurrency_test
