#pragma once

#include <arpa/inet.h>
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kit/rudp_engine/cache_aligned.h"
#include "kit/rudp_engine/efvi_udp_socket.h"
#include "tests/kit/efvi_standin/standin_stats.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/child.h"
#include "tests/support/rudp_test_config.h"
#include "tests/support/udp_peer.h"

namespace tuk_impl {
namespace rudp {
namespace testing {

// The ef_vi socket's tests run over the stand-in libraries, one build per directory. The load
// state is per process, so each test that loads one runs as a child of its own (RunSelf) with
// the directory on the library path; the test process itself never loads them.
inline std::string StandinDir(const std::string& variant) {
    return std::string(ZOR_EFVI_STANDIN_DIR) + "/" + variant;
}

// Runs the child-only test(s) `filter` over the stand-in `variant`; expects exit 0 and shows
// the child's output otherwise.
inline void RunOver(const std::string& variant, const std::string& filter,
                    zor_test::EnvList env = {}) {
    env.emplace_back("LD_LIBRARY_PATH", StandinDir(variant));
    const zor_test::ChildResult r = zor_test::RunSelf(filter, env);
    EXPECT_EQ(r.exit_code, 0) << variant << " " << filter << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("[       OK ]"), std::string::npos) << filter << ": no test ran";
}

// The stand-in's test access, once the engine has loaded it; null before.
inline void* StandinHandle() {
    for (const char* name : {"libciul.so.8.1.1.17", "libciul.so.7.1.2.141", "libciul.so.8.0.0.34"})
        if (void* h = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) return h;
    return nullptr;
}
inline EfviStandinStats Stats() {
    EfviStandinStats s{};
    if (void* h = StandinHandle())
        if (auto fn = reinterpret_cast<EfviStandinStatsFn>(dlsym(h, "efvi_standin_stats"))) fn(&s);
    return s;
}
inline void SetKnob(const char* knob, long value) {
    void* h = StandinHandle();
    ASSERT_NE(h, nullptr) << "the stand-in is not loaded";
    reinterpret_cast<EfviStandinSetFn>(dlsym(h, "efvi_standin_set"))(knob, value);
}
// A neighbour entry the stand-in checks destination MACs against (loopback has none).
inline void AddNeighbour(uint32_t ip_be, const MacAddress& mac) {
    void* h = StandinHandle();
    ASSERT_NE(h, nullptr) << "the stand-in is not loaded";
    reinterpret_cast<EfviStandinNeighbourFn>(dlsym(h, "efvi_standin_neighbour"))(ip_be, mac.data());
}
// The MAC the stand-in takes as loopback's and the sockets the tests open there put in their
// frames: loopback's own is zero, which a frame missing its source MAC would match.
inline const MacAddress kLoopbackMac{0x02, 0, 0, 0, 0x7f, 0x01};
inline void GiveLoopbackItsMac(EfviUdpSocket& s) {
    std::memcpy(s.local_mac_, kLoopbackMac.data(), sizeof s.local_mac_);
    void* h = StandinHandle();
    ASSERT_NE(h, nullptr) << "the stand-in is not loaded";
    auto fn = reinterpret_cast<EfviStandinInterfaceMacFn>(dlsym(h, "efvi_standin_interface_mac"));
    ASSERT_NE(fn, nullptr);
    fn(s.real_nic_name_.c_str(), kLoopbackMac.data());
}
// The host bytes a registration maps an adapter address to, or null.
inline const void* HostOf(uint64_t dma, size_t len) {
    void* h = StandinHandle();
    if (!h) return nullptr;
    return reinterpret_cast<EfviStandinHostFn>(dlsym(h, "efvi_standin_host"))(dma, len);
}

struct EfviSocketDeleter {
    void operator()(EfviUdpSocket* s) const { delete s; }
};
using EfviPtr = std::unique_ptr<EfviUdpSocket, EfviSocketDeleter>;

// Small areas (the ef_vi socket keeps at least 1024 buffers each).
inline Property EfviProps() {
    Property p;
    p.SetValue("RingBufferSize", 2048u);
    p.SetValue("TxRingBufferNum", 1024u);
    p.SetValue("RxRingBufferNum", 1024u);
    p.SetValue("IsUseCtpioMode", true);
    return p;
}

// An initialised ef_vi socket on `ip` and a free port; null with a test failure otherwise.
inline EfviPtr OpenEfvi(Property props, const std::string& ip = "127.0.0.1",
                        bool unbound = false, uint16_t port = 0) {
    EfviPtr s(cache_aligned_new<EfviUdpSocket>());
    std::string error;
    const uint16_t p = port ? port : zor_test::FreeUdpPort();
    if (s->Init(ip, p, props, error, unbound) != 0) {
        ADD_FAILURE() << "Init: " << error;
        return nullptr;
    }
    if (ip == "127.0.0.1") GiveLoopbackItsMac(*s);
    return s;
}

// A data socket on 127.0.0.1 ready to send to `peer` (a kernel socket): the ARP cache holds a
// made-up MAC for 127.0.0.1, which the stand-in takes as the neighbour entry too, the data-copy
// queue is the rig's, and the ring is built. Frames leave as their completions are reaped.
struct TxRig {
    EfviPtr s;
    std::unique_ptr<DataCopyQueue> queue;
    zor_test::UdpPeer peer;
    // The engine's peer record: the address, then 8 bytes for the MAC.
    struct Peer {
        sockaddr_in addr;
        uint8_t mac[8];
    } dest{};

    explicit TxRig(Property props = EfviProps()) {
        s = OpenEfvi(props);
        if (!s) return;
        const MacAddress mac{0x02, 0, 0, 0, 0, 0x01};
        s->arp_cache_[htonl(INADDR_LOOPBACK)] = mac;
        AddNeighbour(htonl(INADDR_LOOPBACK), mac);
        queue.reset(DataCopyQueue::Create("history_queue", 8192));
        s->RegisterQueue(queue.get());
        dest.addr.sin_family = AF_INET;
        dest.addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        dest.addr.sin_port = htons(peer.port());
        EXPECT_EQ(s->InitTxRingBuf(dest.addr, 1), 0);
    }
    // An area buffer with `len` bytes of `fill`, its headers written as the engine's send path
    // writes them before a zero-copy send.
    pkt_buf* EngineBuffer(uint32_t len, bool lite, char fill = 'x') {
        char* payload = s->AllocMemory(len, lite);
        pkt_buf* b = PktFromPayload(payload, lite);
        std::memcpy(b->eth_dst, dest.mac, 6);
        b->ip_dst = dest.addr.sin_addr.s_addr;
        b->udp_dst_port = dest.addr.sin_port;
        b->udp_len = htons(static_cast<uint16_t>(len + 8 + (lite ? 8 : 28)));
        std::memset(payload, fill, len);
        return b;
    }
};

// Moves this (single-threaded) process into a user and network namespace of its own with a
// veth pair: veth0 10.77.0.1/24 and veth1 10.77.0.2/24, each with a permanent neighbour entry
// for the other, so the engine's ARP lookups resolve. False when namespaces are not allowed.
bool EnterVethNamespace();

}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
