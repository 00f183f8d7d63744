/*
 * Records on one thread the pointer and text that GetErrorMessage gives for a set of queries, then
 * lets eight threads repeat them together and counts every difference. The queries mix fixed
 * texts, exchange rows and failed lookups.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/errors/error_message.h"

namespace zor {
namespace zovuv_ori {
namespace error_message_concurrency_test {

TEST(GetErrorMessageConcurrency, EightThreadsSeeStablePointersAndTexts) {
    struct Query {
        const char* reject_text;
        int32_t id;
        int16_t market;
        const char* pointer;  // what a single thread saw first
        std::string text;
    };
    std::vector<Query> queries = {
        {"", 0, 0, nullptr, {}},
        {"", -1025, 0, nullptr, {}},
        {"", -116, 0, nullptr, {}},
        {"", 300056, 101, nullptr, {}},
        {"", 391003, 0, nullptr, {}},
        {"202", 300100, 101, nullptr, {}},
        {"+202", 300100, 101, nullptr, {}},
        {"49516", 300100, 101, nullptr, {}},
        {"20001", 300100, 102, nullptr, {}},
        {"4001", 300100, 102, nullptr, {}},
        {"4001", 300100, 101, nullptr, {}},
        {"20001", 300100, 101, nullptr, {}},
        {"202", 300100, 103, nullptr, {}},
        {nullptr, 300100, 101, nullptr, {}},
    };
    // Finished before a thread starts; from then on the queries are only read and need no lock.
    for (Query& q : queries) {
        q.pointer = GetErrorMessage(q.reject_text, q.id, q.market);
        q.text = q.pointer;
    }

    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<int> ready{0};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread reports itself and waits for the others, so the rounds overlap instead
            // of running one after another.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) {
                // Each thread walks the queries from a different start.
                const Query& q = queries[(r + t) % queries.size()];
                const char* got = GetErrorMessage(q.reject_text, q.id, q.market);
                // The address catches a result stored elsewhere, the characters catch storage that
                // was overwritten.
                if (got != q.pointer || q.text != got) mismatches.fetch_add(1);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
    for (const Query& q : queries) EXPECT_EQ(q.text, q.pointer);
}

}  // namespace error_message_concurrency_test
}  // namespace zovuv_ori
}  // namespace zor
