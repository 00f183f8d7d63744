#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zor_test {

// 127.0.0.1:port (port in host order) as a socket address.
sockaddr_in LoopbackAddress(uint16_t port);

// A UDP port on 127.0.0.1 that no socket holds at the moment of the call, below the kernel's
// ephemeral range, and not given before by this process (until the range wraps). Another test
// process may still pick it before the caller binds it; tests bind it at once.
uint16_t FreeUdpPort();

struct Datagram {
    std::string bytes;
    uint32_t from_ip = 0;    // network order
    uint16_t from_port = 0;  // host order
};

// A plain UDP socket on 127.0.0.1 for tests that play a peer by hand: send any bytes to any
// local port, receive with a time-out.
class UdpPeer {
public:
    // Binds 127.0.0.1:port (0: any free port); throws when it cannot.
    explicit UdpPeer(uint16_t port = 0);
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    uint16_t port() const { return port_; }
    int fd() const { return fd_; }

    // True when the whole datagram was handed to the kernel.
    bool SendTo(uint16_t port, const std::string& bytes);
    // The next datagram within `timeout_ms`, or nothing.
    std::optional<Datagram> Receive(int timeout_ms);
    // The first datagram `match` accepts within `timeout_ms`; others are dropped on the way.
    std::optional<Datagram> ReceiveMatching(const std::function<bool(const Datagram&)>& match,
                                            int timeout_ms);

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace zor_test
