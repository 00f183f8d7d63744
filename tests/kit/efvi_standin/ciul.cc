// Stand-in for the ef_vi library, for tests on machines without the adapter. It implements
// the calls the engine makes, as declared in kit/rudp_engine/efvi_api.h, over kernel UDP:
// a receive filter is a bound UDP socket, a received datagram becomes a frame with synthesised
// Ethernet, IPv4 and UDP headers, and a transmitted frame is checked and its UDP payload sent
// from the socket bound to its source.
//
// It is as strict as an adapter where the engine could get away with a fault here:
// - registrations hand out DMA addresses of their own, one per 4 KiB page and never next to
//   the page before, so a buffer's own address, or a frame running into the next page, is
//   refused like an address the adapter has no mapping for;
// - a frame is read when its completion is reaped, not when it is posted, and a frame that
//   changed in between counts as rewritten: a buffer reused too early shows on the wire;
// - a frame's source MAC must be its interface's (or the one a test gave it: loopback has
//   none, and a zero source MAC would pass there unseen), its destination MAC the neighbour
//   entry of its destination address (from /proc/net/arp, or one a test wrote);
// - a CTPIO send can be made to abort (CTPIO_ABORT), sending the fallback descriptor's frame
//   as the adapter then does; a fallback frame unlike its CTPIO frame counts as a mismatch.
// Each fault is logged and counted; a process that counted any exits with 86 when the stand-in
// unloads, unless it set EXPECT_FAULTS.
//
// Built once per variant: STANDIN_VERSION is the version text, STANDIN_NO_FALLBACK leaves the
// CTPIO fallback unexported, STANDIN_NO_UNBUNDLE leaves a mandatory symbol out.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
constexpr size_t kRxFrame = 42 + kRxRoom;
constexpr uint64_t kPage = uint64_t{1} << kPageShift;
// Far above any user-space address, so a buffer's own address is never taken for one of these.
constexpr uint64_t kDmaBase = uint64_t{0xD3A} << 48;

using Mac = std::array<unsigned char, 6>;

struct Knobs {
    long txq_depth = 512;
    long ctpio = 0;
    long memreg_max = 0;
    long drop_nth = 0;
    long filter_clash = 0;
    long rx_udp_len = 0;
    long bind_any = 0;
    long ctpio_abort = 0;
    long expect_faults = 0;
};

// A transmit the adapter holds until its completion is reaped.
struct TxEntry {
    ef_request_id id = 0;
    ef_addr dma = 0;
    uint32_t len = 0;
    std::string posted;  // the descriptor's frame as it was when posted
    bool ctpio = false;  // sent through CTPIO, with `ctpio_frame` the bytes written then
    bool abort = false;  // the CTPIO send aborts: the descriptor's frame goes out instead
    std::string ctpio_frame;
};

struct Vi {
    int dh = -1;
    bool rx = false;
    int flags = 0;
    std::string ifname;
    Mac mac{};        // the interface's
    int fd = -1;      // receive filter socket
    uint32_t ip = 0;  // its address, network order
    uint16_t port = 0;
    int send_fd = -1;  // unbound sender for frames whose source has no filter socket
    std::deque<std::pair<ef_addr, ef_request_id>> initialised;
    std::deque<std::pair<ef_addr, ef_request_id>> posted;
    std::deque<TxEntry> done;  // completions not yet unbundled
    uint32_t announced = 0;    // of `done`, already reported in events
    std::string ctpio_frame;   // the last CTPIO frame, until its fallback descriptor
    bool ctpio_pending = false;
    uint64_t ctpio_sends = 0;
};

std::mutex g_mu;
std::map<ef_vi*, Vi> g_vis;
std::map<std::pair<uint32_t, uint16_t>, int> g_bound;  // (ip, port) -> filter socket
std::map<uint64_t, uintptr_t> g_pages;                 // DMA page -> host page
// Page tables handed out, kept reachable for the life of the process, past static destruction.
std::vector<ef_addr*>* const g_dma_tables = new std::vector<ef_addr*>;
uint64_t g_next_dma_page = kDmaBase;
// Neighbour entries: (interface, address) from /proc/net/arp; by address alone from tests.
std::map<std::pair<std::string, uint32_t>, Mac> g_neigh;
std::map<uint32_t, Mac> g_test_neigh;
std::map<std::string, Mac> g_test_if_mac;  // interface -> the MAC a test gave it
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
        d.ctpio_abort = EnvKnob("CTPIO_ABORT", d.ctpio_abort);
        d.expect_faults = EnvKnob("EXPECT_FAULTS", d.expect_faults);
        return d;
    }();
    return k;
}

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void Put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

