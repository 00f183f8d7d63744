// Producer cost of a recorder put (writer thread running) against writing and flushing the
// same text synchronously with std::ofstream; and the writer's lines per second, of plain text
// and of the message journal's own lines (an order, its frames both ways and its
// acknowledgement, printed as the journal prints them).
#include <stdlib.h>
#include <time.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/property_tree/ptree.hpp>

#include "bench/malloc_hook.h"
#include "client/instrumentation/journal_text.h"
#include "client/instrumentation/recorder.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "kit/foundation/record_msg_binary.h"
#include "tests/support/heap_count.h"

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
// to the dated file. Run from this thread over rings filled beforehand, as BM_WriterLines;
// allocs_per_record counts the heap allocations of the writer's work per record.
void BM_JournalWriterRecords(benchmark::State& state) {
    using zor::zovuv_ori::Recorder;
    const std::string dir = TempDir();
    constexpr int kOrders = 8000;  // what one thread's lane of each ring holds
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
        uint64_t allocations = 0;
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
            zor_test::HeapCount count;
            journal.kit_recorder()->BatchConsumeMsg(0);
            allocations += count.Allocations();
        }
        state.SetItemsProcessed(state.iterations() * kOrders * kRecordsPerOrder);
        state.counters["allocs_per_record"] =
            zor_test::HeapCount::Available()
                ? static_cast<double>(allocations) /
                      static_cast<double>(state.iterations() * kOrders * kRecordsPerOrder)
                : -1;
        state.counters["records_per_s"] = benchmark::Counter(
            static_cast<double>(state.iterations() * kOrders * kRecordsPerOrder),
            benchmark::Counter::kIsRate);
    }
    RemoveDir(dir);
}
BENCHMARK(BM_JournalWriterRecords)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

uint64_t Sum(const boost::property_tree::ptree& tree, const char* key) {
    uint64_t sum = 0;
    for (const auto& ring : tree.get_child("RecordMsgBinaryV2"))
        sum += std::stoull(ring.second.get<std::string>(key, "0"));
    return sum;
}

// The journal as the order path feeds it, at the order path's fastest rate (80,000 orders a
// second; range(0) = 0 for as fast as the two threads go): this thread sends (the request and
// its frame), another receives (the acknowledgement's frame and the acknowledgement), in turn,
// with the journal's writer thread writing the file meanwhile. Counters: full_ring_waits, the
// times a put found its ring full and waited for the writer (produce_fail_nr); records_lost,
// the records the file did not get; orders_per_s, the rate reached; p50_ns/p99_ns, the sender's
// two puts of an order.
void BM_JournalSustained(benchmark::State& state) {
    using zor::zovuv_ori::Recorder;
    const std::string dir = TempDir();
    constexpr int kOrders = 200000;
    const int64_t period_ns = state.range(0) > 0 ? 1000000000 / state.range(0) : 0;
    zor::vob::VobMsgCashAuctionOrder_v8 order;
    zor::vob::VobMsgOrderStatusAck_v8 ack;
    SetText(order, &zor::vob::VobMsgCashAuctionOrder_v8::SetSecurityId, "600000");
    SetText(order, &zor::vob::VobMsgCashAuctionOrder_v8::SetCustId, "C0001");
    SetText(order, &zor::vob::VobMsgCashAuctionOrder_v8::SetPassword, "secret");
    order.SetPrice(101000);
    order.SetOrderQty(100);
    SetText(ack, &zor::vob::VobMsgOrderStatusAck_v8::SetSecurityId, "600000");
    ack.SetExecType('1');
    std::vector<uint64_t> puts;
    puts.reserve(kOrders);
    boost::property_tree::ptree tree;
    double seconds = 0;
    for (auto _ : state) {
        Recorder journal;
        Recorder::InitParam param;
        param.path = dir + "/sustained.log";
        journal.Init(param);
        journal.Start();
        std::atomic<int> turn{0};  // 2i: order i to send; 2i + 1: its answer to receive
        std::thread receiver([&] {
            for (int i = 0; i < kOrders; ++i) {
                while (turn.load(std::memory_order_acquire) != 2 * i + 1) {
                }
                ack.SetClientSeqId(i);
                journal.RecordExternalMsg(ack.Data(), ack.Size());
                journal.RecordAPIMsg(ack.Data(), ack.Size(), zor::zovuv_ori::kCashOrderRsp);
                turn.store(2 * i + 2, std::memory_order_release);
            }
        });
        const uint64_t start = NowNs();
        for (int i = 0; i < kOrders; ++i) {
            while (period_ns > 0 && NowNs() - start < static_cast<uint64_t>(i * period_ns)) {
            }
            while (turn.load(std::memory_order_acquire) != 2 * i) {
            }
            order.SetClientSeqId(i);
            const uint64_t t0 = NowNs();
            journal.RecordAPIMsg(order.Data(), order.Size(), zor::zovuv_ori::kCashOrderReq);
            journal.RecordExternalMsg(order.Data(), order.Size());
            puts.push_back(NowNs() - t0);
            turn.store(2 * i + 1, std::memory_order_release);
        }
        receiver.join();
        seconds = static_cast<double>(NowNs() - start) / 1e9;
        // Until the writer has taken everything.
        for (;;) {
            boost::property_tree::ptree now;
            journal.kit_recorder()->CollectIndicator(now);
            if (Sum(now, "consume_cur") == Sum(now, "produce_cur")) break;
            usleep(1000);
        }
        journal.kit_recorder()->CollectIndicator(tree);
        journal.Stop();
    }
    state.counters["full_ring_waits"] = static_cast<double>(Sum(tree, "produce_fail_nr"));
    state.counters["records_lost"] = std::stod(tree.get<std::string>("record_lost_nr", "-1"));
    state.counters["orders_per_s"] = kOrders / seconds;
    ReportPercentiles(state, puts);
    RemoveDir(dir);
}
BENCHMARK(BM_JournalSustained)->Arg(80000)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
