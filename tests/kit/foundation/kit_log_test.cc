/*
 * Checks the logging layer: the console line layout, level names and thresholds, the replaceable
 * global logger, process and thread ids across a fork, the file log prefix and translated texts.
 * Most tests capture stderr, split it with ParseLines and compare the fields, which avoids
 * depending on the current time. Tests that change the global logger or threshold rely on the
 * KitLogTest fixture to reset them. Translation is checked in new processes: the parent test
 * prepares a catalogue directory, passes it through the environment and runs the matching
 * KitLogChild test by name.
 */
#include "kit/foundation/kit_log.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace tuk_impl {
namespace log {
namespace kit_log_test {

using zor_test::StderrCapture;

// "@ <date> <time.micro> <process> <pid> <tid> " and the rest of the line.
const std::regex kConsoleLine(
    R"(@ \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} (\S+) (\d+) (\d+) (.*)\n)");

// One parsed console line; rest starts at the level number and runs to the end of the line. The
// ids start at -1, which no real process or thread has.
struct ConsoleFields {
    std::string process;
    long pid = -1;
    long tid = -1;
    std::string rest;
};

// Text that does not fit the pattern is skipped without an error, so callers check the number of
// lines before they index the result. The fields are copied out, which lets a caller pass a
// temporary string.
std::vector<ConsoleFields> ParseLines(const std::string& text) {
    std::vector<ConsoleFields> out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), kConsoleLine);
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        out.push_back({(*it)[1], std::stol((*it)[2]), std::stol((*it)[3]), (*it)[4]});
    }
    return out;
}

std::string ExeBaseName() {
    char buf[1024] = {0};
    // readlink adds no terminator, so one byte of the zeroed buffer is held back to end the
    // string.
    EXPECT_GT(readlink("/proc/self/exe", buf, sizeof buf - 1), 0);
    std::string path(buf);
    // Without a slash, rfind returns npos and adding 1 wraps to 0, which keeps the whole name.
    return path.substr(path.rfind('/') + 1);
}

// Restores the process-wide logger settings a test changes.
class KitLogTest : public ::testing::Test {
protected:
    // Tests install loggers that live on their own stack. Runs after a failed ASSERT too, so no
    // later test finds a pointer to a destroyed logger or a raised threshold.
    void TearDown() override {
        g_logger = nullptr;
        g_log_min_level = 0;
    }
};

// Keeps each entry it is handed and filters nothing itself, so an entry missing here was held back
// before Log was called.
class RecordingLogger : public Logger {
public:
    struct Entry {
        uint32_t level, code;
        std::string module, function;
        uint32_t line;
        std::string summary, detail;
    };
    void Log(uint32_t level, uint32_t code, const std::string& module, const std::string& function,
             uint32_t line, const std::string& summary, const std::string& detail) override {
        entries.push_back({level, code, module, function, line, summary, detail});
    }
    std::vector<Entry> entries;
};

TEST_F(KitLogTest, ConsoleLineHasTheExactLayout) {
    StderrCapture capture;
    Logger::ConsoleLog(3, 10004, "RecordToLocalFile", "Init", 214,
                       "Cannot open the record Local file", "file_path: /data/log/x.log");
    std::string text = capture.Finish();

    auto lines = ParseLines(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(lines[0].process, ExeBaseName());
    EXPECT_EQ(lines[0].pid, getpid());
    // Asks the kernel directly, independent of the value that the logger caches.
    EXPECT_EQ(lines[0].tid, syscall(SYS_gettid));
    EXPECT_EQ(lines[0].rest,
              "3 Warn RecordToLocalFile Init 214 10004 | Cannot open the record Local file | "
              "file_path: /data/log/x.log");
}

TEST_F(KitLogTest, LevelNames) {
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0, "Trace"}, {1, "Debug"}, {2, "Info"}, {3, "Warn"},
        {4, "Error"}, {5, "Fatal"}, {6, "N/A"},  {9, "N/A"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Logger::LevelName(c.first), c.second) << c.first;
        // Names are filled up to five characters, so "Info" gains one blank and "N/A" two. A name
        // longer than five would make the subtraction wrap.
        std::string padded = c.second + std::string(5 - c.second.size(), ' ');
        EXPECT_EQ(Logger::FixLenLevelName(c.first), padded) << c.first;
    }

    StderrCapture capture;
    Logger::ConsoleLog(9, 0, "M", "F", 1, "s", "");
    auto lines = ParseLines(capture.Finish());
    ASSERT_EQ(lines.size(), 1u);
    // The console uses the unpadded name, and an empty detail still leaves the last separator in
    // place.
    EXPECT_EQ(lines[0].rest, "9 N/A M F 1 0 | s | ");
}

