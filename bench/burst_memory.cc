// What bursts of orders and cancels leave in memory, and how often a burst is refused, as an
// application meets it: the shared library through its public API, against the gateway
// simulator program on 127.0.0.1 (orders rest unfilled and are confirmed; every cancel is
// taken). Each sending thread sends its orders as fast as they are taken, each one answered -6
// sent again after a pause, then a cancel of each once the order was answered; the figures are
// read once every answer and return has come, then after Logout and after Release. Each run
// is a child process of its own (this program again, with --child): the library starts once
// per process, and memory one run gave back would serve the next.
//
// The gateway can be made to lag: `lag=S/P` stops the simulator program (SIGSTOP) for S ms of
// every P ms while the requests go, so that it reads and answers at (P-S)/P of its speed.
// --cpus runs the program and with it the simulator on the CPUs given (taskset), so that the
// two take turns on them. The machine's other load is whatever it is: each run gives the load
// average at its start.
//
//   bench_burst_memory [--table journal|rudp|refusals|mxfast]... [--runs N] [--lag S/P|0]...
//                      [--cpus LIST]
//       the README's tables, as Markdown on standard output, each run's figures on standard
//       error; without --table every table, without --lag each at the gateway's own pace (0)
//       and with it stopped 400 of every 500 ms
//   bench_burst_memory --child key=value ...    one run: one line of key=value figures
// Keys of a run (defaults in RunSpec): transport tcp|rudp, threads, orders (a thread's),
// cancels 0|1, journal 0|1, window (most requests of a thread waiting for their answers, 0
// none), pause_us (after a -6), lag S/P, key:<name>=<value> (a key of the object) and
// init:<name>=<value> (one of Init).
//
// Figures, MB unless named otherwise: made (resident before the object), after, logout and
// released (resident then, over made); arena, inuse and free (glibc's arenas, mallinfo2: the
// bytes all arenas hold from the system, those in blocks in use, those free), thread_arenas
// (of the arena bytes, those of arenas other than the main one: the sending threads'),
// arena_released and inuse_released (after Release); lanes (the journal's lanes, resident),
// history and cq (the reliable-UDP engine's message history and command queue, resident), ring
// (the order ring, resident); calls and refused (calls answered -6), refused_once (requests
// refused at least once), first_refused (the order whose call was the first answered -6, 1 the
// first, 0 none), most_waiting (the most requests sent and unanswered at once, all threads),
// lag_s (last answer or return after the last send), send_s (the sending), load.
//
// A storm run (storm=order|cancel|query, stall_s, ring) instead: `threads` threads send that
// request again at once on each -6 while the simulator is stopped for stall_s seconds, then one
// thread sends `ring` accepted orders, then a quarter of that more (at most 4,096 unanswered).
// Its figures, MB: rss_, fixed_ (the order ring's and the reliable-UDP engine's mappings,
// resident), rest_ (rss_ less fixed_) and heap_ (glibc's heap in use) of base (after a 2 s storm
// that warms the threads' arenas and pages), storm (once the stall's requests are read and
// answered), ring (after the ring of orders) and more (after the quarter ring more); rss_stall
// and heap_stall at the stall's end; refused, accepted (in the stall), storm_s. stall_s=0 leaves
// the storm out: what the orders alone cost. The heartbeat interval is the stall's length (5 s
// at least), so the stall is not taken for a lost gateway.
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <immintrin.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zor_zovuv_ori/zor_zovuv_ori.h>

#include "simulator_program.h"

namespace {

using namespace zor::zovuv_ori;
using Clock = std::chrono::steady_clock;

constexpr char kCust[] = "C001";
constexpr char kCustomerPassword[] = "burst-cust-pass";
const std::string kScript = zor_bench::CustomerScript("burst", "fill_percent = 0\n");
constexpr auto kGiveUp = std::chrono::seconds(600);  // no progress for this long ends a run
constexpr double kMB = 1e6;
// Returns of an order that rests and is confirmed (new, confirmed), and those a taken cancel
// brings (the order's and the cancel's, waiting for the cancel and done).
constexpr int64_t kOrderReturns = 2;
constexpr int64_t kCancelReturns = 4;
// The reliable-UDP engine's command queue: 1 GiB and two pages.
constexpr uint64_t kCommandQueue = (1ull << 30) + 8192;
// The order ring's two mappings: 98-byte records and 4-byte version words of 1,024,000 numbers.
constexpr uint64_t kRingRecords = 1024000ull * 98;
constexpr uint64_t kRingVersions = 1024000ull * 4;

struct RunSpec {
    std::string transport = "tcp";
    int threads = 1;
    int64_t orders = 50000;
    bool cancels = true;
    bool journal = true;
    int64_t window = 0;
    int pause_us = 20;
    int lag_stop_ms = 0;
    int lag_period_ms = 0;
    std::vector<std::pair<std::string, std::string>> keys;       // key:<name>=<value>
    std::vector<std::pair<std::string, std::string>> init_keys;  // init:<name>=<value>
    // A refusal storm of one kind of request (order, cancel, query) instead of a burst: the
    // gateway stopped for stall_s seconds, then `ring` accepted orders.
    std::string storm;
    int stall_s = 20;
    int64_t ring = 1024000;
};

bool ParseSpec(int argc, char** argv, RunSpec& s) {
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
        if (key == "transport" && (value == "tcp" || value == "rudp")) {
            s.transport = value;
        } else if (key == "threads") {
            s.threads = std::max(1, std::atoi(value.c_str()));
        } else if (key == "orders") {
            s.orders = std::max<int64_t>(1, std::atoll(value.c_str()));
        } else if (key == "cancels") {
            s.cancels = value == "1";
        } else if (key == "journal") {
            s.journal = value == "1";
        } else if (key == "window") {
            s.window = std::atoll(value.c_str());
        } else if (key == "pause_us") {
            s.pause_us = std::atoi(value.c_str());
        } else if (key.compare(0, 4, "key:") == 0) {
            s.keys.emplace_back(key.substr(4), value);
        } else if (key.compare(0, 5, "init:") == 0) {
            s.init_keys.emplace_back(key.substr(5), value);
        } else if (key == "storm" && (value == "order" || value == "cancel" || value == "query")) {
            s.storm = value;
        } else if (key == "stall_s") {
            s.stall_s = std::max(0, std::atoi(value.c_str()));
        } else if (key == "ring") {
            s.ring = std::max<int64_t>(0, std::atoll(value.c_str()));
        } else if (key == "lag") {
            if (std::sscanf(value.c_str(), "%d/%d", &s.lag_stop_ms, &s.lag_period_ms) != 2 ||
                s.lag_stop_ms < 0 || s.lag_stop_ms >= s.lag_period_ms) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

int64_t ResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        long long kb = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %lld kB", &kb) == 1) return kb * 1024;
    }
    return 0;
}

// The process's private writable anonymous mappings (/proc/self/smaps): range and resident
// bytes.
struct Mapping {
    uintptr_t from = 0, to = 0;
    int64_t resident = 0;
};
std::vector<Mapping> AnonymousMappings() {
    std::vector<Mapping> out;
    std::ifstream smaps("/proc/self/smaps");
    bool keep = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long from = 0, to = 0, offset = 0;
        char perms[8] = {};
        char path[4096] = {};
        long long kb = 0;
        // A mapping's first line; the fields after it begin with a name and a colon.
        const int got = std::sscanf(line.c_str(), "%llx-%llx %7s %llx %*s %*s %4095s", &from, &to,
                                    perms, &offset, path);
        if (got >= 4) {
            keep = std::strcmp(perms, "rw-p") == 0 && got == 4;
            if (keep) out.push_back({static_cast<uintptr_t>(from), static_cast<uintptr_t>(to), 0});
        } else if (keep && std::sscanf(line.c_str(), "Rss: %lld kB", &kb) == 1) {
            out.back().resident = kb * 1024;
        }
    }
    return out;
}

