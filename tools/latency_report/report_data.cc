/*
 * Reads latency files from a directory tree into the global tables that the report is computed
 * from. Walk goes through the directories in name order and gives matching regular files to
 * ReadLatencyFile, which checks the header through HeaderFault and passes the records one by one
 * to AddRecord. AddRecord fills g_records, g_time_points and g_repeated_points, reading
 * g_ignore_case and g_print_detail as it goes. InitReportGlobals therefore comes first, then the
 * flags, then ParseLatencyFiles, which adds to whatever the tables already hold.
 */
#include "tools/latency_report/report_data.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

#include "tools/latency_report/indicators.h"

namespace latency_report {

namespace fs = std::filesystem;

// Request value to the times of its points, ordered by value; AddRecord relies on that order to
// append quickly.
RecordTable g_records;
// Pairs of request value and point name that were read more than once; IndicatorRow leaves those
// requests out.
std::set<std::pair<uint64_t, std::string>> g_repeated_points;
std::set<std::string> g_time_points;
bool g_ignore_case = false;
bool g_print_detail = false;
bool g_output_us = false;
// Counts files read through without an error, including ones that hold no record.
size_t g_latency_files = 0;

namespace {

// Builds the number from the highest byte down, so it needs no alignment and works on any byte
// order. Bytes 01 02 followed by six zeros give 513. The cast to unsigned char keeps bytes from
// 0x80 up from being sign-extended.
uint64_t LoadLe64(const char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

constexpr size_t kChunkSize = 4096;

// Walk counts kOk, passes over kNotRegular silently and stops at the others with a message.
enum class FileRead { kOk, kOpenFailed, kReadFailed, kNotRegular, kNotLatencyFile };

// Reads up to `size` bytes, fewer only at the end of the file.
ssize_t ReadFully(int fd, char* buf, size_t size) {
    size_t have = 0;
    while (have < size) {
        ssize_t n = ::read(fd, buf + have, size - have);
        if (n < 0 && errno == EINTR) continue;
        // Bytes already read are given up on an error, so the caller never takes a failed read for
        // a short file.
        if (n < 0) return -1;
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(have);
}

FileRead ReadLatencyFile(const std::string& path, std::string* fault) {
    // Non-blocking so that a FIFO swapped in after the type check cannot hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FileRead::kOpenFailed;
    struct stat st;
    // Asks the open descriptor rather than the path, so the file checked is the file that gets
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileRead::kNotRegular;
    }
    // Fewer than kRecordSize bytes are carried over between reads, so a full chunk always fits
    // behind them.
    char buf[kChunkSize + kRecordSize];
    ssize_t got = ReadFully(fd, buf, kHeaderSize);
    if (got < 0) {
        ::close(fd);
        return FileRead::kReadFailed;
    }
    // A file cut while being read is judged by what could be read.
    uint64_t size = static_cast<size_t>(got) < kHeaderSize ? static_cast<uint64_t>(got)
                                                           : static_cast<uint64_t>(st.st_size);
    // Only `size` tells how much of the buffer is filled; HeaderFault tests it before it looks at
    // any header byte.
    if (std::optional<std::string> why = HeaderFault(buf, size)) {
        ::close(fd);
        *fault = *why;
        return FileRead::kNotLatencyFile;
    }
    // A short read may end inside a record: the tail is kept for the next read.
    size_t have = 0;
    FileRead result = FileRead::kOk;
    for (;;) {
        ssize_t n = ::read(fd, buf + have, kChunkSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            result = FileRead::kReadFailed;
            break;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
        size_t pos = 0;
        bool ended = false;
        for (; have - pos >= kRecordSize; pos += kRecordSize) {
            if (!AddRecord(buf + pos)) {
                // An empty record ends the data of the file, so the flag leaves the read loop as
                // well as this one.
                ended = true;
                break;
            }
        }
        if (ended) break;
        // Moves the incomplete record to the front, where the next read completes it. Source and
        // target may overlap, which memcpy does not allow.
        std::memmove(buf, buf + pos, have - pos);
        have -= pos;
    }
    ::close(fd);
    return result;
}

bool Walk(const fs::path& dir, const boost::regex& pattern) {
    std::error_code ec;
    std::vector<fs::path> entries;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
    // Covers both opening the directory and stepping through it, so a partly listed directory is
    // not used.
    if (ec) {
        std::printf("cannot read %s\n", dir.c_str());
        return false;
    }
    // Name order, so that "the last record read wins" does not depend on the file system.
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    for (const fs::path& entry : entries) {
        // Real directories only: a symlinked directory could loop.
        fs::file_status link_status = fs::symlink_status(entry, ec);
        // Subdirectories are entered whether or not their names match the pattern. A failure below
        // ends the whole walk.
        if (!ec && fs::is_directory(link_status) && !Walk(entry, pattern)) return false;

        const std::string& path = entry.native();
        if (!boost::regex_match(path, pattern)) continue;
        // Unlike the directory check, this follows symlinks: a link to a regular file is read,
        // while a directory whose name ends in .lat is passed over.
        fs::file_status status = fs::status(entry, ec);
        if (ec || !fs::is_regular_file(status)) continue;

        if (g_print_detail) std::printf("====== Parsing file: %s\n", path.c_str());
        std::string fault;
        switch (ReadLatencyFile(path, &fault)) {
            case FileRead::kOk:
                ++g_latency_files;
                break;
            case FileRead::kNotRegular:
                break;
            case FileRead::kNotLatencyFile:
                std::printf("not a latency file, %s: %s\n", path.c_str(), fault.c_str());
                return false;
            case FileRead::kOpenFailed:
                std::printf("open file failed, %s\n", path.c_str());
                return false;
            case FileRead::kReadFailed:
                std::printf("cannot read %s\n", path.c_str());
                return false;
        }
    }
    return true;
}

}  // namespace

// Also clears the percentages kept with the indicators, so that a second run in the same process
// does not append its columns to the old ones.
void InitReportGlobals() {
    g_records.clear();
    g_repeated_points.clear();
    g_time_points.clear();
    g_ignore_case = false;
    g_print_detail = false;
    g_output_us = false;
    g_latency_files = 0;
    g_percentages.clear();
    g_percentage_labels.clear();
}

// The tag field has a fixed width and need not be terminated: the name ends at the first NUL or
// blank, or after kTagSize bytes.
std::string TimePointName(const char* record) {
    size_t len = 0;
    while (len < kTagSize && record[len] != '\0' && record[len] != ' ') ++len;
    return std::string(record, len);
}

// Works on a to z alone, independent of the locale, so the bytes of UTF-8 names beyond ASCII stay
// intact.
std::string ToUpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool AddRecord(const char* record) {
    uint64_t value = LoadLe64(record + kValueOffset);
    uint64_t tv_sec = LoadLe64(record + kTvSecOffset);
    uint64_t tv_nsec = LoadLe64(record + kTvNsecOffset);
    // Value and seconds both zero mark an unused record. It returns false before anything is
    // stored or printed.
    if (value == 0 && tv_sec == 0) return false;

    std::string name = TimePointName(record);
    // Printed before the upper-casing below, so the details show the name as the file holds it.
    if (g_print_detail) {
        fmt::print("{},{},{},{}\n", value, static_cast<int64_t>(tv_sec),
                   static_cast<int64_t>(tv_nsec), name);
    }
    if (g_ignore_case) name = ToUpperAscii(std::move(name));
    // Nanoseconds in one number: 2 s and 5 ns give 2000000005. Zero seconds give 0, whatever the
    // nanoseconds say.
    uint64_t time = tv_sec == 0 ? 0 : tv_sec * 1000000000ULL + tv_nsec;
    g_time_points.insert(name);
    // Records mostly come in request order: try the end of the table before searching it.
    auto slot = g_records.end();
    if (!g_records.empty()) {
        auto last = std::prev(g_records.end());
        // If the table ends at 9, another 9 reuses that entry and a 7 is searched for. A 12 leaves
        // `slot` at the end and is appended below without a search.
        if (last->first == value) {
            slot = last;
        } else if (last->first > value) {
            slot = g_records.try_emplace(value).first;
        }
    }
    if (slot == g_records.end())
        slot = g_records.emplace_hint(g_records.end(), value, PointTimes());
    // The last record read gives the time; a repeated point is remembered, not trusted.
    auto [point, added] = slot->second.try_emplace(std::move(name), time);
    if (!added) {
        point->second = time;
        // Uses the key in the table, since `name` was handed over to try_emplace. The set keeps
        // one entry however often the point repeats.
        g_repeated_points.emplace(value, point->first);
    }
    return true;
}

std::optional<std::string> HeaderFault(const char* header, uint64_t file_size) {
    // Must stay first: the checks below read the full header, which a shorter file does not fill.
    if (file_size < kHeaderSize) {
        return fmt::format("{} bytes, shorter than the {}-byte header", file_size, kHeaderSize);
    }
    uint64_t ring = LoadLe64(header) + 1;  // the header holds the ring size minus 1
    uint64_t write_offset = LoadLe64(header + 8);
    bool reserved_zero = std::all_of(header + 16, header + kHeaderSize, [](char c) { return c == 0; });
    // A stored value with all bits set wraps to ring size 0 and is refused here. The write offset
    // is only checked; records are read from the start of the ring whatever it says.
    if (ring == 0 || ring % kRecordSize != 0 || write_offset >= ring ||
        write_offset % kRecordSize != 0 || !reserved_zero) {
        return std::string("its header is no latency file header");
    }
    // The file must hold exactly one ring. A stored 8191 names 8192 bytes of records, and one byte
    // more or less is refused.
    uint64_t records = file_size - kHeaderSize;
    if (records < ring) {
        return fmt::format("truncated, the header names {} bytes of records, the file holds {}",
                           ring, records);
    }
    if (records > ring) {
        return fmt::format("the header names {} bytes of records, the file holds {}", ring,
                           records);
    }
    return std::nullopt;
}

// False means that the walk stopped early and its message is printed; records read up to then stay
// in the tables.
bool ParseLatencyFiles(const std::string& dir, const boost::regex& pattern) {
    return Walk(fs::path(dir), pattern);
}

// Compiles the pattern in Perl syntax first; a malformed one throws boost::regex_error out of this
// call.
bool ParseLatencyFiles(const std::string& dir, const std::string& pattern) {
    return ParseLatencyFiles(dir, boost::regex(pattern, boost::regex::perl));
}

}  // namespace latency_report
