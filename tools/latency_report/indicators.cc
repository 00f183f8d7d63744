/*
 * Turns rules and the loaded records into the text cells of a latency table. Rules come from a
 * configuration file or a typed line, both cut by SplitTokens, and a configuration file may also
 * fill the global percentages. IndicatorRow then walks g_records once per rule, collects the
 * differences between two points, sorts them and formats the statistics. HeaderRow and
 * IndicatorRow both read the percentages and g_output_us, so these must be settled before the
 * first row is built and stay unchanged for the whole table.
 */
#include "tools/latency_report/indicators.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tools/latency_report/report_data.h"

namespace latency_report {

// Two parallel vectors: entry i of the labels heads the column computed from entry i of the
// percentages. They are filled and cleared together.
std::vector<int> g_percentages;
std::vector<std::string> g_percentage_labels;

namespace {

bool ReadWholeFile(const std::string& path, std::string* content, int* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal may interrupt the read before any byte arrives; that is no failure, so the
            // read is tried again.
            if (errno == EINTR) continue;
            *error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        content->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool IsPercentageLine(const std::vector<std::string>& tokens) {
    // A lone "Percentage" with nothing after it is not taken here; it then fails the three-token
    // check for rules.
    return tokens.size() >= 2 && (tokens[0] == "Percentage" || tokens[0] == "percentage");
}

// Percentages outside 0..100 would pick a sample outside the sorted range.
bool AddPercentages(const std::vector<std::string>& tokens) {
    for (size_t i = 1; i < tokens.size(); ++i) {
        int p = 0;
        if (!boost::conversion::try_lexical_convert(tokens[i], p) || p < 0 || p > 100) {
            return false;
        }
        g_percentages.push_back(p);
        // The label keeps the text as written, so "050" computes the 50% value under the heading
        // "050%".
        g_percentage_labels.push_back(tokens[i] + "%");
    }
    return true;
}

// Nearest-rank percentile: the rank is fraction * n rounded to the nearest whole number, counted
// from 1. With 20 samples and 0.95 the rank is 19, so index 18 is read. Rank 0 gives the smallest
// sample. `sorted` must be ascending and not empty, since even rank 0 reads an element.
uint64_t Percentile(const std::vector<uint64_t>& sorted, double fraction) {
    uint64_t n = sorted.size();
    auto k = static_cast<uint64_t>(fraction * static_cast<double>(n) + 0.5);
    uint64_t index = k == 0 ? 0 : std::min(k, n) - 1;
    return sorted[index];
}

}  // namespace

std::string TrimLine(const std::string& line) {
    return boost::algorithm::trim_copy_if(line, boost::algorithm::is_any_of(" \t\n"));
}

std::vector<std::string> SplitTokens(const std::string& line, const char* separators) {
    std::vector<std::string> tokens;
    // A run of separators makes one cut, so "a = b - c" gives three tokens, not empty ones in
    // between.
    boost::algorithm::split(tokens, line, boost::algorithm::is_any_of(separators),
                            boost::algorithm::token_compress_on);
    return tokens;
}

bool LoadIndicatorConfig(const std::string& path, std::vector<Rule>* rules, std::string* error) {
    std::string content;
    int err = 0;
    if (!ReadWholeFile(path, &content, &err)) {
        *error = fmt::format("打开文件失败, {} {} {}", path, err, std::strerror(err));
        return false;
    }
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        // A last line without a newline ends at the end of the content; `start` then lands past it
        // and the loop stops.
        if (end == std::string::npos) end = content.size();
        std::string line = TrimLine(content.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;

        std::vector<std::string> tokens = SplitTokens(line, kConfigSeparators);
        // Must come before the rule check: "Percentage=50 90" also has three tokens and would pass
        // as a rule.
        if (IsPercentageLine(tokens)) {
            if (!AddPercentages(tokens)) {
                *error = "Error: invalid percentage number " + line;
                return false;
            }
            continue;
        }
        if (tokens.empty() || tokens.size() % 3 != 0) {
            *error = "Error: invalid indicator rule, " + line + ", file " + path;
            return false;
        }
        rules->push_back(Rule{tokens[0], tokens[1], tokens[2]});
    }
    return true;
}

bool ParseTypedRules(const std::string& line, std::vector<Rule>* rules) {
    std::vector<std::string> tokens = SplitTokens(line, kTypedSeparators);
    // The whole line is checked before the first push, so a rejected line adds no rule. "a=p-q,
    // b=r-s" gives six tokens and two rules; a trailing comma adds an empty token and fails the
    // check.
    if (tokens.empty() || tokens.size() % 3 != 0) return false;
    for (size_t i = 0; i < tokens.size(); i += 3) {
        rules->push_back(Rule{tokens[i], tokens[i + 1], tokens[i + 2]});
    }
    return true;
}

bool CompareLatency(uint64_t a, uint64_t b) { return a < b; }

std::string FormatLatency(uint64_t value) {
    if (!g_output_us) return fmt::format("{}", value);
    // Single precision on purpose. Room for any float in full: its integer digits, a sign,
    // the point, two decimals and the terminator (wrapped values of 2^64 ns print 20 characters).
    char buf[std::numeric_limits<float>::max_exponent10 + 1 + 1 + 1 + 2 + 1];
    // 1500 ns becomes "1.50".
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<float>(value) / 1000.0f);
    return buf;
}

// The column order must match IndicatorRow: name, avg, min, percentiles, max, count. Without
// custom percentages that makes nine columns.
std::vector<std::string> HeaderRow() {
    std::vector<std::string> row{g_output_us ? "Indicators (us)" : "Indicators (ns)", "avg", "min"};
    if (g_percentages.empty()) {
        row.insert(row.end(), {"50%", "90%", "95%", "99%"});
    } else {
        row.insert(row.end(), g_percentage_labels.begin(), g_percentage_labels.end());
    }
    row.insert(row.end(), {"max", "count"});
    return row;
}

std::optional<std::vector<std::string>> IndicatorRow(const Rule& rule,
                                                     std::vector<uint64_t>* samples,
                                                     LeftOut* left_out) {
    samples->clear();
    LeftOut skipped;
    // Wide enough for any number of samples up to 2^64 ns each: the average is never wrapped.
    unsigned __int128 sum = 0;
    uint64_t min = std::numeric_limits<uint64_t>::max();
    uint64_t max = 0;
    for (const auto& [value, times] : g_records) {
        auto first = times.find(rule.point1);
        if (first == times.end()) continue;
        auto second = times.find(rule.point2);
        if (second == times.end()) continue;
        // The emptiness test spares two set lookups per request in the usual case of no repeats.
        // This check comes before the order check, so a request is counted under one reason at
        // most.
        if (!g_repeated_points.empty() && (g_repeated_points.count({value, rule.point1}) > 0 ||
                                           g_repeated_points.count({value, rule.point2}) > 0)) {
            ++skipped.ambiguous;
            continue;
        }
        if (first->second < second->second) {
            ++skipped.reversed;
            continue;
        }
        // Cannot wrap, since pairs with point 1 earlier have been skipped. Times 5000 and 3000
        // give a sample of 2000.
        uint64_t sample = first->second - second->second;
        sum += sample;
        min = std::min(min, sample);
        max = std::max(max, sample);
        samples->push_back(sample);
    }
    // Stored before the early return, so the caller can explain a rule that has no row.
    if (left_out) *left_out = skipped;
    if (samples->empty()) return std::nullopt;

    // Through a lambda so that the comparison is inlined.
    std::sort(samples->begin(), samples->end(),
              [](uint64_t a, uint64_t b) { return CompareLatency(a, b); });
    // The average is cut to whole nanoseconds: samples 1 and 2 give 1. It lies between min and
    // max, so it fits 64 bits again.
    uint64_t n = samples->size();
    std::vector<std::string> row{rule.name, FormatLatency(static_cast<uint64_t>(sum / n)),
                                 FormatLatency(min)};
    if (g_percentages.empty()) {
        for (double fraction : {0.5, 0.9, 0.95, 0.99}) {
            row.push_back(FormatLatency(Percentile(*samples, fraction)));
        }
    } else {
        // Percentages are whole numbers from 0 to 100, hence the division to get a fraction.
        for (int p : g_percentages) row.push_back(FormatLatency(Percentile(*samples, p / 100.0)));
    }
    row.push_back(FormatLatency(max));
    row.push_back(fmt::format("{}", n));
    return row;
}

std::string LeftOutLine(const Rule& rule, const LeftOut& left_out) {
    // Adds a plain "s" unless the number is 1: "1 pair", "3 pairs", and also "0 pairs".
    auto count = [](uint64_t n, const char* one) {
        return fmt::format("{} {}{}", n, one, n == 1 ? "" : "s");
    };
    std::string parts;
    if (left_out.reversed > 0) {
        parts += count(left_out.reversed, "pair") + " with " + rule.point1 + " earlier than " +
                 rule.point2;
    }
    if (left_out.ambiguous > 0) {
        if (!parts.empty()) parts += ", ";
        parts += count(left_out.ambiguous, "request") + " with " + rule.point1 + " or " +
                 rule.point2 + " recorded more than once";
    }
    return parts.empty() ? "" : "left out of " + rule.name + ": " + parts;
}

}  // namespace latency_report
