// Producer cost of a recorder put (writer thread running) against writing and flushing the
// same text synchronously with std::ofstream; and the writer's lines per second.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kit/foundation/record_msg_binary.h"

namespace {

using tuk_impl::RecordMsgBinaryV2;

uint64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

std::string TempDir() {
    char name[] = "/tmp/bench_recorder_XXXXXX";
    const char* dir = mkdtemp(name);
    return dir ? dir : "/tmp";
}

void RemoveDir(const std::string& dir) {
    const std::string cmd = "rm -rf '" + dir + "'";
    const int rc = system(cmd.c_str());
    (void)rc;
}

std::string AsText(const void* payload, uint32_t length) {
    return std::string(static_cast<const char*>(payload), length);
}

void ReportPercentiles(benchmark::State& state, std::vector<uint64_t>& samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        return static_cast<double>(samples[static_cast<size_t>(q * (samples.size() - 1))]);
    };
    state.counters["p50_ns"] = at(0.50);
    state.counters["p99_ns"] = at(0.99);
}

constexpr int kPuts = 100000;

// One ring large enough for every put of a run, so the timings show the producer's own cost
// rather than waits for the writer.
void BM_RecorderPut(benchmark::State& state) {
    const std::string dir = TempDir();
    const std::string payload(static_cast<size_t>(state.range(0)), 'x');
    std::vector<uint64_t> samples;
    samples.reserve(kPuts);
    {
        RecordMsgBinaryV2 recorder(1, 128u << 20);
        recorder.SetSerializeFunc(&AsText);
        recorder.Init(dir + "/put.log", nullptr);
        recorder.Start(nullptr);
        for (auto _ : state) {
            const uint64_t start = NowNs();
            recorder.PutMsg(payload.data(), static_cast<uint32_t>(payload.size()), 0, nullptr);
            samples.push_back(NowNs() - start);
        }
        recorder.Stop();
    }
    ReportPercentiles(state, samples);
    RemoveDir(dir);
}
BENCHMARK(BM_RecorderPut)->Arg(64)->Arg(1024)->Iterations(kPuts)->UseRealTime();

void BM_OfstreamWriteFlush(benchmark::State& state) {
    const std::string dir = TempDir();
    const std::string payload(static_cast<size_t>(state.range(0)), 'x');
    std::vector<uint64_t> samples;
    samples.reserve(kPuts);
    {
        std::ofstream out(dir + "/sync.log", std::ios::app);
        for (auto _ : state) {
            const uint64_t start = NowNs();
            out << payload << '\n';
            out.flush();
            samples.push_back(NowNs() - start);
        }
    }
    ReportPercentiles(state, samples);
    RemoveDir(dir);
}
BENCHMARK(BM_OfstreamWriteFlush)->Arg(64)->Arg(1024)->Iterations(kPuts)->UseRealTime();

// Lines per second of the writer's work (take, serialise, timestamp, write, flush), run from
// this thread over rings filled beforehand.
void BM_WriterLines(benchmark::State& state) {
    const std::string dir = TempDir();
    const std::string payload(static_cast<size_t>(state.range(0)), 'x');
    constexpr int kLines = 50000;
    {
        RecordMsgBinaryV2 recorder(2, 64u << 20);
        recorder.SetSerializeFunc(&AsText);
        recorder.Init(dir + "/writer.log", nullptr);
        for (auto _ : state) {
            state.PauseTiming();
            for (int i = 0; i < kLines; ++i)
                recorder.PutMsg(payload.data(), static_cast<uint32_t>(payload.size()),
                                static_cast<uint8_t>(i), nullptr);
            state.ResumeTiming();
            recorder.BatchConsumeMsg(0);
        }
        state.SetItemsProcessed(state.iterations() * kLines);
    }
    RemoveDir(dir);
}
BENCHMARK(BM_WriterLines)->Arg(64)->Arg(1024)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
