// The cost of saving a latency time point on a recording thread, against a plain store of the
// value into an array, measured in the same run (BM_PlainStore runs first). x_plain_store is
// the saver's time per point over the plain store's. The profile writes below a temporary
// directory rather than /dev/shm.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/instrumentation/latency_profile.h"
#include "client/instrumentation/latency_profile_detail.h"
#include "client/instrumentation/latency_tags.h"

namespace {

double g_plain_store_seconds = 0;

template <class Body>
double TimeLoop(benchmark::State& state, Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    return state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
}

void Ratio(benchmark::State& state, double per) {
    if (g_plain_store_seconds > 0) state.counters["x_plain_store"] = per / g_plain_store_seconds;
}

// One profile for the whole run: a 1 MiB ring per thread, in clock mode.
bool StartProfile() {
    static const bool started = [] {
        static std::string root = [] {
            char name[] = "/tmp/bench_latency_XXXXXX";
            const char* dir = mkdtemp(name);
            return std::string(dir ? dir : "/tmp");
        }();
        latency_profile::detail::SetShmRootForTest(root);
        std::atexit([] {
            const std::string cmd = "rm -rf '" + root + "'";
            const int rc = system(cmd.c_str());
            (void)rc;
        });
        return latency_profile::Start({{"MaxFileSize", "1048576"}, {"InitialNumberFiles", "1"}}) ==
               0;
    }();
    return started;
}

void BM_PlainStore(benchmark::State& state) {
    static uint64_t slots[16384];
    uint64_t i = 0;
    g_plain_store_seconds = TimeLoop(state, [&] {
        slots[i & 16383] = i;
        benchmark::ClobberMemory();
        ++i;
    });
    benchmark::DoNotOptimize(slots);
}
BENCHMARK(BM_PlainStore);

template <void (*Save)(const char*, unsigned long)>
void BM_SaveTimePoint(benchmark::State& state) {
    if (!StartProfile()) {
        state.SkipWithError("the latency profile did not start");
        return;
    }
    unsigned long value = 0;
    Ratio(state, TimeLoop(state, [&] { Save(latency_profile::kTagA1, ++value); }));
}

void SaveThroughPointer(const char* tag, unsigned long value) {
    latency_profile::g_save_func(tag, value);
}

// The clock mode through the callers' pointer, as the request path saves.
BENCHMARK_TEMPLATE(BM_SaveTimePoint, &SaveThroughPointer)->Name("BM_SaveTimePoint/clock");
BENCHMARK_TEMPLATE(BM_SaveTimePoint, &latency_profile::SaveTimePointTsc)
    ->Name("BM_SaveTimePoint/tsc");
BENCHMARK_TEMPLATE(BM_SaveTimePoint, &latency_profile::SaveTimePointSyncTsc)
    ->Name("BM_SaveTimePoint/sync_tsc");

// A time read earlier, as the dispatch saves the arrival time.
void BM_SaveTimePointWithTs(benchmark::State& state) {
    if (!StartProfile()) {
        state.SkipWithError("the latency profile did not start");
        return;
    }
    timespec ts;
    latency_profile::g_get_ts_func(ts);
    unsigned long value = 0;
    Ratio(state, TimeLoop(state, [&] {
              latency_profile::g_save_func_ts(latency_profile::kTagA3, ts, ++value);
          }));
}
BENCHMARK(BM_SaveTimePointWithTs);

}  // namespace
