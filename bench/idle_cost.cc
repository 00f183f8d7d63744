// What an idle object costs in processor time, as an application sees it: the shared library
// through its public API, against the gateway simulator program on 127.0.0.1, for each
// `callback_resource_mode` (0, 1, 2) over TCP and over reliable UDP. One object is made and left
// alone (constructed, before its first login), then logged in and left alone; over each window
// the process's CPU-seconds per wall second (getrusage) and each thread's (utime + stime from
// /proc/self/task/*/stat, summed by thread name). Each run is a child process of its own (this
// program again, with --child): the library starts once per process, and the first TCP
// connection of a process sets up the TCP engine that all later ones share.
//
// Each benchmark runs every mode three times, interleaved, and gives the medians. Counters, in
// cores (CPU-seconds per second):
//   constructed_mN       the process while the object of mode N is constructed, not logged in
//   idle_mN              the process while it is logged in and idle
//   x_mode1_mN           idle_mN over idle_m1 (the default mode)
//   machine_busy         busy processors of the whole machine meanwhile (/proc/stat), the
//                        runs' median: the load the figures were taken under
// The per-thread medians go to standard error, one table per mode.
//
//   bench_idle_cost --benchmark_filter=Tcp|Rudp
//   bench_idle_cost --child <protocol 0|1> <mode 0-2> <constructed s> <idle s> [key=value ...]
//       one run, the object made with the keys given too; per window a "total", a "machine" and
//       a "load" line and one line per thread name
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zor_zovuv_ori/zor_zovuv_ori.h>

#include "simulator_program.h"

namespace {

using namespace zor::zovuv_ori;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr int kConstructedSeconds = 5;
constexpr int kIdleSeconds = 10;
constexpr auto kSettle = std::chrono::seconds(1);  // after each change, before a window starts
constexpr char kCust[] = "C001";
constexpr char kCustomerPassword[] = "idle-cust-pass";
constexpr char kScript[] =
    "vob_user = idle-gw\n"
    "vob_password = idle-gw-pass\n"
    "cust_id = C001\n"
    "customer_password = idle-cust-pass\n"
    "fund_account = F001 B01 A0001:101\n";

double ProcessSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// Each live thread of this process: its name and CPU-seconds so far.
struct ThreadTime {
    std::string name;
    double seconds = 0;
};
std::map<long, ThreadTime> ThreadTimes() {
    std::map<long, ThreadTime> threads;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return threads;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string stat;
        std::getline(in, stat);
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        ThreadTime t;
        t.name = stat.substr(open + 1, close - open - 1);
        std::replace(t.name.begin(), t.name.end(), ' ', '_');
        // After the name: state (field 3) ... utime (14), stime (15).
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int f = 3; f <= 15 && rest >> field; ++f) {
            if (f == 14) utime = std::stoull(field);
            if (f == 15) stime = std::stoull(field);
        }
        t.seconds = static_cast<double>(utime + stime) / tick;
        threads[std::atol(entry->d_name)] = t;
    }
    closedir(dir);
    return threads;
}

// Busy and all jiffies of the whole machine so far.
struct MachineTime {
    unsigned long long busy = 0;
    unsigned long long all = 0;
};
MachineTime ReadMachine() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    in >> cpu;
    MachineTime m;
    unsigned long long v = 0;
    for (int i = 0; i < 8 && in >> v; ++i) {  // user nice system idle iowait irq softirq steal
        m.all += v;
        if (i != 3 && i != 4) m.busy += v;
    }
    return m;
}

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// Sleeps `seconds` and prints what the process, each thread name and the machine cost meanwhile.
void MeasureWindow(const char* phase, int seconds) {
    const auto threads0 = ThreadTimes();
    const MachineTime machine0 = ReadMachine();
    const double cpu0 = ProcessSeconds();
    const auto wall0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu1 = ProcessSeconds();
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const MachineTime machine1 = ReadMachine();
    const auto threads1 = ThreadTimes();

    std::printf("%s total %.4f\n", phase, (cpu1 - cpu0) / wall);
    const double processors = static_cast<double>(std::thread::hardware_concurrency());
    const double all = static_cast<double>(machine1.all - machine0.all);
    std::printf(
        "%s machine %.2f\n", phase,
        all > 0 ? processors * static_cast<double>(machine1.busy - machine0.busy) / all : 0);
    std::printf("%s load %.2f\n", phase, LoadAverage());
    std::map<std::string, std::pair<int, double>> by_name;  // count, seconds
    for (const auto& [tid, t] : threads1) {
        const auto before = threads0.find(tid);
        auto& named = by_name[t.name];
        ++named.first;
        named.second += t.seconds - (before != threads0.end() ? before->second.seconds : 0);
    }
    for (const auto& [name, n] : by_name) {
        std::printf("%s thread %s %d %.4f\n", phase, name.c_str(), n.first, n.second / wall);
    }
}

