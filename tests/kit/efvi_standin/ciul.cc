// Stand-in for the ef_vi library, for tests on machines without the adapter. It implements
// the calls the engine makes, as declared in kit/rudp_engine/efvi_api.h, over kernel UDP:
// a receive filter is a bound UDP socket, a received datagram becomes a frame with synthesised
// Ethernet, IPv4 and UDP headers, and a transmitted frame is checked (Ethernet, IPv4 checksum
// and lengths, UDP length) and its UDP payload sent from the socket bound to its source.
//
// Built once per variant: STANDIN_VERSION is the version text, STANDIN_NO_FALLBACK leaves the
// CTPIO fallback unexported, STANDIN_NO_UNBUNDLE leaves a mandatory symbol out.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kit/rudp_engine/efvi_api.h"
#include "tests/kit/efvi_standin/standin_stats.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace tuk_impl::rudp::efvi;

namespace {

constexpr size_t kRxRoom = 2048 - 68;  // payload room of the smallest receive buffer

struct Knobs {
    long txq_depth = 512;
    long ctpio = 0;
    long memreg_max = 0;
    long drop_nth = 0;
    long filter_clash = 0;
    long rx_udp_len = 0;
    long bind_any = 0;
};

struct Vi {
    int dh = -1;
    bool rx = false;
    int flags = 0;
    int fd = -1;         // receive filter socket
    uint32_t ip = 0;     // its address, network order
    uint16_t port = 0;
    int send_fd = -1;    // unbound sender for frames whose source has no filter socket
    std::deque<std::pair<ef_addr, ef_request_id>> initialised;
    std::deque<std::pair<ef_addr, ef_request_id>> posted;
    std::deque<ef_request_id> done;  // completions not yet unbundled
    uint32_t announced = 0;          // of `done`, already reported in events
    std::string ctpio_frame;         // the last CTPIO frame, until its fallback descriptor
    bool ctpio_pending = false;
};

std::mutex g_mu;
std::map<ef_vi*, Vi> g_vis;
std::map<std::pair<uint32_t, uint16_t>, int> g_bound;  // (ip, port) -> filter socket
// Kept reachable for the life of the process, past static destruction.
std::vector<ef_addr*>* const g_dma_tables = new std::vector<ef_addr*>;
EfviStandinStats g_stats;
uint64_t g_sent_count = 0;
int g_next_dh = 3;

long EnvKnob(const char* name, long dflt) {
    const std::string key = std::string("EFVI_STANDIN_") + name;
    const char* v = std::getenv(key.c_str());
    return v ? std::strtol(v, nullptr, 10) : dflt;
}

Knobs& K() {
    static Knobs k = [] {
        Knobs d;
        d.txq_depth = EnvKnob("TXQ_DEPTH", d.txq_depth);
        d.ctpio = EnvKnob("CTPIO", d.ctpio);
        d.memreg_max = EnvKnob("MEMREG_MAX", d.memreg_max);
        d.drop_nth = EnvKnob("DROP_NTH", d.drop_nth);
        d.filter_clash = EnvKnob("FILTER_CLASH", d.filter_clash);
        d.rx_udp_len = EnvKnob("RX_UDP_LEN", d.rx_udp_len);
        d.bind_any = EnvKnob("BIND_ANY", d.bind_any);
        return d;
    }();
    return k;
}

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void Put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

// The RFC 1071 sum over the header; 0 when its checksum is right.
uint16_t Rfc1071(const unsigned char* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += Get16(p + i);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Why the frame is not a well-formed UDP/IPv4 frame, or null.
const char* Invalid(const unsigned char* f, size_t len) {
    static const unsigned char kZeroMac[6] = {0};
    if (len < 42 || len > 1514) return "frame length";
    if (std::memcmp(f, kZeroMac, 6) == 0) return "destination MAC is zero";
    if (Get16(f + 12) != 0x0800) return "EtherType";
    if (f[14] != 0x45) return "IPv4 version/IHL";
    if (Get16(f + 16) != len - 14) return "IPv4 total length";
    if (f[23] != 17) return "IPv4 protocol";
    if (Rfc1071(f + 14, 20) != 0) return "IPv4 checksum";
    if (Get16(f + 38) != len - 34) return "UDP length";
    return nullptr;
}

int SenderFor(Vi& vi, uint32_t ip, uint16_t port) {
    auto it = g_bound.find({ip, port});
    if (it != g_bound.end()) return it->second;
    if (vi.send_fd < 0) vi.send_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    return vi.send_fd;
}

// Checks and sends one frame; false when it failed the checks.
void Wire(Vi& vi, const unsigned char* f, size_t len) {
    if (const char* why = Invalid(f, len)) {
        ++g_stats.bad_frames;
        std::fprintf(stderr, "efvi stand-in: bad frame (%s), %zu bytes\n", why, len);
        return;
    }
    ++g_sent_count;
    if (K().drop_nth > 0 && g_sent_count % static_cast<uint64_t>(K().drop_nth) == 0) {
        ++g_stats.tx_dropped;
        return;
    }
    uint32_t src_ip, dst_ip;
    uint16_t src_port, dst_port;
    std::memcpy(&src_ip, f + 26, 4);
    std::memcpy(&dst_ip, f + 30, 4);
    std::memcpy(&src_port, f + 34, 2);
    std::memcpy(&dst_port, f + 36, 2);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = dst_ip;
    to.sin_port = dst_port;
    const int fd = SenderFor(vi, src_ip, src_port);
    sendto(fd, f + 42, Get16(f + 38) - 8u, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ++g_stats.tx_frames;
}

bool QueueFull(const Vi& vi) { return static_cast<long>(vi.done.size()) >= K().txq_depth; }

int RxPoll(Vi& vi, ef_event* evs, int max) {
    int n = 0;
    while (n < max && vi.fd >= 0 && !vi.posted.empty()) {
        auto* f = reinterpret_cast<unsigned char*>(vi.posted.front().first);
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const ssize_t got = recvfrom(vi.fd, f + 42, kRxRoom, 0,
                                     reinterpret_cast<sockaddr*>(&from), &from_len);
        if (got < 0) break;
        std::memset(f, 0x02, 12);
        Put16(f + 12, 0x0800);
        f[14] = 0x45;
        f[15] = 0;
        Put16(f + 16, static_cast<uint16_t>(got + 28));
        Put16(f + 18, 0);
        Put16(f + 20, 0x4000);
        f[22] = 64;
        f[23] = 17;
        Put16(f + 24, 0);
        std::memcpy(f + 26, &from.sin_addr.s_addr, 4);
        std::memcpy(f + 30, &vi.ip, 4);
        Put16(f + 24, Rfc1071(f + 14, 20));
        std::memcpy(f + 34, &from.sin_port, 2);
        std::memcpy(f + 36, &vi.port, 2);
        Put16(f + 38, K().rx_udp_len ? static_cast<uint16_t>(K().rx_udp_len)
                                     : static_cast<uint16_t>(got + 8));
        Put16(f + 40, 0);
        evs[n] = ef_event{static_cast<uint32_t>(kEventRx), vi.posted.front().second, 0,
                          static_cast<uint32_t>(got + 42)};
        vi.posted.pop_front();
        ++g_stats.rx_frames;
        ++n;
    }
    return n;
}

int TxPoll(Vi& vi, ef_event* evs, int max) {
    int n = 0;
    while (n < max && vi.done.size() > vi.announced) {
        const uint32_t k = static_cast<uint32_t>(
            std::min<size_t>(vi.done.size() - vi.announced, kMaxUnbundle));
        evs[n++] = ef_event{static_cast<uint32_t>(kEventTx), 0, k, 0};
        vi.announced += k;
    }
    return n;
}

// The per-packet operations written into each interface's table.
int OpReceiveInit(ef_vi* v, ef_addr addr, ef_request_id id) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_vis[v].initialised.emplace_back(addr, id);
    return 0;
}

void OpReceivePush(ef_vi* v) {
    std::lock_guard<std::mutex> lock(g_mu);
    Vi& vi = g_vis[v];
    g_stats.rx_posts += vi.initialised.size();
    ++g_stats.rx_pushes;
    for (auto& p : vi.initialised) vi.posted.push_back(p);
    vi.initialised.clear();
}

int OpEventqPoll(ef_vi* v, ef_event* evs, int max) {
    std::lock_guard<std::mutex> lock(g_mu);
    Vi& vi = g_vis[v];
    return vi.rx ? RxPoll(vi, evs, max) : TxPoll(vi, evs, max);
}

int OpTransmit(ef_vi* v, ef_addr base, int len, ef_request_id id) {
    std::lock_guard<std::mutex> lock(g_mu);
    Vi& vi = g_vis[v];
    if (QueueFull(vi)) {
        ++g_stats.tx_eagain;
        return kEagain;
    }
    Wire(vi, reinterpret_cast<const unsigned char*>(base), static_cast<size_t>(len));
    vi.done.push_back(id);
    return 0;
}

void OpTransmitCtpio(ef_vi* v, size_t frame_len, const struct iovec* iov, int iovcnt,
                     unsigned threshold) {
    std::lock_guard<std::mutex> lock(g_mu);
    Vi& vi = g_vis[v];
    ++g_stats.ctpio_offers;
    vi.ctpio_frame.clear();
    for (int i = 0; i < iovcnt; ++i)
        vi.ctpio_frame.append(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
    if (vi.ctpio_frame.size() != frame_len) ++g_stats.bad_frames;
    vi.ctpio_pending = true;
}

// The frame goes out once: from the CTPIO copy when one is pending, else from the descriptor.
int OpCtpioFallback(ef_vi* v, ef_addr dma, size_t len, ef_request_id id) {
    std::lock_guard<std::mutex> lock(g_mu);
    Vi& vi = g_vis[v];
    if (QueueFull(vi)) {
        ++g_stats.tx_eagain;
        vi.ctpio_pending = false;
        return kEagain;
    }
    const auto* f = reinterpret_cast<const unsigned char*>(dma);
    if (vi.ctpio_pending) {
        if (vi.ctpio_frame.size() != len || std::memcmp(vi.ctpio_frame.data(), f, len) != 0)
            ++g_stats.ctpio_mismatch;
        Wire(vi, reinterpret_cast<const unsigned char*>(vi.ctpio_frame.data()),
             vi.ctpio_frame.size());
        vi.ctpio_pending = false;
    } else {
        Wire(vi, f, len);
    }
    vi.done.push_back(id);
    return 0;
}

}  // namespace

EXPORT const char* ef_vi_version_str() { return STANDIN_VERSION; }

EXPORT int ef_driver_open(ef_driver_handle* dh) {
    std::lock_guard<std::mutex> lock(g_mu);
    *dh = g_next_dh++;
    ++g_stats.driver_opens;
    return 0;
}

EXPORT int ef_pd_alloc_by_name(ef_pd* pd, ef_driver_handle dh, const char* ifname, int flags) {
    if (!ifname || !*ifname || dh < 0) return -ENODEV;
    std::lock_guard<std::mutex> lock(g_mu);
    std::memset(pd, 0, sizeof *pd);
    std::snprintf(g_stats.last_ifname, sizeof g_stats.last_ifname, "%s", ifname);
    ++g_stats.pd_allocs;
    return 0;
}

EXPORT int ef_vi_alloc_from_pd(ef_vi* vi, ef_driver_handle dh, ef_pd* pd, ef_driver_handle pd_dh,
                               int evq_cap, int rxq_cap, int txq_cap, ef_vi* evq_opt,
                               ef_driver_handle evq_dh, int flags) {
    const EfviFamily* fam = FindEfviFamily(STANDIN_VERSION);
    if (!fam) return -EINVAL;
    std::memset(vi, 0, sizeof *vi);
    SetViOp<ReceiveInitOp>(vi, fam->receive_init, &OpReceiveInit);
    SetViOp<ReceivePushOp>(vi, fam->receive_push, &OpReceivePush);
    SetViOp<EventqPollOp>(vi, fam->eventq_poll, &OpEventqPoll);
    SetViOp<TransmitOp>(vi, fam->transmit, &OpTransmit);
    SetViOp<TransmitCtpioOp>(vi, fam->transmit_ctpio, &OpTransmitCtpio);
    SetViOp<CtpioFallbackOp>(vi, fam->ctpio_fallback, &OpCtpioFallback);
    std::lock_guard<std::mutex> lock(g_mu);
    Vi& s = g_vis[vi];
    s = Vi();
    s.dh = dh;
    s.rx = rxq_cap > 0;
    s.flags = flags;
    if (!s.rx) g_stats.last_tx_flags = flags;
    ++g_stats.vi_allocs;
    return 0;
}

EXPORT int ef_memreg_alloc(ef_memreg* mr, ef_driver_handle dh, ef_pd* pd, ef_driver_handle pd_dh,
                           void* mem, size_t bytes) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (K().memreg_max > 0 && bytes > static_cast<size_t>(K().memreg_max)) {
        ++g_stats.memreg_failures;
        return -ENOMEM;
    }
    const size_t pages = (bytes + 4095) / 4096;
    auto* table = new ef_addr[pages];
    for (size_t i = 0; i < pages; ++i)
        table[i] = reinterpret_cast<uintptr_t>(mem) + (i << kPageShift);
    g_dma_tables->push_back(table);
    std::memset(mr, 0, sizeof *mr);
    mr->mr_dma_addrs = table;
    mr->mr_num_pages = pages;
    ++g_stats.memregs;
    return 0;
}

EXPORT int ef_vi_receive_post(ef_vi* vi, ef_addr addr, ef_request_id id) {
    OpReceiveInit(vi, addr, id);
    OpReceivePush(vi);
    std::lock_guard<std::mutex> lock(g_mu);
    --g_stats.rx_pushes;  // one post is not a batch doorbell
    return 0;
}

EXPORT void ef_filter_spec_init(ef_filter_spec* spec, int flags) {
    std::memset(spec, 0, sizeof *spec);
}

EXPORT int ef_filter_spec_set_ip4_local(ef_filter_spec* spec, int protocol, uint32_t host_be,
                                        int port_be) {
    if (protocol != 17) return -EPROTONOSUPPORT;
    const uint16_t port = static_cast<uint16_t>(port_be);
    std::memcpy(spec->opaque, &host_be, 4);
    std::memcpy(spec->opaque + 4, &port, 2);
    spec->opaque[6] = 1;
    return 0;
}

EXPORT int ef_vi_filter_add(ef_vi* vi, ef_driver_handle dh, const ef_filter_spec* spec,
                            ef_filter_cookie* cookie) {
    if (!spec->opaque[6]) return -EINVAL;
    std::lock_guard<std::mutex> lock(g_mu);
    if (K().filter_clash > 0) {
        --K().filter_clash;
        return -EEXIST;
    }
    Vi& s = g_vis[vi];
    std::memcpy(&s.ip, spec->opaque, 4);
    std::memcpy(&s.port, spec->opaque + 4, 2);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return -errno;
    int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = K().bind_any ? htonl(INADDR_ANY) : s.ip;
    at.sin_port = s.port;
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        const int err = errno;
        close(fd);
        return err == EADDRINUSE ? -EEXIST : -err;
    }
    s.fd = fd;
    g_bound[{s.ip, s.port}] = fd;
    cookie->filter_id = fd;
    cookie->filter_type = 1;
    ++g_stats.filters_added;
    return 0;
}

