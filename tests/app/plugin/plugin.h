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
    // 1: halfway through the burst the plugin forks, as a strategy's helper does; the child
    // returns kZorPluginInChild at once for the host to unload the library there and exit.
    int fork_child;
};

// What zor_plugin_run returns in the child of a fork_child run.
enum { kZorPluginInChild = 3 };

// 0 when every step answered as it should; otherwise it printed what did not.
typedef int (*ZorPluginRunFn)(const ZorPluginRun* run);
}
