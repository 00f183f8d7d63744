// The memory an object's orders cost, as an application sees it: the shared library through its
// public API, against the gateway simulator program on 127.0.0.1 (every order answered, confirmed
// and filled at once), a handler that only counts. After the login and a warm-up of 1,000
// orders, N more go out, at most 256 unanswered at a time. Each run is a child process of its
// own (this program again, with --child), since the library starts once per process and memory
// one run gave back would serve the next. Each benchmark runs N orders twice: with the message
// journal on (the default) and off.
//
// Counters, resident memory (VmRSS) over the N orders, in bytes per order:
//   settled_B_per_order     growth from after the warm-up to when the last fill has come
//   peak_B_per_order        the highest resident set (VmHWM, reset after the warm-up) over the
//                           same start
//   kept_B_per_order        what is still resident after Release above the resident set
//                           before the object was made
//   ..._journal_off         the same with is_enable_io_log 0
//   made_MB, start_MB       the resident set before the object was made, and the one the
//                           growth is counted from (logged in, warmed up)
//   x_journal_off           settled_B_per_order over settled_B_per_order_journal_off
//
//   bench_order_memory --benchmark_filter=...            every size, or some
//   bench_order_memory --child <orders> <journal 0|1>    one run, its figures on one line
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zor_zovuv_ori/zor_zovuv_ori.h>

#include "simulator_program.h"

namespace {

using namespace zor::zovuv_ori;
using Clock = std::chrono::steady_clock;

constexpr int64_t kWarmUpOrders = 1000;
constexpr int64_t kWindow = 256;
constexpr auto kGiveUp = std::chrono::seconds(300);
constexpr char kCust[] = "C001";
constexpr char kCustomerPassword[] = "mem-cust-pass";
constexpr char kScript[] =
    "vob_user = mem-gw\n"
    "vob_password = mem-gw-pass\n"
    "cust_id = C001\n"
    "customer_password = mem-cust-pass\n"
    "fund_account = F001 B01 A0001:101\n";

struct Figures {
    int64_t made = 0;   // bytes resident before the object was made
    int64_t start = 0;  // after the warm-up
    int64_t settled = 0;
    int64_t peak = 0;
    int64_t released = 0;
};

// This process's resident set now (VmRSS) and at its highest (VmHWM), in bytes.
struct Resident {
    int64_t now = 0;
    int64_t peak = 0;
};
Resident ReadResident() {
    Resident r;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        long long kb = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %lld kB", &kb) == 1) r.now = kb * 1024;
        if (std::sscanf(line.c_str(), "VmHWM: %lld kB", &kb) == 1) r.peak = kb * 1024;
    }
    return r;
}

// Counts the answers and the fills, nothing else.
class CountingHandler : public ZORQuantHandler {
public:
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg*, const ZORRspErrorInfo* error,
                               int64_t) override {
        if (error != nullptr && error->error_id != 0) errors.fetch_add(1);
        answered.fetch_add(1, std::memory_order_release);
    }
    void OnRtnCashAuctionOrder(const ZORRtnCashAuctionOrderMsg* msg) override {
        if (msg->GetOrdStatus() == 2) filled.fetch_add(1, std::memory_order_release);
    }

    std::atomic<int64_t> answered{0};
    std::atomic<int64_t> filled{0};
    std::atomic<int64_t> errors{0};
};

template <class Done>
bool WaitUntil(const Done& done) {
    const auto give_up = Clock::now() + kGiveUp;
    while (!done()) {
        if (Clock::now() > give_up) return false;
        sched_yield();
    }
    return true;
}

ZORReqCashAuctionOrderMsg* NewOrder(const ZORCustomerInfo* customer) {
    return zor_bench::NewCustomerOrder(customer, kCustomerPassword);
}

