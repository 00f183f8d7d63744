#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "client/session/log_sink.h"

namespace zor_test {

// Installs itself as the session log for its lifetime, at every level, and keeps the lines.
class CaptureLogSink : public zor::api::LogSink {
public:
    struct Line {
        zor::api::LogLevel level;
        std::string text;
    };

    CaptureLogSink();
    ~CaptureLogSink() override;

    bool Enabled(zor::api::LogLevel level) const override { return true; }
    void Write(zor::api::LogLevel level, const std::string& text) override;

    std::vector<Line> Lines() const;
    // Every line joined by newlines, to search for texts that must not appear.
    std::string All() const;

private:
    zor::api::LogSink* previous_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace zor_test
