// A cash order's round trip through the public API against the raw kernel ping-pong of the same
// frame sizes on loopback, in one run.
//
// Ours: one API object, logged in to a gateway on 127.0.0.1, sends a cash order with
// ReqCashAuctionOrder and waits until OnRspCashAuctionOrder has its acknowledgement. The
// gateway busy-polls and answers each order at once with an acknowledgement it keeps built
// (only the request's client_seq_id and the order's numbers change); the login frames go to the
// gateway simulator for its answers. Over TCP the gateway busy-polls one kernel socket; over
// reliable UDP it busy-polls two, speaking the engine's protocol from one thread, so it costs no
// more than the raw peer and holds none of its own wake-ups. The API runs with its
// default settings (journal, latency points and monitor as shipped), its threads in
// low-latency mode (busy-polling).
//
// Raw: the order's frame one way and the acknowledgement's frame back between two kernel
// sockets, both sides busy-polling, for TCP and for UDP. So the ratio holds what the library
// adds to the raw round trip: the request path, the session and its engine, the dispatch and
// the callback.
//
// The journal: the API runs four times per transport in the same process, with the message
// journal as shipped (on), off (is_enable_io_log 0), off and on again, so that a drift of the
// machine over the four weighs on both sides alike and the journal's cost shows as
// x_journal_off.
//
// Counters: rtt_ns_p50/p99 are percentiles over single round trips; x_raw_p50 is ours over the
// raw p50 of the same transport (run just before it); x_journal_off, on the last run of a
// transport, is the sum of its two journal-on p50s over the sum of its two journal-off p50s;
// allocs_per_order counts the heap
// allocations of the sending thread and of the thread that calls back, per order and
// acknowledgement after warm-up (tests/support/heap_count.h over bench/malloc_hook.h).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/wire/framing.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "bench/api_peer.h"
#include "bench/busy_gateway.h"
#include "bench/loopback_pair.h"
#include "bench/malloc_hook.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_answers.h"
#include "tests/support/heap_count.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"


namespace {

using zor_bench::AffinityGuard;
using zor_bench::Clock;
using zor_bench::kAccount;
using zor_bench::kCust;
using zor_bench::kFund;
using zor_bench::kSenderCpu;
using zor_bench::NsSince;
using zor_bench::Percentile;
using zor_bench::PinTo;
using zor_bench::Reply;
using zor_bench::ReportRoundTrips;
using zor_test::gateway_sim::GatewaySimulator;
using namespace zor::zovuv_ori;

constexpr int kWarmUp = 2000;
constexpr int kRounds = 20000;
constexpr uint32_t kOrderType = 1001001;

// ---- the frames -------------------------------------------------------------------------------

// The acknowledgement the gateway sends, kept built; each order sets its own numbers in it.
class KeptAck {
public:
    KeptAck() { zor_bench::SetAccepted(ack_); }
    // Answers the order with `client_seq_id`: a new index and order number each time, since the
    // client answers an order number once.
    const zor::vob::VobMsgOrderStatusAck_v8& For(int64_t client_seq_id) {
        ack_.SetClientSeqId(client_seq_id);
        ack_.SetIndex(++index_);
        ack_.SetClientOrderNo(static_cast<int64_t>(index_));
        return ack_;
    }
    static size_t Size() { return KeptAck().ack_.Size(); }

private:
    zor::vob::VobMsgOrderStatusAck_v8 ack_;
    uint32_t index_ = 0;
};

// The order frame as the client sends FillOrder's order (with its password text); the API run
// reports what the gateway received as order_bytes.
size_t OrderFrameSize() { return 286; }

bool IsOrder(const char* frame, size_t len) {
    return len >= 4 && zor::vob::LoadBE<uint32_t>(frame) == kOrderType;
}

int64_t ClientSeqIdOf(const char* frame, size_t len) {
    const zor::vob::VobMsgCashAuctionOrder_v8 order(frame, static_cast<uint32_t>(len));
    return order.GetClientSeqId();
}

double g_raw_tcp_p50 = 0;
double g_raw_udp_p50 = 0;
// The p50s of a transport's four runs, in their order: on, off, off, on. (The benchmark library
// may call a run more than once; the last call's figure stands.)
struct JournalRuns {
    double p50[4] = {};
};
JournalRuns g_tcp_runs;
JournalRuns g_udp_runs;

// The runs' logs and journal (hundreds of megabytes), removed when the process ends.
struct RemoveLogs {
    ~RemoveLogs() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string dir;
} g_remove_logs;

void BM_RawTcpOrderAck(benchmark::State& state) {
    AffinityGuard guard;
    const std::vector<double> rtt =
        zor_bench::RawTcpRoundTrips(state, kRounds, OrderFrameSize(), KeptAck::Size());
    ReportRoundTrips(state, rtt, 0);
    g_raw_tcp_p50 = Percentile(rtt, 0.50);
}

void BM_RawUdpOrderAck(benchmark::State& state) {
    AffinityGuard guard;
    const std::vector<double> rtt =
        zor_bench::RawUdpRoundTrips(state, kRounds, OrderFrameSize(), KeptAck::Size());
    ReportRoundTrips(state, rtt, 0);
    g_raw_udp_p50 = Percentile(rtt, 0.50);
}

// ---- the gateway -----------------------------------------------------------------------------

// Answers each order with the kept acknowledgement and notes the order's size. Over TCP on the
// gateway's busy-polling thread, over reliable UDP on its engine's receive thread.
class AckOrders {
public:
    Reply operator()(const char* frame, size_t len) {
        if (!IsOrder(frame, len)) return {};
        order_size.store(len, std::memory_order_relaxed);
        const auto& ack = ack_.For(ClientSeqIdOf(frame, len));
        return {ack.Data(), ack.Size()};
    }
    // Size of the last order received.
    std::atomic<size_t> order_size{0};

private:
    KeptAck ack_;
};

using TcpOrderGateway = zor_bench::BusyTcpGateway<AckOrders>;
using RudpOrderGateway = zor_bench::BusyRudpGateway<AckOrders>;

// ---- through the public API -------------------------------------------------------------------

// Counts the acknowledgements; on request counts the allocations of the thread that calls
// back, from the first answer after Begin to the first answer after End.
class OrderHandler : public ZORQuantHandler {
public:
    void OnLogin(const ZORCustomerInfo*) override { logins.fetch_add(1); }
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg*, const ZORRspErrorInfo*,
                               int64_t) override {
        const int phase = phase_.load(std::memory_order_acquire);
        if (phase == 1 && count_ == nullptr) {
            count_ = new zor_test::HeapCount;
        } else if (phase == 2 && count_ != nullptr) {
            counted_.store(count_->Allocations(), std::memory_order_relaxed);
            delete count_;
            count_ = nullptr;
        }
        // Release: the sender that sees the count sees the answer handled.
        answers.fetch_add(1, std::memory_order_release);
    }