TEST_F(KitLogTest, StatementGoesToConsoleByThreshold) {
    int built = 0;
    // Counts how often the macro evaluates its text argument.
    auto summary = [&] {
        ++built;
        return std::string("sum");
    };
    StderrCapture capture;
    TUK_KIT_LOG(kWarn, 7, "Mod", "Fn", 12, summary(), std::string("det"));
    // With no logger installed, this global threshold decides. It now lies above kWarn, so the
    // second statement is dropped and summary() runs for the first and third only, which makes
    // built 2.
    g_log_min_level = kError;
    TUK_KIT_LOG(kWarn, 8, "Mod", "Fn", 13, summary(), std::string("dropped"));
    TUK_KIT_LOG(kError, 9, "Mod", "Fn", 14, summary(), std::string("kept"));
    auto lines = ParseLines(capture.Finish());

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rest, "3 Warn Mod Fn 12 7 | sum | det");
    EXPECT_EQ(lines[1].rest, "4 Error Mod Fn 14 9 | sum | kept");
    EXPECT_EQ(built, 2) << "texts of a dropped entry must not be built";
    EXPECT_FALSE(LogEnabled(kWarn));
    EXPECT_TRUE(LogEnabled(kError));
}

TEST_F(KitLogTest, InstalledLoggerTakesOverWithItsOwnThreshold) {
    RecordingLogger logger;
    EXPECT_EQ(logger.level_, kInfo);
    // The global threshold stays at 0, so only the logger's own level can hold back the kWarn
    // statement below.
    logger.level_ = kError;
    g_logger = &logger;

    StderrCapture capture;
    TUK_KIT_LOG(kError, 10007, "RecordToLocalFile", "Record", 279, std::string("s4"),
                std::string("d4"));
    TUK_KIT_LOG(kWarn, 10006, "RecordToLocalFile", "Record", 266, std::string("s3"),
                std::string("d3"));
    // An installed logger replaces the console, so nothing may reach stderr, neither the recorded
    // entry nor the dropped one.
    EXPECT_EQ(capture.Finish(), "");

    ASSERT_EQ(logger.entries.size(), 1u);
    const auto& e = logger.entries[0];
    EXPECT_EQ(e.level, kError);
    EXPECT_EQ(e.code, 10007u);
    EXPECT_EQ(e.module, "RecordToLocalFile");
    EXPECT_EQ(e.function, "Record");
    EXPECT_EQ(e.line, 279u);
    EXPECT_EQ(e.summary, "s4");
    EXPECT_EQ(e.detail, "d4");
}

TEST_F(KitLogTest, BaseLoggerWritesConsoleLines) {
    Logger logger;
    g_logger = &logger;
    StderrCapture capture;
    // A plain Logger starts at kInfo: this entry equals the threshold and passes, while the kDebug
    // one after it is dropped.
    TUK_KIT_LOG(kInfo, 1, "M", "F", 2, std::string("a"), std::string("b"));
    TUK_KIT_LOG(kDebug, 1, "M", "F", 3, std::string("a"), std::string("b"));
    auto lines = ParseLines(capture.Finish());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rest, "2 Info M F 2 1 | a | b");
}

