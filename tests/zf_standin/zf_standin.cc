// A test stand-in for the kernel-bypass TCP library, over kernel TCP sockets. It answers the
// calls of kit/tcp_engine/verbs/zf_abi.h the way the socket layer expects.
//
// Like the real library, it moves nothing by itself: only a reactor step (zf_reactor_perform_attr,
// or a wait on a muxer, which steps its stack) completes a connect, accepts a connection,
// hands queued bytes to the kernel, takes received bytes, an end of stream or an error in, and
// finishes a freed zocket's close. Sends are queued, receives read what a step took in, and
// zft_state and zft_error tell what the last step saw: a stack nobody drives stalls.
//
// Switches read from the environment:
//   ZFSI_INIT_FAIL=1            zf_init fails
//   ZFSI_STACK_FAIL=ct,pio1,pio0 or all   stack allocations that fail (by the attributes set)
//   ZFSI_INTERFACES=lo,...      interfaces a stack can be made on (default lo)
//   ZFSI_ZC_CHUNK=n             bytes per lent buffer of a zero-copy receive (default 4096)
//   ZFSI_CHECK_THREAD=1         abort when two threads are inside one stack at once
//   ZFSI_SHUTDOWN_FAIL=1        zft_shutdown_tx refuses (as a stack that cannot end a side)
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/tcp_engine/verbs/zf_abi.h"

namespace zf_abi {

// Visible states, as the kernel numbers them.
constexpr int kEstablished = 1;
constexpr int kSynSent = 2;
constexpr int kClosed = 7;

constexpr size_t kSendRoom = 128 * 1024;     // queued bytes a zocket takes before -EAGAIN
constexpr size_t kReceiveRoom = 256 * 1024;  // bytes a step takes in before it stops reading
constexpr size_t kBacklog = 128;             // accepted connections a listener holds

struct Attr {
    std::map<std::string, std::string> values;
};

struct Listener;
struct Zocket;
struct Muxer;

struct Waitable {
    int fd = -1;
    Muxer* muxer = nullptr;  // the set it is in, if any
    Zocket* zocket = nullptr;
    Listener* listener = nullptr;
};

struct Stack {
    std::string interface_name;
    std::atomic<int> inside{0};
    std::set<Zocket*> zockets;
    std::set<Listener*> listeners;
    std::vector<Zocket*> closing;  // freed, their queued bytes still to go out
};

struct Muxer {
    Stack* stack;
    std::map<Waitable*, epoll_event> members;
};

struct Listener {
    Stack* stack;
    Waitable w;
    std::deque<int> backlog;  // accepted by a step, not yet by zftl_accept
};

struct ZocketHandle {
    Stack* stack;
    int fd;
};

struct Zocket {
    Stack* stack;
    Waitable w;
    std::atomic<int> state{kSynSent};  // read from any thread
    std::atomic<int> error{0};
    int connect_error = 0;   // a connect the kernel refused at once: shown by the next step
    std::string tx;          // queued by zft_send
    std::string rx;          // taken in by a step
    bool rx_end = false;     // the peer's end of stream, after `rx`
    int rx_error = 0;        // or an error, after `rx`
    std::vector<char> lent;  // the bytes lent by the last zero-copy receive
    int done_result = 0;     // what zft_zc_recv_done answers for it
    bool tx_shut = false;    // its end of stream sent after what it queued
    bool shut_asked = false;  // zft_shutdown_tx: the end of stream goes once `tx` is out
    int64_t freed_ns = 0;    // when zft_free was called (CLOCK_MONOTONIC)
};

}  // namespace zf_abi

using namespace zf_abi;

