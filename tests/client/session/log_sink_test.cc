/*
 * Checks that log lines reach a sink only while it is installed and only at levels it accepts, and
 * that the macro skips building text nobody will write. Lower level values are the more severe
 * ones.
 */
#include "client/session/log_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace log_sink_test {

using zor::api::LogLevel;

// Writes what is at or above its level, as the common log does with `log_level`.
class LevelSink : public zor::api::LogSink {
public:
    explicit LevelSink(LogLevel level) : level_(level) {}
    bool Enabled(LogLevel level) const override { return level <= level_; }
    void Write(LogLevel level, const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;

private:
    LogLevel level_;
};

std::string Built(int* count, const char* text) {
    ++*count;
    return text;
}

TEST(LogSink, LinesGoToTheInstalledSinkAtItsLevelsOnly) {
    int built = 0;
    ZOR_SESSION_LOG(LogLevel::kError, Built(&built, "dropped: no sink yet"));
    EXPECT_EQ(built, 0);

    LevelSink sink(LogLevel::kInfo);
    zor::api::LogSink* previous = zor::api::SetLogSink(&sink);
    ZOR_SESSION_LOG(LogLevel::kWarning, Built(&built, "warning"));
    ZOR_SESSION_LOG(LogLevel::kDebug, Built(&built, "debug"));  // not even built
    zor::api::Log(LogLevel::kInfo, "info");
    zor::api::Log(LogLevel::kVerbose, "verbose");
    // SetLogSink returns the sink it replaces, which proves the test's own was still installed. It
    // must be taken out before it goes out of scope.
    EXPECT_EQ(zor::api::SetLogSink(previous), &sink);
    zor::api::Log(LogLevel::kFatal, "after removal");

    // Only the warning was built through the macro; the plain Log calls pass literals.
    EXPECT_EQ(built, 1);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"warning", "info"}));
}

}  // namespace log_sink_test
