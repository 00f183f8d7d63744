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
// acknowledgement after warm-up (tests/support/heap_count.h over bench/malloc_hook.h);
// room_waits and room_wait_max_us, the journal's recording threads' waits for room over the
// timed rounds (bench/room_waits.h), tell a stall of the journal from one of the host.
//
// The journal's wait for room, in two benchmarks of their own. A recording thread whose lane of
// the journal's rings is full waits for the journal's writer ("tuk_recordmsg"); these show what
// that wait costs the application, with the journal on and off in the same run (on, off, off,
// on, each an object of its own against a busy far side that answers every order with its
// acknowledgement and every cancel with its refusal, over TCP). Every sender calls
// ReqCashAuctionOrder and then ReqCashCancelOrder of that order as fast as the calls return,
// waiting for no answer, and makes a call refused for a full send queue (-6) again, as the
// library asks (queue_full_on, queue_full_off: how many such refusals, which the order call's
// times leave out); a run ends when every call has returned and every request has had its one
// answer. Each of the two runs in a child process of its own (the same program), since the
// recorder keeps one longest wait per process; this one prints the child's figures.
//
// BM_JournalCrowdedSenders: `senders` (16) sender threads on `cpus` (4) CPUs: the benchmark
// keeps every thread of the process, the library's included, on the first 4 CPUs it may use (all
// of them on a smaller machine), and the far side off them (`far_side_apart` 0 when it cannot),
// 2,000 orders each. hand_over_on_s/hand_over_off_s: the time from the start until every call has
// returned, the mean of the two runs; x_journal_off_crowded: their ratio, on over off;
// order_p99_on_us/order_p99_off_us: the order call's p99; room_waits, room_wait_max_us: the
// recording threads' waits for room over the journal-on runs (from the first call to the last
// answer), how many and the longest (-1: the recorder does not count them). A journal-on run is
// cut 10 s after its start (the senders stop sending): `cut` counts the runs cut, whose time is
// the time so far, so the ratio is then at least what it shows; on_handed_over is the share of
// the requests the journal-on runs handed over (1 when none was cut).
//
// BM_JournalBurst: one sender, its thread pinned as the round trips' sender is, 50,000 orders.
// p50_on_ns, p99_on_ns, p999_on_ns and the same _off: the order call's percentiles over both
// runs of each; x_journal_off_p99 = p99_on_ns over p99_off_ns; room_waits, room_wait_max_us,
// hand_over_on_s, hand_over_off_s and cut as above.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "client/wire/framing.h"
#include "client/wire/orders/cancel_order.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "bench/api_peer.h"
#include "bench/busy_gateway.h"
#include "bench/loopback_pair.h"
#include "bench/malloc_hook.h"
#include "bench/room_waits.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_answers.h"
#include "tests/gateway_sim/order_desk.h"
#include "tests/support/heap_count.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"


