#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "kit/foundation/variant_queue.h"

namespace tuk_impl {

class RateControl;

// Earns tokens at a fixed rate up to its capacity; the rate-control worker adds them, the user
// takes them from `tokens` with atomic operations. The user retires a bucket by storing
// `active` = 0 (release) and must not touch it afterwards; the worker frees it much later.
struct alignas(64) TokenBucket {
    std::atomic<uint8_t> active;
    RateControl* owner;
    uint32_t capacity;
    double rate_per_ns;
    uint64_t epoch_ns;  // start of the current earning period (worker only)
    uint64_t credited;  // tokens added since epoch_ns (worker only)
    // On a line of its own: the user's side.
    alignas(64) std::atomic<uint32_t> tokens;
};
static_assert(sizeof(TokenBucket) == 128, "two cache lines");

// Holds timed entries and releases each entry's amount once it is older than the window.
struct alignas(64) ConstRateCtrl {
    struct Entry {
        uint64_t time_ns;  // on the RateControl clock
        uint32_t amount;
    };
    using EntryQueue = variant::QueueBase<Entry, variant::VariantQueueHeader, variant::SPSCQueue>;

    std::atomic<uint8_t> active;
    RateControl* owner;
    uint32_t limit;
    alignas(64) EntryQueue* entries;  // the user pushes, the worker pops
    alignas(64) std::atomic<uint64_t> released;
    uint64_t window_ns;
};
static_assert(sizeof(ConstRateCtrl) == 192, "three cache lines");

// Keeps rate limiters up to date from one worker thread, "tuk-ratectrl". The worker period
// adapts to the fastest limiter: half a token's earning time, never below 100 microseconds;
// busy-polled buckets make it 0 (no sleep).
class RateControl {
public:
    using BucketQueue = variant::UnboundedQueueBase<TokenBucket*>;
    using CtrlQueue = variant::UnboundedQueueBase<ConstRateCtrl*>;
    using RetiredBuckets =
        variant::QueueBase<TokenBucket*, variant::VariantQueueHeader, variant::SPSCQueue>;
    using RetiredCtrls =
        variant::QueueBase<ConstRateCtrl*, variant::VariantQueueHeader, variant::SPSCQueue>;

    static constexpr uint32_t kInitialPeriodUs = 1000000;
    static constexpr uint32_t kMinPeriodUs = 100;
    static constexpr uint32_t kRetiredCapacity = 1024;

    // The process-wide instance, created and started on first use and never destroyed (a late
    // access to a retired limiter finds valid memory). Its users hold it (Hold): once the last
    // one lets go its worker is stopped, so no thread of it outlives them (the library may be
    // unloaded then).
    static RateControl* GetRateControl();

    // Builds the queues and starts the worker.
    RateControl();
    // Stops the worker and frees every limiter it still holds.
    ~RateControl();
    RateControl(const RateControl&) = delete;
    RateControl& operator=(const RateControl&) = delete;

    // Start runs the worker unless it already runs; Stop ends and joins it.
    void Start();
    void Stop();
    // A user of the limiters (an engine, for its endpoints' life): a holder finds the worker
    // running (started again when the last holder had stopped it; when the system refuses
    // the thread Hold throws and holds nothing); the last one to let go stops and joins it.
    // Not from the worker.
    void Hold();
    void Unhold();

    // `rate` in tokens per microsecond. Null for a rate that is not a positive finite number,
    // or when memory is short.
    TokenBucket* CreateTokenBucket(double rate, bool busy_polling);
    // Releases entries `window_us` after their time. Null for a count of 0 or when memory is
    // short.
    ConstRateCtrl* CreateConstRateCtrl(uint32_t count, uint64_t window_us);

    // Worker side: queue a retired limiter for delayed freeing.
    void DestroyTokenBucket(TokenBucket* bucket);
    void DestroyConstRateCtrl(ConstRateCtrl* ctrl);

    // One refill of `bucket` at time `now_ns`; one drain of `ctrl`'s expired entries.
    static void Refill(TokenBucket* bucket, uint64_t now_ns);
    static void Drain(ConstRateCtrl* ctrl, uint64_t now_ns);

    // Stores the larger of now_ns and the clock, and returns what is stored.
    uint64_t UpdateNow();
    static uint64_t ClockNs();

    uint32_t period_us() const { return period_us_.load(std::memory_order_relaxed); }
    uint64_t now_ns() const { return now_ns_.load(std::memory_order_relaxed); }
    RetiredBuckets* retired_buckets() const { return retired_buckets_; }
    RetiredCtrls* retired_ctrls() const { return retired_ctrls_; }

private:
    void WorkerThread();
    void LowerPeriod(uint32_t candidate);
    // Ends the worker's current sleep early.
    void Wake();
    void SleepMicro(uint32_t micro);
    template <typename T, typename Q>
    void Retire(Q* retired, T* limiter);
    static void Free(TokenBucket* bucket);
    static void Free(ConstRateCtrl* ctrl);

    std::atomic<uint8_t> running_{0};
    std::atomic<uint32_t> period_us_{kInitialPeriodUs};
    std::atomic<uint64_t> now_ns_{0};
    std::thread worker_;
    RetiredBuckets* retired_buckets_ = nullptr;
    RetiredCtrls* retired_ctrls_ = nullptr;
    BucketQueue* buckets_ = nullptr;
    CtrlQueue* constants_ = nullptr;
    // The worker sleeps here, so a lowered period or a stop need not wait out a long sleep.
    std::mutex wake_mutex_;
    std::condition_variable wake_cv_;
    bool wake_ = false;
    // Holders, and Start and Stop on their behalf.
    std::mutex hold_mutex_;
    uint32_t holders_ = 0;
};

}  // namespace tuk_impl
