// Wire codec cost against hand-written code in the same run:
// - wrap a received configuration-info result and read four switches, against a memcpy of the
//   same bytes plus the byte swaps a hand decoder needs;
// - build and fill a function-flag registration, against packing the same 32 bytes by hand
//   into a buffer of the same size.
// The counter allocs_per_msg counts heap allocations per message (global operator new).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "client/wire/config_info_messages.h"
#include "client/wire/registration_messages.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using zor::vob::LoadBE;
using zor::vob::StoreBE;
using zor::vob::VobMsgFunctionFlagRegister;
using zor::vob::VobMsgVobConfigInfoResult_v8;

// A received result with a 10-byte yeb_info, so every switch sits behind a string.
std::string ReceivedConfigInfo() {
    VobMsgVobConfigInfoResult_v8 m;
    m.SetYebInfo("gw-tier-01", 10);
    m.SetBusinessAbstractType(2);
    m.SetIsFpgaMode(1);
    m.SetIsSupportedFpgaUpperLimit(1);
    m.SetIsSupportedFunctionFlag(1);
    return std::string(m.Data(), m.Size());
}

void CountAllocations(benchmark::State& state, uint64_t before) {
    state.counters["allocs_per_msg"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                           static_cast<double>(state.iterations()));
}

void BM_WrapAndReadFourFields(benchmark::State& state) {
    const std::string bytes = ReceivedConfigInfo();
    uint64_t before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes.data());
        VobMsgVobConfigInfoResult_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        benchmark::DoNotOptimize(m.GetBusinessAbstractType());
        benchmark::DoNotOptimize(m.GetIsFpgaMode());
        benchmark::DoNotOptimize(m.GetIsSupportedFpgaUpperLimit());
        benchmark::DoNotOptimize(m.GetIsSupportedFunctionFlag());
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_WrapAndReadFourFields);

// Baseline: copy the frame out and decode the four bytes by hand, with the checks a careful
// hand decoder keeps (body length, string length, field inside the body).
void BM_MemcpyAndSwapFourFields(benchmark::State& state) {
    const std::string bytes = ReceivedConfigInfo();
    char local[256];
    uint64_t before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes.data());
        uint32_t n = static_cast<uint32_t>(bytes.size());
        std::memcpy(local, bytes.data(), n);
        benchmark::ClobberMemory();
        uint32_t body = LoadBE<uint32_t>(local + 12);
        uint32_t limit = std::min(body + 4, n - 12);
        uint32_t yeb = LoadBE<uint32_t>(local + 16);
        uint32_t at = 4 + 4 + yeb;
        for (uint32_t k = 3; k < 7; ++k) {
            uint8_t v = at + k < limit ? static_cast<uint8_t>(local[12 + at + k]) : 0;
            benchmark::DoNotOptimize(v);
        }
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_MemcpyAndSwapFourFields);

void BM_BuildFunctionFlagRegister(benchmark::State& state) {
    uint64_t before = g_allocations.load();
    for (auto _ : state) {
        VobMsgFunctionFlagRegister m;
        m.SetFunctionFlag(5);
        benchmark::DoNotOptimize(m.Data());
        benchmark::DoNotOptimize(m.Size());
        benchmark::ClobberMemory();
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_BuildFunctionFlagRegister);

void BM_HandPackFunctionFlagRegister(benchmark::State& state) {
    uint64_t before = g_allocations.load();
    for (auto _ : state) {
        char* p = new char[32];
        StoreBE<uint32_t>(p, 40);
        StoreBE<uint16_t>(p + 4, 0);
        std::memset(p + 6, 0, 6);
        StoreBE<uint32_t>(p + 12, 12);
        StoreBE<uint32_t>(p + 16, 0);
        StoreBE<uint64_t>(p + 20, 5);
        std::memset(p + 28, 0, 4);
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
        delete[] p;
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_HandPackFunctionFlagRegister);

}  // namespace
