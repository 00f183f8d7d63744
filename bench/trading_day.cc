// A whole trading day through one process: the public API against the busy far side of the
// order-path benchmark, four sender threads, two million cash orders (ZOR_DAY_ORDERS changes the
// count) each answered with its acknowledgement and a fill, a cancel after every tenth order
// (refused: the order is filled) and a paged order query of two pages every 10,000 orders. Each
// sender waits for the answer of what it sent before it sends again.
//
// Counters:
//   rss_per_order_bytes   resident memory growth from the end of the warm-up to the end of
//                         the day, over the orders sent in between
//   max_dispatch_us       the longest the dispatch thread took for one answer: from the later
//                         of the previous callback and the request's send to the answer's
//                         callback (so a stall inside the dispatch shows, an idle wait does
//                         not)
//   p999_late_over_early  p99.9 of the order round trip over the last 10% of the orders,
//                         divided by the same over the first 10%
//   max_dispatch_at_callback, dispatches_over_1ms   where the longest came (callbacks after the
//                         warm-up) and how many took over a millisecond
//   rtt_ns_p50/p99/p999   over every order after the warm-up
//   allocs_per_order      heap allocations of the senders inside ReqCashAuctionOrder and of the
//                         dispatch thread (every answer), per order after the warm-up
//   allocs_per_cancel_or_query   the senders' allocations per cancel or query (each keeps
//                         a copy until its answer)
//   kept_cancel_bytes, kept_query_bytes   heap bytes one never-answered cancel or order query
//                         holds in its request cache (it stays until the business client
//                         goes), from 10,000 of each sent at the end of the day
//   host_max_gap_us, host_gaps_over_1ms   the host's own stalls over the same stretch: one probe
//                         thread beside each busy thread of the day (the senders, the far side,
//                         the receive thread), pinned to its CPU, doing nothing but reading the
//                         clock (and yielding); the longest time between two reads, and how
//                         many went over 1 ms
//   x_host_gap            max_dispatch_us over host_max_gap_us: at most about 1, the
//                         dispatch's longest stall is the host's; well over 1, the library's
//                         (or the disk's: the day's logs and journal, gigabytes, go to
//                         /tmp, and where that is a disk the kernel's throttling of dirty
//                         pages holds up their writes, which no probe sees; run it with a
//                         tmpfs on /tmp to take the disk out)
//   room_waits, room_wait_max_us   the journal's recording threads' waits for room over the same
//                         stretch (a put that found its lane full waited for the writer), how
//                         many and the longest (bench/room_waits.h; -1: the recorder does not
//                         count them): a long dispatch with a wait as long was the journal's
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/api_peer.h"
#include "bench/busy_gateway.h"
#include "bench/loopback_pair.h"
#include "bench/malloc_hook.h"
#include "bench/room_waits.h"
#include "client/wire/framing.h"
#include "client/wire/orders/cancel_order.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/execution_report_messages.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_answers.h"
#include "tests/gateway_sim/order_desk.h"
#include "tests/support/heap_count.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace {

using zor_bench::AffinityGuard;
using zor_bench::Clock;
using zor_bench::kAccount;
using zor_bench::kCust;
using zor_bench::kFund;
using zor_bench::NsSince;
using zor_bench::Percentile;
using zor_bench::PinTo;
using zor_bench::Reply;
using zor_test::gateway_sim::GatewaySimulator;
using namespace zor::zovuv_ori;

constexpr int kSenders = 4;
constexpr int64_t kDefaultOrders = 2000000;
constexpr int64_t kWarmUpOrders = 20000;
constexpr int64_t kCancelEvery = 10;
constexpr int64_t kQueryEvery = 10000;
constexpr int kQueryPage = 10;  // records per page; two pages per query
constexpr int kKeptProbe = 10000;
// A cancel of this order number is never answered: it stays kept.
constexpr int64_t kNeverAnswered = 999999999;
constexpr uint32_t kOrderType = 1001001;
constexpr uint32_t kCancelType = 19000001;
constexpr uint32_t kOrderQueryType = 3000002;
// The first sender CPU from the top; the far side and the receive thread take 1 and 3.
constexpr int kFirstSenderCpu[kSenders] = {2, 4, 5, 6};
// The CPUs of the day's busy threads, each with a probe of the host beside it.
constexpr int kBusyCpus[] = {
    zor_bench::kFarSideCpu, zor_bench::kReceiverCpu, kFirstSenderCpu[0],
    kFirstSenderCpu[1],     kFirstSenderCpu[2],      kFirstSenderCpu[3],
};

