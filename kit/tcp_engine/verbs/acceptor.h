#pragma once

#include <cstdint>
#include <string>

namespace tuk_impl {
namespace verbs {

class ITcpStack;
class ITcpEndpoint;

// A listening socket of a stack.
class ITcpAcceptor {
public:
    // Null when the stack's kind has none or listening fails (errno kept).
    static ITcpAcceptor* Create(ITcpStack* stack, const std::string& ip, uint16_t port,
                                bool reuse_addr, bool reuse_port);
    static void Destroy(ITcpAcceptor* acceptor);

    // One pending connection, or null.
    virtual ITcpEndpoint* Accept() = 0;
    virtual ~ITcpAcceptor() = default;
    virtual bool Open(ITcpStack* stack, const std::string& ip, uint16_t port, bool reuse_addr,
                      bool reuse_port) = 0;
    virtual int Close() = 0;

    std::string ip;  // as bound, read back from the socket
    uint16_t port = 0;
};

// A kernel listening socket, non-blocking, backlog 2048.
class TcpAcceptorSk : public ITcpAcceptor {
public:
    ~TcpAcceptorSk() override { Close(); }

    ITcpEndpoint* Accept() override;
    // The address is `ip`, or the stack's when empty; an empty address is any address.
    bool Open(ITcpStack* stack, const std::string& ip, uint16_t port, bool reuse_addr,
              bool reuse_port) override;
    // The result of close, 0 when nothing was open.
    int Close() override;

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace verbs
}  // namespace tuk_impl
