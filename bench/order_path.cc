// A cash order's round trip through the public API against the raw kernel ping-pong of the same
// frame sizes on loopback, in one run.
//
// Ours: one API object, logged in to a gateway on 127.0.0.1, sends a cash order with
// ReqCashAuctionOrder and waits until OnRspCashAuctionOrder has its acknowledgement. The
// gateway busy-polls and answers each order at once with an acknowledgement it keeps built
// (only the request's client_seq_id and the order's numbers change); the login frames go to the
// gateway simulator for its answers. Over TCP the gateway busy-polls one kernel socket; over
// reliable UDP it is a kit engine answering from its receive callback. The API runs with its
// default settings (journal, latency points and monitor as shipped), its threads in
// low-latency mode (busy-polling).
//
// Raw: the order's frame one way and the acknowledgement's frame back between two kernel
// sockets, both sides busy-polling, for TCP and for UDP. So the ratio holds what the library
// adds to the raw round trip: the request path, the session and its engine, the dispatch and
// the callback.
//
// Counters: rtt_ns_p50/p99 are percentiles over single round trips; x_raw_p50 is ours over the
// raw p50 of the same transport (run just before it); allocs_per_order counts the heap
// allocations of the sending thread and of the thread that calls back, per order and
// acknowledgement after warm-up (tests/support/heap_count.h over the malloc hook below).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <stdlib.h>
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

#include "client/wire/framing.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "bench/loopback_pair.h"
#include "kit/foundation/property.h"
#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/handlers.h"
#include "kit/rudp_engine/udp_engine.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_answers.h"
#include "tests/support/heap_count.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

// ---- the malloc hook that HeapCount installs --------------------------------------------------
// HeapCount counts through the sanitizer runtimes' hook; this Release build has none, so the
// benchmark brings the hook itself: the C allocation functions forward to glibc's own and report
// each allocation to the installed hook. Sanitizer builds have their own.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

namespace {
std::atomic<void (*)(const volatile void*, size_t)> g_malloc_hook{nullptr};
inline void* Reported(void* p, size_t n) {
    if (p != nullptr) {
        if (auto hook = g_malloc_hook.load(std::memory_order_relaxed)) hook(p, n);
    }
    return p;
}
}  // namespace

int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*)(const volatile void*)) {
    g_malloc_hook.store(malloc_hook);
    return 1;
}
void* malloc(size_t n) { return Reported(__libc_malloc(n), n); }
void* calloc(size_t k, size_t n) { return Reported(__libc_calloc(k, n), k * n); }
void* realloc(void* p, size_t n) { return Reported(__libc_realloc(p, n), n); }
void* memalign(size_t a, size_t n) { return Reported(__libc_memalign(a, n), n); }
void* aligned_alloc(size_t a, size_t n) { return Reported(__libc_memalign(a, n), n); }
int posix_memalign(void** out, size_t a, size_t n) {
    void* p = Reported(__libc_memalign(a, n), n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) { __libc_free(p); }
}
#endif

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
using namespace zor::zovuv_ori;

constexpr int kWarmUp = 2000;
constexpr int kRounds = 20000;
constexpr uint32_t kOrderType = 1001001;

double NsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::nano>(Clock::now() - t).count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void Report(benchmark::State& state, const std::vector<double>& rtt, double raw_p50) {
    state.SetItemsProcessed(static_cast<int64_t>(rtt.size()));
    const double p50 = Percentile(rtt, 0.50);
    state.counters["rtt_ns_p50"] = p50;
    state.counters["rtt_ns_p99"] = Percentile(rtt, 0.99);
    if (raw_p50 > 0) state.counters["x_raw_p50"] = p50 / raw_p50;
}

// ---- the frames -------------------------------------------------------------------------------

const char kCust[] = "C001";
const char kFund[] = "F001";
const char kAccount[] = "A0001";