namespace {

std::string Env(const char* name, const char* fallback = "") {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

bool ListHas(const std::string& list, const std::string& item) {
    std::stringstream in(list);
    std::string part;
    while (std::getline(in, part, ',')) {
        if (part == item || part == "all") return true;
    }
    return false;
}

// Read at each call: a test turns it on in a child process.
bool CheckThreads() { return Env("ZFSI_CHECK_THREAD") == "1"; }

// One thread at a time per stack, as the real library requires; a second one aborts.
class InStack {
public:
    explicit InStack(Stack* s) : s_(CheckThreads() ? s : nullptr) {
        if (!s_) return;
        if (s_->inside.fetch_add(1, std::memory_order_acq_rel) != 0) {
            std::fprintf(stderr, "zf stand-in: two threads inside one stack at once\n");
            std::abort();
        }
    }
    ~InStack() {
        if (s_) s_->inside.fetch_sub(1, std::memory_order_acq_rel);
    }

private:
    Stack* s_;
};

bool NonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int NegErrno() { return errno ? -errno : -EIO; }

int KernelState(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return kClosed;
    return info.tcpi_state;
}

int PendingError(int fd) {
    int pending = 0;
    socklen_t len = sizeof pending;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) return errno;
    return pending;
}

void Fail(Zocket* z, int err) {
    z->error.store(err, std::memory_order_release);
    z->state.store(kClosed, std::memory_order_release);
}

// Hands queued bytes to the kernel; the number of calls that moved any.
int Flush(Zocket* z) {
    int moved = 0;
    while (!z->tx.empty() && z->error.load(std::memory_order_relaxed) == 0) {
        const ssize_t n = send(z->w.fd, z->tx.data(), z->tx.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            z->tx.erase(0, static_cast<size_t>(n));
            ++moved;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            z->tx.clear();
            Fail(z, n < 0 ? errno : EPIPE);
        }
    }
    return moved;
}

// One zocket's part of a step; the number of things that happened.
int Advance(Zocket* z) {
    int events = 0;
    if (z->state.load(std::memory_order_relaxed) == kSynSent) {
        if (z->connect_error) {
            Fail(z, z->connect_error);
            return 1;
        }
        const int kernel = KernelState(z->w.fd);
        if (kernel == kSynSent) return 0;
        if (const int err = PendingError(z->w.fd)) {
            Fail(z, err);
            return 1;
        }
        z->state.store(kernel, std::memory_order_release);
        ++events;
    }
    if (z->error.load(std::memory_order_relaxed) != 0) return events;
    events += Flush(z);
    if (z->shut_asked && !z->tx_shut && z->tx.empty()) {
        shutdown(z->w.fd, SHUT_WR);
        z->tx_shut = true;
        ++events;
    }
    char buf[16384];
    while (!z->rx_end && z->rx_error == 0 && z->rx.size() < kReceiveRoom) {
        const ssize_t n =
            recv(z->w.fd, buf, std::min(sizeof buf, kReceiveRoom - z->rx.size()), MSG_DONTWAIT);
        if (n > 0) {
            z->rx.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            z->rx_end = true;
            z->state.store(KernelState(z->w.fd), std::memory_order_release);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else {
            z->rx_error = errno;
            Fail(z, errno);
        }
        ++events;
    }
    return events;
}

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A freed zocket's bytes in the kernel are delivered, or never will be. The stack finishes a
// freed connection's sending by itself: its end of stream goes after the data, and what the
// peer still sends is read and dropped, since a kernel socket closed with unread bytes resets
// the connection and throws away what it had not yet delivered.
bool Delivered(Zocket* z) {
    constexpr int64_t kLingerNs = 10'000'000'000;
    if (z->error.load(std::memory_order_relaxed) != 0 || z->state.load() == kSynSent) return true;
    if (!z->tx_shut) {
        shutdown(z->w.fd, SHUT_WR);
        z->tx_shut = true;
    }
    char scratch[4096];
    while (recv(z->w.fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
    int unsent = 0;
    if (ioctl(z->w.fd, SIOCOUTQ, &unsent) != 0) return true;
    return unsent == 0 || MonotonicNs() - z->freed_ns > kLingerNs;
}

void Release(Zocket* z) {
    if (z->w.muxer) z->w.muxer->members.erase(&z->w);
    close(z->w.fd);
    delete z;
}

int Step(Stack* s) {
    int events = 0;
    for (Listener* l : s->listeners) {
        while (l->backlog.size() < kBacklog) {
            const int fd = accept4(l->w.fd, nullptr, nullptr, SOCK_NONBLOCK);
            if (fd < 0) break;
            l->backlog.push_back(fd);
            ++events;
        }
    }
    for (Zocket* z : s->zockets) events += Advance(z);
    // A freed zocket closes once what it queued went out (or can no longer go).
    for (auto it = s->closing.begin(); it != s->closing.end();) {
        Zocket* z = *it;
        if (z->state.load(std::memory_order_relaxed) != kSynSent) Flush(z);
        if (!z->tx.empty() && z->error.load(std::memory_order_relaxed) == 0) {
            ++it;
            continue;
        }
        if (!Delivered(z)) {
            ++it;
            continue;
        }
        Release(z);
        it = s->closing.erase(it);
        ++events;
    }
    return events;
}

// What a member of a muxer is ready for, as epoll would report it.
uint32_t Readiness(const Waitable* w) {
    if (w->listener) return w->listener->backlog.empty() ? 0u : uint32_t{EPOLLIN};
    const Zocket* z = w->zocket;
    uint32_t ready = 0;
    const int state = z->state.load(std::memory_order_relaxed);
    if (!z->rx.empty() || z->rx_end || z->rx_error) ready |= EPOLLIN;
    if (z->rx_end) ready |= EPOLLRDHUP;
    if (state == kEstablished && z->tx.size() < kSendRoom) ready |= EPOLLOUT;
    if (z->error.load(std::memory_order_relaxed)) ready |= EPOLLERR | EPOLLHUP;
    return ready;
}

Zocket* NewZocket(Stack* stack, int fd, int state) {
    auto* z = new Zocket();
    z->stack = stack;
    z->w.fd = fd;
    z->w.zocket = z;
    z->state.store(state, std::memory_order_relaxed);
    stack->zockets.insert(z);
    return z;
}

}  // namespace

#define ZFSI_EXPORT extern "C" __attribute__((visibility("default")))

ZFSI_EXPORT int zf_init(void) { return Env("ZFSI_INIT_FAIL") == "1" ? -ENODEV : 0; }

ZFSI_EXPORT int zf_attr_alloc(Attr** out) {
    *out = new Attr();
    return 0;
}

ZFSI_EXPORT void zf_attr_free(Attr* attr) { delete attr; }

ZFSI_EXPORT void zf_attr_reset(Attr* attr) { attr->values.clear(); }

ZFSI_EXPORT int zf_attr_set_str(Attr* attr, const char* name, const char* value) {
    if (!name || !value) return -EINVAL;
    attr->values[name] = value;
    return 0;
}

ZFSI_EXPORT int zf_attr_set_int(Attr* attr, const char* name, int64_t value) {
    if (!name) return -EINVAL;
    attr->values[name] = std::to_string(value);
    return 0;
}

ZFSI_EXPORT int zf_stack_alloc(Attr* attr, Stack** out) {
    const auto get = [attr](const char* k) {
        auto it = attr->values.find(k);
        return it == attr->values.end() ? std::string() : it->second;
    };
    const std::string iface = get("interface");
    if (!ListHas(Env("ZFSI_INTERFACES", "lo"), iface)) return -ENODEV;
    const std::string pio = get("pio");
    const char* attempt = pio.empty() ? "ct" : (pio == "1" ? "pio1" : "pio0");
    if (ListHas(Env("ZFSI_STACK_FAIL"), attempt)) return -ENOMEM;
    auto* s = new Stack();
    s->interface_name = iface;
    *out = s;
    return 0;
}

// Zockets and listeners still held are the caller's to free; freed zockets go with the stack.
ZFSI_EXPORT int zf_stack_free(Stack* stack) {
    {
        InStack in(stack);
        for (Zocket* z : stack->closing) Release(z);
        stack->closing.clear();
    }
    delete stack;
    return 0;
}

ZFSI_EXPORT int zf_reactor_perform_attr(Stack* stack, Attr*) {
    InStack in(stack);
    return Step(stack);
}

ZFSI_EXPORT int zf_stack_has_pending_work(const Stack* stack) {
    if (!stack->closing.empty()) return 1;
    for (const Zocket* z : stack->zockets)
        if (!z->tx.empty() || z->state.load(std::memory_order_relaxed) == kSynSent) return 1;
    return 0;
}

ZFSI_EXPORT int zf_muxer_alloc(Stack* stack, Muxer** out) {
    *out = new Muxer{stack, {}};
    return 0;
}

ZFSI_EXPORT void zf_muxer_free(Muxer* muxer) {
    if (!muxer) return;
    for (auto& m : muxer->members) m.first->muxer = nullptr;
    delete muxer;
}

ZFSI_EXPORT int zf_muxer_add(Muxer* muxer, Waitable* w, const epoll_event* event) {
    if (w->muxer) return -EEXIST;  // one set at a time
    muxer->members[w] = *event;
    w->muxer = muxer;
    return 0;
}

ZFSI_EXPORT int zf_muxer_del(Waitable* w) {
    if (!w->muxer) return -EINVAL;
    w->muxer->members.erase(w);
    w->muxer = nullptr;
    return 0;
}

// Steps the stack until a member is ready or the time is up.
ZFSI_EXPORT int zf_muxer_wait(Muxer* muxer, epoll_event* events, int max_events,
                              int64_t timeout_ns) {
    InStack in(muxer->stack);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        Step(muxer->stack);
        int n = 0;
        for (auto& m : muxer->members) {
            if (n >= max_events) break;
            const uint32_t ready = Readiness(m.first) & (m.second.events | EPOLLERR | EPOLLHUP);
            if (!ready) continue;
            events[n] = m.second;
            events[n].events = ready;
            ++n;
        }
        if (n > 0 || timeout_ns == 0) return n;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t spent =
            (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
        if (timeout_ns > 0 && spent >= timeout_ns) return 0;
        const timespec pause{0, 20000};
        nanosleep(&pause, nullptr);
    }
}

ZFSI_EXPORT Waitable* zftl_to_waitable(Listener* listener) { return &listener->w; }

ZFSI_EXPORT Waitable* zft_to_waitable(Zocket* zocket) { return &zocket->w; }

ZFSI_EXPORT int zftl_listen(Stack* stack, const sockaddr* addr, socklen_t len, const Attr*,
                            Listener** out) {
    InStack in(stack);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return NegErrno();
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (!NonBlocking(fd) || bind(fd, addr, len) != 0 || listen(fd, 128) != 0) {
        const int r = NegErrno();
        close(fd);
        return r;
    }
    auto* l = new Listener{stack, {}, {}};
    l->w.fd = fd;
    l->w.listener = l;
    stack->listeners.insert(l);
    *out = l;
    return 0;
}

ZFSI_EXPORT int zftl_free(Listener* listener) {
    if (!listener) return -EINVAL;
    {
        InStack in(listener->stack);
        listener->stack->listeners.erase(listener);
        if (listener->w.muxer) listener->w.muxer->members.erase(&listener->w);
        for (int fd : listener->backlog) close(fd);
        close(listener->w.fd);
    }
    delete listener;
    return 0;
}

// Only what a step accepted.
ZFSI_EXPORT int zftl_accept(Listener* listener, Zocket** out) {
    InStack in(listener->stack);
    if (listener->backlog.empty()) return -EAGAIN;
    const int fd = listener->backlog.front();
    listener->backlog.pop_front();
    *out = NewZocket(listener->stack, fd, kEstablished);
    return 0;
}

ZFSI_EXPORT int zft_alloc(Stack* stack, const Attr* attr, ZocketHandle** out) {
    InStack in(stack);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return NegErrno();
    if (!NonBlocking(fd)) {
        const int r = NegErrno();
        close(fd);
        return r;
    }
    auto it = attr ? attr->values.find("tcp_syn_retries")
                   : std::map<std::string, std::string>::const_iterator();
    if (attr && it != attr->values.end()) {
        const int syn = std::atoi(it->second.c_str());
        setsockopt(fd, IPPROTO_TCP, TCP_SYNCNT, &syn, sizeof syn);
    }
    *out = new ZocketHandle{stack, fd};
    return 0;
}

ZFSI_EXPORT int zft_handle_free(ZocketHandle* handle) {
    if (!handle) return -EINVAL;
    {
        InStack in(handle->stack);
        close(handle->fd);
    }
    delete handle;
    return 0;
}

ZFSI_EXPORT int zft_addr_bind(ZocketHandle* handle, const sockaddr* addr, socklen_t len, int) {
    InStack in(handle->stack);
    return bind(handle->fd, addr, len) == 0 ? 0 : NegErrno();
}

// The SYN goes out now; the answer is a step's to see.
ZFSI_EXPORT int zft_connect(ZocketHandle* handle, const sockaddr* addr, socklen_t len,
                            Zocket** out) {
    InStack in(handle->stack);
    int refused = 0;
    if (connect(handle->fd, addr, len) != 0 && errno != EINPROGRESS) {
        if (errno != ECONNREFUSED && errno != ENETUNREACH) return NegErrno();
        refused = errno;
    }
    // The handle becomes the zocket.
    Zocket* z = NewZocket(handle->stack, handle->fd, kSynSent);
    z->connect_error = refused;
    delete handle;
    *out = z;
    return 0;
}

ZFSI_EXPORT int zft_free(Zocket* zocket) {
    if (!zocket) return -EINVAL;
    InStack in(zocket->stack);
    Stack* s = zocket->stack;
    s->zockets.erase(zocket);
    if (zocket->w.muxer) {
        zocket->w.muxer->members.erase(&zocket->w);
        zocket->w.muxer = nullptr;
    }
    zocket->freed_ns = MonotonicNs();
    s->closing.push_back(zocket);
    return 0;
}

// The end of stream follows what is queued; receiving goes on.
ZFSI_EXPORT int zft_shutdown_tx(Zocket* zocket) {
    InStack in(zocket->stack);
    if (Env("ZFSI_SHUTDOWN_FAIL") == "1") return -EOPNOTSUPP;
    if (const int err = zocket->error.load(std::memory_order_relaxed)) return -err;
    if (zocket->state.load(std::memory_order_relaxed) == kSynSent) return -ENOTCONN;
    zocket->shut_asked = true;
    return 0;
}

// Read from any thread: no stack check, as the control poller relies on.
ZFSI_EXPORT int zft_state(Zocket* zocket) { return zocket->state.load(std::memory_order_acquire); }

ZFSI_EXPORT int zft_error(Zocket* zocket) { return zocket->error.load(std::memory_order_acquire); }

namespace {

ssize_t Queue(Zocket* z, const iovec* iov, int count) {
    if (const int err = z->error.load(std::memory_order_relaxed)) return -err;
    if (z->shut_asked) return -EPIPE;
    if (z->state.load(std::memory_order_relaxed) == kSynSent) return -ENOTCONN;
    if (z->tx.size() >= kSendRoom) return -EAGAIN;
    size_t taken = 0;
    for (int i = 0; i < count && z->tx.size() < kSendRoom; ++i) {
        const size_t n = std::min(iov[i].iov_len, kSendRoom - z->tx.size());
        z->tx.append(static_cast<const char*>(iov[i].iov_base), n);
        taken += n;
        if (n < iov[i].iov_len) break;
    }
    return static_cast<ssize_t>(taken);
}

}  // namespace

ZFSI_EXPORT ssize_t zft_send(Zocket* zocket, const iovec* iov, int count, int) {
    InStack in(zocket->stack);
    return Queue(zocket, iov, count);
}

ZFSI_EXPORT ssize_t zft_send_single(Zocket* zocket, const void* data, size_t len, int) {
    InStack in(zocket->stack);
    const iovec one{const_cast<void*>(data), len};
    return Queue(zocket, &one, 1);
}

ZFSI_EXPORT int zft_recv(Zocket* zocket, const iovec* iov, int count, int) {
    InStack in(zocket->stack);
    Zocket* z = zocket;
    if (z->rx.empty()) {
        if (z->rx_error) return -z->rx_error;
        return z->rx_end ? 0 : -EAGAIN;
    }
    size_t given = 0;
    for (int i = 0; i < count && given < z->rx.size(); ++i) {
        const size_t n = std::min(iov[i].iov_len, z->rx.size() - given);
        std::memcpy(iov[i].iov_base, z->rx.data() + given, n);
        given += n;
    }
    z->rx.erase(0, given);
    return static_cast<int>(given);
}

ZFSI_EXPORT void zft_zc_recv(Zocket* zocket, ZcDescriptor* desc, int) {
    InStack in(zocket->stack);
    Zocket* z = zocket;
    const size_t chunk = [] {
        const long n = std::atol(Env("ZFSI_ZC_CHUNK", "4096").c_str());
        return n > 0 ? static_cast<size_t>(n) : size_t{4096};
    }();
    const int room = desc->count < kZcEntries ? desc->count : kZcEntries;
    desc->count = 0;
    if (room < 1) return;
    if (z->rx.empty()) {
        if (!z->rx_end && !z->rx_error) return;  // nothing lent
        // End of stream or an error: one empty buffer, and done tells which.
        z->lent.assign(1, '\0');
        z->done_result = z->rx_error ? -z->rx_error : 0;
        desc->entries[0].iov_base = z->lent.data();
        desc->entries[0].iov_len = 0;
        desc->count = 1;
        return;
    }
    const size_t n = std::min(z->rx.size(), chunk * static_cast<size_t>(room));
    z->lent.assign(z->rx.begin(), z->rx.begin() + static_cast<std::ptrdiff_t>(n));
    z->rx.erase(0, n);
    z->done_result = static_cast<int>(n);
    size_t at = 0;
    while (at < n) {
        const size_t piece = std::min(n - at, chunk);
        desc->entries[desc->count].iov_base = z->lent.data() + at;
        desc->entries[desc->count].iov_len = piece;
        ++desc->count;
        at += piece;
    }
}

ZFSI_EXPORT int zft_zc_recv_done(Zocket* zocket, ZcDescriptor* desc) {
    InStack in(zocket->stack);
    // The lent bytes are gone now: scribble over them so a message still pointing there shows.
    std::memset(zocket->lent.data(), 0xdd, zocket->lent.size());
    desc->count = 0;
    const int r = zocket->done_result;
    zocket->done_result = 0;
    return r;
}

#ifndef ZFSI_LEAVE_OUT_GETNAME
ZFSI_EXPORT void zft_getname(Zocket* zocket, sockaddr* local, socklen_t* local_len,
                             sockaddr* remote, socklen_t* remote_len) {
    InStack in(zocket->stack);
    if (local && local_len && getsockname(zocket->w.fd, local, local_len) != 0) *local_len = 0;
    if (remote && remote_len && getpeername(zocket->w.fd, remote, remote_len) != 0) {
        *remote_len = 0;
    }
}
#endif

// Every entry point has the shape the layer's table gives it.
#define ZFSI_SAME_SHAPE(name, result, args) \
    static_assert(std::is_same<decltype(&name), zf_abi::name##_fn>::value, #name);
#ifdef ZFSI_LEAVE_OUT_GETNAME
extern "C" void zft_getname(Zocket*, sockaddr*, socklen_t*, sockaddr*, socklen_t*);
#endif
ZF_ABI_ENTRIES(ZFSI_SAME_SHAPE)
ZF_ABI_OPTIONAL_ENTRIES(ZFSI_SAME_SHAPE)