int64_t OrdersOfTheDay() {
    const char* text = std::getenv("ZOR_DAY_ORDERS");
    const long long n = text != nullptr ? std::atoll(text) : 0;
    return n > kWarmUpOrders * 2 ? n : kDefaultOrders;
}

int64_t RssBytes() {
    long pages = 0;
    long resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

int64_t HeapBytes() { return static_cast<int64_t>(mallinfo2().uordblks); }

// ---- the far side ---------------------------------------------------------------------------

// Answers from frames it keeps built, changing only the numbers: an order gets its
// acknowledgement and its fill in one write, a cancel its refusal, an order query its page.
// On the far side's thread.
class DayDesk {
public:
    DayDesk() {
        const auto o = zor_bench::SentOrderFacts();
        zor_bench::SetAccepted(ack_);
        zor_test::gateway_sim::SetOrderHead(fill_, o);
        zor_test::gateway_sim::FillFacts f;
        f.exec_type = 'F';
        f.order_status = 2;
        f.exec_id = "E1";
        f.last_px = 101000;
        f.last_qty = 10000;
        f.total_value_traded = 1010000000;
        zor_test::gateway_sim::SetFill(fill_, f);
        fill_.SetLeavesQty(0);
        fill_.SetCumQty(10000);
        zor_test::gateway_sim::SetOrderHead(refusal_, o);
        refusal_.SetExecType('1');
        refusal_.SetSubMessageFlag(1);
        refusal_.SetRejectReasonCode(zor_test::gateway_sim::kNothingToCancel);
        for (int p = 0; p < 2; ++p) {
            auto& page = pages_[p];
            page.SetCustId(kCust, sizeof kCust - 1);
            page.SetFundAccountId(kFund, sizeof kFund - 1);
            page.SetLastIndex(p * kQueryPage + kQueryPage - 1);
            page.SetTotalNum(2 * kQueryPage);
            for (int k = 0; k < kQueryPage; ++k) {
                page.AddOrderArray();
                zor::vob::VobOrderArray_v8::SetClOrdNo(page, k, 1 + p * kQueryPage + k);
            }
        }
        out_.reserve(ack_.Size() + fill_.Size());
    }

    Reply operator()(const char* frame, size_t len) {
        if (len < 4) return {};
        const uint32_t type = zor::vob::LoadBE<uint32_t>(frame);
        const auto n = static_cast<uint32_t>(len);
        if (type == kOrderType) {
            const zor::vob::VobMsgCashAuctionOrder_v8 order(frame, n);
            const int64_t order_no = ++order_no_;
            ack_.SetClientSeqId(order.GetClientSeqId());
            ack_.SetClientOrderNo(order_no);
            ack_.SetIndex(++index_);
            fill_.SetClientSeqId(order.GetClientSeqId());
            fill_.SetClientOrderNo(order_no);
            fill_.SetIndex(++index_);
            out_.assign(ack_.Data(), ack_.Size());
            out_.append(fill_.Data(), fill_.Size());
            return {out_.data(), out_.size()};
        }
        if (type == kCancelType) {
            const zor::vob::VobMsgCancelOrder_v8 cancel(frame, n);
            if (cancel.GetOrigCliOrdNo() == kNeverAnswered) return {frame, 0};
            refusal_.SetClientSeqId(cancel.GetClientSeqId());
            refusal_.SetClientOrderNo(++order_no_);
            refusal_.SetOrigCliOrdNo(cancel.GetOrigCliOrdNo());
            refusal_.SetIndex(++index_);
            return {refusal_.Data(), refusal_.Size()};
        }
        if (type == kOrderQueryType) {
            const zor::vob::VobMsgExtQueryOrder_v8 query(frame, n);
            // A query of the never-answered probe asks for one record.
            if (query.GetReturnNum() == 1) return {frame, 0};
            auto& page = pages_[query.GetQueryIndex() == 0 ? 0 : 1];
            page.SetClientSeqId(query.GetClientSeqId());
            return {page.Data(), page.Size()};
        }
        return {};
    }

private:
    zor::vob::VobMsgOrderStatusAck_v8 ack_;
    zor::vob::VobMsgCashAuctionTradeER_v8 fill_;
    zor::vob::VobMsgOrderStatusAck_v8 refusal_;
    zor::vob::VobMsgExtQueryResultOrder_v8 pages_[2];
    std::string out_;
    int64_t order_no_ = 0;
    uint32_t index_ = 0;
};

// ---- the application ------------------------------------------------------------------------

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               Clock::now().time_since_epoch())
        .count();
}