namespace {

using zor_bench::AffinityGuard;
using zor_bench::AllowedCpus;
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
    const zor_bench::RoomWaits waits_before = zor_bench::RoomWaitsNow();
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
    const zor_bench::RoomWaits waits =
        zor_bench::RoomWaitsBetween(waits_before, zor_bench::RoomWaitsNow());
    ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    api->Release();
    if (failed) {
        state.SkipWithError("order refused or unanswered");
        return;
    }
    ReportRoundTrips(state, rtt, raw_p50);
    zor_bench::ReportRoomWaits(state, waits);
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

// ---- the journal's wait for room --------------------------------------------------------------

constexpr uint32_t kCancelType = 19000001;

// Answers each order with an acknowledgement and each cancel with its refusal (nothing to
// cancel), from frames kept built; every answer has an order number of its own.
class AnswerEach {
public:
    AnswerEach() {
        zor_bench::SetAccepted(ack_);
        zor_test::gateway_sim::SetOrderHead(refusal_, zor_bench::SentOrderFacts());
        refusal_.SetExecType('1');
        refusal_.SetSubMessageFlag(1);
        refusal_.SetRejectReasonCode(zor_test::gateway_sim::kNothingToCancel);
    }
    Reply operator()(const char* frame, size_t len) {
        if (len < 4) return {};
        const uint32_t type = zor::vob::LoadBE<uint32_t>(frame);
        const auto n = static_cast<uint32_t>(len);
        if (type == kOrderType) {
            const zor::vob::VobMsgCashAuctionOrder_v8 order(frame, n);
            ack_.SetClientSeqId(order.GetClientSeqId());
            ack_.SetClientOrderNo(++order_no_);
            ack_.SetIndex(++index_);
            return {ack_.Data(), ack_.Size()};
        }
        if (type == kCancelType) {
            const zor::vob::VobMsgCancelOrder_v8 cancel(frame, n);
            refusal_.SetClientSeqId(cancel.GetClientSeqId());
            refusal_.SetClientOrderNo(++order_no_);
            refusal_.SetOrigCliOrdNo(cancel.GetOrigCliOrdNo());
            refusal_.SetIndex(++index_);
            return {refusal_.Data(), refusal_.Size()};
        }
        return {};
    }

private:
    zor::vob::VobMsgOrderStatusAck_v8 ack_;
    zor::vob::VobMsgOrderStatusAck_v8 refusal_;
    int64_t order_no_ = 0;
    uint32_t index_ = 0;
};

// Counts the answers by request id: each request should have one.
class EachAnswered : public ZORQuantHandler {
public:
    explicit EachAnswered(size_t ids) : times_(ids + 1) {}
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg*, const ZORRspErrorInfo*,
                               int64_t request_id) override {
        Note(request_id);
    }
    void OnRspCashCancelOrder(const ZORRspCashCancelOrderMsg*, const ZORRspErrorInfo*,
                              int64_t request_id) override {
        Note(request_id);
    }
    uint64_t answered() const { return answered_.load(std::memory_order_acquire); }
    bool Answered(int64_t id) const {
        return times_[static_cast<size_t>(id)].load(std::memory_order_relaxed) != 0;
    }
    // Answers of no request, or of one answered before.
    uint64_t strays() const { return strays_.load(std::memory_order_relaxed); }

private:
    void Note(int64_t id) {
        if (id <= 0 || static_cast<size_t>(id) >= times_.size() ||
            times_[static_cast<size_t>(id)].fetch_add(1, std::memory_order_relaxed) != 0) {
            strays_.fetch_add(1, std::memory_order_relaxed);
        }
        answered_.fetch_add(1, std::memory_order_release);
    }
    std::vector<std::atomic<uint8_t>> times_;
    std::atomic<uint64_t> answered_{0};
    std::atomic<uint64_t> strays_{0};
};

std::vector<pid_t> ThreadsOfProcess() {
    std::vector<pid_t> tids;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        tids.push_back(static_cast<pid_t>(std::atoi(e.path().filename().c_str())));
    }
    return tids;
}

cpu_set_t SetOf(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int c : cpus) CPU_SET(c, &set);
    return set;
}

// Keeps every thread of the process but those of `apart` on `cpus` until destruction, which
// gives each its CPUs back (those started meanwhile get the process's). The threads they start
// inherit the CPUs; Again catches those started by a thread that was not kept.
class CrowdedProcess {
public:
    CrowdedProcess(const std::vector<int>& cpus, std::vector<pid_t> apart)
        : set_(SetOf(cpus)), original_(SetOf(AllowedCpus())), apart_(std::move(apart)) {
        Again();
    }
    void Again() {
        for (const pid_t tid : ThreadsOfProcess()) {
            if (std::find(apart_.begin(), apart_.end(), tid) != apart_.end()) continue;
            if (std::find_if(saved_.begin(), saved_.end(),
                             [&](const auto& s) { return s.first == tid; }) == saved_.end()) {
                cpu_set_t was;
                if (sched_getaffinity(tid, sizeof was, &was) != 0) continue;
                saved_.emplace_back(tid, was);
            }
            sched_setaffinity(tid, sizeof set_, &set_);
        }
    }
    ~CrowdedProcess() {
        for (const pid_t tid : ThreadsOfProcess()) {
            if (std::find(apart_.begin(), apart_.end(), tid) != apart_.end()) continue;
            const auto s = std::find_if(saved_.begin(), saved_.end(),
                                        [&](const auto& k) { return k.first == tid; });
            const cpu_set_t& back = s != saved_.end() ? s->second : original_;
            sched_setaffinity(tid, sizeof back, &back);
        }
    }
    CrowdedProcess(const CrowdedProcess&) = delete;
    CrowdedProcess& operator=(const CrowdedProcess&) = delete;

private:
    cpu_set_t set_;
    cpu_set_t original_;
    std::vector<pid_t> apart_;
    std::vector<std::pair<pid_t, cpu_set_t>> saved_;
};

