/*
 * Checks that one rolling log sink shared by several threads neither tears, loses nor repeats a
 * record. The writers log numbered lines into a temporary directory and are all joined before the
 * directory is scanned, so the scan never reads a file that a writer is still adding to. Each line
 * read back yields its writer and line number, from which its exact length is recomputed, and the
 * pair goes into a set that shows up repeats and gaps.
 */
#include <dirent.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/logger.h>

#include "client/core/log/log_formatters.h"
#include "client/core/log/rolling_file_appender.h"
#include "tests/support/temp_dir.h"

namespace log_concurrency_test {

// Eight threads write through one sink that rolls by size as they go: every line arrives whole,
// once, in some file.
TEST(RollingFileAppenderConcurrency, EightWritersProduceOnlyWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    zor_test::TempDir tmp;
    zor::api::RollingFileAppenderEx::Options options;
    options.max_file_size = 16 * 1024;
    options.max_files = 100;  // enough to keep every line
    auto sink = std::make_shared<zor::api::RollingFileAppenderEx>(tmp.File("app.log"), options);
    sink->set_formatter(std::make_unique<zor::api::TimeMessageFormatter>());
    spdlog::logger logger("concurrent", sink);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < kLines; ++i) {
                // The run of x's grows from 0 to 49 and starts over, so record lengths vary and
                // the length of a line follows from i alone.
                logger.info("writer {} line {} {}", t, i,
                            std::string(static_cast<size_t>(i % 50), 'x'));
            }
        });
    }
    for (auto& th : threads) th.join();

    std::set<std::string> seen;
    int files = 0;
    DIR* dir = opendir(tmp.path().c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        ++files;
        std::string text = zor_test::ReadFile(tmp.File(e->d_name));
        // A file must open with the three-byte UTF-8 byte order mark. It is cut off before
        // splitting, or the first line would be three bytes out of step with the offset of 24 used
        // below.
        ASSERT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0) << e->d_name;
        std::istringstream in(text.substr(3));
        std::string line;
        while (std::getline(in, line)) {
            int t = -1, i = -1;
            char tail[64] = {};
            // "YYYY-MM-DD HH:MM:SS.mmm writer T line I xxx"
            ASSERT_GE(std::sscanf(line.c_str() + 24, "writer %d line %d %63s", &t, &i, tail), 2)
                << line;
            ASSERT_EQ(line.size(), 24 + std::string("writer ").size() + std::to_string(t).size() +
                                       6 + std::to_string(i).size() + 1 +
                                       static_cast<size_t>(i % 50))
                << line;
            // insert reports false for a pair already seen, so a repeated line fails here and a
            // lost one fails the count of 8000 below.
            EXPECT_TRUE(seen.insert(std::to_string(t) + ":" + std::to_string(i)).second) << line;
        }
    }
    closedir(dir);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    EXPECT_GT(files, 1);  // it did roll
}

}  // namespace log_concurrency_test