// The host's own stalls on the day's CPUs: one thread per busy CPU reading the clock in a loop,
// from Begin to Stop. What keeps it from the next read (another thread on its CPU, the kernel,
// an interrupt) would keep a busy thread of the day from its work the same way. It yields
// after each read: spinning beside the busy thread would take half its CPU, in turns of a
// scheduler slice (milliseconds), and make the stalls it is there to measure (a fifth of the
// orders per second). Yielding, it still gets a turn now and then, so the day shows more
// dispatches over 1 ms than without it, and its own gaps include the busy thread's slice, a
// few milliseconds, on an idle host too.
class HostProbes {
public:
    HostProbes() {
        for (const int cpu : kBusyCpus) {
            probes_.emplace_back(std::make_unique<Probe>());
            Probe& p = *probes_.back();
            p.thread = std::thread([this, &p, cpu] {
                PinTo(cpu);
                Run(p);
            });
        }
    }
    ~HostProbes() { Stop(); }
    void Begin() { measuring_.store(true, std::memory_order_relaxed); }
    void Stop() {
        stop_.store(true, std::memory_order_relaxed);
        for (auto& p : probes_) {
            if (p->thread.joinable()) p->thread.join();
        }
    }
    // After Stop: over every probe.
    int64_t max_gap_ns() const {
        int64_t most = 0;
        for (const auto& p : probes_) most = std::max(most, p->max_gap_ns);
        return most;
    }
    uint64_t gaps_over_1ms() const {
        uint64_t n = 0;
        for (const auto& p : probes_) n += p->gaps_over_1ms;
        return n;
    }

private:
    struct Probe {
        std::thread thread;
        int64_t max_gap_ns = 0;
        uint64_t gaps_over_1ms = 0;
    };
    void Run(Probe& p) {
        int64_t last = Now();
        while (!stop_.load(std::memory_order_relaxed)) {
            const int64_t now = Now();
            if (measuring_.load(std::memory_order_relaxed)) {
                const int64_t gap = now - last;
                if (gap > p.max_gap_ns) p.max_gap_ns = gap;
                if (gap > 1000000) ++p.gaps_over_1ms;
            }
            last = now;
            sched_yield();
        }
    }
    std::vector<std::unique_ptr<Probe>> probes_;
    std::atomic<bool> measuring_{false};
    std::atomic<bool> stop_{false};
};

// What the application keeps per request, by request id: orders 1..N, cancels and queries
// under their order's id plus an offset.
class DayHandler : public ZORQuantHandler {
public:
    explicit DayHandler(int64_t orders)
        : sent_at(static_cast<size_t>(orders) + 1),
          answered_at(static_cast<size_t>(orders) + 1),
          cl_ord_no(static_cast<size_t>(orders) + 1),
          cancel_sent_at(static_cast<size_t>(orders / kCancelEvery) + 1),
          cancel_done(static_cast<size_t>(orders / kCancelEvery) + 1),
          query_sent_at(static_cast<size_t>(orders / kQueryEvery) + 1),
          query_done(static_cast<size_t>(orders / kQueryEvery) + 1),
          cancel_base_(orders + 1),
          query_base_(orders + 1 + orders / kCancelEvery + 1) {}

