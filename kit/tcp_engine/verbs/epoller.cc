/*
 * Builds the poller that fits a stack's kind and implements the epoll one for kernel sockets.
 * Create hands a poller out only after its Open succeeded, and Destroy closes it before deleting
 * it. The endpoint and acceptor overloads find the concrete kernel class, take its descriptor and
 * end in the two descriptor overloads, which share epfd_.
 */
#include "kit/tcp_engine/verbs/epoller.h"

#include <unistd.h>

#include <cerrno>

#include "kit/tcp_engine/verbs/acceptor.h"
#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/stack.h"
#include "kit/tcp_engine/verbs/tcp_direct.h"

namespace tuk_impl {
namespace verbs {

ITcpEPoller* ITcpEPoller::Create(ITcpStack* stack, int type) {
    if (!stack) return nullptr;
    ITcpEPoller* poller = nullptr;
    if (stack->kind == ITcpStack::kKernel) {
        poller = new TcpEPollerSk();
    } else if (stack->kind == ITcpStack::kTcpDirect) {
        const TcpDirectLayer* zf = GetTcpDirectLayer();
        poller = zf ? zf->new_poller(type) : nullptr;
    }
    if (!poller) return nullptr;
    if (!poller->Open(stack)) {
        // Destroy closes the poller, which may overwrite errno; the caller is to see why Open
        // failed.
        const int saved = errno;
        Destroy(poller);
        errno = saved;
        return nullptr;
    }
    return poller;
}

void ITcpEPoller::Destroy(ITcpEPoller* poller) {
    if (!poller) return;
    poller->Close();
    delete poller;
}

bool TcpEPollerSk::Open(ITcpStack*) {
    // A second Open starts with a fresh, empty set instead of leaking the old descriptor.
    Close();
    epfd_ = epoll_create1(0);
    return epfd_ >= 0;
}

void TcpEPollerSk::Close() {
    if (epfd_ >= 0) close(epfd_);
    // With -1 a repeated close does nothing: Destroy closes once and the destructor again.
    epfd_ = -1;
}

bool TcpEPollerSk::EPollAdd(int fd, uint32_t events, void* data) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = data;
    return epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool TcpEPollerSk::EPollDel(int fd) {
    // Delete ignores the event, but old kernels refused a null pointer here.
    epoll_event ev{};
    return epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, &ev) == 0;
}

// A kernel set only ever holds kernel sockets; anything else (the placeholder endpoint) fails.
bool TcpEPollerSk::EPollAdd(ITcpEndpoint* endpoint, uint32_t events, void* data) {
    auto* sk = dynamic_cast<TcpEndpointSk*>(endpoint);
    return sk && EPollAdd(sk->fd(), events, data);
}

bool TcpEPollerSk::EPollAdd(ITcpEndpoint* endpoint, void* data) {
    return EPollAdd(endpoint, EPOLLOUT, data);
}

bool TcpEPollerSk::EPollDel(ITcpEndpoint* endpoint) {
    auto* sk = dynamic_cast<TcpEndpointSk*>(endpoint);
    return sk && EPollDel(sk->fd());
}

bool TcpEPollerSk::EPollAdd(ITcpAcceptor* acceptor, void* data) {
    auto* sk = dynamic_cast<TcpAcceptorSk*>(acceptor);
    return sk && EPollAdd(sk->fd(), EPOLLIN, data);
}

bool TcpEPollerSk::EPollDel(ITcpAcceptor* acceptor) {
    auto* sk = dynamic_cast<TcpAcceptorSk*>(acceptor);
    return sk && EPollDel(sk->fd());
}

int TcpEPollerSk::EPollWait(epoll_event* events, int max_events, int timeout_milli) {
    return epoll_wait(epfd_, events, max_events, timeout_milli);
}

}  // namespace verbs
}  // namespace tuk_impl
