#pragma once

#include <cstdint>
#include <string>

namespace zor {
namespace api {

// Severities of the client's common log, numbered as the `log_level` setting counts them
// (0 writes nothing, 6 everything).
enum class LogLevel : uint8_t {
    kFatal = 1,
    kError = 2,
    kWarning = 3,
    kInfo = 4,
    kDebug = 5,
    kVerbose = 6,
};

// Where session-layer lines go: the client core installs the common log here at start-up.
// Until one is installed, lines are dropped. Implementations must take calls from any thread.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual bool Enabled(LogLevel level) const = 0;
    virtual void Write(LogLevel level, const std::string& text) = 0;
};

// Installs `sink` (null: drop every line) and returns the one it replaces. The sink must stay
// alive until it is replaced and no call can still be using it.
LogSink* SetLogSink(LogSink* sink);

bool LogEnabled(LogLevel level);
void Log(LogLevel level, const std::string& text);

}  // namespace api
}  // namespace zor

// Builds the line only when it will be written: print forms are not free.
#define ZOR_SESSION_LOG(level, text)          \
    do {                                      \
        if (::zor::api::LogEnabled(level)) {  \
            ::zor::api::Log((level), (text)); \
        }                                     \
    } while (0)
