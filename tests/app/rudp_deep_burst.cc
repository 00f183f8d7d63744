// A burst into a deep reliable-UDP window, as an application sends one: the library through its
// public API, 13_threshold_num above the burst, one thread sending cash orders as fast as the
// calls return and a cancel for 9 in 10 of the answered ones, against the gateway simulator
// program on 127.0.0.1, both processes on two CPUs of this process's own set. Once as it is,
// once with the gateway stopped (SIGSTOP) for three heartbeat intervals mid-burst and then
// resumed. The connection must never end (no OnRecovering, one connection at the gateway and no
// silence judged there), every accepted order and cancel must be answered exactly once, and the
// library's heartbeats must leave at most 1.5 intervals apart and none half an interval behind
// the beat, as a relay in front of the gateway's control port sees them on the wire (the
// messages go to its data port directly), and reach the gateway's engine, none lost at its socket
// (as that engine logged them, through TUK_RUDP_LOG_PATH). Each case is a process of its own (this
// program again, --child), with a gateway and a relay of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/simulator_client.h"
#include "tests/app/simulator_program.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_req_messages.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace {

using namespace zor::zovuv_ori;
using namespace std::chrono_literals;

struct Case {
    const char* name;
    bool gateway_stops;
};

const Case kCases[] = {
    {"deep window", false},
    {"deep window, the gateway stopped mid-burst", true},
};

// Orders of the burst; with a cancel for 9 in 10 of them the window holds at most twice that.
// Enough that heartbeats queued behind the resends of a window this deep fall seconds behind
// their beat on two CPUs; about 15 s a case in the sanitizer tree.
constexpr long kOrders = 15000;
// Over reliable UDP the library's heartbeats are its engine's, once a second whatever
// 5_heartbeat_interval_milli says (that sets the silence after which the gateway is left).
constexpr int64_t kHeartbeatMs = 1000;
constexpr int64_t kStopMs = 3 * kHeartbeatMs;
// A silence of three of them, 6 s, outlasts the stop with room.
constexpr int kSessionHeartbeatMs = 2000;

int64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Answers by request id: orders 0..kOrders-1, their cancels kOrders on. Each answered order
// whose count is not a multiple of 10 is queued for its cancel.
class Answers : public ZORQuantHandler {
public:
    Answers() : orders_(kOrders), cancels_(kOrders) {}

    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg* msg, const ZORRspErrorInfo*,
                               int64_t id) override {
        if (!Count(orders_, id)) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (++answered_orders_ % 10 != 0 && msg != nullptr && msg->GetClOrdNo() != 0)
            to_cancel_.push_back(msg->GetClOrdNo());
        answered_.notify_all();
    }
    void OnRspCashCancelOrder(const ZORRspCashCancelOrderMsg*, const ZORRspErrorInfo*,
                              int64_t id) override {
        if (!Count(cancels_, id - kOrders)) return;
        std::lock_guard<std::mutex> lock(mutex_);
        ++answered_cancels_;
        answered_.notify_all();
    }
    void OnRecovering(const char*) override { recoveries.fetch_add(1); }

    // The order numbers answered since the last call, to cancel.
    std::deque<int64_t> TakeToCancel() {
        std::deque<int64_t> out;
        std::lock_guard<std::mutex> lock(mutex_);
        out.swap(to_cancel_);
        return out;
    }
    // Waits at most `slice` for `orders` and `cancels` to be answered with none left to cancel
    // (true), returning early when there is something to cancel.
    bool WaitAnswered(long orders, long cancels, std::chrono::milliseconds slice) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto done = [&] {
            return answered_orders_ >= orders && answered_cancels_ >= cancels && to_cancel_.empty();
        };
        answered_.wait_for(lock, slice, [&] { return done() || !to_cancel_.empty(); });
        return done();
    }
    long answered_orders() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answered_orders_;
    }
    long answered_cancels() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answered_cancels_;
    }

    std::atomic<long> twice{0};   // answers of a request answered before
    std::atomic<long> strays{0};  // answers of ids never sent
    std::atomic<long> recoveries{0};