TEST_F(KitLogTest, ProcessNameFromExeLink) {
    zor_test::TempDir dir;
    std::string deep = dir.File("deep");
    std::string plain = dir.File("plain");
    // The targets need not exist, because only the text of the link is read and its last path
    // component taken.
    ASSERT_EQ(symlink("/opt/some/dir/trading_app", deep.c_str()), 0);
    ASSERT_EQ(symlink("bare_name", plain.c_str()), 0);

    EXPECT_EQ(Logger::ReadProcessName(deep.c_str()), "trading_app");
    EXPECT_EQ(Logger::ReadProcessName(plain.c_str()), "bare_name");
    // A link that cannot be read and a null path both give the placeholder "_".
    EXPECT_EQ(Logger::ReadProcessName(dir.File("missing").c_str()), "_");
    EXPECT_EQ(Logger::ReadProcessName(nullptr), "_");
    EXPECT_EQ(Logger::ReadProcessName("/proc/self/exe"), ExeBaseName());
}

TEST_F(KitLogTest, ForkedChildKeepsParentPidUntilUpdate) {
    Logger::Tid();  // cached in the parent before the fork
    // The child starts with a copy of the parent's cached ids, so its first line still carries the
    // parent's pid. UpdatePidTid refreshes them for the second line.
    auto result = zor_test::RunInChild([] {
        Logger::ConsoleLog(2, 0, "M", "before", 1, "s", "d");
        Logger::UpdatePidTid();
        Logger::ConsoleLog(2, 0, "M", "after", 2, "s", "d");
        return 0;
    });
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto lines = ParseLines(result.err);
    ASSERT_EQ(lines.size(), 2u) << result.err;
    // This runs in the parent, so getpid() is the pid that the child inherited in its cache.
    EXPECT_EQ(lines[0].pid, getpid());
    EXPECT_NE(lines[1].pid, getpid());
    // The child has one thread, whose id is its pid.
    EXPECT_EQ(lines[1].tid, lines[1].pid);
}