// The acknowledgement the gateway sends, kept built; each order sets its own numbers in it.
class KeptAck {
public:
    KeptAck() {
        zor_test::gateway_sim::OrderFacts o;
        o.partition = 1;
        o.business_type = 1;
        o.security_id = "600000";
        o.market_id = 101;
        o.cust_id = kCust;
        o.fund_account_id = kFund;
        o.account_id = kAccount;
        o.side = '1';
        o.price = 101000;
        o.order_qty = 10000;
        o.leaves_qty = 10000;
        zor_test::gateway_sim::SetOrderHead(ack_, o);
        ack_.SetExecType('1');
        ack_.SetSubMessageFlag(1);
        ack_.SetOrdType('2');
    }
    // Answers the order with `client_seq_id`: a new index and order number each time, since the
    // client answers an order number once.
    const zor::vob::VobMsgOrderStatusAck_v8& For(int64_t client_seq_id) {
        ack_.SetClientSeqId(client_seq_id);
        ack_.SetIndex(++index_);
        ack_.SetClientOrderNo(static_cast<int64_t>(index_));
        return ack_;
    }
    static size_t Size() { return KeptAck().ack_.Size(); }

private:
    zor::vob::VobMsgOrderStatusAck_v8 ack_;
    uint32_t index_ = 0;
};

// The order frame as the client sends FillOrder's order (with its password text); the API run
// reports what the gateway received as order_bytes.
size_t OrderFrameSize() { return 286; }

bool IsOrder(const char* frame, size_t len) {
    return len >= 4 && zor::vob::LoadBE<uint32_t>(frame) == kOrderType;
}

int64_t ClientSeqIdOf(const char* frame, size_t len) {
    const zor::vob::VobMsgCashAuctionOrder_v8 order(frame, static_cast<uint32_t>(len));
    return order.GetClientSeqId();
}

// ---- CPUs -------------------------------------------------------------------------------------

// CPU roles: 1 the raw peer and the gateway, 2 the raw client and the application's sender, 3
// the library's receiving thread.
constexpr int kGatewayCpu = 1;
constexpr int kSenderCpu = 2;
constexpr int kReceiverCpu = 3;

// ---- raw kernel sockets -----------------------------------------------------------------------

double g_raw_tcp_p50 = 0;
double g_raw_udp_p50 = 0;

void BM_RawTcpOrderAck(benchmark::State& state) {
    AffinityGuard guard;
    const size_t order_size = OrderFrameSize();
    const size_t ack_size = KeptAck::Size();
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
        std::thread peer([&] {
            PinTo(kGatewayCpu);
            std::vector<char> in(order_size), out(ack_size);
            while (SpinRecv(server, in.data(), order_size)) {
                send(server, out.data(), ack_size, MSG_NOSIGNAL);
            }
        });
        PinTo(kSenderCpu);
        std::vector<char> out(order_size), in(ack_size);
        const auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            const auto t0 = Clock::now();
            send(client, out.data(), order_size, MSG_NOSIGNAL);
            SpinRecv(client, in.data(), ack_size);
            rtt.push_back(NsSince(t0));
        }
        state.SetIterationTime(NsSince(start) / 1e9);
        shutdown(client, SHUT_RDWR);
        peer.join();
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

void BM_RawUdpOrderAck(benchmark::State& state) {
    AffinityGuard guard;
    const size_t order_size = OrderFrameSize();
    const size_t ack_size = KeptAck::Size();
    std::vector<double> rtt;
    for (auto _ : state) {
        const int client = UdpSocket();
        const int peer_fd = UdpSocket();
        std::atomic<bool> stop{false};
        std::thread peer([&] {
            PinTo(kGatewayCpu);
            char in[2048];
            std::vector<char> out(ack_size);
            const sockaddr_in back = Loopback(PortOf(client));
            while (!stop.load(std::memory_order_relaxed)) {
                if (recv(peer_fd, in, sizeof in, 0) <= 0) continue;
                sendto(peer_fd, out.data(), ack_size, 0, reinterpret_cast<const sockaddr*>(&back),
                       sizeof back);
            }
        });
        PinTo(kSenderCpu);
        std::vector<char> out(order_size);
        char in[2048];
        const sockaddr_in to = Loopback(PortOf(peer_fd));
        const auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            const auto t0 = Clock::now();
            sendto(client, out.data(), order_size, 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
            while (recv(client, in, sizeof in, 0) <= 0) {
            }
            rtt.push_back(NsSince(t0));
        }
        state.SetIterationTime(NsSince(start) / 1e9);
        stop.store(true, std::memory_order_relaxed);
        peer.join();
        close(client);
        close(peer_fd);
    }
    Report(state, rtt, 0);
    g_raw_udp_p50 = Percentile(rtt, 0.50);
}

