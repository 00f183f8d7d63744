/*
 * Four threads insert and erase in one shared set at once, and the totals show whether an insert
 * or erase was lost.
 */
#include "kit/rudp_engine/unordered_safe_set.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tuk_impl {
namespace rudp {
namespace unordered_safe_set_concurrency_test {

TEST(UnorderedSafeSetConcurrencyTest, ThreadsInsertAndEraseTheirOwnValues) {
    UnorderedSafeSet<uint64_t> set;
    std::vector<std::thread> threads;
    std::vector<int> erased(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&set, &erased, t] {
            // The value ranges don't overlap: thread 2 uses 2000 to 2499.
            for (uint64_t i = 0; i < 500; ++i) set.insert(t * 1000 + i);
            // Erasing the even offsets gives 250 hits per thread and leaves 4 * 250 = 1000 values.
            // A thread writes its own element of `erased`, read after the joins.
            for (uint64_t i = 0; i < 500; i += 2) erased[t] += set.erase_if_find(t * 1000 + i);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(erased, std::vector<int>(4, 250));
    EXPECT_EQ(set.size(), 1000u);
}

}  // namespace unordered_safe_set_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
