#pragma once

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
    uint64_t bad_frames;     // frames that failed validation (not sent)
    uint64_t tx_eagain;      // transmits refused with a full queue
    uint64_t tx_dropped;     // frames dropped by the drop knob
    uint64_t ctpio_offers;   // CTPIO transmits seen
    uint64_t ctpio_mismatch; // fallback descriptor whose frame differs from the CTPIO one
    uint64_t completions;    // ids handed back by unbundle
    int64_t last_tx_flags;   // flags of the last transmit interface
    int64_t last_ifindex;    // interface index of the last capability query
    char last_ifname[32];    // interface of the last protection domain
};

// Knob names for efvi_standin_set (each also read from EFVI_STANDIN_<NAME> at first use):
// "TXQ_DEPTH" (512) outstanding transmit completions before -EAGAIN; "CTPIO" (0) the CTPIO
// capability value; "MEMREG_MAX" (0: none) largest registration in bytes; "DROP_NTH" (0) drop
// every Nth transmitted frame; "FILTER_CLASH" (0) fail this many filter adds with -EEXIST;
// "RX_UDP_LEN" (0: true length) UDP length written into received frames; "BIND_ANY" (0) a
// filter takes its port on every local address, so peers on loopback reach an engine whose
// interface address is another one.
extern "C" {
typedef void (*EfviStandinStatsFn)(EfviStandinStats* out);
typedef void (*EfviStandinSetFn)(const char* knob, long value);
}