// Resident bytes of the mappings of exactly one of `sizes` bytes.
int64_t ResidentOfMappings(std::initializer_list<uint64_t> sizes) {
    int64_t total = 0;
    for (const Mapping& m : AnonymousMappings()) {
        for (const uint64_t size : sizes) total += m.to - m.from == size ? m.resident : 0;
    }
    return total;
}

// The kit's rings of `ring` bytes with `reserve` more (the journal's lanes, the reliable-UDP
// engine's message history), resident, each with the mapping it lies in: each ring's mapping
// begins with its header (data one page on, the ring's and the reserve's sizes), found on the
// resident pages. The system may have joined a ring's mapping with others, so its own pages
// are counted by mincore.
struct RingPages {
    uintptr_t mapping = 0;
    int64_t resident = 0;
};
std::vector<RingPages> ResidentRings(uint32_t ring, uint32_t reserve) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t ring_pages = (page + ring + reserve) / page;
    std::vector<RingPages> out;
    for (const Mapping& m : AnonymousMappings()) {
        const size_t pages = (m.to - m.from) / page;
        if (pages < ring_pages) continue;
        std::vector<unsigned char> in(pages);
        if (mincore(reinterpret_cast<void*>(m.from), m.to - m.from, in.data()) != 0) continue;
        for (size_t p = 0; p + ring_pages <= pages; ++p) {
            if ((in[p] & 1) == 0) continue;
            uint32_t header[4];  // data_offset, ext_len, ring_size, reserve_size
            std::memcpy(header, reinterpret_cast<const char*>(m.from + p * page) + 264,
                        sizeof header);
            if (header[0] != page || header[1] != 0 || header[2] != ring || header[3] != reserve) {
                continue;
            }
            RingPages r{m.from, 0};
            for (size_t q = p; q < p + ring_pages; ++q) r.resident += (in[q] & 1) * page;
            out.push_back(r);
            p += ring_pages - 1;
        }
    }
    return out;
}

int64_t Sum(const std::vector<RingPages>& rings) {
    int64_t total = 0;
    for (const RingPages& r : rings) total += r.resident;
    return total;
}

// The command queue's mapping (1 GiB and two pages), resident, without the pages of the
// message history when the system joined the two.
int64_t ResidentCommandQueue(const std::vector<RingPages>& history) {
    int64_t total = 0;
    for (const Mapping& m : AnonymousMappings()) {
        if (m.to - m.from < kCommandQueue || m.to - m.from > kCommandQueue + (64u << 20)) {
            continue;
        }
        total += m.resident;
        for (const RingPages& h : history) total -= h.mapping == m.from ? h.resident : 0;
    }
    return total;
}

// glibc's arenas: what they hold from the system, in use, free, and the part of other arenas
// than the main one (malloc_info's heaps 1 and up).
struct Arenas {
    int64_t arena = 0, inuse = 0, free = 0, threads = 0;
};
Arenas ReadArenas() {
    Arenas a;
    const struct mallinfo2 m = mallinfo2();
    a.arena = static_cast<int64_t>(m.arena);
    a.inuse = static_cast<int64_t>(m.uordblks);
    a.free = static_cast<int64_t>(m.fordblks);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (out == nullptr) return a;
    malloc_info(0, out);
    std::fclose(out);
    std::istringstream xml(text);
    int heap = -1;
    for (std::string line; std::getline(xml, line);) {
        long long bytes = 0;
        if (std::sscanf(line.c_str(), "<heap nr=\"%d\">", &heap) == 1) continue;
        if (line.compare(0, 7, "</heap>") == 0) heap = -1;
        if (heap > 0 &&
            std::sscanf(line.c_str(), "<system type=\"current\" size=\"%lld\"/>", &bytes) == 1) {
            a.threads += bytes;
        }
    }
    free(text);
    return a;
}

double LoadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

int64_t Id(int thread, int64_t i) { return (int64_t{thread} << 32) | i; }

