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
// BM_RudpDeepWindow: the deep window the README recommends for a burst, 13_threshold_num at
// least the burst, with 5_heartbeat_interval_milli 5000: N cash orders from one thread as fast
// as the calls return, and a cancel for 9 in 10 of the answered ones as their answers come (a
// call answered -6 made again 50 us later); with stop_ms, the gateway program is stopped
// (SIGSTOP) that long once half the orders are out, then resumed. Pin the run (taskset) to
// choose the CPUs both processes share. Counters:
//   ended                 the connection ended under the burst (the application's OnRecovering)
//   unanswered, twice     accepted orders and cancels never answered, answered more than once
//   resends_per_frame     resends of the library's engine (its indicator log) per order and
//                         cancel sent
//   max_heartbeat_gap_ms  the longest time between two heartbeats the library's engine sent to
//                         the gateway, seen on loopback (needs CAP_NET_RAW; -1 without it)
//   gateway_heartbeat_gap_ms  the same for the gateway's heartbeats to the library
//   gateway_dropped, client_dropped  datagrams the kernel dropped at the gateway program's UDP
//                         sockets and at the library's (full receive buffers), /proc/net/udp
//   burst_ms              from the first order until the last answer
//   orders_ms             from the first order until the last order's call returned
//   client_cpu_s          processor time of the library's process from the first order until
//                         every answer came (its engine's four threads poll while connected)
//   client_peak_mib       the library's process's peak resident memory
//   refused               calls answered -6 (each made again)
// The counters come from the kernel, the wire and the indicator log, so the benchmark measures
// an older build of the engine the same way.
//
// BM_BurstByTransport: the deep window's burst over TCP (rudp 0) and reliable UDP (rudp 1), the
// same keys otherwise; over TCP no resends, heartbeats or indicators are counted (-1).
// BM_LoneOrderByTransport: a lone order's round trip, rtt_us_p50, rtt_us_p99 and rtt_us_max over
// `rounds` orders each sent once the one before was answered (the thread asleep meanwhile),
// after 100 of warm-up. Both meant for comparing the transports on the CPUs a run is given:
// pin the benchmark (taskset) and, to put the simulator elsewhere, ZOR_BENCH_GATEWAY_CPUS.
//
// BM_RudpPath: the same burst (threshold 200,000) across a path as between two machines: the
// project's loopback relays between the library and the gateway program, every datagram of
// the three sockets each way delayed by delay_us (-1: no relay) with 20 % jitter, nothing
// lost; with blackout_ms, nothing crosses that long once half the orders are out. rx_rings is
// 233_rx_ring_buffer_num. Besides the deep window's counters:
//   resends, gateway_resends  the library's and the gateway's process_retrans_timer_nr
//   resent_frames_out, resent_frames_back  frames sent more than once, each way, as the relay
//                         saw them (copies_again_out, copies_again_back: every copy beyond
//                         the first)
//   frames_out, frames_back  frames the relay saw, each counted once
//   path_dropped          datagrams the blackout dropped (all three sockets, both ways), of
//                         them first_copies_dropped frames never seen before and
//                         control_dropped control messages (acks, heartbeats)
//   receive_drops         receive_drop_nr of the library's data socket (its kernel's count);
//                         ctrl_receive_drops of its control socket, which takes the acks
//   rcvbuf_asked_kib, rcvbuf_granted_kib  the data socket's SO_RCVBUF, asked and as the
//                         kernel reports it (twice what it grants, net.core.rmem_max at most)
// Pin the run (taskset -c a,b,c) to share three CPUs between the library, the relays and the
// gateway program.
//
//   bench_rudp_burst --child <orders> <threshold> <tx rings>   one run: "<sent> <refused>"
//   bench_rudp_burst --deep <orders> <threshold> <stop ms> [tcp]  one run: "key=value ..."
//   bench_rudp_burst --lone <rounds> tcp|rudp                  one run: "key=value ..."
//   bench_rudp_burst --path <orders> <rx rings> <delay us> <blackout ms>   one run, the same
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zor_zovuv_ori/zor_zovuv_ori.h>

#include "loopback_watch.h"
#include "simulator_program.h"
#include "tests/support/rudp_relayed_path.h"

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

