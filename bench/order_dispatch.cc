// Receive to callback for a cash auction execution report: MessageHandlerExt::OnMessage with
// the application reading the return's order number and fill, against a floor loop that only
// wraps the same bytes and reads the same fields. x_wrap_and_read is the ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "client/dispatch/dispatch_services.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/wire/orders/execution_report_messages.h"
#include "zor_zovuv_ori/zor_quant_handler.h"
#include "zor_zovuv_ori/zor_rtn_messages.h"

namespace {

using zor::vob::VobMsgCashAuctionTradeER_v8;
namespace zz = zor::zovuv_ori;

// Seconds per pass of the floor loop, written by BM_WrapAndReadReport and read by
// BM_ReportToCallback. It stays 0 when a filter leaves the floor out, and the ratio is then not
// reported.
double g_floor_seconds = 0;

// The steady clock cannot be set back, so the difference is never negative; 250 ms comes back as
// 0.25.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string ReceivedReport() {
    VobMsgCashAuctionTradeER_v8 m;
    m.SetPartition(1);
    m.SetIndex(100);
    m.SetBusinessType(1);
    m.SetClientOrderNo(9);
    // The lengths given with the text fields count the characters without the terminating null: 4
    // for "C001", 6 for "600000", 2 for "E1".
    m.SetCustId("C001", 4);
    m.SetSecurityId("600000", 6);
    m.SetExecType('F');
    m.SetExecId("E1", 2);
    m.SetLastPx(105000);
    m.SetLastQty(20000);
    return std::string(m.Data(), m.Size());
}

// Does no work behind the handler: lookups find nothing, sends answer 0 and setters drop their
// value, so the timing holds dispatch and callback rather than the cost of real services.
class NullServices : public zz::DispatchServices {
public:
    int32_t GetInstanceId() const override { return 1; }
    int32_t GetVersionWaitingTime() const override { return 3; }
    zor::api::SaveMessageMap* GetMessageCache(zz::RequestCache) override { return nullptr; }
    bool FindOrderMessageCache(uint64_t, char*) override { return false; }
    int32_t Send(const char*, uint32_t) override { return 0; }
    void SetFpgaMode(bool) override {}
    bool SetFpgaSecurityInfo(uint32_t, uint32_t) override { return false; }
    bool SetFpgaAccountInfo(const char*) override { return false; }
    void SaveCustLoginResp(const char*, uint32_t) override {}
    void SetSubscribeResult(uint8_t) override {}
    void SetVersion(const std::string&) override {}
};

// DoNotOptimize keeps the three reads from being dropped as unused; the floor loop reads the same
// order number, price and quantity.
class ReadingApp : public zz::ZORQuantHandler {
public:
    void OnRtnCashAuctionOrder(const zz::ZORRtnCashAuctionOrderMsg* m) override {
        benchmark::DoNotOptimize(m->GetClOrdNo());
        benchmark::DoNotOptimize(m->GetLastPx());
        benchmark::DoNotOptimize(m->GetLastQty());
    }
};

// The floor: wrap in place and read what dispatch and the application read.
void BM_WrapAndReadReport(benchmark::State& state) {
    const std::string bytes = ReceivedReport();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Makes the compiler treat the bytes as used and possibly changed, so the reads below are
        // done afresh on each pass instead of once before the loop.
        benchmark::DoNotOptimize(bytes.data());
        VobMsgCashAuctionTradeER_v8 report(bytes.data(), static_cast<uint32_t>(bytes.size()));
        benchmark::DoNotOptimize(report.GetPartition());
        benchmark::DoNotOptimize(report.GetIndex());
        benchmark::DoNotOptimize(report.GetCustId());
        benchmark::DoNotOptimize(report.GetOrigClOrdNo());
        benchmark::DoNotOptimize(report.GetClientOrderNo());
        benchmark::DoNotOptimize(report.GetLastPx());
        benchmark::DoNotOptimize(report.GetLastQty());
    }
    g_floor_seconds = SecondsSince(start) / static_cast<double>(state.iterations());
}
// Benchmarks run in the order they are registered, so this one must stay ahead of
// BM_ReportToCallback, which divides by its result.
BENCHMARK(BM_WrapAndReadReport);

void BM_ReportToCallback(benchmark::State& state) {
    const std::string bytes = ReceivedReport();
    NullServices services;
    ReadingApp app;
    // Declared after the services and the application, so it is destroyed before the objects it
    // was given pointers to. Setting it up here also keeps Init out of the timed loop.
    zz::MessageHandlerExt handler;
    handler.Init({&app, &services, nullptr});
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes.data());
        handler.OnMessage(8, 2001015, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    const double per_iteration = SecondsSince(start) / static_cast<double>(state.iterations());
    // Both figures are seconds per pass, so the units cancel: 100 ns against a floor of 20 ns
    // gives 5.
    if (g_floor_seconds > 0) state.counters["x_wrap_and_read"] = per_iteration / g_floor_seconds;
    // A report dropped before the callback would otherwise pass for a very fast dispatch, so a run
    // with no delivery ends as an error.
    if (handler.rtn_order_success_nr.load() == 0) state.SkipWithError("no return delivered");
}
BENCHMARK(BM_ReportToCallback);

}  // namespace