private:
    // Counts an answer of `index` in `counts`: false when it is a repeat or out of range.
    bool Count(std::vector<std::atomic<uint8_t>>& counts, int64_t index) {
        if (index < 0 || index >= static_cast<int64_t>(counts.size())) {
            strays.fetch_add(1);
            return false;
        }
        if (counts[static_cast<size_t>(index)].fetch_add(1) != 0) {
            twice.fetch_add(1);
            return false;
        }
        return true;
    }

    std::vector<std::atomic<uint8_t>> orders_, cancels_;
    std::mutex mutex_;
    std::condition_variable answered_;
    long answered_orders_ = 0;
    long answered_cancels_ = 0;
    std::deque<int64_t> to_cancel_;
};

// A relay on 127.0.0.1 in front of the gateway's control port, noting when each heartbeat of
// the library reached it (the kernel's receive time, whenever the relay gets to run): what
// reaches its port goes to the gateway, from a socket of its own; what reaches that socket goes
// to the first sender on its port (the library's control socket). What its socket for the
// library dropped for want of room is counted: a heartbeat lost there would look like a late
// one. (The gateway's acknowledgements it drops are a lossy path, which the engines outlive.)
class HeartbeatTap {
public:
    explicit HeartbeatTap(uint16_t gateway_port) {
        gateway_.sin_family = AF_INET;
        gateway_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        gateway_.sin_port = htons(gateway_port);
        for (int* fd : {&client_fd_, &gateway_fd_}) {
            *fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in any = gateway_;
            any.sin_port = 0;
            const int room = 8 << 20, on = 1;
            // Beyond net.core.rmem_max where this process may.
            if (setsockopt(*fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
                setsockopt(*fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
            setsockopt(*fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
            setsockopt(*fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
            if (*fd < 0 || bind(*fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return;
        }
        sockaddr_in at{};
        socklen_t len = sizeof at;
        getsockname(client_fd_, reinterpret_cast<sockaddr*>(&at), &len);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~HeartbeatTap() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        for (int fd : {client_fd_, gateway_fd_}) {
            if (fd >= 0) close(fd);
        }
    }
    HeartbeatTap(const HeartbeatTap&) = delete;
    HeartbeatTap& operator=(const HeartbeatTap&) = delete;

    // 0 when it could not open its sockets.
    uint16_t port() const { return port_; }
    // CLOCK_MONOTONIC, ns.
    std::vector<int64_t> Heartbeats() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heartbeats_;
    }
    // Datagrams of the library its socket dropped, as the kernel last said.
    uint32_t dropped() const { return dropped_.load(); }

private:
    void Run() {
        char buf[65536];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(uint32_t))];
        sockaddr_in client{};
        bool have_client = false;
        while (!stop_.load()) {
            pollfd p[2] = {{client_fd_, POLLIN, 0}, {gateway_fd_, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0) continue;
            for (int side = 0; side < 2; ++side) {
                if ((p[side].revents & POLLIN) == 0) continue;
                // What the socket holds, a bounded share of it, then poll again.
                for (int i = 0; i < 256; ++i) {
                    sockaddr_in from{};
                    iovec iov{buf, sizeof buf};
                    msghdr m{};
                    m.msg_name = &from;
                    m.msg_namelen = sizeof from;
                    m.msg_iov = &iov;
                    m.msg_iovlen = 1;
                    m.msg_control = control;
                    m.msg_controllen = sizeof control;
                    const ssize_t n = recvmsg(p[side].fd, &m, MSG_DONTWAIT);
                    if (n < 0) break;
                    int64_t received = MonotonicNs();
                    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
                        if (c->cmsg_level != SOL_SOCKET) continue;
                        if (c->cmsg_type == SO_RXQ_OVFL && side == 0) {
                            uint32_t drops = 0;
                            std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
                            dropped_.store(drops);
                        } else if (c->cmsg_type == SCM_TIMESTAMPNS) {
                            timespec at{}, real{};
                            std::memcpy(&at, CMSG_DATA(c), sizeof at);
                            clock_gettime(CLOCK_REALTIME, &real);
                            // The kernel stamps the real-time clock: as long before now.
                            received -=
                                (static_cast<int64_t>(real.tv_sec) - at.tv_sec) * 1000000000 +
                                (real.tv_nsec - at.tv_nsec);
                        }
                    }
                    if (side == 1) {
                        if (have_client)
                            sendto(client_fd_, buf, static_cast<size_t>(n), 0,
                                   reinterpret_cast<const sockaddr*>(&client), sizeof client);
                        continue;
                    }
                    if (!have_client) {
                        client = from;
                        have_client = true;
                    }
                    uint32_t type = 0;
                    if (n >= 4) std::memcpy(&type, buf, sizeof type);
                    // The engine's heartbeat: type 5, 24 bytes.
                    if (type == 5 && n == 24) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        heartbeats_.push_back(received);
                    }
                    sendto(gateway_fd_, buf, static_cast<size_t>(n), 0,
                           reinterpret_cast<const sockaddr*>(&gateway_), sizeof gateway_);
                }
            }
        }
    }

    int client_fd_ = -1;
    int gateway_fd_ = -1;
    sockaddr_in gateway_{};
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> dropped_{0};
    std::mutex mutex_;
    std::vector<int64_t> heartbeats_;
    std::thread thread_;
};

// What a case's process reports, as key=value lines in <dir>/result.
using Result = std::map<std::string, int64_t>;

// The case's process: login, the burst, every answer; the gateway stopped meanwhile if the case
// says so.
int RunChild(const Case& c, uint16_t port, pid_t gateway, const std::string& dir) {
    ZORProperties init;
    for (const char* key : {"common_log_path", "indicator_log_path", "io_log_path"}) {
        init.SetValue(key, (dir + "/logs/").c_str());
    }
    init.SetValue("1_latency_backup_dir", (dir + "/latency").c_str());
    if (ZORZovuvORI::Init(&init) != 0) return 3;
    zor_app::Settings settings = zor_app::ClientSettings(port, true);
    settings.insert(settings.end(),
                    {{"is_enable_io_log", "0"},
                     {"13_threshold_num", std::to_string(2 * kOrders + 1000)},
                     {"5_heartbeat_interval_milli", std::to_string(kSessionHeartbeatMs)}});
    Answers answers;
    ZORZovuvORI* api = zor_app::NewObject(answers, settings);
    if (zor_app::LogIn(*api) != 0) return 4;
    ZORReqCashAuctionOrderMsg* order = zor_app::NewOrder();
    ZORReqCashCancelOrderMsg* cancel = ZORReqCashCancelOrderMsg::NewMessage();
    cancel->SetCustId("C001");
    cancel->SetFundAccountId("F001");
    cancel->SetBranchId("B01");
    cancel->SetAccountId("A0001");
    cancel->SetPassword("cust-pass");
    cancel->SetMarketId(101);

    Result r;
    long orders = 0, cancels = 0, refused = 0, failed = 0;
    const auto sent = [&](int32_t code, long& accepted) {
        if (code == 0) {
            ++accepted;
        } else if (code == ZORErrorCode::kConnectionError) {
            ++refused;  // the send queue full: not accepted, not sent again
        } else {
            ++failed;
        }
    };
    const auto send_cancels = [&] {
        for (int64_t no : answers.TakeToCancel()) {
            cancel->SetOrigClOrdNo(no);
            sent(api->ReqCashCancelOrder(cancel, kOrders + cancels), cancels);
        }
    };
    // Once half the orders are out: the other half go to a gateway that reads nothing, each of
    // them waiting for its acknowledgement through the stop.
    std::thread stopper;
    const auto stop_halfway = [&] {
        if (!c.gateway_stops || stopper.joinable() || orders < kOrders / 2) return;
        kill(gateway, SIGSTOP);
        // The stop is the scenario itself: a time to lie still, not a wait for an event.
        stopper = std::thread([gateway] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopMs));
            kill(gateway, SIGCONT);
        });
    };
    r["start_ns"] = MonotonicNs();
    for (long id = 0; id < kOrders; ++id) {
        sent(api->ReqCashAuctionOrder(order, id), orders);
        send_cancels();
        stop_halfway();
    }
    r["orders_ns"] = MonotonicNs();
    // Until every accepted order and cancel is answered, or answers stop coming.
    const auto quiet = zor_test::Scaled(std::chrono::milliseconds(20s));
    auto progress = std::chrono::steady_clock::now();
    long seen = -1;
    for (;;) {
        send_cancels();
        stop_halfway();
        if (answers.WaitAnswered(orders, cancels, 50ms)) break;
        const long now_seen = answers.answered_orders() + answers.answered_cancels();
        if (now_seen != seen) {
            seen = now_seen;
            progress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - progress > quiet) {
            break;
        }
    }
    r["end_ns"] = MonotonicNs();
    if (stopper.joinable()) stopper.join();
    r["answered_orders"] = answers.answered_orders();
    r["answered_cancels"] = answers.answered_cancels();
    ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
    // Callbacks end here: a repeat or a recovery after the last answer is counted too.
    api->Release();
    delete api;
    r["orders"] = orders;
    r["cancels"] = cancels;
    r["refused"] = refused;
    r["failed"] = failed;
    r["twice"] = answers.twice.load();
    r["strays"] = answers.strays.load();
    r["recoveries"] = answers.recoveries.load();
    std::ofstream out(dir + "/result");
    for (const auto& [key, value] : r) out << key << "=" << value << "\n";
    return 0;
}