struct SendPlan {
    int threads = 1;
    int orders = 0;          // per thread
    std::vector<int> crowd;  // the CPUs of the whole process; empty: pinned as the round trips
    std::chrono::seconds cut_after{10};  // with the journal on
};

struct SendRun {
    double hand_over_s = 0;
    bool cut = false;
    uint64_t queue_full = 0;
    uint64_t handed_over = 0;      // requests whose call answered 0
    std::vector<double> order_ns;  // each order call
    zor_bench::RoomWaits waits;
    std::string failed;
};

// One sender: orders and a cancel of each, ids t * orders + i + 1 and those plus every order.
struct CrowdSender {
    ZORReqCashAuctionOrderMsg* order = ZORReqCashAuctionOrderMsg::NewMessage(1);
    ZORReqCashCancelOrderMsg* cancel = ZORReqCashCancelOrderMsg::NewMessage();
    std::vector<double> order_ns;
    int64_t accepted = 0;     // requests whose call answered 0
    int64_t sent = 0;         // orders sent with their cancel
    uint64_t queue_full = 0;  // calls refused for a full send queue, sent again
    bool cut = false;
    std::string why;
    Clock::time_point done;

    explicit CrowdSender(int orders) {
        FillOrder(*order);
        cancel->SetCustId(kCust);
        cancel->SetFundAccountId(kFund);
        cancel->SetBranchId("B01");
        cancel->SetAccountId(kAccount);
        cancel->SetPassword(zor_bench::kCustomerPassword);
        cancel->SetMarketId(101);
        order_ns.reserve(static_cast<size_t>(orders));
    }
    ~CrowdSender() {
        ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
    }
    CrowdSender(const CrowdSender&) = delete;
    CrowdSender& operator=(const CrowdSender&) = delete;

    void Run(ZORZovuvORI& api, const SendPlan& plan, int t, Clock::time_point cut_at) {
        const int64_t all = static_cast<int64_t>(plan.threads) * plan.orders;
        for (int i = 0; i < plan.orders; ++i) {
            const int64_t id = static_cast<int64_t>(t) * plan.orders + i + 1;
            if (Clock::now() > cut_at) {
                cut = true;
                break;
            }
            double took = 0;
            int32_t code = Send([&] { return api.ReqCashAuctionOrder(order, id); }, took);
            if (code == 0) {
                order_ns.push_back(took);
                ++accepted;
                cancel->SetOrigClOrdNo(id);
                code = Send([&] { return api.ReqCashCancelOrder(cancel, all + id); }, took);
                if (code == 0) {
                    ++accepted;
                    ++sent;
                }
            }
            if (code != 0) {
                why = "request " + std::to_string(id) + " refused: " + std::to_string(code);
                break;
            }
        }
        done = Clock::now();
    }

    // A full send queue (-6 while the connection is up) is met by sending again, as the
    // library asks: `took` is the call that answered otherwise. For five seconds at most.
    template <class Call>
    int32_t Send(const Call& call, double& took) {
        const auto give_up = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            const auto t0 = Clock::now();
            const int32_t code = call();
            took = NsSince(t0);
            if (code != ZORErrorCode::kConnectionError || t0 > give_up) return code;
            ++queue_full;
            sched_yield();
        }
    }
};

