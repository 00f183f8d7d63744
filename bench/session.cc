// A business frame's round trip through the session layer against the raw kernel ping-pong of
// the same transport on loopback, in one run.
//
// Session: a facade logged in (anonymously, session version 1.5.0) to a gateway echo, which
// answers each business frame with the same bytes from its receive loop. The bench thread sends
// through the Established state and waits until dispatch has the answer; the facade's threads
// run in low-latency mode (busy-polling). Over TCP the echo busy-polls one kernel socket, as the
// raw peer does; over reliable UDP it is a kit engine answering from its receive callback. Only
// the login frames go to the gateway simulator, for its answers. Raw: the same frame size
// between two kernel sockets, both sides busy-polling, for TCP and for UDP. So the ratio holds
// what the session layer and its engine add to the raw round trip, including, over reliable
// UDP, any wait for the send window to open again.
//
// Where the machine has room, the raw client and the session's sending thread share one CPU,
// the raw echo and the gateway echo another, and the session's receiving thread a third.
//
// Counters: rtt_ns_p50/p99/p999 are percentiles over single round trips; x_raw_p50 is the
// session p50 over the raw p50 of the same transport (run just before it); send_call_ns_p50 is
// the p50 of the part of a round trip spent in the session's send call.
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/session/properties_impl.h"
#include "client/session/session_event_handler.h"
#include "client/session/session_facade.h"
#include "client/session/session_message_handler.h"
#include "client/wire/codec.h"
#include "client/wire/framing.h"
#include "bench/loopback_pair.h"
#include "kit/foundation/property.h"
#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/handlers.h"
#include "kit/rudp_engine/udp_engine.h"
#include "tests/gateway_sim/gateway.h"
#include "zor_zovuv_ori/zor_error_code.h"

namespace {

using Clock = std::chrono::steady_clock;
using zor_bench::AffinityGuard;
using zor_bench::CpuFor;
using zor_bench::Loopback;
using zor_bench::PinTo;
using zor_bench::PortOf;
using zor_bench::SpinRecv;
using zor_test::gateway_sim::GatewaySimulator;
using zor_test::gateway_sim::Peer;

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

// CPU roles: 1 the raw echo and the gateway echo, 2 the raw client and the session's sender, 3
// the session's receiving thread.
constexpr int kEchoCpu = 1;
constexpr int kSenderCpu = 2;
constexpr int kSessionReceiverCpu = 3;

// ---- raw kernel sockets -----------------------------------------------------------------------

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
            PinTo(kEchoCpu);
            char buf[kFrameSize];
            while (SpinRecv(server, buf, kFrameSize)) send(server, buf, kFrameSize, MSG_NOSIGNAL);
        });
        PinTo(kSenderCpu);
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
            PinTo(kEchoCpu);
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
        PinTo(kSenderCpu);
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

// ---- the far side: a gateway echo ------------------------------------------------------------

std::string BusinessFrame() {
    std::string f(kFrameSize, '\x5a');
    zor::vob::StoreBE<uint32_t>(f.data(), kBusinessType);
    zor::vob::StoreBE<uint16_t>(f.data() + 4, 8);
    std::memset(f.data() + 6, 0, 6);
    zor::vob::StoreBE<uint32_t>(f.data() + 12, kBody);
    return f;
}

bool IsBusiness(const char* frame, size_t len) {
    return len >= 4 && zor::vob::LoadBE<uint32_t>(frame) == kBusinessType;
}

// The gateway echo over TCP. One thread accepts one client and then busy-polls its socket with
// recv(MSG_DONTWAIT), as the raw peer does, cuts the bytes into frames by the gateway framing
// and sends each business frame straight back from the loop. Every other frame (the login, the
// client's heartbeats) goes to the simulator, whose answers go out on the same thread.
class TcpGatewayEcho : private Peer {
public:
    explicit TcpGatewayEcho(GatewaySimulator& gateway) : gateway_(gateway) {}
    ~TcpGatewayEcho() override {
        // Relaxed: only ends the loop; the join orders the rest.
        stop_.store(true, std::memory_order_relaxed);
        if (loop_.joinable()) loop_.join();
        if (listener_ >= 0) close(listener_);
    }
    TcpGatewayEcho(const TcpGatewayEcho&) = delete;
    TcpGatewayEcho& operator=(const TcpGatewayEcho&) = delete;