// Counts answers per thread (the request id carries the thread) and keeps each order's number
// for its cancel.
class BurstHandler : public ZORQuantHandler {
public:
    BurstHandler(int threads, int64_t orders)
        : orders_answered(threads), cancels_answered(threads), order_no(threads) {
        for (auto& numbers : order_no) numbers = std::make_unique<std::atomic<int64_t>[]>(orders);
    }
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg* msg, const ZORRspErrorInfo* error,
                               int64_t request_id) override {
        if (error != nullptr && error->error_id != 0) errors.fetch_add(1);
        const int t = static_cast<int>(request_id >> 32);
        order_no[t][request_id & 0xffffffff].store(msg->GetClOrdNo(), std::memory_order_release);
        orders_answered[t].n.fetch_add(1, std::memory_order_release);
        Answered();
    }
    void OnRspCashCancelOrder(const ZORRspCashCancelOrderMsg*, const ZORRspErrorInfo* error,
                              int64_t request_id) override {
        if (error != nullptr && error->error_id != 0) errors.fetch_add(1);
        cancels_answered[request_id >> 32].n.fetch_add(1, std::memory_order_release);
        Answered();
    }
    void OnRtnCashAuctionOrder(const ZORRtnCashAuctionOrderMsg*) override {
        returns.fetch_add(1, std::memory_order_release);
        last_answer_ns.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }

    struct alignas(64) Count {
        std::atomic<int64_t> n{0};
    };
    std::vector<Count> orders_answered, cancels_answered;
    std::vector<std::unique_ptr<std::atomic<int64_t>[]>> order_no;
    std::atomic<int64_t> answers{0}, returns{0}, errors{0}, last_answer_ns{0};

private:
    void Answered() {
        answers.fetch_add(1, std::memory_order_release);
        last_answer_ns.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
};

// Waits, asleep between looks, until `done`; false when `progress` stood still for kGiveUp.
template <class Done, class Progress>
bool WaitFor(const Done& done, const Progress& progress) {
    auto seen = progress();
    Clock::time_point moved = Clock::now();
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        const auto now_seen = progress();
        if (now_seen != seen) {
            seen = now_seen;
            moved = Clock::now();
        } else if (Clock::now() - moved > kGiveUp) {
            return false;
        }
    }
    return true;
}

struct SenderCounts {
    int64_t calls = 0, refused = 0, refused_once = 0, first_refused = 0, most_waiting = 0;
};

// One sending thread: its orders, then a cancel of each once it is answered.
class Sender {
public:
    Sender(ZORZovuvORI& api, BurstHandler& h, const RunSpec& spec, int thread)
        : api_(api), h_(h), spec_(spec), t_(thread) {}

    std::string Run(const ZORCustomerInfo* customer, std::atomic<int64_t>& sent_all) {
        ZORReqCashAuctionOrderMsg* order = zor_bench::NewCustomerOrder(customer, kCustomerPassword);
        ZORReqCashCancelOrderMsg* cancel =
            zor_bench::NewCustomerCancel(customer, kCustomerPassword);
        std::string failed;
        for (int64_t i = 0; i < spec_.orders && failed.empty(); ++i) {
            failed = Send([&] { return api_.ReqCashAuctionOrder(order, Id(t_, i)); }, i, sent_all);
        }
        for (int64_t i = 0; spec_.cancels && i < spec_.orders && failed.empty(); ++i) {
            auto& no = h_.order_no[t_][i];
            if (!WaitFor([&] { return no.load(std::memory_order_acquire) != 0; },
                         [&] { return h_.answers.load(std::memory_order_relaxed); })) {
                failed = "an order's answer did not come";
                break;
            }
            cancel->SetOrigClOrdNo(no.load(std::memory_order_relaxed));
            failed = Send([&] { return api_.ReqCashCancelOrder(cancel, Id(t_, i)); },
                          spec_.orders + i, sent_all);
        }
        ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
        return failed;
    }
    const SenderCounts& counts() const { return counts_; }

private:
    int64_t Answered() const {
        return h_.orders_answered[t_].n.load(std::memory_order_acquire) +
               h_.cancels_answered[t_].n.load(std::memory_order_acquire);
    }

    // Sends request number `nth` of this thread (orders first, then cancels), again after a
    // pause while it is answered -6.
    template <class Call>
    std::string Send(const Call& call, int64_t nth, std::atomic<int64_t>& sent_all) {
        if (spec_.window > 0 &&
            !WaitFor([&] { return nth - Answered() < spec_.window; }, [&] { return Answered(); })) {
            return "answers stopped coming";
        }
        for (bool refused = false;; refused = true) {
            const ZORErrorCodeType code = call();
            ++counts_.calls;
            if (code == 0) break;
            if (code != ZORErrorCode::kConnectionError)
                return "a request answered " + std::to_string(code);
            ++counts_.refused;
            if (!refused) ++counts_.refused_once;
            if (counts_.first_refused == 0 && nth < spec_.orders) counts_.first_refused = nth + 1;
            const Clock::time_point until =
                Clock::now() + std::chrono::microseconds(spec_.pause_us);
            while (Clock::now() < until) _mm_pause();
        }
        const int64_t sent = sent_all.fetch_add(1, std::memory_order_relaxed) + 1;
        counts_.most_waiting =
            std::max(counts_.most_waiting, sent - h_.answers.load(std::memory_order_relaxed));
        return "";
    }

    ZORZovuvORI& api_;
    BurstHandler& h_;
    const RunSpec& spec_;
    const int t_;
    SenderCounts counts_;
};

