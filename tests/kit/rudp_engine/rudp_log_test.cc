/*
 * Checks the two places a log line can go, a file chosen by an environment variable and the kit
 * logger, along with the helpers that build the file name and the time. The kit logger tests skip
 * themselves when this process has the file open. The file tests start a separate process with the
 * variable set and compare what it wrote, or printed, with the expected text.
 */
#include "kit/rudp_engine/rudp_log.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kit/foundation/fresh_process.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace tuk_impl {
namespace rudp {
namespace rudp_log_test {

using testing::LogRecorder;

// "YYYY-MM-DD hh:mm:ss.u" with one to six digits of microseconds.
bool IsLogTime(const std::string& t) {
    // A 'd' stands for a digit and other characters for themselves. The shape has 20 characters,
    // so with the fraction a valid time is 21 to 26 long.
    const std::string shape = "dddd-dd-dd dd:dd:dd.";
    if (t.size() < shape.size() + 1 || t.size() > shape.size() + 6) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        const char want = i < shape.size() ? shape[i] : 'd';
        // isdigit is undefined for negative values, which a plain char can hold, hence the cast.
        if (want == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != want)
            return false;
    }
    return true;
}

TEST(RudpLogTest, FileNameTakesThePidBeforeTheLastDot) {
    struct Case {
        const char* value;
        const char* name;
    };
    // The pid goes in front of the extension, or at the end when the value has no dot, as with
    // /tmp/rudp.
    const Case cases[] = {
        {"/var/log/rudp.log", "/var/log/rudp_4242.log"},
        {"/tmp/rudp", "/tmp/rudp_4242"},
        {"/opt/ver1.2/rudp", "/opt/ver1_4242.2/rudp"},
        {"", "_4242"},
    };
    for (const Case& c : cases) EXPECT_EQ(LogFileNameWithPid(c.value, 4242), c.name) << c.value;
}

TEST(RudpLogTest, LocalTimeShowsMicrosecondsWithoutLeadingZeros) {
    // The expected seconds go through localtime_r too, so the test holds in whatever time zone it
    // runs.
    const time_t t = 1765782978;
    struct tm local;
    localtime_r(&t, &local);
    char seconds[32];
    strftime(seconds, sizeof seconds, "%F %T", &local);
    // The second argument is in nanoseconds and is cut, not rounded, to microseconds: 5000 gives
    // 5, 7999 gives 7 and 123456789 gives 123456.
    EXPECT_EQ(FormatLocalTime(t, 5000), std::string(seconds) + ".5");
    EXPECT_EQ(FormatLocalTime(t, 7999), std::string(seconds) + ".7");
    EXPECT_EQ(FormatLocalTime(t, 123456789), std::string(seconds) + ".123456");
    EXPECT_EQ(FormatLocalTime(t, 0), std::string(seconds) + ".0");
    EXPECT_TRUE(IsLogTime(GetLocalTime())) << GetLocalTime();
}

class KitLoggerSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (rudp_log_fp) GTEST_SKIP() << "TUK_RUDP_LOG_PATH is set for this process";
    }
};

TEST_F(KitLoggerSinkTest, LinesReachTheKitLoggerAboveItsLevel) {
    LogRecorder log;
    // LogRecorder starts out accepting kDebug; raising the level to kInfo drops the first of the
    // three lines below, which leaves two entries.
    log.logger().level_ = log::kInfo;
    RudpLogWrite(log::kDebug, kLogSourceStack, "Init", 12, "not %s", "passed");
    RudpLogWrite(log::kWarn, kLogSourceStack, "Init", 34, "port %d taken", 9);
    // Too long on purpose: the 600 characters arrive cut to the first 511, and the entry is still
    // logged.
    const std::string long_text(600, 'z');
    RudpLogWrite(log::kError, kLogSourceEngine, "Connect", 56, "%s", long_text.c_str());

    const auto entries = log.logger().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, log::kWarn);
    EXPECT_EQ(entries[0].code, 0u);
    EXPECT_EQ(entries[0].module, "stack_udp_socket");
    EXPECT_EQ(entries[0].function, "Init");
    EXPECT_EQ(entries[0].line, 34u);
    EXPECT_EQ(entries[0].summary, "rudp_engine log");
    EXPECT_EQ(entries[0].detail, "port 9 taken");
    EXPECT_EQ(entries[1].module, "rudp_engine_impl");
    EXPECT_EQ(entries[1].detail, std::string(511, 'z'));
}

TEST_F(KitLoggerSinkTest, MacroNamesTheCallingFunctionAndKeepsErrno) {
    LogRecorder log;
    errno = EADDRINUSE;
    TUK_RUDP_LOG(log::kInfo, kLogSourceSocket, "x=%d", 1);
    // Checked straight after the macro, before another library call can change errno.
    EXPECT_EQ(errno, EADDRINUSE);
    const auto entries = log.logger().entries();
    ASSERT_EQ(entries.size(), 1u);
    // TestBody is the method that gtest generates around the code of a TEST_F.
    EXPECT_EQ(entries[0].function, "TestBody");
    EXPECT_EQ(entries[0].detail, "x=1");
}