// The keys of an object that logs in to the simulator on `port` over reliable UDP.
void SetBurstKeys(ZORProperties& own, uint16_t port, const char* program) {
    zor_bench::SetSimulatorKeys(own, port, "burst-gw", "burst-gw-pass", program);
    own.SetValue("is_enable_io_log", "0");
    own.SetValue("connection_protocol", "1");
    own.SetValue("bind_ip_address", "127.0.0.1");
    own.SetValue("1_is_use_udpengine", "1");
}

// The keys of an object that logs in to the simulator on `port` over TCP, or as SetBurstKeys.
void SetTransportKeys(ZORProperties& own, uint16_t port, const char* program, bool tcp) {
    if (!tcp) {
        SetBurstKeys(own, port, program);
        return;
    }
    zor_bench::SetSimulatorKeys(own, port, "burst-gw", "burst-gw-pass", program);
    own.SetValue("is_enable_io_log", "0");
}

// Logs the customer in: its record, or null with `failed` saying why.
const ZORCustomerInfo* LogIn(ZORZovuvORI& api, std::string& failed) {
    const ZORErrorCodeType logged_in = zor_bench::LoginCustomer(api, kCust, kCustomerPassword);
    const ZORCustomerInfo* customer = logged_in == 0 ? api.GetCustomerInfo(kCust) : nullptr;
    if (customer == nullptr) failed = "Login answered " + std::to_string(logged_in);
    return customer;
}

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
            SetBurstKeys(own, port, "rudp_burst");
            if (threshold != -1)
                own.SetValue("13_threshold_num", std::to_string(threshold).c_str());
            if (tx_rings != -1) {
                own.SetValue("377_tx_ring_buffer_num", std::to_string(tx_rings).c_str());
            }
            CountingHandler handler;
            ZORZovuvORI api(&handler, &own);
            std::string failed;
            const ZORCustomerInfo* customer = LogIn(api, failed);
            if (customer == nullptr) return failed;
            ZORReqCashAuctionOrderMsg* order =
                zor_bench::NewCustomerOrder(customer, kCustomerPassword);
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

// ---- The deep window ----------------------------------------------------------------------

class DeepHandler : public ZORQuantHandler {
public:
    explicit DeepHandler(int64_t orders)
        : orders_(orders),
          order_answers(static_cast<size_t>(orders)),
          cancel_answers(static_cast<size_t>(orders)) {}

    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg* msg, const ZORRspErrorInfo*,
                               int64_t id) override {
        if (id < 0 || id >= orders_) return;
        if (order_answers[static_cast<size_t>(id)].fetch_add(1) != 0) {
            twice.fetch_add(1);
            return;
        }
        const int64_t n = answered_orders.fetch_add(1) + 1;
        if (n % 10 != 0 && msg->GetClOrdNo() != 0) {
            std::lock_guard<std::mutex> lock(mutex);
            to_cancel.push_back(msg->GetClOrdNo());
        }
    }
    void OnRspCashCancelOrder(const ZORRspCashCancelOrderMsg*, const ZORRspErrorInfo*,
                              int64_t id) override {
        const int64_t k = id - orders_;
        if (k < 0 || k >= orders_) return;
        if (cancel_answers[static_cast<size_t>(k)].fetch_add(1) != 0) {
            twice.fetch_add(1);
            return;
        }
        answered_cancels.fetch_add(1);
    }
    void OnRecovering(const char*) override { recoveries.fetch_add(1); }

    const int64_t orders_;
    std::vector<std::atomic<uint8_t>> order_answers, cancel_answers;
    std::atomic<int64_t> answered_orders{0}, answered_cancels{0}, twice{0}, recoveries{0};
    std::mutex mutex;
    std::deque<int64_t> to_cancel;  // client order numbers answered, to cancel
};

// This process's peak resident memory, MiB (VmHWM).
double PeakResidentMib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return -1;
}

