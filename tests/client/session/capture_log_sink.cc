/*
 * Captures log output while an instance lives: construction installs it as the sink, writes are
 * collected under a mutex, and destruction restores the previous sink, so nested instances must
 * end in reverse order.
 */
#include "tests/client/session/capture_log_sink.h"

namespace zor_test {

CaptureLogSink::CaptureLogSink() : previous_(zor::api::SetLogSink(this)) {}

CaptureLogSink::~CaptureLogSink() { zor::api::SetLogSink(previous_); }

void CaptureLogSink::Write(zor::api::LogLevel level, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({level, text});
}

// Returns a copy, so the caller can read it without the lock while logging goes on.
std::vector<CaptureLogSink::Line> CaptureLogSink::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::string CaptureLogSink::All() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const Line& line : lines_) all += line.text + "\n";
    return all;
}

}  // namespace zor_test
