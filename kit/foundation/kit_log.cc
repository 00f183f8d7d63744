/*
 * Formats log entries, writes them to standard error and holds the globals that decide where an
 * entry goes. With no logger installed, or with one that keeps the base Log, entries end in
 * ConsoleLog, which lets one thread write at a time. Message texts go through a translation
 * catalogue and fall back to the original if that throws. The pid and thread id are cached, so a
 * forked child needs UpdatePidTid before it logs.
 */
#include "kit/foundation/kit_log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/locale/generator.hpp>
#include <boost/locale/message.hpp>

#include "kit/foundation/sys_utils.h"

namespace tuk_impl {
namespace log {

namespace {

// In Boost date_time %s means seconds with their fraction, such as 07.000123, not the epoch
// seconds of strftime.
constexpr char kTimePattern[] = "%Y-%m-%d %H:%M:%s";

// Created on first use and never destroyed, so kit threads may log during process exit.
std::mutex& ConsoleMutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

uint32_t SystemTid() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// The locale owns the facet and deletes it with the last locale that shares it, so it must not be
// freed separately.
std::locale WithTimeFacet(const std::locale& base) {
    return std::locale(base, new boost::posix_time::time_facet(kTimePattern));
}

}  // namespace

const char* const Logger::level_strings_[7] = {"Trace", "Debug", "Info", "Warn",
                                               "Error", "Fatal", "N/A"};
const char* const Logger::fix_len_level_strings_[7] = {"Trace", "Debug", "Info ", "Warn ",
                                                       "Error", "Fatal", "N/A  "};
uint32_t Logger::pid_ = static_cast<uint32_t>(getpid());
thread_local uint32_t Logger::tid_ = 0;
char Logger::process_name_[1024] = {0};

Logger* g_logger = nullptr;
// 0 lets every level through to the console, while a Logger starts at kInfo and so gets no trace
// or debug entries until its level_ is lowered.
uint32_t g_log_min_level = 0;

Logger::Logger() : level_(kInfo) {}

Logger::~Logger() = default;

// Does not check level_: LogEnabled and TUK_KIT_LOG compare levels before an entry gets here.
void Logger::Log(uint32_t level, uint32_t code, const std::string& module,
                 const std::string& function, uint32_t line, const std::string& summary,
                 const std::string& detail) {
    ConsoleLog(level, code, module, function, line, summary, detail);
}

void Logger::Fork() {}

const char* Logger::LevelName(uint32_t level) { return level_strings_[level > 6 ? 6 : level]; }

const char* Logger::FixLenLevelName(uint32_t level) {
    return fix_len_level_strings_[level > 6 ? 6 : level];
}

uint32_t Logger::Tid() {
    // 0 marks an id not read yet; later calls in the same thread skip the system call.
    if (tid_ == 0) tid_ = SystemTid();
    return tid_;
}

void Logger::UpdatePidTid() {
    pid_ = static_cast<uint32_t>(getpid());
    tid_ = SystemTid();
}

std::string Logger::ReadProcessName(const char* exe_link) {
    char buf[1024];
    std::memset(buf, 0, sizeof buf);
    // readlink adds no terminator; the zeroed buffer and its spare last byte supply it.
    // "/usr/bin/app" gives "app".
    if (!exe_link || readlink(exe_link, buf, sizeof buf - 1) < 0) return "_";
    const char* slash = std::strrchr(buf, '/');
    return slash ? slash + 1 : buf;
}

void Logger::ConsoleLog(uint32_t level, uint32_t code, const std::string& module,
                        const std::string& function, uint32_t line, const std::string& summary,
                        const std::string& detail) {
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    // Guarded by the mutex. The facet and the name must be in place before the first line is
    // composed, since `out` takes over the locale of std::cerr below.
    static bool first = true;
    if (first) {
        first = false;
        std::cerr.imbue(WithTimeFacet(std::cerr.getloc()));
        std::string name = ReadProcessName("/proc/self/exe");
        std::strncpy(process_name_, name.c_str(), sizeof process_name_ - 1);
        process_name_[sizeof process_name_ - 1] = '\0';
    }
    // The line is composed first and written at once, so it reaches the descriptor whole.
    std::ostringstream out;
    out.imbue(std::cerr.getloc());
    out << "@ " << boost::posix_time::microsec_clock::local_time() << ' ' << process_name_ << ' '
        << pid_ << ' ' << Tid() << ' ' << level << ' ' << LevelName(level) << ' ' << module << ' '
        << function << ' ' << line << ' ' << code << " | " << summary << " | " << detail << '\n';
    std::cerr << out.str();
    std::cerr.flush();
}

std::string Logger::TimeString() {
    // This mutex is not recursive, so TimeString must not be called by a thread that already holds
    // it.
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    std::ostringstream out;
    out.imbue(locale());
    out << boost::posix_time::microsec_clock::local_time();
    return out.str();
}

std::locale& Logger::locale() {
    static std::locale* const instance = LocaleInst();
    return *instance;
}

std::locale* LocaleInst() {
    try {
        // Each call builds a new locale that the caller owns. Path and domain have to be set
        // before gen() runs, or it has no catalogue to load.
        boost::locale::generator gen;
        const char* path = std::getenv("TRANSLATER_PATH");
        gen.add_messages_path(path ? path : ".");
        gen.add_messages_domain("log");
        return new std::locale(WithTimeFacet(gen("zh_CN.UTF-8")));
    } catch (const std::exception&) {
        // Without a usable backend the texts stay untranslated; the time format still holds.
        return new std::locale(WithTimeFacet(std::locale::classic()));
    }
}

std::string _FormatLog(const std::string& text) {
    // gettext catalogues keep their header under the empty id, so an empty text is not looked up.
    if (text.empty()) return text;
    try {
        return boost::locale::translate(text).str(*get_locale());
    } catch (const std::exception&) {
        return text;
    }
}

std::string _FormatLog(const char* text) { return _FormatLog(std::string(text ? text : "")); }

const char* FileLogLevelWord(uint32_t level) {
    switch (level) {
        case kDebug:
            return "Debug: ";
        case kInfo:
            return "Info: ";
        case kWarn:
            return "Warnning: ";
        case kError:
            return "Error: ";
        default:
            return "";
    }
}

std::string FileLogPrefix(const std::string& time_text, const std::string& file,
                          const std::string& function, uint32_t line, uint32_t level) {
    static const char kPattern[] = "@@ %-25s | %-20s | Function: %-25s| Line: %-4d | ";
    int line_value = static_cast<int>(line);
    // The first pass only measures: the widths are minimums, so long names lengthen the line. n
    // leaves out the terminator, hence the extra byte in `buf`.
    int n = std::snprintf(nullptr, 0, kPattern, time_text.c_str(), file.c_str(), function.c_str(),
                          line_value);
    if (n < 0) return FileLogLevelWord(level);
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::snprintf(buf.data(), buf.size(), kPattern, time_text.c_str(), file.c_str(),
                  function.c_str(), line_value);
    return std::string(buf.data(), static_cast<size_t>(n)) + FileLogLevelWord(level);
}

}  // namespace log
}  // namespace tuk_impl