// Sends orders [first, last) with at most kWindow unanswered; "" or what went wrong.
std::string Send(ZORZovuvORI& api, CountingHandler& h, ZORReqCashAuctionOrderMsg* order,
                 int64_t first, int64_t last) {
    for (int64_t i = first; i < last;) {
        if (!WaitUntil([&] { return i - h.answered.load(std::memory_order_acquire) < kWindow; })) {
            return "answers stopped coming";
        }
        const ZORErrorCodeType sent = api.ReqCashAuctionOrder(order, i);
        if (sent == ZORErrorCode::kConnectionError) {
            sched_yield();  // the send queue is full: again a little later
            continue;
        }
        if (sent != 0) return "ReqCashAuctionOrder answered " + std::to_string(sent);
        ++i;
    }
    if (!WaitUntil([&] { return h.filled.load(std::memory_order_acquire) >= last; })) {
        return "fills stopped coming";
    }
    return h.errors.load() == 0 ? "" : "an order was refused";
}

// One run in this process: prints "made start settled peak released" (bytes) or "error: ...".
int Child(int64_t orders, bool journal) {
    Figures f;
    const std::string failed =
        zor_bench::RunAgainstSimulator("order_memory", kScript, [&](uint16_t port) {
            ZORProperties own;
            zor_bench::SetSimulatorKeys(own, port, "mem-gw", "mem-gw-pass", "order_memory");
            own.SetValue("is_enable_io_log", journal ? "1" : "0");
            CountingHandler handler;
            f.made = ReadResident().now;
            ZORZovuvORI api(&handler, &own);
            const ZORErrorCodeType logged_in =
                zor_bench::LoginCustomer(api, kCust, kCustomerPassword);
            const ZORCustomerInfo* customer = logged_in == 0 ? api.GetCustomerInfo(kCust) : nullptr;
            std::string failed;
            if (customer == nullptr) {
                failed = "Login answered " + std::to_string(logged_in);
            } else {
                ZORReqCashAuctionOrderMsg* order = NewOrder(customer);
                failed = Send(api, handler, order, 0, kWarmUpOrders);
                if (failed.empty()) {
                    f.start = ReadResident().now;
                    std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM from here
                    failed = Send(api, handler, order, kWarmUpOrders, kWarmUpOrders + orders);
                }
                if (failed.empty()) {
                    const Resident settled = ReadResident();
                    f.settled = settled.now;
                    f.peak = settled.peak;
                }
                ZORReqCashAuctionOrderMsg::DeleteMessage(order);
            }
            api.Release();
            f.released = ReadResident().now;
            return failed;
        });
    if (!failed.empty()) {
        std::printf("error: %s\n", failed.c_str());
        return 1;
    }
    std::printf("%lld %lld %lld %lld %lld\n", static_cast<long long>(f.made),
                static_cast<long long>(f.start), static_cast<long long>(f.settled),
                static_cast<long long>(f.peak), static_cast<long long>(f.released));
    return 0;
}

// Objects made and released one after the other in one process, as a strategy host does each
// day: each is made, logs in, sends kChurnOrders orders (each answered and filled), logs out,
// is released and deleted. Prints the resident bytes before the first object and after each
// release, one line, or "error: ...".
constexpr int64_t kChurnOrders = 10;
int Churn(int cycles, bool journal) {
    std::vector<int64_t> resident;
    const std::string failed =
        zor_bench::RunAgainstSimulator("order_churn", kScript, [&](uint16_t port) {
            resident.push_back(ReadResident().now);
            for (int c = 0; c < cycles; ++c) {
                ZORProperties own;
                zor_bench::SetSimulatorKeys(own, port, "mem-gw", "mem-gw-pass", "order_churn");
                own.SetValue("is_enable_io_log", journal ? "1" : "0");
                CountingHandler handler;
                auto* api = new ZORZovuvORI(&handler, &own);
                const ZORErrorCodeType logged_in =
                    zor_bench::LoginCustomer(*api, kCust, kCustomerPassword);
                const ZORCustomerInfo* customer =
                    logged_in == 0 ? api->GetCustomerInfo(kCust) : nullptr;
                std::string failed;
                if (customer == nullptr) {
                    failed = "Login answered " + std::to_string(logged_in);
                } else {
                    ZORReqCashAuctionOrderMsg* order = NewOrder(customer);
                    failed = Send(*api, handler, order, 0, kChurnOrders);
                    ZORReqCashAuctionOrderMsg::DeleteMessage(order);
                    if (failed.empty() && api->Logout() != 0) failed = "Logout failed";
                }
                api->Release();
                delete api;
                if (!failed.empty()) return failed;
                resident.push_back(ReadResident().now);
            }
            return std::string();
        });
    if (!failed.empty()) {
        std::printf("error: %s\n", failed.c_str());
        return 1;
    }
    for (size_t i = 0; i < resident.size(); ++i) {
        std::printf("%s%lld", i == 0 ? "" : " ", static_cast<long long>(resident[i]));
    }
    std::printf("\n");
    return 0;
}