// Processor time this process has used, seconds (user and system, all threads).
double CpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The engine's last indicator record's value of `key` in the indicator log `file`; -1 if none.
// With `section`, the value within the last record's section of that name.
int64_t LastIndicator(const std::string& file, const std::string& key,
                      const std::string& section = "") {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::string quoted = "\"" + key + "\": \"";
    const size_t from = section.empty() ? 0 : all.rfind("\"" + section + "\"");
    if (from == std::string::npos) return -1;
    const size_t at = section.empty() ? all.rfind(quoted) : all.find(quoted, from);
    if (at == std::string::npos) return -1;
    return std::atoll(all.c_str() + at + quoted.size());
}

// The SO_RCVBUF of this process's UDP socket bound to `port`, bytes; -1 if none.
int64_t ReceiveBufferOf(uint16_t port) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int64_t size = -1;
    while (dirent* e = readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        int type = 0;
        socklen_t type_len = sizeof type;
        if (fd <= 2 || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_len) != 0 ||
            type != SOCK_DGRAM || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            a.sin_family != AF_INET || ntohs(a.sin_port) != port)
            continue;
        int rcv = 0;
        socklen_t rcv_len = sizeof rcv;
        if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, &rcv_len) == 0) size = rcv;
    }
    closedir(dir);
    return size;
}

// One burst: the deep window's (delay_us -1, rx_rings -1), or across a relayed path.
struct BurstRun {
    int64_t orders = 0;
    int threshold = 200000;
    int stop_ms = 0;
    int64_t delay_us = -1;  // -1: no relay
    int blackout_ms = 0;
    int rx_rings = -1;  // -1: the key not set
    bool tcp = false;   // the same burst over TCP (no relay, no resends counted)
};

