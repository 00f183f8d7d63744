/*
 * Turns spdlog messages into the text lines of the two logs. Both formatters first append the
 * local time through their own LocalTimeText, then the message and a newline; the common log puts
 * severity, thread id and function in between. LocalTimeText changes its cached second while
 * formatting and nothing here locks, so calls on one formatter must not overlap.
 */
#include "client/core/log/log_formatters.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>

#include <fmt/format.h>

namespace zor {
namespace api {
namespace {

void Append(spdlog::memory_buf_t& out, spdlog::string_view_t text) {
    out.append(text.data(), text.data() + text.size());
}

// Severity names padded to five, as the client's levels are called.
spdlog::string_view_t LevelName(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::critical:
            return "FATAL";
        case spdlog::level::err:
            return "ERROR";
        case spdlog::level::warn:
            return "WARN ";
        case spdlog::level::info:
            return "INFO ";
        case spdlog::level::debug:
            return "DEBUG";
        case spdlog::level::trace:
            return "VERB ";
        default:
            return "NONE ";
    }
}

}  // namespace

void LocalTimeText::Append(spdlog::log_clock::time_point t, spdlog::memory_buf_t& out) {
    const int64_t ms_total =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    int64_t second = ms_total / 1000;
    int64_t ms = ms_total % 1000;
    // Division truncates toward zero, so a time before 1970 needs a borrow: -1 ms gives second 0
    // and ms -1, which become second -1 and ms 999.
    if (ms < 0) {
        ms += 1000;
        --second;
    }
    // The initial INT64_MIN matches no reachable second, so the first call fills the cache.
    if (second != second_) {
        const time_t whole = static_cast<time_t>(second);
        struct tm local = {};
        localtime_r(&whole, &local);
        const int n = std::snprintf(text_, sizeof text_, "%04d-%02d-%02d %02d:%02d:%02d",
                                    local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                    local.tm_hour, local.tm_min, local.tm_sec);
        // snprintf returns the length it wanted, hence the clamp; on an error the length is 0 and
        // only the fraction is written.
        length_ = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof text_ - 1);
        second_ = second;
    }
    out.append(text_, text_ + length_);
    // ms is 0 to 999 here, so three digits suffice: 47 gives ".047".
    const char fraction[4] = {'.', static_cast<char>('0' + ms / 100),
                              static_cast<char>('0' + ms / 10 % 10),
                              static_cast<char>('0' + ms % 10)};
    out.append(fraction, fraction + 4);
}

void TimeMessageFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    time_.Append(msg.time, dest);
    dest.push_back(' ');
    Append(dest, msg.payload);
    dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> TimeMessageFormatter::clone() const {
    // The clone starts with an empty time cache and shares no state with this one.
    return std::make_unique<TimeMessageFormatter>();
}

void TxtFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    time_.Append(msg.time, dest);
    dest.push_back(' ');
    Append(dest, LevelName(msg.level));
    fmt::format_to(std::back_inserter(dest), " [{}] ", msg.thread_id);
    // Lines through CommonLogSink carry a null function, so they get no bracket.
    if (msg.source.funcname != nullptr && msg.source.funcname[0] != '\0') {
        fmt::format_to(std::back_inserter(dest), "[{}@{}] ", msg.source.funcname, msg.source.line);
    }
    // Copied unchanged: a message with line breaks has the prefix on its first line only.
    Append(dest, msg.payload);
    dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> TxtFormatter::clone() const {
    return std::make_unique<TxtFormatter>();
}

}  // namespace api
}  // namespace zor
