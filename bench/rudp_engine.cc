// The reliable-UDP engine on loopback against raw kernel UDP, in one run.
//
// Ping-pong: a client sends one message and waits for its echo; the round trip is timed per
// message. Raw: two non-blocking UDP sockets, both sides busy-polling recv. Engine: two
// engines with their threads busy-polling, the echo sent from the server's receive thread in
// OnMessage. BM_EnginePingPong's "x_raw_p50" counter is its p50 over the raw p50 of the same
// size (run first); "rtt_ns_p50"/"rtt_ns_p99" are the percentiles; "send_call_ns_p50" is the
// part of a round trip spent in the client's send call (sendto for raw, send_msg for the engine).
// BM_EngineLitePingPong sends lite frames instead, which the server reads as its engine's lite
// observer, and answers with data frames.
//
// Throughput: one way, as fast as the window lets the sender go, until the receiver has every
// message; the raw blast counts what arrives of the same number of datagrams.
//
// The receive threads and the client thread are pinned to CPUs of their own when the machine
// has enough. Each engine also runs an ack, a data-copy and a manager thread: two engines and
// the client are nine threads, most of them polling, and the counters show where their CPU
// went and how long they waited for one.
//
// Life cycle: BM_EngineCreate times Create, Start, Stop and Destroy of an engine with the
// default sizes ("create_ms", the mean per cycle); "x_small" is that over the same cycle with
// queues and history of a few kilobytes, measured first in the same run.
#include <arpa/inet.h>
#include <dirent.h>
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/property.h"
#include "kit/rudp_engine/handlers.h"
#include "kit/rudp_engine/udp_engine_impl.h"

namespace {

using Clock = std::chrono::steady_clock;
using tuk_impl::rudp::UdpEngine;

constexpr int kRounds = 20000;

double NsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::nano>(Clock::now() - t).count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// ---- CPUs -------------------------------------------------------------------------------------

std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    }
    return cpus;
}

// The CPUs the process was given, read before any thread pins itself.
const std::vector<int>& OurCpus() {
    static const std::vector<int> cpus = AllowedCpus();
    return cpus;
}

// The i-th CPU of our own from the top as text for an engine key, or empty when there are too
// few.
std::string CpuText(int i) {
    const std::vector<int>& cpus = OurCpus();
    return cpus.size() >= 6 ? std::to_string(cpus[cpus.size() - 1 - i]) : std::string();
}

