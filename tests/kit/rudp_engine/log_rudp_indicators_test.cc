// The process's indicator log. The logger is disabled for good once the last engine leaves it,
// so each test that starts engines runs in a process of its own.
#include "kit/rudp_engine/log_rudp_indicators.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cctype>
#include <chrono>

#include "kit/rudp_engine/rudp_log.h"
#include "tests/kit/foundation/fresh_process.h"
#include "tests/kit/rudp_engine/recording_engine.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/temp_dir.h"

namespace tuk_impl {
namespace rudp {
namespace log_rudp_indicators_test {

using testing::FakeEngineBag;
using testing::FakeSockets;

TEST(LogRudpIndicatorsTest, TimeStampInTheLibrarysDefaultForm) {
    using namespace boost::posix_time;
    const ptime t(boost::gregorian::date(2026, 12, 15), hours(7) + minutes(16) + seconds(18));
    EXPECT_EQ(FormatIndicatorTime(t), "2026-Dec-15 07:16:18");
    EXPECT_EQ(FormatIndicatorTime(t + microseconds(512345)), "2026-Dec-15 07:16:18.512345");
    EXPECT_EQ(FormatIndicatorTime(t + microseconds(5)), "2026-Dec-15 07:16:18.000005");
}

TEST(LogRudpIndicatorsTest, FileNameCarriesTheProcessId) {
    EXPECT_EQ(LogFileNameWithPid("/data/ind", 9), "/data/ind_9");
    EXPECT_EQ(LogFileNameWithPid("/tmp/ind.log", 77), "/tmp/ind_77.log");
    EXPECT_EQ(LogFileNameWithPid("", 9), "_9");
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    for (int i = 0; i < testing::ScaledMs(ms) * 2; ++i) {
        if (done()) return true;
        usleep(500);
    }
    return done();
}

off_t SizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// "2026-Dec-15 07:16:18[.512345] " then the document.
bool StartsWithRecord(const std::string& text) {
    const std::string shape = "dddd-Aaa-dd dd:dd:dd";
    if (text.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool ok = shape[i] == 'd'   ? std::isdigit(c)
                        : shape[i] == 'A' ? std::isupper(c)
                        : shape[i] == 'a' ? std::islower(c)
                                          : c == static_cast<unsigned char>(shape[i]);
        if (!ok) return false;
    }
    size_t at = shape.size();
    if (text[at] == '.') {
        for (size_t i = 1; i <= 6; ++i)
            if (!std::isdigit(static_cast<unsigned char>(text[at + i]))) return false;
        at += 7;
    }
    const std::string document = " {\n    \"UdpEngine\"";
    return text.compare(at, document.size(), document) == 0;
}

bool HasThread(const char* name) {
    for (const std::string& n : testing::ThreadNames())
        if (n == name) return true;
    return false;
}

TEST(LogRudpIndicatorsTest, LogsStartedEnginesUntilTheLastStops) {
    zor_test::TempDir dir;
    ZOR_FRESH_PROCESS({{"TUK_RUDP_LOG_IND_FILE_PATH", dir.File("ind.log")}});
    const std::string path =
        LogFileNameWithPid(std::getenv("TUK_RUDP_LOG_IND_FILE_PATH"), static_cast<long>(getpid()));
    FakeSockets fake;
    auto first = testing::MakeRecordingEngine(FakeEngineBag());
    first->Start(Property());
    EXPECT_TRUE(g_log_rudp_indicators->enabled());
    EXPECT_EQ(g_log_rudp_indicators->reg_count_.load(), 1u);
    // The first pass runs as the thread starts. The stream may reach the file in pieces, so
    // the wait is for a whole record: each ends with an empty line.
    ASSERT_TRUE(WaitFor(
        [&] { return zor_test::ReadFile(path).find("}\n\n") != std::string::npos; }, 10000))
        << path;
    EXPECT_TRUE(HasThread("tuk-rudp-ind"));
    const std::string text = zor_test::ReadFile(path);
    EXPECT_TRUE(StartsWithRecord(text)) << text;
    EXPECT_NE(text.find("\"Connection\""), std::string::npos) << text;

    // Leaving does not wait out the 3-second sleep.
    const auto before = std::chrono::steady_clock::now();
    first->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, zor_test::Scaled(std::chrono::seconds(2)));
    EXPECT_FALSE(g_log_rudp_indicators->enabled());
    EXPECT_FALSE(HasThread("tuk-rudp-ind"));

    // Disabled for good: a later engine is never logged.
    const off_t size = SizeOf(path);
    auto second = testing::MakeRecordingEngine(FakeEngineBag());
    second->Start(Property());
    EXPECT_EQ(g_log_rudp_indicators->engines_.count(second.get()), 1u);
    usleep(100 * 1000);
    EXPECT_FALSE(HasThread("tuk-rudp-ind"));
    second->Stop();
    EXPECT_EQ(SizeOf(path), size);
}

TEST(LogRudpIndicatorsTest, WithoutTheVariableNothingIsWritten) {
    zor_test::TempDir dir;
    ZOR_FRESH_PROCESS();
    ASSERT_EQ(std::getenv("TUK_RUDP_LOG_IND_FILE_PATH"), nullptr);
    FakeSockets fake;
    auto engine = testing::MakeRecordingEngine(FakeEngineBag());
    engine->Start(Property());
    EXPECT_EQ(g_log_rudp_indicators->reg_count_.load(), 1u);
    EXPECT_FALSE(HasThread("tuk-rudp-ind"));
    engine->Stop();
    // A stop after a stop, and the deletion after it, leave the count alone.
    engine->Stop();
    EXPECT_EQ(g_log_rudp_indicators->reg_count_.load(), 0u);
    EXPECT_FALSE(g_log_rudp_indicators->enabled());
}

}  // namespace log_rudp_indicators_test
}  // namespace rudp
}  // namespace tuk_impl
