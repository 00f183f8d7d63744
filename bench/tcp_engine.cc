// Round trip of 64-byte messages between two TCP engines on loopback, both in low-latency mode
// with one duplex actor each, against a plain kernel TCP ping-pong whose two ends busy-poll
// recv(MSG_DONTWAIT), measured in the same run. And one-way throughput of 64-byte messages
// through one endpoint, against a plain writev loop sending the same bytes in batches of 128.
//
// Counters: rtt_ns_p50/p99 and raw_rtt_ns_p50/p99 are percentiles over single round trips;
// x_raw_p50 is the engine's p50 over the raw p50. The throughput run reports items and bytes
// per second and x_raw_writev, the engine's messages per second over the raw loop's. A third
// run cuts the engine round trip into stages (BM_TcpEngineRoundTripStages, p50 of each).
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_pair.h"
#include "kit/tcp_engine/acceptor.h"
#include "kit/tcp_engine/endpoint.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/handlers.h"
#include "kit/tcp_engine/message.h"
#include "kit/tcp_engine/tcp_engine.h"

namespace {

using tuk::Property;
using tuk_impl::io_engine::AcceptHandler;
using tuk_impl::io_engine::ConnectHandler;
using tuk_impl::io_engine::DecodeTemplate;
using tuk_impl::io_engine::Endpoint;
using tuk_impl::io_engine::Event;
using tuk_impl::io_engine::EventHandler;
using tuk_impl::io_engine::Message;
using tuk_impl::io_engine::MessageHandler;
using tuk_impl::io_engine::TcpEngine;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kSize = 64;
constexpr int kBatch = 128;

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

using zor_bench::AffinityGuard;

// Pinned by CPU number, from the CPUs this process may use. Raw: the two ends on the last two.
// Engines: the sending thread as the raw client, the server's actor as the raw server, the
// client's actor on a third CPU.
void PinTo(int cpu) { zor_bench::PinToCpu(cpu); }

// ---- the raw baseline: two kernel sockets on loopback ------------------------------------------

struct RawPair {
    RawPair() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
        socklen_t len = sizeof at;
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len);
        listen(listener, 1);
        a = socket(AF_INET, SOCK_STREAM, 0);
        connect(a, reinterpret_cast<sockaddr*>(&at), sizeof at);
        b = accept(listener, nullptr, nullptr);
        close(listener);
        const int one = 1;
        setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawPair() {
        close(a);
        close(b);
    }
    int a = -1;
    int b = -1;
};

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

std::vector<double> RawRoundTrips(int count, int client_cpu, int server_cpu) {
    AffinityGuard guard;
    RawPair pair;
    std::atomic<bool> done{false};
    std::thread echo([&] {
        PinTo(server_cpu);
        char buf[kSize];
        while (!done.load(std::memory_order_relaxed) && SpinRecv(pair.b, buf, kSize)) {
            send(pair.b, buf, kSize, MSG_NOSIGNAL);
        }
    });
    PinTo(client_cpu);
    char buf[kSize] = {};
    std::vector<double> rtt;
    rtt.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        send(pair.a, buf, kSize, MSG_NOSIGNAL);
        SpinRecv(pair.a, buf, kSize);
        rtt.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }
    done = true;
    shutdown(pair.a, SHUT_RDWR);
    echo.join();
    return rtt;
}

// ---- the engines ----------------------------------------------------------------------------

class FixedSize : public DecodeTemplate {
public:
    int MessageLength(const char*, uint32_t len) override { return len < kSize ? -1 : kSize; }
};

class Echo : public MessageHandler {
public:
    int OnMessage(Message* m) override {
        m->ReplyUnBlock(m->const_data(), m->data_len());
        return 0;
    }
};

class Count : public MessageHandler {
public:
    int OnMessage(Message*) override {
        received.fetch_add(1, std::memory_order_release);
        return 0;
    }
    std::atomic<uint64_t> received{0};
};

class Quiet : public EventHandler {
public:
    void OnEvent(Endpoint*, Event*) override {}
};

class Install : public AcceptHandler, public ConnectHandler {
public:
    Install(MessageHandler* h, DecodeTemplate* d) : handler(h), framing(d) {}
    void OnAccept(Endpoint*, Property& p) override { Fill(p); }
    void OnConnect(Endpoint*, Property& p) override { Fill(p); }
    void Fill(Property& p) {
        p.SetValue("MessageHandler", static_cast<void*>(handler));
        p.SetValue("DecodeTemplate", static_cast<void*>(framing));
        p.SetValue("TcpNoDelay", true);
    }
    MessageHandler* handler;
    DecodeTemplate* framing;
};

uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t len = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    close(fd);
    return ntohs(at.sin_port);
}