void PinTo(int i) {
    const std::string cpu = CpuText(i);
    if (cpu.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(std::stoi(cpu), &set);
    sched_setaffinity(0, sizeof set, &set);
}

struct AffinityGuard {
    AffinityGuard() { sched_getaffinity(0, sizeof saved, &saved); }
    ~AffinityGuard() { sched_setaffinity(0, sizeof saved, &saved); }
    cpu_set_t saved;
};

// ---- raw UDP ----------------------------------------------------------------------------------

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A non-blocking socket on 127.0.0.1 and a port the kernel picks.
int OpenSocket(uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int size = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

uint16_t FreePort() {
    uint16_t port = 0;
    close(OpenSocket(&port));
    return port;
}

std::map<int64_t, double> g_raw_p50;  // by message size

void BM_RawUdpPingPong(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    AffinityGuard guard;
    std::vector<double> rtt;
    std::vector<double> send_call;  // the part of each round trip spent in the send call
    for (auto _ : state) {
        uint16_t client_port = 0, echo_port = 0;
        const int client = OpenSocket(&client_port);
        const int echo = OpenSocket(&echo_port);
        std::atomic<bool> stop{false};
        std::thread echoer([&] {
            PinTo(1);
            std::vector<char> buf(65536);
            const sockaddr_in back = Loopback(client_port);
            while (!stop.load(std::memory_order_relaxed)) {
                const ssize_t n = recv(echo, buf.data(), buf.size(), 0);
                if (n <= 0) continue;
                sendto(echo, buf.data(), static_cast<size_t>(n), 0,
                       reinterpret_cast<const sockaddr*>(&back), sizeof back);
            }
        });
        PinTo(2);
        std::vector<char> out(size, 'r'), in(65536);
        const sockaddr_in to = Loopback(echo_port);
        const auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            const auto t0 = Clock::now();
            sendto(client, out.data(), size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            send_call.push_back(NsSince(t0));
            while (recv(client, in.data(), in.size(), 0) <= 0) {
            }
            rtt.push_back(NsSince(t0));
        }
        state.SetIterationTime(NsSince(start) / 1e9);
        stop = true;
        echoer.join();
        close(client);
        close(echo);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds);
    state.counters["rtt_ns_p50"] = Percentile(rtt, 0.50);
    state.counters["rtt_ns_p99"] = Percentile(rtt, 0.99);
    state.counters["rtt_ns_p999"] = Percentile(rtt, 0.999);
    state.counters["send_call_ns_p50"] = Percentile(send_call, 0.50);
    g_raw_p50[state.range(0)] = Percentile(rtt, 0.50);
}

// ---- where the CPU goes -------------------------------------------------------------------------

// CPU time and time spent waiting for a CPU of this process's threads, summed by thread name
// (both engines' threads of one role together), from /proc/self/task/*/schedstat.
struct ThreadTimes {
    std::map<std::string, std::pair<double, double>> by_name;  // run ns, run-queue wait ns

    static ThreadTimes Now() {
        ThreadTimes t;
        DIR* dir = opendir("/proc/self/task");
        if (!dir) return t;
        while (dirent* d = readdir(dir)) {
            if (d->d_name[0] == '.') continue;
            const std::string base = std::string("/proc/self/task/") + d->d_name;
            std::ifstream comm(base + "/comm"), stat(base + "/schedstat");
            std::string name;
            double run = 0, wait = 0;
            if (!std::getline(comm, name) || !(stat >> run >> wait)) continue;
            auto& slot = t.by_name[name];
            slot.first += run;
            slot.second += wait;
        }
        closedir(dir);
        return t;
    }
};

// Per unit of work between two snapshots: each engine role's CPU microseconds
// ("cpu_us_<role>"; a busy-polling thread counts its empty polls too), and the milliseconds the
// engines' threads waited for a CPU ("runq_wait_ms"): above zero, the machine has fewer CPUs
// than runnable threads, and an acknowledgement can wait a scheduler tick.
void ReportThreadTimes(benchmark::State& state, const ThreadTimes& before,
                       const ThreadTimes& after, double units) {
    double wait = 0;
    for (const auto& [name, times] : after.by_name) {
        if (name.rfind("tuk-rudp-", 0) != 0) continue;
        const auto was = before.by_name.find(name);
        const double run0 = was == before.by_name.end() ? 0 : was->second.first;
        const double wait0 = was == before.by_name.end() ? 0 : was->second.second;
        state.counters["cpu_us_" + name.substr(9)] = (times.first - run0) / 1e3 / units;
        wait += times.second - wait0;
    }
    state.counters["runq_wait_ms"] = wait / 1e6;
}

// ---- engines ----------------------------------------------------------------------------------

struct EngineDeleter {
    void operator()(UdpEngine* e) const { UdpEngine::Destroy(e); }
};
using EnginePtr = std::unique_ptr<UdpEngine, EngineDeleter>;

// Answers every message with the same bytes, or counts what arrives. As the lite observer of
// its engine it answers a lite frame's payload the same way, as a test peer of the FPGA path
// reads lite frames.
class Server : public tuk::rudp::ConnectHandler,
               public tuk::rudp::MessageHandler,
               public tuk_impl::rudp::LiteObserver {
public:
    explicit Server(bool echo) : echo_(echo) {}
    void OnConnect(tuk::rudp::Endpoint*, tuk::Property&) override {}
    void OnMessage(tuk::rudp::Endpoint* ep, void* data, int len) override {
        received.fetch_add(1, std::memory_order_release);
        if (!echo_) return;
        auto* e = static_cast<tuk_impl::rudp::Endpoint*>(ep);
        while (e->send_msg(static_cast<const char*>(data), static_cast<unsigned>(len)) == 5) {
        }
    }
    void OnLite(tuk::rudp::Endpoint* ep, const char* payload, uint32_t len) override {
        OnMessage(ep, const_cast<char*>(payload), static_cast<int>(len));
    }
    std::atomic<uint64_t> received{0};

private:
    bool echo_;
};

// Frames the client may have in flight unacknowledged ("ThresholdNum", 512 by default). The
// peer's ack thread sends one ack per frame in about 5 us; after it loses its CPU for a moment,
// 512 frames are 2.5 ms of acks to catch up on, far past the 500 us retransmission, and the
// frames behind are sent again. 64 frames are caught up on well within it.
constexpr int kWindow = 64;

class Client : public tuk::rudp::ConnectHandler, public tuk::rudp::MessageHandler {
public:
    void OnConnect(tuk::rudp::Endpoint*, tuk::Property& bag) override {
        bag.SetValue("ThresholdNum", kWindow);
        connected.store(true, std::memory_order_release);
    }
    void OnMessage(tuk::rudp::Endpoint*, void*, int) override {
        replies.fetch_add(1, std::memory_order_release);
    }
    std::atomic<bool> connected{false};
    std::atomic<uint64_t> replies{0};
};

// Two engines' polling threads and the client thread need a CPU each. Left to the scheduler,
// a polling thread that shares a CPU waits a scheduler tick (4 ms) for it, its acknowledgements
// leave after the 500 us retransmission and the frames are resent. With 8 CPUs the threads are
// pinned as a low-latency deployment pins them: the receive threads and the client take the
// top three CPUs, the ack threads and the managers one each of the bottom four, and the two
// data-copy threads, which only feed the retransmission history, nap and share the fifth.
constexpr size_t kCpusToPinEveryThread = 8;

bool PinEveryThread() { return OurCpus().size() >= kCpusToPinEveryThread; }

// With fewer CPUs the ack and data-copy threads nap when idle ("IsBusyPoll" false), as a
// deployment short of CPUs would run them; ZOR_BENCH_BUSY_HELPERS=1 or 0 forces either mode.
bool HelpersBusy() {
    static const bool busy = [] {
        if (const char* forced = std::getenv("ZOR_BENCH_BUSY_HELPERS")) return forced[0] == '1';
        return PinEveryThread();
    }();
    return busy;
}

tuk::Property EngineBag(int recv_cpu) {
    tuk::Property p;
    p.SetValue("MessageIp", "127.0.0.1");
    p.SetValue("TransportType", "NORMAL");
    p.SetValue("ControlPort", static_cast<int>(FreePort()));
    p.SetValue("DataPort", static_cast<int>(FreePort()));
    p.SetValue("TxRingBufferNum", 2048u);
    p.SetValue("RxRingBufferNum", 4096u);
    // Sized to what a ping-pong keeps in flight: each ack command lands on a slot the two threads
    // used lately. In a ring of 65,536 slots of 1 KiB each command lands on a line and a page
    // neither has touched for a long time, and a third to a half of the acks wait over 2 us to
    // be taken, against a tenth here.
    p.SetValue("CommandQueueSize", 4096);
    p.SetValue("HistoryMsgPoolNum", 1);
    p.SetValue("HistoryMsgPoolSize", 32 << 20);
    p.SetValue("HistoryMsgPoolReserveSize", 1 << 20);
    const std::string cpu = CpuText(recv_cpu);
    if (!cpu.empty()) p.SetValue("ReceiveThreadCpuAffinity", cpu);
    if (PinEveryThread()) {
        const std::vector<int>& cpus = OurCpus();
        p.SetValue("AckManagerThreadCpuAffinity", std::to_string(cpus[recv_cpu]));
        p.SetValue("ManagerThreadCpuAffinity", std::to_string(cpus[2 + recv_cpu]));
        p.SetValue("DataCopyThreadCpuAffinity", std::to_string(cpus[4]));
        p.SetValue("DataCopyThreadIsBusyPoll", false);
    }
    if (!HelpersBusy()) {
        p.SetValue("AckManagerThreadIsBusyPoll", false);
        p.SetValue("DataCopyThreadIsBusyPoll", false);
    }
    return p;
}

// A client engine connected to a server engine; null members when set-up failed.
struct EnginePair {
    Server server;
    Client client;
    EnginePtr server_engine, client_engine;
    tuk_impl::rudp::Endpoint* ep = nullptr;

    explicit EnginePair(bool echo, bool observe_lite = false) : server(echo) {
        tuk::Property sp = EngineBag(0);
        sp.SetValue("AcceptHandler",
                    tuk::Pointer(static_cast<tuk::rudp::ConnectHandler*>(&server)));
        sp.SetValue("MessageHandler",
                    tuk::Pointer(static_cast<tuk::rudp::MessageHandler*>(&server)));
        tuk::Property cp = EngineBag(1);
        cp.SetValue("ConnectHandler",
                    tuk::Pointer(static_cast<tuk::rudp::ConnectHandler*>(&client)));
        cp.SetValue("MessageHandler",
                    tuk::Pointer(static_cast<tuk::rudp::MessageHandler*>(&client)));
        server_engine.reset(UdpEngine::Create(sp));
        client_engine.reset(UdpEngine::Create(cp));
        if (!server_engine || !client_engine) return;
        if (observe_lite) server_engine->SetLiteObserver(&server);
        server_engine->Start(tuk::Property());
        client_engine->Start(tuk::Property());
        tuk::Property c;
        c.SetValue("RemoteIp", "127.0.0.1");
        c.SetValue("RemotePort", sp.GetValue("ControlPort", 0));
        ep = client_engine->Connect(c);
        for (int i = 0; i < 5000 && !client.connected.load(); ++i) usleep(1000);
        if (!client.connected.load()) ep = nullptr;
    }
};

std::map<int64_t, double> g_engine_p50;  // by message size

// The client sends data frames (send_msg), or lite frames (SendLiteMsg) that the server reads
// as a lite observer; the echo comes back as a data frame either way.
void PingPong(benchmark::State& state, bool lite) {
    const size_t size = static_cast<size_t>(state.range(0));
    AffinityGuard guard;
    std::vector<double> rtt;
    std::vector<double> send_call;  // the part of each round trip spent in send_msg
    uint64_t resends = 0, warmup_resends = 0;
    const auto resends_of = [](const EnginePair& pair) {
        uint64_t n = 0;
        for (auto* e : {pair.client_engine.get(), pair.server_engine.get()})
            n += tuk_impl::rudp::Read(
                static_cast<tuk_impl::rudp::UdpEngineImpl*>(e)->process_retrans_timer_nr);
        return n;
    };
    for (auto _ : state) {
        EnginePair pair(true, lite);
        if (!pair.ep) {
            state.SkipWithError(UdpEngine::GetLastError());
            return;
        }
        PinTo(2);
        const std::string message(size, 'e');
        const auto send = [&] {
            return lite ? pair.ep->SendLiteMsg(message.data(), static_cast<unsigned>(size))
                        : pair.ep->send_msg(message.data(), static_cast<unsigned>(size));
        };
        // A few rounds first: buffers and caches warm, the peer's sync handled. The window
        // refuses a send (5) while the peer's acks lag behind its replies, which the first frames
        // of a connection often do: the send is made again, or no reply would ever come.
        for (int i = 0; i < 200; ++i) {
            const uint64_t want = pair.client.replies.load() + 1;
            while (send() == 5) {
            }
            while (pair.client.replies.load(std::memory_order_acquire) < want) _mm_pause();
        }
        warmup_resends += resends_of(pair);
        const ThreadTimes before = ThreadTimes::Now();
        const auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            const uint64_t want = pair.client.replies.load(std::memory_order_relaxed) + 1;
            const auto t0 = Clock::now();
            while (send() == 5) {
            }
            send_call.push_back(NsSince(t0));
            while (pair.client.replies.load(std::memory_order_acquire) < want) _mm_pause();
            rtt.push_back(NsSince(t0));
        }
        state.SetIterationTime(NsSince(start) / 1e9);
        ReportThreadTimes(state, before, ThreadTimes::Now(), kRounds);
        resends += resends_of(pair);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds);
    // Retransmissions of both sides: an ack slower than RetransTimeoutMicro.
    state.counters["resends"] = static_cast<double>(resends);
    // Of them, those before the timed rounds: the first frames of a connection wait for their
    // ack until the peer has accepted it.
    state.counters["resends_warmup"] = static_cast<double>(warmup_resends);
    state.counters["busy_helpers"] = HelpersBusy() ? 1 : 0;
    state.counters["pinned"] = PinEveryThread() ? 1 : 0;
    const double p50 = Percentile(rtt, 0.50);
    state.counters["rtt_ns_p50"] = p50;
    state.counters["rtt_ns_p99"] = Percentile(rtt, 0.99);
    state.counters["rtt_ns_p999"] = Percentile(rtt, 0.999);
    state.counters["send_call_ns_p50"] = Percentile(send_call, 0.50);
    const auto raw = g_raw_p50.find(state.range(0));
    if (raw != g_raw_p50.end() && raw->second > 0) state.counters["x_raw_p50"] = p50 / raw->second;
    if (!lite) {
        g_engine_p50[state.range(0)] = p50;
        return;
    }
    const auto data = g_engine_p50.find(state.range(0));
    if (data != g_engine_p50.end() && data->second > 0)
        state.counters["x_data_p50"] = p50 / data->second;
}

void BM_EnginePingPong(benchmark::State& state) { PingPong(state, false); }
// The FPGA path's order frames: "x_data_p50" is the p50 over BM_EnginePingPong's of the same
// size, run first.
void BM_EngineLitePingPong(benchmark::State& state) { PingPong(state, true); }

constexpr uint64_t kStream = 200000;

std::map<int64_t, double> g_raw_rate;  // frames per second of the raw blast, by message size

void BM_RawUdpBlast(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    AffinityGuard guard;
    uint64_t arrived = 0;
    double seconds = 0;
    for (auto _ : state) {
        uint16_t client_port = 0, sink_port = 0;
        const int client = OpenSocket(&client_port);
        const int sink = OpenSocket(&sink_port);
        std::atomic<bool> done{false};
        std::atomic<uint64_t> count{0};
        std::thread receiver([&] {
            PinTo(1);
            std::vector<char> buf(65536);
            while (!done.load(std::memory_order_relaxed)) {
                if (recv(sink, buf.data(), buf.size(), 0) > 0)
                    count.fetch_add(1, std::memory_order_relaxed);
            }
            while (recv(sink, buf.data(), buf.size(), 0) > 0)
                count.fetch_add(1, std::memory_order_relaxed);
        });
        PinTo(2);
        std::vector<char> out(size, 'b');
        const sockaddr_in to = Loopback(sink_port);
        const auto start = Clock::now();
        for (uint64_t i = 0; i < kStream; ++i)
            sendto(client, out.data(), size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        seconds += NsSince(start) / 1e9;
        state.SetIterationTime(NsSince(start) / 1e9);
        done = true;
        receiver.join();
        arrived += count.load();
        close(client);
        close(sink);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kStream));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStream * size));
    state.counters["arrived_share"] =
        static_cast<double>(arrived) / static_cast<double>(state.iterations() * kStream);
    if (seconds > 0) g_raw_rate[state.range(0)] = state.iterations() * kStream / seconds;
}

