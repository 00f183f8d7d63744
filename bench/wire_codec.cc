// Wire codec cost against hand-written code in the same run:
// - wrap a received configuration-info result and read four switches, against a memcpy of the
//   same bytes plus the byte swaps a hand decoder needs;
// - wrap a received customer-login answer (a group nested in a group) and read its accounts;
// - build and fill a function-flag registration, against packing the same 32 bytes by hand
//   into a buffer of the same size;
// - wrap a received order status acknowledgement and a cash auction report and read the fields
//   dispatch reads of them, against a memcpy of the same bytes; x_memcpy is the ratio;
// - fill a cash auction order as the application's setters and the request path do, against a
//   memcpy of the finished frame into a buffer of its size; x_memcpy is the fill's time over
//   the copy's.
// - fill a fast cash order in its send slot as the application's setters and the sender's
//   stamps do, against a memcpy of the finished 127-byte record; x_memcpy as above.
// The counter allocs_per_msg counts heap allocations per message (global operator new).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "client/messages/fast/fast_slot.h"
#include "client/messages/requests/cash_orders/cash_order_requests.h"
#include "client/wire/config_info_messages.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/execution_report_messages.h"
#include "client/wire/orders/order_status_ack_message.h"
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
// The counting operator new above takes its memory from malloc, so free is the match; the
// compiler cannot see that once a library delete is inlined into a benchmark.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using zor::vob::LoadBE;
using zor::vob::StoreBE;
using zor::vob::VobMsgCashAuctionOrder_v8;
using zor::vob::VobMsgCashAuctionTradeER_v8;
using zor::vob::VobMsgCustLoginResp_v8;
using zor::vob::VobMsgFunctionFlagRegister;
using zor::vob::VobMsgOrderStatusAck_v8;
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

// An accepted customer with two fund accounts of two securities accounts each.
std::string ReceivedCustLoginAnswer() {
    VobMsgCustLoginResp_v8 m;
    m.SetCustId("C0001", 5);
    for (uint32_t i = 0; i < 2; ++i) {
        m.AddFundAccountUnit();
        m.SetFundAccountId(i, "F000100", 7);
        m.SetBranchId(i, "B01", 3);
        for (uint32_t j = 0; j < 2; ++j) {
            m.AddAccountUnit(i);
            m.SetAccountId(i, j, "A00010001", 9);
            m.SetMarketId(i, j, static_cast<uint16_t>(101 + j));
        }
    }
    return std::string(m.Data(), m.Size());
}

// What the customer information reads of an accepted answer.
void BM_WrapAndReadGroupedMessage(benchmark::State& state) {
    const std::string bytes = ReceivedCustLoginAnswer();
    uint64_t before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes.data());
        VobMsgCustLoginResp_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        benchmark::DoNotOptimize(m.GetPermissonErrorCode());
        benchmark::DoNotOptimize(m.GetCustId());
        benchmark::DoNotOptimize(m.GetIsMultiPartitions());
        for (uint32_t i = 0; i < m.GetFundAccountUnitCount(); ++i) {
            benchmark::DoNotOptimize(m.GetFundAccountId(i));
            benchmark::DoNotOptimize(m.GetBranchId(i));
            for (uint32_t j = 0; j < m.GetAccountUnitCount(i); ++j) {
                benchmark::DoNotOptimize(m.GetAccountId(i, j));
                benchmark::DoNotOptimize(m.GetMarketId(i, j));
            }
        }
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_WrapAndReadGroupedMessage);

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

// A received acknowledgement and fill, each with a 10-byte yeb_info so the fields behind it
// are found through the string's length.
std::string ReceivedAck() {
    VobMsgOrderStatusAck_v8 m;
    m.SetPartition(3);
    m.SetIndex(41);
    m.SetBusinessType(1);
    m.SetClientOrderNo(9001);
    m.SetExecType('1');
    m.SetCustId("C0001", 5);
    m.SetYebInfo("gw-tier-01", 10);
    m.SetClientSeqId(17);
    m.SetOrdRejReason("231", 3);
    m.SetSubMessageFlag(1);
    return std::string(m.Data(), m.Size());
}
std::string ReceivedCashReport() {
    VobMsgCashAuctionTradeER_v8 m;
    m.SetPartition(3);
    m.SetIndex(42);
    m.SetClientOrderNo(9001);
    m.SetCustId("C0001", 5);
    m.SetYebInfo("gw-tier-01", 10);
    return std::string(m.Data(), m.Size());
}

