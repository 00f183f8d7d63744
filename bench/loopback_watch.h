#pragma once

// What a benchmark of reliable UDP reads from the kernel rather than from an engine, so that it
// measures any build the same way: the datagrams the kernel dropped at a process's UDP sockets
// (/proc/net/udp), and the reliable-UDP heartbeats that leave on loopback, seen from a packet
// socket (CAP_NET_RAW needed; without it the watch reports that it could not start).

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace zor_bench {

// Datagrams the kernel dropped at the UDP sockets process `pid` holds (full receive buffers),
// since each was opened; -1 when /proc cannot be read.
inline int64_t UdpDropsOf(pid_t pid) {
    std::set<std::string> inodes;
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fd_dir.c_str());
    if (dir == nullptr) return -1;
    while (dirent* e = readdir(dir)) {
        char target[128] = {0};
        const std::string link = fd_dir + "/" + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 9 && std::strncmp(target, "socket:[", 8) == 0) {
            inodes.insert(std::string(target + 8, static_cast<size_t>(n) - 9));
        }
    }
    closedir(dir);
    std::ifstream udp("/proc/" + std::to_string(pid) + "/net/udp");
    if (!udp) return -1;
    std::string line;
    std::getline(udp, line);  // the heading
    int64_t drops = 0;
    while (std::getline(udp, line)) {
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
        std::istringstream fields(line);
        std::string f[13];
        for (std::string& v : f) fields >> v;
        if (inodes.count(f[9]) != 0) drops += std::stoll(f[12]);
    }
    return drops;
}

// Watches loopback for reliable-UDP heartbeats (24-byte datagrams of type 5) to or from one
// control port, from Start until Stop: the longest time between two that left the same
// socket for the same peer, in each direction.
class HeartbeatWatch {
public:
    ~HeartbeatWatch() { Stop(); }

    // False when no packet socket could be opened (CAP_NET_RAW).
    bool Start(uint16_t control_port) {
        port_ = control_port;
        fd_ = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
        if (fd_ < 0) return false;
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_IP);
        at.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        // IPv4, UDP, a UDP length of 8 + 24 and a first word 5 (little-endian): nothing else
        // wakes the watch.
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 6),
            BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
            BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 32, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_IND, 8),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x05000000, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 256),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
        const int on = 1;
        if (setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0 ||
            setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
            bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            close(fd_);
            fd_ = -1;
            return false;
        }
        running_.store(true);
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    void Stop() {
        if (!running_.exchange(false)) return;
        thread_.join();
        close(fd_);
        fd_ = -1;
    }

    // The longest gap, ms, between heartbeats sent to the control port (`to_port` true) or
    // from it; -1 when fewer than two were seen.
    double MaxGapMs(bool to_port) {
        std::lock_guard<std::mutex> lock(mutex_);
        double worst = -1;
        for (const auto& [key, flow] : flows_) {
            if ((key.second == port_) == to_port && flow.count >= 2)
                worst = std::max(worst, flow.max_gap_ms);
        }
        return worst;
    }
    uint64_t Count(bool to_port) {
        std::lock_guard<std::mutex> lock(mutex_);
        uint64_t n = 0;
        for (const auto& [key, flow] : flows_) {
            if ((key.second == port_) == to_port) n += flow.count;
        }
        return n;
    }

private:
    struct Flow {
        uint64_t count = 0;
        double last_ms = 0;
        double max_gap_ms = 0;
    };

    void Run() {
        char packet[512];
        char control[256];
        while (running_.load()) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            sockaddr_ll from{};
            iovec iov{packet, sizeof packet};
            msghdr m{};
            m.msg_name = &from;
            m.msg_namelen = sizeof from;
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(fd_, &m, 0);
            // A kernel that shows a loopback datagram both leaving and arriving adds gaps of
            // nothing, which leave the longest as it is.
            if (n < 28) continue;
            double at_ms = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts;
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    at_ms = static_cast<double>(ts.tv_sec) * 1e3 +
                            static_cast<double>(ts.tv_nsec) / 1e6;
                }
            }
            const size_t ihl = (static_cast<uint8_t>(packet[0]) & 0xf) * 4u;
            if (static_cast<size_t>(n) < ihl + 8) continue;
            uint16_t src, dst;
            std::memcpy(&src, packet + ihl, 2);
            std::memcpy(&dst, packet + ihl + 2, 2);
            src = ntohs(src);
            dst = ntohs(dst);
            if (src != port_ && dst != port_) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            Flow& f = flows_[{src, dst}];
            if (f.count++ > 0) f.max_gap_ms = std::max(f.max_gap_ms, at_ms - f.last_ms);
            f.last_ms = at_ms;
        }
    }

    uint16_t port_ = 0;
    int fd_ = -1;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::pair<uint16_t, uint16_t>, Flow> flows_;
};

}  // namespace zor_bench
