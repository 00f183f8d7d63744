#pragma once

#include <cstddef>
#include <cstdint>

// What the ef_vi stand-in counts, read by tests through efvi_standin_stats().
struct EfviStandinStats {
    uint64_t driver_opens;
    uint64_t driver_closes;
    uint64_t pd_allocs;
    uint64_t vi_allocs;
    uint64_t memregs;
    uint64_t memreg_failures;
    uint64_t rx_posts;       // buffers made available (post, or init + push)
    uint64_t rx_pushes;      // receive doorbells
    uint64_t rx_frames;      // receive completions handed out
    uint64_t filters_added;
    uint64_t filters_deleted;
    uint64_t tx_frames;      // frames that passed validation and went out
    uint64_t bad_frames;     // frames that failed validation, or at no mapped address (not sent)
    uint64_t tx_eagain;      // transmits refused with a full queue
    uint64_t tx_dropped;     // frames dropped by the drop knob
    uint64_t ctpio_offers;   // CTPIO transmits seen
    uint64_t ctpio_mismatch; // fallback descriptor whose frame differs from the CTPIO one
    uint64_t completions;    // ids handed back by unbundle
    int64_t last_tx_flags;   // flags of the last transmit interface
    int64_t last_ifindex;    // interface index of the last capability query
    char last_ifname[32];    // interface of the last protection domain
    uint64_t bad_posts;      // receive buffers at no mapped address (refused)
    uint64_t tx_rewritten;   // transmit buffers written between post and reaped completion
    uint64_t ctpio_aborts;   // CTPIO sends aborted by the abort knob (their fallback went out)
};

// Knob names for efvi_standin_set (each also read from EFVI_STANDIN_<NAME> at first use):
// "TXQ_DEPTH" (512) outstanding transmit completions before -EAGAIN; "CTPIO" (0) the CTPIO
// capability value; "MEMREG_MAX" (0: none) largest registration in bytes; "DROP_NTH" (0) drop
// every Nth transmitted frame; "FILTER_CLASH" (0) fail this many filter adds with -EEXIST;
// "RX_UDP_LEN" (0: true length) UDP length written into received frames; "BIND_ANY" (0) a
// filter takes its port on every local address, so peers on loopback reach an engine whose
// interface address is another one; "CTPIO_ABORT" (0: never) every Nth CTPIO send of an
// interface aborts and its fallback descriptor's frame goes out; "EXPECT_FAULTS" (0) a process
// that counted bad frames, bad receive posts, CTPIO mismatches or rewritten buffers still exits
// as it would (else it exits with 86 as the stand-in unloads).
//
// efvi_standin_neighbour(ip, mac) adds a neighbour entry for a network-order address on every
// interface, for tests on loopback, whose neighbour table is empty.
// efvi_standin_interface_mac(ifname, mac) gives an interface the MAC its frames' source must
// carry, in place of its own, for its open interfaces and later ones: loopback's is zero, which
// a frame missing its source MAC would match. efvi_standin_host(dma, len) is the host address a
// registration maps [dma, dma + len) to, or null.
extern "C" {
typedef void (*EfviStandinStatsFn)(EfviStandinStats* out);
typedef void (*EfviStandinSetFn)(const char* knob, long value);
typedef void (*EfviStandinNeighbourFn)(uint32_t ip_be, const unsigned char* mac);
typedef void (*EfviStandinInterfaceMacFn)(const char* ifname, const unsigned char* mac);
typedef const void* (*EfviStandinHostFn)(uint64_t dma, size_t len);
}