// Stops the simulator program for S ms of every P ms until stopped itself.
class Lag {
public:
    Lag(pid_t simulator, int stop_ms, int period_ms) {
        if (stop_ms == 0) return;
        thread_ = std::thread([=] {
            while (!done_.load(std::memory_order_relaxed)) {
                kill(simulator, SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(stop_ms));
                kill(simulator, SIGCONT);
                std::this_thread::sleep_for(std::chrono::milliseconds(period_ms - stop_ms));
            }
        });
    }
    ~Lag() { End(); }
    void End() {
        done_.store(true, std::memory_order_relaxed);
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A run's one line: its figures and the load at its start, or why it failed (then 1).
int PrintRun(const std::string& failed, std::map<std::string, double>& f, double load) {
    if (!failed.empty()) {
        std::printf("error: %s\n", failed.c_str());
        return 1;
    }
    f["load"] = load;
    for (const auto& [key, value] : f) std::printf("%s=%.10g ", key.c_str(), value);
    std::printf("\n");
    return 0;
}

int Child(const RunSpec& spec) {
    // The tunables were read at start; the simulator program keeps glibc's defaults.
    unsetenv("GLIBC_TUNABLES");
    std::map<std::string, double> f;
    const double load = LoadAverage();
    const std::string failed = zor_bench::RunAgainstSimulatorProgram(
        "burst_memory", kScript.c_str(),
        [&](const zor_bench::SimulatorProgram& simulator) {
            ZORProperties own;
            zor_bench::SetSimulatorKeys(own, simulator.port(), "burst-gw", "burst-gw-pass",
                                        "burst_memory");
            own.SetValue("is_enable_io_log", spec.journal ? "1" : "0");
            if (spec.transport == "rudp") zor_bench::SetSimulatorRudpKeys(own);
            for (const auto& [key, value] : spec.keys) own.SetValue(key.c_str(), value.c_str());
            BurstHandler handler(spec.threads, spec.orders);
            const int64_t made = ResidentBytes();
            ZORZovuvORI api(&handler, &own);
            const ZORErrorCodeType logged_in =
                zor_bench::LoginCustomer(api, kCust, kCustomerPassword);
            const ZORCustomerInfo* customer = logged_in == 0 ? api.GetCustomerInfo(kCust) : nullptr;
            if (customer == nullptr) return "Login answered " + std::to_string(logged_in);

            std::vector<std::unique_ptr<Sender>> senders;
            std::vector<std::string> failures(spec.threads);
            std::vector<std::thread> threads;
            std::atomic<int64_t> sent_all{0};
            const Clock::time_point start = Clock::now();
            Lag lag(simulator.pid(), spec.lag_stop_ms, spec.lag_period_ms);
            for (int t = 0; t < spec.threads; ++t) {
                senders.push_back(std::make_unique<Sender>(api, handler, spec, t));
                threads.emplace_back([&, t] { failures[t] = senders[t]->Run(customer, sent_all); });
            }
            for (auto& t : threads) t.join();
            const Clock::time_point sent = Clock::now();
            const int64_t requests = spec.threads * spec.orders * (spec.cancels ? 2 : 1);
            const int64_t returns =
                spec.threads * spec.orders * (kOrderReturns + (spec.cancels ? kCancelReturns : 0));
            for (const std::string& failure : failures) {
                if (!failure.empty()) return failure;
            }
            if (!WaitFor(
                    [&] {
                        return handler.answers.load(std::memory_order_acquire) >= requests &&
                               handler.returns.load(std::memory_order_acquire) >= returns;
                    },
                    [&] { return handler.answers.load() + handler.returns.load(); })) {
                return "answers stopped coming: " + std::to_string(handler.answers.load()) +
                       " answers, " + std::to_string(handler.returns.load()) + " returns";
            }
            lag.End();
            if (handler.errors.load() != 0) return std::string("a request was refused");

            SenderCounts all;
            for (const auto& s : senders) {
                const SenderCounts& c = s->counts();
                all.calls += c.calls;
                all.refused += c.refused;
                all.refused_once += c.refused_once;
                all.most_waiting = std::max(all.most_waiting, c.most_waiting);
                if (c.first_refused != 0 &&
                    (all.first_refused == 0 || c.first_refused < all.first_refused))
                    all.first_refused = c.first_refused;
            }
            const Arenas after = ReadArenas();
            f["made"] = made / kMB;
            f["after"] = (ResidentBytes() - made) / kMB;
            f["arena"] = after.arena / kMB;
            f["inuse"] = after.inuse / kMB;
            f["free"] = after.free / kMB;
            f["thread_arenas"] = after.threads / kMB;
            f["lanes"] = Sum(ResidentRings(8u << 20, 4u << 20)) / kMB;
            const std::vector<RingPages> history = ResidentRings(32u << 20, 1u << 20);
            f["history"] = Sum(history) / kMB;
            f["cq"] = ResidentCommandQueue(history) / kMB;
            // The records' and the version words' mappings, apart or joined.
            f["ring"] =
                ResidentOfMappings({kRingRecords, kRingVersions, kRingRecords + kRingVersions}) /
                kMB;
            f["calls"] = static_cast<double>(all.calls);
            f["refused"] = static_cast<double>(all.refused);
            f["refused_once"] = static_cast<double>(all.refused_once);
            f["first_refused"] = static_cast<double>(all.first_refused);
            f["most_waiting"] = static_cast<double>(all.most_waiting);
            f["send_s"] = std::chrono::duration<double>(sent - start).count();
            f["lag_s"] = std::max(
                0.0, (handler.last_answer_ns.load() - sent.time_since_epoch().count()) / 1e9);
            if (api.Logout() != 0) return std::string("Logout failed");
            f["logout"] = (ResidentBytes() - made) / kMB;
            api.Release();
            f["released"] = (ResidentBytes() - made) / kMB;
            const Arenas released = ReadArenas();
            f["arena_released"] = released.arena / kMB;
            f["inuse_released"] = released.inuse / kMB;
            return std::string();
        },
        spec.init_keys);
    return PrintRun(failed, f, load);
}

// ---- a refusal storm: what the refusals leave once they passed ----

// Answers to orders and cancels, all threads together (order-flow queries get none from the
// simulator).
class StormHandler : public ZORQuantHandler {
public:
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg*, const ZORRspErrorInfo*,
                               int64_t) override {
        answers.fetch_add(1, std::memory_order_release);
    }
    void OnRspCashCancelOrder(const ZORRspCashCancelOrderMsg*, const ZORRspErrorInfo*,
                              int64_t) override {
        answers.fetch_add(1, std::memory_order_release);
    }
    std::atomic<int64_t> answers{0};
};

// Bytes in use on glibc's heap, all arenas and the blocks mapped apart.
int64_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

// One thread's request of the storm's kind, and an order to settle with.
class StormRequests {
public:
    StormRequests(ZORZovuvORI& api, const ZORCustomerInfo* customer, const std::string& kind)
        : api_(api), kind_(kind) {
        order_ = zor_bench::NewCustomerOrder(customer, kCustomerPassword);
        cancel_ = zor_bench::NewCustomerCancel(customer, kCustomerPassword);
        cancel_->SetOrigClOrdNo(1);  // no such order: each cancel is answered with a refusal
        query_ = ZORReqCashOrderFlowQueryMsg::NewMessage();
        query_->SetCustId(customer->GetCustId());
        query_->SetAccountId(customer->GetAccountId(0, 0));
        query_->SetMarketId(101);
        query_->SetPassword(kCustomerPassword);
    }
    ~StormRequests() {
        ZORReqCashAuctionOrderMsg::DeleteMessage(order_);
        ZORReqCashCancelOrderMsg::DeleteMessage(cancel_);
        ZORReqCashOrderFlowQueryMsg::DeleteMessage(query_);
    }
    ZORErrorCodeType Send(int64_t id) {
        if (kind_ == "cancel") return api_.ReqCashCancelOrder(cancel_, id);
        if (kind_ == "query") return api_.ReqCashOrderFlowQuery(query_, id);
        return Order(id);
    }
    ZORErrorCodeType Order(int64_t id) { return api_.ReqCashAuctionOrder(order_, id); }
    bool answered() const { return kind_ != "query"; }

private:
    ZORZovuvORI& api_;
    const std::string kind_;
    ZORReqCashAuctionOrderMsg* order_ = nullptr;
    ZORReqCashCancelOrderMsg* cancel_ = nullptr;
    ZORReqCashOrderFlowQueryMsg* query_ = nullptr;
};

// `threads` threads send the kind at once on each -6 while the simulator is stopped for
// `stall` (kill SIGSTOP), each until one of its requests went after it reads again; the
// figures at the stall's end go into `peak`. Adds what went to `accepted`, the answered kind's
// to `expected`.
struct StormCounts {
    int64_t refused = 0, accepted = 0, expected = 0;
};
void Storm(ZORZovuvORI& api, const ZORCustomerInfo* customer, const RunSpec& spec,
           pid_t simulator, std::chrono::milliseconds stall, StormCounts& counts,
           std::map<std::string, double>* peak) {
    std::atomic<bool> resumed{false};
    std::atomic<int64_t> refused{0}, accepted{0};
    bool answered = true;
    std::vector<std::thread> threads;
    kill(simulator, SIGSTOP);
    for (int t = 0; t < spec.threads; ++t) {
        threads.emplace_back([&, t] {
            StormRequests requests(api, customer, spec.storm);
            answered = requests.answered();
            int64_t id = Id(t + 1, 0);
            for (;;) {
                const ZORErrorCodeType code = requests.Send(id);
                if (code == ZORErrorCode::kConnectionError) {
                    refused.fetch_add(1, std::memory_order_relaxed);
                    continue;  // the same request again, at once
                }
                if (code != 0) break;
                accepted.fetch_add(1, std::memory_order_relaxed);
                ++id;
                if (resumed.load(std::memory_order_acquire)) break;
            }
        });
    }
    std::this_thread::sleep_for(stall);
    if (peak != nullptr) {
        (*peak)["rss_stall"] = (ResidentBytes()) / kMB;
        (*peak)["heap_stall"] = HeapInUse() / kMB;
    }
    kill(simulator, SIGCONT);
    resumed.store(true, std::memory_order_release);
    for (auto& t : threads) t.join();
    counts.refused += refused.load();
    counts.accepted += accepted.load();
    if (answered) counts.expected += accepted.load();
}

// Sends `n` orders from this thread, at most `window` unanswered, each -6 again after 20 us.
bool SendOrders(StormRequests& requests, StormHandler& h, int64_t n, int64_t window,
                int64_t& expected) {
    for (int64_t i = 0; i < n; ++i) {
        if (!WaitFor([&] { return expected - h.answers.load(std::memory_order_acquire) < window; },
                     [&] { return h.answers.load(std::memory_order_relaxed); })) {
            return false;
        }
        ZORErrorCodeType code;
        while ((code = requests.Order(Id(0, i))) == ZORErrorCode::kConnectionError) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        if (code != 0) return false;
        ++expected;
    }
    return WaitFor([&] { return h.answers.load(std::memory_order_acquire) >= expected; },
                   [&] { return h.answers.load(std::memory_order_relaxed); });
}

// What the process holds, resident and on the heap, into f[<name>_...]: resident in all, the
// order ring's and the reliable-UDP engine's fixed mappings (resident as traffic reaches their
// pages, never more than their size), and the heap in use.
void StormFigures(std::map<std::string, double>& f, const std::string& name) {
    const std::vector<RingPages> history = ResidentRings(32u << 20, 1u << 20);
    const int64_t fixed =
        ResidentOfMappings({kRingRecords, kRingVersions, kRingRecords + kRingVersions}) +
        Sum(history) + ResidentCommandQueue(history);
    const int64_t rss = ResidentBytes();
    f["rss_" + name] = rss / kMB;
    f["fixed_" + name] = fixed / kMB;
    f["rest_" + name] = (rss - fixed) / kMB;
    f["heap_" + name] = HeapInUse() / kMB;
}

// One storm run: a short storm first (the threads' arenas, the ring's and the queues' pages
// the refusals reach), the figures (base), the storm of stall_s seconds, the figures (storm),
// `ring` accepted orders, the figures (ring).
int StormChild(const RunSpec& spec) {
    unsetenv("GLIBC_TUNABLES");
    std::map<std::string, double> f;
    const double load = LoadAverage();
    const std::string failed = zor_bench::RunAgainstSimulatorProgram(
        "burst_memory", kScript.c_str(),
        [&](const zor_bench::SimulatorProgram& simulator) -> std::string {
            ZORProperties own;
            zor_bench::SetSimulatorKeys(own, simulator.port(), "burst-gw", "burst-gw-pass",
                                        "burst_memory");
            own.SetValue("is_enable_io_log", spec.journal ? "1" : "0");
            own.SetValue("log_level", "3");
            // The heartbeat timeout (three intervals) outlasts the stall: the gateway is stopped,
            // not gone, and answers once it reads again.
            const int64_t beat_ms = std::max<int64_t>(5000, spec.stall_s * 1000);
            own.SetValue("5_heartbeat_interval_milli", std::to_string(beat_ms).c_str());
            if (spec.transport == "rudp") zor_bench::SetSimulatorRudpKeys(own);
            for (const auto& [key, value] : spec.keys) own.SetValue(key.c_str(), value.c_str());
            StormHandler handler;
            ZORZovuvORI api(&handler, &own);
            const ZORErrorCodeType logged_in =
                zor_bench::LoginCustomer(api, kCust, kCustomerPassword);
            const ZORCustomerInfo* customer = logged_in == 0 ? api.GetCustomerInfo(kCust) : nullptr;
            if (customer == nullptr) return "Login answered " + std::to_string(logged_in);
            StormRequests settle(api, customer, "order");
            StormCounts warm, storm;
            // Orders after a storm: answered once all before them were read.
            auto settled = [&](StormCounts& c) {
                return SendOrders(settle, handler, 1000, 1000, c.expected);
            };
            Storm(api, customer, spec, simulator.pid(), std::chrono::milliseconds(2000), warm,
                  nullptr);
            if (!settled(warm)) return std::string("the warm storm's answers stopped coming");
            storm.expected = warm.expected;
            StormFigures(f, "base");
            const Clock::time_point start = Clock::now();
            if (spec.stall_s > 0) {
                Storm(api, customer, spec, simulator.pid(), std::chrono::seconds(spec.stall_s),
                      storm, &f);
            } else {
                f["rss_stall"] = f["rss_base"];
                f["heap_stall"] = f["heap_base"];
            }
            if (!settled(storm)) return std::string("the storm's answers stopped coming");
            f["storm_s"] = std::chrono::duration<double>(Clock::now() - start).count();
            StormFigures(f, "storm");
            int64_t expected = storm.expected;
            if (!SendOrders(settle, handler, spec.ring, 4096, expected)) {
                return std::string("the ring's answers stopped coming");
            }
            StormFigures(f, "ring");
            // A record beside the order ring goes at most a pass of its sweep after it aged.
            if (!SendOrders(settle, handler, spec.ring / 4, 4096, expected)) {
                return std::string("the last orders' answers stopped coming");
            }
            StormFigures(f, "more");
            f["refused"] = static_cast<double>(storm.refused);
            f["accepted"] = static_cast<double>(storm.accepted);
            f["answers"] = static_cast<double>(handler.answers.load());
            f["after"] = f["rss_ring"] - f["rss_base"];  // what every run reports
            if (api.Logout() != 0) return std::string("Logout failed");
            api.Release();
            return std::string();
        },
        spec.init_keys);
    return PrintRun(failed, f, load);
}

// ---- the README's tables, from runs of this program ----

using Figures = std::map<std::string, double>;

struct TableArgs {
    int runs = 2;
    std::string lag;     // S/P, or none
    std::string prefix;  // put before each run's command: environment, taskset
    int stall_s = 20;    // the storm table's stall
};

// Runs `args` (and the table's lag) `a.runs` times, each run's figures also on standard error;
// false after printing why one failed.
bool Runs(const std::string& args, const TableArgs& a, std::vector<Figures>& out,
          const std::string& env = "") {
    out.clear();
    const std::string all = args + (a.lag.empty() ? "" : " lag=" + a.lag);
    for (int r = 0; r < a.runs; ++r) {
        std::vector<std::string> lines;
        std::string error;
        const std::string prefix = env + (env.empty() || a.prefix.empty() ? "" : " ") + a.prefix;
        if (!zor_bench::RunSelf("--child " + all, lines, error, prefix)) {
            std::printf("run %s failed: %s\n", all.c_str(), error.c_str());
            return false;
        }
        Figures f;
        std::istringstream in(lines.back());
        for (std::string pair; in >> pair;) {
            const size_t eq = pair.find('=');
            if (eq != std::string::npos) f[pair.substr(0, eq)] = std::atof(pair.c_str() + eq + 1);
        }
        if (f.count("after") == 0) {
            std::printf("run %s failed: %s\n", all.c_str(), lines.back().c_str());
            return false;
        }
        std::fprintf(stderr, "%s %s:", prefix.c_str(), all.c_str());
        for (const auto& [key, value] : f) std::fprintf(stderr, " %s=%.10g", key.c_str(), value);
        std::fprintf(stderr, "\n");
        out.push_back(f);
    }
    return true;
}

std::string Number(double v, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, std::max(-1e15, std::min(1e15, v)));
    return text;
}

