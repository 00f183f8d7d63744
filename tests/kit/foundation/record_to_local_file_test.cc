#include "kit/foundation/record_to_local_file.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "tests/kit/foundation/local_time.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace tuk_impl {
namespace record_to_local_file_test {

using std::chrono::system_clock;
using zor_test::ReadFile;

using test::LocalTime;

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Every file of `dir` by name, with its content.
std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : boost::filesystem::directory_iterator(dir))
        out[entry.path().filename().string()] = ReadFile(entry.path().string());
    return out;
}

// The kit warnings in `err`, each as "<level> <name> <module> <function> <line> <code> | ...".
std::vector<std::string> Warnings(const std::string& err) {
    static const std::regex line(R"(@ \S+ \S+ \S+ \d+ \d+ (.*)\n)");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator();
         ++it)
        out.push_back((*it)[1]);
    return out;
}

// The warning of records lost while no file is open, before their count.
const std::string kLostWarning =
    "3 Warn RecordToLocalFile Record 279 10007 | Record local file is not opened | records lost: ";

class RecordToLocalFileTest : public zor_test::TempDirTest {
protected:
    void SetUp() override { unsetenv("IO_LOG_ROTATE_SIZE"); }
    void TearDown() override { unsetenv("IO_LOG_ROTATE_SIZE"); }

    RecordToLocalFile::Clock clock() {
        return [this] { return now_; };
    }
    std::string Path(const std::string& name) const { return tmp_.File(name); }

    system_clock::time_point now_ = LocalTime(2024, 3, 5, 9, 30, 1, 4211);
};

TEST_F(RecordToLocalFileTest, DatedPaths) {
    struct Case {
        std::string configured, dated;
    };
    const std::vector<Case> cases = {
        {"x.log", "x_2024-03-05.log"},
        {"plain", "plain_2024-03-05"},
        {"a.b.log", "a.b_2024-03-05.log"},
        {"dir.d/noext", "dir.d/noext_2024-03-05"},  // a dot in the directory is not an extension
        {"new/nested/j.txt", "new/nested/j_2024-03-05.txt"},
    };
    for (const auto& c : cases) {
        RecordToLocalFile sink(Path(c.configured), clock());
        ASSERT_TRUE(sink.Init()) << c.configured;
        EXPECT_EQ(sink.file_path(), Path(c.dated));
        EXPECT_TRUE(Exists(Path(c.dated)));
        EXPECT_EQ(sink.rotate_size(), 0);
    }

    // A name without a directory lives in the working directory.
    const std::string dir = tmp_.path();
    auto child = zor_test::RunInChild([dir] {
        if (chdir(dir.c_str()) != 0) return 2;
        RecordToLocalFile sink("rel.log", [] { return LocalTime(2024, 3, 5, 12, 0, 0); });
        return sink.Init() && sink.Record("r") ? 0 : 3;
    });
    EXPECT_EQ(child.exit_code, 0) << child.err;
    EXPECT_TRUE(Exists(Path("rel_2024-03-05.log")));
}

TEST_F(RecordToLocalFileTest, LineFormat) {
    RecordToLocalFile sink(Path("x.log"), clock());
    EXPECT_EQ(sink.GetLocalTime(), "2024-03-05 09:30:01.004211");
    EXPECT_EQ(sink.GetFormatLocalTime("_%Y-%m-%d"), "_2024-03-05");
    ASSERT_TRUE(sink.Init());
    EXPECT_TRUE(sink.Record("hello world"));
    now_ += std::chrono::seconds(1);
    EXPECT_TRUE(sink.Record(""));
    EXPECT_EQ(ReadFile(Path("x_2024-03-05.log")),
              "2024-03-05 09:30:01.004211 msg : hello world\n"
              "2024-03-05 09:30:02.004211 msg : \n");
}

// Each line's time is the clock's at that record, to the microsecond, whether the clock stays
// within a second, moves on, goes back or passes midnight, either way; the line lands in the
// file of the date it shows.
TEST_F(RecordToLocalFileTest, LineTimesFollowTheClock) {
    RecordToLocalFile sink(Path("x.log"), clock());
    ASSERT_TRUE(sink.Init());
    const std::vector<std::pair<system_clock::time_point, std::string>> cases = {
        {LocalTime(2024, 3, 5, 9, 30, 1, 4211), "2024-03-05 09:30:01.004211"},
        {LocalTime(2024, 3, 5, 9, 30, 1, 999999), "2024-03-05 09:30:01.999999"},
        {LocalTime(2024, 3, 5, 9, 30, 2, 0), "2024-03-05 09:30:02.000000"},
        {LocalTime(2024, 3, 5, 9, 30, 1, 7), "2024-03-05 09:30:01.000007"},
        {LocalTime(2024, 3, 5, 23, 59, 59, 999999), "2024-03-05 23:59:59.999999"},
        {LocalTime(2024, 3, 6, 0, 0, 0, 0), "2024-03-06 00:00:00.000000"},
        {LocalTime(2024, 3, 6, 0, 0, 0, 10), "2024-03-06 00:00:00.000010"},
        {LocalTime(2024, 3, 5, 23, 59, 59, 5), "2024-03-05 23:59:59.000005"},  // set back
        {LocalTime(2024, 3, 6, 0, 0, 1, 0), "2024-03-06 00:00:01.000000"},
    };
    std::map<std::string, std::string> want;
    for (const auto& [at, text] : cases) {
        now_ = at;
        ASSERT_TRUE(sink.Record("r"));
        want["x_" + text.substr(0, 10) + ".log"] += text + " msg : r\n";
    }
    EXPECT_EQ(Files(tmp_.path()), want);
}

