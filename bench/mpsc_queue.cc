// Throughput and ping-pong round trip of the kit's MPSC queue against boost::lockfree::queue
// and a mutex-guarded deque, with one and with four producers. The kit's variant MPSC ring is
// measured alongside. All queues hold 1,024 entries of 16 bytes.
//
// A producer that finds its queue full, or a consumer that finds it empty, pauses once before
// trying again, the same for every queue.
//
// Counters: ns_per_item_p50/p99 are percentiles over the timed batches (throughput runs);
// rtt_ns_p50/p99 are percentiles over single round trips (ping-pong runs).
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <boost/lockfree/queue.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/foundation/mpsc_queue.h"
#include "kit/foundation/variant_queue.h"

namespace {

constexpr uint32_t kCapacity = 1024;

// The tag is the index of the producer or client. The echo thread in PingPong uses it to choose
// the reply queue.
struct Msg {
    uint64_t seq;
    uint64_t tag;
};

// ---- queues behind one interface: Producer(i) gives producer i its own handle ---------------

class KitQueue {
public:
    // Creates the queue and one duplicate handle per producer, so producers share the queue but
    // not a handle. The consumer pops through the original.
    explicit KitQueue(int producers) {
        q_ = tuk_impl::MPSCQueue::Create("bench", sizeof(Msg), kCapacity);
        for (int i = 0; i < producers; ++i) handles_.push_back(tuk_impl::MPSCQueue::Duplicate(q_));
    }
    ~KitQueue() {
        // The handles are raw pointers owned here, so each duplicate is freed along with the
        // original.
        for (auto* h : handles_) tuk_impl::QueueHandle::Free(h);
        tuk_impl::QueueHandle::Free(q_);
    }
    // The kit's Push reports success as 0, while its Pop returns a bool and needs no conversion.
    bool Push(int producer, const Msg& m) { return handles_[producer]->Push(m) == 0; }
    bool Pop(Msg* m) { return q_->Pop(m); }

private:
    tuk_impl::MPSCQueue* q_;
    std::vector<tuk_impl::MPSCQueue*> handles_;
};

class VariantQueue {
    using Q = tuk_impl::variant::QueueBase<Msg, tuk_impl::variant::VariantQueueHeader,
                                           tuk_impl::variant::MPSCQueue>;

public:
    // The producer count is not needed, since all producers push through the same object. Here
    // both Push and Pop report success as 0.
    explicit VariantQueue(int) : q_(Q::Create("bench", kCapacity)) {}
    bool Push(int, const Msg& m) { return q_->PushConcurrent(m) == 0; }
    bool Pop(Msg* m) { return q_->Pop(m) == 0; }

private:
    std::unique_ptr<Q> q_;
};

class BoostQueue {
public:
    explicit BoostQueue(int) : q_(kCapacity) {}
    // The constructor sets aside kCapacity nodes. A bounded push fails when they are used up,
    // where a plain push would allocate more.
    bool Push(int, const Msg& m) { return q_.bounded_push(m); }
    bool Pop(Msg* m) { return q_.pop(*m); }

private:
    boost::lockfree::queue<Msg> q_;
};

class MutexQueue {
public:
    explicit MutexQueue(int) {}
    bool Push(int, const Msg& m) {
        std::lock_guard<std::mutex> lock(mu_);
        // A deque grows without limit, so this check gives it the same capacity as the others.
        if (d_.size() >= kCapacity) return false;
        d_.push_back(m);
        return true;
    }
    bool Pop(Msg* m) {
        std::lock_guard<std::mutex> lock(mu_);
        if (d_.empty()) return false;
        *m = d_.front();
        d_.pop_front();
        return true;
    }

private:
    std::mutex mu_;
    std::deque<Msg> d_;
};

// ---- pinning ------------------------------------------------------------------------------------

// The CPUs this process may use; threads are pinned one per CPU when there are enough.
std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    }
    return cpus;
}

void Pin(int thread_index, int threads) {
    // Read on the first call, before that thread pins itself. A later read could see the single
    // CPU of a pinned thread, or a mask inherited from one.
    static const std::vector<int> cpus = AllowedCpus();
    // Callers of one run pass the same total, so either all of its threads are pinned or none: 4
    // producers and a consumer need 5 CPUs, and with 4 they all stay unpinned.
    if (static_cast<int>(cpus.size()) < threads) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpus[thread_index], &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Restores the benchmark thread's affinity after a run.
struct AffinityGuard {
    // New threads inherit the mask of the thread that starts them, so a benchmark thread left
    // pinned would also confine the threads of later runs.
    AffinityGuard() { sched_getaffinity(0, sizeof saved, &saved); }
    ~AffinityGuard() { sched_setaffinity(0, sizeof saved, &saved); }
    cpu_set_t saved;
};

// Takes a copy because it sorts. The index is p times the size, rounded down and held to the last
// element: of 4 values, p = 0.50 picks index 2, the third smallest.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

using Clock = std::chrono::steady_clock;

double NsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::nano>(Clock::now() - t).count();
}

// ---- throughput: producers push a batch, the benchmark thread pops it -------------------------