    // Listens on 127.0.0.1 and starts the loop: the port, or 0.
    uint16_t Start() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in at = Loopback(0);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            listen(listener_, 1) != 0) {
            return 0;
        }
        loop_ = std::thread([this] { Loop(); });
        return PortOf(listener_);
    }

private:
    void Deliver(std::string frame, std::chrono::milliseconds) override {
        SendAll(frame.data(), frame.size());
    }
    void Drop() override { dropped_ = true; }

    void SendAll(const char* data, size_t len) {
        while (len > 0 && fd_ >= 0) {
            const ssize_t w = send(fd_, data, len, MSG_NOSIGNAL);
            if (w > 0) {
                data += w;
                len -= static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN) {
                return;
            }
        }
    }

    void Loop() {
        PinTo(kEchoCpu);
        while (!stop_.load(std::memory_order_relaxed)) {
            fd_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
            if (fd_ < 0) continue;
            const int one = 1;
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const uint64_t id = gateway_.Attach(this);
            Serve(id);
            gateway_.Detach(id);
            close(fd_);
            fd_ = -1;
        }
    }

    // Until the client goes, the simulator drops it or the echo stops.
    void Serve(uint64_t id) {
        std::vector<char> buf(1 << 16);
        size_t held = 0;
        dropped_ = false;
        while (!dropped_ && !stop_.load(std::memory_order_relaxed)) {
            const ssize_t r = recv(fd_, buf.data() + held, buf.size() - held, MSG_DONTWAIT);
            if (r == 0 || (r < 0 && errno != EAGAIN)) return;
            if (r < 0) continue;
            held += static_cast<size_t>(r);
            size_t at = 0;
            for (;;) {
                const zor::vob::FrameCut cut = zor::vob::CutFrame(buf.data() + at, held - at);
                if (cut.status == zor::vob::FrameStatus::kInvalid) return;
                if (cut.status != zor::vob::FrameStatus::kComplete) break;
                if (IsBusiness(buf.data() + at, cut.length)) {
                    SendAll(buf.data() + at, cut.length);
                } else {
                    gateway_.OnBytes(id, buf.data() + at, cut.length);
                }
                at += cut.length;
            }
            held -= at;
            if (held > 0 && at > 0) std::memmove(buf.data(), buf.data() + at, held);
            // A frame longer than the buffer: room for all of it.
            const zor::vob::FrameCut next = zor::vob::CutFrame(buf.data(), held);
            if (next.status == zor::vob::FrameStatus::kNeedBytes && next.length > buf.size()) {
                buf.resize(next.length);
            }
        }
    }

    GatewaySimulator& gateway_;
    int listener_ = -1;
    int fd_ = -1;  // the client, on the loop's thread only
    bool dropped_ = false;
    std::atomic<bool> stop_{false};
    std::thread loop_;
};

