// Fuzzes the .lat reader of latency_report: the input is written as a latency file into a
// temporary directory, read as the program reads its data directory, and every pair of the
// time points found becomes an indicator row. The first byte picks the options: bit 0
// ignore-case, bit 1 microseconds, bit 2 the 0% and 100% columns, bit 3 the input is the file
// as it is (header included); without bit 3 the rest of the input is the records, behind a
// header that fits them, so that most inputs get past the header check.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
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
    const uint8_t options = size > 0 ? data[0] : 0;
    std::vector<uint8_t> file(data, data + size);
    if ((options & 8) == 0) {
        size_t records = size > 1 ? (size - 1 + 63) / 64 : 1;
        file.assign(64 + records * 64, 0);
        const uint64_t ring_mask = records * 64 - 1;
        for (int i = 0; i < 8; ++i) file[i] = static_cast<uint8_t>(ring_mask >> (8 * i));
        if (size > 1) std::copy(data + 1, data + size, file.begin() + 64);
    }
    if (!WriteAll(g_file, file.data(), file.size())) return 0;
    lr::InitReportGlobals();
    lr::g_ignore_case = (options & 1) != 0;
    lr::g_output_us = (options & 2) != 0;
    if (options & 4) {
        lr::g_percentages = {0, 100};
        lr::g_percentage_labels = {"0%", "100%"};
    }
    const bool read = lr::ParseLatencyFiles(g_dir, ".*\\.lat");
    // A file with a header made to fit is always read; any other may be refused.
    if (!read && (options & 8) == 0) abort();
    if (!read) return 0;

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
