#pragma once

// The socket layer over the kernel-bypass TCP library (TCPDirect): a stack one thread drives,
// its endpoints, acceptor and pollers. Stack-level calls other threads need run as tasks on the
// driving thread.

#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "kit/tcp_engine/verbs/acceptor.h"
#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/epoller.h"
#include "kit/tcp_engine/verbs/stack.h"
#include "kit/tcp_engine/verbs/tcp_direct.h"
#include "kit/tcp_engine/verbs/zf_abi.h"

namespace tuk_impl {
namespace verbs {

// The library's entry points, typed. Null members only in a table that is not usable.
struct ZfVerbs {
#define ZF_VERBS_MEMBER(name, result, args) zf_abi::name##_fn name = nullptr;
    ZF_ABI_ENTRIES(ZF_VERBS_MEMBER)
    // Null where the library lacks them.
    ZF_ABI_OPTIONAL_ENTRIES(ZF_VERBS_MEMBER)
#undef ZF_VERBS_MEMBER
    // From a loaded library; null when it is not usable.
    static const ZfVerbs* From(const TcpDirectLibrary& library);
};

// One unit of work for the driving thread, owned by the thread waiting for it.
struct AsyncTaskZf {
    std::atomic<bool> done{false};
    int32_t result = 0;
    std::function<int32_t()> work;
};

class TcpStackZf : public ITcpStack {
public:
    // The process's table, from TcpDirectLibrary::Get(); null when the library is unusable.
    static const ZfVerbs* GetZfVerbs();

    TcpStackZf(const std::string& address, const ZfVerbs* verbs);
    ~TcpStackZf() override;

    bool io_parallel_support() const override { return false; }
    int drive_mode() const override { return 1; }
    // Tried in cut-through mode, then with programmed I/O, then without; false when all fail.
    bool Open(const std::string& interface_name) override;
    void Close() override;
    // One turn of the driving thread: the queued tasks, or one reactor step.
    bool ReactorPerform() override;
    void ReactorTerminated() override;

    // Runs `task` on the driving thread and answers its result. On the driving thread itself,
    // or once no thread drives the stack, the caller runs it.
    int32_t DoSyncTask(AsyncTaskZf* task);
    int32_t RunTask(std::function<int32_t()> work);
    void DealPeedingTask();
    // One reactor step under the reactor lock, for a poller that steps the stack itself.
    int LockedReactorStep();

    const ZfVerbs* verbs() const { return verbs_; }
    zf_abi::Stack* handle() const { return stack_; }
    const std::string& interface_name() const { return interface_name_; }

private:
    int ReactorStep() { return verbs_->zf_reactor_perform_attr(stack_, reactor_attr_); }

    zf_abi::Stack* stack_ = nullptr;
    zf_abi::Attr* reactor_attr_ = nullptr;
    std::atomic<uint8_t> pending_{0};
    std::atomic<uint8_t> terminated_{0};
    std::mutex task_mutex_;
    std::deque<AsyncTaskZf*> tasks_;
    const ZfVerbs* verbs_;
    std::string interface_name_;
    std::atomic<std::thread::id> driver_{};
    std::atomic<uint8_t> reactor_lock_{0};
};

class TcpEndpointZf : public ITcpEndpoint {
public:
    TcpEndpointZf() = default;
    // An accepted zocket: established, no attribute set.
    TcpEndpointZf(TcpStackZf* stack, zf_abi::Zocket* zocket);
    ~TcpEndpointZf() override;

    bool SetOption(OptionType, int) override { return true; }
    int Bind(uint16_t port) override;
    int Connect(const std::string& ip, uint16_t port) override;
    bool EPollResult(uint32_t events) override;
    ssize_t Send(const void* data, size_t len) override;
    ssize_t Send(const iovec* iov, size_t count) override;
    ssize_t Recv(char* buf, size_t len) override;
    ssize_t Recv(const iovec* iov, size_t count) override;
    std::string LastError() const override;
    // False where the library cannot end a sending side.
    bool ShutdownSend() override;
    void Close() override;
    bool Open(ITcpStack* stack, bool reuse_addr, bool reuse_port) override;

    // Hands each buffer the stack lends to `deliver(data, len)`. -1 with EAGAIN when nothing
    // was lent; else the release's result (bytes, 0 at end of stream, negative on an error),
    // with errno its negation.
    template <class Callback>
    int64_t ZcRecv(Callback&& deliver);

    zf_abi::Zocket* zocket() const { return zocket_; }
    zf_abi::Waitable* waitable() const { return waitable_; }

private:
    const ZfVerbs* verbs_ = nullptr;
    TcpStackZf* stack_ = nullptr;
    zf_abi::Attr* attr_ = nullptr;
    sockaddr_in bind_addr_{};
    zf_abi::Zocket* zocket_ = nullptr;
    zf_abi::Waitable* waitable_ = nullptr;
};

class TcpAcceptorZf : public ITcpAcceptor {
public:
    ~TcpAcceptorZf() override { Close(); }
    ITcpEndpoint* Accept() override;
    // "0.0.0.0" or an empty address listens on the stack's address.
    bool Open(ITcpStack* stack, const std::string& ip, uint16_t port, bool reuse_addr,
              bool reuse_port) override;
    int Close() override;