EXPORT int ef_vi_filter_del(ef_vi* vi, ef_driver_handle dh, ef_filter_cookie* cookie) {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_vis.find(vi);
    if (it == g_vis.end() || it->second.fd != cookie->filter_id) return -ENOENT;
    g_bound.erase({it->second.ip, it->second.port});
    close(it->second.fd);
    it->second.fd = -1;
    ++g_stats.filters_deleted;
    return 0;
}

EXPORT int ef_vi_capabilities_get(ef_driver_handle dh, int ifindex, int cap,
                                  unsigned long* value) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_stats.last_ifindex = ifindex;
    if (cap != kCapCtpio) return -EOPNOTSUPP;
    *value = static_cast<unsigned long>(K().ctpio);
    return 0;
}

EXPORT int ef_driver_close(ef_driver_handle dh) {
    std::lock_guard<std::mutex> lock(g_mu);
    for (auto it = g_vis.begin(); it != g_vis.end();) {
        if (it->second.dh != dh) {
            ++it;
            continue;
        }
        if (it->second.fd >= 0) {
            g_bound.erase({it->second.ip, it->second.port});
            close(it->second.fd);
        }
        if (it->second.send_fd >= 0) close(it->second.send_fd);
        it = g_vis.erase(it);
    }
    ++g_stats.driver_closes;
    return 0;
}

