#include "kit/tcp_engine/verbs/endpoint.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/tcp_engine/verbs/sock_addr.h"
#include "kit/tcp_engine/verbs/stack.h"
#include "kit/tcp_engine/verbs/tcp_direct.h"

namespace tuk_impl {
namespace verbs {
namespace {

std::string ErrorText(int errnum) {
    char buf[256];
    return strerror_r(errnum, buf, sizeof buf);
}

}  // namespace

ITcpEndpoint* ITcpEndpoint::Create(ITcpStack* stack, bool reuse_addr, bool reuse_port) {
    if (!stack) return nullptr;
    ITcpEndpoint* endpoint = nullptr;
    if (stack->kind == ITcpStack::kKernel) {
        endpoint = new TcpEndpointSk();
    } else if (stack->kind == ITcpStack::kTcpDirect) {
        const TcpDirectLayer* zf = GetTcpDirectLayer();
        endpoint = zf ? zf->new_endpoint() : nullptr;
    }
    if (!endpoint) return nullptr;
    if (!endpoint->Open(stack, reuse_addr, reuse_port)) {
        const int saved = errno;
        Destroy(endpoint);
        errno = saved;
        return nullptr;
    }
    return endpoint;
}

void ITcpEndpoint::Destroy(ITcpEndpoint* endpoint) {
    if (!endpoint) return;
    endpoint->Close();
    delete endpoint;
}

TcpEndpointSk::TcpEndpointSk(int fd) : fd_(fd) { endpoint_id = fd; }

bool TcpEndpointSk::Open(ITcpStack*, bool reuse_addr, bool reuse_port) {
    Close();
    fd_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd_ < 0) return false;
    const int flags = fcntl(fd_, F_GETFL, 0);
    const int one = 1;
    if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0 ||
        (reuse_addr && setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
        (reuse_port && setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0)) {
        return false;
    }
    endpoint_id = fd_;
    return true;
}

uint64_t TcpEndpointSk::UnackedBytes() const {
    // The send queue's bytes, sent or not, that the peer has not acknowledged.
    int bytes = 0;
    if (fd_ < 0 || ioctl(fd_, SIOCOUTQ, &bytes) != 0 || bytes < 0) return 0;
    return static_cast<uint64_t>(bytes);
}

bool TcpEndpointSk::Reset() {
    if (fd_ < 0) return false;
    // The system's abort of a connection: a connect to no address dissolves it, with a reset
    // while it is established, and drops both queues. The close after it then has nothing left
    // to send either way.
    const linger none{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &none, sizeof none);
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    // To the kernel directly: a checking library's wrapper takes every connect for a new
    // socket on the descriptor, which a poll thread may be reading in epoll_ctl meanwhile; this
    // one changes nothing the descriptor stands for.
    return syscall(SYS_connect, fd_, &unspecified, sizeof unspecified) == 0;
}

bool TcpEndpointSk::ShutdownSend() { return fd_ >= 0 && shutdown(fd_, SHUT_WR) == 0; }

void TcpEndpointSk::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool TcpEndpointSk::SetOption(OptionType kind, int value) {
    switch (kind) {
        case kTcpNoDelay:
            return setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
        case kSendBuffer:
            return setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &value, sizeof value) == 0;
        case kRecvBuffer:
            return setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &value, sizeof value) == 0;
        case kBlocking: {
            const int flags = fcntl(fd_, F_GETFL, 0);
            if (flags < 0) return false;
            const int wanted = value ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
            return fcntl(fd_, F_SETFL, wanted) == 0;
        }
    }
    return false;
}

int TcpEndpointSk::Bind(uint16_t port) {
    sockaddr_in addr;
    if (!ToSockAddr(local_ip, port, &addr)) return 1;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return errno == EADDRINUSE ? 2 : 1;
    }
    // One SYN retransmission: the engine retries connects itself.
    const int syn_count = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_SYNCNT, &syn_count, sizeof syn_count);
    local_port = port;
    return 0;
}

int TcpEndpointSk::Connect(const std::string& ip, uint16_t port) {
    remote_ip = ip;
    remote_port = port;
    sockaddr_in addr;
    int result = -1;
    if (ToSockAddr(ip, port, &addr)) {
        result = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    const int saved = errno;
    if (local_ip.empty() || local_port == 0) LocalAddress(fd_, &local_ip, &local_port);
    errno = saved;
    if (result == 0) return 0;
    return saved == EINPROGRESS ? 2 : 1;
}

bool TcpEndpointSk::EPollResult(uint32_t events) {
    if (!(events & EPOLLOUT) || (events & EPOLLERR)) return false;
    std::string ip;
    LocalAddress(fd_, &ip, &local_port);
    return true;
}

ssize_t TcpEndpointSk::Send(const void* data, size_t len) { return send(fd_, data, len, 0); }

// The actors' two calls go to the kernel directly: the library wrappers are cancellation
// points, and in a threaded process each call pays two atomic swaps of the thread's cancel
// state around the system call. No engine thread is ever cancelled.
ssize_t TcpEndpointSk::Send(const iovec* iov, size_t count) {
    return syscall(SYS_writev, fd_, iov, static_cast<int>(count));
}

ssize_t TcpEndpointSk::Recv(char* buf, size_t len) {
    return syscall(SYS_recvfrom, fd_, buf, len, 0, nullptr, nullptr);
}

ssize_t TcpEndpointSk::Recv(const iovec* iov, size_t count) {
    return readv(fd_, iov, static_cast<int>(count));
}

std::string TcpEndpointSk::LastError() const {
    // errno first: the call that just failed is the freshest news.
    if (errno != 0) return ErrorText(errno);
    int pending = 0;
    socklen_t len = sizeof pending;
    if (fd_ >= 0 && getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &len) == 0 && pending != 0) {
        return ErrorText(pending);
    }
    return "";
}

TcpEndpointBlank* TcpEndpointBlank::Instance() {
    // Never destroyed, as the endpoint register (endpoint_register.cc).
    static TcpEndpointBlank* const blank = new TcpEndpointBlank;
    return blank;
}

int TcpEndpointBlank::Connect(const std::string&, uint16_t) {
    errno = EBADF;
    return -1;
}

ssize_t TcpEndpointBlank::Send(const void*, size_t) {
    errno = EBADF;
    return -1;
}

ssize_t TcpEndpointBlank::Send(const iovec*, size_t) {
    errno = EBADF;
    return -1;
}

ssize_t TcpEndpointBlank::Recv(char*, size_t) {
    errno = EBADF;
    return -1;
}

ssize_t TcpEndpointBlank::Recv(const iovec*, size_t) {
    errno = EBADF;
    return -1;
}

}  // namespace verbs
}  // namespace tuk_impl
