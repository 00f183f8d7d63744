#pragma once

// The client's two text logs: the common log (every part of the client writes to it) and the
// indicator log (the monitor snapshots). Lines are streamed:
//     ZOR_LOG_INFO << "Load file from " << path;
//     ZOR_INDICATOR_LOG << snapshot;
// The text is built only when the log's level admits the line.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "client/session/log_sink.h"

namespace zor {
namespace api {

// Sets up the common log at `severity` (0 writes nothing, 1 fatal ... 6 verbose, as `log_level`
// counts) on the file `path`, and makes it the session layer's log sink. Files roll by date
// (`dated`) and by size. False when the file's directory cannot be made or the file cannot be
// opened; the reason goes to standard output. The log is made once: a later call keeps its
// file and level (after a failed one, or after DropFileLogs, it makes the log on its own).
bool InitTxtFileLog(const std::string& path, uint8_t severity, const std::string& name, bool dated);
// The same for the indicator log, at info.
bool InitTimeMessageFileLog(const std::string& path, const std::string& name, bool dated);
// Undoes both set-ups, for an Init that failed after them: their files are closed, lines go
// nowhere until the next set-up, which makes each log anew with its own path and level.
void DropFileLogs();
// Both logs write nothing from now on, without a lock: for a fork's child, whose lines would
// land in the files its parent writes (and whose sinks' locks a parent's thread may have held
// at the fork).
void MuteLogs();

enum LogInstance : int { kCommonLog = 0, kIndicatorLog = 1 };

namespace log_detail {
// Per log, the highest LogLevel written; 0 until it is set up.
extern std::atomic<uint8_t> g_severity[2];
}  // namespace log_detail

inline bool LogAdmits(int instance, LogLevel level) {
    return static_cast<uint8_t>(level) <=
           log_detail::g_severity[instance].load(std::memory_order_relaxed);
}

// One line being built; written when the statement ends.
class LogLine {
public:
    LogLine(int instance, LogLevel level, const char* function, int line)
        : instance_(instance), level_(level), function_(function), line_(line) {}
    ~LogLine();
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    LogLine& operator<<(const char* text) { return Text(text != nullptr ? text : "(null)"); }
    LogLine& operator<<(char* text) { return *this << static_cast<const char*>(text); }
    LogLine& operator<<(const std::string& text) { return Text(text); }
    LogLine& operator<<(std::string_view text) { return Text(text); }
    LogLine& operator<<(char c) {
        buffer_.push_back(c);
        return *this;
    }
    LogLine& operator<<(bool value) { return *this << (value ? '1' : '0'); }
    // Numbers (small ones too) print as numbers, enums as their value, pointers in hex.
    template <typename T>
    LogLine& operator<<(const T& value) {
        if constexpr (std::is_enum_v<T>) {
            return *this << static_cast<std::underlying_type_t<T>>(value);
        } else if constexpr (std::is_pointer_v<T>) {
            fmt::format_to(std::back_inserter(buffer_), "{}", static_cast<const void*>(value));
        } else {
            fmt::format_to(std::back_inserter(buffer_), "{}", value);
        }
        return *this;
    }

private:
    LogLine& Text(std::string_view text) {
        buffer_.append(text.data(), text.data() + text.size());
        return *this;
    }

    int instance_;
    LogLevel level_;
    const char* function_;
    int line_;
    fmt::memory_buffer buffer_;
};

// Lets the streamed line stand in the void branch of the macros' conditional.
struct LogLineVoidify {
    void operator&(const LogLine&) {}
};

}  // namespace api
}  // namespace zor

#define ZOR_LOG_TO(instance, level)             \
    !::zor::api::LogAdmits((instance), (level)) \
        ? (void)0                               \
        : ::zor::api::LogLineVoidify() &        \
              ::zor::api::LogLine((instance), (level), __func__, __LINE__)

#define ZOR_LOG(level) ZOR_LOG_TO(::zor::api::kCommonLog, (level))
#define ZOR_LOG_FATAL ZOR_LOG(::zor::api::LogLevel::kFatal)
#define ZOR_LOG_ERROR ZOR_LOG(::zor::api::LogLevel::kError)
#define ZOR_LOG_WARN ZOR_LOG(::zor::api::LogLevel::kWarning)
#define ZOR_LOG_INFO ZOR_LOG(::zor::api::LogLevel::kInfo)
#define ZOR_LOG_DEBUG ZOR_LOG(::zor::api::LogLevel::kDebug)
#define ZOR_LOG_VERBOSE ZOR_LOG(::zor::api::LogLevel::kVerbose)
#define ZOR_INDICATOR_LOG ZOR_LOG_TO(::zor::api::kIndicatorLog, ::zor::api::LogLevel::kInfo)
