// A business frame's round trip through the session layer against the raw kernel ping-pong of
// the same transport on loopback, in one run.
//
// Session: a facade logged in (anonymously, session version 1.5.0) to the gateway simulator,
// which answers each business frame with one of the same size. The bench thread sends through
// the Established state and waits until dispatch has the answer; the facade's threads run in
// low-latency mode (busy-polling). Over TCP the simulator is its TCP server (one poll thread);
// over reliable UDP it sits behind a second kit engine whose answers go out on a sender thread.
// Raw: the same frame size between two kernel sockets, both sides busy-polling, for TCP and for
// UDP. So the ratio holds the session layer, the engine and the simulator's own wake-ups.
//
// Counters: rtt_ns_p50/p99/p999 are percentiles over single round trips; x_raw_p50 is the
// session p50 over the raw p50 of the same transport (run just before it).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/session/properties_impl.h"
#include "client/session/session_event_handler.h"
#include "client/session/session_facade.h"
#include "client/session/session_message_handler.h"
#include "client/wire/codec.h"
#include "kit/foundation/property.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/rudp_gateway_server.h"
#include "tests/gateway_sim/tcp_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using zor_test::gateway_sim::Fault;
using zor_test::gateway_sim::GatewaySimulator;
using zor_test::gateway_sim::Script;

constexpr int kRounds = 20000;
constexpr uint32_t kBusinessType = 8000001;
constexpr uint32_t kBody = 44;
constexpr size_t kFrameSize = 16 + kBody + 4;  // head, body, trailer: 64 bytes

double NsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::nano>(Clock::now() - t).count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void Report(benchmark::State& state, const std::vector<double>& rtt, double raw_p50) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds);
    const double p50 = Percentile(rtt, 0.50);
    state.counters["rtt_ns_p50"] = p50;
    state.counters["rtt_ns_p99"] = Percentile(rtt, 0.99);
    state.counters["rtt_ns_p999"] = Percentile(rtt, 0.999);
    if (raw_p50 > 0) state.counters["x_raw_p50"] = p50 / raw_p50;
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

// Pins the calling thread to the i-th CPU from the top when the machine has room for the
// engines' threads besides.
void PinTo(int i) {
    static const std::vector<int> cpus = AllowedCpus();
    if (cpus.size() < 6) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpus[cpus.size() - 1 - static_cast<size_t>(i)], &set);
    sched_setaffinity(0, sizeof set, &set);
}

struct AffinityGuard {
    AffinityGuard() { sched_getaffinity(0, sizeof saved, &saved); }
    ~AffinityGuard() { sched_setaffinity(0, sizeof saved, &saved); }
    cpu_set_t saved;
};

// ---- raw kernel sockets -----------------------------------------------------------------------

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

uint16_t PortOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Busy-polls until `n` bytes came; false when the peer went.
bool SpinRecv(int fd, char* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = recv(fd, buf + got, n - got, MSG_DONTWAIT);
        if (r > 0) {
            got += static_cast<size_t>(r);
        } else if (r == 0 || errno != EAGAIN) {
            return false;
        }
    }
    return true;
}

double g_raw_tcp_p50 = 0;
double g_raw_udp_p50 = 0;

void BM_RawTcpPingPong(benchmark::State& state) {
    AffinityGuard guard;
    std::vector<double> rtt;
    for (auto _ : state) {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at = Loopback(0);
        bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
        listen(listener, 1);
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        at = Loopback(PortOf(listener));
        connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at);
        const int server = accept(listener, nullptr, nullptr);
        close(listener);
        const int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread echo([&] {
            PinTo(1);
            char buf[kFrameSize];
            while (SpinRecv(server, buf, kFrameSize)) send(server, buf, kFrameSize, MSG_NOSIGNAL);
        });
        PinTo(2);
        char buf[kFrameSize] = {};
        const auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            const auto t0 = Clock::now();
            send(client, buf, kFrameSize, MSG_NOSIGNAL);
            SpinRecv(client, buf, kFrameSize);
            rtt.push_back(NsSince(t0));
        }
        state.SetIterationTime(NsSince(start) / 1e9);
        shutdown(client, SHUT_RDWR);  // the echo sees the end
        echo.join();
        close(client);
        close(server);
    }
    Report(state, rtt, 0);
    g_raw_tcp_p50 = Percentile(rtt, 0.50);
}