// One figure of each run, "a, b", `value` taking a run's figures.
template <class Value>
std::string Each(size_t runs, const Value& value, int digits = 0) {
    std::string out;
    for (size_t i = 0; i < runs; ++i) out += (i == 0 ? "" : ", ") + Number(value(i), digits);
    return out;
}
std::string Each(const std::vector<Figures>& runs, const std::string& key, int digits = 0) {
    return Each(
        runs.size(), [&](size_t i) { return runs[i].at(key); }, digits);
}

// "lo to hi" of one figure over the runs.
std::string Range(const std::vector<Figures>& runs, const std::string& key, int digits = 0) {
    double lo = 1e300, hi = -1e300;
    for (const auto& f : runs) {
        lo = std::min(lo, f.at(key));
        hi = std::max(hi, f.at(key));
    }
    const std::string l = Number(lo, digits), h = Number(hi, digits);
    return l == h ? l : l + " to " + h;
}

struct Table {
    std::vector<std::string> columns;
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;

    std::vector<std::string>& Row(const std::string& name) {
        for (auto& r : rows) {
            if (r.first == name) return r.second;
        }
        rows.emplace_back(name, std::vector<std::string>());
        return rows.back().second;
    }
    void Print(const std::string& head) const {
        std::printf("\n| %s |", head.c_str());
        for (const auto& c : columns) std::printf(" %s |", c.c_str());
        std::printf("\n|---|");
        for (size_t i = 0; i < columns.size(); ++i) std::printf("---|");
        std::printf("\n");
        for (const auto& [name, cells] : rows) {
            std::printf("| %s |", name.c_str());
            for (const auto& c : cells) std::printf(" %s |", c.c_str());
            std::printf("\n");
        }
        std::fflush(stdout);
    }
};