// One object with the journal `on` or off against a far side of its own: the plan's senders,
// then every answer.
SendRun SendOrdersAndCancels(const SendPlan& plan, bool on) {
    SendRun run;
    const zor_bench::StartedLibrary& library = zor_bench::StartLibrary("order_path");
    g_remove_logs.dir = library.logs;
    if (!library.started) {
        run.failed = "ZORZovuvORI::Init failed";
        return run;
    }
    AffinityGuard guard;
    // The far side's thread, started from here, takes this thread's CPUs: off the crowd's when
    // the process has more (then it may pin itself to kFarSideCpu, off the crowd's too).
    if (!plan.crowd.empty() && AllowedCpus().size() > plan.crowd.size()) {
        std::vector<int> rest;
        for (const int c : AllowedCpus()) {
            if (std::find(plan.crowd.begin(), plan.crowd.end(), c) == plan.crowd.end()) {
                rest.push_back(c);
            }
        }
        const cpu_set_t set = SetOf(rest);
        sched_setaffinity(0, sizeof set, &set);
    }
    const std::vector<pid_t> before = ThreadsOfProcess();
    GatewaySimulator gateway(zor_bench::GatewayScript());
    zor_bench::BusyTcpGateway<AnswerEach> far_side(gateway);
    const uint16_t port = far_side.Start();
    if (port == 0) {
        run.failed = "gateway cannot listen";
        return run;
    }
    std::vector<pid_t> far;
    for (const pid_t tid : ThreadsOfProcess()) {
        if (std::find(before.begin(), before.end(), tid) == before.end()) far.push_back(tid);
    }
    std::unique_ptr<CrowdedProcess> crowded;
    if (!plan.crowd.empty()) crowded = std::make_unique<CrowdedProcess>(plan.crowd, far);

    ZORProperties settings;
    zor_bench::SetApiSettings(settings, port);
    if (crowded) settings.SetValue("recevie_thread_cpu", "255");  // among the crowd
    settings.SetValue("is_enable_io_log", on ? "1" : "0");
    const int64_t all = static_cast<int64_t>(plan.threads) * plan.orders;
    EachAnswered handler(static_cast<size_t>(2 * all));
    std::unique_ptr<ZORZovuvORI> api(new ZORZovuvORI(&handler, &settings));
    const int32_t logged_in = zor_bench::LogIn(*api);
    if (logged_in != 0) {
        run.failed = "login failed: " + std::to_string(logged_in);
        return run;
    }
    if (crowded) crowded->Again();

    std::vector<std::unique_ptr<CrowdSender>> senders;
    for (int t = 0; t < plan.threads; ++t) {
        senders.push_back(std::make_unique<CrowdSender>(plan.orders));
    }
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    Clock::time_point cut_at = Clock::time_point::max();
    for (int t = 0; t < plan.threads; ++t) {
        threads.emplace_back([&, t] {
            if (!crowded) PinTo(kSenderCpu);
            while (!go.load(std::memory_order_acquire)) sched_yield();
            senders[t]->Run(*api, plan, t, cut_at);
        });
    }
    const zor_bench::RoomWaits waits_before = zor_bench::RoomWaitsNow();
    const auto start = Clock::now();
    if (on) cut_at = start + plan.cut_after;
    go.store(true, std::memory_order_release);  // publishes cut_at
    for (auto& t : threads) t.join();
    Clock::time_point last = start;
    uint64_t want = 0;  // every request accepted answered once
    for (const auto& s : senders) {
        last = std::max(last, s->done);
        want += static_cast<uint64_t>(s->accepted);
        run.cut = run.cut || s->cut;
        run.queue_full += s->queue_full;
        if (run.failed.empty()) run.failed = s->why;
        run.order_ns.insert(run.order_ns.end(), s->order_ns.begin(), s->order_ns.end());
    }
    run.hand_over_s = std::chrono::duration<double>(last - start).count();
    run.handed_over = want;
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (handler.answered() < want && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.waits = zor_bench::RoomWaitsBetween(waits_before, zor_bench::RoomWaitsNow());
    if (run.failed.empty() && handler.answered() < want) {
        // Which: orders or cancels, and the first of them.
        uint64_t orders = 0, cancels = 0;
        int64_t first = 0;
        for (int t = 0; t < plan.threads; ++t) {
            for (int64_t i = 0; i < senders[t]->sent; ++i) {
                const int64_t id = static_cast<int64_t>(t) * plan.orders + i + 1;
                const bool order = !handler.Answered(id);
                const bool cancel = !handler.Answered(all + id);
                orders += order ? 1 : 0;
                cancels += cancel ? 1 : 0;
                if ((order || cancel) && first == 0) first = id;
            }
        }
        run.failed = std::to_string(want - handler.answered()) + " of " + std::to_string(want) +
                     " requests unanswered (" + std::to_string(orders) + " orders, " +
                     std::to_string(cancels) + " cancels, the first order " +
                     std::to_string(first) + ")";
    }
    if (run.failed.empty() && handler.strays() != 0) {
        run.failed = std::to_string(handler.strays()) + " answers twice or of no request";
    }
    senders.clear();
    api->Release();
    return run;
}

// The on, off, off, on runs of `plan`: what failed, or empty.
std::string RunsOnAndOff(const SendPlan& plan, SendRun (&runs)[4]) {
    for (int k = 0; k < 4; ++k) {
        runs[k] = SendOrdersAndCancels(plan, k == 0 || k == 3);
        if (!runs[k].failed.empty()) {
            return std::string(k == 0 || k == 3 ? "journal on: " : "journal off: ") +
                   runs[k].failed;
        }
    }
    return {};
}

// Counters of the on and off runs that both benchmarks report.
void ReportOnAndOff(benchmark::State& state, const SendRun (&runs)[4]) {
    zor_bench::RoomWaits waits = runs[0].waits;
    waits.counted = waits.counted && runs[3].waits.counted;
    waits.count += runs[3].waits.count;
    waits.longest_ns = std::max(waits.longest_ns, runs[3].waits.longest_ns);
    zor_bench::ReportRoomWaits(state, waits);
    const double on_s = (runs[0].hand_over_s + runs[3].hand_over_s) / 2;
    const double off_s = (runs[1].hand_over_s + runs[2].hand_over_s) / 2;
    state.counters["hand_over_on_s"] = on_s;
    state.counters["hand_over_off_s"] = off_s;
    state.counters["cut"] = (runs[0].cut ? 1 : 0) + (runs[3].cut ? 1 : 0);
    state.counters["on_handed_over"] =
        static_cast<double>(runs[0].handed_over + runs[3].handed_over) /
        static_cast<double>(std::max<uint64_t>(runs[1].handed_over + runs[2].handed_over, 1));
    state.counters["queue_full_on"] = static_cast<double>(runs[0].queue_full + runs[3].queue_full);
    state.counters["queue_full_off"] = static_cast<double>(runs[1].queue_full + runs[2].queue_full);
    state.SetIterationTime(on_s);
}

// The benchmark's iteration: the runs and their counters; false, the benchmark skipped with
// what failed.
bool MeasureOnAndOff(benchmark::State& state, const SendPlan& plan, SendRun (&runs)[4]) {
    for (auto _ : state) {
        const std::string failed = RunsOnAndOff(plan, runs);
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            return false;
        }
        ReportOnAndOff(state, runs);
    }
    return true;
}

