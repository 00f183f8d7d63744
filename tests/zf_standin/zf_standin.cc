// A test stand-in for the kernel-bypass TCP library, over kernel TCP sockets. It answers the
// calls of kit/tcp_engine/verbs/zf_abi.h the way the socket layer expects, with switches read
// from the environment:
//   ZFSI_INIT_FAIL=1            zf_init fails
//   ZFSI_STACK_FAIL=ct,pio1,pio0 or all   stack allocations that fail (by the attributes set)
//   ZFSI_INTERFACES=lo,...      interfaces a stack can be made on (default lo)
//   ZFSI_ZC_CHUNK=n             bytes per lent buffer of a zero-copy receive (default 4096)
//   ZFSI_CHECK_THREAD=1         abort when two threads are inside one stack at once
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/tcp_engine/verbs/zf_abi.h"

namespace zf_abi {

struct Attr {
    std::map<std::string, std::string> values;
};

struct Stack {
    std::string interface_name;
    std::atomic<int> inside{0};
    std::atomic<int> owner{0};  // gettid-like tag of the thread inside, for the message
};

struct Muxer {
    Stack* stack;
    int epfd;
};

struct Waitable {
    int fd = -1;
    Muxer* muxer = nullptr;  // the set it is in, if any
};

struct Listener {
    Stack* stack;
    Waitable w;
};

struct ZocketHandle {
    Stack* stack;
    int fd;
};

struct Zocket {
    Stack* stack;
    Waitable w;
    std::vector<char> lent;  // the bytes lent by the last zero-copy receive
    int done_result = 0;     // what zft_zc_recv_done answers for it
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

ZFSI_EXPORT int zf_stack_free(Stack* stack) {
    { InStack in(stack); }
    delete stack;
    return 0;
}

ZFSI_EXPORT int zf_reactor_perform_attr(Stack* stack, Attr*) {
    InStack in(stack);
    return 0;  // the kernel moves the bytes; there is nothing to advance
}

ZFSI_EXPORT int zf_stack_has_pending_work(const Stack*) { return 0; }

ZFSI_EXPORT int zf_muxer_alloc(Stack* stack, Muxer** out) {
    const int fd = epoll_create1(0);
    if (fd < 0) return NegErrno();
    *out = new Muxer{stack, fd};
    return 0;
}

ZFSI_EXPORT void zf_muxer_free(Muxer* muxer) {
    if (!muxer) return;
    close(muxer->epfd);
    delete muxer;
}

ZFSI_EXPORT int zf_muxer_add(Muxer* muxer, Waitable* w, const epoll_event* event) {
    epoll_event ev = *event;
    if (epoll_ctl(muxer->epfd, EPOLL_CTL_ADD, w->fd, &ev) != 0) return NegErrno();
    w->muxer = muxer;
    return 0;
}

ZFSI_EXPORT int zf_muxer_del(Waitable* w) {
    if (!w->muxer) return -EINVAL;
    epoll_event ev{};
    const int r = epoll_ctl(w->muxer->epfd, EPOLL_CTL_DEL, w->fd, &ev);
    w->muxer = nullptr;
    return r == 0 ? 0 : NegErrno();
}

ZFSI_EXPORT int zf_muxer_wait(Muxer* muxer, epoll_event* events, int max_events,
                              int64_t timeout_ns) {
    const int ms = timeout_ns < 0 ? -1 : static_cast<int>(timeout_ns / 1000000);
    const int r = epoll_wait(muxer->epfd, events, max_events, ms);
    return r < 0 ? NegErrno() : r;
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
    auto* l = new Listener{stack, {}};
    l->w.fd = fd;
    *out = l;
    return 0;
}

ZFSI_EXPORT int zftl_free(Listener* listener) {
    if (!listener) return -EINVAL;
    {
        InStack in(listener->stack);
        close(listener->w.fd);
    }
    delete listener;
    return 0;
}

ZFSI_EXPORT int zftl_accept(Listener* listener, Zocket** out) {
    InStack in(listener->stack);
    const int fd = accept4(listener->w.fd, nullptr, nullptr, SOCK_NONBLOCK);
    if (fd < 0) return NegErrno();
    auto* z = new Zocket{listener->stack, {}, {}, 0};
    z->w.fd = fd;
    *out = z;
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

ZFSI_EXPORT int zft_connect(ZocketHandle* handle, const sockaddr* addr, socklen_t len,
                            Zocket** out) {
    {
        InStack in(handle->stack);
        if (connect(handle->fd, addr, len) != 0 && errno != EINPROGRESS) return NegErrno();
    }
    // The handle becomes the zocket.
    auto* z = new Zocket{handle->stack, {}, {}, 0};
    z->w.fd = handle->fd;
    delete handle;
    *out = z;
    return 0;
}

ZFSI_EXPORT int zft_free(Zocket* zocket) {
    if (!zocket) return -EINVAL;
    {
        InStack in(zocket->stack);
        close(zocket->w.fd);
    }
    delete zocket;
    return 0;
}

// Read from any thread: no stack check, as the control poller relies on.
ZFSI_EXPORT int zft_state(Zocket* zocket) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(zocket->w.fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -errno;
    return info.tcpi_state;  // 1 established, 2 SYN sent, others closed or closing
}

ZFSI_EXPORT int zft_error(Zocket* zocket) {
    int pending = 0;
    socklen_t len = sizeof pending;
    if (getsockopt(zocket->w.fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) return errno;
    return pending;
}

ZFSI_EXPORT ssize_t zft_send(Zocket* zocket, const iovec* iov, int count, int) {
    InStack in(zocket->stack);
    msghdr msg{};
    msg.msg_iov = const_cast<iovec*>(iov);
    msg.msg_iovlen = static_cast<size_t>(count);
    const ssize_t r = sendmsg(zocket->w.fd, &msg, MSG_NOSIGNAL);
    return r < 0 ? NegErrno() : r;
}

ZFSI_EXPORT ssize_t zft_send_single(Zocket* zocket, const void* data, size_t len, int) {
    InStack in(zocket->stack);
    const ssize_t r = send(zocket->w.fd, data, len, MSG_NOSIGNAL);
    return r < 0 ? NegErrno() : r;
}

ZFSI_EXPORT int zft_recv(Zocket* zocket, const iovec* iov, int count, int) {
    InStack in(zocket->stack);
    const ssize_t r = readv(zocket->w.fd, iov, count);
    return r < 0 ? NegErrno() : static_cast<int>(r);
}

ZFSI_EXPORT void zft_zc_recv(Zocket* zocket, ZcDescriptor* desc, int) {
    InStack in(zocket->stack);
    const size_t chunk = [] {
        const long n = std::atol(Env("ZFSI_ZC_CHUNK", "4096").c_str());
        return n > 0 ? static_cast<size_t>(n) : size_t{4096};
    }();
    const int room = desc->count < kZcEntries ? desc->count : kZcEntries;
    desc->count = 0;
    if (room < 1) return;
    zocket->lent.resize(chunk * static_cast<size_t>(room));
    const ssize_t r = recv(zocket->w.fd, zocket->lent.data(), zocket->lent.size(), 0);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // nothing lent
    if (r <= 0) {
        // End of stream or an error: one empty buffer, and done tells which.
        zocket->done_result = r == 0 ? 0 : NegErrno();
        desc->entries[0].iov_base = zocket->lent.data();
        desc->entries[0].iov_len = 0;
        desc->count = 1;
        return;
    }
    zocket->done_result = static_cast<int>(r);
    size_t at = 0;
    while (at < static_cast<size_t>(r)) {
        const size_t n = static_cast<size_t>(r) - at < chunk ? static_cast<size_t>(r) - at : chunk;
        desc->entries[desc->count].iov_base = zocket->lent.data() + at;
        desc->entries[desc->count].iov_len = n;
        ++desc->count;
        at += n;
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
