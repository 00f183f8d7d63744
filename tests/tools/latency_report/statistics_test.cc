// Statistics of the report against a straightforward reference on random samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/latency_report/lat_writer.h"
#include "tests/tools/latency_report/run_report.h"

namespace lr_test {
namespace {

// avg, min, percentiles, max, count as the report defines them.
std::vector<std::string> ReferenceRow(std::vector<uint64_t> samples,
                                      const std::vector<double>& fractions) {
    std::sort(samples.begin(), samples.end());
    uint64_t n = samples.size();
    // Two samples at or above 2^63 already overflow 64 bits, so the sum is kept in 128; the mean
    // then fits uint64_t again. The division needs at least one sample, which the sizes used below
    // guarantee.
    unsigned __int128 sum = 0;
    for (uint64_t s : samples) sum += s;
    std::vector<std::string> row{"lat", std::to_string(static_cast<uint64_t>(sum / n)),
                                 std::to_string(samples.front())};
    for (double q : fractions) {
        // Rank counted from 1, rounded half up: for n = 10, 95% gives 9.5 + 0.5 = 10, the largest
        // sample, and 50% gives the 5th.
        auto k = static_cast<uint64_t>(q * static_cast<double>(n) + 0.5);
        // A small fraction can round to rank 0, as 1% of 10 does (0.1 + 0.5 truncates to 0). It
        // takes the smallest sample, since k - 1 would wrap around in unsigned arithmetic.
        row.push_back(std::to_string(samples[k == 0 ? 0 : k - 1]));
    }
    row.push_back(std::to_string(samples.back()));
    row.push_back(std::to_string(n));
    return row;
}

// The cells of the table line whose first cell is "lat".
std::vector<std::string> RowCells(const std::string& out) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '|') continue;
        std::vector<std::string> cells;
        // The leading bar is dropped, or the first cell would be empty and never match "lat". The
        // closing bar adds no cell, because getline stops at the end of the text.
        std::istringstream parts(line.substr(1));
        for (std::string cell; std::getline(parts, cell, '|');) {
            size_t a = cell.find_first_not_of(' ');
            size_t b = cell.find_last_not_of(' ');
            cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
        }
        if (!cells.empty() && cells[0] == "lat") return cells;
    }
    // With no such row the result is empty, so the comparison with the reference row fails.
    return {};
}

uint64_t RandomSample(std::mt19937_64& rng) {
    switch (rng() % 4) {
        case 0:
            return rng() % 100000;  // typical latencies
        case 1:
            return (1ULL << 31) + rng() % (1ULL << 33);  // differ by 2^31 and more
        case 2:
            return (1ULL << 63) + rng() % (1ULL << 63);  // at or above 2^63
        default:
            return rng();
    }
}

using LatencyReportStatisticsTest = zor_test::TempDirTest;

TEST_F(LatencyReportStatisticsTest, MatchesReferenceOnRandomSamples) {
    // The fixed seed repeats the same samples on each run, so a failure can be reproduced.
    std::mt19937_64 rng(20240611);
    // No Percentage line here, so the report has to use its own percentiles, expected to be 50,
    // 90, 95 and 99.
    const std::string default_rules = tmp_.Write("default.cfg", "lat=A2-A1\n");
    const std::string custom_rules =
        tmp_.Write("custom.cfg", "Percentage= 0 1 25 50 75 90 95 99 100\nlat=A2-A1\n");
    const std::vector<double> default_fractions{0.5, 0.9, 0.95, 0.99};
    std::vector<double> custom_fractions;
    for (int p : {0, 1, 25, 50, 75, 90, 95, 99, 100}) custom_fractions.push_back(p / 100.0);

    // Sizes 1 to 3 make no reversed pair and so check that the note is absent; 10 makes three, at
    // i = 3, 6 and 9.
    for (size_t n : {1, 2, 3, 10, 11, 64, 1000}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        std::vector<uint64_t> samples;
        std::vector<LatRecord> records;
        size_t reversed = 0;
        for (size_t i = 0; i < n; ++i) {
            uint64_t s = RandomSample(rng);
            samples.push_back(s);
            // time(A2) - time(A1) = (1e9 + s) - 1e9 = s, modulo 2^64.
            records.push_back({"A1", 1, 0, i + 1});
            records.push_back({"A2", 1, static_cast<int64_t>(s), i + 1});
            // Every third request beyond the first also has a reversed pair, which gives no
            // sample: A2 earlier than A1 by s % 1000 + 1 ns.
            if (i > 0 && i % 3 == 0) {
                ++reversed;
                // Request numbers from n + 1 up never meet the valid ones, 1 to n, so a reversed
                // pair cannot join with a valid record.
                records.push_back({"A1", 2, static_cast<int64_t>(s % 1000) + 1, n + i + 1});
                records.push_back({"A2", 2, 0, n + i + 1});
            }
        }
        // Shuffled so that the report cannot rely on A1 coming before A2 or on a pair's records
        // being neighbours.
        std::shuffle(records.begin(), records.end(), rng);
        // Each size gets its own directory, which keeps the records of earlier rounds out of this
        // run.
        std::string dir = tmp_.File("n" + std::to_string(n));
        WriteBytes(dir + "/a.lat", LatFileBytes(records));

        RunResult plain =
            RunReport({"--latency-data-dir", dir, "--indicator-config", default_rules});
        ASSERT_EQ(plain.exit_code, 0) << plain.out;
        std::vector<std::string> cells = RowCells(plain.out);
        EXPECT_EQ(cells, ReferenceRow(samples, default_fractions));
        const std::string left_out =
            "left out of lat: " + std::to_string(reversed) +
            (reversed == 1 ? " pair" : " pairs") + " with A2 earlier than A1\n\n";
        if (reversed > 0) {
            // The note must be the very end of the output, blank line included.
            EXPECT_EQ(plain.out.substr(plain.out.size() - left_out.size()), left_out);
        } else {
            EXPECT_EQ(plain.out.find("left out"), std::string::npos);
        }

        // Ranks written out by hand check the percentiles without ReferenceRow's formula. Cells 0
        // to 2 are the name, average and minimum, so percentiles start at cell 3.
        if (n == 10) {
            // 50% is the 5th smallest, 90% the 9th, 95% and 99% the 10th.
            std::vector<uint64_t> sorted = samples;
            std::sort(sorted.begin(), sorted.end());
            ASSERT_EQ(cells.size(), 9u);
            EXPECT_EQ(cells[3], std::to_string(sorted[4]));
            EXPECT_EQ(cells[4], std::to_string(sorted[8]));
            EXPECT_EQ(cells[5], std::to_string(sorted[9]));
            EXPECT_EQ(cells[6], std::to_string(sorted[9]));
        }

        // Same data with other percentiles: 0% must equal the minimum and 100% the maximum.
        RunResult custom =
            RunReport({"--latency-data-dir", dir, "--indicator-config", custom_rules});
        ASSERT_EQ(custom.exit_code, 0) << custom.out;
        EXPECT_EQ(RowCells(custom.out), ReferenceRow(samples, custom_fractions));
    }
}

}  // namespace
}  // namespace lr_test