// ---- the gateway -----------------------------------------------------------------------------

// Over TCP: one thread accepts one client and busy-polls its socket, cuts the bytes into frames
// and answers each order from the loop; every other frame goes to the simulator, whose answers
// go out on the same thread.
class TcpOrderGateway : private Peer {
public:
    explicit TcpOrderGateway(GatewaySimulator& gateway) : gateway_(gateway) {}
    ~TcpOrderGateway() override {
        stop_.store(true, std::memory_order_relaxed);
        if (loop_.joinable()) loop_.join();
        if (listener_ >= 0) close(listener_);
    }
    TcpOrderGateway(const TcpOrderGateway&) = delete;
    TcpOrderGateway& operator=(const TcpOrderGateway&) = delete;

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
    // Size of the last order received, on the gateway's thread.
    std::atomic<size_t> order_size{0};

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
        PinTo(kGatewayCpu);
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
                const char* frame = buf.data() + at;
                if (IsOrder(frame, cut.length)) {
                    order_size.store(cut.length, std::memory_order_relaxed);
                    const auto& ack = ack_.For(ClientSeqIdOf(frame, cut.length));
                    SendAll(ack.Data(), ack.Size());
                } else {
                    gateway_.OnBytes(id, frame, cut.length);
                }
                at += cut.length;
            }
            held -= at;
            if (held > 0 && at > 0) std::memmove(buf.data(), buf.data() + at, held);
            const zor::vob::FrameCut next = zor::vob::CutFrame(buf.data(), held);
            if (next.status == zor::vob::FrameStatus::kNeedBytes && next.length > buf.size()) {
                buf.resize(next.length);
            }
        }
    }

    GatewaySimulator& gateway_;
    KeptAck ack_;
    int listener_ = -1;
    int fd_ = -1;
    bool dropped_ = false;
    std::atomic<bool> stop_{false};
    std::thread loop_;
};

// Over reliable UDP: an accepting kit engine whose receive thread answers each order from the
// message callback. Every other message goes to the simulator.
class RudpOrderGateway : private tuk::rudp::EventHandler,
                         private tuk::rudp::ConnectHandler,
                         private tuk::rudp::MessageHandler,
                         private Peer {
public:
    RudpOrderGateway(GatewaySimulator& gateway, tuk::Property props) : gateway_(gateway) {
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
    ~RudpOrderGateway() override {
        if (engine_ != nullptr) tuk_impl::rudp::UdpEngine::Destroy(engine_);
    }
    RudpOrderGateway(const RudpOrderGateway&) = delete;
    RudpOrderGateway& operator=(const RudpOrderGateway&) = delete;

    bool running() const { return engine_ != nullptr; }
    const std::string& error() const { return error_; }
    uint16_t port() const { return port_; }
    std::atomic<size_t> order_size{0};

private:
    static bool Ends(int type) { return type == 0 || type == 2 || type == 3; }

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
        const size_t n = static_cast<size_t>(len);
        if (IsOrder(bytes, n)) {
            order_size.store(n, std::memory_order_relaxed);
            const auto& ack = ack_.For(ClientSeqIdOf(bytes, n));
            Send(static_cast<tuk_impl::rudp::Endpoint*>(ep), ack.Data(), ack.Size());
            return;
        }
        uint64_t id = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (endpoint_.load(std::memory_order_relaxed) != ep) return;
            id = id_;
        }
        gateway_.OnBytes(id, bytes, n);
    }

    void Deliver(std::string frame, std::chrono::milliseconds) override {
        if (auto* ep = endpoint_.load(std::memory_order_acquire)) {
            Send(ep, frame.data(), static_cast<unsigned>(frame.size()));
        }
    }
    void Drop() override {
        if (auto* ep = endpoint_.load(std::memory_order_acquire)) ep->Close(0);
    }

    static void Send(tuk_impl::rudp::Endpoint* ep, const char* data, unsigned len) {
        while (ep->send_msg(data, len) == 5) _mm_pause();
    }

    GatewaySimulator& gateway_;
    KeptAck ack_;  // on the engine's receive thread only
    tuk_impl::rudp::UdpEngine* engine_ = nullptr;
    std::string error_;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::atomic<tuk_impl::rudp::Endpoint*> endpoint_{nullptr};
    uint64_t id_ = 0;
};

