/*
 * Writes diagnostic lines to a file or, when no file is open, to the kit logger. The constructor
 * of g_rudp_log chooses the file while the program loads, and RudpLogWrite then picks the sink for
 * each call by testing rudp_log_fp first. One mutex covers both sinks, and the time helpers supply
 * the stamp for file lines only.
 */
#include "kit/rudp_engine/rudp_log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace tuk_impl {
namespace rudp {

// This pointer and the mutex are constant-initialised, so both are ready before the constructor of
// g_rudp_log runs, and the file it stores here is not overwritten afterwards.
FILE* rudp_log_fp = nullptr;
std::mutex rudp_log_mtx;
RudpLogHelper g_rudp_log;

std::string LogFileNameWithPid(const std::string& value, long pid) {
    const std::string tag = "_" + std::to_string(pid);
    const size_t dot = value.rfind('.');
    if (dot == std::string::npos) return value + tag;
    return value.substr(0, dot) + tag + value.substr(dot);
}

RudpLogHelper::RudpLogHelper() {
    const char* value = std::getenv("TUK_RUDP_LOG_PATH");
    if (!value) return;
    const std::string name = LogFileNameWithPid(value, static_cast<long>(getpid()));
    if (rudp_log_fp || name.empty()) return;
    rudp_log_fp = std::fopen(name.c_str(), "w+");
    if (!rudp_log_fp) std::printf("%s\n", std::strerror(errno));
}

std::string FormatLocalTime(time_t seconds, long nanoseconds) {
    struct tm local;
    localtime_r(&seconds, &local);
    char text[64];
    size_t n = std::strftime(text, sizeof text, "%F %T", &local);
    // Integer division drops the rest, so 1999 ns gives ".1"; the date and time before it take 19
    // characters for a four-digit year, well within the 64 bytes.
    std::snprintf(text + n, sizeof text - n, ".%ld", nanoseconds / 1000);
    return text;
}

std::string GetLocalTime() {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return FormatLocalTime(static_cast<time_t>(ns / 1000000000),
                           static_cast<long>(ns % 1000000000));
}

void RudpLogWrite(uint32_t level, const char* source, const char* function, int line,
                  const char* format, ...) {
    const int saved_errno = errno;
    if (rudp_log_fp) {
        // The whole line under one hold, so lines of several threads never interleave.
        std::lock_guard<std::mutex> lock(rudp_log_mtx);
        const std::string prefix = log::FileLogPrefix(GetLocalTime(), source, function,
                                                      static_cast<uint32_t>(line), level);
        std::fputs(prefix.c_str(), rudp_log_fp);
        va_list args;
        va_start(args, format);
        std::vfprintf(rudp_log_fp, format, args);
        va_end(args);
        std::fputs("\n", rudp_log_fp);
        // Flushed while the lock is held, so a finished line is not lost in the stdio buffer if
        // the process dies.
        std::fflush(rudp_log_fp);
    } else if (log::g_logger) {
        // Formatted before the lock, so a filtered-out line costs no waiting.
        char message[kKitLogMessageMax + 1];
        va_list args;
        va_start(args, format);
        // Cuts long text and still terminates it: of 600 characters the first 511 stay.
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        std::lock_guard<std::mutex> lock(rudp_log_mtx);
        // Read again: the logger may have been removed since the test above.
        log::Logger* logger = log::g_logger;
        if (logger) {
            if (logger->level_ <= level)
                logger->Log(level, 0, source, function, static_cast<uint32_t>(line), kLogTag,
                            message);
        } else if (log::g_log_min_level <= level) {
            // Reached only when the logger went away after the first test; the line then goes to
            // the console under the global minimum level.
            log::Logger::ConsoleLog(level, 0, source, function, static_cast<uint32_t>(line),
                                    kLogTag, message);
        }
    }
    errno = saved_errno;
}

}  // namespace rudp
}  // namespace tuk_impl