// The first line of a new day starts that day's file, with rotation on or off, from Record and
// from lines held by Append: held lines go to their own day's file, also when written by a
// Flush after midnight or by one that holds lines of two days.
TEST_F(RecordToLocalFileTest, EachDaysLinesLandInThatDaysFileOnly) {
    struct Case {
        bool rotate, append;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false},
                         Case{true, true}}) {
        SCOPED_TRACE(std::string(c.rotate ? "rotation on, " : "rotation off, ") +
                     (c.append ? "Append" : "Record"));
        if (c.rotate) setenv("IO_LOG_ROTATE_SIZE", "1000000", 1);  // no rotation for size
        zor_test::TempDir dir;
        dir.Write("x_2024-03-05_2.log", "p5\n");
        system_clock::time_point now = LocalTime(2024, 3, 5, 23, 59, 59, 999998);
        RecordToLocalFile sink(dir.File("x.log"), [&now] { return now; });
        ASSERT_TRUE(sink.Init());
        // Another process of the same path is ahead of this one.
        dir.Write("x_2024-03-06.log", "other\n");
        dir.Write("x_2024-03-06_0.log", "p6\n");
        auto line = [&](system_clock::time_point at, const std::string& text) {
            now = at;
            return c.append ? sink.Append(text) : sink.Record(text);
        };

        ASSERT_TRUE(line(LocalTime(2024, 3, 5, 23, 59, 59, 999998), "a1"));
        ASSERT_TRUE(line(LocalTime(2024, 3, 5, 23, 59, 59, 999999), "a2"));
        now = LocalTime(2024, 3, 6, 0, 0, 0);
        EXPECT_EQ(sink.Flush(), 0u);
        const std::string day1 =
            "2024-03-05 23:59:59.999998 msg : a1\n2024-03-05 23:59:59.999999 msg : a2\n";
        EXPECT_EQ(ReadFile(dir.File("x_2024-03-05.log")), day1) << "changed at the next line";

        ASSERT_TRUE(line(LocalTime(2024, 3, 6, 0, 0, 0), "b1"));
        ASSERT_TRUE(line(LocalTime(2024, 3, 6, 23, 59, 59, 999999), "b2"));
        ASSERT_TRUE(line(LocalTime(2024, 3, 7, 0, 0, 0), "c1"));
        ASSERT_TRUE(line(LocalTime(2024, 3, 7, 0, 0, 0, 1), "c2"));
        EXPECT_EQ(sink.Flush(), 0u);
        EXPECT_EQ(sink.file_path(), dir.File("x_2024-03-07.log"));

        const std::string day2 = "other\n2024-03-06 00:00:00.000000 msg : b1\n"
                                 "2024-03-06 23:59:59.999999 msg : b2\n";
        const std::string day3 =
            "2024-03-07 00:00:00.000000 msg : c1\n2024-03-07 00:00:00.000001 msg : c2\n";
        // With rotation a day's live file moves to its next free index; it keeps its name else.
        const std::map<std::string, std::string> want =
            c.rotate ? std::map<std::string, std::string>{{"x_2024-03-05_2.log", "p5\n"},
                                                          {"x_2024-03-05_3.log", day1},
                                                          {"x_2024-03-06_0.log", "p6\n"},
                                                          {"x_2024-03-06_1.log", day2},
                                                          {"x_2024-03-07.log", day3}}
                     : std::map<std::string, std::string>{{"x_2024-03-05_2.log", "p5\n"},
                                                          {"x_2024-03-05.log", day1},
                                                          {"x_2024-03-06_0.log", "p6\n"},
                                                          {"x_2024-03-06.log", day2},
                                                          {"x_2024-03-07.log", day3}};
        EXPECT_EQ(Files(dir.path()), want);
        unsetenv("IO_LOG_ROTATE_SIZE");
    }
}

// The line that passes midnight reads the clock once for its stamp and its file: a clock that
// moves on at every reading never puts a line in the other day's file, wherever midnight falls
// among a line's readings.
TEST_F(RecordToLocalFileTest, ALineAndItsFileShareOneTime) {
    for (const bool rotate : {false, true}) {
        for (const bool append : {false, true}) {
            for (int offset = 0; offset < 4; ++offset) {
                SCOPED_TRACE(std::string(rotate ? "rotation on, " : "rotation off, ") +
                             (append ? "Append, " : "Record, ") + std::to_string(offset));
                if (rotate) setenv("IO_LOG_ROTATE_SIZE", "1000000", 1);
                zor_test::TempDir dir;
                system_clock::time_point now = LocalTime(2024, 3, 5, 23, 59, 59, 999980 + offset);
                RecordToLocalFile sink(dir.File("x.log"), [&now] {
                    now += std::chrono::microseconds(1);
                    return now;
                });
                ASSERT_TRUE(sink.Init());
                for (int i = 0; i < 20; ++i)
                    ASSERT_TRUE(append ? sink.Append("r") : sink.Record("r"));
                EXPECT_EQ(sink.Flush(), 0u);
                size_t lines = 0;
                for (const auto& [name, text] : Files(dir.path())) {
                    std::istringstream in(text);
                    for (std::string line; std::getline(in, line); ++lines)
                        EXPECT_EQ(line.substr(0, 10), name.substr(2, 10)) << name << ": " << line;
                }
                EXPECT_EQ(lines, 20u);
                EXPECT_TRUE(Exists(dir.File("x_2024-03-06.log")));
                unsetenv("IO_LOG_ROTATE_SIZE");
            }
        }
    }
}

