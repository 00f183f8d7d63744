#pragma once

#include <sys/epoll.h>

#include <cstdint>

namespace tuk_impl {
namespace verbs {

class ITcpStack;
class ITcpEndpoint;
class ITcpAcceptor;

// What a poller is for; every type is the same epoll set on kernel sockets.
enum PollerType {
    kPollerControl = 0,
    kPollerGeneral = 1,
    kPollerSpecial = 2,
    kPollerAuto = 3,  // any other value
};

// An epoll-like readiness set. Events use the epoll bits (1 readable, 4 writable, 8 error,
// 16 hang-up, 0x2000 peer shut down); an event's data is the pointer given at registration.
// Every add and delete answers true on success.
class ITcpEPoller {
public:
    // Null when the stack's kind has none or the set cannot be opened.
    static ITcpEPoller* Create(ITcpStack* stack, int type);
    static void Destroy(ITcpEPoller* poller);

    virtual bool EPollAdd(ITcpEndpoint* endpoint, uint32_t events, void* data) = 0;
    // Watches for writability: how a connect's completion is seen.
    virtual bool EPollAdd(ITcpEndpoint* endpoint, void* data) = 0;
    virtual bool EPollDel(ITcpEndpoint* endpoint) = 0;
    // Watches for readability.
    virtual bool EPollAdd(ITcpAcceptor* acceptor, void* data) = 0;
    virtual bool EPollDel(ITcpAcceptor* acceptor) = 0;
    // Events written, or -1.
    virtual int EPollWait(epoll_event* events, int max_events, int timeout_milli) = 0;
    virtual bool EPollAdd(int fd, uint32_t events, void* data) = 0;
    virtual bool EPollDel(int fd) = 0;
    virtual void Stop() = 0;
    virtual ~ITcpEPoller() = default;
    virtual bool Open(ITcpStack* stack) = 0;
    virtual void Close() = 0;
};

class TcpEPollerSk : public ITcpEPoller {
public:
    ~TcpEPollerSk() override { Close(); }

    bool EPollAdd(ITcpEndpoint* endpoint, uint32_t events, void* data) override;
    bool EPollAdd(ITcpEndpoint* endpoint, void* data) override;
    bool EPollDel(ITcpEndpoint* endpoint) override;
    bool EPollAdd(ITcpAcceptor* acceptor, void* data) override;
    bool EPollDel(ITcpAcceptor* acceptor) override;
    int EPollWait(epoll_event* events, int max_events, int timeout_milli) override;
    bool EPollAdd(int fd, uint32_t events, void* data) override;
    bool EPollDel(int fd) override;
    void Stop() override { Close(); }
    bool Open(ITcpStack* stack) override;
    void Close() override;

private:
    int epfd_ = -1;
};

}  // namespace verbs
}  // namespace tuk_impl