// The gateway echo over reliable UDP: an accepting kit engine whose receive thread answers each
// business message from the message callback, with the same bytes. Every other message goes to
// the simulator, whose answers are sent from the same callback.
class RudpGatewayEcho : private tuk::rudp::EventHandler,
                        private tuk::rudp::ConnectHandler,
                        private tuk::rudp::MessageHandler,
                        private Peer {
public:
    RudpGatewayEcho(GatewaySimulator& gateway, tuk::Property props) : gateway_(gateway) {
        props.SetValue("AcceptHandler",
                       tuk::Pointer(static_cast<tuk::rudp::ConnectHandler*>(this)));
        props.SetValue("ConnectHandler",
                       tuk::Pointer(static_cast<tuk::rudp::ConnectHandler*>(this)));
        props.SetValue("EventHandler", tuk::Pointer(static_cast<tuk::rudp::EventHandler*>(this)));
        props.SetValue("MessageHandler",
                       tuk::Pointer(static_cast<tuk::rudp::MessageHandler*>(this)));
        port_ = static_cast<uint16_t>(props.GetValue("ControlPort", 0));
        engine_ = tuk_impl::rudp::UdpEngine::Create(props);
        if (engine_ == nullptr) {
            const char* what = tuk_impl::rudp::UdpEngine::GetLastError();
            error_ = what != nullptr ? what : "(null)";
            return;
        }
        engine_->Start(tuk::Property());
    }
    ~RudpGatewayEcho() override {
        if (engine_ != nullptr) tuk_impl::rudp::UdpEngine::Destroy(engine_);
    }
    RudpGatewayEcho(const RudpGatewayEcho&) = delete;
    RudpGatewayEcho& operator=(const RudpGatewayEcho&) = delete;

    bool running() const { return engine_ != nullptr; }
    const std::string& error() const { return error_; }
    uint16_t port() const { return port_; }

private:
    // Kit event types that end a connection: end of stream, heartbeat timeout, closed.
    static bool Ends(int type) { return type == 0 || type == 2 || type == 3; }

    // Connects and events come on the engine's manager thread, messages on its receive thread.
    void OnConnect(tuk::rudp::Endpoint* ep, tuk::Property&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        endpoint_.store(static_cast<tuk_impl::rudp::Endpoint*>(ep), std::memory_order_release);
        id_ = gateway_.Attach(this);
    }
    void OnEvent(tuk::rudp::Endpoint* ep, tuk::rudp::Event* ev) override {
        if (!Ends(ev->type())) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (endpoint_.load(std::memory_order_relaxed) != ep) return;
        endpoint_.store(nullptr, std::memory_order_release);
        gateway_.Detach(id_);
    }
    void OnMessage(tuk::rudp::Endpoint* ep, void* data, int len) override {
        const char* bytes = static_cast<const char*>(data);
        if (len <= 0) return;
        if (IsBusiness(bytes, static_cast<size_t>(len))) {
            Send(static_cast<tuk_impl::rudp::Endpoint*>(ep), bytes, static_cast<unsigned>(len));
            return;
        }
        uint64_t id = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (endpoint_.load(std::memory_order_relaxed) != ep) return;
            id = id_;
        }
        gateway_.OnBytes(id, bytes, static_cast<size_t>(len));
    }

    void Deliver(std::string frame, std::chrono::milliseconds) override {
        if (auto* ep = endpoint_.load(std::memory_order_acquire)) {
            Send(ep, frame.data(), static_cast<unsigned>(frame.size()));
        }
    }
    void Drop() override {
        if (auto* ep = endpoint_.load(std::memory_order_acquire)) ep->Close(0);
    }

    // A full send window (5) empties as the client acknowledges; a ping-pong never fills it.
    static void Send(tuk_impl::rudp::Endpoint* ep, const char* data, unsigned len) {
        while (ep->send_msg(data, len) == 5) _mm_pause();
    }

    GatewaySimulator& gateway_;
    tuk_impl::rudp::UdpEngine* engine_ = nullptr;
    std::string error_;
    uint16_t port_ = 0;
    std::mutex mutex_;  // the connection's id against its end
    std::atomic<tuk_impl::rudp::Endpoint*> endpoint_{nullptr};
    uint64_t id_ = 0;
};

// ---- through the session layer ----------------------------------------------------------------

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

zor::api::UserInfo Customer() {
    zor::api::UserInfo u;
    u.user_name = "C001";
    u.password = "pass";
    u.user_type = 1;
    u.order_way = "5";
    return u;
}