double g_memcpy_seconds = 0;  // per iteration, from the baseline run just before

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Baseline: copy both frames out.
void BM_MemcpyAckAndReport(benchmark::State& state) {
    const std::string ack = ReceivedAck();
    const std::string report = ReceivedCashReport();
    char local[1024];
    uint64_t before = g_allocations.load();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ack.data());
        benchmark::DoNotOptimize(report.data());
        std::memcpy(local, ack.data(), ack.size());
        std::memcpy(local + 512, report.data(), report.size());
        benchmark::ClobberMemory();
    }
    g_memcpy_seconds = SecondsSince(start) / static_cast<double>(state.iterations());
    CountAllocations(state, before);
}
BENCHMARK(BM_MemcpyAckAndReport);

// Wrap both in place and read what dispatch reads: the acknowledgement's stream position,
// order, request, reject codes and sub-message flag; the report's stream position, order and
// customer and orig_cl_ord_no.
void BM_WrapAckAndReport(benchmark::State& state) {
    const std::string ack_bytes = ReceivedAck();
    const std::string report_bytes = ReceivedCashReport();
    uint64_t before = g_allocations.load();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ack_bytes.data());
        benchmark::DoNotOptimize(report_bytes.data());
        VobMsgOrderStatusAck_v8 ack(ack_bytes.data(), static_cast<uint32_t>(ack_bytes.size()));
        benchmark::DoNotOptimize(ack.GetPartition());
        benchmark::DoNotOptimize(ack.GetIndex());
        benchmark::DoNotOptimize(ack.GetBusinessType());
        benchmark::DoNotOptimize(ack.GetClientOrderNo());
        benchmark::DoNotOptimize(ack.GetExecType());
        benchmark::DoNotOptimize(ack.GetOrderStatus());
        benchmark::DoNotOptimize(ack.GetCustId());
        benchmark::DoNotOptimize(ack.GetClientSeqId());
        benchmark::DoNotOptimize(ack.GetOrigCliOrdNo());
        benchmark::DoNotOptimize(ack.GetRejectReasonCode());
        benchmark::DoNotOptimize(ack.GetOrdRejReason());
        benchmark::DoNotOptimize(ack.GetSubMessageFlag());
        VobMsgCashAuctionTradeER_v8 report(report_bytes.data(),
                                           static_cast<uint32_t>(report_bytes.size()));
        benchmark::DoNotOptimize(report.GetPartition());
        benchmark::DoNotOptimize(report.GetIndex());
        benchmark::DoNotOptimize(report.GetClientOrderNo());
        benchmark::DoNotOptimize(report.GetCustId());
        benchmark::DoNotOptimize(report.GetOrigClOrdNo());
    }
    double per_iteration = SecondsSince(start) / static_cast<double>(state.iterations());
    if (g_memcpy_seconds > 0) state.counters["x_memcpy"] = per_iteration / g_memcpy_seconds;
    CountAllocations(state, before);
}
BENCHMARK(BM_WrapAckAndReport);

// A cash auction order as it leaves the client: the builder's presets, the application's
// fields (the password already encoded) and the request path's stamps.
void FillCashAuctionOrder(VobMsgCashAuctionOrder_v8& m) {
    m.SetBusinessType(1);
    m.SetCashMargin('1');
    m.SetSecurityId("600000", 6);
    m.SetMarketId(101);
    m.SetCustId("110000012345", 12);
    m.SetFundAccountId("110000012345", 12);
    m.SetAccountId("A123456789", 10);
    m.SetSide('1');
    m.SetOrderType('2');
    m.SetPrice(123400);
    m.SetOrderQty(10000);
    m.SetBranchId("1100", 4);
    m.SetBatchClOrdNo(0);
    m.SetPassword("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", 64);
    m.SetOpuId(1);
    m.SetClientOrderTime(20240305093000123);
    m.SetClientSeqId(1000001);
    m.SetClientFeatureCode("PC;IIP=127.0.0.1;IPORT=50000;LIP=192.168.0.2", 44);
    m.SetOrderWay('1');
    m.SetOrderWayExt("1", 1);
}

double g_memcpy_order_seconds = 0;  // per iteration, from the baseline run just before

// Baseline: the finished frame copied into a buffer of its size.
void BM_MemcpyCashAuctionOrder(benchmark::State& state) {
    VobMsgCashAuctionOrder_v8 filled;
    FillCashAuctionOrder(filled);
    const std::string frame(filled.Data(), filled.Size());
    char local[512];
    uint64_t before = g_allocations.load();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame.data());
        std::memcpy(local, frame.data(), frame.size());
        benchmark::DoNotOptimize(local);
        benchmark::ClobberMemory();
    }
    g_memcpy_order_seconds = SecondsSince(start) / static_cast<double>(state.iterations());
    CountAllocations(state, before);
}
BENCHMARK(BM_MemcpyCashAuctionOrder);