// A local day is not always 24 hours long: the day that springs forward has 23, the one that
// falls back 25, and each ends at its own midnight (with rotation on, a change of day too
// early would move the live file under the same date). The time zone is the child's, with its
// rules written out.
TEST_F(RecordToLocalFileTest, ADayEndsAtItsLocalMidnightAcrossADstChange) {
    const std::string path = Path("x.log");
    auto child = zor_test::RunInChild(
        [path] {
            tzset();
            system_clock::time_point now;
            auto lines = [&](std::vector<std::pair<system_clock::time_point, const char*>> at) {
                RecordToLocalFile sink(path, [&now] { return now; });
                now = at.front().first;
                if (!sink.Init()) return false;
                for (const auto& [when, text] : at) {
                    now = when;
                    if (!sink.Record(text)) return false;
                }
                return true;
            };
            if (!lines({{LocalTime(2024, 3, 31, 12, 0, 0), "s1"},
                        {LocalTime(2024, 3, 31, 23, 59, 59), "s2"},
                        {LocalTime(2024, 4, 1, 0, 0, 30), "s3"}}))
                return 2;
            setenv("IO_LOG_ROTATE_SIZE", "1000000", 1);
            if (!lines({{LocalTime(2024, 10, 27, 12, 0, 0), "f1"},
                        {LocalTime(2024, 10, 27, 23, 30, 0), "f2"},
                        {LocalTime(2024, 10, 28, 0, 0, 30), "f3"}}))
                return 3;
            return 0;
        },
        {{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(Files(tmp_.path()),
              (std::map<std::string, std::string>{
                  {"x_2024-03-31.log",
                   "2024-03-31 12:00:00.000000 msg : s1\n2024-03-31 23:59:59.000000 msg : s2\n"},
                  {"x_2024-04-01.log", "2024-04-01 00:00:30.000000 msg : s3\n"},
                  {"x_2024-10-27_0.log",
                   "2024-10-27 12:00:00.000000 msg : f1\n2024-10-27 23:30:00.000000 msg : f2\n"},
                  {"x_2024-10-28.log", "2024-10-28 00:00:30.000000 msg : f3\n"}}));
}

// A new day's file that cannot be opened loses its lines as an unopened file does (one
// warning, counts at most once a second), and each later line tries it again.
TEST_F(RecordToLocalFileTest, ADaysFileThatCannotBeOpenedIsTriedAgain) {
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "Append" : "Record");
        zor_test::TempDir dir;
        system_clock::time_point now = LocalTime(2024, 3, 5, 23, 59, 59);
        auto line = [&](RecordToLocalFile& sink, const std::string& text) {
            return append ? sink.Append(text) : sink.Record(text);
        };
        const std::string next_day = dir.File("x_2024-03-06.log");
        zor_test::StderrCapture capture;
        {
            RecordToLocalFile sink(dir.File("x.log"), [&now] { return now; });
            ASSERT_TRUE(sink.Init());
            ASSERT_TRUE(line(sink, "a"));
            ASSERT_EQ(mkdir(next_day.c_str(), 0755), 0);
            now = LocalTime(2024, 3, 6, 0, 0, 0);
            EXPECT_FALSE(line(sink, "b"));
            EXPECT_FALSE(line(sink, "c"));  // within the second: counted, not told
            ASSERT_EQ(rmdir(next_day.c_str()), 0);
            EXPECT_TRUE(line(sink, "d"));
            EXPECT_EQ(sink.Flush(), 0u);
        }
        EXPECT_EQ(Warnings(capture.Finish()),
                  (std::vector<std::string>{"3 Warn RecordToLocalFile ChangeFile 243 10005 | "
                                            "Cannot open the record Local file | file_path: <" +
                                                next_day + ">",
                                            kLostWarning + "1", kLostWarning + "1"}));
        EXPECT_EQ(Files(dir.path()),
                  (std::map<std::string, std::string>{
                      {"x_2024-03-05.log", "2024-03-05 23:59:59.000000 msg : a\n"},
                      {"x_2024-03-06.log", "2024-03-06 00:00:00.000000 msg : d\n"}}));
    }
}

TEST_F(RecordToLocalFileTest, AppendsToAnExistingFile) {
    tmp_.Write("x_2024-03-05.log", "earlier\n");
    RecordToLocalFile sink(Path("x.log"), clock());
    ASSERT_TRUE(sink.Init());
    ASSERT_TRUE(sink.Record("later"));
    EXPECT_EQ(ReadFile(Path("x_2024-03-05.log")),
              "earlier\n2024-03-05 09:30:01.004211 msg : later\n");
}

TEST_F(RecordToLocalFileTest, RotationContinuesAfterTheHighestIndex) {
    setenv("IO_LOG_ROTATE_SIZE", "1000", 1);
    tmp_.Write("x_2024-03-05_0.log", "old0");
    tmp_.Write("x_2024-03-05_3.log", "old3");
    // Not part of today's series.
    tmp_.Write("x_2024-03-04_9.log", "");
    tmp_.Write("x_2024-03-05_8.logx", "");
    tmp_.Write("xx_2024-03-05_8.log", "");
    tmp_.Write("x_2024-03-05_a.log", "");
    ASSERT_EQ(mkdir(Path("x_2024-03-05_11.log").c_str(), 0755), 0);

    RecordToLocalFile sink(Path("x.log"), clock());
    ASSERT_TRUE(sink.Init());
    EXPECT_EQ(sink.rotate_size(), 1000);
    EXPECT_EQ(sink.next_index(), 4u);

    const std::string text(100, 'a');                            // 134 bytes a line
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(sink.Record(text));  // 1072 bytes: past the size
    EXPECT_FALSE(Exists(Path("x_2024-03-05_4.log"))) << "rotates on the next record";
    ASSERT_TRUE(sink.Record("next"));
    EXPECT_EQ(ReadFile(Path("x_2024-03-05_4.log")).size(), 8u * 134);
    EXPECT_EQ(ReadFile(Path("x_2024-03-05.log")), "2024-03-05 09:30:01.004211 msg : next\n");
    EXPECT_EQ(ReadFile(Path("x_2024-03-05_3.log")), "old3");
    EXPECT_EQ(sink.next_index(), 5u);
}

TEST_F(RecordToLocalFileTest, RotationSizes) {
    struct Case {
        const char* value;
        int64_t size;
    };
    // 64 bits hold sizes of 2 GiB and more; text that is no number leaves rotation off.
    const std::vector<Case> cases = {
        {"1000", 1000}, {"3000000000", 3000000000LL}, {"abc", 0}, {"-5", -5}, {"", 0}};
    for (const auto& c : cases) {
        setenv("IO_LOG_ROTATE_SIZE", c.value, 1);
        RecordToLocalFile sink(Path("s.log"), clock());
        ASSERT_TRUE(sink.Init());
        EXPECT_EQ(sink.rotate_size(), c.size) << c.value;
    }
}

TEST_F(RecordToLocalFileTest, FileNameIsTakenLiterallyInTheSeries) {
    setenv("IO_LOG_ROTATE_SIZE", "10", 1);
    tmp_.Write("a+b(1)_2024-03-05_2.log", "");
    // Would match the name read as a pattern, with its own group first.
    tmp_.Write("aab1_2024-03-05_9.log", "");
    tmp_.Write("a+b(1)_2024-03-05_7Xlog", "");
    RecordToLocalFile sink(Path("a+b(1).log"), clock());
    ASSERT_TRUE(sink.Init());
    EXPECT_EQ(sink.next_index(), 3u);
    ASSERT_TRUE(sink.Record("one"));
    ASSERT_TRUE(sink.Record("two"));
    EXPECT_TRUE(Exists(Path("a+b(1)_2024-03-05_3.log")));
}

TEST_F(RecordToLocalFileTest, MidnightRotationKeepsThePreviousDate) {
    setenv("IO_LOG_ROTATE_SIZE", "50", 1);
    now_ = LocalTime(2024, 3, 5, 23, 59, 59);
    RecordToLocalFile sink(Path("x.log"), clock());
    ASSERT_TRUE(sink.Init());
    const std::string text(30, 'm');  // 64 bytes a line
    ASSERT_TRUE(sink.Record("A" + text));
    ASSERT_TRUE(sink.Record("B" + text));  // rotates the day's file to _0
    EXPECT_EQ(sink.next_index(), 1u);

    // Another process already rotated a file of the new day.
    tmp_.Write("x_2024-03-06_2.log", "other");
    now_ = LocalTime(2024, 3, 6, 0, 0, 1);
    ASSERT_TRUE(sink.Record("C" + text));
    EXPECT_EQ(sink.file_path(), Path("x_2024-03-06.log"));
    EXPECT_EQ(sink.next_index(), 3u) << "never overwrites the new day's files";
    ASSERT_TRUE(sink.Record("D" + text));

    auto has = [&](const std::string& file, const std::string& tag) {
        return ReadFile(Path(file)).find(tag + text) != std::string::npos;
    };
    EXPECT_TRUE(has("x_2024-03-05_0.log", "A"));
    EXPECT_TRUE(has("x_2024-03-05_1.log", "B"));
    EXPECT_TRUE(has("x_2024-03-06_3.log", "C"));
    EXPECT_TRUE(has("x_2024-03-06.log", "D"));
    EXPECT_EQ(ReadFile(Path("x_2024-03-06_2.log")), "other");
    EXPECT_EQ(ReadFile(Path("x_2024-03-06.log")).substr(0, 27), "2024-03-06 00:00:01.000000 ");
}

// Two writers of one path change day together: the one that comes second finds the old day's
// file moved already, which is no failure to warn of.
TEST_F(RecordToLocalFileTest, TwoWritersOfOnePathChangeDayTogether) {
    setenv("IO_LOG_ROTATE_SIZE", "1000000", 1);
    now_ = LocalTime(2024, 3, 5, 23, 59, 59);
    RecordToLocalFile a(Path("x.log"), clock()), b(Path("x.log"), clock());
    ASSERT_TRUE(a.Init());
    ASSERT_TRUE(b.Init());
    ASSERT_TRUE(a.Record("a0"));
    ASSERT_TRUE(b.Record("b0"));
    now_ = LocalTime(2024, 3, 6, 0, 0, 1);
    zor_test::StderrCapture capture;
    for (RecordToLocalFile* sink : {&a, &b, &b, &a}) ASSERT_TRUE(sink->Record("n"));
    EXPECT_EQ(capture.Finish(), "");
    const std::string old_line = "2024-03-05 23:59:59.000000 msg : ";
    const std::string new_line = "2024-03-06 00:00:01.000000 msg : n\n";
    EXPECT_EQ(Files(tmp_.path()),
              (std::map<std::string, std::string>{
                  {"x_2024-03-05_0.log", old_line + "a0\n" + old_line + "b0\n"},
                  {"x_2024-03-06.log", new_line + new_line + new_line + new_line}}));
}

TEST_F(RecordToLocalFileTest, FailedRenameKeepsRecordsFlowing) {
    setenv("IO_LOG_ROTATE_SIZE", "50", 1);
    // The dated name just fits a directory entry; its rotated form ("_0" more) does not.
    const std::string stem(240, 'n');
    RecordToLocalFile sink(Path(stem + ".log"), clock());
    ASSERT_TRUE(sink.Init());
    const std::string live = Path(stem + "_2024-03-05.log");
    ASSERT_EQ(sink.file_path(), live);
    const std::string text(40, 'r');
    ASSERT_TRUE(sink.Record("A" + text));

    zor_test::StderrCapture capture;
    EXPECT_TRUE(sink.Record("B" + text));
    EXPECT_TRUE(sink.Record("C" + text));
    auto warnings = Warnings(capture.Finish());
    ASSERT_EQ(warnings.size(), 2u) << "one per rotation tried";
    EXPECT_EQ(warnings[0],
              "3 Warn RecordToLocalFile ChangeFile 238 10008 | "
              "Rename the record Local file failed | file_path: <" +
                  Path(stem + "_2024-03-05_0.log") + ">");
    const std::string kept = ReadFile(live);
    for (const char* tag : {"A", "B", "C"}) EXPECT_NE(kept.find(tag + text), std::string::npos);
}

// Rotated files are never replaced: two writers of one path rotate past each other's files.
TEST_F(RecordToLocalFileTest, TwoWritersOfOnePathLoseNoLine) {
    setenv("IO_LOG_ROTATE_SIZE", "50", 1);
    tmp_.Write("x_2024-03-05_1.log", "taken\n");
    RecordToLocalFile a(Path("x.log"), clock()), b(Path("x.log"), clock());
    ASSERT_TRUE(a.Init());
    ASSERT_TRUE(b.Init());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(a.Record("a" + std::to_string(i)));
        ASSERT_TRUE(b.Record("b" + std::to_string(i)));
    }
    std::string all;
    for (const auto& entry : boost::filesystem::directory_iterator(tmp_.path()))
        all += ReadFile(entry.path().string());
    for (int i = 0; i < 20; ++i) {
        for (const char* who : {"a", "b"}) {
            const std::string line = " msg : " + (who + std::to_string(i)) + "\n";
            EXPECT_NE(all.find(line), std::string::npos) << line;
        }
    }
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 41);
    EXPECT_EQ(ReadFile(Path("x_2024-03-05_1.log")), "taken\n");
}