std::string MacText(const unsigned char* m) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return text;
}

std::string IpText(uint32_t ip_be) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &ip_be, text, sizeof text);
    return text;
}

void Fault(uint64_t* counter, const std::string& what) {
    ++*counter;
    std::fprintf(stderr, "efvi stand-in: %s\n", what.c_str());
}

// The host bytes behind [dma, dma + len), or null when a registration does not map all of it.
unsigned char* Host(ef_addr dma, size_t len) {
    const uint64_t page = dma & ~(kPage - 1);
    const uint64_t offset = dma & (kPage - 1);
    if (len == 0 || offset + len > kPage) return nullptr;
    auto it = g_pages.find(page);
    return it == g_pages.end() ? nullptr : reinterpret_cast<unsigned char*>(it->second + offset);
}

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

Mac InterfaceMac(const std::string& ifname) {
    Mac mac{};
    ifreq req{};
    std::snprintf(req.ifr_name, sizeof req.ifr_name, "%s", ifname.c_str());
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd >= 0 && ioctl(fd, SIOCGIFHWADDR, &req) == 0)
        std::memcpy(mac.data(), req.ifr_hwaddr.sa_data, mac.size());
    if (fd >= 0) close(fd);
    return mac;
}

void LoadNeighbours() {
    FILE* f = std::fopen("/proc/net/arp", "r");
    if (!f) return;
    char line[256];
    if (!std::fgets(line, sizeof line, f)) {
        std::fclose(f);
        return;
    }
    char ip[64], flags[64], hw[64], dev[64];
    while (std::fscanf(f, "%63s %*s %63s %63s %*s %63s", ip, flags, hw, dev) == 4) {
        in_addr a{};
        Mac m{};
        unsigned v[6];
        if (inet_pton(AF_INET, ip, &a) != 1 || std::strtoul(flags, nullptr, 16) == 0 ||
            std::sscanf(hw, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
            continue;
        for (int i = 0; i < 6; ++i) m[i] = static_cast<unsigned char>(v[i]);
        g_neigh[{dev, a.s_addr}] = m;
    }
    std::fclose(f);
}

// The neighbour entry of `ip` on the interface; read again once when it is not known (yet).
// Destinations behind a router are not modelled: every test peer is on the link.
const Mac* Neighbour(const std::string& ifname, uint32_t ip) {
    auto t = g_test_neigh.find(ip);
    if (t != g_test_neigh.end()) return &t->second;
    auto it = g_neigh.find({ifname, ip});
    if (it == g_neigh.end()) {
        LoadNeighbours();
        it = g_neigh.find({ifname, ip});
    }
    return it == g_neigh.end() ? nullptr : &it->second;
}

// The RFC 1071 sum over the header; 0 when its checksum is right.
uint16_t Rfc1071(const unsigned char* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += Get16(p + i);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Why the frame is not a well-formed UDP/IPv4 frame from this interface, or empty.
std::string Invalid(const Vi& vi, const unsigned char* f, size_t len) {
    static const unsigned char kZeroMac[6] = {0};
    if (len < 42 || len > 1514) return "frame length";
    if (std::memcmp(f, kZeroMac, 6) == 0) return "destination MAC is zero";
    if (Get16(f + 12) != 0x0800) return "EtherType";
    if (f[14] != 0x45) return "IPv4 version/IHL";
    if (Get16(f + 16) != len - 14) return "IPv4 total length";
    if (f[23] != 17) return "IPv4 protocol";
    if (Rfc1071(f + 14, 20) != 0) return "IPv4 checksum";
    if (Get16(f + 38) != len - 34) return "UDP length";
    if (std::memcmp(f + 6, vi.mac.data(), 6) != 0)
        return "source MAC " + MacText(f + 6) + " is not " + vi.ifname + "'s " +
               MacText(vi.mac.data());
    uint32_t dst_ip;
    std::memcpy(&dst_ip, f + 30, 4);
    const Mac* neigh = Neighbour(vi.ifname, dst_ip);
    if (!neigh) return "no neighbour entry for " + IpText(dst_ip) + " on " + vi.ifname;
    if (std::memcmp(f, neigh->data(), 6) != 0)
        return "destination MAC " + MacText(f) + " is not the neighbour entry " +
               MacText(neigh->data()) + " of " + IpText(dst_ip);
    return "";
}

int SenderFor(Vi& vi, uint32_t ip, uint16_t port) {
    auto it = g_bound.find({ip, port});
    if (it != g_bound.end()) return it->second;
    if (vi.send_fd < 0) vi.send_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    return vi.send_fd;
}

// Checks one frame and sends its payload.
void Wire(Vi& vi, const unsigned char* f, size_t len) {
    const std::string why = Invalid(vi, f, len);
    if (!why.empty()) {
        Fault(&g_stats.bad_frames, "bad frame (" + why + "), " + std::to_string(len) + " bytes");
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

// A completion being reaped: the adapter reads the descriptor's frame now.
[[maybe_unused]] void Complete(Vi& vi, const TxEntry& e) {
    const unsigned char* f = Host(e.dma, e.len);  // checked when posted; never unmapped
    if (std::memcmp(f, e.posted.data(), e.len) != 0)
        Fault(&g_stats.tx_rewritten,
              "transmit buffer at " + Hex(e.dma) + " rewritten before its completion was reaped");
    if (!e.ctpio) return Wire(vi, f, e.len);
    if (e.ctpio_frame.size() != e.len || std::memcmp(e.ctpio_frame.data(), f, e.len) != 0)
        Fault(&g_stats.ctpio_mismatch,
              "fallback frame at " + Hex(e.dma) + " differs from its CTPIO frame");
    if (e.abort) {
        ++g_stats.ctpio_aborts;
        return Wire(vi, f, e.len);
    }
    Wire(vi, reinterpret_cast<const unsigned char*>(e.ctpio_frame.data()), e.ctpio_frame.size());
}

bool QueueFull(const Vi& vi) { return static_cast<long>(vi.done.size()) >= K().txq_depth; }

// Queues a descriptor; -EINVAL for an address no registration gave.
int Post(Vi& vi, ef_addr dma, size_t len, ef_request_id id, bool ctpio) {
    const unsigned char* f = Host(dma, len);
    if (!f) {
        Fault(&g_stats.bad_frames, "transmit of " + std::to_string(len) + " bytes at " + Hex(dma) +
                                       ", which no registration maps");
        return -EINVAL;
    }
    TxEntry e;
    e.id = id;
    e.dma = dma;
    e.len = static_cast<uint32_t>(len);
    e.posted.assign(reinterpret_cast<const char*>(f), len);
    if (ctpio) {
        e.ctpio = true;
        e.ctpio_frame = vi.ctpio_frame;
        ++vi.ctpio_sends;
        e.abort =
            K().ctpio_abort > 0 && vi.ctpio_sends % static_cast<uint64_t>(K().ctpio_abort) == 0;
    }
    vi.done.push_back(std::move(e));
    return 0;
}

int RxPoll(Vi& vi, ef_event* evs, int max) {
    int n = 0;
    while (n < max && vi.fd >= 0 && !vi.posted.empty()) {
        unsigned char* f = Host(vi.posted.front().first, kRxFrame);
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const ssize_t got =
            recvfrom(vi.fd, f + 42, kRxRoom, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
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
        const uint32_t k =
            static_cast<uint32_t>(std::min<size_t>(vi.done.size() - vi.announced, kMaxUnbundle));
        evs[n++] = ef_event{static_cast<uint32_t>(kEventTx), 0, k, 0};
        vi.announced += k;
    }
    return n;
}

// The per-packet operations written into each interface's table.
int OpReceiveInit(ef_vi* v, ef_addr addr, ef_request_id id) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!Host(addr, kRxFrame)) {
        Fault(&g_stats.bad_posts,
              "receive buffer at " + Hex(addr) + ", which no registration maps");
        return -EINVAL;
    }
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
    int fd;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        Vi& vi = g_vis[v];
        if (!vi.rx) return TxPoll(vi, evs, max);
        fd = vi.posted.empty() ? -1 : vi.fd;
    }
    // A busy-polling thread finds its socket empty nearly every time: it learns so outside the
    // lock. Held across that system call, the lock left a thread that polls another interface
    // (the manager's control socket) waiting behind the spinning receive thread, on few or
    // busy CPUs for longer than a heartbeat timeout; the adapter's interfaces share nothing.
    char byte;
    if (fd < 0 || recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0) return 0;
    std::lock_guard<std::mutex> lock(g_mu);
    return RxPoll(g_vis[v], evs, max);
}

int OpTransmit(ef_vi* v, ef_addr base, int len, ef_request_id id) {
    std::lock_guard<std::mutex> lock(g_mu);
    Vi& vi = g_vis[v];
    if (QueueFull(vi)) {
        ++g_stats.tx_eagain;
        return kEagain;
    }
    return Post(vi, base, static_cast<size_t>(len), id, false);
}

void OpTransmitCtpio(ef_vi* v, size_t frame_len, const struct iovec* iov, int iovcnt,
                     unsigned threshold) {
    std::lock_guard<std::mutex> lock(g_mu);
    Vi& vi = g_vis[v];
    ++g_stats.ctpio_offers;
    vi.ctpio_frame.clear();
    for (int i = 0; i < iovcnt; ++i)
        vi.ctpio_frame.append(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
    if (vi.ctpio_frame.size() != frame_len)
        Fault(&g_stats.bad_frames, "CTPIO frame of " + std::to_string(vi.ctpio_frame.size()) +
                                       " bytes announced as " + std::to_string(frame_len));
    vi.ctpio_pending = true;
}

// The descriptor that follows a CTPIO send; without one pending, a plain DMA send.
int OpCtpioFallback(ef_vi* v, ef_addr dma, size_t len, ef_request_id id) {
    std::lock_guard<std::mutex> lock(g_mu);
    Vi& vi = g_vis[v];
    const bool ctpio = vi.ctpio_pending;
    vi.ctpio_pending = false;
    if (QueueFull(vi)) {
        ++g_stats.tx_eagain;
        return kEagain;
    }
    return Post(vi, dma, len, id, ctpio);
}

// Runs as the process exits: one that made a fault fails, even where no test read the counters.
__attribute__((destructor)) void FailOnFaults() {
    const EfviStandinStats& s = g_stats;
    const uint64_t faults = s.bad_frames + s.bad_posts + s.ctpio_mismatch + s.tx_rewritten;
    if (faults == 0 || K().expect_faults) return;
    std::fprintf(stderr,
                 "efvi stand-in: %llu faults (bad frames %llu, bad receive posts %llu, CTPIO "
                 "mismatches %llu, rewritten before reaped %llu)\n",
                 static_cast<unsigned long long>(faults),
                 static_cast<unsigned long long>(s.bad_frames),
                 static_cast<unsigned long long>(s.bad_posts),
                 static_cast<unsigned long long>(s.ctpio_mismatch),
                 static_cast<unsigned long long>(s.tx_rewritten));
    std::fflush(stderr);
    _exit(86);
}

}  // namespace

EXPORT const char* ef_vi_version_str() { return STANDIN_VERSION; }

EXPORT int ef_driver_open(ef_driver_handle* dh) {
    std::lock_guard<std::mutex> lock(g_mu);
    *dh = g_next_dh++;
    ++g_stats.driver_opens;
    return 0;
}

// The interface's name is kept in the protection domain's storage.
EXPORT int ef_pd_alloc_by_name(ef_pd* pd, ef_driver_handle dh, const char* ifname, int flags) {
    if (!ifname || !*ifname || dh < 0 || std::strlen(ifname) >= IF_NAMESIZE) return -ENODEV;
    std::lock_guard<std::mutex> lock(g_mu);
    std::memset(pd, 0, sizeof *pd);
    std::memcpy(pd->opaque, ifname, std::strlen(ifname));
    std::snprintf(g_stats.last_ifname, sizeof g_stats.last_ifname, "%s", ifname);
    ++g_stats.pd_allocs;
    return 0;
}

EXPORT int ef_vi_alloc_from_pd(ef_vi* vi, ef_driver_handle dh, ef_pd* pd, ef_driver_handle pd_dh,
                               int evq_cap, int rxq_cap, int txq_cap, ef_vi* evq_opt,
                               ef_driver_handle evq_dh, int flags) {
    const EfviFamily* fam = FindEfviFamily(STANDIN_VERSION);
    if (!fam) return -EINVAL;
    const std::string ifname(reinterpret_cast<const char*>(pd->opaque),
                             strnlen(reinterpret_cast<const char*>(pd->opaque), IF_NAMESIZE));
    if (ifname.empty()) return -EINVAL;
    std::memset(vi, 0, sizeof *vi);
    SetViOp<ReceiveInitOp>(vi, fam->receive_init, &OpReceiveInit);
    SetViOp<ReceivePushOp>(vi, fam->receive_push, &OpReceivePush);
    SetViOp<EventqPollOp>(vi, fam->eventq_poll, &OpEventqPoll);
    SetViOp<TransmitOp>(vi, fam->transmit, &OpTransmit);
    SetViOp<TransmitCtpioOp>(vi, fam->transmit_ctpio, &OpTransmitCtpio);
    SetViOp<CtpioFallbackOp>(vi, fam->ctpio_fallback, &OpCtpioFallback);
    Mac mac = InterfaceMac(ifname);
    std::lock_guard<std::mutex> lock(g_mu);
    auto given = g_test_if_mac.find(ifname);
    if (given != g_test_if_mac.end()) mac = given->second;
    Vi& s = g_vis[vi];
    s = Vi();
    s.dh = dh;
    s.rx = rxq_cap > 0;
    s.flags = flags;
    s.ifname = ifname;
    s.mac = mac;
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
    if (reinterpret_cast<uintptr_t>(mem) % kPage != 0) return -EINVAL;
    const size_t pages = (bytes + kPage - 1) / kPage;
    auto* table = new ef_addr[pages];
    g_dma_tables->push_back(table);
    for (size_t i = 0; i < pages; ++i) {
        table[i] = g_next_dma_page;
        g_pages[g_next_dma_page] = reinterpret_cast<uintptr_t>(mem) + i * kPage;
        g_next_dma_page += 2 * kPage;  // a gap: the next page is never contiguous
    }
    std::memset(mr, 0, sizeof *mr);
    mr->mr_dma_addrs = table;
    mr->mr_num_pages = pages;
    ++g_stats.memregs;
    return 0;
}

EXPORT int ef_vi_receive_post(ef_vi* vi, ef_addr addr, ef_request_id id) {
    const int r = OpReceiveInit(vi, addr, id);
    if (r < 0) return r;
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

EXPORT int ef_vi_capabilities_get(ef_driver_handle dh, int ifindex, int cap, unsigned long* value) {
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
        Complete(s, s.done.front());
        ids[n++] = s.done.front().id;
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
    if (k == "CTPIO_ABORT") d.ctpio_abort = value;
    if (k == "EXPECT_FAULTS") d.expect_faults = value;
}

EXPORT void efvi_standin_neighbour(uint32_t ip_be, const unsigned char* mac) {
    std::lock_guard<std::mutex> lock(g_mu);
    std::memcpy(g_test_neigh[ip_be].data(), mac, 6);
}

EXPORT void efvi_standin_interface_mac(const char* ifname, const unsigned char* mac) {
    std::lock_guard<std::mutex> lock(g_mu);
    Mac& given = g_test_if_mac[ifname];
    std::memcpy(given.data(), mac, 6);
    for (auto& vi : g_vis)
        if (vi.second.ifname == ifname) vi.second.mac = given;
}

EXPORT const void* efvi_standin_host(uint64_t dma, size_t len) {
    std::lock_guard<std::mutex> lock(g_mu);
    return Host(dma, len);
}
