#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tuk_impl {
namespace verbs {

class ITcpStack;

// A fixed type: a value outside the list is a defined value that SetOption refuses.
enum OptionType : int {
    kTcpNoDelay = 0,  // TCP_NODELAY, the value as an int
    kSendBuffer = 1,  // SO_SNDBUF in bytes
    kRecvBuffer = 2,  // SO_RCVBUF in bytes
    kBlocking = 3,    // non-zero: blocking; zero: non-blocking
};

// A connected or connecting socket of a stack. Made by Create (or by an acceptor), freed by
// Destroy, which closes it first.
class ITcpEndpoint {
public:
    // Null when the stack's kind has no endpoint or the socket cannot be opened (errno kept).
    static ITcpEndpoint* Create(ITcpStack* stack, bool reuse_addr, bool reuse_port);
    static void Destroy(ITcpEndpoint* endpoint);

    virtual bool SetOption(OptionType kind, int value) = 0;
    // 0 bound, 1 failed, 2 address in use.
    virtual int Bind(uint16_t port) = 0;
    // 0 connected, 1 failed, 2 in progress.
    virtual int Connect(const std::string& ip, uint16_t port) = 0;
    // True when the events reported for a connecting socket mean it is connected.
    virtual bool EPollResult(uint32_t events) = 0;
    // Bytes moved, or -1 with errno set.
    virtual ssize_t Send(const void* data, size_t len) = 0;
    virtual ssize_t Send(const iovec* iov, size_t count) = 0;
    virtual ssize_t Recv(char* buf, size_t len) = 0;
    virtual ssize_t Recv(const iovec* iov, size_t count) = 0;
    // The socket's last error as text; empty when there is none.
    virtual std::string LastError() const = 0;
    // Bytes the socket took that the peer has not acknowledged yet; 0 when the stack cannot
    // tell (a bypass stack finishes a freed socket's sending itself).
    virtual uint64_t UnackedBytes() const { return 0; }
    // Ends the connection at once with a reset: what the peer has not acknowledged is dropped
    // and never reaches it. The object stays to be closed. False when the stack cannot.
    virtual bool Reset() { return false; }
    // Ends the sending side after what the socket took: the peer reads the end of the stream
    // after the last byte, and receiving goes on. False when the stack cannot.
    virtual bool ShutdownSend() { return false; }
    virtual void Close() = 0;
    virtual ~ITcpEndpoint() = default;
    virtual bool Open(ITcpStack* stack, bool reuse_addr, bool reuse_port) = 0;

    std::string local_ip;
    uint16_t local_port = 0;
    std::string remote_ip;
    uint16_t remote_port = 0;
    // Identifies the socket in the process while it lives: the descriptor of a kernel socket.
    int32_t endpoint_id = -1;
};

// A kernel TCP socket, non-blocking.
class TcpEndpointSk : public ITcpEndpoint {
public:
    TcpEndpointSk() = default;
    // Wraps a descriptor that accept returned.
    explicit TcpEndpointSk(int fd);
    ~TcpEndpointSk() override { Close(); }

    bool SetOption(OptionType kind, int value) override;
    int Bind(uint16_t port) override;
    int Connect(const std::string& ip, uint16_t port) override;
    bool EPollResult(uint32_t events) override;
    ssize_t Send(const void* data, size_t len) override;
    ssize_t Send(const iovec* iov, size_t count) override;
    ssize_t Recv(char* buf, size_t len) override;
    ssize_t Recv(const iovec* iov, size_t count) override;
    std::string LastError() const override;
    uint64_t UnackedBytes() const override;
    bool Reset() override;
    bool ShutdownSend() override;
    // endpoint_id keeps its value.
    void Close() override;
    bool Open(ITcpStack* stack, bool reuse_addr, bool reuse_port) override;

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Stands in for the socket of a closed endpoint record: every operation fails. One process-wide
// instance.
class TcpEndpointBlank : public ITcpEndpoint {
public:
    static TcpEndpointBlank* Instance();

    bool SetOption(OptionType, int) override { return false; }
    int Bind(uint16_t) override { return -1; }
    int Connect(const std::string&, uint16_t) override;
    bool EPollResult(uint32_t) override { return false; }
    ssize_t Send(const void*, size_t) override;
    ssize_t Send(const iovec*, size_t) override;
    ssize_t Recv(char*, size_t) override;
    ssize_t Recv(const iovec*, size_t) override;
    std::string LastError() const override { return "Endpoint is closed"; }
    void Close() override {}
    bool Open(ITcpStack*, bool, bool) override { return false; }
};

}  // namespace verbs
}  // namespace tuk_impl
