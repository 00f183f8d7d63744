// Fuzzes the .lat reader of latency_report: the input is written as a latency file into a
// temporary directory, read as the program reads its data directory, and every pair of the
// time points found becomes an indicator row. The first byte (the ring size the reader skips)
// also picks the options: bit 0 ignore-case, bit 1 microseconds, bit 2 the 0% and 100% columns.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/latency_report/indicators.h"
#include "tools/latency_report/report_data.h"

namespace {

std::string g_dir;
std::string g_file;

void RemoveDir() {
    unlink(g_file.c_str());
    rmdir(g_dir.c_str());
}

bool WriteAll(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) break;
        data += n;
        size -= static_cast<size_t>(n);
    }
    close(fd);
    return size == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_lat_XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    g_dir = pattern;
    g_file = g_dir + "/input.lat";
    atexit(RemoveDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace lr = latency_report;
    if (!WriteAll(g_file, data, size)) return 0;
    lr::InitReportGlobals();
    const uint8_t options = size > 0 ? data[0] : 0;
    lr::g_ignore_case = (options & 1) != 0;
    lr::g_output_us = (options & 2) != 0;
    if (options & 4) {
        lr::g_percentages = {0, 100};
        lr::g_percentage_labels = {"0%", "100%"};
    }
    if (!lr::ParseLatencyFiles(g_dir, ".*\\.lat")) abort();  // the file is always readable

    std::vector<std::string> points(lr::g_time_points.begin(), lr::g_time_points.end());
    if (points.size() > 4) points.resize(4);
    std::vector<uint64_t> samples;
    for (const std::string& a : points) {
        for (const std::string& b : points) {
            auto row = lr::IndicatorRow(lr::Rule{"r", a, b}, &samples);
            // A pair found in some request always gives a full row.
            if (row && row->size() != lr::HeaderRow().size()) abort();
        }
    }
    return 0;
}
