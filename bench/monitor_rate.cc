// The monitor's PushEvent against a mutex-guarded std::queue carrying the same record, with
// one consumer thread draining either; and the token bucket's refill accuracy: tokens earned
// over one second against rate x elapsed time.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <queue>
#include <thread>

#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/monitor.h"
#include "kit/foundation/monitor_service.h"
#include "kit/foundation/mpsc_queue.h"
#include "kit/foundation/rate_control.h"

namespace {

using boost::property_tree::ptree;
using tuk_impl::MonitorRequest;

// The event builder whose address the pointer benchmarks queue. It ignores its context, for which
// BM_PushEventPointer passes null.
bool MakeEvent(void*, ptree& event) {
    event.put("e", "1");
    return true;
}

ptree SampleEvent() {
    ptree t;
    t.put("class", "ZORZovuvORI");
    t.put("object", "ZovuvORI_1");
    t.put("count", "12345");
    return t;
}

// The monitor's service and queue, with its thread stopped: the benchmark's consumer thread
// takes the records instead, so only the queueing is measured.
tuk_impl::EventChannel* Channel() {
    // All threads of a benchmark may arrive here together; the static's initializer runs once
    // while the others wait. The object is registered between Start and Stop, and the channel then
    // serves the later benchmarks too.
    static tuk_impl::EventChannel* channel = [] {
        tuk_impl::Monitor::Start();
        tuk_impl::MonitorOps ops;
        tuk_impl::EventChannel* ch = tuk_impl::Monitor::RegisterObject("Bench", "b", &ops, "", "");
        tuk_impl::Monitor::Stop();
        return ch;
    }();
    return channel;
}

// Runs one drain thread at a time. Each Start needs a Stop before the next, because assigning to a
// std::thread that is still joinable ends the program.
class Consumer {
public:
    template <typename Drain>
    void Start(Drain drain) {
        // The previous Stop left the flag set; without this reset the new thread would skip its
        // main loop.
        stop_.store(false);
        thread_ = std::thread([this, drain] {
            while (!stop_.load(std::memory_order_relaxed)) {
                if (!drain()) _mm_pause();
            }
            // Takes what is still queued after the stop, so the next benchmark begins with an
            // empty queue. The benchmark threads meet at a barrier when their loops end, so all
            // pushes are in before thread 0 calls Stop.
            while (drain()) {
            }
        });
    }
    void Stop() {
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

Consumer g_consumer;

// Returns false on an empty queue, which Consumer takes as a cue to pause or, once stopped, to
// finish.
bool DrainMonitor() {
    MonitorRequest r;
    if (!tuk_impl::g_monitor_service.load()->request_queue->Pop(&r)) return false;
    tuk_impl::ReleaseMonitorRequest(r);
    return true;
}

std::mutex g_mutex;
std::queue<MonitorRequest> g_queue;

bool DrainStdQueue() {
    MonitorRequest r;
    {
        // The lock covers just the copy and the pop. The record is released after it, so that work
        // does not hold up the producers.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_queue.empty()) return false;
        r = g_queue.front();
        g_queue.pop();
    }
    tuk_impl::ReleaseMonitorRequest(r);
    return true;
}

// This queue has no limit, so a push is not refused and the callers need no retry loop.
void PushStd(const MonitorRequest& r) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_queue.push(r);
}

// Function-pointer events: no heap copy, the queue alone.
void BM_PushEventPointer(benchmark::State& state) {
    tuk_impl::EventChannel* ch = Channel();
    if (state.thread_index() == 0) g_consumer.Start(DrainMonitor);
    // A result of 7 makes the producer pause and push the same event again; any other result ends
    // the attempt.
    for (auto _ : state) {
        while (ch->PushEvent(&MakeEvent, nullptr) == 7) _mm_pause();
    }
    if (state.thread_index() == 0) g_consumer.Stop();
    // Each thread reports its own iterations and the library adds them up.
    state.SetItemsProcessed(state.iterations());
}

void BM_StdQueuePointer(benchmark::State& state) {
    if (state.thread_index() == 0) g_consumer.Start(DrainStdQueue);
    // Filled in once, as the record owns nothing and each push copies it.
    MonitorRequest r{};
    r.type = tuk_impl::IMonitorSinker::kEvent;
    r.kind = MonitorRequest::kFunctionPointer;
    r.payload = reinterpret_cast<void*>(&MakeEvent);
    for (auto _ : state) PushStd(r);
    if (state.thread_index() == 0) g_consumer.Stop();
    state.SetItemsProcessed(state.iterations());
}

// Tree events: both sides make the same heap copy of the tree.
void BM_PushEventTree(benchmark::State& state) {
    tuk_impl::EventChannel* ch = Channel();
    const ptree event = SampleEvent();
    if (state.thread_index() == 0) g_consumer.Start(DrainMonitor);
    for (auto _ : state) {
        while (ch->PushEvent(event) == 7) _mm_pause();
    }
    if (state.thread_index() == 0) g_consumer.Stop();
    state.SetItemsProcessed(state.iterations());
}

void BM_StdQueueTree(benchmark::State& state) {
    const ptree event = SampleEvent();
    if (state.thread_index() == 0) g_consumer.Start(DrainStdQueue);
    for (auto _ : state) {
        MonitorRequest r{};
        r.type = tuk_impl::IMonitorSinker::kEvent;
        r.kind = MonitorRequest::kData;
        // The pointer travels in the record, so the tree belongs to the consumer after the push
        // and is left to ReleaseMonitorRequest.
        r.context = new ptree(event);
        PushStd(r);
    }
    if (state.thread_index() == 0) g_consumer.Stop();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_StdQueuePointer)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_PushEventPointer)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_StdQueueTree)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_PushEventTree)->Threads(1)->Threads(4)->UseRealTime();

