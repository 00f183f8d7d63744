/*
 * Lets a test exchange raw datagrams over loopback and find a port to use. A UdpPeer holds one
 * bound socket from construction to destruction, and its send and receive calls work on that
 * descriptor. ReceiveMatching repeats Receive until its predicate accepts a datagram or the time
 * is up. Ports are in host order at the interface and converted where a socket address is built or
 * read.
 */
#include "tests/support/udp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "tests/support/low_ports.h"

namespace zor_test {

sockaddr_in LoopbackAddress(uint16_t port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

namespace udp_peer {

// True when 127.0.0.1:port can be bound now.
bool Bindable(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in a = LoopbackAddress(port);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // Closing releases the port again, so the caller can bind it after a successful probe.
    close(fd);
    return ok;
}

}  // namespace udp_peer

uint16_t FreeUdpPort() {
    // Below the ephemeral range: a socket that another test process binds to port 0, or sends
    // from unbound (every engine's ack socket does), can never take it between the probe and
    // the caller's bind.
    if (const uint16_t port = TakeLowPort(&udp_peer::Bindable)) return port;
    // No room below the ephemeral range: the kernel picks.
    UdpPeer probe(0);
    // The port number is read before probe is destroyed; its destructor then frees the port for
    // the caller.
    return probe.port();
}

UdpPeer::UdpPeer(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in a = LoopbackAddress(port);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here.
        close(fd_);
        throw std::runtime_error("bind 127.0.0.1:" + std::to_string(port) + " failed");
    }
    // For port 0 the kernel chooses the number at bind, so the real one is read back from the
    // socket.
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

UdpPeer::~UdpPeer() { close(fd_); }

bool UdpPeer::SendTo(uint16_t port, const std::string& bytes) {
    sockaddr_in a = LoopbackAddress(port);
    const ssize_t n =
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return n == static_cast<ssize_t>(bytes.size());
}

std::optional<Datagram> UdpPeer::Receive(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    // A time-out and a poll error both end as nullopt. A negative timeout_ms would wait without
    // limit.
    if (poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
    // Larger than any UDP payload over IPv4, so no datagram is cut short.
    char buf[65536];
    sockaddr_in from;
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // Zero is a valid length: an empty datagram is returned with empty bytes, not as nullopt.
    if (n < 0) return std::nullopt;
    Datagram d;
    d.bytes.assign(buf, static_cast<size_t>(n));
    d.from_ip = from.sin_addr.s_addr;
    d.from_port = ntohs(from.sin_port);
    return d;
}

std::optional<Datagram> UdpPeer::ReceiveMatching(const std::function<bool(const Datagram&)>& match,
                                                 int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers all rounds, so rejected datagrams do not extend the wait: with 100 ms
    // given and a mismatch after 30, the next Receive gets at most 70.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Must come before Receive, where a negative time would block forever. Zero still goes
        // through and picks up a datagram already queued.
        if (left < 0) return std::nullopt;
        auto d = Receive(static_cast<int>(left));
        if (!d) return std::nullopt;
        if (match(*d)) return d;
    }
}

}  // namespace zor_test
