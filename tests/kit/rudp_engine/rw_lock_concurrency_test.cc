/*
 * Runs RWLock<short> under real threads: two writers and two readers contend over plain data that
 * only the lock guards, then the give-up flag ends a reader's wait. In both tests state() shows
 * the holders: -1 for a writer, 0 for none, otherwise the number of read holds.
 */
#include "kit/rudp_engine/rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tuk_impl {
namespace rw_lock_concurrency_test {

TEST(RWLockConcurrencyTest, WritersExcludeEveryoneReadersShare) {
    CheckRWLockLayout();
    RWLock<short> lock;
    // Two plain words a writer changes together; a reader must never see them differ.
    long a = 0, b = 0;
    std::atomic<int> readers_inside{0}, most_readers{0}, torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_TRUE(lock.lock_w());
                EXPECT_EQ(lock.state(), -1);
                ++a;
                ++b;
                lock.unlock_w();
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_TRUE(lock.lock_r());
                const int inside = readers_inside.fetch_add(1) + 1;
                int seen = most_readers.load();
                while (inside > seen && !most_readers.compare_exchange_weak(seen, inside)) {
                }
                if (a != b) torn.fetch_add(1);
                readers_inside.fetch_sub(1);
                lock.unlock_r();
            }
        });
    }
    for (auto& th : threads) th.join();
    // Two writers make 2000 rounds each; overlapping writers could lose a plain increment and
    // leave less than 4000.
    EXPECT_EQ(a, 4000);
    EXPECT_EQ(b, 4000);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(lock.state(), 0);
}

TEST(RWLockConcurrencyTest, GiveUpFlagEndsAWait) {
    RWLock<short> lock;
    ASSERT_TRUE(lock.lock_w());
    std::atomic<int> result{-1};
    std::thread reader([&] { result = lock.lock_r() ? 1 : 0; });
    // The write hold outlasts the join, so the reader gets 0 whether it calls lock_r before or
    // after this store.
    lock.set_give_up(true);
    reader.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(lock.lock_w());
    lock.unlock_w();
    lock.set_give_up(false);
    // Read holds add up even on one thread: two calls leave the state at 2.
    EXPECT_TRUE(lock.lock_r());
    EXPECT_TRUE(lock.lock_r());
    EXPECT_EQ(lock.state(), 2);
}

}  // namespace rw_lock_concurrency_test
}  // namespace tuk_impl