// No hooks: the plain loops.
struct StageHooksNone : tuk_impl::io_engine::PreSendHandler, tuk_impl::io_engine::PreRecvHandler {};

// A server engine that runs `server` on what it receives and a client engine connected to it,
// each with one busy-polling duplex actor on its own CPU.
struct EnginePair {
    // `client_hooks` and `server_hooks`, when given, are each engine's send and receive hooks.
    template <class Hooks = StageHooksNone>
    EnginePair(MessageHandler* server, MessageHandler* client, int client_cpu, int server_cpu,
               Hooks* client_hooks = nullptr, Hooks* server_hooks = nullptr)
        : server_install(server, &framing), client_install(client, &framing) {
        server_engine = TcpEngine::Create(EngineProperty(server_cpu, server_hooks));
        client_engine = TcpEngine::Create(EngineProperty(client_cpu, client_hooks));
        const uint16_t port = FreePort();
        Property listen;
        listen.SetValue("ListenIp", "127.0.0.1");
        listen.SetValue("ListenPort", static_cast<unsigned short>(port));
        listen.SetValue("AcceptHandler", static_cast<void*>(&server_install));
        listen.SetValue("EventHandler", static_cast<void*>(&quiet));
        server_engine->Accept(listen);
        Property connect;
        connect.SetValue("RemoteIp", "127.0.0.1");
        connect.SetValue("RemotePort", static_cast<unsigned short>(port));
        connect.SetValue("ConnectHandler", static_cast<void*>(&client_install));
        connect.SetValue("EventHandler", static_cast<void*>(&quiet));
        connect.SetValue("ConnectIntervalMilli", 100u);
        endpoint = client_engine->Connect(connect);
        while (endpoint && !endpoint->IsReady()) std::this_thread::yield();
    }
    ~EnginePair() {
        TcpEngine::Destroy(client_engine);
        TcpEngine::Destroy(server_engine);
    }
    template <class Hooks>
    static Property EngineProperty(int cpu, Hooks* hooks) {
        Property p;
        if (hooks) {
            p.SetValue(
                "PreSendHandler",
                static_cast<void*>(static_cast<tuk_impl::io_engine::PreSendHandler*>(hooks)));
            p.SetValue(
                "PreRecvHandler",
                static_cast<void*>(static_cast<tuk_impl::io_engine::PreRecvHandler*>(hooks)));
        }
        p.SetValue("UseDuplexIOActor", true);
        p.SetValue("IsTxLowLatency", true);
        p.SetValue("IsRxLowLatency", true);
        p.SetValue("MaxConnections", 16u);
        p.SetValue("RxMemoryPoolSize", 64u);
        p.SetValue("TxActorCpuAffinity", std::to_string(cpu));
        return p;
    }
    void Send(const char* bytes) {
        Message* m = endpoint->NewMessage(kSize);
        memcpy(m->data(), bytes, kSize);
        m->set_data_len(kSize);
        while (endpoint->SendMsgUnblock(m) != 0) _mm_pause();
    }

    FixedSize framing;
    Quiet quiet;
    Install server_install;
    Install client_install;
    TcpEngine* server_engine = nullptr;
    TcpEngine* client_engine = nullptr;
    Endpoint* endpoint = nullptr;
};

void BM_TcpEngineRoundTrip(benchmark::State& state) {
    AffinityGuard guard;
    const std::vector<int>& cpus = zor_bench::AllowedCpus();
    if (cpus.size() < 3) {
        state.SkipWithError("needs three CPUs");
        return;
    }
    const int client_cpu = cpus[cpus.size() - 2];
    const int server_cpu = cpus.back();
    const int actor_cpu = cpus[cpus.size() - 3];
    const int count = 20000;
    const std::vector<double> raw = RawRoundTrips(count, client_cpu, server_cpu);

    Echo echo;
    Count replies;
    EnginePair pair(&echo, &replies, actor_cpu, server_cpu);
    if (!pair.endpoint) {
        state.SkipWithError("no connection");
        return;
    }
    PinTo(client_cpu);
    char bytes[kSize] = {};
    std::vector<double> rtt;
    for (int i = 0; i < 2000; ++i) {  // warm up
        const uint64_t before = replies.received.load(std::memory_order_acquire);
        pair.Send(bytes);
        while (replies.received.load(std::memory_order_acquire) == before) _mm_pause();
    }
    for (auto _ : state) {
        const uint64_t before = replies.received.load(std::memory_order_acquire);
        const auto t0 = Clock::now();
        pair.Send(bytes);
        while (replies.received.load(std::memory_order_acquire) == before) _mm_pause();
        rtt.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }
    const double p50 = Percentile(rtt, 0.50);
    const double raw_p50 = Percentile(raw, 0.50);
    state.counters["rtt_ns_p50"] = p50;
    state.counters["rtt_ns_p99"] = Percentile(rtt, 0.99);
    state.counters["raw_rtt_ns_p50"] = raw_p50;
    state.counters["raw_rtt_ns_p99"] = Percentile(raw, 0.99);
    state.counters["x_raw_p50"] = raw_p50 > 0 ? p50 / raw_p50 : 0;
}
BENCHMARK(BM_TcpEngineRoundTrip)->Iterations(20000)->UseRealTime();

