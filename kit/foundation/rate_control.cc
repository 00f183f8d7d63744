/*
 * Runs two kinds of limiters from one worker thread. The create functions fill in a limiter, tune
 * the worker's period and push the limiter onto a queue; the worker pops it, refills or drains it
 * by elapsed time and pushes it back. A limiter whose active flag is cleared moves to a retired
 * queue and is freed later, not at once. The threads share a clock value that only moves forward
 * and the period between passes. Hold and Unhold start and stop the worker by count.
 */
#include "kit/foundation/rate_control.h"

#include <immintrin.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <new>

#include "kit/foundation/sys_utils.h"
#include "kit/foundation/threads.h"

namespace tuk_impl {

namespace {

constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();

// trunc(x) for x >= 0, held at the 32-bit maximum instead of overflowing.
uint32_t TruncU32(double x) {
    // Written as a negation so that NaN, which fails the comparison, also gives 0.
    if (!(x > 0)) return 0;
    if (x >= 4294967296.0) return kU32Max;
    return static_cast<uint32_t>(x);
}

uint32_t ClampU32(uint64_t x) { return x > kU32Max ? kU32Max : static_cast<uint32_t>(x); }

}  // namespace

RateControl* RateControl::GetRateControl() {
    static RateControl* instance = new RateControl();
    return instance;
}

RateControl::RateControl() {
    retired_buckets_ = RetiredBuckets::Create("token bucket", kRetiredCapacity);
    retired_ctrls_ = RetiredCtrls::Create("rate ctrl", kRetiredCapacity);
    buckets_ = BucketQueue::Create("Buckets");
    constants_ = CtrlQueue::Create("Constants");
    now_ns_.store(ClockNs(), std::memory_order_relaxed);
    running_.store(1, std::memory_order_relaxed);
    // Without its queues the instance makes no limiters and needs no worker.
    if (retired_buckets_ && retired_ctrls_ && buckets_ && constants_) Start();
}

RateControl::~RateControl() {
    // The worker must be joined before the queues are emptied and deleted, since it keeps using
    // them until then.
    Stop();
    TokenBucket* b = nullptr;
    while (buckets_ && buckets_->Pop(&b) == 0) Free(b);
    while (retired_buckets_ && retired_buckets_->Pop(&b) == 0) Free(b);
    ConstRateCtrl* c = nullptr;
    while (constants_ && constants_->Pop(&c) == 0) Free(c);
    while (retired_ctrls_ && retired_ctrls_->Pop(&c) == 0) Free(c);
    delete buckets_;
    delete constants_;
    delete retired_buckets_;
    delete retired_ctrls_;
}

void RateControl::Start() {
    if (worker_.joinable()) return;  // one worker
    // Set before the thread exists, because WorkerThread leaves its loop when it reads the 0 that
    // Stop stores.
    running_.store(1, std::memory_order_release);
    worker_ = std_thread("tuk-ratectrl", "rate control worker thread", [this] { WorkerThread(); });
}

void RateControl::Stop() {
    // The flag goes down before the wake, so a worker roused from its sleep sees it. A thread
    // cannot join itself, hence the id check below.
    running_.store(0, std::memory_order_release);
    Wake();
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void RateControl::Hold() {
    std::lock_guard<std::mutex> hold(hold_mutex_);
    // A worker the system refuses throws here, and the caller holds nothing.
    if (retired_buckets_ && retired_ctrls_ && buckets_ && constants_) Start();
    ++holders_;
}

// Stop joins with hold_mutex_ held, which the worker does not take; a Hold arriving meanwhile
// waits and then starts a new worker.
void RateControl::Unhold() {
    std::lock_guard<std::mutex> hold(hold_mutex_);
    if (holders_ == 0 || --holders_ != 0) return;
    // Limiters retired meanwhile wait in the queues for the next worker, or stay.
    Stop();
}

uint64_t RateControl::ClockNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Raises the shared clock to this reading unless a later one is already stored, which is then
// returned. With 100 stored and a reading of 90 the result is 100.
uint64_t RateControl::UpdateNow() {
    const uint64_t reading = ClockNs();
    uint64_t current = now_ns_.load(std::memory_order_relaxed);
    while (current < reading &&
           !now_ns_.compare_exchange_weak(current, reading, std::memory_order_relaxed)) {
    }
    return current < reading ? reading : current;
}

// Wakes the worker on a change, so that it does not finish a longer sleep first. A period of 0,
// set for busy polling, stays 0.
void RateControl::LowerPeriod(uint32_t candidate) {
    if (candidate < kMinPeriodUs) candidate = kMinPeriodUs;
    uint32_t current = period_us_.load(std::memory_order_relaxed);
    while (candidate < current) {
        if (period_us_.compare_exchange_weak(current, candidate, std::memory_order_relaxed)) {
            Wake();
            return;
        }
    }
}

void RateControl::Wake() {
    {
        // Setting the flag under the mutex keeps a wake that comes before the worker waits; its
        // next SleepMicro then returns at once.
        std::lock_guard<std::mutex> lock(wake_mutex_);
        wake_ = true;
    }
    wake_cv_.notify_one();
}

void RateControl::SleepMicro(uint32_t micro) {
    std::unique_lock<std::mutex> lock(wake_mutex_);
    wake_cv_.wait_for(lock, std::chrono::microseconds(micro), [this] { return wake_; });
    wake_ = false;
}

TokenBucket* RateControl::CreateTokenBucket(double rate, bool busy_polling) {
    // Zero, negative, NaN and infinite rates never reach a float-to-integer conversion.
    if (!(rate > 0) || !std::isfinite(rate) || !buckets_) return nullptr;
    auto* b = new (std::nothrow) TokenBucket();
    if (!b) return nullptr;
    b->active.store(1, std::memory_order_relaxed);
    b->owner = this;

    uint64_t cap;
    if (IsEnvSetLowUtilization() || !busy_polling) {
        // Half a token's earning time.
        LowerPeriod(TruncU32(0.5 / rate));
        // Read after LowerPeriod, because the capacity is three times the whole tokens of the
        // period in force: at 2 tokens per us and 100 us, 3 * 200 = 600.
        const double period = period_us_.load(std::memory_order_relaxed);
        cap = 3ull * TruncU32(period * rate);
    } else {
        // Period 0 keeps the worker from sleeping between passes. The capacity is then 100 us of
        // tokens, so 50 at a rate of 0.5.
        if (period_us_.exchange(0, std::memory_order_relaxed) != 0) Wake();
        cap = TruncU32(100.0 * rate);
    }
    b->capacity = cap < 3 ? 3 : ClampU32(cap);
    b->rate_per_ns = rate / 1000.0;
    b->epoch_ns = UpdateNow();
    b->credited = 0;
    b->tokens.store(0, std::memory_order_relaxed);
    buckets_->Push(b);
    return b;
}

ConstRateCtrl* RateControl::CreateConstRateCtrl(uint32_t count, uint64_t window_us) {
    if (count == 0 || !constants_) return nullptr;
    auto* c = new (std::nothrow) ConstRateCtrl();
    if (!c) return nullptr;
    c->active.store(1, std::memory_order_relaxed);
    c->owner = this;
    c->limit = count;
    c->entries = ConstRateCtrl::EntryQueue::Create("constant instance", count);
    if (!c->entries) {
        delete c;
        return nullptr;
    }
    c->released.store(0, std::memory_order_relaxed);
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    c->window_ns = window_us > max / 1000 ? max : window_us * 1000;
    // A third of each unit's share of the window: 10 in 3000 us gives 3000 / 30 = 100 us. The
    // check for count 0 above keeps the divisor valid.
    LowerPeriod(ClampU32(window_us / (3ull * count)));
    constants_->Push(c);
    return c;
}

void RateControl::Free(TokenBucket* bucket) { delete bucket; }

void RateControl::Free(ConstRateCtrl* ctrl) {
    delete ctrl->entries;
    delete ctrl;
}

template <typename T, typename Q>
void RateControl::Retire(Q* retired, T* limiter) {
    if (retired->Push(limiter) == Q::kOk) return;
    // Full: free the oldest quarter, so each limiter outlives many later retirements.
    uint64_t k = retired->Size();
    // Frees at least one even from a tiny queue: size 64 gives 16, size 3 gives 1.
    uint64_t n = k / 4 < 1 ? 1 : k / 4;
    T* old = nullptr;
    for (uint64_t i = 0; i < n && retired->Pop(&old) == Q::kOk; ++i) Free(old);
    // Still full: the limiter stays allocated for good.
    retired->Push(limiter);
}

void RateControl::DestroyTokenBucket(TokenBucket* bucket) { Retire(retired_buckets_, bucket); }

void RateControl::DestroyConstRateCtrl(ConstRateCtrl* ctrl) { Retire(retired_ctrls_, ctrl); }

// Compares the total earned since epoch_ns with what was already credited, so fractions carry over
// between passes. At 0.001 per ns, 1500 ns earn 1 token and 2500 ns earn 2, which adds one more.
void RateControl::Refill(TokenBucket* b, uint64_t now_ns) {
    const uint64_t elapsed = now_ns - b->epoch_ns;
    const double exact = static_cast<double>(elapsed) * b->rate_per_ns;
    const uint64_t earned = exact >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max()
                                                            : static_cast<uint64_t>(exact);
    if (earned <= b->credited) return;
    const uint64_t delta = earned - b->credited;
    const uint32_t t = b->tokens.load(std::memory_order_acquire);
    const uint32_t cap = b->capacity;
    if (t <= cap && delta <= cap - t) {
        b->tokens.fetch_add(static_cast<uint32_t>(delta), std::memory_order_acq_rel);
        b->credited = earned;
        return;
    }
    // Clips the grant at capacity: with 8 of 10 present and 5 newly earned, 2 are added.
    const uint32_t add = t < cap ? cap - t : 0;
    const uint32_t before = b->tokens.fetch_add(add, std::memory_order_acq_rel);
    if (before == t) {
        // Exactly full: start a new earning period.
        b->credited = 0;
        b->epoch_ns = now_ns;
    } else {
        // The count changed between load and add. The epoch stays, and the clipped surplus counts
        // as credited so that it is not granted later.
        b->credited = earned;
    }
}

// Stops at the first entry still inside its window, so it relies on entries being queued in time
// order. An entry with time 1000 and window 500 is released from 1501 on.
void RateControl::Drain(ConstRateCtrl* c, uint64_t now_ns) {
    for (;;) {
        ConstRateCtrl::Entry* e = c->entries->ElementAt(0);
        if (!e || !(now_ns > e->time_ns + c->window_ns)) return;
        c->released.fetch_add(e->amount, std::memory_order_relaxed);
        c->entries->UnsafeDrop();
    }
}

void RateControl::WorkerThread() {
    while (running_.load(std::memory_order_acquire)) {
        const uint64_t start = UpdateNow();

        // Fixed before the loop because live buckets are pushed back; looping until the queue is
        // empty would not end.
        uint32_t n = static_cast<uint32_t>(buckets_->Size());
        for (uint32_t i = 0; i < n; ++i) {
            TokenBucket* b = nullptr;
            if (buckets_->Pop(&b) != 0) break;
            if (!b->active.load(std::memory_order_acquire)) {
                DestroyTokenBucket(b);
                continue;
            }
            Refill(b, UpdateNow());
            buckets_->Push(b);
        }

        n = static_cast<uint32_t>(constants_->Size());
        for (uint32_t i = 0; i < n; ++i) {
            ConstRateCtrl* c = nullptr;
            if (constants_->Pop(&c) != 0) break;
            if (!c->active.load(std::memory_order_acquire)) {
                DestroyConstRateCtrl(c);
                continue;
            }
            Drain(c, UpdateNow());
            constants_->Push(c);
        }

        const uint64_t spent = (UpdateNow() - start) / 1000;
        const uint32_t period = period_us_.load(std::memory_order_relaxed);
        // A pass that took 30 us of a 100 us period sleeps for 70. With period 0 the test fails
        // and the loop spins.
        if (spent < period) {
            SleepMicro(period - static_cast<uint32_t>(spent));
        } else {
            _mm_pause();
        }
    }
}

}  // namespace tuk_impl
