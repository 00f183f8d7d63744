// A business frame's round trip through the session layer against the raw kernel ping-pong of
// the same transport on loopback, in one run.
//
// Session: a facade logged in (anonymously, session version 1.5.0) to a gateway echo, which
// answers each business frame with the same bytes from its receive loop. The bench thread sends
// through the Established state and waits until dispatch has the answer; the facade's threads
// run in low-latency mode (busy-polling). Over TCP the echo busy-polls one kernel socket, as the
// raw peer does; over reliable UDP it speaks the engine's protocol on two kernel sockets from one
// busy-polling thread, so the far side costs no more than the raw peer. Only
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
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "client/session/properties_impl.h"
#include "client/session/session_event_handler.h"
#include "client/session/session_facade.h"
#include "client/session/session_message_handler.h"
#include "client/wire/codec.h"
#include "bench/busy_gateway.h"
#include "bench/loopback_pair.h"
#include "tests/gateway_sim/gateway.h"
#include "zor_zovuv_ori/zor_error_code.h"

namespace {

using zor_bench::AffinityGuard;
using zor_bench::Clock;
using zor_bench::CpuFor;
using zor_bench::kSenderCpu;
using zor_bench::NsSince;
using zor_bench::Percentile;
using zor_bench::PinTo;
using zor_bench::Reply;
using zor_test::gateway_sim::GatewaySimulator;

constexpr int kRounds = 20000;
constexpr uint32_t kBusinessType = 8000001;
constexpr uint32_t kBody = 44;
constexpr size_t kFrameSize = 16 + kBody + 4;  // head, body, trailer: 64 bytes

void Report(benchmark::State& state, const std::vector<double>& rtt, double raw_p50) {
    zor_bench::ReportRoundTrips(state, rtt, raw_p50);
    state.counters["rtt_ns_p999"] = Percentile(rtt, 0.999);
}

// ---- raw kernel sockets (CPU roles in loopback_pair.h) -----------------------------------------

double g_raw_tcp_p50 = 0;
double g_raw_udp_p50 = 0;

void BM_RawTcpPingPong(benchmark::State& state) {
    AffinityGuard guard;
    const std::vector<double> rtt =
        zor_bench::RawTcpRoundTrips(state, kRounds, kFrameSize, kFrameSize);
    Report(state, rtt, 0);
    g_raw_tcp_p50 = Percentile(rtt, 0.50);
}

void BM_RawUdpPingPong(benchmark::State& state) {
    AffinityGuard guard;
    const std::vector<double> rtt =
        zor_bench::RawUdpRoundTrips(state, kRounds, kFrameSize, kFrameSize);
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

// The gateway echo: each business frame goes straight back with the same bytes, from the far
// side's busy-polling loop.
struct EchoBusiness {
    Reply operator()(const char* frame, size_t len) const {
        if (!IsBusiness(frame, len)) return {};
        return {frame, len};
    }
};

using TcpGatewayEcho = zor_bench::BusyTcpGateway<EchoBusiness>;
using RudpGatewayEcho = zor_bench::BusyRudpGateway<EchoBusiness>;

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
    const int cpu = CpuFor(zor_bench::kReceiverCpu);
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

void BM_SessionRudpPingPong(benchmark::State& state) {
    AffinityGuard guard;
    GatewaySimulator gateway;
    RudpGatewayEcho echo(gateway);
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