// ---- where a round trip's time goes ------------------------------------------------------------

// Time stamps of one round trip, taken by the engines' own send and receive hooks on the
// actors and by the handlers; each written by one thread, read by the bench thread once the
// answer is in.
struct Stamps {
    std::atomic<int64_t> picked{0};       // client actor: the message taken for a write
    std::atomic<int64_t> written{0};      // client actor: the write returned
    std::atomic<int64_t> srv_read{0};     // server actor: a receive returned bytes
    std::atomic<int64_t> srv_handler{0};  // server: the echo handler called
    std::atomic<int64_t> srv_queued{0};   // server: the answer queued
    std::atomic<int64_t> srv_written{0};  // server actor: the answer's write returned
    std::atomic<int64_t> read{0};         // client actor: a receive returned bytes
    std::atomic<int64_t> delivered{0};    // client: the answer's handler called
};

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

void Stamp(std::atomic<int64_t>& at) { at.store(Now(), std::memory_order_relaxed); }

// The hooks of one side: its actor's write pick-up and return, and receives that brought bytes.
class StageHooks : public tuk_impl::io_engine::PreSendHandler,
                   public tuk_impl::io_engine::PreRecvHandler {
public:
    StageHooks(std::atomic<int64_t>* picked, std::atomic<int64_t>* written,
               std::atomic<int64_t>* read)
        : picked_(picked), written_(written), read_(read) {}
    int32_t OnPreSend(void*, Message*, tuk_impl::io_engine::EndpointHeader*) override {
        if (picked_) Stamp(*picked_);
        return 0;
    }
    void OnPostSend(void*, int32_t result) override {
        if (result > 0) Stamp(*written_);
    }
    void OnPreRecv(void*) override {}
    void OnPostRecv(void*, int32_t result) override {
        if (result > 0) Stamp(*read_);
    }

private:
    std::atomic<int64_t>* picked_;
    std::atomic<int64_t>* written_;
    std::atomic<int64_t>* read_;
};

class StampedEcho : public MessageHandler {
public:
    explicit StampedEcho(Stamps* s) : stamps_(s) {}
    int OnMessage(Message* m) override {
        Stamp(stamps_->srv_handler);
        m->ReplyUnBlock(m->const_data(), m->data_len());
        Stamp(stamps_->srv_queued);
        return 0;
    }

private:
    Stamps* stamps_;
};

class StampedCount : public Count {
public:
    explicit StampedCount(Stamps* s) : stamps_(s) {}
    int OnMessage(Message* m) override {
        Stamp(stamps_->delivered);
        return Count::OnMessage(m);
    }

private:
    Stamps* stamps_;
};

// The round trip of BM_TcpEngineRoundTrip cut into stages by time stamps, p50 of each in ns:
// the send call on the bench thread, the wait until the actor takes the message, the write,
// the way to the server's receive (loopback and the server actor's poll), the delivery to the
// handler, the answer's queueing, the server's write, the way back, the client's delivery and
// the bench thread's sight of it. The hooks switch the actors to their hooked loops, so the
// total is a little above the plain round trip's.
void BM_TcpEngineRoundTripStages(benchmark::State& state) {
    AffinityGuard guard;
    const std::vector<int>& cpus = zor_bench::AllowedCpus();
    if (cpus.size() < 3) {
        state.SkipWithError("needs three CPUs");
        return;
    }
    const int client_cpu = cpus[cpus.size() - 2];
    const int server_cpu = cpus.back();
    const int actor_cpu = cpus[cpus.size() - 3];
    Stamps st;
    StampedEcho echo(&st);
    StampedCount replies(&st);
    StageHooks client_hooks(&st.picked, &st.written, &st.read);
    StageHooks server_hooks(nullptr, &st.srv_written, &st.srv_read);
    EnginePair pair(&echo, &replies, actor_cpu, server_cpu, &client_hooks, &server_hooks);
    if (!pair.endpoint) {
        state.SkipWithError("no connection");
        return;
    }
    PinTo(client_cpu);
    char bytes[kSize] = {};
    constexpr int kStages = 11;
    static const char* const kNames[kStages] = {
        "a_send_call",   "b_to_actor",  "c_write",     "d_to_server",
        "e_srv_deliver", "f_srv_queue", "g_srv_write", "h_to_client",
        "i_deliver",     "j_seen",      "rtt"};
    std::vector<std::vector<double>> stage(kStages);
    int warm = 2000;
    for (auto _ : state) {
        do {
            const uint64_t before = replies.received.load(std::memory_order_acquire);
            const int64_t t0 = Now();
            pair.Send(bytes);
            const int64_t sent = Now();
            while (replies.received.load(std::memory_order_acquire) == before) _mm_pause();
            const int64_t seen = Now();
            if (warm > 0) continue;
            const int64_t at[kStages + 1] = {t0,
                                             sent,
                                             st.picked.load(std::memory_order_relaxed),
                                             st.written.load(std::memory_order_relaxed),
                                             st.srv_read.load(std::memory_order_relaxed),
                                             st.srv_handler.load(std::memory_order_relaxed),
                                             st.srv_queued.load(std::memory_order_relaxed),
                                             st.srv_written.load(std::memory_order_relaxed),
                                             st.read.load(std::memory_order_relaxed),
                                             st.delivered.load(std::memory_order_relaxed),
                                             seen,
                                             0};
            for (int i = 0; i < kStages - 1; ++i) {
                stage[i].push_back(static_cast<double>(at[i + 1] - at[i]));
            }
            stage[kStages - 1].push_back(static_cast<double>(seen - t0));
        } while (warm-- > 0);
    }
    for (int i = 0; i < kStages; ++i) {
        state.counters[std::string(kNames[i]) + "_ns_p50"] = Percentile(stage[i], 0.50);
    }
}
BENCHMARK(BM_TcpEngineRoundTripStages)->Iterations(20000)->UseRealTime();