void BM_EngineThroughput(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    AffinityGuard guard;
    uint64_t history = 0, dropped_history = 0, retrans = 0;
    double seconds = 0;
    for (auto _ : state) {
        EnginePair pair(false);
        if (!pair.ep) {
            state.SkipWithError(UdpEngine::GetLastError());
            return;
        }
        PinTo(2);
        const std::string message(size, 't');
        const ThreadTimes before = ThreadTimes::Now();
        const auto start = Clock::now();
        for (uint64_t i = 0; i < kStream; ++i) {
            while (pair.ep->send_msg(message.data(), static_cast<unsigned>(size)) == 5) _mm_pause();
        }
        while (pair.server.received.load(std::memory_order_acquire) < kStream) _mm_pause();
        seconds += NsSince(start) / 1e9;
        state.SetIterationTime(NsSince(start) / 1e9);
        ReportThreadTimes(state, before, ThreadTimes::Now(), kStream);
        auto* client = static_cast<tuk_impl::rudp::UdpEngineImpl*>(pair.client_engine.get());
        history += tuk_impl::rudp::Read(client->process_history_nr);
        dropped_history += tuk_impl::rudp::Read(client->drop_history_nr);
        retrans += tuk_impl::rudp::Read(client->process_retrans_timer_nr);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kStream));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStream * size));
    const double frames = static_cast<double>(state.iterations() * kStream);
    // How often a frame needed a retransmission timer, and how often one fired.
    state.counters["timer_share"] = static_cast<double>(history) / frames;
    state.counters["acked_first_share"] = static_cast<double>(dropped_history) / frames;
    state.counters["resends_per_frame"] = static_cast<double>(retrans) / frames;
    state.counters["window"] = kWindow;
    const auto raw = g_raw_rate.find(state.range(0));
    if (raw != g_raw_rate.end() && seconds > 0)
        state.counters["x_raw_blast"] = frames / seconds / raw->second;
    state.counters["busy_helpers"] = HelpersBusy() ? 1 : 0;
    state.counters["pinned"] = PinEveryThread() ? 1 : 0;
}

