#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/record_to_local_file.h"
#include "tests/support/temp_dir.h"

namespace tuk_impl {
namespace {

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

}  // namespace
}  // namespace tuk_impl