TEST_F(RecordToLocalFileTest, MovesNeverReplaceATarget) {
    using Move = int (*)(const std::string&, const std::string&);
    for (Move move : {&RenameNoReplace, &LinkNoReplace}) {
        zor_test::TempDir dir;
        const std::string from = dir.Write("from", "new"), to = dir.Write("to", "old");
        EXPECT_EQ(move(from, to), EEXIST);
        EXPECT_EQ(ReadFile(from), "new");
        EXPECT_EQ(ReadFile(to), "old");
        const std::string free = dir.File("free");
        EXPECT_EQ(move(from, free), 0);
        EXPECT_FALSE(Exists(from));
        EXPECT_EQ(ReadFile(free), "new");
        EXPECT_EQ(move(dir.File("absent"), dir.File("other")), ENOENT);
    }
}

// A file that stops taking lines (a size limit here, a full disk in life): each lost line is
// reported by the result, one warning stands for a whole run of failures, and the next line
// after room is made opens the file again.
// Lines held by Append reach the file at Flush, as Record would have written them: the same
// text, and a rotation between the same two lines.
TEST_F(RecordToLocalFileTest, HeldLinesAreWrittenAsRecordWritesThem) {
    setenv("IO_LOG_ROTATE_SIZE", "1000", 1);
    RecordToLocalFile sink(Path("x.log"), clock());
    ASSERT_TRUE(sink.Init());
    const std::string text(100, 'a');  // 134 bytes a line
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(sink.Append(text));  // 1072 bytes: past the size
    EXPECT_EQ(ReadFile(Path("x_2024-03-05.log")), "") << "held until Flush";
    ASSERT_TRUE(sink.Append("next"));
    EXPECT_EQ(ReadFile(Path("x_2024-03-05_0.log")).size(), 8u * 134) << "rotated before 'next'";
    ASSERT_TRUE(sink.Append("last"));
    EXPECT_EQ(sink.Flush(), 0u);
    EXPECT_EQ(ReadFile(Path("x_2024-03-05.log")),
              "2024-03-05 09:30:01.004211 msg : next\n2024-03-05 09:30:01.004211 msg : last\n");
    ASSERT_TRUE(sink.Record("after"));
    EXPECT_EQ(ReadFile(Path("x_2024-03-05.log")).size(), 38u + 38 + 39);
}