// The journal's table: threads x 50,000 orders and as many cancels over TCP, journal on and
// off; then journal on minus off again with at most 256 requests of a thread waiting.
bool JournalTable(const TableArgs& a) {
    Table t;
    for (int threads : {1, 2, 3, 4, 8}) {
        t.columns.push_back(std::to_string(threads));
        std::vector<Figures> on, off, on_256, off_256;
        const std::string args = "threads=" + std::to_string(threads);
        if (!Runs(args + " journal=1", a, on) || !Runs(args + " journal=0", a, off) ||
            !Runs(args + " journal=1 window=256", a, on_256) ||
            !Runs(args + " journal=0 window=256", a, off_256)) {
            return false;
        }
        const size_t n = on.size();
        auto diff = [&](const std::string& key) {
            return [&, key](size_t i) { return on[i].at(key) - off[i].at(key); };
        };
        t.Row("resident, journal on / off")
            .push_back(Each(on, "after") + " / " + Each(off, "after"));
        t.Row("journal on minus off").push_back(Each(n, diff("after")));
        t.Row("of it, the journal's lanes").push_back(Each(on, "lanes"));
        t.Row("of it, the arenas' difference").push_back(Each(n, diff("arena")));
        t.Row("of it, the rest (the order ring's difference among it)")
            .push_back(Each(n,
                            [&](size_t i) {
                                return diff("after")(i) - on[i].at("lanes") - diff("arena")(i);
                            }) +
                       " (" + Each(n, diff("ring")) + ")");
        t.Row("arenas, journal on / off").push_back(Each(on, "arena") + " / " + Each(off, "arena"));
        t.Row("most requests waiting at once, on / off")
            .push_back(Each(on, "most_waiting") + " / " + Each(off, "most_waiting"));
        t.Row("last answer after the last send, s, on / off")
            .push_back(Each(on, "lag_s", 1) + " / " + Each(off, "lag_s", 1));
        t.Row("journal on minus off, at most 256 waiting").push_back(Each(n, [&](size_t i) {
            return on_256[i].at("after") - off_256[i].at("after");
        }));
        t.Row("arenas then, on / off")
            .push_back(Each(on_256, "arena") + " / " + Each(off_256, "arena"));
        t.Row("load average at the start")
            .push_back(Range(on, "load") + " / " + Range(off, "load"));
    }
    t.Print("Sending threads");
    return true;
}