// Refill accuracy: a user drains the bucket continuously for one second; the tokens it got
// against rate x elapsed since the bucket was made (the baseline).
void BM_TokenBucketAccuracy(benchmark::State& state) {
    // The argument is in thousandths: 10 means 0.01 tokens per microsecond and 50,000 means 50.
    const double rate = static_cast<double>(state.range(0)) / 1000.0;  // tokens per microsecond
    const bool busy = state.range(1) != 0;
    double ratio = 0;
    uint64_t earned = 0;
    double expected = 0;
    for (auto _ : state) {
        tuk_impl::RateControl rc;
        tuk_impl::TokenBucket* b = rc.CreateTokenBucket(rate, busy);
        const auto t0 = std::chrono::steady_clock::now();
        const auto end = t0 + std::chrono::seconds(1);
        earned = 0;
        while (std::chrono::steady_clock::now() < end) {
            // Reading and emptying in one atomic step keeps a refill that lands in between from
            // being lost.
            earned += b->tokens.exchange(0);
            for (int i = 0; i < 64; ++i) _mm_pause();
        }
        // Collects what was earned since the last pass, before the clock is read for the expected
        // amount.
        earned += b->tokens.exchange(0);
        const double elapsed_us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count();
        // At 1 token per microsecond, 1,000,000 us expect 1,000,000 tokens; 995,000 earned give a
        // ratio of 0.995.
        expected = rate * elapsed_us;
        ratio = static_cast<double>(earned) / expected;
    }
    state.counters["earned"] = static_cast<double>(earned);
    state.counters["rate_x_elapsed"] = expected;
    state.counters["ratio"] = ratio;
}

// One iteration is enough, as it already lasts a full second.
BENCHMARK(BM_TokenBucketAccuracy)
    ->ArgNames({"rate_milli_per_us", "busy"})
    ->Args({10, 0})
    ->Args({1000, 0})
    ->Args({50000, 0})
    ->Args({1000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