Result ReadResult(const std::string& path) {
    Result r;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) r[line.substr(0, eq)] = std::atoll(line.c_str() + eq + 1);
    }
    return r;
}

// What the gateway's engine logged: when it took each heartbeat of the library (one connection
// a case), the connections it made and the silences it judged.
struct GatewayLog {
    std::vector<int64_t> heartbeats;
    int connections = 0;
    int silences = 0;
};

GatewayLog ReadGatewayLog(const std::string& path) {
    GatewayLog g;
    std::ifstream in(path);
    std::string line;
    const std::string beat = "receive heartbeat now <";
    while (std::getline(in, line)) {
        const size_t at = line.find(beat);
        if (at != std::string::npos)
            g.heartbeats.push_back(std::atoll(line.c_str() + at + beat.size()));
        if (line.find("> is available") != std::string::npos) ++g.connections;
        if (line.find("heartbeat timeout, last_recv_hbt") != std::string::npos) ++g.silences;
    }
    return g;
}

// The resends of the library's engine, as its indicator log in `dir` last counted them (every few
// seconds); -1 when it has none.
int64_t Resends(const std::string& dir) {
    const std::string key = "\"process_retrans_timer_nr\": \"";
    int64_t most = -1;
    std::error_code ec;
    for (const auto& file : std::filesystem::directory_iterator(dir, ec)) {
        if (file.path().filename().string().find("indicator") == std::string::npos) continue;
        std::ifstream in(file.path());
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find(key);
            if (at != std::string::npos)
                most = std::max<int64_t>(most, std::atoll(line.c_str() + at + key.size()));
        }
    }
    return most;
}