// Reliable UDP: one thread, orders and cancels half each, journal off.
bool RudpTable(const TableArgs& a) {
    Table t;
    t.columns = {"after them",
                 "after Logout",
                 "after Release",
                 "of it, the engine's history / command queue",
                 "arenas after them / after Release",
                 "most waiting at once",
                 "last answer after the last send, s",
                 "load"};
    for (int64_t requests : {40000, 80000, 200000}) {
        std::vector<Figures> runs;
        if (!Runs("transport=rudp journal=0 orders=" + std::to_string(requests / 2), a, runs))
            return false;
        t.rows.emplace_back(
            std::to_string(requests),
            std::vector<std::string>{
                Each(runs, "after"), Each(runs, "logout"), Each(runs, "released"),
                Each(runs, "history") + " / " + Each(runs, "cq", 1),
                Each(runs, "arena") + " / " + Each(runs, "arena_released"),
                Each(runs, "most_waiting"), Each(runs, "lag_s", 1), Range(runs, "load")});
    }
    t.Print("Requests");
    return true;
}

// TCP's send queue: one thread's burst of orders, every -6 sent again after 20 us, journal on
// (the default) and off.
bool RefusalTable(const TableArgs& a) {
    Table t;
    t.columns = {"`1_socket_send_buffer_size`",
                 "journal",
                 "First -6 at order",
                 "calls answered -6, of all calls",
                 "orders refused at least once",
                 "most orders waiting",
                 "load"};
    struct Row {
        int64_t orders;
        int sndbuf;
    };
    for (const Row& r : {Row{10000, 8192}, Row{50000, 8192}, Row{100000, 8192}, Row{200000, 8192},
                         Row{200000, 1024}, Row{200000, 64}}) {
        for (const bool journal : {true, false}) {
            std::vector<Figures> runs;
            const std::string args = "cancels=0 orders=" + std::to_string(r.orders) +
                                     " journal=" + (journal ? "1" : "0") +
                                     " key:1_socket_send_buffer_size=" + std::to_string(r.sndbuf);
            if (!Runs(args, a, runs)) return false;
            for (auto& f : runs) {
                f["of_calls"] = 100.0 * f["refused"] / f["calls"];
                f["once"] = 100.0 * f["refused_once"] / static_cast<double>(r.orders);
            }
            std::string first;
            for (const Figures& f : runs) {
                first += (first.empty() ? "" : ", ") +
                         (f.at("first_refused") == 0 ? "none" : Number(f.at("first_refused"), 0));
            }
            t.rows.emplace_back(
                std::to_string(r.orders),
                std::vector<std::string>{std::to_string(r.sndbuf), journal ? "on" : "off", first,
                                         Range(runs, "of_calls", 1) + " %",
                                         Range(runs, "once", 2) + " %", Range(runs, "most_waiting"),
                                         Range(runs, "load")});
        }
    }
    t.Print("Orders in the burst");
    return true;
}

// What glibc.malloc.mxfast=0 leaves of the journal's bursts, against glibc's defaults.
bool MxfastTable(const TableArgs& a) {
    Table t;
    for (int threads : {1, 3, 8}) {
        t.columns.push_back(std::to_string(threads));
        std::vector<Figures> plain, mxfast;
        const std::string args = "threads=" + std::to_string(threads) + " journal=1";
        if (!Runs(args, a, plain) ||
            !Runs(args, a, mxfast, "GLIBC_TUNABLES=glibc.malloc.mxfast=0")) {
            return false;
        }
        for (const auto& [name, runs] :
             {std::pair<std::string, std::vector<Figures>*>{"", &plain}, {"mxfast=0: ", &mxfast}}) {
            t.Row(name + "arenas (in use)")
                .push_back(Each(*runs, "arena", 1) + " (" + Each(*runs, "inuse", 1) + ")");
            t.Row(name + "of them, the sending threads' arenas")
                .push_back(Each(*runs, "thread_arenas", 1));
            t.Row(name + "arenas after Release").push_back(Each(*runs, "arena_released", 1));
            t.Row(name + "most requests waiting at once").push_back(Each(*runs, "most_waiting"));
        }
    }
    t.Print("Sending threads, journal on");
    return true;
}

