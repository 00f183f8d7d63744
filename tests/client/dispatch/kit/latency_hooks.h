#pragma once

// The latency profile's three savers replaced by capturing stubs for a scope, and its enabled
// flag set as the test asks. The stub clock reads 1000 s plus the number of earlier reads, so a
// test can tell which read a saved stamp came from. Restores everything at the end of the
// scope; one at a time.

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zor_test {

class ScopedLatencyHooks {
public:
    struct Point {
        std::string tag;  // the 16 bytes the profile reads
        unsigned long value;
        bool with_ts;     // saved through g_save_func_ts with an earlier read
        timespec ts;      // that read (zero otherwise)
    };

    explicit ScopedLatencyHooks(bool enabled = true);
    ~ScopedLatencyHooks();
    ScopedLatencyHooks(const ScopedLatencyHooks&) = delete;
    ScopedLatencyHooks& operator=(const ScopedLatencyHooks&) = delete;

    static std::vector<Point> Points();
    static uint32_t ClockReads();

private:
    void (*save_)(const char*, unsigned long);
    void (*save_ts_)(const char*, const timespec&, unsigned long);
    void (*get_ts_)(timespec&);
    bool was_enabled_;
};

}  // namespace zor_test