// Runs one child: its figures (its last line of output; Init prints its logs' paths before),
// or false and `error`.
bool RunChild(int64_t orders, bool journal, Figures& f, std::string& error) {
    std::vector<std::string> lines;
    if (!zor_bench::RunSelf("--child " + std::to_string(orders) + (journal ? " 1" : " 0"), lines,
                            error)) {
        return false;
    }
    long long made = 0, start = 0, settled = 0, peak = 0, released = 0;
    if (std::sscanf(lines.back().c_str(), "%lld %lld %lld %lld %lld", &made, &start, &settled,
                    &peak, &released) != 5) {
        error = lines.back();
        return false;
    }
    f = {made, start, settled, peak, released};
    return true;
}

void BM_OrderMemory(benchmark::State& state) {
    const int64_t orders = state.range(0);
    Figures on, off;
    for (auto _ : state) {
        std::string error;
        if (!RunChild(orders, true, on, error) || !RunChild(orders, false, off, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const auto per_order = [&](int64_t bytes, int64_t start) {
        return static_cast<double>(bytes - start) / static_cast<double>(orders);
    };
    const auto set = [&](const Figures& f, const std::string& suffix) {
        state.counters["made_MB" + suffix] = static_cast<double>(f.made) / 1e6;
        state.counters["start_MB" + suffix] = static_cast<double>(f.start) / 1e6;
        state.counters["settled_B_per_order" + suffix] = per_order(f.settled, f.start);
        state.counters["peak_B_per_order" + suffix] = per_order(f.peak, f.start);
        state.counters["kept_B_per_order" + suffix] = per_order(f.released, f.made);
    };
    set(on, "");
    set(off, "_journal_off");
    state.counters["x_journal_off"] =
        per_order(on.settled, on.start) / per_order(off.settled, off.start);
}

// What a process holds once its objects are gone: kept_MB_after_<n>, the resident set after
// the n-th object's release over the one before the first object was made (journal off, and
// _journal on).
void BM_ReleasedObjects(benchmark::State& state) {
    const int cycles = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (const bool journal : {false, true}) {
            std::vector<std::string> lines;
            std::string error;
            if (!zor_bench::RunSelf("--churn " + std::to_string(cycles) + (journal ? " 1" : " 0"),
                                    lines, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            std::vector<long long> resident;
            std::istringstream in(lines.back());
            for (long long r = 0; in >> r;) resident.push_back(r);
            if (resident.size() != static_cast<size_t>(cycles) + 1) {
                state.SkipWithError(lines.back().c_str());
                return;
            }
            const std::string suffix = journal ? "_journal" : "";
            state.counters["made_MB" + suffix] = static_cast<double>(resident[0]) / 1e6;
            for (int n : {1, 2, 3, 10, cycles}) {
                if (n > cycles) continue;
                state.counters["kept_MB_after_" + std::to_string(n) + suffix] =
                    static_cast<double>(resident[n] - resident[0]) / 1e6;
            }
            long long most = 0;
            for (size_t i = 1; i < resident.size(); ++i) most = std::max(most, resident[i]);
            state.counters["kept_MB_most" + suffix] = static_cast<double>(most - resident[0]) / 1e6;
        }
    }
}

BENCHMARK(BM_ReleasedObjects)->ArgName("objects")->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK(BM_OrderMemory)
    ->ArgName("orders")
    ->Arg(100000)
    ->Arg(400000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--churn") == 0) {
        return Churn(std::atoi(argv[2]), std::strcmp(argv[3], "1") == 0);
    }
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        return Child(std::atoll(argv[2]), std::strcmp(argv[3], "1") == 0);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
