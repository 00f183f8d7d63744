#pragma once

#include <boost/regex.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace latency_report {

// Times (ns) per time-point name, per request value.
using PointTimes = std::map<std::string, uint64_t>;
using RecordTable = std::map<uint64_t, PointTimes>;

extern RecordTable g_records;
extern std::set<std::string> g_time_points;
extern bool g_ignore_case;
extern bool g_print_detail;
extern bool g_output_us;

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

// Reads every file below `dir` whose listed path matches `pattern` (whole match, Perl
// syntax). Prints the reason and returns false when a file or directory cannot be read.
bool ParseLatencyFiles(const std::string& dir, const std::string& pattern);
bool ParseLatencyFiles(const std::string& dir, const boost::regex& pattern);

}  // namespace latency_report