// The library's heartbeats from `from` to `to`, ms: the longest time between two, the bounds
// counted as heartbeats, and how far one fell behind the beat the first of them set (a late
// heartbeat that moves the later ones back).
struct Beat {
    int64_t longest_gap_ms = 0;
    int64_t behind_ms = 0;
};

Beat Measure(std::vector<int64_t> beats, int64_t from, int64_t to) {
    beats.erase(
        std::remove_if(beats.begin(), beats.end(), [&](int64_t t) { return t <= from || t >= to; }),
        beats.end());
    std::sort(beats.begin(), beats.end());
    Beat b;
    for (size_t i = 0; i < beats.size(); ++i) {
        const int64_t behind =
            beats[i] - beats[0] - static_cast<int64_t>(i) * kHeartbeatMs * 1000000;
        b.behind_ms = std::max(b.behind_ms, behind / 1000000);
    }
    beats.insert(beats.begin(), from);
    beats.push_back(to);
    for (size_t i = 1; i < beats.size(); ++i)
        b.longest_gap_ms = std::max(b.longest_gap_ms, (beats[i] - beats[i - 1]) / 1000000);
    return b;
}

long CountBefore(const std::vector<int64_t>& times, int64_t until) {
    return static_cast<long>(
        std::count_if(times.begin(), times.end(), [&](int64_t t) { return t < until; }));
}