zor_test::gateway_sim::Script GatewayScript() {
    zor_test::gateway_sim::Script s;
    s.vob_user = "gw-user";
    s.vob_password = "gw-pass";
    s.software_version = "GW_x_V3.2.3.3";
    s.customer_password = "cust-pass";
    s.customer.cust_id = kCust;
    s.customer.fund_accounts = {{kFund, "B01", {{kAccount, 101, 1, 1}}}};
    return s;
}

// ---- through the public API -------------------------------------------------------------------

// Counts the acknowledgements; on request counts the allocations of the thread that calls
// back, from the first answer after Begin to the first answer after End.
class OrderHandler : public ZORQuantHandler {
public:
    void OnLogin(const ZORCustomerInfo*) override { logins.fetch_add(1); }
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg*, const ZORRspErrorInfo*,
                               int64_t) override {
        const int phase = phase_.load(std::memory_order_acquire);
        if (phase == 1 && count_ == nullptr) {
            count_ = new zor_test::HeapCount;
        } else if (phase == 2 && count_ != nullptr) {
            counted_.store(count_->Allocations(), std::memory_order_relaxed);
            delete count_;
            count_ = nullptr;
        }
        // Release: the sender that sees the count sees the answer handled.
        answers.fetch_add(1, std::memory_order_release);
    }

    void BeginCounting() { phase_.store(1, std::memory_order_release); }
    void EndCounting() { phase_.store(2, std::memory_order_release); }
    uint64_t counted() const { return counted_.load(std::memory_order_relaxed); }

    std::atomic<uint64_t> answers{0};
    std::atomic<int> logins{0};

private:
    std::atomic<int> phase_{0};
    zor_test::HeapCount* count_ = nullptr;  // on the calling-back thread only
    std::atomic<uint64_t> counted_{0};
};

// The process start-up, once, with the logs in a directory of their own.
bool StartLibrary() {
    static const bool started = [] {
        char dir[] = "/tmp/zor_order_path_XXXXXX";
        if (mkdtemp(dir) == nullptr) return false;
        const std::string logs = dir;
        ZORProperties p;
        p.SetValue("common_log_path", (logs + "/common").c_str());
        p.SetValue("indicator_log_path", (logs + "/indicator").c_str());
        p.SetValue("io_log_path", (logs + "/io").c_str());
        p.SetValue("latency_backup_dir", (logs + "/latency").c_str());
        return ZORZovuvORI::Init(&p) == 0;
    }();
    return started;
}

void FillOrder(ZORReqCashAuctionOrderMsg& m) {
    m.SetCustId(kCust);
    m.SetFundAccountId(kFund);
    m.SetBranchId("B01");
    m.SetAccountId(kAccount);
    m.SetPassword("cust-pass");
    m.SetSecurityId("600000");
    m.SetMarketId(101);
    m.SetSide('1');
    m.SetOrderQty(100);
    m.SetPrice(10.1);
    m.SetOrderType('2');
}

// Waits until `handler` has `want` answers; false after five seconds.
bool AwaitAnswers(OrderHandler& handler, uint64_t want) {
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    while (handler.answers.load(std::memory_order_acquire) < want) {
        if (Clock::now() > give_up) return false;
        _mm_pause();
    }
    return true;
}