int UdpSocket() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

void BM_RawUdpPingPong(benchmark::State& state) {
    AffinityGuard guard;
    std::vector<double> rtt;
    for (auto _ : state) {
        const int client = UdpSocket();
        const int echo_fd = UdpSocket();
        std::atomic<bool> stop{false};
        std::thread echo([&] {
            PinTo(1);
            char buf[2048];
            const sockaddr_in back = Loopback(PortOf(client));
            // Relaxed: only ends the loop; nothing is published with it.
            while (!stop.load(std::memory_order_relaxed)) {
                const ssize_t n = recv(echo_fd, buf, sizeof buf, 0);
                if (n <= 0) continue;
                sendto(echo_fd, buf, static_cast<size_t>(n), 0,
                       reinterpret_cast<const sockaddr*>(&back), sizeof back);
            }
        });
        PinTo(2);
        char out[kFrameSize] = {};
        char in[2048];
        const sockaddr_in to = Loopback(PortOf(echo_fd));
        const auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            const auto t0 = Clock::now();
            sendto(client, out, kFrameSize, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            while (recv(client, in, sizeof in, 0) <= 0) {
            }
            rtt.push_back(NsSince(t0));
        }
        state.SetIterationTime(NsSince(start) / 1e9);
        stop.store(true, std::memory_order_relaxed);
        echo.join();
        close(client);
        close(echo_fd);
    }
    Report(state, rtt, 0);
    g_raw_udp_p50 = Percentile(rtt, 0.50);
}

// ---- through the session layer ----------------------------------------------------------------

std::string BusinessFrame() {
    std::string f(kFrameSize, '\x5a');
    zor::vob::StoreBE<uint32_t>(f.data(), kBusinessType);
    zor::vob::StoreBE<uint16_t>(f.data() + 4, 8);
    std::memset(f.data() + 6, 0, 6);
    zor::vob::StoreBE<uint32_t>(f.data() + 12, kBody);
    return f;
}

// Dispatch: counts the answers to the business frames.
class CountingDispatch : public zor::api::SessionMessageHandler {
public:
    void OnMessage(uint16_t, uint32_t msg_type, const char*, uint32_t) override {
        // Release: the bench thread that sees the count sees the answer delivered.
        if (msg_type == kBusinessType) replies.fetch_add(1, std::memory_order_release);
    }
    std::atomic<uint64_t> replies{0};
};

class QuietListener : public zor::api::SessionEventHandler {
public:
    void OnEvent(uint8_t, const std::string&) override {}
};

// The simulator answers every business frame with one of its own of the same size.
Script EchoScript() {
    Script s;
    s.faults.push_back(Fault::Reply(kBusinessType, {BusinessFrame()}));
    return s;
}

zor::api::UserInfo Customer() {
    zor::api::UserInfo u;
    u.user_name = "C001";
    u.password = "pass";
    u.user_type = 1;
    u.order_way = "5";
    return u;
}

