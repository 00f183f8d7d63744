/*
 * Drives the rolling log file sink through a rig whose clock the tests set by hand, then compares
 * file names, whole file contents and stderr text. Each write takes its timestamp and its dated
 * file name from that clock, so moving `rig.now` before a write is what triggers a day change or a
 * retry. Without a setting the clock stands at 2024-01-05 12:00:00.000, which the expected names
 * and lines rely on. Files are mostly read while the rig is still alive, so a written line must
 * reach the file without the sink being closed.
 */
#include "client/core/log/rolling_file_appender.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/client/core/log_test_util.h"
#include "tests/support/temp_dir.h"

namespace rolling_file_appender_test {

using zor::api::RollingFileAppenderEx;
using zor_test::Exists;
using zor_test::LocalTime;
using zor_test::ReadFile;
using zor_test::SinkRig;

const std::string kBom = "\xEF\xBB\xBF";

TEST(RollingFileAppender, NamesSplitAtTheLastDotOfTheFileName) {
    struct Case {
        const char* path;
        bool dated;
        int index;
        const char* name;
    };
    // Index 0 adds no number; a higher one goes after the date and before the extension.
    // "app.log.txt" splits into "app.log" and ".txt", so index 2 gives "app.log_2024-01-05.2.txt".
    const std::vector<Case> cases = {
        {"/var/x/app.log.txt", true, 0, "/var/x/app.log_2024-01-05.txt"},
        {"/var/x/app.log.txt", true, 2, "/var/x/app.log_2024-01-05.2.txt"},
        {"/var/x/zovuv_ori_common_log.log", true, 1,
         "/var/x/zovuv_ori_common_log_2024-01-05.1.log"},
        {"/var/x.d/app", true, 0, "/var/x.d/app_2024-01-05"},  // the dot is the directory's
        {"app", true, 3, "app_2024-01-05.3"},
        {"/var/x/app.log", false, 1, "/var/x/app.1.log"},
    };
    for (const Case& c : cases) {
        RollingFileAppenderEx::Options options;
        options.dated = c.dated;
        SinkRig rig(c.path, options);
        EXPECT_EQ(rig.sink->FileName(c.index), c.name) << c.path;
    }
}

TEST(RollingFileAppender, ByteOrderMarkOnlyAtTheStartOfANewFile) {
    zor_test::TempDir tmp;
    const std::string path = tmp.File("app.log");
    const std::string file = tmp.File("app_2024-01-05.log");
    {
        // The inner scope destroys the first sink, so the second one has to open a file that
        // already has content.
        SinkRig rig(path);
        rig.now = LocalTime(2024, 1, 5, 9, 30, 0, 7);
        rig.Write("first");
    }
    EXPECT_EQ(ReadFile(file), kBom + "2024-01-05 09:30:00.007 first\n");
    {
        SinkRig rig(path);  // a restart the same day appends
        rig.now = LocalTime(2024, 1, 5, 9, 31);
        rig.Write("second");
    }
    EXPECT_EQ(ReadFile(file),
              kBom + "2024-01-05 09:30:00.007 first\n2024-01-05 09:31:00.000 second\n");
}

TEST(RollingFileAppender, MidnightStartsTheNewDaysFileAndLeavesTheOldOne) {
    zor_test::TempDir tmp;
    SinkRig rig(tmp.File("app.log"));
    rig.now = LocalTime(2024, 12, 31, 23, 59, 59, 999);
    rig.Write("old day");
    const std::string old_file = tmp.File("app_2024-12-31.log");
    const std::string old_text = ReadFile(old_file);

    // One millisecond past 23:59:59.999 changes day, month and year at once.
    rig.now += std::chrono::milliseconds(1);
    rig.Write("new day");
    EXPECT_EQ(ReadFile(old_file), old_text);
    EXPECT_EQ(ReadFile(tmp.File("app_2025-01-01.log")), kBom + "2025-01-01 00:00:00.000 new day\n");
}

TEST(RollingFileAppender, SizeRollsShiftOlderFilesUpAndDropTheLast) {
    zor_test::TempDir tmp;
    RollingFileAppenderEx::Options options;
    // The limit is compared with what the file already holds: mark plus one line is 3 + 31 = 34,
    // under 40, so a second line still fits in; at 65 the next write rolls first.
    options.max_file_size = 40;  // a line is 31 bytes: two lines a file
    options.max_files = 3;
    SinkRig rig(tmp.File("app.log"), options);
    for (int i = 1; i <= 7; ++i) rig.Write("line-" + std::to_string(i));

    // Expected text of one file holding lines a to b; every rolled file begins with its own mark.
    auto lines = [](int a, int b) {
        std::string text = kBom;
        for (int i = a; i <= b; ++i)
            text += "2024-01-05 12:00:00.000 line-" + std::to_string(i) + "\n";
        return text;
    };
    EXPECT_EQ(ReadFile(tmp.File("app_2024-01-05.log")), lines(7, 7));
    EXPECT_EQ(ReadFile(tmp.File("app_2024-01-05.1.log")), lines(5, 6));
    EXPECT_EQ(ReadFile(tmp.File("app_2024-01-05.2.log")), lines(3, 4));
    EXPECT_FALSE(Exists(tmp.File("app_2024-01-05.3.log")));
}

TEST(RollingFileAppender, AFailedOpenIsRetriedAfterTheIntervalNotAtMidnight) {
    zor_test::TempDir tmp;
    const std::string dir = tmp.File("later");
    SinkRig rig(dir + "/app.log");
    rig.Write("lost: no directory");
    EXPECT_FALSE(Exists(dir));

    // From here an open would succeed, so only the retry interval can hold back the next write.
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    rig.now += std::chrono::milliseconds(999);
    rig.Write("lost: too soon");
    EXPECT_FALSE(Exists(dir + "/app_2024-01-05.log"));
    // Exactly 1000 ms after the failed open, the first moment a retry is expected.
    rig.now += std::chrono::milliseconds(1);
    rig.Write("kept");
    EXPECT_EQ(ReadFile(dir + "/app_2024-01-05.log"), kBom + "2024-01-05 12:00:01.000 kept\n");
}

TEST(RollingFileAppender, ARunOfFailedWritesIsToldOnceAsItBeginsAndOnceAsItEnds) {
    zor_test::TempDir tmp;
    const std::string path = tmp.File("app.log");
    // A full device: every write of the day's file fails with ENOSPC.
    ASSERT_EQ(symlink("/dev/full", tmp.File("app_2024-01-05.log").c_str()), 0);
    SinkRig rig(path);
    rig.now = LocalTime(2024, 1, 5, 23, 59);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) rig.Write("lost");
    const std::string failing = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failing, "Log file " + tmp.File("app_2024-01-05.log") +
                           " cannot be written (No space left on device): its lines are lost "
                           "until a write succeeds\n");

    rig.now = LocalTime(2024, 1, 6, 0, 0, 1);  // the next day's file can be written
    testing::internal::CaptureStderr();
    rig.Write("kept");
    rig.Write("kept too");
    // The count covers the three writes of the previous day's file, and the second successful
    // write adds no further message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Log file " + tmp.File("app_2024-01-06.log") +
                  " is written again: 3 lines were lost\n");
    EXPECT_EQ(ReadFile(tmp.File("app_2024-01-06.log")),
              kBom + "2024-01-06 00:00:01.000 kept\n2024-01-06 00:00:01.000 kept too\n");
}

}  // namespace rolling_file_appender_test