#ifndef STANDIN_NO_FALLBACK
EXPORT int ef_vi_transmit_ctpio_fallback(ef_vi* vi, ef_addr dma, size_t len, ef_request_id id) {
    return OpCtpioFallback(vi, dma, len, id);
}
#endif

#ifndef STANDIN_NO_UNBUNDLE
EXPORT int ef_vi_transmit_unbundle(ef_vi* vi, const ef_event* ev, ef_request_id* ids) {
    std::lock_guard<std::mutex> lock(g_mu);
    Vi& s = g_vis[vi];
    uint32_t n = 0;
    while (n < ev->count && !s.done.empty()) {
        ids[n++] = s.done.front();
        s.done.pop_front();
    }
    s.announced -= n < s.announced ? n : s.announced;
    g_stats.completions += n;
    return static_cast<int>(n);
}
#endif

// Test access.
EXPORT void efvi_standin_stats(EfviStandinStats* out) {
    std::lock_guard<std::mutex> lock(g_mu);
    *out = g_stats;
}

EXPORT void efvi_standin_set(const char* knob, long value) {
    std::lock_guard<std::mutex> lock(g_mu);
    const std::string k = knob;
    Knobs& d = K();
    if (k == "TXQ_DEPTH") d.txq_depth = value;
    if (k == "CTPIO") d.ctpio = value;
    if (k == "MEMREG_MAX") d.memreg_max = value;
    if (k == "DROP_NTH") d.drop_nth = value;
    if (k == "FILTER_CLASH") d.filter_clash = value;
    if (k == "RX_UDP_LEN") d.rx_udp_len = value;
}
