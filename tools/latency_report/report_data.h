#pragma once

#include <boost/regex.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace latency_report {

// Times (ns) per time-point name, per request value.
using PointTimes = std::map<std::string, uint64_t>;
using RecordTable = std::map<uint64_t, PointTimes>;

extern RecordTable g_records;
// (value, name) of every time point read more than once for one request value: two requests
// may carry the same number, and then neither time can be trusted. Few, so kept apart.
extern std::set<std::pair<uint64_t, std::string>> g_repeated_points;
extern std::set<std::string> g_time_points;
extern bool g_ignore_case;
extern bool g_print_detail;
extern bool g_output_us;
// Latency files read (matched and well formed), whatever they held.
extern size_t g_latency_files;

// Layout of a .lat file: a 64-byte header, then 64-byte little-endian records.
constexpr size_t kHeaderSize = 64;
constexpr size_t kRecordSize = 64;
constexpr size_t kTagSize = 16;
constexpr size_t kTvSecOffset = 16;
constexpr size_t kTvNsecOffset = 24;
constexpr size_t kValueOffset = 32;

// Empties the record tables and percentage columns and clears the option flags.
void InitReportGlobals();

// The tag of `record` up to its first NUL or blank, as stored (no case change).
std::string TimePointName(const char* record);

// Byte-wise upper case of ASCII letters, as the "C" locale does it.
std::string ToUpperAscii(std::string text);

// Adds one 64-byte record to the tables (printing it with print-detail). Returns false for
// the all-zero record that marks the never-written rest of a ring.
bool AddRecord(const char* record);

// Checks the 64-byte header of a file of `file_size` bytes. Returns the reason the file is no
// latency file (a ring size or write offset that cannot be, a file cut short), or nothing.
std::optional<std::string> HeaderFault(const char* header, uint64_t file_size);

// Reads every file below `dir` whose listed path matches `pattern` (whole match, Perl
// syntax). Prints the reason and returns false when a file or directory cannot be read, or
// a matching file is no latency file.
bool ParseLatencyFiles(const std::string& dir, const std::string& pattern);
bool ParseLatencyFiles(const std::string& dir, const boost::regex& pattern);

}  // namespace latency_report