// A write of held lines that fails loses the lines it did not write whole, with the run's one
// warning; the next line opens the file again.
TEST_F(RecordToLocalFileTest, HeldLinesThatCannotBeWrittenAreCountedLost) {
    const std::string path = Path("x.log"), live = Path("x_2024-03-05.log");
    const system_clock::time_point now = now_;
    const std::string text(965, 'w');  // 1000 bytes a line
    auto child = zor_test::RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{3500, 3500};  // three lines and half of a fourth
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        RecordToLocalFile sink(path, [now] { return now; });
        if (!sink.Init()) return 3;
        for (int i = 0; i < 5; ++i) sink.Append(text + std::to_string(i));
        std::printf("%d", static_cast<int>(sink.Flush()));
        if (truncate(live.c_str(), 0) != 0) return 4;
        std::printf("%d", sink.Append(text + "5") ? 1 : 0);
        std::printf("%d", static_cast<int>(sink.Flush()));
        std::fflush(stdout);
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "210");
    EXPECT_EQ(Warnings(child.err).size(), 1u);
    EXPECT_EQ(ReadFile(live), "2024-03-05 09:30:01.004211 msg : " + text + "5\n");
}

TEST_F(RecordToLocalFileTest, FailedWritesAreLostWithOneWarningPerRun) {
    const std::string path = Path("x.log"), live = Path("x_2024-03-05.log");
    const system_clock::time_point now = now_;
    const std::string text(965, 'w');  // 1000 bytes a line
    auto child = zor_test::RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        // Three lines; the limit holds for every file, the child's captured stderr too.
        const rlimit limit{3000, 3000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        RecordToLocalFile sink(path, [now] { return now; });
        if (!sink.Init()) return 3;
        for (int i = 0; i < 9; ++i) {
            if (i == 5 && truncate(live.c_str(), 0) != 0) return 4;  // room again
            std::printf("%d", sink.Record(text + std::to_string(i)) ? 1 : 0);
        }
        std::fflush(stdout);
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "111001110");
    const std::string warning =
        "3 Warn RecordToLocalFile Record 272 10009 | Write the record Local file failed | "
        "file_path: <" +
        live + ">";
    EXPECT_EQ(Warnings(child.err), (std::vector<std::string>{warning, warning}));
    std::string expected;
    for (int i : {5, 6, 7})
        expected += "2024-03-05 09:30:01.004211 msg : " + text + std::to_string(i) + "\n";
    EXPECT_EQ(ReadFile(live), expected);
}