    void BeginCounting() { phase_.store(1, std::memory_order_release); }
    void EndCounting() { phase_.store(2, std::memory_order_release); }
    uint64_t counted() const { return counted_.load(std::memory_order_relaxed); }

    std::atomic<uint64_t> answers{0};
    std::atomic<int> logins{0};

private:
    std::atomic<int> phase_{0};
    zor_test::HeapCount* count_ = nullptr;  // on the calling-back thread only
    std::atomic<uint64_t> counted_{0};
};

void FillOrder(ZORReqCashAuctionOrderMsg& m) {
    m.SetCustId(kCust);
    m.SetFundAccountId(kFund);
    m.SetBranchId("B01");
    m.SetAccountId(kAccount);
    m.SetPassword(zor_bench::kCustomerPassword);
    m.SetSecurityId("600000");
    m.SetMarketId(101);
    m.SetSide('1');
    m.SetOrderQty(100);
    m.SetPrice(10.1);
    m.SetOrderType('2');
}

// Waits until `handler` has `want` answers; false after five seconds.
bool AwaitAnswers(OrderHandler& handler, uint64_t want) {
    return zor_bench::SpinUntil(
        [&] { return handler.answers.load(std::memory_order_acquire) >= want; });
}

enum class Journal { kOff, kOn };

