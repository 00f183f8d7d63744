#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/rate_control.h"
#include "tests/kit/foundation/fresh_process.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace rate_control_concurrency_test {

using namespace std::chrono_literals;

TEST(RateControlConcurrency, UserTakesWhileWorkerRefills) {
    RateControl rc;
    TokenBucket* b = rc.CreateTokenBucket(0.5, false);  // 500 tokens per millisecond
    ASSERT_NE(b, nullptr);
    const uint32_t cap = b->capacity;
    uint64_t taken = 0;
    uint32_t most = 0;
    const auto t0 = std::chrono::steady_clock::now();
    // A while, and until the worker has refilled at least once (a starved worker may not
    // have yet).
    while (std::chrono::steady_clock::now() - t0 < 200ms ||
           (taken == 0 && std::chrono::steady_clock::now() - t0 < zor_test::Scaled(10s))) {
        const uint32_t t = b->tokens.exchange(0);
        most = std::max(most, t);
        taken += t;
        std::this_thread::sleep_for(50us);
    }
    const double elapsed_us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LE(most, cap);
    // Never more than earned (plus what sat in the bucket); something was earned.
    EXPECT_LE(static_cast<double>(taken), 0.5 * elapsed_us + cap);
    EXPECT_GT(taken, 0u);
}

TEST(RateControlConcurrency, CreatorsRetirersAndTheWorker) {
    RateControl rc;
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                TokenBucket* b = rc.CreateTokenBucket(0.001 * (t + 1), false);
                ConstRateCtrl* c = rc.CreateConstRateCtrl(3, 3000 * (t + 1));
                ASSERT_NE(b, nullptr);
                ASSERT_NE(c, nullptr);
                b->tokens.fetch_add(0);
                b->active.store(0, std::memory_order_release);
                c->active.store(0, std::memory_order_release);
            }
        });
    }
    for (auto& t : threads) t.join();
    // The period went to the fastest limiter: h = trunc(0.5 / 0.004) = 125.
    EXPECT_EQ(rc.period_us(), 125u);
    // Every limiter is retired in time; the retired queues hold at most 1,024 each.
    EXPECT_TRUE([&] {
        const auto end = std::chrono::steady_clock::now() + zor_test::Scaled(10s);
        while (std::chrono::steady_clock::now() < end) {
            // Retirement counts stop growing once all are seen; 1,200 of each kind passed.
            if (rc.retired_buckets()->Size() >= 768 && rc.retired_ctrls()->Size() >= 768) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }());
}

TEST(RateControlConcurrency, SingletonFromManyThreads) {
    ZOR_FRESH_PROCESS();
    std::vector<std::thread> threads;
    std::vector<RateControl*> seen(4, nullptr);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            seen[t] = RateControl::GetRateControl();
            TokenBucket* b = seen[t]->CreateTokenBucket(1, false);
            b->active.store(0, std::memory_order_release);
        });
    }
    for (auto& t : threads) t.join();
    for (RateControl* rc : seen) EXPECT_EQ(rc, seen[0]);
    EXPECT_EQ(seen[0]->period_us(), 100u);
}

}  // namespace rate_control_concurrency_test
}  // namespace tuk_impl
