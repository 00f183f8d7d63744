#pragma once

#include <cstdint>
#include <exception>
#include <locale>
#include <sstream>
#include <string>

#include <boost/locale/format.hpp>

#include "kit/foundation/export.h"

namespace tuk_impl {
namespace log {

// Levels as kit code uses them; any number above 6 prints as "N/A".
enum : uint32_t {
    kTrace = 0,
    kDebug = 1,
    kInfo = 2,
    kWarn = 3,
    kError = 4,
    kFatal = 5,
};

// The kit's own logger. Kit code never installs one: an embedding program may set g_logger to
// a derived logger, which then receives every entry at or above its `level_`. Without one,
// entries at or above g_log_min_level go to standard error as console lines.
class ZOR_API Logger {
public:
    Logger();
    virtual ~Logger();

    // Writes the entry as a console line; derived loggers send it elsewhere. Must be safe to
    // call from several threads at once.
    virtual void Log(uint32_t level, uint32_t code, const std::string& module,
                     const std::string& function, uint32_t line, const std::string& summary,
                     const std::string& detail);
    // Hook for a derived logger to reopen its output in a forked child.
    virtual void Fork();

    // One line on standard error, written whole and flushed under the console mutex:
    // "@ <time> <process> <pid> <tid> <level> <name> <module> <function> <line> <code> |
    // <summary> | <detail>". The first call gives std::cerr a time facet for the whole process.
    static void ConsoleLog(uint32_t level, uint32_t code, const std::string& module,
                           const std::string& function, uint32_t line, const std::string& summary,
                           const std::string& detail);
    // For a forked child: the pid and the calling thread's tid are otherwise the parent's.
    static void UpdatePidTid();
    // Local time now, "%Y-%m-%d %H:%M:%s" (six fractional digits) through the logger locale.
    static std::string TimeString();
    // Built once on first use by LocaleInst(), never freed.
    static std::locale& locale();

    // Name of `level`, "N/A" above 6; the padded form is five characters wide.
    static const char* LevelName(uint32_t level);
    static const char* FixLenLevelName(uint32_t level);
    // The calling thread's kernel thread id, read from the system on first use.
    static uint32_t Tid();
    // Base name of the executable behind `exe_link` (normally /proc/self/exe), at most 1023
    // bytes; "_" when the link cannot be read.
    static std::string ReadProcessName(const char* exe_link);

    static const char* const level_strings_[7];
    static const char* const fix_len_level_strings_[7];
    static uint32_t pid_;
    static thread_local uint32_t tid_;
    static char process_name_[1024];

    uint32_t level_;
};

ZOR_API extern Logger* g_logger;
ZOR_API extern uint32_t g_log_min_level;

// The logger locale: "zh_CN.UTF-8" with catalogues under TRANSLATER_PATH (or "."), domain
// "log", plus a Date_Time facet "%Y-%m-%d %H:%M:%s".
std::locale* LocaleInst();

// `text` through the kit message catalogue (tuk_impl::get_locale); unchanged when the
// catalogue has no entry or there is no catalogue. An empty text stays empty.
std::string _FormatLog(const std::string& text);
std::string _FormatLog(const char* text);

// The translated pattern with "{1}" replaced by `arg`, formatted in the global locale.
template <class T>
std::string _FormatLog(const char* pattern, const T& arg) {
    std::string translated = _FormatLog(pattern);
    try {
        std::ostringstream out;
        out << (boost::locale::format(translated) % arg);
        return out.str();
    } catch (const std::exception&) {
        // A pattern the formatter cannot read is logged as it stands rather than lost.
        return translated;
    }
}

// True when an entry at `level` would be written by the kit log statement.
inline bool LogEnabled(uint32_t level) {
    Logger* logger = g_logger;
    return logger ? logger->level_ <= level : g_log_min_level <= level;
}

// Sends an entry to `logger` (the installed logger read once by the caller) or the console.
inline void Dispatch(Logger* logger, uint32_t level, uint32_t code, const std::string& module,
                     const std::string& function, uint32_t line, const std::string& summary,
                     const std::string& detail) {
    if (logger)
        logger->Log(level, code, module, function, line, summary, detail);
    else
        Logger::ConsoleLog(level, code, module, function, line, summary, detail);
}

// The reliable-UDP engine's file-log prefix: "@@ %-25s | %-20s | Function: %-25s| Line: %-4d | "
// followed by "Debug: ", "Info: ", "Warnning: " or "Error: " for levels 1 to 4 (nothing else).
const char* FileLogLevelWord(uint32_t level);
std::string FileLogPrefix(const std::string& time_text, const std::string& file,
                          const std::string& function, uint32_t line, uint32_t level);

}  // namespace log
}  // namespace tuk_impl

// The kit log statement. Summary and detail are expressions, evaluated only when the entry
// will be written.
#define TUK_KIT_LOG(level, code, module, function, line, summary, detail)                \
    do {                                                                                 \
        ::tuk_impl::log::Logger* tuk_log_logger_ = ::tuk_impl::log::g_logger;            \
        const uint32_t tuk_log_level_ = (level);                                         \
        if (tuk_log_logger_ ? tuk_log_logger_->level_ <= tuk_log_level_                  \
                            : ::tuk_impl::log::g_log_min_level <= tuk_log_level_) {      \
            ::tuk_impl::log::Dispatch(tuk_log_logger_, tuk_log_level_, (code), (module), \
                                      (function), (line), (summary), (detail));          \
        }                                                                                \
    } while (0)