    int64_t CancelId(int64_t order) const { return cancel_base_ + order / kCancelEvery; }
    int64_t QueryId(int64_t order) const { return query_base_ + order / kQueryEvery; }

    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg* msg, const ZORRspErrorInfo*,
                               int64_t request_id) override {
        const int64_t now = Now();
        if (request_id < 0 || static_cast<size_t>(request_id) >= answered_at.size()) return;
        Dispatched(now, sent_at[request_id].load(std::memory_order_relaxed));
        cl_ord_no[request_id].store(msg->GetClOrdNo(), std::memory_order_relaxed);
        answered_at[request_id].store(now, std::memory_order_release);
    }
    void OnRtnCashAuctionOrder(const ZORRtnCashAuctionOrderMsg*) override {
        Dispatched(Now(), 0);
        returns.fetch_add(1, std::memory_order_relaxed);
    }
    void OnRspCashCancelOrder(const ZORRspCashCancelOrderMsg*, const ZORRspErrorInfo*,
                              int64_t request_id) override {
        const size_t k = static_cast<size_t>(request_id - cancel_base_);
        if (k >= cancel_done.size()) return;
        Dispatched(Now(), cancel_sent_at[k].load(std::memory_order_relaxed));
        cancel_done[k].store(1, std::memory_order_release);
    }
    void OnRspCashOrderQueryResult(const ZORRspCashOrderQueryResultMsg*, int64_t request_id,
                                   const ZORRspErrorInfo* error, bool is_last) override {
        const size_t k = static_cast<size_t>(request_id - query_base_);
        if (k >= query_done.size()) return;
        const int64_t sent = query_sent_at[k].load(std::memory_order_relaxed);
        Dispatched(Now(), query_first_ ? sent : 0);
        query_first_ = false;
        records.fetch_add(1, std::memory_order_relaxed);
        if (error != nullptr && error->error_id != 0) query_errors.fetch_add(1);
        if (is_last) {
            query_first_ = true;
            query_done[k].store(1, std::memory_order_release);
        }
    }

    // From the dispatch thread's next callback: measuring starts, or ends with the count handed
    // over.
    void BeginMeasuring() { phase_.store(1, std::memory_order_release); }
    void EndMeasuring() { phase_.store(2, std::memory_order_release); }
    bool Measured() const { return measured_.load(std::memory_order_acquire); }
    int64_t max_dispatch_ns() const { return max_dispatch_ns_; }  // after Measured()
    uint64_t max_dispatch_after() const { return max_dispatch_after_; }
    uint64_t dispatches_over_1ms() const { return dispatches_over_1ms_; }
    uint64_t dispatch_allocs() const { return dispatch_allocs_; }

    std::vector<std::atomic<int64_t>> sent_at;
    std::vector<std::atomic<int64_t>> answered_at;
    std::vector<std::atomic<int64_t>> cl_ord_no;
    std::vector<std::atomic<int64_t>> cancel_sent_at;
    std::vector<std::atomic<uint8_t>> cancel_done;
    std::vector<std::atomic<int64_t>> query_sent_at;
    std::vector<std::atomic<uint8_t>> query_done;
    std::atomic<uint64_t> returns{0};
    std::atomic<uint64_t> records{0};
    std::atomic<uint64_t> query_errors{0};