double g_handover_send_p50 = 0;

// The FPGA order path's send of a 127-byte record from an engine buffer, on the calling thread,
// per call: 0 hands a fresh buffer over to the engine (send_lite_msg_zero_copy_safe; the buffer
// is taken before the clock starts), 1 sends one buffer the caller keeps in place (SendLiteMsg;
// the engine takes a buffer of its own and copies the frame there for its resends before it
// returns), 2 takes the fresh buffer and hands it over within the clock (a buffer per record).
// "x_handover_p50" is a run's p50 over the first one's.
void BM_EngineLiteSend(benchmark::State& state) {
    constexpr unsigned kRecord = 127;
    constexpr int kSends = 20000;
    const bool in_place = state.range(0) == 1;
    const bool borrow_timed = state.range(0) == 2;
    AffinityGuard guard;
    std::vector<double> call;
    uint64_t full = 0;
    for (auto _ : state) {
        EnginePair pair(false);
        if (!pair.ep) {
            state.SkipWithError(UdpEngine::GetLastError());
            return;
        }
        PinTo(2);
        char* held = pair.client_engine->NewLiteBuffer(kRecord);
        std::memset(held, 'r', kRecord);
        const auto start = Clock::now();
        for (int i = 0; i < kSends; ++i) {
            char* buf = held;
            auto t0 = Clock::now();
            if (!in_place) {
                buf = pair.client_engine->NewLiteBuffer(kRecord);
                std::memcpy(buf, held, kRecord);
            }
            for (;;) {
                if (!borrow_timed) t0 = Clock::now();
                const int rc = in_place ? pair.ep->SendLiteMsg(buf, kRecord)
                                        : pair.ep->send_lite_msg_zero_copy_safe(buf, kRecord);
                if (rc != 5) {
                    call.push_back(NsSince(t0));
                    break;
                }
                ++full;  // the window is full: the peer's acks are behind
                _mm_pause();
            }
        }
        state.SetIterationTime(NsSince(start) / 1e9);
        pair.client_engine->DeleteBuffer(held);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSends);
    const double p50 = Percentile(call, 0.50);
    state.counters["send_ns_p50"] = p50;
    state.counters["send_ns_p99"] = Percentile(call, 0.99);
    state.counters["window_full"] = static_cast<double>(full);
    if (state.range(0) == 0) {
        g_handover_send_p50 = p50;
    } else if (g_handover_send_p50 > 0) {
        state.counters["x_handover_p50"] = p50 / g_handover_send_p50;
    }
}

