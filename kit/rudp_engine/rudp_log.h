#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "kit/foundation/kit_log.h"

// The engine log: one process-wide facility through which every engine component writes its
// diagnostic lines. Lines go to the file named by TUK_RUDP_LOG_PATH (opened at load time, every
// level), else to the installed kit logger (its level filter applies), else nowhere.
namespace tuk_impl {
namespace rudp {

// Set once during static initialisation, before any engine thread exists; never closed.
extern FILE* rudp_log_fp;
// Serialises every line, on either sink.
extern std::mutex rudp_log_mtx;

class RudpLogHelper {
public:
    // Opens the file named by TUK_RUDP_LOG_PATH (see LogFileNameWithPid) with "w+"; a failed
    // open prints the system error text on standard output and leaves the file closed.
    RudpLogHelper();
};
extern RudpLogHelper g_rudp_log;

// "_" and the process id go just before the last "." of the whole value (directories
// included), or at its end when it has none: "/opt/ver1.2/rudp" -> "/opt/ver1_4242.2/rudp".
// The indicator log names its file the same way.
std::string LogFileNameWithPid(const std::string& value, long pid);

// "%F %T" in local time, ".", then the microseconds as a plain number: 7 us gives ".7".
std::string FormatLocalTime(time_t seconds, long nanoseconds);
// The wall clock through FormatLocalTime.
std::string GetLocalTime();

// The sink names of the components.
constexpr char kLogSourceEngine[] = "rudp_engine_impl";
constexpr char kLogSourceSocket[] = "rudp_socket";
constexpr char kLogSourceStack[] = "stack_udp_socket";
constexpr char kLogSourceEfvi[] = "efvi_udp_socket";
// The module tag handed to the kit logger.
constexpr char kLogTag[] = "rudp_engine log";
// Messages to the kit logger are cut to this many characters; the file takes them whole.
constexpr size_t kKitLogMessageMax = 511;

// One line at `level` (1 Debug, 2 Info, 3 Warning, 4 Error). Leaves errno as it found it, so a
// caller may log before reporting the system error of a failed step.
void RudpLogWrite(uint32_t level, const char* source, const char* function, int line,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));

// Costs one or two pointer tests when neither sink is there.
inline bool RudpLogEnabled() { return rudp_log_fp != nullptr || log::g_logger != nullptr; }

}  // namespace rudp
}  // namespace tuk_impl

// Logs under the calling function's own name; the message is formatted only when a sink exists.
#define TUK_RUDP_LOG(level, source, ...)                                                        \
    do {                                                                                        \
        if (::tuk_impl::rudp::RudpLogEnabled())                                                 \
            ::tuk_impl::rudp::RudpLogWrite((level), (source), __func__, __LINE__, __VA_ARGS__); \
    } while (0)

// The same under a function name of the caller's choosing: work split into helpers still logs
// under the operation it belongs to.
#define TUK_RUDP_LOG_AS(level, source, function, ...)                                             \
    do {                                                                                          \
        if (::tuk_impl::rudp::RudpLogEnabled())                                                   \
            ::tuk_impl::rudp::RudpLogWrite((level), (source), (function), __LINE__, __VA_ARGS__); \
    } while (0)
