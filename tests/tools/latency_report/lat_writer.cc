/*
 * Builds .lat file images in memory and writes them out. LatFileBytes lays down a 64-byte header
 * followed by 64-byte slots, each filled by LatRecordBytes or left zero.
 */
#include "tests/tools/latency_report/lat_writer.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace lr_test {

namespace {

void PutLe64(std::string* out, size_t offset, uint64_t v) {
    // Shifting byte by byte gives little-endian output whatever the host's byte order.
    for (int i = 0; i < 8; ++i) (*out)[offset + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

std::string LatRecordBytes(const LatRecord& record) {
    std::string bytes(64, '\0');
    std::string tag = record.tag.substr(0, 16);
    // Short tags are padded with spaces, not zeros: "A1" gets 14 of them.
    tag.resize(16, ' ');
    bytes.replace(0, 16, tag);
    PutLe64(&bytes, 16, static_cast<uint64_t>(record.tv_sec));
    PutLe64(&bytes, 24, static_cast<uint64_t>(record.tv_nsec));
    PutLe64(&bytes, 32, record.value);
    return bytes;
}

std::string LatFileBytes(const std::vector<LatRecord>& records, size_t ring_slots) {
    size_t slots = std::max(ring_slots, records.size());
    std::string bytes(64, '\0');
    // Size of the slot area minus one: 4 slots give 255.
    PutLe64(&bytes, 0, slots * 64 - 1);
    // The offset after the last record, wrapping to 0 when the slots are full: with 4 slots, 3
    // records give 192 and 4 give 0. The inner max avoids a modulo by zero when there are no
    // slots.
    PutLe64(&bytes, 8, (records.size() % std::max<size_t>(slots, 1)) * 64);
    for (const LatRecord& r : records) bytes += LatRecordBytes(r);
    bytes.resize(64 + slots * 64, '\0');
    return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace lr_test
