#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

// Our own declarations of the kernel-bypass NIC library calls the ef_vi socket makes. The
// library is loaded at run time (efvi_udp_socket.cc), never linked, so nothing here has to be
// compiled against the library's headers. Every layout and offset the socket assumes of the
// library is in this one file, so a bring-up on a real adapter checks them in one place.
//
// The structures are opaque storage owned by the caller and filled by the library; only the
// members named below are read by the socket.
namespace tuk_impl {
namespace rudp {
namespace efvi {

using ef_driver_handle = int;
using ef_addr = uint64_t;
using ef_request_id = uint32_t;

constexpr int kEagain = -11;        // transmit queue full
constexpr int kEventRx = 0;         // receive completion, carries the request id
constexpr int kEventTx = 1;         // transmit completion, unbundled into request ids
constexpr int kCapCtpio = 46;       // capability: cut-through programmed I/O
constexpr int kViTxIpCsumDis = 0x80;
constexpr int kViTxTcpUdpCsumDis = 0x100;
constexpr int kViTxCtpio = 0x1000000;
constexpr int kViTxCtpioNoPoison = 0x2000000;
constexpr int kIpProtoUdp = 17;
constexpr uint32_t kPageShift = 12;  // registrations map DMA addresses per 4 KiB page
constexpr uint32_t kMaxUnbundle = 64;  // ids one transmit completion can report

// A virtual interface. The per-packet operations sit in an operation table inside it, at byte
// positions that depend on the library's version family (EfviFamily below). The socket reads
// at most up to byte 1120 of it; we keep a page.
struct alignas(64) ef_vi {
    unsigned char opaque[4096];
};
struct alignas(8) ef_pd {
    unsigned char opaque[256];
};
// A memory registration: the DMA address of each 4 KiB page of the registered area, in order.
struct alignas(8) ef_memreg {
    ef_addr* mr_dma_addrs;
    uint64_t mr_num_pages;
    unsigned char opaque[240];
};
struct alignas(8) ef_filter_spec {
    unsigned char opaque[256];
};
struct alignas(8) ef_filter_cookie {
    int filter_id;
    int filter_type;
    unsigned char opaque[56];
};
// One event from an event queue: `type` is kEventRx or kEventTx; a receive completion names
// the posted buffer in `rq_id`; a transmit completion counts its ids in `count`.
struct ef_event {
    uint32_t type;
    uint32_t rq_id;
    uint32_t count;
    uint32_t len;
};
static_assert(sizeof(ef_event) == 16, "ef_event is four words");

// Exported functions, looked up by these names.
using VersionStrFn = const char* (*)();
using DriverOpenFn = int (*)(ef_driver_handle* dh);
using PdAllocByNameFn = int (*)(ef_pd* pd, ef_driver_handle dh, const char* ifname, int flags);
using ViAllocFromPdFn = int (*)(ef_vi* vi, ef_driver_handle vi_dh, ef_pd* pd,
                                ef_driver_handle pd_dh, int evq_capacity, int rxq_capacity,
                                int txq_capacity, ef_vi* evq_opt, ef_driver_handle evq_dh,
                                int flags);
using MemregAllocFn = int (*)(ef_memreg* mr, ef_driver_handle mr_dh, ef_pd* pd,
                              ef_driver_handle pd_dh, void* mem, size_t bytes);
using ReceivePostFn = int (*)(ef_vi* vi, ef_addr addr, ef_request_id id);
using FilterSpecInitFn = void (*)(ef_filter_spec* spec, int flags);
using FilterSpecSetIp4LocalFn = int (*)(ef_filter_spec* spec, int protocol, uint32_t host_be,
                                        int port_be);
using FilterAddFn = int (*)(ef_vi* vi, ef_driver_handle dh, const ef_filter_spec* spec,
                            ef_filter_cookie* cookie_out);
using FilterDelFn = int (*)(ef_vi* vi, ef_driver_handle dh, ef_filter_cookie* cookie);
using CapabilitiesGetFn = int (*)(ef_driver_handle dh, int ifindex, int cap,
                                  unsigned long* value);
using DriverCloseFn = int (*)(ef_driver_handle dh);
using CtpioFallbackFn = int (*)(ef_vi* vi, ef_addr dma_addr, size_t len, ef_request_id id);
using TransmitUnbundleFn = int (*)(ef_vi* vi, const ef_event* ev, ef_request_id* ids);

// Per-packet operations, read from a virtual interface's operation table.
using ReceiveInitOp = int (*)(ef_vi* vi, ef_addr addr, ef_request_id id);
using ReceivePushOp = void (*)(ef_vi* vi);
using EventqPollOp = int (*)(ef_vi* vi, ef_event* evs, int evs_len);
using TransmitOp = int (*)(ef_vi* vi, ef_addr base, int len, ef_request_id id);
using TransmitCtpioOp = void (*)(ef_vi* vi, size_t frame_len, const struct iovec* iov,
                                 int iovcnt, unsigned threshold);
using CtpioFallbackOp = CtpioFallbackFn;

// Byte positions of the operations in the table, per version family.
struct EfviFamily {
    const char* prefix;  // the version text begins with this
    uint32_t receive_init;
    uint32_t receive_push;
    uint32_t eventq_poll;
    uint32_t transmit;
    uint32_t transmit_ctpio;
    uint32_t ctpio_fallback;  // used when the library does not export the fallback
};

// The accepted versions, tested in this order; the first match gives the family.
inline const EfviFamily* FindEfviFamily(const char* version) {
    static const EfviFamily kFamilies[] = {
        {"7.1.2", 632, 640, 648, 512, 576, 1088}, {"7.1.3", 632, 640, 648, 512, 576, 1088},
        {"7.", 632, 640, 648, 512, 576, 1088},    {"8.1", 1024, 1032, 1040, 888, 952, 1112},
        {"8.0.2", 1016, 1024, 1032, 880, 944, 1088}, {"8.0", 1000, 1008, 1016, 880, 944, 1088},
        {"201811", 624, 632, 640, 512, 576, 1088},
    };
    if (!version) return nullptr;
    for (const EfviFamily& f : kFamilies) {
        size_t n = 0;
        while (f.prefix[n] && version[n] == f.prefix[n]) ++n;
        if (f.prefix[n] == '\0') return &f;
    }
    return nullptr;
}

// The operation stored at byte `offset` of the table.
template <class Op>
Op ViOp(ef_vi* vi, uint32_t offset) {
    Op op;
    __builtin_memcpy(&op, vi->opaque + offset, sizeof op);
    return op;
}
template <class Op>
void SetViOp(ef_vi* vi, uint32_t offset, Op op) {
    __builtin_memcpy(vi->opaque + offset, &op, sizeof op);
}

}  // namespace efvi
}  // namespace rudp
}  // namespace tuk_impl
