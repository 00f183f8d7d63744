/*
 * Checks the client's logs from the outside, by reading back the files they write, and the two
 * line formatters directly on a hand-made spdlog record. Setup is tried once on an impossible path
 * and then for real, twice over on the same path, to show that repeating it does not duplicate
 * lines. Messages then go in through both the client's macros and the session layer's, and both
 * must end up in the one common file.
 */
#include "client/core/log/client_log.h"

#include <dirent.h>
#include <stdlib.h>
#include <time.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <spdlog/details/log_msg.h>

#include "client/core/log/log_formatters.h"
#include "client/session/log_sink.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"

namespace client_log_test {

using testing::HasSubstr;
using testing::MatchesRegex;
using zor::api::LogLevel;

// Everything written to the files of one directory, oldest name first.
std::string ReadAll(const std::string& dir) {
    // Names are collected and sorted first because readdir gives no order. Skipping names with a
    // leading dot also drops the "." and ".." entries, and a directory that cannot be opened
    // yields an empty text.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) text += zor_test::ReadFile(dir + "/" + n);
    return text;
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Counts how often a log argument was really evaluated. Built passes its text through unchanged,
// so a count of 0 shows that a filtered statement never computed its operands.
int g_built = 0;
const char* Built(const char* text) {
    ++g_built;
    return text;
}

TEST(LogFormatters, CommonAndIndicatorLineShapes) {
    // The expected text holds a clock time, so the zone is pinned: 1704447000007 ms is
    // 09:30:00.007 on 2024-01-05 in UTC. The tzset call makes the C library take up the changed
    // variable.
    setenv("TZ", "UTC", 1);
    tzset();
    spdlog::details::log_msg msg(spdlog::source_loc{"f.cc", 88, "Login"}, "common",
                                 spdlog::level::warn, "text");
    msg.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1704447000007));
    msg.thread_id = 4711;
    spdlog::memory_buf_t out;
    zor::api::TxtFormatter().format(msg, out);
    EXPECT_EQ(fmt::to_string(out), "2024-01-05 09:30:00.007 WARN  [4711] [Login@88] text\n");
    // The buffer is reused, and without emptying it the first line would still stand before the
    // second.
    out.clear();
    zor::api::TimeMessageFormatter().format(msg, out);
    EXPECT_EQ(fmt::to_string(out), "2024-01-05 09:30:00.007 text\n");
    unsetenv("TZ");
    tzset();
}

TEST(ClientLog, SetUpFailsWhenTheDirectoryCannotBeMade) {
    zor_test::TempDir tmp;
    // A path below a regular file cannot be created whatever rights the test runs with, so this
    // fails for root as well.
    const std::string path = tmp.Write("plain", "") + "/sub/app.log";  // under a regular file
    zor_test::StdoutCapture out;
    EXPECT_FALSE(zor::api::InitTxtFileLog(path, 4, "ZORZovuvORI", true));
    EXPECT_THAT(out.Finish(),
                HasSubstr("Init ZORZovuvORI File Log Failure. log_path: " + path + " what: "));
}

// The logs are process-wide: this is the one test that sets them up.
TEST(ClientLog, WritesAdmittedLinesOnceAndServesTheSessionLayer) {
    zor_test::TempDir common, indicator;
    {
        zor_test::StdoutCapture out;
        ASSERT_TRUE(zor::api::InitTxtFileLog(common.File("common.log"), 4, "ZORZovuvORI", true));
        ASSERT_TRUE(zor::api::InitTxtFileLog(common.File("common.log"), 4, "ZORZovuvORI", true));
        // The file name does not stay "common.log": the stem is followed by an underscore and
        // more, which is why the files are later read by directory and not by name.
        EXPECT_THAT(out.Finish(), HasSubstr("Init ZORZovuvORI Log Success ! file_path:" +
                                            common.File("common_")));
    }
    // A null C string among the operands must come out as "(null)", and the pieces are joined with
    // no separators of their own.
    ZOR_LOG_INFO << "info " << 42 << ' ' << static_cast<const char*>(nullptr) << ' ' << 1.5;
    ZOR_LOG_DEBUG << Built("debug");
    ZOR_SESSION_LOG(LogLevel::kWarning, "from the session layer");
    ZOR_SESSION_LOG(LogLevel::kDebug, Built("session debug"));
    EXPECT_EQ(g_built, 0);

    const std::string text = ReadAll(common.path());
    // The files begin with the UTF-8 byte order mark, ahead of the first banner.
    EXPECT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0);
    // Each of the two setups wrote its banner, yet the lines logged afterwards appear once.
    EXPECT_EQ(Occurrences(text,
                          "------------------------------ Init ZORZovuvORI Log Success ! "
                          "------------------------------\n"),
              2u);
    // Added once, written once, however often the log is set up.
    EXPECT_EQ(Occurrences(text, "info 42 (null) 1.5\n"), 1u);
    // The session layer's warning is the only one logged, so one "WARN" shows that its level
    // survived the way into the common log.
    EXPECT_EQ(Occurrences(text, "WARN  ["), 1u);
    EXPECT_EQ(Occurrences(text, "] from the session layer\n"), 1u);
    EXPECT_EQ(Occurrences(text, "debug"), 0u);

    // This log gets a directory of its own, so ReadAll returns nothing from the common one.
    ASSERT_TRUE(
        zor::api::InitTimeMessageFileLog(indicator.File("indicator.log"), "ZORZovuvORI", true));
    ZOR_INDICATOR_LOG << "{\"snapshot\":1}";
    // MatchesRegex must match the whole text, so the file holds exactly one mark, one banner and
    // one message. It is read right after logging, with no flush or shutdown in between, so the
    // line must already be in the file.
    EXPECT_THAT(
        ReadAll(indicator.path()),
        MatchesRegex("\xEF\xBB\xBF[-0-9]{10} [:0-9]{8}\\.[0-9]{3} -+ Init ZORZovuvORI Log "
                     "Success ! -+\n[-0-9]{10} [:0-9]{8}\\.[0-9]{3} \\{\"snapshot\":1\\}\n"));
}

}  // namespace client_log_test
