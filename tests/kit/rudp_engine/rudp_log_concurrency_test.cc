/*
 * Lets several threads write to one log file at the same time in a fresh process, then reads the
 * file back to check that each line is whole and that no thread has lost any.
 */
#include "kit/rudp_engine/rudp_log.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/foundation/fresh_process.h"
#include "tests/support/temp_dir.h"

namespace tuk_impl {
namespace rudp {
namespace rudp_log_concurrency_test {

TEST(RudpLogConcurrencyTest, LinesOfSeveralThreadsNeverInterleave) {
    zor_test::TempDir dir;
    ZOR_FRESH_PROCESS({{"TUK_RUDP_LOG_PATH", dir.File("c.log")}});
    ASSERT_NE(rudp_log_fp, nullptr);
    constexpr int kThreads = 4, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread repeats its own letter, 'a' for thread 0 up to 'd' for thread 3, so a
            // mixed line gives itself away.
            const std::string body(200, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                RudpLogWrite(log::kInfo, kLogSourceEngine, "Writer", t, "<%s>", body.c_str());
        });
    }
    for (auto& th : threads) th.join();

    std::ifstream in(LogFileNameWithPid(std::getenv("TUK_RUDP_LOG_PATH"), getpid()));
    std::map<char, int> per_thread;
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        const size_t open = line.find("| Info: <");
        ASSERT_NE(open, std::string::npos) << line;
        // The marker is 9 characters long; what follows must be 200 letters and the closing '>',
        // 201 in all.
        const std::string body = line.substr(open + 9);
        ASSERT_EQ(body.size(), 201u) << line;
        ASSERT_EQ(body, std::string(200, body[0]) + ">") << line;
        ++per_thread[body[0]];
    }
    EXPECT_EQ(lines, kThreads * kLines);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(per_thread['a' + t], kLines);
}

}  // namespace rudp_log_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
