/*
 * Runs TCP connections on TCPDirect, in user space, behind the stack, endpoint, acceptor and
 * poller interfaces. The builders at the end make unopened objects; a table of resolved library
 * functions, shared through the stack, does the work. One thread drives the stack through
 * ReactorPerform, and connects, listens, accepts, shutdowns and frees are handed to it as tasks
 * the caller waits for, while sends and receives call the library directly. Pollers find a socket
 * by its zocket or waitable pointer, so it is to be removed from them before it is closed.
 */
#include "kit/tcp_engine/verbs/tcp_direct_layer.h"

#include <unistd.h>

#include <cstring>
#include <ctime>

#include "kit/foundation/kit_log.h"
#include "kit/tcp_engine/verbs/sock_addr.h"

namespace tuk_impl {
namespace verbs {
namespace {

constexpr socklen_t kAddrLen = sizeof(sockaddr_in);  // 16

std::string ErrorText(int errnum) {
    char buf[256];
    // The GNU strerror_r may return a constant string and leave buf untouched, so the returned
    // pointer is used.
    return strerror_r(errnum, buf, sizeof buf);
}

// Both addresses of a zocket; each kept only when it came back whole.
void ReadNames(const ZfVerbs* v, zf_abi::Zocket* z, ITcpEndpoint* e, bool local, bool remote) {
    sockaddr_in l{}, r{};
    socklen_t llen = kAddrLen, rlen = kAddrLen;
    v->zft_getname(z, reinterpret_cast<sockaddr*>(&l), &llen, reinterpret_cast<sockaddr*>(&r),
                   &rlen);
    if (local && llen == kAddrLen) FromSockAddr(l, &e->local_ip, &e->local_port);
    if (remote && rlen == kAddrLen) FromSockAddr(r, &e->remote_ip, &e->remote_port);
}

// Raw monotonic time does not follow changes to the wall clock, so ages taken from two readings
// hold. 2 s and 5 ns give 2000000005.
uint64_t MonotonicRawNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

std::mutex g_id_mutex;
std::deque<int32_t> g_free_ids;
int32_t g_id_counter = 0;

}  // namespace

// Builds the table, or returns null when the library is unusable or one required name did not
// resolve. The caller owns the result.
const ZfVerbs* ZfVerbs::From(const TcpDirectLibrary& library) {
    if (!library.usable()) return nullptr;
    // By name, so the table and the library's list of entry points cannot drift apart.
    const auto by_name = [&library](const char* name) -> void* {
        for (int i = 0; i < TcpDirectLibrary::kEntryCount; ++i) {
            if (std::strcmp(TcpDirectLibrary::kEntryNames[i], name) == 0) {
                return library.entry(TcpDirectLibrary::Entry(i));
            }
        }
        return nullptr;
    };
    auto* v = new ZfVerbs();
    bool whole = true;
// For each entry, casts the resolved address to that entry's own function type; a single null
// turns whole false for good.
#define ZF_VERBS_FILL(name, result, args)                          \
    v->name = reinterpret_cast<zf_abi::name##_fn>(by_name(#name)); \
    whole = whole && v->name != nullptr;
    ZF_ABI_ENTRIES(ZF_VERBS_FILL)
#undef ZF_VERBS_FILL
    v->zft_shutdown_tx = reinterpret_cast<zf_abi::zft_shutdown_tx_fn>(
        library.optional_entry(TcpDirectLibrary::kZftShutdownTx));
    if (whole) return v;
    delete v;
    return nullptr;
}

// ---- stack ----

const ZfVerbs* TcpStackZf::GetZfVerbs() {
    // Resolved once per process; a null result is kept as well and not tried again.
    static const ZfVerbs* verbs = ZfVerbs::From(TcpDirectLibrary::Get());
    return verbs;
}

TcpStackZf::TcpStackZf(const std::string& address, const ZfVerbs* verbs)
    : ITcpStack(kTcpDirect, address), verbs_(verbs) {}

TcpStackZf::~TcpStackZf() { Close(); }

// Tries up to three attribute sets in turn: ctpio_mode "ct", then pio 1 after a reset, then pio 0.
// The first that allocates a stack wins. If the reactor attributes then fail, stack_ stays set and
// Close releases it.
bool TcpStackZf::Open(const std::string& interface_name) {
    if (interface_name.empty()) return false;
    interface_name_ = interface_name;
    if (!verbs_) return false;
    Close();
    const char* name = interface_name.c_str();
    zf_abi::Attr* attr = nullptr;
    if (verbs_->zf_attr_alloc(&attr) < 0) return false;
    bool ok = verbs_->zf_attr_set_str(attr, "interface", name) >= 0;
    if (ok) {
        verbs_->zf_attr_set_str(attr, "ctpio_mode", "ct");
        if (verbs_->zf_stack_alloc(attr, &stack_) < 0) {
            verbs_->zf_attr_reset(attr);
            verbs_->zf_attr_set_int(attr, "pio", 1);
            // The reset dropped the interface as well, so it is set again; the pio 0 try below
            // keeps it.
            verbs_->zf_attr_set_str(attr, "interface", name);
            if (verbs_->zf_stack_alloc(attr, &stack_) < 0) {
                verbs_->zf_attr_set_int(attr, "pio", 0);
                ok = verbs_->zf_stack_alloc(attr, &stack_) >= 0;
            }
        }
    }
    verbs_->zf_attr_free(attr);
    if (!ok) {
        stack_ = nullptr;
        TUK_KIT_LOG(log::kWarn, 0, "io_engine", "TcpStackZf::Open", __LINE__,
                    "no TCPDirect stack on the interface", interface_name);
        return false;
    }
    if (verbs_->zf_attr_alloc(&reactor_attr_) < 0) {
        reactor_attr_ = nullptr;
        return false;
    }
    verbs_->zf_attr_set_int(reactor_attr_, "reactor_spin_count", 8);
    return true;
}

void TcpStackZf::Close() {
    if (!verbs_) return;
    if (stack_) verbs_->zf_stack_free(stack_);
    stack_ = nullptr;
    if (reactor_attr_) verbs_->zf_attr_free(reactor_attr_);
    reactor_attr_ = nullptr;
}

// Records the calling thread as driver before tasks run, so a task or callback that asks for a
// stack call on this thread is run in place by DoSyncTask. With tasks pending it runs them and
// answers true; otherwise it takes one step and answers whether that step returned non-zero.
bool TcpStackZf::ReactorPerform() {
    const std::thread::id self = std::this_thread::get_id();
    if (driver_.load(std::memory_order_relaxed) != self) {
        driver_.store(self, std::memory_order_release);
    }
    if (!pending_.load(std::memory_order_acquire)) return ReactorStep() != 0;
    DealPeedingTask();
    return true;
}

// After this, waiting callers run the queue themselves in DoSyncTask, since no driver will. The
// driver id is cleared first, so the old thread is treated like any other.
void TcpStackZf::ReactorTerminated() {
    driver_.store(std::thread::id(), std::memory_order_release);
    terminated_.store(1, std::memory_order_release);
}

// Gets the task run on the driving thread and returns its result. Another thread queues it and
// polls done, so the call does not return until the driver reaches its next ReactorPerform or
// ReactorTerminated has been called.
int32_t TcpStackZf::DoSyncTask(AsyncTaskZf* task) {
    // The driving thread itself (a socket closed from a message callback, say) would wait for
    // its own turn forever: it runs the task here.
    if (driver_.load(std::memory_order_acquire) == std::this_thread::get_id()) {
        task->result = task->work();
        ReactorStep();
        task->done.store(true, std::memory_order_release);
        return task->result;
    }
    {
        std::lock_guard<std::mutex> lock(task_mutex_);
        tasks_.push_back(task);
        // Set under the lock, so DealPeedingTask cannot clear the flag between the push and this
        // store and leave the task unseen.
        pending_.store(1, std::memory_order_release);
    }
    while (!task->done.load(std::memory_order_acquire)) {
        if (terminated_.load(std::memory_order_acquire)) {
            DealPeedingTask();
        } else {
            usleep(0);
        }
    }
    return task->result;
}

// The task lives in this call's frame, which holds because DoSyncTask waits until it is done. For
// the same reason callers may capture locals by reference.
int32_t TcpStackZf::RunTask(std::function<int32_t()> work) {
    AsyncTaskZf task;
    task.work = std::move(work);
    return DoSyncTask(&task);
}

// Holds the mutex through the work itself, so tasks run one at a time in the order they were
// queued. Work must not ask for another task from here unless its thread is the recorded driver,
// which bypasses the mutex.
void TcpStackZf::DealPeedingTask() {
    std::lock_guard<std::mutex> lock(task_mutex_);
    while (!tasks_.empty()) {
        AsyncTaskZf* task = tasks_.front();
        tasks_.pop_front();
        task->result = task->work();
        if (stack_) ReactorStep();
        // Last: the waiter owns the task and may be gone the moment it sees this.
        task->done.store(true, std::memory_order_release);
    }
    pending_.store(0, std::memory_order_release);
}

// One reactor step under a spin lock. The wait grows by one pause per failed try, 1, 2, 3 and so
// on up to 128, which eases contention; without a stack the answer is 0.
int TcpStackZf::LockedReactorStep() {
    int pauses = 1;
    uint8_t free_lock = 0;
    while (!reactor_lock_.compare_exchange_weak(free_lock, 1, std::memory_order_acquire)) {
        // A failed exchange wrote the current lock value here; left at 1, the next try would take
        // a held lock as free.
        free_lock = 0;
        for (int i = 0; i < pauses; ++i) __builtin_ia32_pause();
        if (pauses < 128) ++pauses;
    }
    const int r = stack_ ? ReactorStep() : 0;
    reactor_lock_.store(0, std::memory_order_release);
    return r;
}

// ---- ids ----

int32_t TakeEndpointIdZf() {
    std::lock_guard<std::mutex> lock(g_id_mutex);
    // Returned ids go out first, oldest first, then new ones from 1 up: with 1 to 3 taken and 2
    // given back, the next calls give 2 and 4. Ids stay above zero, which the tests for a missing
    // id rely on.
    if (!g_free_ids.empty()) {
        const int32_t id = g_free_ids.front();
        g_free_ids.pop_front();
        return id;
    }
    return ++g_id_counter;
}

void GiveBackEndpointIdZf(int32_t id) {
    std::lock_guard<std::mutex> lock(g_id_mutex);
    g_free_ids.push_back(id);
}

// ---- endpoint ----

TcpEndpointZf::TcpEndpointZf(TcpStackZf* stack, zf_abi::Zocket* zocket)
    : verbs_(stack->verbs()), stack_(stack), zocket_(zocket) {
    waitable_ = verbs_->zft_to_waitable(zocket_);
    endpoint_id = TakeEndpointIdZf();
}

TcpEndpointZf::~TcpEndpointZf() {
    Close();
    if (endpoint_id > 0) GiveBackEndpointIdZf(endpoint_id);
}

// Prepares attributes only; the zocket is made in Connect. The two reuse flags have no effect
// here.
bool TcpEndpointZf::Open(ITcpStack* stack, bool, bool) {
    stack_ = dynamic_cast<TcpStackZf*>(stack);
    if (!stack_ || !stack_->verbs()) {
        errno = EINVAL;
        return false;
    }
    verbs_ = stack_->verbs();
    if (verbs_->zf_attr_alloc(&attr_) < 0) {
        attr_ = nullptr;
        errno = ENOMEM;
        return false;
    }
    verbs_->zf_attr_set_int(attr_, "tcp_syn_retries", 1);
    if (!stack_->interface_name().empty()) {
        verbs_->zf_attr_set_str(attr_, "interface", stack_->interface_name().c_str());
    }
    if (endpoint_id <= 0) endpoint_id = TakeEndpointIdZf();
    return true;
}

// Only notes the address; the library's bind happens in Connect. A bind the library refuses shows
// up there as result 1 with errno set, not as 2 from here.
int TcpEndpointZf::Bind(uint16_t port) {
    if (!ToSockAddr(local_ip, port, &bind_addr_)) return 1;
    local_port = port;
    return 0;
}

// Starts a connect and returns 2 even if it completes at once; a poller and EPollResult tell when
// it is done. Each attempt drops the former zocket and builds a new one, so a poller registration
// made for the old one no longer fits.
int TcpEndpointZf::Connect(const std::string& ip, uint16_t port) {
    remote_ip = ip;
    remote_port = port;
    sockaddr_in remote;
    if (!stack_ || !ToSockAddr(ip, port, &remote)) {
        if (!stack_) errno = EBADF;
        return 1;
    }
    // errno belongs to a thread and the task may run on another, so the code travels back in err:
    // rc -98 becomes err 98, EADDRINUSE on Linux.
    int err = 0;
    // The names are read inside the task too: every call that touches the stack runs there.
    const int32_t r = stack_->RunTask([&]() -> int32_t {
        if (zocket_) verbs_->zft_free(zocket_);
        zocket_ = nullptr;
        waitable_ = nullptr;
        zf_abi::ZocketHandle* handle = nullptr;
        int rc = verbs_->zft_alloc(stack_->handle(), attr_, &handle);
        if (rc < 0) {
            err = -rc;
            return 1;
        }
        if (bind_addr_.sin_port != 0) {
            rc = verbs_->zft_addr_bind(handle, reinterpret_cast<const sockaddr*>(&bind_addr_),
                                       kAddrLen, 0);
            if (rc < 0) {
                err = -rc;
                // Until zft_connect succeeds the handle is this code's to free; afterwards the
                // zocket replaces it.
                verbs_->zft_handle_free(handle);
                return 1;
            }
        }
        zf_abi::Zocket* z = nullptr;
        rc = verbs_->zft_connect(handle, reinterpret_cast<const sockaddr*>(&remote), kAddrLen, &z);
        if (rc < 0) {
            err = -rc;
            verbs_->zft_handle_free(handle);
            return 1;
        }
        zocket_ = z;
        waitable_ = verbs_->zft_to_waitable(z);
        ReadNames(verbs_, z, this, true, false);
        return 2;
    });
    if (r == 1) errno = err;
    return r == 1 ? 1 : 2;
}

// State 1 is connected whatever the events say. Otherwise writable without error is required: 4
// passes, while 12 (writable and error), as the control poller reports a failed connect, does not.
bool TcpEndpointZf::EPollResult(uint32_t events) {
    if (zocket_ && verbs_->zft_state(zocket_) == 1) return true;
    return (events & EPOLLOUT) && !(events & EPOLLERR);
}

// Sends from the calling thread without a task. A negative result carries the error number: -11
// gives -1 with errno 11, EAGAIN on Linux.
ssize_t TcpEndpointZf::Send(const void* data, size_t len) {
    if (!zocket_) {
        errno = EBADF;
        return -1;
    }
    const ssize_t r = verbs_->zft_send_single(zocket_, data, len, 0);
    if (r >= 0) return r;
    errno = static_cast<int>(-r);
    return -1;
}

ssize_t TcpEndpointZf::Send(const iovec* iov, size_t count) {
    if (!zocket_) {
        errno = EBADF;
        return -1;
    }
    const ssize_t r = verbs_->zft_send(zocket_, iov, static_cast<int>(count), 0);
    if (r >= 0) return r;
    errno = static_cast<int>(-r);
    return -1;
}

ssize_t TcpEndpointZf::Recv(const iovec* iov, size_t count) {
    if (!zocket_) {
        errno = EBADF;
        return -1;
    }
    const int r = verbs_->zft_recv(zocket_, iov, static_cast<int>(count), 0);
    if (r >= 0) return r;
    errno = -r;
    return -1;
}

ssize_t TcpEndpointZf::Recv(char* buf, size_t len) {
    const iovec one{buf, len};
    return Recv(&one, 1);
}

std::string TcpEndpointZf::LastError() const {
    const int err = zocket_ ? verbs_->zft_error(zocket_) : 0;
    return err != 0 ? ErrorText(err) : std::string();
}

bool TcpEndpointZf::ShutdownSend() {
    if (!zocket_ || !verbs_->zft_shutdown_tx) return false;
    // A stack call like the others: on the driving thread.
    return stack_->RunTask([this]() -> int32_t { return verbs_->zft_shutdown_tx(zocket_); }) >= 0;
}

// Attributes go first because an opened but unconnected endpoint has them and no zocket. zocket_
// is cleared only after the task returns, since the task reads it through this.
void TcpEndpointZf::Close() {
    if (attr_) verbs_->zf_attr_free(attr_);
    attr_ = nullptr;
    if (!zocket_) return;
    stack_->RunTask([this]() -> int32_t {
        verbs_->zft_free(zocket_);
        return 0;
    });
    zocket_ = nullptr;
    waitable_ = nullptr;
}

// ---- acceptor ----

bool TcpAcceptorZf::Open(ITcpStack* stack, const std::string& listen_ip, uint16_t listen_port, bool,
                         bool) {
    // Comes before stack_ changes, because Close frees the old listener on the old stack.
    Close();
    stack_ = dynamic_cast<TcpStackZf*>(stack);
    if (!stack_ || !stack_->verbs()) {
        errno = EINVAL;
        return false;
    }
    const ZfVerbs* v = stack_->verbs();
    const std::string address =
        listen_ip.empty() || listen_ip == "0.0.0.0" ? stack_->ip : listen_ip;
    sockaddr_in addr;
    if (!ToSockAddr(address, listen_port, &addr)) return false;
    ip = address;
    port = listen_port;
    zf_abi::Attr* attr = nullptr;
    if (v->zf_attr_alloc(&attr) < 0) {
        errno = ENOMEM;
        return false;
    }
    if (!stack_->interface_name().empty()) {
        v->zf_attr_set_str(attr, "interface", stack_->interface_name().c_str());
    }
    zf_abi::Listener* l = nullptr;
    const int32_t rc = stack_->RunTask([&]() -> int32_t {
        const int r = v->zftl_listen(stack_->handle(), reinterpret_cast<const sockaddr*>(&addr),
                                     kAddrLen, attr, &l);
        if (r >= 0) waitable_ = v->zftl_to_waitable(l);
        return r;
    });
    v->zf_attr_free(attr);
    if (rc < 0) {
        errno = -rc;
        return false;
    }
    listener_ = l;
    return true;
}

// Null with errno when the library has nothing to accept or fails. The caller owns the endpoint,
// which keeps using the stack and so must be destroyed before it.
ITcpEndpoint* TcpAcceptorZf::Accept() {
    if (!listener_) {
        errno = EBADF;
        return nullptr;
    }
    const ZfVerbs* v = stack_->verbs();
    TcpEndpointZf* endpoint = nullptr;
    const int32_t rc = stack_->RunTask([&]() -> int32_t {
        zf_abi::Zocket* z = nullptr;
        const int r = v->zftl_accept(listener_, &z);
        if (r < 0) return r;
        endpoint = new TcpEndpointZf(stack_, z);
        ReadNames(v, z, endpoint, true, true);
        return 0;
    });
    if (rc < 0) {
        errno = -rc;
        return nullptr;
    }
    return endpoint;
}

// Forgets the listener even when the library reports a failed free, so a -1 is not followed by a
// second attempt.
int TcpAcceptorZf::Close() {
    if (!listener_) return 0;
    // On the driving thread like every other stack call, never beside a reactor step.
    zf_abi::Listener* l = listener_;
    const ZfVerbs* v = stack_->verbs();
    const int32_t rc = stack_->RunTask([v, l]() -> int32_t { return v->zftl_free(l); });
    listener_ = nullptr;
    waitable_ = nullptr;
    return rc < 0 ? -1 : 0;
}

// ---- control poller ----

bool TcpEPollerZfControl::Open(ITcpStack* stack) {
    auto* zf = dynamic_cast<TcpStackZf*>(stack);
    verbs_ = zf ? zf->verbs() : nullptr;
    return verbs_ != nullptr;
}

bool TcpEPollerZfControl::EPollAdd(ITcpEndpoint* endpoint, void* data) {
    auto* zf = dynamic_cast<TcpEndpointZf*>(endpoint);
    if (!zf || !zf->zocket()) return false;
    return nodes_.emplace(zf->zocket(), PollerNode{EPOLLOUT, data}).second;
}

bool TcpEPollerZfControl::EPollDel(ITcpEndpoint* endpoint) {
    auto* zf = dynamic_cast<TcpEndpointZf*>(endpoint);
    // Looks up the current zocket, which is null after the endpoint's Close: delete first, or the
    // entry stays and EPollWait asks a freed zocket for its state.
    return zf && nodes_.erase(zf->zocket()) != 0;
}

bool TcpEPollerZfControl::EPollAdd(ITcpAcceptor* acceptor, void* data) {
    auto* zf = dynamic_cast<TcpAcceptorZf*>(acceptor);
    if (!zf || !zf->listener()) return false;
    return nodes_.emplace(zf->listener(), PollerNode{EPOLLIN, data}).second;
}

bool TcpEPollerZfControl::EPollDel(ITcpAcceptor* acceptor) {
    auto* zf = dynamic_cast<TcpAcceptorZf*>(acceptor);
    return zf && nodes_.erase(zf->listener()) != 0;
}

// Asks the zockets for their state anew, so a finished connect is reported in later waits too
// until it is deleted. Listeners are reported readable without a check, and Accept tells whether a
// connection is there. The timeout is not used: a call sleeps about 1 ms after the scan.
int TcpEPollerZfControl::EPollWait(epoll_event* events, int max_events, int) {
    int n = 0;
    for (auto it = nodes_.begin(); it != nodes_.end() && n < max_events; ++it) {
        uint32_t report = EPOLLIN;
        if (it->second.watch == EPOLLOUT) {
            const int state = verbs_->zft_state(static_cast<zf_abi::Zocket*>(it->first));
            if (state == 2) continue;  // SYN sent: still connecting
            report = state == 1 ? EPOLLOUT : EPOLLOUT | EPOLLERR;
        }
        events[n].events = report;
        events[n].data.ptr = it->second.data;
        ++n;
    }
    usleep(1000);
    return n;
}

// ---- general poller ----

bool TcpEPollerZfGeneral::Open(ITcpStack*) {
    Close();
    epfd_ = epoll_create1(0);
    return epfd_ >= 0;
}

void TcpEPollerZfGeneral::Close() {
    if (epfd_ >= 0) close(epfd_);
    epfd_ = -1;
}

bool TcpEPollerZfGeneral::EPollAdd(int fd, uint32_t events, void* data) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = data;
    if (epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) != 0) return false;
    fd_count_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool TcpEPollerZfGeneral::EPollDel(int fd) {
    epoll_event ev{};
    if (epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, &ev) != 0) return false;
    fd_count_.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

// Zockets are not put in the kernel set; they are listed with a registration time, and EPollWait
// reports them by age. A waitable already listed is refused.
bool TcpEPollerZfGeneral::EPollAdd(ITcpEndpoint* endpoint, uint32_t events, void* data) {
    auto* zf = dynamic_cast<TcpEndpointZf*>(endpoint);
    if (!zf || !zf->waitable()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return fake_.emplace(zf->waitable(), Timed{MonotonicRawNs(), events, data}).second;
}

bool TcpEPollerZfGeneral::EPollDel(ITcpEndpoint* endpoint) {
    auto* zf = dynamic_cast<TcpEndpointZf*>(endpoint);
    if (!zf) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return fake_.erase(zf->waitable()) != 0;
}

// Reports real descriptors first, then zockets from the timed list. A zocket's events are the ones
// it registered, not a measured state, so the caller must try the operation and be ready for
// EAGAIN. The timeout is ignored; an empty pass just calls usleep(0).
int TcpEPollerZfGeneral::EPollWait(epoll_event* events, int max_events, int) {
    int n = 0;
    if (fd_count_.load(std::memory_order_relaxed) > 0) {
        n = epoll_wait(epfd_, events, max_events, 0);
        if (n < 0) n = 0;
        if (n >= max_events) return n;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read under the lock that also covers registration, so now is not earlier than
        // registered_ns and the unsigned difference cannot wrap.
        const uint64_t now = MonotonicRawNs();
        for (auto it = fake_.begin(); it != fake_.end() && n < max_events; ++it) {
            const Timed& t = it->second;
            if (!(t.events & (EPOLLIN | EPOLLOUT)) || now - t.registered_ns < min_age_ns_) {
                continue;
            }
            events[n].events = t.events;
            events[n].data.ptr = t.data;
            ++n;
        }
    }
    if (n == 0) usleep(0);
    return n;
}

// ---- muxer poller ----

bool TcpEPollerZfSpecial::Open(ITcpStack* stack) {
    Close();
    auto* zf = dynamic_cast<TcpStackZf*>(stack);
    verbs_ = zf ? zf->verbs() : nullptr;
    if (!verbs_ || !zf->handle()) return false;
    if (verbs_->zf_muxer_alloc(zf->handle(), &muxer_) < 0) {
        muxer_ = nullptr;
        return false;
    }
    return true;
}

void TcpEPollerZfSpecial::Close() {
    if (muxer_) verbs_->zf_muxer_free(muxer_);
    muxer_ = nullptr;
}

bool TcpEPollerZfSpecial::Add(zf_abi::Waitable* w, uint32_t events, void* data) {
    if (!w || !muxer_) return false;
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = data;
    const int r = verbs_->zf_muxer_add(muxer_, w, &ev);
    if (r < 0) errno = -r;
    return r >= 0;
}

bool TcpEPollerZfSpecial::EPollAdd(ITcpEndpoint* endpoint, uint32_t events, void* data) {
    auto* zf = dynamic_cast<TcpEndpointZf*>(endpoint);
    return zf && Add(zf->waitable(), events | EPOLLERR | EPOLLHUP | EPOLLRDHUP, data);
}

bool TcpEPollerZfSpecial::EPollAdd(ITcpEndpoint* endpoint, void* data) {
    return EPollAdd(endpoint, EPOLLOUT, data);
}

bool TcpEPollerZfSpecial::EPollDel(ITcpEndpoint* endpoint) {
    auto* zf = dynamic_cast<TcpEndpointZf*>(endpoint);
    return zf && zf->waitable() && verbs_->zf_muxer_del(zf->waitable()) == 0;
}

bool TcpEPollerZfSpecial::EPollAdd(ITcpAcceptor* acceptor, void* data) {
    auto* zf = dynamic_cast<TcpAcceptorZf*>(acceptor);
    return zf && Add(zf->waitable(), EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP, data);
}

bool TcpEPollerZfSpecial::EPollDel(ITcpAcceptor* acceptor) {
    auto* zf = dynamic_cast<TcpAcceptorZf*>(acceptor);
    return zf && zf->waitable() && verbs_->zf_muxer_del(zf->waitable()) == 0;
}

int TcpEPollerZfSpecial::EPollWait(epoll_event* events, int max_events, int timeout_milli) {
    if (!muxer_) return -1;
    // Milliseconds to nanoseconds, widened first: 3000 ms is 3000000000, beyond a 32-bit int.
    const int r = verbs_->zf_muxer_wait(muxer_, events, max_events,
                                        static_cast<int64_t>(timeout_milli) * 1000000);
    if (r < 0) {
        errno = -r;
        return -1;
    }
    return r;
}

// ---- adaptive poller ----

bool TcpEPollerZf::Open(ITcpStack* stack) {
    // Comes before stack_ is replaced, because Close frees the muxer through the old stack.
    Close();
    stack_ = dynamic_cast<TcpStackZf*>(stack);
    if (!stack_ || !stack_->handle() || !control_.Open(stack) || !general_.Open(stack)) {
        return false;
    }
    general_.min_age_ns_ = 0;
    if (stack_->verbs()->zf_muxer_alloc(stack_->handle(), &muxer_) < 0) {
        muxer_ = nullptr;
        return false;
    }
    return true;
}

void TcpEPollerZf::Close() {
    // Reads stack_, so the poller must be closed while its stack object still exists.
    if (muxer_) stack_->verbs()->zf_muxer_free(muxer_);
    muxer_ = nullptr;
    general_.Close();
}

// The exchange succeeds only from kUnset, so the first call that chooses fixes how EPollWait and
// endpoint deletes behave, and threads racing here agree on one mode.
void TcpEPollerZf::Choose(int mode) {
    int unset = kUnset;
    mode_.compare_exchange_strong(unset, mode, std::memory_order_acq_rel);
}

bool TcpEPollerZf::EPollAdd(int fd, uint32_t events, void* data) {
    Choose(kGeneral);
    return general_.EPollAdd(fd, events, data);
}

bool TcpEPollerZf::EPollDel(int fd) { return general_.EPollDel(fd); }

bool TcpEPollerZf::EPollAdd(ITcpEndpoint* endpoint, void* data) {
    Choose(kControl);
    return control_.EPollAdd(endpoint, data);
}

bool TcpEPollerZf::EPollAdd(ITcpAcceptor* acceptor, void* data) {
    Choose(kControl);
    return control_.EPollAdd(acceptor, data);
}

bool TcpEPollerZf::EPollAdd(ITcpEndpoint* endpoint, uint32_t events, void* data) {
    return general_.EPollAdd(endpoint, events, data);
}

bool TcpEPollerZf::EPollDel(ITcpEndpoint* endpoint) {
    switch (mode()) {
        case kControl:
            return control_.EPollDel(endpoint);
        case kGeneral:
            return general_.EPollDel(endpoint);
        case kMuxer: {
            auto* zf = dynamic_cast<TcpEndpointZf*>(endpoint);
            return zf && zf->waitable() && stack_->verbs()->zf_muxer_del(zf->waitable()) == 0;
        }
        default:
            return false;
    }
}

// Acceptors are only put in control_, so the mode does not matter.
bool TcpEPollerZf::EPollDel(ITcpAcceptor* acceptor) { return control_.EPollDel(acceptor); }

int TcpEPollerZf::EPollWait(epoll_event* events, int max_events, int timeout_milli) {
    switch (mode()) {
        case kControl:
            stack_->LockedReactorStep();
            return control_.EPollWait(events, max_events, timeout_milli);
        case kGeneral:
            return general_.EPollWait(events, max_events, timeout_milli);
        case kMuxer: {
            const int r = stack_->verbs()->zf_muxer_wait(
                muxer_, events, max_events, static_cast<int64_t>(timeout_milli) * 1000000);
            if (r >= 0) return r;
            errno = -r;
            return -1;
        }
        default:
            // No mode chosen yet: answers at once, without waiting for the timeout.
            return 0;
    }
}

// ---- builders ----

namespace {

ITcpStack* NewStack(const std::string& ip) {
    // Null without a complete table; ITcpStack::Create then uses kernel sockets.
    const ZfVerbs* v = TcpStackZf::GetZfVerbs();
    return v ? new TcpStackZf(ip, v) : nullptr;
}

ITcpEPoller* NewPoller(int type) {
    switch (type) {
        case kPollerControl:
            return new TcpEPollerZfControl();
        case kPollerGeneral:
            return new TcpEPollerZfGeneral();
        case kPollerSpecial:
            return new TcpEPollerZfSpecial();
        default:
            return new TcpEPollerZf();
    }
}

ITcpAcceptor* NewAcceptor() { return new TcpAcceptorZf(); }
ITcpEndpoint* NewEndpoint() { return new TcpEndpointZf(); }

// In the field order of TcpDirectLayer. Static lifetime matters, since SetTcpDirectLayer keeps the
// pointer.
const TcpDirectLayer kLayer = {NewStack, NewPoller, NewAcceptor, NewEndpoint};

}  // namespace

const TcpDirectLayer* TcpDirectLayerZf() { return &kLayer; }

}  // namespace verbs
}  // namespace tuk_impl