std::vector<double> OrderCalls(const SendRun& a, const SendRun& b) {
    std::vector<double> ns = a.order_ns;
    ns.insert(ns.end(), b.order_ns.begin(), b.order_ns.end());
    return ns;
}

// The process keeps only its longest wait for room since it started, so a benchmark of the
// journal's waits runs alone in a child process of this program (the same benchmark, under
// kAloneChild) and this process reports the child's figures: true then. False in the child,
// which measures.
constexpr char kAloneChild[] = "ZOR_BENCH_JOURNAL_CHILD";
bool RanAlone(benchmark::State& state, const std::string& name) {
    if (std::getenv(kAloneChild) != nullptr) return false;
    std::error_code no_path;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", no_path).string();
    char out[] = "/tmp/zor_journal_alone_XXXXXX";
    const int fd = mkstemp(out);
    if (fd >= 0) close(fd);
    const std::string command = std::string(kAloneChild) + "=1 '" + self +
                                "' --benchmark_filter='^" + name + "/' --benchmark_out='" + out +
                                "' --benchmark_out_format=json >/dev/null 2>&1";
    const int status = fd >= 0 && !self.empty() ? std::system(command.c_str()) : -1;
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_json(out, tree);
    } catch (const std::exception&) {
    }
    unlink(out);
    const auto runs = tree.get_child_optional("benchmarks");
    if (!runs || runs->empty()) {
        state.SkipWithError(
            ("the child run gave nothing, status " + std::to_string(status)).c_str());
        return true;
    }
    const boost::property_tree::ptree& run = runs->front().second;
    if (run.get<bool>("error_occurred", false)) {
        state.SkipWithError(run.get<std::string>("error_message", "").c_str());
        return true;
    }
    // What the library writes of every run; the rest are the benchmark's counters.
    const std::string not_counters =
        " name family_index per_family_instance_index run_name run_type repetitions"
        " repetition_index threads iterations real_time cpu_time time_unit label aggregate_name"
        " aggregate_unit ";
    for (const auto& [key, value] : run) {
        if (not_counters.find(" " + key + " ") != std::string::npos) continue;
        state.counters[key] = value.get_value<double>(0.0);
    }
    const double ms = run.get<double>("real_time", 0);  // the benchmarks' unit
    for (auto _ : state) state.SetIterationTime(ms / 1e3);
    return true;
}