int DeepChild(const BurstRun& run) {
    const int64_t orders = run.orders;
    const int stop_ms = run.stop_ms;
    const bool tcp = run.tcp;
    // The library's engine logs its indicators here every three seconds.
    const std::string ind_dir =
        (std::filesystem::temp_directory_path() / ("zor_rudp_deep_" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(ind_dir);
    setenv("TUK_RUDP_LOG_IND_FILE_PATH", (ind_dir + "/ind.log").c_str(), 1);
    const std::string ind_file = ind_dir + "/ind_" + std::to_string(getpid()) + ".log";

    std::map<std::string, double> out;
    const std::string failed = zor_bench::RunAgainstSimulatorProgram(
        "rudp_deep", kScript, [&](const zor_bench::SimulatorProgram& simulator) -> std::string {
            zor_bench::HeartbeatWatch watch;
            const bool watching = !tcp && watch.Start(simulator.port());
            std::unique_ptr<zor_test::RudpRelayedPath> path;
            if (run.delay_us >= 0) {
                path = std::make_unique<zor_test::RudpRelayedPath>(simulator.port());
                const std::chrono::microseconds delay(run.delay_us);
                path->Set({delay, delay / 5}, {delay, delay / 5}, 1);
            }
            ZORProperties own;
            SetTransportKeys(own, path ? path->port() : simulator.port(), "rudp_deep", tcp);
            own.SetValue("5_heartbeat_interval_milli", "5000");
            own.SetValue("13_threshold_num", std::to_string(run.threshold).c_str());
            if (run.rx_rings != -1)
                own.SetValue("233_rx_ring_buffer_num", std::to_string(run.rx_rings).c_str());
            DeepHandler handler(orders);
            ZORZovuvORI api(&handler, &own);
            std::string failed;
            const ZORCustomerInfo* customer = LogIn(api, failed);
            if (customer == nullptr) return failed;
            ZORReqCashAuctionOrderMsg* order =
                zor_bench::NewCustomerOrder(customer, kCustomerPassword);
            ZORReqCashCancelOrderMsg* cancel =
                zor_bench::NewCustomerCancel(customer, kCustomerPassword);

            int64_t sent_orders = 0, sent_cancels = 0, refused = 0, cancel_id = orders;
            // A call answered -6 (kConnectionError: the send queue full) is made again after a
            // pause, as the library asks; `refused` counts those answers.
            const auto count = [&](const auto& send, int64_t& sent, const char* what) {
                const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
                for (;;) {
                    const ZORErrorCodeType code = send();
                    if (code == 0) {
                        ++sent;
                        return;
                    }
                    if (code != ZORErrorCode::kConnectionError || Clock::now() > give_up) {
                        if (failed.empty())
                            failed = std::string(what) + " answered " + std::to_string(code);
                        return;
                    }
                    ++refused;
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            };
            const auto send_cancels = [&] {
                std::deque<int64_t> due;
                {
                    std::lock_guard<std::mutex> lock(handler.mutex);
                    due.swap(handler.to_cancel);
                }
                for (int64_t no : due) {
                    cancel->SetOrigClOrdNo(no);
                    const int64_t id = cancel_id++;
                    count([&] { return api.ReqCashCancelOrder(cancel, id); }, sent_cancels,
                          "ReqCashCancelOrder");
                }
            };
            std::thread stopper;
            const double cpu_before = CpuSeconds();
            const Clock::time_point start = Clock::now();
            for (int64_t i = 0; i < orders && failed.empty(); ++i) {
                count([&] { return api.ReqCashAuctionOrder(order, i); }, sent_orders,
                      "ReqCashAuctionOrder");
                if (path && run.blackout_ms > 0 && i == orders / 2) {
                    zor_test::RudpRelayedPath* p = path.get();
                    const int ms = run.blackout_ms;
                    stopper = std::thread([p, ms] {
                        p->SetBlackhole(true);
                        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                        p->SetBlackhole(false);
                    });
                }
                if (stop_ms > 0 && i == orders / 2) {
                    const pid_t pid = simulator.pid();
                    stopper = std::thread([pid, stop_ms] {
                        kill(pid, SIGSTOP);
                        std::this_thread::sleep_for(std::chrono::milliseconds(stop_ms));
                        kill(pid, SIGCONT);
                    });
                }
                send_cancels();
            }
            const double orders_ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // Until every accepted order and cancel is answered, or answers stop coming.
            Clock::time_point progress = Clock::now();
            int64_t seen = -1;
            Clock::time_point last_answer = Clock::now();
            for (;;) {
                send_cancels();
                const int64_t answers =
                    handler.answered_orders.load() + handler.answered_cancels.load();
                if (answers != seen) {
                    seen = answers;
                    progress = last_answer = Clock::now();
                }
                bool done = false;
                {
                    std::lock_guard<std::mutex> lock(handler.mutex);
                    done = handler.answered_orders.load() >= sent_orders &&
                           handler.answered_cancels.load() >= sent_cancels &&
                           handler.to_cancel.empty();
                }
                if (done) break;
                if (Clock::now() - progress > std::chrono::seconds(20)) break;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (stopper.joinable()) stopper.join();
            const double burst_ms =
                std::chrono::duration<double, std::milli>(last_answer - start).count();
            out["client_cpu_s"] = CpuSeconds() - cpu_before;
            out["client_peak_mib"] = PeakResidentMib();
            // The indicator log's next record holds the resends of the whole burst.
            if (!tcp) std::this_thread::sleep_for(std::chrono::milliseconds(3500));
            out["gateway_dropped"] = static_cast<double>(zor_bench::UdpDropsOf(simulator.pid()));
            out["client_dropped"] = static_cast<double>(zor_bench::UdpDropsOf(getpid()));
            watch.Stop();
            out["max_heartbeat_gap_ms"] = watching ? watch.MaxGapMs(true) : -1;
            out["gateway_heartbeat_gap_ms"] = watching ? watch.MaxGapMs(false) : -1;
            out["heartbeats"] = watching ? static_cast<double>(watch.Count(true)) : -1;
            const int64_t resends = tcp ? -1 : LastIndicator(ind_file, "process_retrans_timer_nr");
            const std::string gateway_ind =
                ind_dir + "/ind_" + std::to_string(simulator.pid()) + ".log";
            out["gateway_resends"] =
                static_cast<double>(LastIndicator(gateway_ind, "process_retrans_timer_nr"));
            out["receive_drops"] = static_cast<double>(
                LastIndicator(ind_file, "receive_drop_nr", "DataSocketFd"));
            out["ctrl_receive_drops"] = static_cast<double>(
                LastIndicator(ind_file, "receive_drop_nr", "CtrlSocketFd"));
            if (path) {
                out["resent_frames_out"] = static_cast<double>(path->FramesRepeatedOut());
                out["resent_frames_back"] = static_cast<double>(path->FramesRepeatedBack());
                out["frames_out"] = static_cast<double>(path->FramesOut());
                out["frames_back"] = static_cast<double>(path->FramesBack());
                out["copies_again_out"] = static_cast<double>(path->ResendsOut());
                out["copies_again_back"] = static_cast<double>(path->ResendsBack());
                out["path_dropped"] = static_cast<double>(path->Dropped());
                out["first_copies_dropped"] =
                    static_cast<double>(path->FirstCopiesLostOut() + path->FirstCopiesLostBack());
                out["control_dropped"] = static_cast<double>(path->ControlLost());
                out["rcvbuf_asked_kib"] =
                    run.rx_rings != -1 ? 2.0 * run.rx_rings : 2.0 * 4096;  // RingBufferSize 2048
                out["rcvbuf_granted_kib"] =
                    static_cast<double>(ReceiveBufferOf(path->client_data_port())) / 1024;
            }
            const int64_t frames = sent_orders + sent_cancels;
            out["resends"] = static_cast<double>(resends);
            out["resends_per_frame"] =
                frames > 0 && resends >= 0
                    ? static_cast<double>(resends) / static_cast<double>(frames)
                    : -1;
            out["orders"] = static_cast<double>(sent_orders);
            out["cancels"] = static_cast<double>(sent_cancels);
            out["refused"] = static_cast<double>(refused);
            out["unanswered"] =
                static_cast<double>(sent_orders + sent_cancels - handler.answered_orders.load() -
                                    handler.answered_cancels.load());
            out["twice"] = static_cast<double>(handler.twice.load());
            out["ended"] = static_cast<double>(handler.recoveries.load());
            out["burst_ms"] = burst_ms;
            out["orders_ms"] = orders_ms;
            ZORReqCashAuctionOrderMsg::DeleteMessage(order);
            ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
            api.Release();
            return failed;
        });
    std::error_code ignored;
    std::filesystem::remove_all(ind_dir, ignored);
    if (!failed.empty()) {
        std::printf("error: %s\n", failed.c_str());
        return 1;
    }
    for (const auto& [key, value] : out) std::printf("%s=%.3f ", key.c_str(), value);
    std::printf("\n");
    return 0;
}

// Runs this program with `mode` and the benchmark's arguments; its key=value counters.
void RunKeyValues(benchmark::State& state, const std::string& mode, int args) {
    std::map<std::string, double> got;
    std::string command = mode;
    for (int i = 0; i < args; ++i) command += " " + std::to_string(state.range(i));
    for (auto _ : state) {
        std::vector<std::string> lines;
        std::string error;
        if (!zor_bench::RunSelf(command, lines, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::istringstream fields(lines.back());
        std::string field;
        while (fields >> field) {
            const size_t eq = field.find('=');
            if (eq != std::string::npos)
                got[field.substr(0, eq)] = std::atof(field.c_str() + eq + 1);
        }
    }
    for (const auto& [key, value] : got) state.counters[key] = value;
}

void BM_RudpDeepWindow(benchmark::State& state) { RunKeyValues(state, "--deep", 3); }

BENCHMARK(BM_RudpDeepWindow)
    ->ArgNames({"orders", "threshold", "stop_ms"})
    ->Args({5000, 200000, 0})
    ->Args({100000, 200000, 0})
    ->Args({100000, 200000, 3000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- The two transports on the CPUs they are given ----------------------------------------

// The deep window's burst over TCP (0) or reliable UDP (1), the same keys otherwise.
void BM_BurstByTransport(benchmark::State& state) {
    RunKeyValues(state, "--deep " + std::to_string(state.range(1)) + " " +
                            std::to_string(state.range(2)) + " 0" +
                            (state.range(0) == 0 ? " tcp" : ""),
                 0);
}

BENCHMARK(BM_BurstByTransport)
    ->ArgNames({"rudp", "orders", "threshold"})
    ->Args({0, 20000, 200000})
    ->Args({1, 20000, 200000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A lone order's round trip over each transport: `rounds` orders, each sent once the one before
// was answered, from the call until OnRspCashAuctionOrder, the application thread asleep while
// it waits (a condition variable).
class LoneHandler : public ZORQuantHandler {
public:
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg*, const ZORRspErrorInfo*,
                               int64_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++answered;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int64_t answered = 0;
};

int LoneChild(bool tcp, int64_t rounds) {
    std::vector<double> us;
    const std::string failed =
        zor_bench::RunAgainstSimulator("lone_order", kScript, [&](uint16_t port) -> std::string {
            ZORProperties own;
            SetTransportKeys(own, port, "lone_order", tcp);
            LoneHandler handler;
            ZORZovuvORI api(&handler, &own);
            std::string failed;
            const ZORCustomerInfo* customer = LogIn(api, failed);
            if (customer == nullptr) return failed;
            ZORReqCashAuctionOrderMsg* order =
                zor_bench::NewCustomerOrder(customer, kCustomerPassword);
            constexpr int64_t kWarmUp = 100;
            for (int64_t i = 0; i < kWarmUp + rounds && failed.empty(); ++i) {
                const Clock::time_point sent = Clock::now();
                const ZORErrorCodeType code = api.ReqCashAuctionOrder(order, i);
                if (code != 0) {
                    failed = "ReqCashAuctionOrder answered " + std::to_string(code);
                    break;
                }
                std::unique_lock<std::mutex> lock(handler.mutex);
                if (!handler.changed.wait_for(lock, std::chrono::seconds(20),
                                              [&] { return handler.answered > i; })) {
                    failed = "an order got no answer";
                    break;
                }
                lock.unlock();
                if (i >= kWarmUp)
                    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent)
                                     .count());
            }
            ZORReqCashAuctionOrderMsg::DeleteMessage(order);
            api.Release();
            return failed;
        });
    if (!failed.empty()) {
        std::printf("error: %s\n", failed.c_str());
        return 1;
    }
    std::sort(us.begin(), us.end());
    const auto at = [&](double q) { return us[static_cast<size_t>(q * (us.size() - 1))]; };
    std::printf("rtt_us_p50=%.1f rtt_us_p99=%.1f rtt_us_max=%.1f rounds=%zu\n", at(0.5), at(0.99),
                us.back(), us.size());
    return 0;
}

void BM_LoneOrderByTransport(benchmark::State& state) {
    RunKeyValues(state,
                 "--lone " + std::to_string(state.range(1)) +
                     (state.range(0) == 0 ? " tcp" : " rudp"),
                 0);
}

BENCHMARK(BM_LoneOrderByTransport)
    ->ArgNames({"rudp", "rounds"})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_RudpPath(benchmark::State& state) { RunKeyValues(state, "--path", 4); }

// Resends on paths that lose nothing, and after a blackout; the receive rings on each path.
BENCHMARK(BM_RudpPath)
    ->ArgNames({"orders", "rx_rings", "delay_us", "blackout_ms"})
    ->Args({20000, -1, 500, 0})
    ->Args({20000, -1, 2000, 0})
    ->Args({20000, -1, 5000, 0})
    ->Args({20000, -1, 2000, 50})
    ->ArgsProduct({{20000}, {64, 256, 1024, 4096}, {-1, 500, 2000, 5000}, {0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        return Child(std::atoll(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "--deep") == 0) {
        BurstRun run;
        run.orders = std::atoll(argv[2]);
        run.threshold = std::atoi(argv[3]);
        run.stop_ms = std::atoi(argv[4]);
        run.tcp = argc == 6 && std::strcmp(argv[5], "tcp") == 0;
        return DeepChild(run);
    }
    if (argc == 4 && std::strcmp(argv[1], "--lone") == 0) {
        return LoneChild(std::strcmp(argv[3], "tcp") == 0, std::atoll(argv[2]));
    }
    if (argc == 6 && std::strcmp(argv[1], "--path") == 0) {
        BurstRun run;
        run.orders = std::atoll(argv[2]);
        run.rx_rings = std::atoi(argv[3]);
        run.delay_us = std::atoll(argv[4]);
        run.blackout_ms = std::atoi(argv[5]);
        return DeepChild(run);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