private:
    // One callback at `now` of an answer to what was sent at `sent` (0: part of a message the
    // previous callback began, or of a page asked for by the dispatch itself).
    void Dispatched(int64_t now, int64_t sent) {
        const int phase = phase_.load(std::memory_order_acquire);
        if (phase == 1 && count_ == nullptr) {
            count_ = new zor_test::HeapCount;
            last_ = now;
        } else if (phase == 2 && count_ != nullptr) {
            dispatch_allocs_ = count_->Allocations();
            delete count_;
            count_ = nullptr;
            measured_.store(true, std::memory_order_release);
        }
        if (count_ != nullptr) {
            const int64_t took = now - std::max(last_, sent);
            if (took > max_dispatch_ns_) {
                max_dispatch_ns_ = took;
                max_dispatch_after_ = answers_;
            }
            if (took > 1000000) ++dispatches_over_1ms_;
        }
        last_ = now;
        ++answers_;
    }

    const int64_t cancel_base_;
    const int64_t query_base_;
    // On the dispatch thread only.
    bool query_first_ = true;
    int64_t last_ = 0;
    int64_t max_dispatch_ns_ = 0;
    uint64_t answers_ = 0;  // callbacks so far
    uint64_t max_dispatch_after_ = 0;
    uint64_t dispatches_over_1ms_ = 0;
    zor_test::HeapCount* count_ = nullptr;
    uint64_t dispatch_allocs_ = 0;
    std::atomic<int> phase_{0};
    std::atomic<bool> measured_{false};
};

// The day's logs and journal (gigabytes of it), removed when the process ends.
std::string g_log_dir;
struct RemoveLogs {
    ~RemoveLogs() {
        if (!g_log_dir.empty()) std::filesystem::remove_all(g_log_dir);
    }
} g_remove_logs;

bool StartLibrary() {
    const zor_bench::StartedLibrary& library = zor_bench::StartLibrary("trading_day");
    g_log_dir = library.logs;
    return library.started;
}

template <class M>
void FillAccount(M& m) {
    m.SetCustId(kCust);
    m.SetFundAccountId(kFund);
    m.SetBranchId("B01");
    m.SetAccountId(kAccount);
    m.SetPassword(zor_bench::kCustomerPassword);
}

// Waits until `flag` is set; false after five seconds.
template <class T>
bool Await(const std::atomic<T>& flag) {
    return zor_bench::SpinUntil([&] { return flag.load(std::memory_order_acquire) != 0; });
}

// One sender's share of the day: orders s+1, s+1+kSenders, ... below `end`, from `begin`.
struct Sender {
    ZORReqCashAuctionOrderMsg* order = ZORReqCashAuctionOrderMsg::NewMessage(1);
    ZORReqCashCancelOrderMsg* cancel = ZORReqCashCancelOrderMsg::NewMessage();
    ZORReqCashOrderQueryMsg* query = ZORReqCashOrderQueryMsg::NewMessage();
    uint64_t order_allocs = 0;
    uint64_t other_allocs = 0;
    uint64_t cancels = 0;
    uint64_t queries = 0;
    bool failed = false;
    std::string why;  // what failed

