/*
 * Opens listening sockets and turns their pending connections into endpoint objects. The stack's
 * kind decides whether a kernel socket or a TCPDirect acceptor is built, and a failed open yields
 * null with errno intact. The kernel variant binds, reads back its bound address and listens; each
 * later accept copies that address into the new endpoint.
 */
#include "kit/tcp_engine/verbs/acceptor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/sock_addr.h"
#include "kit/tcp_engine/verbs/stack.h"
#include "kit/tcp_engine/verbs/tcp_direct.h"

namespace tuk_impl {
namespace verbs {
namespace {

constexpr int kBacklog = 2048;

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

ITcpAcceptor* ITcpAcceptor::Create(ITcpStack* stack, const std::string& ip, uint16_t port,
                                   bool reuse_addr, bool reuse_port) {
    if (!stack) return nullptr;
    ITcpAcceptor* acceptor = nullptr;
    if (stack->kind == ITcpStack::kKernel) {
        acceptor = new TcpAcceptorSk();
    } else if (stack->kind == ITcpStack::kTcpDirect) {
        const TcpDirectLayer* zf = GetTcpDirectLayer();
        acceptor = zf ? zf->new_acceptor() : nullptr;
    }
    if (!acceptor) return nullptr;
    if (!acceptor->Open(stack, ip, port, reuse_addr, reuse_port)) {
        // Destroy closes the descriptor, which may overwrite errno, so the cause of the failed
        // Open is kept across it.
        const int saved = errno;
        Destroy(acceptor);
        errno = saved;
        return nullptr;
    }
    return acceptor;
}

void ITcpAcceptor::Destroy(ITcpAcceptor* acceptor) {
    if (!acceptor) return;
    acceptor->Close();
    delete acceptor;
}

bool TcpAcceptorSk::Open(ITcpStack* stack, const std::string& listen_ip, uint16_t listen_port,
                         bool reuse_addr, bool reuse_port) {
    Close();
    sockaddr_in addr;
    if (!ToSockAddr(listen_ip.empty() ? stack->ip : listen_ip, listen_port, &addr)) return false;
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    const int one = 1;
    // The chain stops at the first failure, leaving fd_ open for Close. Reuse options must precede
    // bind to affect it, and the address is read after it: port 0 becomes the port the kernel
    // picked.
    if (!SetNonBlocking(fd_) ||
        (reuse_addr && setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
        (reuse_port && setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) ||
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        !LocalAddress(fd_, &ip, &port)) {
        return false;
    }
    return listen(fd_, kBacklog) == 0;
}

ITcpEndpoint* TcpAcceptorSk::Accept() {
    sockaddr_in peer;
    socklen_t len = sizeof peer;
    const int fd = accept(fd_, reinterpret_cast<sockaddr*>(&peer), &len);
    if (fd < 0) return nullptr;
    // On Linux an accepted socket does not inherit O_NONBLOCK from its listener.
    SetNonBlocking(fd);
    auto* endpoint = new TcpEndpointSk(fd);
    FromSockAddr(peer, &endpoint->remote_ip, &endpoint->remote_port);
    // Taken from the listener, not the new socket.
    endpoint->local_ip = ip;
    endpoint->local_port = port;
    return endpoint;
}

int TcpAcceptorSk::Close() {
    if (fd_ < 0) return 0;
    const int result = close(fd_);
    // Cleared even if close fails, so the destructor's second Close returns 0 and cannot hit a
    // reused descriptor number.
    fd_ = -1;
    return result;
}

}  // namespace verbs
}  // namespace tuk_impl