template <class Q>
void Throughput(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    // 262,144 items, shared evenly: 4 producers push 65,536 each. The batch is far larger than the
    // queue, so producers depend on the consumer making room.
    constexpr uint64_t kBatch = 1 << 18;
    const uint64_t each = kBatch / static_cast<uint64_t>(producers);
    AffinityGuard guard;
    Pin(0, producers + 1);
    std::vector<double> per_item;

    for (auto _ : state) {
        Q q(producers);
        // The two flags keep thread start-up out of the timing: producers pin themselves, report
        // ready and spin on go until the clock has been read.
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&, p] {
                Pin(p + 1, producers + 1);
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire)) {
                }
                for (uint64_t i = 1; i <= each; ++i) {
                    const Msg m{i, static_cast<uint64_t>(p)};
                    while (!q.Push(p, m)) _mm_pause();
                }
            });
        }
        while (ready.load() != producers) {
        }
        const auto start = Clock::now();
        go.store(true, std::memory_order_release);
        uint64_t checksum = 0;
        // Counts items instead of waiting for the producers to end. Exactly as many are popped as
        // are pushed, so every producer can finish and the joins below return.
        for (uint64_t n = 0; n < each * producers;) {
            Msg m;
            if (q.Pop(&m)) {
                // The sum gives the popped values a use, so the compiler cannot drop the reads.
                checksum += m.seq;
                ++n;
            } else {
                _mm_pause();
            }
        }
        const double ns = NsSince(start);
        for (auto& t : threads) t.join();
        benchmark::DoNotOptimize(checksum);
        state.SetIterationTime(ns / 1e9);
        // One value per batch, so the percentiles compare whole batches and not single items:
        // 5,242,880 ns for 262,144 items count as 20 ns.
        per_item.push_back(ns / static_cast<double>(each * producers));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(each * producers));
    state.counters["ns_per_item_p50"] = Percentile(per_item, 0.50);
    state.counters["ns_per_item_p99"] = Percentile(per_item, 0.99);
}

// ---- ping-pong: each client pushes into the shared request queue, one echo thread answers on
// the client's own reply queue, and the client times the round trip --------------------------

template <class Q>
void PingPong(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    constexpr int kRoundsPerClient = 20000;
    AffinityGuard guard;
    std::vector<double> rtt;

    for (auto _ : state) {
        // All clients push into this queue, and the echo thread is its one consumer.
        Q requests(clients);
        std::vector<std::unique_ptr<Q>> replies;
        // Each reply queue has a single producer, the echo thread, which therefore pushes as
        // producer 0.
        for (int c = 0; c < clients; ++c) replies.emplace_back(new Q(1));
        std::atomic<bool> stop{false};
        // Each client writes to its own vector, so no lock is needed; they are merged after the
        // joins.
        std::vector<std::vector<double>> samples(clients);

        std::thread echo([&] {
            Pin(0, clients + 1);
            Msg m;
            while (!stop.load(std::memory_order_relaxed)) {
                if (!requests.Pop(&m)) continue;
                while (!replies[m.tag]->Push(0, m)) {
                }
            }
        });
        // Taken before the clients start, so the iteration time includes their creation. The
        // single round trips are timed separately inside each client.
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                Pin(c + 1, clients + 1);
                // Reserved up front so that no reallocation falls between rounds.
                samples[c].reserve(kRoundsPerClient);
                Msg m;
                for (int i = 0; i < kRoundsPerClient; ++i) {
                    // The clock starts before the first attempt to push, so time spent retrying
                    // counts towards the round trip.
                    const auto t0 = Clock::now();
                    while (!requests.Push(
                        c, Msg{static_cast<uint64_t>(i), static_cast<uint64_t>(c)})) {
                    }
                    // A client has one request under way at a time, so the next message on its
                    // queue is the answer to this round and its seq need not be checked.
                    while (!replies[c]->Pop(&m)) {
                    }
                    samples[c].push_back(NsSince(t0));
                }
            });
        }
        for (auto& t : threads) t.join();
        const double ns = NsSince(start);
        // Set after the clients have joined, when each request has been answered. Stopping the
        // echo thread sooner could leave a client waiting forever.
        stop = true;
        echo.join();
        state.SetIterationTime(ns / 1e9);
        for (auto& s : samples) rtt.insert(rtt.end(), s.begin(), s.end());
    }
    // An item is one round trip: 4 clients make 80,000 per iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * clients * kRoundsPerClient);
    state.counters["rtt_ns_p50"] = Percentile(rtt, 0.50);
    state.counters["rtt_ns_p99"] = Percentile(rtt, 0.99);
}

// Registers both benchmarks for a queue type, with 1 and with 4 producers or clients. The last
// semicolon is left to the line that uses the macro.
#define QUEUE_BENCHMARKS(Q)                                                           \
    BENCHMARK_TEMPLATE(Throughput, Q)->Arg(1)->Arg(4)->UseManualTime()->MinTime(0.5); \
    BENCHMARK_TEMPLATE(PingPong, Q)->Arg(1)->Arg(4)->UseManualTime()->MinTime(0.5)

QUEUE_BENCHMARKS(KitQueue);
QUEUE_BENCHMARKS(VariantQueue);
QUEUE_BENCHMARKS(BoostQueue);
QUEUE_BENCHMARKS(MutexQueue);

}  // namespace