// One run in this process; "error: ..." on failure.
int Child(int protocol, int mode, int constructed_seconds, int idle_seconds,
          const std::vector<std::string>& keys) {
    const std::string failed =
        zor_bench::RunAgainstSimulator("idle_cost", kScript, [&](uint16_t port) {
            ZORProperties own;
            zor_bench::SetSimulatorKeys(own, port, "idle-gw", "idle-gw-pass", "idle_cost");
            own.SetValue("callback_resource_mode", std::to_string(mode).c_str());
            if (protocol == 1) zor_bench::SetSimulatorRudpKeys(own);
            for (const std::string& kv : keys) {
                const size_t eq = kv.find('=');
                if (eq != std::string::npos) {
                    own.SetValue(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str());
                }
            }
            ZORQuantHandler handler;
            ZORZovuvORI api(&handler, &own);
            std::this_thread::sleep_for(kSettle);
            MeasureWindow("constructed", constructed_seconds);
            const ZORErrorCodeType logged_in =
                zor_bench::LoginCustomer(api, kCust, kCustomerPassword);
            if (logged_in == 0) {
                std::this_thread::sleep_for(kSettle);
                MeasureWindow("idle", idle_seconds);
            }
            api.Release();
            return logged_in == 0 ? std::string() : "Login answered " + std::to_string(logged_in);
        });
    if (!failed.empty()) {
        std::printf("error: %s\n", failed.c_str());
        return 1;
    }
    std::printf("done\n");
    return 0;
}

// The figures of one run: "<phase> total|machine|load" and "<phase> thread <name>" to a value.
using Figures = std::map<std::string, double>;

bool RunChild(int protocol, int mode, Figures& f, std::string& error) {
    std::vector<std::string> lines;
    const std::string args = "--child " + std::to_string(protocol) + " " + std::to_string(mode) +
                             " " + std::to_string(kConstructedSeconds) + " " +
                             std::to_string(kIdleSeconds);
    if (!zor_bench::RunSelf(args, lines, error)) return false;
    f.clear();
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string phase, kind, name;
        int count = 0;
        double value = 0;
        if (!(in >> phase >> kind) || (phase != "constructed" && phase != "idle")) continue;
        if (kind == "thread") {
            if (!(in >> name >> count >> value)) continue;
            f[phase + " thread " + name + (count > 1 ? " x" + std::to_string(count) : "")] = value;
        } else if (in >> value) {
            f[phase + " " + kind] = value;
        }
    }
    if (f.count("idle total") == 0) {
        error = "no figures in the output of --child " + args;
        return false;
    }
    return true;
}

// The median of each figure over the runs (a figure missing from a run counts as 0).
Figures Medians(const std::vector<Figures>& runs) {
    Figures keys;
    for (const Figures& r : runs) {
        for (const auto& [k, v] : r) keys[k] = 0;
    }
    for (auto& [k, median] : keys) {
        std::vector<double> values;
        for (const Figures& r : runs) {
            const auto it = r.find(k);
            values.push_back(it != r.end() ? it->second : 0);
        }
        std::sort(values.begin(), values.end());
        median = values[values.size() / 2];
    }
    return keys;
}

void PrintThreads(const char* transport, int mode, const std::vector<Figures>& runs,
                  const Figures& m) {
    std::fprintf(stderr, "%s, callback_resource_mode %d, median of %d runs, cores:\n", transport,
                 mode, kRuns);
    for (const char* phase : {"constructed", "idle"}) {
        const std::string p = phase;
        std::fprintf(stderr, "  %-12s process %.3f (machine busy %.1f, load %.1f); runs:", phase,
                     m.at(p + " total"), m.at(p + " machine"), m.at(p + " load"));
        for (const Figures& r : runs) {
            std::fprintf(stderr, " %.3f (busy %.1f)", r.at(p + " total"), r.at(p + " machine"));
        }
        std::fprintf(stderr, "\n");
        for (const auto& [k, v] : m) {
            if (k.rfind(p + " thread ", 0) == 0 && v >= 0.0005) {
                std::fprintf(stderr, "  %-12s   %-28s %.3f\n", "", k.substr(p.size() + 8).c_str(),
                             v);
            }
        }
    }
}

void BM_IdleCost(benchmark::State& state, int protocol, const char* transport) {
    const int modes[] = {1, 0, 2};
    std::map<int, std::vector<Figures>> runs;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            for (int mode : modes) {
                Figures f;
                std::string error;
                if (!RunChild(protocol, mode, f, error)) {
                    state.SkipWithError(error.c_str());
                    return;
                }
                runs[mode].push_back(f);
            }
        }
    }
    std::vector<double> busy;
    std::map<int, Figures> median;
    for (int mode : modes) {
        median[mode] = Medians(runs[mode]);
        for (const Figures& f : runs[mode]) busy.push_back(f.at("idle machine"));
        PrintThreads(transport, mode, runs[mode], median[mode]);
    }
    for (int mode : modes) {
        const std::string m = "_m" + std::to_string(mode);
        state.counters["constructed" + m] = median[mode].at("constructed total");
        state.counters["idle" + m] = median[mode].at("idle total");
        if (mode != 1) {
            state.counters["x_mode1" + m] =
                median[mode].at("idle total") / median[1].at("idle total");
        }
    }
    std::sort(busy.begin(), busy.end());
    state.counters["machine_busy"] = busy[busy.size() / 2];
}

BENCHMARK_CAPTURE(BM_IdleCost, Tcp, 0, "TCP")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleCost, Rudp, 1, "reliable UDP")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::strcmp(argv[1], "--child") == 0) {
        return Child(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                     std::vector<std::string>(argv + 6, argv + argc));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
