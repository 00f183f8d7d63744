#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/log_sink.h"

namespace zor_test {

// Installs itself as the session log for its lifetime, at every level unless a test lowers it,
// and keeps the lines.
class CaptureLogSink : public zor::api::LogSink {
public:
    struct Line {
        zor::api::LogLevel level;
        std::string text;
    };

    CaptureLogSink();
    ~CaptureLogSink() override;

    bool Enabled(zor::api::LogLevel level) const override {
        return level <= max_level.load(std::memory_order_relaxed);
    }
    void Write(zor::api::LogLevel level, const std::string& text) override;

    std::vector<Line> Lines() const;
    // Every line joined by newlines, to search for texts that must not appear.
    std::string All() const;

    // The highest level admitted; lines above it are neither built nor kept.
    std::atomic<zor::api::LogLevel> max_level{zor::api::LogLevel::kVerbose};

private:
    zor::api::LogSink* previous_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace zor_test