// Refusal storms: each kind resent at once on each -6 by 1 and 8 threads against a gateway
// stopped for `stall_s` seconds, over TCP and reliable UDP, journal off; what the process holds
// before, after the storm and after a ring of accepted orders, beside the same run without the
// storm (what the ring of orders alone costs: the set of answered orders, kept all day).
bool StormTable(const TableArgs& a, int stall_s) {
    Table t;
    t.columns = {"threads",
                 "refusals (accepted) in the stall",
                 "heap before, MB",
                 "heap over it at the stall's end / after the storm / after a ring of orders / "
                 "after a quarter ring more, MB",
                 "rest before, MB",
                 "rest over it after the storm / after a ring and a quarter of orders, MB",
                 "load"};
    struct Row {
        const char* kind;
        int threads;
        int stall_s;
    };
    const std::vector<Row> rows = {{"order", 1, 0},       {"order", 1, stall_s},
                                   {"order", 8, stall_s},  {"cancel", 1, stall_s},
                                   {"cancel", 8, stall_s}, {"query", 1, stall_s},
                                   {"query", 8, stall_s}};
    for (const std::string transport : {"tcp", "rudp"}) {
        for (const Row& r : rows) {
            std::vector<Figures> runs;
            const std::string args = std::string("storm=") + r.kind + " transport=" + transport +
                                     " threads=" + std::to_string(r.threads) +
                                     " journal=0 stall_s=" + std::to_string(r.stall_s);
            if (!Runs(args, a, runs)) return false;
            // What a figure holds over the same figure before the storm.
            auto over = [&](const std::vector<std::string>& keys, const std::string& base) {
                std::string out;
                for (const std::string& key : keys) {
                    out += (out.empty() ? "" : " / ") +
                           Each(
                               runs.size(),
                               [&](size_t i) { return runs[i].at(key) - runs[i].at(base); }, 2);
                }
                return out;
            };
            t.rows.emplace_back(
                transport + ", " + (r.stall_s == 0 ? std::string("no storm (orders)") : r.kind),
                std::vector<std::string>{
                    std::to_string(r.threads),
                    Each(runs, "refused") + " (" + Each(runs, "accepted") + ")",
                    Each(runs, "heap_base", 1),
                    over({"heap_stall", "heap_storm", "heap_ring", "heap_more"}, "heap_base"),
                    Each(runs, "rest_base", 1), over({"rest_storm", "rest_more"}, "rest_base"),
                    Range(runs, "load", 1)});
        }
    }
    t.Print("Transport, request");
    return true;
}

// The options go into the runs' shell commands: digits and their separators only.
bool LagText(const std::string& text) {
    int stop = 0, period = 0, end = 0;
    return text == "0" || (std::sscanf(text.c_str(), "%d/%d%n", &stop, &period, &end) == 2 &&
                           end == static_cast<int>(text.size()) && stop >= 0 && stop < period);
}
bool CpuListText(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789,-") == std::string::npos;
}

bool RunTable(const std::string& name, const TableArgs& a) {
    std::printf("\n%s: %d runs each%s%s; %u CPUs, load average %.1f\n", name.c_str(), a.runs,
                a.lag.empty() ? ", the gateway at its own pace"
                              : (", the gateway stopped " + a.lag + " ms").c_str(),
                a.prefix.empty() ? "" : (", runs under `" + a.prefix + "`").c_str(),
                std::thread::hardware_concurrency(), LoadAverage());
    if (name == "journal") return JournalTable(a);
    if (name == "rudp") return RudpTable(a);
    if (name == "refusals") return RefusalTable(a);
    if (name == "mxfast") return MxfastTable(a);
    if (name == "storm") return StormTable(a, a.stall_s);
    std::printf("no table %s\n", name.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) {
        RunSpec spec;
        if (!ParseSpec(argc - 2, argv + 2, spec)) {
            std::printf("error: bad run keys\n");
            return 2;
        }
        return spec.storm.empty() ? Child(spec) : StormChild(spec);
    }
    TableArgs a;
    std::vector<std::string> tables;
    std::vector<std::string> lags;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--table" && i + 1 < argc) {
            tables.push_back(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            a.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--lag" && i + 1 < argc && LagText(argv[i + 1])) {
            lags.push_back(argv[++i]);
        } else if (arg == "--stall" && i + 1 < argc) {
            a.stall_s = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--cpus" && i + 1 < argc && CpuListText(argv[i + 1])) {
            a.prefix = std::string("taskset -c ") + argv[++i];
        } else {
            std::printf(
                "usage: bench_burst_memory [--table journal|rudp|refusals|mxfast|storm]...\n"
                "         [--runs N] [--lag S/P|0]... [--cpus LIST] [--stall S]\n"
                "  Without --table every table; without --lag each at the gateway's own pace (0)\n"
                "  and with the gateway stopped 400 of every 500 ms. --cpus runs the program and\n"
                "  the simulator on those CPUs (taskset -c LIST). The storm table (not among\n"
                "  the defaults) stops the gateway for S seconds (--stall, 20).\n");
            return 2;
        }
    }
    if (tables.empty()) tables = {"journal", "rudp", "refusals", "mxfast"};
    // A storm stops the gateway itself: no lag beside it.
    const bool storms_only = tables == std::vector<std::string>{"storm"};
    if (lags.empty()) lags = storms_only ? std::vector<std::string>{""} : std::vector<std::string>{"", "400/500"};
    bool ok = true;
    for (const std::string& lag : lags) {
        a.lag = lag == "0" ? "" : lag;
        for (const std::string& name : tables) ok = RunTable(name, a) && ok;
    }
    return ok ? 0 : 1;
}
