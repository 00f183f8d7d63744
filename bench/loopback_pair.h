#pragma once

// What the ping-pong benchmarks share: CPUs to pin their busy-polling threads to, and the raw
// kernel sockets of the baseline on 127.0.0.1.

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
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

// Pins the calling thread to CpuFor(i), if any.
inline void PinTo(int i) {
    const int cpu = CpuFor(i);
    if (cpu < 0) return;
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

}  // namespace zor_bench