TEST_F(KitLogTest, TimeStringCarriesMicroseconds) {
    EXPECT_TRUE(std::regex_match(Logger::TimeString(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6})")))
        << Logger::TimeString();
    // Repeated calls must hand out the same locale object, not a new one each time.
    EXPECT_EQ(&Logger::locale(), &Logger::locale());
}

// The size check comes first because width - s.size() is unsigned and would wrap for a longer
// string.
std::string Pad(const std::string& s, size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

TEST_F(KitLogTest, FileLogPrefix) {
    struct Case {
        uint32_t level;
        std::string word;
    };
    const std::vector<Case> cases = {
        {1, "Debug: "}, {2, "Info: "}, {3, "Warnning: "}, {4, "Error: "}, {7, ""}};
    // The columns are 25, 20 and 25 characters wide and the line number takes 4. So 42 is followed
    // by two filling blanks and the separator's own blank, while 12345 below runs past its column
    // uncut. Level 7 has no word and ends the prefix after the separator.
    const std::string head = "@@ " + Pad("2024-03-05 09:30:01", 25) + " | " +
                             Pad("rudp_engine.cc", 20) + " | Function: " + Pad("Connect", 25) +
                             "| Line: 42   | ";
    for (const auto& c : cases) {
        EXPECT_EQ(FileLogPrefix("2024-03-05 09:30:01", "rudp_engine.cc", "Connect", 42, c.level),
                  head + c.word);
    }
    // Longer values are not cut.
    const std::string long_file = "a_source_file_name_longer.cc";
    const std::string long_function(30, 'f');
    EXPECT_EQ(FileLogPrefix("t", long_file, long_function, 12345, 3),
              "@@ " + Pad("t", 25) + " | " + long_file + " | Function: " + long_function +
                  "| Line: 12345 | Warnning: ");
}

// Writes a gettext catalogue (.mo) holding `entries` plus a UTF-8 header.
std::string MakeMo(std::vector<std::pair<std::string, std::string>> entries) {
    entries.emplace_back("", "Content-Type: text/plain; charset=UTF-8\n");
    // The gettext format requires the original strings in sorted order, and both tables must list
    // the entries in the same order to pair up.
    std::sort(entries.begin(), entries.end());
    const uint32_t n = static_cast<uint32_t>(entries.size());
    // The header is seven 4-byte words, 28 bytes, and a table entry is a length and an offset, 8
    // bytes. With two texts and the header entry n is 3, so the tables start at 28 and 52 and the
    // strings at 76.
    const uint32_t orig_table = 28, trans_table = orig_table + 8 * n;
    uint32_t offset = trans_table + 8 * n;
    std::string tables, strings;
    auto put = [](std::string& out, uint32_t v) { out.append(reinterpret_cast<char*>(&v), 4); };
    std::string orig_part, trans_part;
    for (const auto& e : entries) {
        put(orig_part, static_cast<uint32_t>(e.first.size()));
        // strings.size() is the start of the text about to be added, so the table entry has to be
        // written before the append. The stored length leaves out the closing zero byte.
        put(orig_part, offset + static_cast<uint32_t>(strings.size()));
        strings += e.first + '\0';
    }
    // The translations go into the same block behind the originals, so their offsets continue from
    // there.
    for (const auto& e : entries) {
        put(trans_part, static_cast<uint32_t>(e.second.size()));
        put(trans_part, offset + static_cast<uint32_t>(strings.size()));
        strings += e.second + '\0';
    }
    std::string mo;
    // The order of these words is fixed by the format. The hash table size is 0, as no hash table
    // is written.
    for (uint32_t v : {0x950412deu, 0u, n, orig_table, trans_table, 0u, offset}) put(mo, v);
    return mo + orig_part + trans_part + strings;
}

TEST(KitLogTranslation, CatalogueTranslatesTexts) {
    zor_test::TempDir dir;
    std::string messages = dir.path() + "/zh_CN/LC_MESSAGES";
    ASSERT_EQ(system(("mkdir -p '" + messages + "'").c_str()), 0);
    // The temporary stream closes at the end of this statement, so the catalogue is complete on
    // disk before the child process starts.
    std::ofstream(messages + "/translate.mo", std::ios::binary)
        << MakeMo({{"Catch exception", "捕获异常"}, {"file_path: {1}", "文件路径: {1}"}});

    auto result = zor_test::RunSelf("KitLogChild.Translated", {{"TRANSLATER_PATH", dir.path()}});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    // The exit code alone is not enough, since a run whose filter matches no test can also end
    // with 0.
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
}

TEST(KitLogTranslation, NoCatalogueLeavesTextsAsGiven) {
    // The directory stays empty, so the child gets a valid path without a catalogue in it.
    zor_test::TempDir dir;
    auto result = zor_test::RunSelf("KitLogChild.Untranslated", {{"TRANSLATER_PATH", dir.path()}});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
}

TEST(KitLogChild, Translated) {
    ZOR_CHILD_ONLY();
    EXPECT_EQ(_FormatLog("Catch exception"), "捕获异常");
    // The lookup uses the text with its placeholder, and the argument is filled into the
    // translation afterwards. Placeholders count from 1.
    EXPECT_EQ(_FormatLog("file_path: {1}", std::string("/x/y.log")), "文件路径: /x/y.log");
    // A text that the catalogue does not hold comes back unchanged.
    EXPECT_EQ(_FormatLog("Record local file is not opened"), "Record local file is not opened");
    EXPECT_EQ(_FormatLog(""), "");
}

TEST(KitLogChild, Untranslated) {
    ZOR_CHILD_ONLY();
    EXPECT_EQ(_FormatLog("Catch exception"), "Catch exception");
    EXPECT_EQ(_FormatLog("file_path: {1}", std::string("/x/y.log")), "file_path: /x/y.log");
    // Arguments need not be strings; the number is formatted into the text.
    EXPECT_EQ(_FormatLog("n={1}", 42), "n=42");
    EXPECT_EQ(_FormatLog(""), "");
    // A null text must give an empty string instead of being read.
    EXPECT_EQ(_FormatLog(static_cast<const char*>(nullptr)), "");
}

}  // namespace kit_log_test
}  // namespace log
}  // namespace tuk_impl
