#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "kit/foundation/record_to_local_file.h"
#include "tests/kit/foundation/local_time.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"

namespace tuk_impl {
namespace record_to_local_file_concurrency_test {

// Two sinks of one path, as two recorders of one process have, each on its own thread. Lines
// far longer than a stream buffer (a large query result prints tens of KiB) must still land
// whole: no line may be cut by the other writer's.
TEST(RecordToLocalFileConcurrency, LongLinesOfTwoWritersStayWhole) {
    zor_test::TempDir tmp;
    const std::string path = tmp.File("journal.log");
    constexpr int kLines = 60;
    constexpr size_t kLength = 48 * 1024;

    auto write = [&](char who) {
        RecordToLocalFile sink(path);
        ASSERT_TRUE(sink.Init());
        for (int i = 0; i < kLines; ++i) {
            const std::string text =
                std::string(1, who) + std::to_string(i) + ":" + std::string(kLength + i * 97, who);
            ASSERT_TRUE(sink.Record(text));
        }
    };
    std::thread a(write, 'a'), b(write, 'b');
    a.join();
    b.join();

    RecordToLocalFile namer(path);
    ASSERT_TRUE(namer.Init());  // gives the dated name without writing
    std::istringstream in(zor_test::ReadFile(namer.file_path()));
    // std::regex recurses per character, so only the time stamp goes through it.
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} msg : )");
    constexpr size_t kStampLength = 33;
    std::vector<int> next(2, 0);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        ASSERT_GT(line.size(), kStampLength) << "line " << count;
        ASSERT_TRUE(std::regex_match(line.substr(0, kStampLength), stamp)) << "line " << count;
        const std::string body = line.substr(kStampLength);
        const char who = body[0];
        ASSERT_TRUE(who == 'a' || who == 'b') << "line " << count;
        const size_t colon = body.find(':');
        ASSERT_NE(colon, std::string::npos) << "line " << count;
        const int i = std::stoi(body.substr(1, colon - 1));
        // Each writer's lines in its own order, each body of one letter and its own length.
        EXPECT_EQ(i, next[who - 'a']++);
        EXPECT_TRUE(body.substr(colon + 1) == std::string(kLength + i * 97, who))
            << "line " << count << " is broken";
    }
    EXPECT_EQ(count, 2 * kLines);
}

using test::LocalTime;

// Two sinks of one path on their own threads pass midnight at about the same time, one by
// Record and one by Append, with and without rotation by size: each moves or opens files under
// the other's feet, yet every line lands once, in a file of the date its stamp shows.
TEST(RecordToLocalFileConcurrency, TwoWritersPassingMidnightKeepEachDaysLinesInItsFiles) {
    for (const char* rotate : {"", "4096"}) {
        SCOPED_TRACE(std::string("IO_LOG_ROTATE_SIZE=") + rotate);
        if (*rotate) setenv("IO_LOG_ROTATE_SIZE", rotate, 1);
        zor_test::TempDir tmp;
        const std::string path = tmp.File("journal.log");
        constexpr int kLines = 400;
        const auto start = LocalTime(2024, 3, 5, 23, 59, 59) + std::chrono::milliseconds(800);

        auto write = [&](char who) {
            auto now = start;
            RecordToLocalFile sink(path, [&now] { return now; });
            ASSERT_TRUE(sink.Init());
            for (int i = 0; i < kLines; ++i) {
                now = start + std::chrono::milliseconds(i);  // midnight at line 200
                const std::string text = std::string(1, who) + std::to_string(i);
                if (who == 'a') {
                    ASSERT_TRUE(sink.Record(text));
                } else {
                    ASSERT_TRUE(sink.Append(text));
                    if (i % 5 == 4) ASSERT_EQ(sink.Flush(), 0u);
                }
            }
            ASSERT_EQ(sink.Flush(), 0u);
        };
        {
            // Each writer's warnings of a rotation the other got to first.
            zor_test::StderrCapture capture;
            std::thread a(write, 'a'), b(write, 'b');
            a.join();
            b.join();
        }
        unsetenv("IO_LOG_ROTATE_SIZE");

        const std::regex name(R"(journal_(\d{4}-\d\d-\d\d)(_\d+)?\.log)");
        const std::regex line(R"((\d{4}-\d\d-\d\d) \d\d:\d\d:\d\d\.\d{6} msg : ([ab]\d+))");
        std::map<std::string, int> seen;
        std::vector<std::string> misplaced;
        for (const auto& entry : boost::filesystem::directory_iterator(tmp.path())) {
            const std::string file = entry.path().filename().string();
            std::smatch file_match;
            ASSERT_TRUE(std::regex_match(file, file_match, name)) << file;
            std::istringstream in(zor_test::ReadFile(entry.path().string()));
            for (std::string text; std::getline(in, text);) {
                std::smatch m;
                ASSERT_TRUE(std::regex_match(text, m, line)) << file << ": " << text;
                if (m[1].str() != file_match[1].str()) misplaced.push_back(file + ": " + text);
                ++seen[m[2].str()];
            }
        }
        EXPECT_EQ(misplaced.size(), 0u) << (misplaced.empty() ? "" : misplaced.front());
        EXPECT_EQ(seen.size(), 2u * kLines);
        for (const auto& [text, count] : seen) EXPECT_EQ(count, 1) << text;
    }
}

}  // namespace record_to_local_file_concurrency_test
}  // namespace tuk_impl