// Logs in to 127.0.0.1:`port` with `settings` and times kRounds orders per iteration. Keeps the
// p50 as run `slot` (0 to 3) of `runs`; the last run reports the ratio.
void ApiOrders(benchmark::State& state, uint16_t port, ZORProperties& settings, double raw_p50,
               const std::atomic<size_t>& order_size, int slot, JournalRuns& runs) {
    const Journal journal = slot == 0 || slot == 3 ? Journal::kOn : Journal::kOff;
    const zor_bench::StartedLibrary& library = zor_bench::StartLibrary("order_path");
    g_remove_logs.dir = library.logs;
    if (!library.started) {
        state.SkipWithError("ZORZovuvORI::Init failed");
        return;
    }
    zor_bench::SetApiSettings(settings, port);
    settings.SetValue("is_enable_io_log", journal == Journal::kOn ? "1" : "0");
    OrderHandler handler;
    std::unique_ptr<ZORZovuvORI> api(new ZORZovuvORI(&handler, &settings));
    const int32_t logged_in = zor_bench::LogIn(*api);
    if (logged_in != 0) {
        state.SkipWithError(("login failed: " + std::to_string(logged_in)).c_str());
        return;
    }
    ZORReqCashAuctionOrderMsg* order = ZORReqCashAuctionOrderMsg::NewMessage(1);
    FillOrder(*order);
    int64_t request_id = 0;
    // One order and its acknowledgement; false when refused or unanswered.
    auto round_trip = [&]() {
        const uint64_t want = handler.answers.load(std::memory_order_relaxed) + 1;
        return api->ReqCashAuctionOrder(order, ++request_id) == 0 && AwaitAnswers(handler, want);
    };
    PinTo(kSenderCpu);
    for (int i = 0; i < kWarmUp; ++i) {
        if (!round_trip()) {
            state.SkipWithError("warm-up order refused or unanswered");
            ZORReqCashAuctionOrderMsg::DeleteMessage(order);
            return;
        }
    }
    std::vector<double> rtt;
    rtt.reserve(kRounds * 4);
    uint64_t sender_allocs = 0;
    uint64_t counted_orders = 0;
    bool failed = false;
    for (auto _ : state) {
        handler.BeginCounting();
        const auto start = Clock::now();
        {
            zor_test::HeapCount count;
            for (int i = 0; i < kRounds && !failed; ++i) {
                const auto t0 = Clock::now();
                failed = !round_trip();
                rtt.push_back(NsSince(t0));
            }
            sender_allocs += count.Allocations();
        }
        state.SetIterationTime(NsSince(start) / 1e9);
        handler.EndCounting();
        failed = failed || !round_trip();  // hands the count over
        counted_orders += kRounds;
        if (failed) break;
    }
    ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    api->Release();
    if (failed) {
        state.SkipWithError("order refused or unanswered");
        return;
    }
    ReportRoundTrips(state, rtt, raw_p50);
    runs.p50[slot] = Percentile(rtt, 0.50);
    const double* r = runs.p50;
    if (slot == 3 && r[0] > 0 && r[1] > 0 && r[2] > 0) {
        state.counters["x_journal_off"] = (r[0] + r[3]) / (r[1] + r[2]);
    }
    state.counters["allocs_per_order"] =
        zor_test::HeapCount::Available()
            ? static_cast<double>(sender_allocs + handler.counted()) /
                  static_cast<double>(std::max<uint64_t>(counted_orders, 1))
            : -1;
    state.counters["order_bytes"] = static_cast<double>(order_size.load());
    state.counters["ack_bytes"] = static_cast<double>(KeptAck::Size());
}

void ApiTcpOrders(benchmark::State& state, int slot) {
    AffinityGuard guard;
    GatewaySimulator gateway(zor_bench::GatewayScript());
    TcpOrderGateway far_side(gateway);
    const uint16_t port = far_side.Start();
    if (port == 0) {
        state.SkipWithError("gateway cannot listen");
        return;
    }
    ZORProperties settings;  // TCP: the default
    ApiOrders(state, port, settings, g_raw_tcp_p50, far_side.answer().order_size, slot,
              g_tcp_runs);
}

void ApiRudpOrders(benchmark::State& state, int slot) {
    AffinityGuard guard;
    GatewaySimulator gateway(zor_bench::GatewayScript());
    RudpOrderGateway far_side(gateway);
    if (!far_side.running()) {
        state.SkipWithError(("gateway engine: " + far_side.error()).c_str());
        return;
    }
    ZORProperties settings;
    settings.SetValue("connection_protocol", "1");
    settings.SetValue("bind_ip_address", "127.0.0.1");
    settings.SetValue("1_is_use_udpengine", "1");
    settings.SetValue("1_ring_buffer_size", "2048");
    settings.SetValue("233_rx_ring_buffer_num", "64");
    settings.SetValue("377_tx_ring_buffer_num", "64");
    settings.SetValue("1_history_msg_pool_num", "1");
    ApiOrders(state, far_side.port(), settings, g_raw_udp_p50, far_side.answer().order_size,
              slot, g_udp_runs);
}

// Run `slot` of a transport's four: the journal on, off, off, on.
void BM_ApiTcpOrderAck(benchmark::State& state) { ApiTcpOrders(state, state.range(0)); }
void BM_ApiTcpOrderAckJournalOff(benchmark::State& state) { ApiTcpOrders(state, state.range(0)); }
void BM_ApiRudpOrderAck(benchmark::State& state) { ApiRudpOrders(state, state.range(0)); }
void BM_ApiRudpOrderAckJournalOff(benchmark::State& state) { ApiRudpOrders(state, state.range(0)); }

// The journal-on run that reports the ratio is the last of its transport (argument 3).
BENCHMARK(BM_RawTcpOrderAck)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_ApiTcpOrderAck)->Arg(0)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_ApiTcpOrderAckJournalOff)->Arg(1)->Arg(2)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_ApiTcpOrderAck)->Arg(3)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_RawUdpOrderAck)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_ApiRudpOrderAck)->Arg(0)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_ApiRudpOrderAckJournalOff)->Arg(1)->Arg(2)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_ApiRudpOrderAck)->Arg(3)->UseManualTime()->MinTime(0.5);

}  // namespace