constexpr int kCrowdThreads = 16;
constexpr int kCrowdCpus = 4;
constexpr int kCrowdOrders = 2000;
constexpr int kBurstOrders = 50000;

void BM_JournalCrowdedSenders(benchmark::State& state) {
    if (RanAlone(state, "BM_JournalCrowdedSenders")) return;
    SendPlan plan;
    plan.threads = kCrowdThreads;
    plan.orders = kCrowdOrders;
    const std::vector<int>& cpus = AllowedCpus();
    plan.crowd.assign(cpus.begin(), cpus.begin() + std::min<size_t>(cpus.size(), kCrowdCpus));
    SendRun runs[4];
    if (!MeasureOnAndOff(state, plan, runs)) return;
    const double on_s = runs[0].hand_over_s + runs[3].hand_over_s;
    const double off_s = runs[1].hand_over_s + runs[2].hand_over_s;
    if (off_s > 0) state.counters["x_journal_off_crowded"] = on_s / off_s;
    state.counters["order_p99_on_us"] = Percentile(OrderCalls(runs[0], runs[3]), 0.99) / 1e3;
    state.counters["order_p99_off_us"] = Percentile(OrderCalls(runs[1], runs[2]), 0.99) / 1e3;
    state.counters["senders"] = plan.threads;
    state.counters["orders_per_thread"] = plan.orders;
    state.counters["cpus"] = static_cast<double>(plan.crowd.size());
    state.counters["far_side_apart"] = cpus.size() > plan.crowd.size() ? 1 : 0;
}

void BM_JournalBurst(benchmark::State& state) {
    if (RanAlone(state, "BM_JournalBurst")) return;
    SendPlan plan;
    plan.threads = 1;
    plan.orders = kBurstOrders;
    SendRun runs[4];
    if (!MeasureOnAndOff(state, plan, runs)) return;
    const std::vector<double> on = OrderCalls(runs[0], runs[3]);
    const std::vector<double> off = OrderCalls(runs[1], runs[2]);
    state.counters["p50_on_ns"] = Percentile(on, 0.50);
    state.counters["p99_on_ns"] = Percentile(on, 0.99);
    state.counters["p999_on_ns"] = Percentile(on, 0.999);
    state.counters["p50_off_ns"] = Percentile(off, 0.50);
    state.counters["p99_off_ns"] = Percentile(off, 0.99);
    state.counters["p999_off_ns"] = Percentile(off, 0.999);
    if (Percentile(off, 0.99) > 0) {
        state.counters["x_journal_off_p99"] = Percentile(on, 0.99) / Percentile(off, 0.99);
    }
}

BENCHMARK(BM_JournalCrowdedSenders)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