// A record the full disk cut off stays cut, but on a line of its own: the next record, once
// there is room again, starts a line, over the record path and the batched path alike.
TEST_F(RecordToLocalFileTest, ARecordCutByAFullDiskIsEndedBeforeTheNextLine) {
    const std::string path = Path("x.log"), live = Path("x_2024-03-05.log");
    const system_clock::time_point now = now_;
    const std::string text(965, 'w');  // 1000 bytes a line
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "Append and Flush" : "Record");
        unlink(live.c_str());
        auto child = zor_test::RunInChild([&] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{3500, 100000};  // three lines and half of a fourth
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
            RecordToLocalFile sink(path, [now] { return now; });
            if (!sink.Init()) return 3;
            auto put = [&](int i) {
                if (!batched) return sink.Record(text + std::to_string(i)) ? 1 : 0;
                sink.Append(text + std::to_string(i));
                return sink.Flush() == 0 ? 1 : 0;
            };
            for (int i = 0; i < 4; ++i) std::printf("%d", put(i));
            limit.rlim_cur = 100000;  // room again
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
            std::printf("%d", put(4));
            std::fflush(stdout);
            return 0;
        });
        ASSERT_EQ(child.exit_code, 0) << child.err;
        EXPECT_EQ(child.out, "11101");
        const std::string stamp = "2024-03-05 09:30:01.004211 msg : ";
        std::string expected;
        for (int i : {0, 1, 2}) expected += stamp + text + std::to_string(i) + "\n";
        expected += (stamp + text + "3").substr(0, 500) + "\n";
        expected += stamp + text + "4\n";
        EXPECT_EQ(ReadFile(live), expected);
    }
}