// The facade's settings common to both transports: low-latency callbacks (the default), a
// heartbeat every second, and the receiving thread on its own CPU where there is room.
zor::api::PropertiesImpl SessionProperties() {
    zor::api::PropertiesImpl p;
    p.SetValue("5_heartbeat_interval_milli", "1000");
    const int cpu = CpuFor(kSessionReceiverCpu);
    if (cpu >= 0) p.SetValue("recevie_thread_cpu", std::to_string(cpu));
    return p;
}

// Sends `frame` through the current state. Over reliable UDP the kit refuses a send (-6) while
// as many frames as its window holds await their acknowledgement; a client sends again, and the
// round trip holds the wait. A refusal that lasts a second is given up: 0 or the last result.
int32_t SendWaitingForWindow(zor::zovuv_ori::SessionFacade& facade, const std::string& frame) {
    const auto give_up = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        zor::api::SessionState* current = facade.context->GetCurrentState();
        const int32_t result = current->Send(frame.data(), static_cast<uint32_t>(frame.size()));
        if (result != zor::zovuv_ori::ZORErrorCode::kConnectionError || Clock::now() > give_up) {
            return result;
        }
        _mm_pause();
    }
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
    std::vector<double> send_call;  // the part of each round trip spent in the send call
    PinTo(kSenderCpu);
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            const uint64_t want = dispatch.replies.load(std::memory_order_relaxed) + 1;
            const auto t0 = Clock::now();
            const int32_t sent = SendWaitingForWindow(facade, frame);
            if (sent != 0) {
                state.SkipWithError(("send refused: " + std::to_string(sent)).c_str());
                return;
            }
            send_call.push_back(NsSince(t0));
            while (dispatch.replies.load(std::memory_order_acquire) < want) _mm_pause();
            rtt.push_back(NsSince(t0));
        }
        state.SetIterationTime(NsSince(start) / 1e9);
    }
    facade.context->GetCurrentState()->Close();
    Report(state, rtt, raw_p50);
    state.counters["send_call_ns_p50"] = Percentile(send_call, 0.50);
}

void BM_SessionTcpPingPong(benchmark::State& state) {
    AffinityGuard guard;
    GatewaySimulator gateway;
    TcpGatewayEcho echo(gateway);
    const uint16_t port = echo.Start();
    if (port == 0) {
        state.SkipWithError("gateway echo cannot listen");
        return;
    }
    CountingDispatch dispatch;
    QuietListener listener;
    zor::api::PropertiesImpl p = SessionProperties();  // TCP: the default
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
    // The echo's receive thread where the raw echo runs.
    const int cpu = CpuFor(kEchoCpu);
    if (cpu >= 0) p.SetValue("ReceiveThreadCpuAffinity", std::to_string(cpu));
    return p;
}

void BM_SessionRudpPingPong(benchmark::State& state) {
    AffinityGuard guard;
    GatewaySimulator gateway;
    RudpGatewayEcho echo(gateway, GatewayEngine());
    if (!echo.running()) {
        state.SkipWithError(("gateway engine: " + echo.error()).c_str());
        return;
    }
    CountingDispatch dispatch;
    QuietListener listener;
    zor::api::PropertiesImpl p = SessionProperties();
    p.SetValue("connection_protocol", "1");
    p.SetValue("bind_ip_address", "127.0.0.1");
    p.SetValue("1_is_use_udpengine", "1");
    // Sizes for one connection instead of the engine's production defaults.
    p.SetValue("1_ring_buffer_size", "2048");
    p.SetValue("233_rx_ring_buffer_num", "64");
    p.SetValue("377_tx_ring_buffer_num", "64");
    p.SetValue("1_history_msg_pool_num", "1");
    zor::zovuv_ori::SessionFacade facade(p, &dispatch, &listener, &dispatch);
    SessionPingPong(state, facade, dispatch, echo.port(), g_raw_udp_p50);
}

BENCHMARK(BM_RawTcpPingPong)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_SessionTcpPingPong)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_RawUdpPingPong)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_SessionRudpPingPong)->UseManualTime()->MinTime(0.5);

}  // namespace
