#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/rate_control.h"
#include "tests/kit/foundation/fresh_process.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace rate_control_test {

using namespace std::chrono_literals;
constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();

template <typename Fn>
bool Eventually(Fn done, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + zor_test::Scaled(timeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Creation

struct BucketCase {
    const char* name;
    double rate;
    bool busy;
    bool made;
    uint32_t period;
    uint32_t capacity;
};

class TokenBucketCreation : public ::testing::TestWithParam<BucketCase> {};

TEST_P(TokenBucketCreation, PeriodAndCapacityFromAFreshController) {
    const BucketCase& c = GetParam();
    RateControl rc;
    EXPECT_EQ(rc.period_us(), RateControl::kInitialPeriodUs);
    TokenBucket* b = rc.CreateTokenBucket(c.rate, c.busy);
    EXPECT_EQ(b != nullptr, c.made);
    EXPECT_EQ(rc.period_us(), c.period);
    if (!b) return;
    EXPECT_EQ(b->capacity, c.capacity);
    EXPECT_EQ(b->active.load(), 1);
    EXPECT_EQ(b->owner, &rc);
    EXPECT_DOUBLE_EQ(b->rate_per_ns, c.rate / 1000);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, TokenBucketCreation,
    ::testing::Values(BucketCase{"Zero", 0, false, false, 1000000, 0},
                      BucketCase{"Negative", -1, false, false, 1000000, 0},
                      BucketCase{"NaN", kNaN, false, false, 1000000, 0},
                      BucketCase{"Infinite", kInf, true, false, 1000000, 0},
                      BucketCase{"OnePerMicro", 1, false, true, 100, 300},
                      BucketCase{"OnePerMilli", 0.001, false, true, 500, 3},
                      BucketCase{"BusyTwo", 2, true, true, 0, 200},
                      BucketCase{"Tiny", 1e-12, false, true, 1000000, 3},
                      BucketCase{"HugeClamped", 1e12, false, true, 100, kU32Max},
                      BucketCase{"HugeBusyClamped", 1e12, true, true, 0, kU32Max}),
    [](const ::testing::TestParamInfo<BucketCase>& info) { return std::string(info.param.name); });

TEST(TokenBucketCreation, PeriodOnlyGoesDown) {
    RateControl rc;
    ASSERT_NE(rc.CreateTokenBucket(0.001, false), nullptr);
    EXPECT_EQ(rc.period_us(), 500u);
    // A slower bucket keeps the period and earns three periods' worth.
    TokenBucket* slow = rc.CreateTokenBucket(0.0001, false);
    EXPECT_EQ(rc.period_us(), 500u);
    EXPECT_EQ(slow->capacity, 3u);
    TokenBucket* fast = rc.CreateTokenBucket(0.04, false);  // h = 12
    EXPECT_EQ(rc.period_us(), 100u);
    EXPECT_EQ(fast->capacity, 12u);
    // Once busy, later plain buckets get the minimum capacity.
    ASSERT_NE(rc.CreateTokenBucket(2, true), nullptr);
    EXPECT_EQ(rc.period_us(), 0u);
    EXPECT_EQ(rc.CreateTokenBucket(1, false)->capacity, 3u);
    EXPECT_EQ(rc.period_us(), 0u);
}

TEST(TokenBucketCreation, LowUtilizationIgnoresBusyPolling) {
    ZOR_FRESH_PROCESS({{"KJ_PERFORMANCE", "LowUtilization"}});
    RateControl rc;
    TokenBucket* b = rc.CreateTokenBucket(2, true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(rc.period_us(), 100u);
    EXPECT_EQ(b->capacity, 600u);
}

TEST(RateControlSingleton, CreatedOnceWithTheInitialPeriod) {
    ZOR_FRESH_PROCESS();
    RateControl* rc = RateControl::GetRateControl();
    EXPECT_EQ(RateControl::GetRateControl(), rc);
    EXPECT_EQ(rc->period_us(), RateControl::kInitialPeriodUs);
    EXPECT_LE(rc->now_ns(), RateControl::ClockNs());
    TokenBucket* b = rc->CreateTokenBucket(1, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(rc->period_us(), 100u);
    EXPECT_TRUE(Eventually([&] { return b->tokens.load() == 300; }));
    b->active.store(0, std::memory_order_release);
}

struct CtrlCase {
    uint32_t count;
    uint64_t window_us;
    bool made;
    uint64_t slots;
    uint32_t period;
};

TEST(ConstRateCtrlCreation, EntryQueueSizesAndPeriod) {
    const CtrlCase cases[] = {
        {0, 1000, false, 0, 1000000},
        {1, 600, true, 2, 200},
        {3, 3000000, true, 4, 333333},
        {4, 1000000, true, 4, 83333},
        {5, 30, true, 8, 100},                   // below the minimum period
        {0x80000001u, 1000, false, 0, 1000000},  // an entry queue too large to make
        {1, std::numeric_limits<uint64_t>::max(), true, 2, 1000000},
    };
    for (const CtrlCase& c : cases) {
        SCOPED_TRACE(c.count);
        RateControl rc;
        ConstRateCtrl* ctrl = rc.CreateConstRateCtrl(c.count, c.window_us);
        EXPECT_EQ(ctrl != nullptr, c.made);
        EXPECT_EQ(rc.period_us(), c.period);
        if (!ctrl) continue;
        EXPECT_EQ(ctrl->entries->count(), c.slots);
        EXPECT_EQ(ctrl->limit, c.count);
        EXPECT_EQ(ctrl->released.load(), 0u);
        EXPECT_EQ(std::string(ctrl->entries->header()->name), "constant instance");
        EXPECT_EQ(ctrl->entries->header()->slot_size, 32);
    }
}

// ---------------------------------------------------------------------------------------------
// Refill and drain

TEST(TokenBucketRefill, EarnsUpToCapacityAndRestartsWhenExactlyFull) {
    TokenBucket b{};
    b.capacity = 300;
    b.rate_per_ns = 0.001;  // one token per microsecond
    b.epoch_ns = 1000000;
    struct Step {
        uint64_t at_us;   // after the epoch start
        uint32_t take;    // taken by the user before the refill
        uint32_t tokens;  // after the refill
        uint64_t credited;
        uint64_t epoch_us;  // after the epoch start
    };
    const Step steps[] = {
        {100, 0, 100, 100, 0},   {100, 0, 100, 100, 0},  // nothing new earned
        {250, 0, 250, 250, 0},   {250, 50, 200, 250, 0},
        {400, 0, 300, 0, 400},  // filled up exactly: a new earning period
        {401, 0, 300, 0, 401},  // stays full
        {500, 300, 99, 99, 401},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at_us);
        b.tokens.fetch_sub(s.take);
        RateControl::Refill(&b, 1000000 + s.at_us * 1000);
        EXPECT_EQ(b.tokens.load(), s.tokens);
        EXPECT_EQ(b.credited, s.credited);
        EXPECT_EQ(b.epoch_ns, 1000000 + s.epoch_us * 1000);
    }
}

TEST(ConstRateCtrlDrain, ReleasesEntriesOlderThanTheWindow) {
    RateControl rc;
    rc.Stop();
    ConstRateCtrl* c = rc.CreateConstRateCtrl(4, 1);  // 1 microsecond window
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->entries->Push({0, 5}), 0);
    ASSERT_EQ(c->entries->Push({1000, 7}), 0);
    RateControl::Drain(c, 1000);  // not yet past the first entry's window
    EXPECT_EQ(c->released.load(), 0u);
    RateControl::Drain(c, 1500);
    EXPECT_EQ(c->released.load(), 5u);
    EXPECT_EQ(c->entries->Size(), 1u);
    RateControl::Drain(c, 2001);
    EXPECT_EQ(c->released.load(), 12u);
    EXPECT_EQ(c->entries->Size(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Worker

TEST(RateControlWorker, BucketFillsToCapacityAndStays) {
    RateControl rc;
    TokenBucket* b = rc.CreateTokenBucket(1, false);
    ASSERT_TRUE(Eventually([&] { return b->tokens.load() == 300; }));
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(1ms);
        EXPECT_EQ(b->tokens.load(), 300u);
    }
}

TEST(RateControlWorker, PeriodAdaptsToTheFastestBucket) {
    RateControl rc;
    // One token per millisecond: a 500 us period refills three tokens in about 3 ms, where
    // the initial 1 s period would take a second.
    const auto created = std::chrono::steady_clock::now();
    TokenBucket* b = rc.CreateTokenBucket(0.001, false);
    ASSERT_EQ(rc.period_us(), 500u);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(Eventually([&] { return b->tokens.load() == 3; }));
    // Far below the second the old period would take (on a quiet machine).
    EXPECT_LT(std::chrono::steady_clock::now() - t0, zor_test::Scaled(500ms));
    b->tokens.fetch_sub(3);
    const auto t1 = std::chrono::steady_clock::now();
    ASSERT_TRUE(Eventually([&] { return b->tokens.load() == 3; }));
    const auto now = std::chrono::steady_clock::now();
    EXPECT_LT(now - t1, zor_test::Scaled(500ms));
    // What the bucket earned since it last filled comes back at the next refill, so only the
    // whole run has a floor: six tokens at one per millisecond take 6 ms at least (less a
    // little for the two clocks).
    EXPECT_GE(now - created, 6ms - 50us);
}

TEST(RateControlWorker, StartsOnceAndRestartsAfterStop) {
    RateControl rc;
    rc.Start();  // already running: no second worker
    TokenBucket* b = rc.CreateTokenBucket(1, false);
    ASSERT_TRUE(Eventually([&] { return b->tokens.load() == 300; }));
    rc.Stop();
    b->tokens.store(0);
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(b->tokens.load(), 0u);
    rc.Start();
    EXPECT_TRUE(Eventually([&] { return b->tokens.load() == 300; }));
}

// Threads of this process named "tuk-ratectrl".
size_t Workers() {
    size_t n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        if (name == "tuk-ratectrl") ++n;
    }
    return n;
}

// The last holder's Unhold joins the worker (nothing of it is left to outlive its users); a
// later Hold starts it again, and the buckets earn once more.
TEST(RateControlHolders, TheLastToLetGoEndsTheWorkerAndAHolderStartsItAgain) {
    RateControl rc;
    TokenBucket* b = rc.CreateTokenBucket(1, false);
    rc.Hold();
    rc.Hold();
    ASSERT_TRUE(Eventually([&] { return b->tokens.load() == 300; }));
    rc.Unhold();
    EXPECT_EQ(Workers(), 1u) << "a holder is left";
    rc.Unhold();
    EXPECT_EQ(Workers(), 0u);
    b->tokens.store(0);
    rc.Unhold();  // nobody holds it: nothing to let go
    rc.Hold();
    EXPECT_TRUE(Eventually([&] { return b->tokens.load() == 300; }));
    EXPECT_EQ(Workers(), 1u);
    rc.Unhold();
    EXPECT_EQ(Workers(), 0u);
    b->active.store(0, std::memory_order_release);
}

TEST(RateControlWorker, DrainsControllers) {
    RateControl rc;
    ConstRateCtrl* c = rc.CreateConstRateCtrl(2, 300);
    ASSERT_EQ(c->entries->Push({rc.UpdateNow(), 9}), 0);
    EXPECT_TRUE(Eventually([&] { return c->released.load() == 9; }));
}

TEST(RateControlWorker, RetiresInactiveLimiters) {
    RateControl rc;
    TokenBucket* b = rc.CreateTokenBucket(1, false);
    ConstRateCtrl* c = rc.CreateConstRateCtrl(2, 300);
    b->active.store(0, std::memory_order_release);
    c->active.store(0, std::memory_order_release);
    EXPECT_TRUE(Eventually([&] { return rc.retired_buckets()->Size() == 1; }));
    EXPECT_TRUE(Eventually([&] { return rc.retired_ctrls()->Size() == 1; }));
    // Retired, not freed: a late look still finds valid memory.
    EXPECT_EQ(b->owner, &rc);
    EXPECT_EQ(c->limit, 2u);
}

TEST(RateControlRetire, FullRetiredQueueFreesTheOldestQuarter) {
    RateControl rc;
    rc.Stop();  // this thread plays the worker
    EXPECT_EQ(std::string(rc.retired_buckets()->header()->name), "token bucket");
    std::vector<TokenBucket*> buckets;
    for (int i = 0; i < 1100; ++i) buckets.push_back(new TokenBucket());
    for (int i = 0; i < 1024; ++i) rc.DestroyTokenBucket(buckets[i]);
    EXPECT_EQ(rc.retired_buckets()->Size(), 1024u);
    rc.DestroyTokenBucket(buckets[1024]);
    // The oldest 256 went; the 257th is now the oldest.
    EXPECT_EQ(rc.retired_buckets()->Size(), 769u);
    EXPECT_EQ(*rc.retired_buckets()->ElementAt(0), buckets[256]);
    for (int i = 1025; i < 1100; ++i) rc.DestroyTokenBucket(buckets[i]);
    EXPECT_EQ(rc.retired_buckets()->Size(), 844u);

    std::vector<ConstRateCtrl*> ctrls;
    for (int i = 0; i < 1025; ++i) {
        auto* c = new ConstRateCtrl();
        c->entries = ConstRateCtrl::EntryQueue::Create("constant instance", 2);
        ctrls.push_back(c);
        rc.DestroyConstRateCtrl(c);
    }
    EXPECT_EQ(rc.retired_ctrls()->Size(), 769u);
    EXPECT_EQ(*rc.retired_ctrls()->ElementAt(0), ctrls[256]);
    // The rest are freed with the controller (ASan watches for double frees and leaks).
}

}  // namespace rate_control_test
}  // namespace tuk_impl