// The sinks of one path (one per journal) share its file: a record one of them cut is ended
// before the next record whichever sink writes it, also when another's write in between found
// no room either; the cut is the file's, so a line of the next day starts its own file whole.
TEST_F(RecordToLocalFileTest, ARecordCutByOneSinkIsEndedByWhicheverWritesNext) {
    struct Case {
        int sinks;
        bool batched;
        bool next_day;
    };
    const std::string path = Path("x.log"), live = Path("x_2024-03-05.log"),
                      next = Path("x_2024-03-06.log");
    const system_clock::time_point start = now_, tomorrow = LocalTime(2024, 3, 6, 9, 30, 1, 4211);
    const std::string text(965, 'w');  // 1000 bytes a line
    for (const Case& c : std::vector<Case>{{2, false, false},
                                           {2, true, false},
                                           {3, false, false},
                                           {3, true, false},
                                           {3, false, true},
                                           {3, true, true}}) {
        SCOPED_TRACE(std::to_string(c.sinks) + " sinks" + (c.batched ? ", Append and Flush" : "") +
                     (c.next_day ? ", the next day" : ""));
        unlink(live.c_str());
        unlink(next.c_str());
        auto child = zor_test::RunInChild([&] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{3500, 100000};  // three lines and half of a fourth
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
            system_clock::time_point now = start;
            std::vector<std::unique_ptr<RecordToLocalFile>> sinks;
            for (int i = 0; i < c.sinks; ++i) {
                sinks.push_back(std::make_unique<RecordToLocalFile>(path, [&now] { return now; }));
                if (!sinks.back()->Init()) return 3;
            }
            auto put = [&](int sink, int i) {
                RecordToLocalFile& s = *sinks[sink];
                if (!c.batched) return s.Record(text + std::to_string(i)) ? 1 : 0;
                s.Append(text + std::to_string(i));
                return s.Flush() == 0 ? 1 : 0;
            };
            for (int i = 0; i < 3; ++i) std::printf("%d", put(i % c.sinks, i));
            std::printf("%d", put(0, 3));                    // cut
            if (c.sinks == 3) std::printf("%d", put(1, 4));  // still no room: lost whole
            limit.rlim_cur = 100000;                         // room again
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
            if (c.next_day) now = tomorrow;
            std::printf("%d", put(c.sinks - 1, 5));
            std::printf("%d", put(0, 6));
            std::fflush(stdout);
            return 0;
        });
        ASSERT_EQ(child.exit_code, 0) << child.err;
        EXPECT_EQ(child.out, c.sinks == 3 ? "1110011" : "111011");
        const std::string stamp = "2024-03-05 09:30:01.004211 msg : ";
        std::string cut;
        for (int i : {0, 1, 2}) cut += stamp + text + std::to_string(i) + "\n";
        cut += (stamp + text + "3").substr(0, 500);
        std::string after;
        for (int i : {5, 6})
            after += (c.next_day ? "2024-03-06" + stamp.substr(10) : stamp) + text +
                     std::to_string(i) + "\n";
        if (c.next_day) {
            EXPECT_EQ(ReadFile(live), cut);
            EXPECT_EQ(ReadFile(next), after);
        } else {
            EXPECT_EQ(ReadFile(live), cut + "\n" + after);
        }
    }
}