// The default constructor and every setter the application and the request path call.
void BM_FillCashAuctionOrder(benchmark::State& state) {
    uint64_t before = g_allocations.load();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        VobMsgCashAuctionOrder_v8 m;
        FillCashAuctionOrder(m);
        benchmark::DoNotOptimize(m.Data());
        benchmark::DoNotOptimize(m.Size());
        benchmark::ClobberMemory();
    }
    double per_iteration = SecondsSince(start) / static_cast<double>(state.iterations());
    if (g_memcpy_order_seconds > 0) {
        state.counters["x_memcpy"] = per_iteration / g_memcpy_order_seconds;
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_FillCashAuctionOrder);

// One send slot, standing in for the FPGA connection's.
class OneSlotPool final : public zor::zovuv_ori::fast::FpgaSlotPool {
public:
    char* NewLiteBuffer(uint32_t size) override { return size <= sizeof(slot_) ? slot_ : nullptr; }
    void DeleteBuffer(char*) override {}

private:
    char slot_[128] = {};
};

std::shared_ptr<zor::zovuv_ori::fast::FpgaSlotPool> g_fast_pool;

zor::zovuv_ori::fast::FastSlotSource ResolveFastSlots(zor::zovuv_ori::ZORZovuvORI*) {
    return {1, g_fast_pool};
}

// A fast cash order as the application fills it through the public interface, then the two
// stamps the sender writes.
void FillFastCashOrder(zor::zovuv_ori::ZORReqCashAuctionOrderMsg* msg) {
    msg->SetCustId("110000012345");
    msg->SetFundAccountId("110000012345");
    msg->SetBranchId("1100");
    msg->SetAccountId("A123456789");
    msg->SetSecurityId("600000");
    msg->SetMarketId(101);
    msg->SetSide('1');
    msg->SetOrderQty(100);
    msg->SetPrice(12.34);
    msg->SetOrderType('2');
    msg->SetBatchClOrdNo(0);
    msg->SetOpuId(1);
    auto* base = static_cast<zor::zovuv_ori::ZORReqCashAuctionOrderMsgBase*>(msg);
    base->SetOrderWay("1   ");
    base->SetClientSeqId(1000001);
}

// The fast order made once, its slot held for the run, as an application keeps it.
zor::zovuv_ori::ZORReqCashAuctionOrderMsg* NewFastCashOrder() {
    g_fast_pool = std::make_shared<OneSlotPool>();
    zor::zovuv_ori::fast::SetFastSlotResolver(&ResolveFastSlots);
    static char api_stand_in;
    return zor::zovuv_ori::ZORReqCashAuctionOrderMsg::NewMessageFast(
        reinterpret_cast<zor::zovuv_ori::ZORZovuvORI*>(&api_stand_in));
}

double g_memcpy_fast_order_seconds = 0;  // per iteration, from the baseline run just before

// Baseline: the finished record copied into a buffer of its size.
void BM_MemcpyFastCashOrder(benchmark::State& state) {
    auto* msg = NewFastCashOrder();
    if (msg == nullptr) {
        state.SkipWithError("no fast order");
        return;
    }
    FillFastCashOrder(msg);
    const std::string filled(
        static_cast<zor::zovuv_ori::ZORReqCashAuctionOrderMsgBase*>(msg)->Data(), 127);
    zor::zovuv_ori::ZORReqCashAuctionOrderMsg::DeleteMessage(msg);
    char local[127];
    uint64_t before = g_allocations.load();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(filled.data());
        std::memcpy(local, filled.data(), sizeof(local));
        benchmark::DoNotOptimize(local);
        benchmark::ClobberMemory();
    }
    g_memcpy_fast_order_seconds = SecondsSince(start) / static_cast<double>(state.iterations());
    CountAllocations(state, before);
}
BENCHMARK(BM_MemcpyFastCashOrder);

void BM_FillFastCashOrder(benchmark::State& state) {
    auto* msg = NewFastCashOrder();
    if (msg == nullptr) {
        state.SkipWithError("no fast order");
        return;
    }
    auto* base = static_cast<zor::zovuv_ori::ZORReqCashAuctionOrderMsgBase*>(msg);
    uint64_t before = g_allocations.load();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        FillFastCashOrder(msg);
        benchmark::DoNotOptimize(base->Data());
        benchmark::ClobberMemory();
    }
    double per_iteration = SecondsSince(start) / static_cast<double>(state.iterations());
    if (g_memcpy_fast_order_seconds > 0) {
        state.counters["x_memcpy"] = per_iteration / g_memcpy_fast_order_seconds;
    }
    CountAllocations(state, before);
    zor::zovuv_ori::ZORReqCashAuctionOrderMsg::DeleteMessage(msg);
}
BENCHMARK(BM_FillFastCashOrder);

}  // namespace
