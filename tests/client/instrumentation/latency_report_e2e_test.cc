// From the library to the report: a process records points through the service, its files are
// backed up at stop, and the built latency_report program turns them into the expected table.
#include <gtest/gtest.h>

#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <string>
#include <thread>
#include <vector>

#include "client/instrumentation/latency_profile.h"
#include "client/instrumentation/latency_service.h"
#include "client/instrumentation/latency_tags.h"
#include "tests/client/instrumentation/latency_test_util.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/latency_report/run_report.h"

namespace zor {
namespace api {
namespace latency_report_e2e_test {

constexpr int kRequests = 1000;

// The cells of the table row that starts with `name`.
std::vector<std::string> Row(const std::string& table, const std::string& name) {
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        std::vector<std::string> cells;
        const std::string line = table.substr(start, end - start);
        boost::split(cells, line, [](char c) { return c == '|'; });
        for (std::string& cell : cells) boost::trim(cell);
        if (cells.size() > 2 && cells[1] == name) return {cells.begin() + 1, cells.end() - 1};
        start = end + 1;
    }
    return {};
}

TEST(LatencyEndToEnd, RecordedPointsMakeTheExpectedReport) {
    zor_test::TempDir tmp;
    zor_test::lat::RunScenario("LatencyEndToEndChild.Record", tmp.path());
    const std::string config = tmp.Write("rules.cfg", "lat=A2-A1\n");
    const lr_test::RunResult r = lr_test::RunReport(
        {"--latency-data-dir", tmp.File("backup"), "--indicator-config", config});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(Row(r.out, "lat"),
              (std::vector<std::string>{"lat", "500500", "1000", "500000", "900000", "950000",
                                        "990000", "1000000", "1000"}))
        << r.out;
    EXPECT_NE(r.out.find("valid timepoints: \n    A1, A2\n"), std::string::npos) << r.out;
}

// Request i enters at a time close to a second's end and is sent i microseconds later.
TEST(LatencyEndToEndChild, Record) {
    ZOR_CHILD_ONLY();
    zor_test::lat::UseTestRoot();
    Latency& latency = Latency::Instance();
    Latency::InitParam param;
    param.enable = true;
    param.backup_dir = zor_test::lat::TestRoot() + "backup";
    param.max_file_size = "262144";
    latency.Init(param);
    ASSERT_TRUE(latency.Start()) << latency_profile::GetErrMsg();
    std::thread([] {
        for (int i = 1; i <= kRequests; ++i) {
            const timespec entry{1700000000, 999500000};
            const long sent = entry.tv_nsec + i * 1000L;
            latency_profile::g_save_func_ts(latency_profile::kTagA1, entry, i);
            latency_profile::g_save_func_ts(
                latency_profile::kTagA2,
                timespec{entry.tv_sec + sent / 1000000000, sent % 1000000000}, i);
        }
    }).join();
    EXPECT_TRUE(latency.Stop());
}

}  // namespace latency_report_e2e_test
}  // namespace api
}  // namespace zor