// Two CPUs of this process's own set (the last two), for it and every process it starts; one
// when it has only one.
std::string PinToTwoCpus() {
    cpu_set_t own;
    CPU_ZERO(&own);
    if (sched_getaffinity(0, sizeof own, &own) != 0) return "?";
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &own)) cpus.push_back(cpu);
    }
    cpu_set_t two;
    CPU_ZERO(&two);
    std::string names;
    for (size_t i = cpus.size() > 2 ? cpus.size() - 2 : 0; i < cpus.size(); ++i) {
        CPU_SET(cpus[i], &two);
        names += (names.empty() ? "" : ",") + std::to_string(cpus[i]);
    }
    if (sched_setaffinity(0, sizeof two, &two) != 0) return "?";
    return names;
}

// What went wrong in a case, from what its process reported, what the gateway's engine logged
// the heartbeats on the wire (`relay_drops`: the library's datagrams the relay dropped) and the
// library's resends.
std::vector<std::string> Faults(const Result& r, const GatewayLog& g,
                                const std::vector<int64_t>& beats, uint32_t relay_drops,
                                int64_t resends) {
    const auto at = [&](const char* key) {
        const auto it = r.find(key);
        return it == r.end() ? int64_t{-1} : it->second;
    };
    const auto n = [&](const char* key) { return std::to_string(at(key)); };
    std::vector<std::string> faults;
    if (r.empty()) return {"the client's process reported nothing"};
    if (at("recoveries") != 0 || g.connections != 1 || g.silences != 0)
        faults.push_back("the connection ended: " + n("recoveries") + " OnRecovering, " +
                         std::to_string(g.connections) + " connections at the gateway, " +
                         std::to_string(g.silences) + " silences judged there");
    if (at("answered_orders") != at("orders") || at("answered_cancels") != at("cancels") ||
        at("twice") != 0 || at("strays") != 0)
        faults.push_back("answered " + n("answered_orders") + " of " + n("orders") + " orders, " +
                         n("answered_cancels") + " of " + n("cancels") + " cancels, " + n("twice") +
                         " twice, " + n("strays") + " of requests never sent");
    // A window as deep as the burst refuses none; the cancels need answered orders.
    if (at("orders") != kOrders || at("failed") != 0 || at("cancels") < kOrders / 2)
        faults.push_back("accepted " + n("orders") + " orders and " + n("cancels") +
                         " cancels; refused " + n("refused") + " with -6, " + n("failed") +
                         " otherwise");
    // A request is resent when the gateway dropped it for want of room (through the stop, or
    // falling behind), about once, twice if it came too far ahead of one missed: a timer per
    // request in flight that resent each many times over would exceed that.
    const int64_t requests = std::max<int64_t>(at("orders") + at("cancels"), 1);
    if (resends < 0 || resends > 3 * requests)
        faults.push_back("the library resent " + std::to_string(resends) + " times for " +
                         std::to_string(requests) + " requests");
    if (relay_drops != 0)
        faults.push_back("the relay dropped " + std::to_string(relay_drops) +
                         " datagrams of the library: its heartbeats are not all measured");
    // Each at most half an interval late: not behind the others, nor behind the beat.
    const Beat b = Measure(beats, at("start_ns"), at("end_ns"));
    if (b.longest_gap_ms > kHeartbeatMs * 3 / 2 || b.behind_ms > kHeartbeatMs / 2)
        faults.push_back("heartbeats left " + std::to_string(b.longest_gap_ms) + " ms apart, one " +
                         std::to_string(b.behind_ms) + " ms behind the beat");
    // Each one on the wire a second before the burst ended was taken by then, the stop
    // long over: none was lost at the gateway's socket.
    const long sent = CountBefore(beats, at("end_ns") - kHeartbeatMs * 1000000);
    const long taken = CountBefore(g.heartbeats, at("end_ns"));
    if (taken < sent)
        faults.push_back("the gateway took " + std::to_string(taken) + " of the " +
                         std::to_string(sent) + " heartbeats sent");
    return faults;
}

