#pragma once

// The plugin's one entry point, looked up by the host with dlsym.
#include <cstdint>

extern "C" {

struct ZorPluginRun {
    uint16_t port;    // the gateway simulator's
    int rudp;         // 1: over reliable UDP, 0: over TCP
    int stop;         // 1: Stop once the object is deleted
    long orders;      // the burst
    const char* dir;  // the logs go under it, the latency files into dir/latency
    int latency;      // 1: is_enable_latency
};

// 0 when every step answered as it should; otherwise it printed what did not.
typedef int (*ZorPluginRunFn)(const ZorPluginRun* run);
}
