#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lr_test {

struct LatRecord {
    std::string tag;  // blank-padded to 16 bytes; longer tags are cut
    int64_t tv_sec = 0;
    int64_t tv_nsec = 0;
    uint64_t value = 0;
};

// One 64-byte record as the library writes it (little-endian).
std::string LatRecordBytes(const LatRecord& record);

// A .lat image: the 64-byte header, the records, then never-written (zero) slots up to
// `ring_slots` when that is larger than the record count.
std::string LatFileBytes(const std::vector<LatRecord>& records, size_t ring_slots = 0);

// Writes `bytes` to `path`, creating the parent directories.
void WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace lr_test
