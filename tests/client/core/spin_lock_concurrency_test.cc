#include "client/session/spin_lock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace spin_lock_concurrency_test {

// std::lock_guard is the lock's scope guard. A plain counter stays exact only if no two threads
// are ever inside at once (ThreadSanitizer also watches the unguarded accesses).
TEST(SpinLockConcurrency, EightThreadsAreMutuallyExclusive) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    zor::api::SpinLock lock;
    long counter = 0;
    int inside = 0;
    bool overlapped = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard<zor::api::SpinLock> guard(lock);
                overlapped |= ++inside != 1;
                ++counter;
                --inside;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

}  // namespace spin_lock_concurrency_test
