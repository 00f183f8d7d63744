// The latency report over 10 million records (5 million requests with two time points,
// in ten .lat files) against a plain std::sort of the same 5 million samples, in one run.
// BM_Report's "x_plain_sort" counter is its time over the sort's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tools/latency_report/indicators.h"
#include "tools/latency_report/report_data.h"
#include "tools/latency_report/table.h"

namespace {

namespace fs = std::filesystem;
namespace lr = latency_report;

// The two constants must divide evenly: each file holds kRequests / kFiles = 500,000 requests, and
// a remainder would be dropped and fail the sample count check in BM_Report.
constexpr size_t kRequests = 5'000'000;
constexpr size_t kFiles = 10;

// Writes the low byte first whatever the host's byte order, so 0x0102 becomes 02 01 and six zero
// bytes.
void PutLe64(char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

// The tag must fit in kTagSize, as its length is not checked. The whole record is zeroed first and
// the tag field then filled with spaces, so a short tag such as "A1" ends up space-padded.
void PutRecord(char* p, const char* tag, uint64_t tv_sec, uint64_t tv_nsec, uint64_t value) {
    std::memset(p, 0, lr::kRecordSize);
    std::memset(p, ' ', lr::kTagSize);
    std::memcpy(p, tag, std::strlen(tag));
    PutLe64(p + lr::kTvSecOffset, tv_sec);
    PutLe64(p + lr::kTvNsecOffset, tv_nsec);
    PutLe64(p + lr::kValueOffset, value);
}

// The data files in /dev/shm, removed at exit, and the samples they hold.
struct Fixture {
    std::string dir;
    std::vector<uint64_t> samples;

    Fixture() {
        dir = "/dev/shm/bench_latency_report_" + std::to_string(getpid());
        fs::create_directories(dir);
        // A fixed seed gives the same gaps in each run.
        std::mt19937_64 rng(7);
        samples.reserve(kRequests);
        size_t per_file = kRequests / kFiles;
        std::vector<char> image;
        for (size_t f = 0; f < kFiles; ++f) {
            size_t records = per_file * 2;
            image.assign(lr::kHeaderSize + records * lr::kRecordSize, 0);
            // The first header word holds the size of the record area less one, which is the
            // offset of its last byte.
            PutLe64(image.data(), records * lr::kRecordSize - 1);
            char* p = image.data() + lr::kHeaderSize;
            for (size_t i = 0; i < per_file; ++i) {
                // Request values run from 1 to 5,000,000 without repeats across the files: file 3
                // starts at 1,500,001. Both records of a request carry the same value, which pairs
                // them.
                uint64_t value = 1 + f * per_file + i;
                uint64_t start = 1'700'000'000ULL * 1'000'000'000ULL + value * 1000;
                // Gaps lie between 2,000 and 51,999 ns. They are the latencies the report has to
                // recover, so they double as the input of the plain sort.
                uint64_t gap = 2000 + rng() % 50000;
                samples.push_back(gap);
                PutRecord(p, "A1", start / 1'000'000'000, start % 1'000'000'000, value);
                p += lr::kRecordSize;
                // Seconds and nanoseconds are split again after the addition because the gap may
                // cross a second: value 999,999 starts at 999,999,000 ns, and a gap of 2,000 ends
                // it in the next second at 1,000 ns.
                uint64_t end = start + gap;
                PutRecord(p, "A2", end / 1'000'000'000, end % 1'000'000'000, value);
                p += lr::kRecordSize;
            }
            std::ofstream out(dir + "/bench_" + std::to_string(f) + ".lat", std::ios::binary);
            out.write(image.data(), static_cast<std::streamsize>(image.size()));
        }
    }
    ~Fixture() { fs::remove_all(dir); }
};

// Built on the first call. Both benchmarks call it ahead of their timed loops, so writing the
// files is not measured.
Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

// Mean seconds of one sort, left by BM_PlainSort for BM_Report. It stays 0 when the sort was
// filtered out, and the ratio is then not reported.
double g_sort_seconds = 0;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlainSort(benchmark::State& state) {
    const std::vector<uint64_t>& samples = Data().samples;
    std::vector<uint64_t> copy;
    double total = 0;
    for (auto _ : state) {
        // Each iteration sorts a fresh unsorted copy, since sorting an already sorted one would
        // cost less. The copying is outside the timed part.
        copy = samples;
        auto t0 = std::chrono::steady_clock::now();
        std::sort(copy.begin(), copy.end());
        double seconds = SecondsSince(t0);
        benchmark::DoNotOptimize(copy.data());
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_sort_seconds = total / static_cast<double>(state.iterations());
    state.counters["samples"] = static_cast<double>(samples.size());
}
BENCHMARK(BM_PlainSort)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Reading the files into the per-request table, one indicator row and the printed table.
// Emptying the table between runs is not timed.
void BM_Report(benchmark::State& state) {
    const std::string& dir = Data().dir;
    double total = 0;
    for (auto _ : state) {
        lr::InitReportGlobals();
        auto t0 = std::chrono::steady_clock::now();
        if (!lr::ParseLatencyFiles(dir, ".*\\.lat")) state.SkipWithError("cannot read the data");
        std::vector<uint64_t> samples;
        // Reserved after the parse, when the number of records in the table is known.
        samples.reserve(lr::g_records.size());
        lr::Table table;
        table.AddRow(lr::HeaderRow());
        auto row = lr::IndicatorRow({"lat", "A2", "A1"}, &samples);
        if (row) table.AddRow(*row);
        std::string text = table.Render(false);
        double seconds = SecondsSince(t0);
        benchmark::DoNotOptimize(text.data());
        state.SetIterationTime(seconds);
        total += seconds;
        // Each request must yield one sample, so an unread file or an unpaired record shows up
        // here.
        if (samples.size() != kRequests) state.SkipWithError("unexpected sample count");
    }
    double per_iteration = total / static_cast<double>(state.iterations());
    state.counters["records"] = static_cast<double>(kRequests * 2);
    // A report of 900 ms against a sort of 300 ms gives 3. BM_PlainSort is registered first so
    // that its mean is ready by now.
    if (g_sort_seconds > 0) state.counters["x_plain_sort"] = per_iteration / g_sort_seconds;
    lr::InitReportGlobals();
}
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

}  // namespace
