// The TCP engine's allocation paths against malloc/free, measured in the same run:
// - BM_TxMessagePool: NewMessage then DeleteMessage of one transmit message, by length and by
//   thread count; x_malloc is its time over BM_MallocFree's for the same length and threads.
// - BM_FreeList: one pop and one push on an MPMC free list (the pools' free queues) holding
//   preallocated blocks; x_malloc is its time over a malloc/free of 64 bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/tcp_engine/memory_pool.h"
#include "kit/tcp_engine/tx_message_pool.h"

namespace {

using tuk_impl::io_engine::TxMessagePool;
using tuk_impl::variant::FreeQueue;

// Seconds per malloc/free, by (length, threads), filled by the baseline runs first.
std::mutex g_mutex;
std::map<std::pair<int64_t, int>, double> g_malloc_seconds;

template <class Body>
double TimeLoop(benchmark::State& state, Body&& body) {
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    auto end = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(end - start).count();
    return state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
}

void BM_MallocFree(benchmark::State& state) {
    const size_t len = static_cast<size_t>(state.range(0));
    double per = TimeLoop(state, [&] {
        void* p = std::malloc(len);
        benchmark::DoNotOptimize(p);
        std::free(p);
    });
    std::lock_guard<std::mutex> lock(g_mutex);
    g_malloc_seconds[{state.range(0), state.threads()}] = per;
}
BENCHMARK(BM_MallocFree)->Arg(64)->Arg(1500)->Arg(8000)->Threads(1)->Threads(4)->UseRealTime();

TxMessagePool* SharedPool() {
    static TxMessagePool* pool = new TxMessagePool();
    return pool;
}

void BM_TxMessagePool(benchmark::State& state) {
    TxMessagePool* pool = SharedPool();
    const uint32_t len = static_cast<uint32_t>(state.range(0));
    double per = TimeLoop(state, [&] {
        auto* m = pool->NewMessage(len);
        benchmark::DoNotOptimize(m);
        TxMessagePool::DeleteMessage(m);
    });
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_malloc_seconds.find({state.range(0), state.threads()});
    if (it != g_malloc_seconds.end() && it->second > 0) {
        state.counters["x_malloc"] = per / it->second;
    }
}
BENCHMARK(BM_TxMessagePool)->Arg(64)->Arg(1500)->Arg(8000)->Threads(1)->Threads(4)->UseRealTime();

// A free list of 4096 preallocated 64-byte blocks, shared by every thread of a run.
struct FreeList {
    FreeQueue* queue = nullptr;
    std::vector<char> blocks;
    FreeList() : queue(FreeQueue::Create("bench free list", 4096)), blocks(4096 * 64) {
        for (size_t i = 0; i < 4096; ++i) queue->PushConcurrent(blocks.data() + i * 64);
    }
};

FreeList* SharedFreeList() {
    static FreeList* list = new FreeList();
    return list;
}

void BM_FreeList(benchmark::State& state) {
    FreeQueue* queue = SharedFreeList()->queue;
    double per = TimeLoop(state, [&] {
        void* block = nullptr;
        if (queue->PopConcurrent(&block) == 0) {
            benchmark::DoNotOptimize(block);
            queue->PushConcurrent(block);
        }
    });
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_malloc_seconds.find({64, state.threads()});
    if (it != g_malloc_seconds.end() && it->second > 0) {
        state.counters["x_malloc"] = per / it->second;
    }
}
BENCHMARK(BM_FreeList)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
