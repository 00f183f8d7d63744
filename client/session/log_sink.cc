#include "client/session/log_sink.h"

#include <atomic>

namespace zor {
namespace api {

namespace {
// Release on install and acquire on use: a thread that sees the sink sees it built.
std::atomic<LogSink*> g_log_sink{nullptr};
}  // namespace

LogSink* SetLogSink(LogSink* sink) { return g_log_sink.exchange(sink, std::memory_order_acq_rel); }

bool LogEnabled(LogLevel level) {
    LogSink* sink = g_log_sink.load(std::memory_order_acquire);
    return sink != nullptr && sink->Enabled(level);
}

void Log(LogLevel level, const std::string& text) {
    LogSink* sink = g_log_sink.load(std::memory_order_acquire);
    if (sink != nullptr && sink->Enabled(level)) sink->Write(level, text);
}

}  // namespace api
}  // namespace zor
