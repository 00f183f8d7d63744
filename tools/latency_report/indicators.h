#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace latency_report {

// latency = time(point1) - time(point2), per request value holding both points.
struct Rule {
    std::string name;
    std::string point1;
    std::string point2;
};

// Custom percentage columns from the configuration file; empty means 50/90/95/99.
extern std::vector<int> g_percentages;
extern std::vector<std::string> g_percentage_labels;

// Separators of configuration lines and of typed lines.
constexpr const char* kConfigSeparators = "=- ";
constexpr const char* kTypedSeparators = "=-, ";

// Trims blanks, tabs and newlines at both ends.
std::string TrimLine(const std::string& line);

// Cuts at every run of separator characters; an empty first or last token is kept.
std::vector<std::string> SplitTokens(const std::string& line, const char* separators);

// Reads the indicator configuration file: rules into `rules`, percentages into the globals
// above. On failure `error` holds the line to print.
bool LoadIndicatorConfig(const std::string& path, std::vector<Rule>* rules, std::string* error);

// One typed line (already trimmed, not empty): every three tokens make a rule.
bool ParseTypedRules(const std::string& line, std::vector<Rule>* rules);

// Sample order: ascending as unsigned 64-bit numbers.
bool CompareLatency(uint64_t a, uint64_t b);

// Nanoseconds as cell text: "%lu", or microseconds "%.2f" with outputus.
std::string FormatLatency(uint64_t value);

std::vector<std::string> HeaderRow();

// Requests that hold both points of a rule but give it no sample.
struct LeftOut {
    uint64_t reversed = 0;   // point 1 earlier than point 2: no latency, not 2^64 minus the gap
    uint64_t ambiguous = 0;  // point 1 or point 2 read more than once for the request value
};

// The table row of `rule` over g_records, or nothing when no request gives a sample.
// `samples` is scratch space reused between rules; `left_out` receives what was left out.
std::optional<std::vector<std::string>> IndicatorRow(const Rule& rule,
                                                     std::vector<uint64_t>* samples,
                                                     LeftOut* left_out = nullptr);

// The line under the table that says what `rule` left out, or "" when it left out nothing.
std::string LeftOutLine(const Rule& rule, const LeftOut& left_out);

}  // namespace latency_report