    Sender() {
        FillAccount(*order);
        order->SetSecurityId("600000");
        order->SetMarketId(101);
        order->SetSide('1');
        order->SetOrderQty(100);
        order->SetPrice(10.1);
        order->SetOrderType('2');
        FillAccount(*cancel);
        cancel->SetMarketId(101);
        FillAccount(*query);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() {
        ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
        ZORReqCashOrderQueryMsg::DeleteMessage(query);
    }

    void Run(ZORZovuvORI& api, DayHandler& h, int s, int64_t begin, int64_t end, bool count) {
        int64_t first = begin + ((s + 1 - begin) % kSenders + kSenders) % kSenders;
        for (int64_t i = first; i < end; i += kSenders) {
            {
                std::unique_ptr<zor_test::HeapCount> c(count ? new zor_test::HeapCount : nullptr);
                h.sent_at[i].store(Now(), std::memory_order_relaxed);
                const int32_t code = api.ReqCashAuctionOrder(order, i);
                if (c) order_allocs += c->Allocations();
                if (code != 0) {
                    why = "order " + std::to_string(i) + " refused: " + std::to_string(code);
                    break;
                }
            }
            if (!Await(h.answered_at[i])) {
                why = "order " + std::to_string(i) + " unanswered";
                break;
            }
            std::unique_ptr<zor_test::HeapCount> c(count ? new zor_test::HeapCount : nullptr);
            if (i % kCancelEvery == 0) {
                const size_t k = static_cast<size_t>(i / kCancelEvery);
                cancel->SetOrigClOrdNo(h.cl_ord_no[i].load(std::memory_order_relaxed));
                h.cancel_sent_at[k].store(Now(), std::memory_order_relaxed);
                const int32_t code = api.ReqCashCancelOrder(cancel, h.CancelId(i));
                if (code != 0 || !Await(h.cancel_done[k])) {
                    why = "cancel after order " + std::to_string(i) + ": " + std::to_string(code);
                    break;
                }
                ++cancels;
            }
            if (i % kQueryEvery == 0) {
                const size_t k = static_cast<size_t>(i / kQueryEvery);
                query->SetQueryIndex(0);
                query->SetReturnNum(0);
                h.query_sent_at[k].store(Now(), std::memory_order_relaxed);
                const int32_t code = api.ReqCashOrderQuery(query, h.QueryId(i));
                if (code != 0 || !Await(h.query_done[k])) {
                    why = "query after order " + std::to_string(i) + ": " + std::to_string(code);
                    break;
                }
                ++queries;
            }
            if (c) other_allocs += c->Allocations();
        }
        failed = !why.empty();
    }
};

// Runs every sender over orders [begin, end) on its own pinned thread: what failed, or empty.
std::string RunSenders(ZORZovuvORI& api, DayHandler& h, std::vector<Sender>& senders, int64_t begin,
                int64_t end, bool count) {
    std::vector<std::thread> threads;
    for (int s = 0; s < kSenders; ++s) {
        threads.emplace_back([&, s] {
            PinTo(kFirstSenderCpu[s]);
            senders[s].Run(api, h, s, begin, end, count);
        });
    }
    for (auto& t : threads) t.join();
    for (auto& s : senders) {
        if (s.failed) return s.why;
    }
    return {};
}

double P999Of(const DayHandler& h, int64_t begin, int64_t end) {
    std::vector<double> rtt;
    rtt.reserve(static_cast<size_t>(end - begin));
    for (int64_t i = begin; i < end; ++i) {
        rtt.push_back(static_cast<double>(h.answered_at[i].load() - h.sent_at[i].load()));
    }
    return Percentile(rtt, 0.999);
}

void BM_TradingDay(benchmark::State& state) {
    AffinityGuard guard;
    if (!StartLibrary()) {
        state.SkipWithError("ZORZovuvORI::Init failed");
        return;
    }
    const int64_t orders = OrdersOfTheDay();
    GatewaySimulator gateway(zor_bench::GatewayScript());
    zor_bench::BusyTcpGateway<DayDesk> far_side(gateway);
    const uint16_t port = far_side.Start();
    if (port == 0) {
        state.SkipWithError("gateway cannot listen");
        return;
    }
    ZORProperties settings;
    zor_bench::SetApiSettings(settings, port);

    for (auto _ : state) {
        auto handler = std::make_unique<DayHandler>(orders);
        DayHandler& h = *handler;
        std::unique_ptr<ZORZovuvORI> api(new ZORZovuvORI(&h, &settings));
        const int32_t logged_in = zor_bench::LogIn(*api);
        if (logged_in != 0) {
            state.SkipWithError(("login failed: " + std::to_string(logged_in)).c_str());
            return;
        }
        std::vector<Sender> senders(kSenders);
        const auto start = Clock::now();
        std::string failed = RunSenders(*api, h, senders, 1, kWarmUpOrders + 1, false);
        if (!failed.empty()) {
            state.SkipWithError(("warm-up: " + failed).c_str());
            api->Release();
            return;
        }
        const int64_t rss_before = RssBytes();
        HostProbes host;
        host.Begin();
        h.BeginMeasuring();
        const zor_bench::RoomWaits waits_before = zor_bench::RoomWaitsNow();
        failed = RunSenders(*api, h, senders, kWarmUpOrders + 1, orders + 1, true);
        const zor_bench::RoomWaits waits =
            zor_bench::RoomWaitsBetween(waits_before, zor_bench::RoomWaitsNow());
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            api->Release();
            return;
        }
        const int64_t rss_after = RssBytes();
        const double day_s = NsSince(start) / 1e9;
        host.Stop();
        h.EndMeasuring();
        // One more answer hands the dispatch thread's figures over.
        Sender& last = senders[0];
        h.sent_at[0].store(Now());
        if (api->ReqCashAuctionOrder(last.order, 0) != 0 || !Await(h.answered_at[0]) ||
            !h.Measured()) {
            state.SkipWithError("closing order unanswered");
            api->Release();
            return;
        }

        // What never-answered requests keep.
        const int64_t heap_before = HeapBytes();
        last.cancel->SetOrigClOrdNo(kNeverAnswered);
        for (int k = 0; k < kKeptProbe; ++k) api->ReqCashCancelOrder(last.cancel, -1 - k);
        const int64_t heap_cancels = HeapBytes();
        last.query->SetReturnNum(1);
        for (int k = 0; k < kKeptProbe; ++k) api->ReqCashOrderQuery(last.query, -1 - k);
        const int64_t heap_queries = HeapBytes();
        api->Release();

        const int64_t measured = orders - kWarmUpOrders;
        uint64_t order_allocs = 0, other_allocs = 0, cancels = 0, queries = 0;
        for (const Sender& s : senders) {
            order_allocs += s.order_allocs;
            other_allocs += s.other_allocs;
            cancels += s.cancels;
            queries += s.queries;
        }
        std::vector<double> rtt;
        rtt.reserve(static_cast<size_t>(measured));
        for (int64_t i = kWarmUpOrders + 1; i <= orders; ++i) {
            rtt.push_back(static_cast<double>(h.answered_at[i].load() - h.sent_at[i].load()));
        }
        const int64_t tenth = orders / 10;
        const double early = P999Of(h, kWarmUpOrders + 1, kWarmUpOrders + 1 + tenth);
        const double late = P999Of(h, orders + 1 - tenth, orders + 1);
        state.SetIterationTime(day_s);
        state.counters["orders"] = static_cast<double>(orders);
        state.counters["rss_per_order_bytes"] =
            static_cast<double>(rss_after - rss_before) / static_cast<double>(measured);
        state.counters["max_dispatch_us"] = static_cast<double>(h.max_dispatch_ns()) / 1e3;
        state.counters["max_dispatch_at_callback"] = static_cast<double>(h.max_dispatch_after());
        state.counters["dispatches_over_1ms"] = static_cast<double>(h.dispatches_over_1ms());
        state.counters["host_max_gap_us"] = static_cast<double>(host.max_gap_ns()) / 1e3;
        state.counters["host_gaps_over_1ms"] = static_cast<double>(host.gaps_over_1ms());
        zor_bench::ReportRoomWaits(state, waits);
        if (host.max_gap_ns() > 0) {
            state.counters["x_host_gap"] =
                static_cast<double>(h.max_dispatch_ns()) / static_cast<double>(host.max_gap_ns());
        }
        state.counters["p999_late_over_early"] = late / early;
        state.counters["rtt_ns_p50"] = Percentile(rtt, 0.50);
        state.counters["rtt_ns_p99"] = Percentile(rtt, 0.99);
        state.counters["rtt_ns_p999"] = Percentile(rtt, 0.999);
        state.counters["allocs_per_order"] =
            zor_test::HeapCount::Available()
                ? static_cast<double>(order_allocs + h.dispatch_allocs()) /
                      static_cast<double>(measured)
                : -1;
        state.counters["allocs_per_cancel_or_query"] =
            cancels + queries == 0 ? 0
                                   : static_cast<double>(other_allocs) /
                                         static_cast<double>(cancels + queries);
        state.counters["kept_cancel_bytes"] =
            static_cast<double>(heap_cancels - heap_before) / kKeptProbe;
        state.counters["kept_query_bytes"] =
            static_cast<double>(heap_queries - heap_cancels) / kKeptProbe;
        state.counters["orders_per_s"] = static_cast<double>(orders) / day_s;
        state.counters["query_records"] = static_cast<double>(h.records.load());
        if (h.query_errors.load() != 0) state.SkipWithError("a query ended with an error");
    }
}

BENCHMARK(BM_TradingDay)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