TEST_F(RecordToLocalFileTest, InitFailuresAndTheirWarnings) {
    tmp_.Write("afile", "");
    ASSERT_EQ(mkdir(Path("busy_2024-03-05.log").c_str(), 0755), 0);
    const std::string long_dir = Path(std::string(300, 'd')) + "/x.log";
    struct Case {
        std::string path;
        std::string warning;
        bool exact;  // else a prefix followed by the exception's text
    };
    const std::vector<Case> cases = {
        {Path("afile/sub/x.log"),
         "3 Warn RecordToLocalFile Init 140 10002 | "
         "Create record file failed | file_path: " +
             Path("afile/sub/x.log"),
         true},
        {long_dir, "3 Warn RecordToLocalFile Init 148 10003 | Catch exception | ", false},
        {Path("busy.log"),
         "3 Warn RecordToLocalFile Init 214 10004 | "
         "Cannot open the record Local file | file_path: " +
             Path("busy_2024-03-05.log"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RecordToLocalFile sink(c.path, clock());
        zor_test::StderrCapture capture;
        EXPECT_FALSE(sink.Init());
        EXPECT_FALSE(sink.Record("lost"));
        auto warnings = Warnings(capture.Finish());
        ASSERT_EQ(warnings.size(), 2u);
        if (c.exact) {
            EXPECT_EQ(warnings[0], c.warning);
        } else {
            EXPECT_EQ(warnings[0].substr(0, c.warning.size()), c.warning);
            EXPECT_GT(warnings[0].size(), c.warning.size());
        }
        EXPECT_EQ(warnings[1], kLostWarning + "1");
    }
    EXPECT_FALSE(RecordToLocalFile("", clock()).Init());
}

// A file that cannot be opened loses every record: the first loss is told at once, later ones
// at most once a second with their count, and the count still untold when the sink goes.
TEST_F(RecordToLocalFileTest, LostRecordsAreToldAtMostOnceASecondWithTheirCount) {
    ASSERT_EQ(mkdir(Path("busy_2024-03-05.log").c_str(), 0755), 0);
    zor_test::StderrCapture capture;
    {
        RecordToLocalFile sink(Path("busy.log"), clock());
        EXPECT_FALSE(sink.Init());
        for (int i = 0; i < 1000; ++i) EXPECT_FALSE(sink.Record("lost"));
        now_ += std::chrono::milliseconds(999);
        for (int i = 0; i < 500; ++i) EXPECT_FALSE(sink.Record("lost"));
        now_ += std::chrono::milliseconds(1);
        EXPECT_FALSE(sink.Record("lost"));
        for (int i = 0; i < 7; ++i) EXPECT_FALSE(sink.Record("lost"));
    }
    const std::vector<std::string> warnings = Warnings(capture.Finish());
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_NE(warnings[0].find("10004 | Cannot open the record Local file"), std::string::npos);
    EXPECT_EQ(
        std::vector<std::string>(warnings.begin() + 1, warnings.end()),
        (std::vector<std::string>{kLostWarning + "1", kLostWarning + "1500", kLostWarning + "7"}));
}

TEST_F(RecordToLocalFileTest, FailedReopenClosesTheFile) {
    setenv("IO_LOG_ROTATE_SIZE", "10", 1);
    RecordToLocalFile sink(Path("x.log"), clock());
    ASSERT_TRUE(sink.Init());
    ASSERT_TRUE(sink.Record("first"));
    ASSERT_EQ(mkdir(Path("x_2024-03-06.log").c_str(), 0755), 0);
    now_ = LocalTime(2024, 3, 6, 0, 0, 0);

    zor_test::StderrCapture capture;
    EXPECT_FALSE(sink.Record("second"));
    EXPECT_FALSE(sink.Record("third"));  // within the second: counted, not told
    now_ += std::chrono::seconds(1);
    EXPECT_FALSE(sink.Record("fourth"));
    auto warnings = Warnings(capture.Finish());
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0],
              "3 Warn RecordToLocalFile ChangeFile 243 10005 | "
              "Cannot open the record Local file | file_path: <" +
                  Path("x_2024-03-06.log") + ">");
    EXPECT_EQ(warnings[1],
              "3 Warn RecordToLocalFile Record 266 10006 | Record local file is not opened | "
              "records lost to a failed rotation: 1");
    EXPECT_EQ(warnings[2], kLostWarning + "2");
    EXPECT_NE(ReadFile(Path("x_2024-03-05_0.log")).find("first"), std::string::npos);

    // The new file is tried again by each line.
    ASSERT_EQ(rmdir(Path("x_2024-03-06.log").c_str()), 0);
    EXPECT_TRUE(sink.Record("fifth"));
    EXPECT_EQ(ReadFile(Path("x_2024-03-06.log")), "2024-03-06 00:00:01.000000 msg : fifth\n");
}

// Records lost to failed rotations are told with the rotation's code and text, also when their
// count is told later (within the second, and as the sink goes), never as records lost to a
// file that is not opened.
TEST_F(RecordToLocalFileTest, RecordsLostToARotationKeepTheirOwnCode) {
    setenv("IO_LOG_ROTATE_SIZE", "10", 1);
    const std::string dir = Path("logs");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    // The first line meets a full device: the sink then opens the file again for each record.
    ASSERT_EQ(symlink("/dev/full", (dir + "/x_2024-03-05.log").c_str()), 0);
    zor_test::StderrCapture capture;
    {
        RecordToLocalFile sink(dir + "/x.log", clock());
        ASSERT_TRUE(sink.Init());
        EXPECT_FALSE(sink.Record("a"));
        ASSERT_EQ(unlink((dir + "/x_2024-03-05.log").c_str()), 0);
        EXPECT_TRUE(sink.Record("b"));
        // The next day's file cannot be opened (a directory stands there): the rotation fails.
        const std::string next_day = dir + "/x_2024-03-06.log";
        ASSERT_EQ(mkdir(next_day.c_str(), 0755), 0);
        std::ofstream(next_day + "/a-file-that-gives-the-directory-a-size").put('x');
        now_ = LocalTime(2024, 3, 6, 0, 0, 0);
        EXPECT_FALSE(sink.Record("c"));
        // Opened again: the directory is rotated away as a full file would be.
        EXPECT_TRUE(sink.Record("d"));
        // Within the second, a rotation fails again: counted, told as the sink goes.
        boost::filesystem::remove_all(dir);
        EXPECT_FALSE(sink.Record("e"));
    }
    std::vector<std::string> lost;
    for (const std::string& w : Warnings(capture.Finish())) {
        if (w.find(" Record 266 ") != std::string::npos || w.find(" Record 279 ") != std::string::npos)
            lost.push_back(w);
    }
    const std::string rotation =
        "3 Warn RecordToLocalFile Record 266 10006 | Record local file is not opened | "
        "records lost to a failed rotation: 1";
    EXPECT_EQ(lost, (std::vector<std::string>{rotation, rotation}));
}

}  // namespace record_to_local_file_test
}  // namespace tuk_impl