// Logs in to 127.0.0.1:`port` with `settings` and times kRounds orders per iteration.
void ApiOrders(benchmark::State& state, uint16_t port, ZORProperties& settings, double raw_p50,
               const std::atomic<size_t>& order_size) {
    if (!StartLibrary()) {
        state.SkipWithError("ZORZovuvORI::Init failed");
        return;
    }
    settings.SetValue("locations", ("127.0.0.1:" + std::to_string(port)).c_str());
    settings.SetValue("vob_user", "gw-user");
    settings.SetValue("vob_password", "gw-pass");
    settings.SetValue("order_way", "5");
    settings.SetValue("client_feature_code", "CFC-1");
    settings.SetValue("5_heartbeat_interval_milli", "1000");
    const int cpu = CpuFor(kReceiverCpu);
    if (cpu >= 0) settings.SetValue("recevie_thread_cpu", std::to_string(cpu).c_str());
    OrderHandler handler;
    std::unique_ptr<ZORZovuvORI> api(new ZORZovuvORI(&handler, &settings));
    ZORLoginProperty* login = ZORLoginProperty::NewMessage();
    login->SetUserId(kCust);
    login->SetPassword("cust-pass");
    login->SetLoginMode(1);
    login->SetBranchId("B01");
    const int32_t logged_in = api->Login(login);
    ZORLoginProperty::DeleteMessage(login);
    if (logged_in != 0) {
        state.SkipWithError(("login failed: " + std::to_string(logged_in)).c_str());
        return;
    }
    ZORReqCashAuctionOrderMsg* order = ZORReqCashAuctionOrderMsg::NewMessage(1);
    FillOrder(*order);
    int64_t request_id = 0;
    // One order and its acknowledgement; false when refused or unanswered.
    auto round_trip = [&]() {
        const uint64_t want = handler.answers.load(std::memory_order_relaxed) + 1;
        return api->ReqCashAuctionOrder(order, ++request_id) == 0 && AwaitAnswers(handler, want);
    };
    PinTo(kSenderCpu);
    for (int i = 0; i < kWarmUp; ++i) {
        if (!round_trip()) {
            state.SkipWithError("warm-up order refused or unanswered");
            ZORReqCashAuctionOrderMsg::DeleteMessage(order);
            return;
        }
    }
    std::vector<double> rtt;
    rtt.reserve(kRounds * 4);
    uint64_t sender_allocs = 0;
    uint64_t counted_orders = 0;
    bool failed = false;
    for (auto _ : state) {
        handler.BeginCounting();
        const auto start = Clock::now();
        {
            zor_test::HeapCount count;
            for (int i = 0; i < kRounds && !failed; ++i) {
                const auto t0 = Clock::now();
                failed = !round_trip();
                rtt.push_back(NsSince(t0));
            }
            sender_allocs += count.Allocations();
        }
        state.SetIterationTime(NsSince(start) / 1e9);
        handler.EndCounting();
        failed = failed || !round_trip();  // hands the count over
        counted_orders += kRounds;
        if (failed) break;
    }
    ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    api->Release();
    if (failed) {
        state.SkipWithError("order refused or unanswered");
        return;
    }
    Report(state, rtt, raw_p50);
    state.counters["allocs_per_order"] =
        zor_test::HeapCount::Available()
            ? static_cast<double>(sender_allocs + handler.counted()) /
                  static_cast<double>(std::max<uint64_t>(counted_orders, 1))
            : -1;
    state.counters["order_bytes"] = static_cast<double>(order_size.load());
    state.counters["ack_bytes"] = static_cast<double>(KeptAck::Size());
}

void BM_ApiTcpOrderAck(benchmark::State& state) {
    AffinityGuard guard;
    GatewaySimulator gateway(GatewayScript());
    TcpOrderGateway far_side(gateway);
    const uint16_t port = far_side.Start();
    if (port == 0) {
        state.SkipWithError("gateway cannot listen");
        return;
    }
    ZORProperties settings;  // TCP: the default
    ApiOrders(state, port, settings, g_raw_tcp_p50, far_side.order_size);
}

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
    const int cpu = CpuFor(kGatewayCpu);
    if (cpu >= 0) p.SetValue("ReceiveThreadCpuAffinity", std::to_string(cpu));
    return p;
}

void BM_ApiRudpOrderAck(benchmark::State& state) {
    AffinityGuard guard;
    GatewaySimulator gateway(GatewayScript());
    RudpOrderGateway far_side(gateway, GatewayEngine());
    if (!far_side.running()) {
        state.SkipWithError(("gateway engine: " + far_side.error()).c_str());
        return;
    }
    ZORProperties settings;
    settings.SetValue("connection_protocol", "1");
    settings.SetValue("bind_ip_address", "127.0.0.1");
    settings.SetValue("1_is_use_udpengine", "1");
    settings.SetValue("1_ring_buffer_size", "2048");
    settings.SetValue("233_rx_ring_buffer_num", "64");
    settings.SetValue("377_tx_ring_buffer_num", "64");
    settings.SetValue("1_history_msg_pool_num", "1");
    ApiOrders(state, far_side.port(), settings, g_raw_udp_p50, far_side.order_size);
}

BENCHMARK(BM_RawTcpOrderAck)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_ApiTcpOrderAck)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_RawUdpOrderAck)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_ApiRudpOrderAck)->UseManualTime()->MinTime(0.5);

}  // namespace
