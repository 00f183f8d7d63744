#pragma once

// What the ping-pong benchmarks share: CPUs to pin their busy-polling threads to, the raw
// kernel sockets of the baseline on 127.0.0.1, and the raw round trips timed over them.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace zor_bench {

// The CPUs the process may use, read once (before any thread is pinned).
inline const std::vector<int>& AllowedCpus() {
    static const std::vector<int> cpus = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        std::vector<int> all;
        if (sched_getaffinity(0, sizeof set, &set) != 0) return all;
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &set)) all.push_back(c);
        }
        return all;
    }();
    return cpus;
}

// The i-th CPU from the top when the machine has room for the engines' other threads besides
// the pinned ones; -1 otherwise.
inline int CpuFor(int i) {
    const std::vector<int>& cpus = AllowedCpus();
    if (cpus.size() < 6) return -1;
    return cpus[cpus.size() - 1 - static_cast<size_t>(i)];
}

// Pins the calling thread to `cpu`.
inline void PinToCpu(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Pins the calling thread to CpuFor(i), if any.
inline void PinTo(int i) {
    const int cpu = CpuFor(i);
    if (cpu >= 0) PinToCpu(cpu);
}

struct AffinityGuard {
    AffinityGuard() { sched_getaffinity(0, sizeof saved, &saved); }
    ~AffinityGuard() { sched_setaffinity(0, sizeof saved, &saved); }
    cpu_set_t saved;
};

inline sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

inline uint16_t PortOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Busy-polls until `n` bytes came; false when the peer went.
inline bool SpinRecv(int fd, char* buf, size_t n) {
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

// A non-blocking UDP socket bound to 127.0.0.1 on a port of its own.
inline int UdpSocket() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// A UDP port on 127.0.0.1 free now.
inline int FreeUdpPort() {
    const int fd = UdpSocket();
    const uint16_t port = PortOf(fd);
    close(fd);
    return port;
}

// ---- timing ------------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

inline double NsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::nano>(Clock::now() - t).count();
}

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The counters every ping-pong reports; x_raw_p50 only against a raw p50 measured before.
inline void ReportRoundTrips(benchmark::State& state, const std::vector<double>& rtt,
                             double raw_p50) {
    state.SetItemsProcessed(static_cast<int64_t>(rtt.size()));
    const double p50 = Percentile(rtt, 0.50);
    state.counters["rtt_ns_p50"] = p50;
    state.counters["rtt_ns_p99"] = Percentile(rtt, 0.99);
    if (raw_p50 > 0) state.counters["x_raw_p50"] = p50 / raw_p50;
}

// ---- the raw baseline ----------------------------------------------------------------------------

// CPU roles: 1 the raw peer and the gateway's busy-polling side, 2 the raw client and the
// library's sender, 3 the library's receiving thread.
constexpr int kFarSideCpu = 1;
constexpr int kSenderCpu = 2;
constexpr int kReceiverCpu = 3;

// `rounds` round trips per iteration between two TCP sockets, both sides busy-polling: a request
// of `request_size` bytes one way, an answer of `answer_size` bytes back. The round trip times.
inline std::vector<double> RawTcpRoundTrips(benchmark::State& state, int rounds,
                                            size_t request_size, size_t answer_size) {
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
            PinTo(kFarSideCpu);
            std::vector<char> in(request_size), out(answer_size);
            while (SpinRecv(server, in.data(), request_size)) {
                send(server, out.data(), answer_size, MSG_NOSIGNAL);
            }
        });
        PinTo(kSenderCpu);
        std::vector<char> out(request_size), in(answer_size);
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            const auto t0 = Clock::now();
            send(client, out.data(), request_size, MSG_NOSIGNAL);
            SpinRecv(client, in.data(), answer_size);
            rtt.push_back(NsSince(t0));
        }
        state.SetIterationTime(NsSince(start) / 1e9);
        shutdown(client, SHUT_RDWR);  // the peer sees the end
        peer.join();
        close(client);
        close(server);
    }
    return rtt;
}

// The same over two UDP sockets: one datagram of `request_size` bytes one way, one of
// `answer_size` bytes back.
inline std::vector<double> RawUdpRoundTrips(benchmark::State& state, int rounds,
                                            size_t request_size, size_t answer_size) {
    std::vector<double> rtt;
    for (auto _ : state) {
        const int client = UdpSocket();
        const int peer_fd = UdpSocket();
        std::atomic<bool> stop{false};
        std::thread peer([&] {
            PinTo(kFarSideCpu);
            char in[2048];
            std::vector<char> out(answer_size);
            const sockaddr_in back = Loopback(PortOf(client));
            // Relaxed: only ends the loop; nothing is published with it.
            while (!stop.load(std::memory_order_relaxed)) {
                if (recv(peer_fd, in, sizeof in, 0) <= 0) continue;
                sendto(peer_fd, out.data(), answer_size, 0,
                       reinterpret_cast<const sockaddr*>(&back), sizeof back);
            }
        });
        PinTo(kSenderCpu);
        std::vector<char> out(request_size);
        char in[2048];
        const sockaddr_in to = Loopback(PortOf(peer_fd));
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            const auto t0 = Clock::now();
            sendto(client, out.data(), request_size, 0, reinterpret_cast<const sockaddr*>(&to),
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
    return rtt;
}

}  // namespace zor_bench