TEST_F(KitLoggerSinkTest, WithoutEitherSinkNothingIsWritten) {
    // Both globals are shared by the whole process, so the old values are kept and put back for
    // the tests that follow.
    log::Logger* saved = log::g_logger;
    log::g_logger = nullptr;
    const uint32_t saved_min = log::g_log_min_level;
    log::g_log_min_level = 0;
    zor_test::StderrCapture err;
    zor_test::StdoutCapture out;
    RudpLogWrite(log::kError, kLogSourceStack, "Init", 1, "lost");
    EXPECT_EQ(out.Finish(), "");
    EXPECT_EQ(err.Finish(), "");
    log::g_log_min_level = saved_min;
    log::g_logger = saved;
}

std::vector<std::string> Lines(const std::string& path) {
    // A file that cannot be opened yields an empty list, which the caller's size check then
    // reports.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Pad(const std::string& s, size_t width) {
    // Text longer than the width is kept whole; "Init" padded to 25 gains 21 spaces.
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// The file opens at load time, so these run in a process of their own with the variable set.
TEST(RudpLogFileTest, FileTakesEveryLevelInTheKitFileFormat) {
    zor_test::TempDir dir;
    ZOR_FRESH_PROCESS({{"TUK_RUDP_LOG_PATH", dir.File("r.log")}});
    ASSERT_NE(rudp_log_fp, nullptr);
    const std::string value = std::getenv("TUK_RUDP_LOG_PATH");
    const std::string path = LogFileNameWithPid(value, getpid());
    // The 6 counts "r_" and ".log", so a four-digit pid compares the last 10 characters of the
    // path.
    EXPECT_EQ(path.substr(path.size() - 6 - std::to_string(getpid()).size()),
              "r_" + std::to_string(getpid()) + ".log");

    // The file has no level filter, whatever the kit logger says.
    LogRecorder log;
    log.logger().level_ = log::kError;
    RudpLogWrite(log::kDebug, kLogSourceStack, "Init", 7, "debug %d", 1);
    RudpLogWrite(log::kWarn, kLogSourceSocket, "GetNextHopMac", 1234, "warn %s", "two");
    EXPECT_TRUE(log.logger().entries().empty());

    // The file is read back in the process that wrote it, with no close in between, so each line
    // must have reached the file when its write returned.
    const auto lines = Lines(path);
    ASSERT_EQ(lines.size(), 2u);
    const std::string want[] = {
        " | " + Pad("stack_udp_socket", 20) + " | Function: " + Pad("Init", 25) +
            "| Line: 7    | Debug: debug 1",
        " | " + Pad("rudp_socket", 20) + " | Function: " + Pad("GetNextHopMac", 25) +
            "| Line: 1234 | Warnning: warn two",
    };
    for (size_t i = 0; i < 2; ++i) {
        // "@@ ", the time padded to 25 characters, then the fixed fields.
        const std::string& line = lines[i];
        // rfind with position 0 can only match at the start, which makes it a prefix test.
        ASSERT_EQ(line.rfind("@@ ", 0), 0u) << line;
        const size_t end = line.find(" | ");
        ASSERT_NE(end, std::string::npos) << line;
        const std::string time = line.substr(3, end - 3);
        EXPECT_GE(time.size(), 25u) << line;  // 26 with six digits of microseconds
        // The padding has to go first, since IsLogTime accepts no spaces at the end: a time ending
        // in ".5" has 21 characters and 4 spaces after it.
        EXPECT_TRUE(IsLogTime(time.substr(0, time.find_last_not_of(' ') + 1))) << line;
        EXPECT_EQ(line.substr(end), want[i]);
    }
}

TEST(RudpLogFileTest, FailedOpenPrintsTheSystemErrorOnStdout) {
    // The test runs itself again by name, and the child takes this branch instead of starting
    // another. If the test is renamed, the string given to RunSelf must change with it.
    if (zor_test::InChild()) {
        EXPECT_EQ(rudp_log_fp, nullptr);
        return;
    }
    const auto r = zor_test::RunSelf("RudpLogFileTest.FailedOpenPrintsTheSystemErrorOnStdout",
                                     {{"TUK_RUDP_LOG_PATH", "/nonexistent_zor_dir/r.log"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The message must be the very first output, ahead of what gtest prints, because the open is
    // tried while the program loads.
    EXPECT_EQ(r.out.rfind("No such file or directory\n", 0), 0u) << r.out;
}

}  // namespace rudp_log_test
}  // namespace rudp
}  // namespace tuk_impl