bool RunCase(const char* self, const Case& c, int index, const std::string& root,
             const std::string& script) {
    const std::string dir = root + "/case" + std::to_string(index);
    std::filesystem::create_directories(dir + "/logs");
    zor_app::Simulator gateway(dir, "gateway");
    // Its engine's log, every line; this process's own was settled when the library loaded.
    setenv("TUK_RUDP_LOG_PATH", (dir + "/gateway_engine.log").c_str(), 1);
    const bool started = gateway.Start(script, 0);
    unsetenv("TUK_RUDP_LOG_PATH");
    if (!started) return false;
    const pid_t gateway_pid = gateway.pid();
    HeartbeatTap tap(gateway.port());
    if (tap.port() == 0) return false;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string index_text = std::to_string(index);
        const std::string port_text = std::to_string(tap.port());
        const std::string pid_text = std::to_string(gateway_pid);
        execl(self, self, "--child", index_text.c_str(), port_text.c_str(), pid_text.c_str(),
              dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{pidfd, POLLIN, 0};
    const int bound = static_cast<int>(zor_test::Scaled(std::chrono::milliseconds(150s)).count());
    const bool in_time = pidfd >= 0 && poll(&ended, 1, bound) == 1;
    if (!in_time) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (pidfd >= 0) close(pidfd);
    kill(gateway_pid, SIGCONT);
    const int gateway_status = gateway.Stop();
    const Result r = ReadResult(dir + "/result");
    const GatewayLog g =
        ReadGatewayLog(dir + "/gateway_engine_" + std::to_string(gateway_pid) + ".log");
    const std::vector<int64_t> beats = tap.Heartbeats();
    const int64_t resends = Resends(dir + "/logs");
    std::vector<std::string> faults = Faults(r, g, beats, tap.dropped(), resends);
    if (!in_time || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        faults.push_back("the client's process ended with " + std::to_string(status));
    if (gateway_status != 0)
        faults.push_back("the gateway ended with " + std::to_string(gateway_status));
    const auto at = [&](const char* key) {
        const auto it = r.find(key);
        return it == r.end() ? int64_t{0} : it->second;
    };
    const Beat b = Measure(beats, at("start_ns"), at("end_ns"));
    std::printf(
        "%s: %s: %ld orders (sent in %.1f s) and %ld cancels answered in %.1f s, %zu heartbeats, "
        "%ld ms apart at most, %ld ms behind the beat at most, %ld resends\n",
        faults.empty() ? "ok" : "FAILED", c.name, static_cast<long>(at("orders")),
        static_cast<double>(at("orders_ns") - at("start_ns")) / 1e9,
        static_cast<long>(at("cancels")), static_cast<double>(at("end_ns") - at("start_ns")) / 1e9,
        beats.size(), static_cast<long>(b.longest_gap_ms), static_cast<long>(b.behind_ms),
        static_cast<long>(resends));
    for (const std::string& f : faults) std::printf("  %s\n", f.c_str());
    return faults.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
        return RunChild(kCases[std::atoi(argv[2])], static_cast<uint16_t>(std::atoi(argv[3])),
                        static_cast<pid_t>(std::atoi(argv[4])), argv[5]);
    }
    // Before any thread or process: what follows inherits the two CPUs.
    std::printf("on CPUs %s\n", PinToTwoCpus().c_str());
    char made[] = "/tmp/zor_app_deep_XXXXXX";
    if (mkdtemp(made) == nullptr) return 2;
    const std::string root = made;
    const std::string script = root + "/gateway_script.txt";
    // Each order answered alone, and left open for its cancel: the gateway's answers do not
    // stretch the burst.
    std::ofstream(script) << zor_app::kSimulatorScript << "confirm_orders = 0\nfill_percent = 0\n";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 2;
    self[n] = '\0';
    int failed = 0;
    for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
        if (!RunCase(self, kCases[i], i, root, script)) ++failed;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return failed == 0 ? 0 : 1;
}