    zf_abi::Listener* listener() const { return listener_; }
    zf_abi::Waitable* waitable() const { return waitable_; }

private:
    zf_abi::Listener* listener_ = nullptr;
    TcpStackZf* stack_ = nullptr;
    zf_abi::Waitable* waitable_ = nullptr;
};

// Ids for endpoints of this layer, as descriptors are for kernel sockets: from 1, the oldest
// freed first.
int32_t TakeEndpointIdZf();
void GiveBackEndpointIdZf(int32_t id);

// The control actor's poller: connecting endpoints by their state, acceptors every pass.
class TcpEPollerZfControl : public ITcpEPoller {
public:
    bool EPollAdd(ITcpEndpoint* endpoint, uint32_t, void*) override { return false; }
    bool EPollAdd(ITcpEndpoint* endpoint, void* data) override;
    bool EPollDel(ITcpEndpoint* endpoint) override;
    bool EPollAdd(ITcpAcceptor* acceptor, void* data) override;
    bool EPollDel(ITcpAcceptor* acceptor) override;
    // Sleeps 1 ms per call; the timeout is not used.
    int EPollWait(epoll_event* events, int max_events, int timeout_milli) override;
    bool EPollAdd(int, uint32_t, void*) override { return false; }
    bool EPollDel(int) override { return false; }
    void Stop() override {}
    bool Open(ITcpStack* stack) override;
    void Close() override {}

private:
    struct PollerNode {
        uint32_t watch;  // 4 connecting endpoint, 1 acceptor
        void* data;
    };
    const ZfVerbs* verbs_ = nullptr;
    std::map<void*, PollerNode> nodes_;
};

// Kernel descriptors through epoll; endpoints offered every pass once registered for 1 ms.
class TcpEPollerZfGeneral : public ITcpEPoller {
public:
    ~TcpEPollerZfGeneral() override { Close(); }
    bool EPollAdd(ITcpEndpoint* endpoint, uint32_t events, void* data) override;
    bool EPollAdd(ITcpEndpoint*, void*) override { return false; }
    bool EPollDel(ITcpEndpoint* endpoint) override;
    bool EPollAdd(ITcpAcceptor*, void*) override { return false; }
    bool EPollDel(ITcpAcceptor*) override { return false; }
    int EPollWait(epoll_event* events, int max_events, int timeout_milli) override;
    bool EPollAdd(int fd, uint32_t events, void* data) override;
    bool EPollDel(int fd) override;
    void Stop() override { Close(); }
    bool Open(ITcpStack* stack) override;
    void Close() override;

private:
    struct Timed {
        uint64_t registered_ns;
        uint32_t events;
        void* data;
    };
    friend class TcpEPollerZf;
    uint64_t min_age_ns_ = 1000000;  // an endpoint is offered once registered this long
    int epfd_ = -1;
    std::atomic<int> fd_count_{0};
    std::mutex mutex_;
    std::map<zf_abi::Waitable*, Timed> fake_;
};

// The library's own readiness set.
class TcpEPollerZfSpecial : public ITcpEPoller {
public:
    ~TcpEPollerZfSpecial() override { Close(); }
    bool EPollAdd(ITcpEndpoint* endpoint, uint32_t events, void* data) override;
    bool EPollAdd(ITcpEndpoint* endpoint, void* data) override;
    bool EPollDel(ITcpEndpoint* endpoint) override;
    bool EPollAdd(ITcpAcceptor* acceptor, void* data) override;
    bool EPollDel(ITcpAcceptor* acceptor) override;
    int EPollWait(epoll_event* events, int max_events, int timeout_milli) override;
    bool EPollAdd(int, uint32_t, void*) override { return false; }
    bool EPollDel(int) override { return false; }
    void Stop() override { Close(); }
    bool Open(ITcpStack* stack) override;
    void Close() override;

private:
    bool Add(zf_abi::Waitable* w, uint32_t events, void* data);
    const ZfVerbs* verbs_ = nullptr;
    zf_abi::Muxer* muxer_ = nullptr;
};

// Takes its mode from the first registration: kernel descriptors (general), connecting
// endpoints and acceptors (control, stepping the stack itself under the reactor lock). The
// engine does not make it; it serves a stack nobody else drives.
class TcpEPollerZf : public ITcpEPoller {
public:
    ~TcpEPollerZf() override { Close(); }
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

    enum Mode { kControl = 0, kGeneral = 1, kMuxer = 2, kUnset = 3 };
    int mode() const { return mode_.load(std::memory_order_acquire); }

private:
    void Choose(int mode);
    TcpStackZf* stack_ = nullptr;
    zf_abi::Muxer* muxer_ = nullptr;
    std::atomic<int> mode_{kUnset};
    TcpEPollerZfControl control_;
    TcpEPollerZfGeneral general_;
};

// The builders the stack and socket factories ask for this layer's objects.
const TcpDirectLayer* TcpDirectLayerZf();

template <class Callback>
int64_t TcpEndpointZf::ZcRecv(Callback&& deliver) {
    if (!zocket_) {
        errno = EBADF;
        return -1;
    }
    zf_abi::ZcDescriptor desc;
    desc.count = zf_abi::kZcEntries;
    desc.reserved = 0;
    verbs_->zft_zc_recv(zocket_, &desc, 0);
    if (desc.count < 1) {
        errno = EAGAIN;
        return -1;
    }
    const int lent = desc.count < zf_abi::kZcEntries ? desc.count : zf_abi::kZcEntries;
    for (int i = 0; i < lent && desc.entries[i].iov_len != 0; ++i) {
        deliver(static_cast<const char*>(desc.entries[i].iov_base),
                static_cast<uint32_t>(desc.entries[i].iov_len));
    }
    const int result = verbs_->zft_zc_recv_done(zocket_, &desc);
    errno = -result;
    return result;
}

}  // namespace verbs
}  // namespace tuk_impl
