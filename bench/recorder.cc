// Producer cost of a recorder put (writer thread running) against writing and flushing the
// same text synchronously with std::ofstream; and the writer's lines per second, of plain text
// and of the message journal's own lines (an order, its frames both ways and its
// acknowledgement, printed as the journal prints them).
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "client/instrumentation/journal_text.h"
#include "client/instrumentation/recorder.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/order_status_ack_message.h"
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

template <class M>
void SetText(M& m, void (M::*set)(const char*, uint32_t), const std::string& text) {
    (m.*set)(text.data(), static_cast<uint32_t>(text.size()));
}

// Records per second of the journal's writer over the journal's own records: per order its
// request (typed ring), the order frame and the acknowledgement frame (raw ring) and the
// acknowledgement (typed ring), each line printed from the message classes, stamped and written
// to the dated file. Run from this thread over rings filled beforehand, as BM_WriterLines.
void BM_JournalWriterRecords(benchmark::State& state) {
    using zor::zovuv_ori::Recorder;
    const std::string dir = TempDir();
    constexpr int kOrders = 20000;
    constexpr int kRecordsPerOrder = 4;
    zor::vob::VobMsgCashAuctionOrder_v8 order;
    zor::vob::VobMsgOrderStatusAck_v8 ack;
    order.SetBusinessType(1);
    SetText(order, &zor::vob::VobMsgCashAuctionOrder_v8::SetSecurityId, "600000");
    order.SetMarketId(101);
    SetText(order, &zor::vob::VobMsgCashAuctionOrder_v8::SetCustId, "C0001");
    SetText(order, &zor::vob::VobMsgCashAuctionOrder_v8::SetFundAccountId, "F0001");
    SetText(order, &zor::vob::VobMsgCashAuctionOrder_v8::SetAccountId, "A000000001");
    SetText(order, &zor::vob::VobMsgCashAuctionOrder_v8::SetPassword, "secret");
    order.SetSide('1');
    order.SetOrderType('2');
    order.SetPrice(101000);
    order.SetOrderQty(100);
    ack.SetBusinessType(1);
    SetText(ack, &zor::vob::VobMsgOrderStatusAck_v8::SetSecurityId, "600000");
    ack.SetMarketId(101);
    SetText(ack, &zor::vob::VobMsgOrderStatusAck_v8::SetCustId, "C0001");
    ack.SetPrice(101000);
    ack.SetOrderQty(100);
    ack.SetExecType('1');
    {
        Recorder journal;
        Recorder::InitParam param;
        param.path = dir + "/journal.log";
        journal.Init(param);
        int64_t seq = 0;
        for (auto _ : state) {
            state.PauseTiming();
            for (int i = 0; i < kOrders; ++i) {
                order.SetClientSeqId(++seq);
                order.SetClientOrderTime(20240305093000000 + seq);
                ack.SetClientSeqId(seq);
                ack.SetIndex(static_cast<uint32_t>(seq));
                ack.SetClientOrderNo(seq);
                journal.RecordAPIMsg(order.Data(), order.Size(), zor::zovuv_ori::kCashOrderReq);
                journal.RecordExternalMsg(order.Data(), order.Size());
                journal.RecordExternalMsg(ack.Data(), ack.Size());
                journal.RecordAPIMsg(ack.Data(), ack.Size(), zor::zovuv_ori::kCashOrderRsp);
            }
            state.ResumeTiming();
            journal.kit_recorder()->BatchConsumeMsg(0);
        }
        state.SetItemsProcessed(state.iterations() * kOrders * kRecordsPerOrder);
        state.counters["records_per_s"] = benchmark::Counter(
            static_cast<double>(state.iterations() * kOrders * kRecordsPerOrder),
            benchmark::Counter::kIsRate);
    }
    RemoveDir(dir);
}
BENCHMARK(BM_JournalWriterRecords)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
