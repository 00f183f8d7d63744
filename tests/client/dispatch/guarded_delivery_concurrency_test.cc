// The mute of a handler's deliveries, as the process's end uses it: once set, no delivery calls
// the application, and the wait for the deliveries already under way returns once they have
// returned, or false at its deadline while one runs on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "client/dispatch/guarded_delivery.h"
#include "tests/support/cpus.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"

namespace zor_test {
namespace guarded_delivery_concurrency_test {

using zor::zovuv_ori::GracePeriod;
using zor::zovuv_ori::dispatch::DeliverGuarded;
using zor::zovuv_ori::dispatch::InDelivery;
using zor::zovuv_ori::dispatch::Mute;
using namespace std::chrono_literals;

TEST(MutedDeliveries, AWaitHoldsForTheCallbackUnderWayAndEndsAtItsDeadline) {
    Mute mute;
    std::atomic<bool> inside{false};
    std::atomic<bool> let_go{false};
    std::thread delivering([&] {
        DeliverGuarded(mute, [&] {
            EXPECT_TRUE(InDelivery());
            inside.store(true);
            while (!let_go.load()) std::this_thread::yield();
        });
    });
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }, 10s));
    mute.Set();
    // The callback does not return: the wait ends at its deadline, and says so.
    EXPECT_FALSE(mute.AwaitDeliveries(GracePeriod::Clock::now() + 20ms));
    let_go.store(true);
    EXPECT_TRUE(mute.AwaitDeliveries(GracePeriod::Clock::now() + Scaled(10s)));
    delivering.join();
    // Muted: nothing more is delivered, and there is nothing to wait for.
    bool called = false;
    DeliverGuarded(mute, [&] { called = true; });
    EXPECT_FALSE(called);
    EXPECT_TRUE(mute.AwaitDeliveries(GracePeriod::Clock::now()));
}

// Deliveries on several threads while the mute is set and waited out: once the wait returned,
// no callback runs any more, and every callback that began had returned.
TEST(MutedDeliveries, NoCallbackRunsOnceTheWaitReturned) {
    const int threads = std::max(2, SpinnersThatFit(4));
    for (uint32_t round = 0; round < StressCount(200); ++round) {
        Mute mute;
        std::atomic<bool> waited{false};
        std::atomic<int> running{0};
        std::atomic<int> late{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> delivering;
        for (int t = 0; t < threads; ++t) {
            delivering.emplace_back([&] {
                while (!stop.load()) {
                    DeliverGuarded(mute, [&] {
                        running.fetch_add(1);
                        if (waited.load()) late.fetch_add(1);
                        running.fetch_sub(1);
                    });
                }
            });
        }
        std::this_thread::yield();
        mute.Set();
        ASSERT_TRUE(mute.AwaitDeliveries(GracePeriod::Clock::now() + Scaled(10s)));
        EXPECT_EQ(running.load(), 0);
        waited.store(true);
        std::this_thread::sleep_for(100us);
        stop.store(true);
        for (std::thread& t : delivering) t.join();
        EXPECT_EQ(late.load(), 0) << "round " << round;
    }
}

}  // namespace guarded_delivery_concurrency_test
}  // namespace zor_test
