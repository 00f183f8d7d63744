// What refuses a burst of orders over reliable UDP, as an application meets it: the shared
// library through its public API with the README's keys for 127.0.0.1 (the engine's defaults
// otherwise), against the gateway simulator program's reliable-UDP side, every order answered.
// N cash orders go out as fast as the calls return; an order answered -6 (kConnectionError) is
// counted and not sent again. Each run is a child process of its own (this program again, with
// --child): the process's reliable-UDP engine is made once, with the first object's keys.
//
// Arguments: orders, 13_threshold_num and 377_tx_ring_buffer_num (-1: the key not set: 512
// and 4,096).
// Counters: refused (orders answered -6) and refused_pct (of the orders).
//
//   bench_rudp_burst --child <orders> <threshold> <tx rings>   one run: "<sent> <refused>"
#include <benchmark/benchmark.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zor_zovuv_ori/zor_zovuv_ori.h>

#include "simulator_program.h"

namespace {

using namespace zor::zovuv_ori;
using Clock = std::chrono::steady_clock;

constexpr char kCust[] = "C001";
constexpr char kCustomerPassword[] = "burst-cust-pass";
constexpr char kScript[] =
    "vob_user = burst-gw\n"
    "vob_password = burst-gw-pass\n"
    "cust_id = C001\n"
    "customer_password = burst-cust-pass\n"
    "fund_account = F001 B01 A0001:101\n";

class CountingHandler : public ZORQuantHandler {
public:
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg*, const ZORRspErrorInfo*,
                               int64_t) override {
        answered.fetch_add(1, std::memory_order_release);
    }
    std::atomic<int64_t> answered{0};
};

int Child(int64_t orders, int threshold, int tx_rings) {
    int64_t sent = 0;
    int64_t refused = 0;
    const std::string failed =
        zor_bench::RunAgainstSimulator("rudp_burst", kScript, [&](uint16_t port) {
            ZORProperties own;
            zor_bench::SetSimulatorKeys(own, port, "burst-gw", "burst-gw-pass", "rudp_burst");
            own.SetValue("is_enable_io_log", "0");
            own.SetValue("connection_protocol", "1");
            own.SetValue("bind_ip_address", "127.0.0.1");
            own.SetValue("1_is_use_udpengine", "1");
            if (threshold != -1)
                own.SetValue("13_threshold_num", std::to_string(threshold).c_str());
            if (tx_rings != -1) {
                own.SetValue("377_tx_ring_buffer_num", std::to_string(tx_rings).c_str());
            }
            CountingHandler handler;
            ZORZovuvORI api(&handler, &own);
            const ZORErrorCodeType logged_in =
                zor_bench::LoginCustomer(api, kCust, kCustomerPassword);
            const ZORCustomerInfo* customer = logged_in == 0 ? api.GetCustomerInfo(kCust) : nullptr;
            if (customer == nullptr) return "Login answered " + std::to_string(logged_in);
            ZORReqCashAuctionOrderMsg* order =
                zor_bench::NewCustomerOrder(customer, kCustomerPassword);
            std::string failed;
            for (int64_t i = 0; i < orders && failed.empty(); ++i) {
                const ZORErrorCodeType code = api.ReqCashAuctionOrder(order, i);
                if (code == 0) {
                    ++sent;
                } else if (code == ZORErrorCode::kConnectionError) {
                    ++refused;
                } else {
                    failed = "ReqCashAuctionOrder answered " + std::to_string(code);
                }
            }
            ZORReqCashAuctionOrderMsg::DeleteMessage(order);
            // Every order sent is answered before the object goes.
            const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
            while (failed.empty() && handler.answered.load(std::memory_order_acquire) < sent) {
                if (Clock::now() > give_up) failed = "answers stopped coming";
                sched_yield();
            }
            api.Release();
            return failed;
        });
    if (!failed.empty()) {
        std::printf("error: %s\n", failed.c_str());
        return 1;
    }
    std::printf("%lld %lld\n", static_cast<long long>(sent), static_cast<long long>(refused));
    return 0;
}

void BM_RudpBurst(benchmark::State& state) {
    const int64_t orders = state.range(0);
    long long sent = 0, refused = 0;
    for (auto _ : state) {
        std::vector<std::string> lines;
        std::string error;
        if (!zor_bench::RunSelf("--child " + std::to_string(orders) + " " +
                                    std::to_string(state.range(1)) + " " +
                                    std::to_string(state.range(2)),
                                lines, error) ||
            std::sscanf(lines.back().c_str(), "%lld %lld", &sent, &refused) != 2) {
            state.SkipWithError((error.empty() ? lines.back() : error).c_str());
            return;
        }
    }
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["refused_pct"] = 100.0 * static_cast<double>(refused) / orders;
}

BENCHMARK(BM_RudpBurst)
    ->ArgNames({"orders", "threshold", "tx_rings"})
    ->Args({20000, -1, -1})
    ->Args({20000, -1, 16384})
    ->Args({20000, 4096, -1})
    ->Args({20000, 20000, -1})
    ->Args({20000, 65536, -1})
    ->Args({500, -1, -1})
    ->Args({2000, -1, -1})
    ->Args({2000, 2000, -1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        return Child(std::atoll(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
