// Round trip of 64-byte messages between two TCP engines on loopback, both in low-latency mode
// with one duplex actor each, against a plain kernel TCP ping-pong whose two ends busy-poll
// recv(MSG_DONTWAIT), measured in the same run. And one-way throughput of 64-byte messages
// through one endpoint, against a plain writev loop sending the same bytes in batches of 128.
//
// Counters: rtt_ns_p50/p99 and raw_rtt_ns_p50/p99 are percentiles over single round trips;
// x_raw_p50 is the engine's p50 over the raw p50. The throughput run reports items and bytes
// per second and x_raw_writev, the engine's messages per second over the raw loop's.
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

// CPUs this process may use. Raw: the two ends on the last two. Engines: the sending thread as
// the raw client, the server's actor as the raw server, the client's actor on a third CPU.
std::vector<int> Cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    sched_getaffinity(0, sizeof set, &set);
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    }
    return cpus;
}

void PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

struct AffinityGuard {
    AffinityGuard() { sched_getaffinity(0, sizeof saved, &saved); }
    ~AffinityGuard() { sched_setaffinity(0, sizeof saved, &saved); }
    cpu_set_t saved;
};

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

// A server engine that runs `server` on what it receives and a client engine connected to it,
// each with one busy-polling duplex actor on its own CPU.
struct EnginePair {
    EnginePair(MessageHandler* server, MessageHandler* client, int client_cpu, int server_cpu)
        : server_install(server, &framing), client_install(client, &framing) {
        server_engine = TcpEngine::Create(EngineProperty(server_cpu));
        client_engine = TcpEngine::Create(EngineProperty(client_cpu));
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
    static Property EngineProperty(int cpu) {
        Property p;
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
    const std::vector<int> cpus = Cpus();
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
    const std::vector<int> cpus = Cpus();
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