// Logs `facade` in to 127.0.0.1:`port` and times kRounds round trips per iteration.
void SessionPingPong(benchmark::State& state, zor::zovuv_ori::SessionFacade& facade,
                     CountingDispatch& dispatch, uint16_t port, double raw_p50) {
    zor::api::UserInfo user = Customer();
    const int32_t login = facade.context->GetCurrentState()->Establish({{"127.0.0.1", port}}, 3,
                                                                       100, 3000, 1000, user);
    if (login != 0) {
        state.SkipWithError(("login failed: " + std::to_string(login)).c_str());
        return;
    }
    const std::string frame = BusinessFrame();
    std::vector<double> rtt;
    PinTo(2);
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            const uint64_t want = dispatch.replies.load(std::memory_order_relaxed) + 1;
            const auto t0 = Clock::now();
            zor::api::SessionState* current = facade.context->GetCurrentState();
            if (current->Send(frame.data(), static_cast<uint32_t>(frame.size())) != 0) {
                state.SkipWithError("send refused");
                return;
            }
            while (dispatch.replies.load(std::memory_order_acquire) < want) _mm_pause();
            rtt.push_back(NsSince(t0));
        }
        state.SetIterationTime(NsSince(start) / 1e9);
    }
    facade.context->GetCurrentState()->Close();
    Report(state, rtt, raw_p50);
}

void BM_SessionTcpPingPong(benchmark::State& state) {
    AffinityGuard guard;
    GatewaySimulator gateway(EchoScript());
    zor_test::gateway_sim::TcpGatewayServer server(gateway);
    const uint16_t port = server.Start();
    CountingDispatch dispatch;
    QuietListener listener;
    zor::api::PropertiesImpl p;  // TCP, low-latency callbacks: the defaults
    p.SetValue("5_heartbeat_interval_milli", "1000");
    zor::zovuv_ori::SessionFacade facade(p, &dispatch, &listener, &dispatch);
    SessionPingPong(state, facade, dispatch, port, g_raw_tcp_p50);
}

// A UDP port on 127.0.0.1 free now.
int FreeUdpPort() {
    const int fd = UdpSocket();
    const uint16_t port = PortOf(fd);
    close(fd);
    return port;
}

tuk::Property GatewayEngine() {
    tuk::Property p;
    p.SetValue("MessageIp", "127.0.0.1");
    p.SetValue("TransportType", "NORMAL");
    p.SetValue("ControlPort", FreeUdpPort());
    p.SetValue("DataPort", FreeUdpPort());
    p.SetValue("RingBufferSize", 2048u);
    p.SetValue("TxRingBufferNum", 64u);
    p.SetValue("RxRingBufferNum", 64u);
    p.SetValue("HistoryMsgPoolNum", 1);
    p.SetValue("HistoryMsgPoolSize", 1 << 20);
    p.SetValue("HistoryMsgPoolReserveSize", 1 << 16);
    return p;
}

void BM_SessionRudpPingPong(benchmark::State& state) {
    AffinityGuard guard;
    GatewaySimulator gateway(EchoScript());
    zor_test::gateway_sim::RudpGatewayServer server(GatewayEngine());
    if (!server.running()) {
        state.SkipWithError(("gateway engine: " + server.error()).c_str());
        return;
    }
    server.SetGateway(&gateway);
    CountingDispatch dispatch;
    QuietListener listener;
    zor::api::PropertiesImpl p;
    p.SetValue("connection_protocol", "1");
    p.SetValue("bind_ip_address", "127.0.0.1");
    p.SetValue("1_is_use_udpengine", "1");
    p.SetValue("5_heartbeat_interval_milli", "1000");
    // Sizes for one connection instead of the engine's production defaults.
    p.SetValue("1_ring_buffer_size", "2048");
    p.SetValue("233_rx_ring_buffer_num", "64");
    p.SetValue("377_tx_ring_buffer_num", "64");
    p.SetValue("1_history_msg_pool_num", "1");
    {
        zor::zovuv_ori::SessionFacade facade(p, &dispatch, &listener, &dispatch);
        SessionPingPong(state, facade, dispatch, server.port(), g_raw_udp_p50);
    }
    server.SetGateway(nullptr);
}

BENCHMARK(BM_RawTcpPingPong)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_SessionTcpPingPong)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_RawUdpPingPong)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_SessionRudpPingPong)->UseManualTime()->MinTime(0.5);

}  // namespace