// Raw: batches of 128 messages in one writev, the reader draining as it comes.
double RawWritevPerSecond(uint64_t messages, int writer_cpu, int reader_cpu) {
    AffinityGuard guard;
    RawPair pair;
    std::thread reader([&] {
        PinTo(reader_cpu);
        std::vector<char> buf(1 << 16);
        uint64_t total = 0;
        const uint64_t want = messages * kSize;
        while (total < want) {
            const ssize_t r = recv(pair.b, buf.data(), buf.size(), 0);
            if (r <= 0) break;
            total += static_cast<uint64_t>(r);
        }
    });
    PinTo(writer_cpu);
    std::vector<char> bytes(kSize * kBatch, 'r');
    iovec iov[kBatch];
    for (int i = 0; i < kBatch; ++i) iov[i] = {bytes.data() + i * kSize, kSize};
    const auto t0 = Clock::now();
    for (uint64_t sent = 0; sent < messages; sent += kBatch) {
        size_t left = kSize * kBatch;
        while (left > 0) {
            // Rebuild the vector past what went out.
            size_t skip = kSize * kBatch - left;
            int first = static_cast<int>(skip / kSize);
            iovec part[kBatch];
            int n = 0;
            for (int i = first; i < kBatch; ++i) part[n++] = iov[i];
            part[0].iov_base = static_cast<char*>(part[0].iov_base) + skip % kSize;
            part[0].iov_len -= skip % kSize;
            const ssize_t w = writev(pair.a, part, n);
            if (w <= 0) break;
            left -= static_cast<size_t>(w);
        }
    }
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return static_cast<double>(messages) / seconds;
}

void BM_TcpEngineOneWay(benchmark::State& state) {
    AffinityGuard guard;
    const std::vector<int>& cpus = zor_bench::AllowedCpus();
    if (cpus.size() < 3) {
        state.SkipWithError("needs three CPUs");
        return;
    }
    const int client_cpu = cpus[cpus.size() - 2];
    const int server_cpu = cpus.back();
    const int actor_cpu = cpus[cpus.size() - 3];
    constexpr uint64_t kMessages = 1 << 20;
    const double raw_rate = RawWritevPerSecond(kMessages, client_cpu, server_cpu);

    Count received;
    Count unused;
    EnginePair pair(&received, &unused, actor_cpu, server_cpu);
    if (!pair.endpoint) {
        state.SkipWithError("no connection");
        return;
    }
    PinTo(client_cpu);
    char bytes[kSize] = {};
    uint64_t sent = 0;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) pair.Send(bytes);
        sent += kBatch;
    }
    while (received.received.load(std::memory_order_acquire) < sent) _mm_pause();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double rate = static_cast<double>(sent) / seconds;
    state.SetItemsProcessed(static_cast<int64_t>(sent));
    state.SetBytesProcessed(static_cast<int64_t>(sent * kSize));
    state.counters["raw_writev_msgs_per_s"] = raw_rate;
    state.counters["msgs_per_s"] = rate;
    state.counters["x_raw_writev"] = raw_rate > 0 ? rate / raw_rate : 0;
}
BENCHMARK(BM_TcpEngineOneWay)->Iterations(8192)->UseRealTime();

}  // namespace
