/*
 * Lists the host's IPv4 interfaces through ioctl calls and tells which network stacks a local
 * address supports. The listing first gets the interface names, then asks for the address and the
 * hardware address of each name separately, so one failed query blanks one field and the entry
 * stays in the list. Looking up a MAC by address walks a fresh listing on each call, with no
 * cache. The stack checks leave the decision to the TCP and reliable-UDP engines.
 */
#include "client/core/util/network.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "client/session/transport/rudp_kit.h"
#include "kit/tcp_engine/tcp_engine.h"

namespace zor {
namespace api {
namespace {

constexpr int kFirstBufferBytes = 1280;       // 32 entries
constexpr int kLargestBufferBytes = 1 << 20;  // 26,000 entries: more is a runaway

// Owns one descriptor, so that the early returns below close it. Copying is deleted because two
// owners would close the same number twice. fd() is negative when the socket could not be made, so
// users test it first.
class Socket {
public:
    explicit Socket(int type) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// SIOCGIFCONF fills at most the buffer it is given; a full buffer may mean more entries, so the
// buffer grows until the list fits.
bool ListInterfaces(int fd, std::vector<struct ifreq>* out) {
    // Sizes double from 1280 up to 655360 bytes; the next, 1310720, is above the limit and ends
    // the search with false.
    for (int bytes = kFirstBufferBytes; bytes <= kLargestBufferBytes; bytes *= 2) {
        std::vector<struct ifreq> entries(static_cast<size_t>(bytes) / sizeof(struct ifreq));
        struct ifconf conf;
        std::memset(&conf, 0, sizeof conf);
        conf.ifc_len = static_cast<int>(entries.size() * sizeof(struct ifreq));
        conf.ifc_req = entries.data();
        if (::ioctl(fd, SIOCGIFCONF, &conf) < 0) {
            std::perror("ioctl SIOCGIFCONF error");
            return false;
        }
        const size_t used = static_cast<size_t>(conf.ifc_len) / sizeof(struct ifreq);
        // An exactly full buffer counts as too small: 32 entries in a buffer for 32 lead to
        // another try with twice the room.
        if (used < entries.size()) {
            entries.resize(used);
            *out = std::move(entries);
            return true;
        }
    }
    return false;
}

// The kernel takes interface names of at most IFNAMSIZ - 1 bytes; a longer one names no
// interface, and cutting it could name another.
bool NameRequest(const char* name, struct ifreq* req) {
    std::memset(req, 0, sizeof *req);
    const size_t length = ::strnlen(name, IFNAMSIZ);
    if (length >= IFNAMSIZ) return false;
    std::memcpy(req->ifr_name, name, length);
    return true;
}

std::string AddressOf(const char* name) {
    Socket s(SOCK_DGRAM);
    if (s.fd() < 0) {
        std::printf("socket error: %s\n", std::strerror(errno));
        return std::string();
    }
    struct ifreq req;
    if (!NameRequest(name, &req)) return std::string();
    if (::ioctl(s.fd(), SIOCGIFADDR, &req) < 0) {
        std::printf("ioctl error: %s\n", std::strerror(errno));
        return std::string();
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const struct sockaddr_in*>(&req.ifr_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return std::string();
    return text;
}

std::string MacOf(const char* name) {
    Socket s(SOCK_STREAM);
    if (s.fd() < 0) {
        std::printf("get %s mac address socket creat error\n", name);
        return std::string();
    }
    struct ifreq req;
    if (!NameRequest(name, &req)) return std::string();
    if (::ioctl(s.fd(), SIOCGIFHWADDR, &req) < 0) {
        std::printf("get %s mac address error\n", name);
        return std::string();
    }
    // Read as unsigned so that a byte such as 0x9C prints as two digits; a negative char would
    // widen to FFFFFF9C.
    const auto* b = reinterpret_cast<const unsigned char*>(req.ifr_hwaddr.sa_data);
    // Twelve digits and the terminator.
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4],
                  b[5]);
    return text;
}

}  // namespace

std::vector<NetworkInterface> GetNetworkInterfaces() {
    std::vector<NetworkInterface> result;
    Socket s(SOCK_DGRAM);
    if (s.fd() < 0) {
        std::perror("socket error");
        return result;
    }
    std::vector<struct ifreq> entries;
    if (!ListInterfaces(s.fd(), &entries)) return result;
    for (const struct ifreq& entry : entries) {
        // One byte longer than the kernel's field and zeroed, so the name is terminated even if it
        // fills the field.
        char name[IFNAMSIZ + 1] = {};
        std::memcpy(name, entry.ifr_name, IFNAMSIZ);
        result.push_back({name, name, AddressOf(name), MacOf(name)});
    }
    return result;
}

std::string GetMacByIp(const std::string& ip) {
    if (ip.empty()) return std::string();  // an interface whose address failed has none
    for (const NetworkInterface& entry : GetNetworkInterfaces()) {
        // Compared as text, so `ip` must be in the dotted form that inet_ntop writes, without
        // leading zeros.
        if (entry.ip == ip) return entry.mac;
    }
    return std::string();
}

// The two engines count differently: TCP says 1 for TCPDirect; reliable UDP says 1 for kernel
// sockets and 2 for ef_vi.
bool IsTcpDirectStack(const std::string& ip) {
    return tuk::io_engine::TcpEngine::GetStackType(ip) == 1;
}

bool IsRudpStack(const std::string& ip) { return impl::SupportRudpAnyStack(impl::KitRudp(), ip); }

bool IsEfviStack(const std::string& ip) { return impl::SupportRudpEfvi(impl::KitRudp(), ip); }

}  // namespace api
}  // namespace zor