double g_small_create_ms = 0;

// One Create, Start, Stop, Destroy cycle in milliseconds; negative when Create failed. Only the
// address and free ports are given; `small` shrinks the queues and the history memory.
double CreateCycleMs(bool small) {
    tuk::Property p;
    p.SetValue("MessageIp", "127.0.0.1");
    p.SetValue("ControlPort", static_cast<int>(FreePort()));
    p.SetValue("DataPort", static_cast<int>(FreePort()));
    if (small) {
        p.SetValue("TxRingBufferNum", 64u);
        p.SetValue("RxRingBufferNum", 64u);
        p.SetValue("CommandQueueSize", 1024);
        p.SetValue("HistoryMsgPoolNum", 1);
        p.SetValue("HistoryMsgPoolSize", 1 << 20);
        p.SetValue("HistoryMsgPoolReserveSize", 1 << 16);
    }
    const auto t0 = Clock::now();
    UdpEngine* e = UdpEngine::Create(p);
    if (!e) return -1;
    e->Start(tuk::Property());
    e->Stop();
    UdpEngine::Destroy(e);
    return NsSince(t0) / 1e6;
}

void BM_EngineCreate(benchmark::State& state) {
    const bool small = state.range(0) != 0;
    double total = 0;
    for (auto _ : state) {
        const double ms = CreateCycleMs(small);
        if (ms < 0) {
            state.SkipWithError(UdpEngine::GetLastError());
            return;
        }
        state.SetIterationTime(ms / 1e3);
        total += ms;
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["create_ms"] = mean;
    if (small) {
        g_small_create_ms = mean;
    } else if (g_small_create_ms > 0) {
        state.counters["x_small"] = mean / g_small_create_ms;
    }
}

BENCHMARK(BM_RawUdpPingPong)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1444)
    ->Arg(4000)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_EnginePingPong)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1444)
    ->Arg(4000)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_EngineLitePingPong)->Arg(64)->Arg(256)->Arg(1444)->UseManualTime()->Iterations(1);
BENCHMARK(BM_RawUdpBlast)->Arg(64)->Arg(1024)->UseManualTime()->Iterations(1);
BENCHMARK(BM_EngineThroughput)->Arg(64)->Arg(1024)->UseManualTime()->Iterations(1);
// The handover first: the in-place send is given as a ratio over it.
BENCHMARK(BM_EngineLiteSend)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(3);
// Small first: the default-size cycle is given as a ratio over it.
BENCHMARK(BM_EngineCreate)->ArgName("small")->Arg(1)->Arg(0)->UseManualTime()->Iterations(5);

}  // namespace
