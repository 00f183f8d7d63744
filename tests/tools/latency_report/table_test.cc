// The table printer's colour bytes and text widths, called directly.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tools/latency_report/indicators.h"
#include "tools/latency_report/report_data.h"
#include "tools/latency_report/table.h"

namespace latency_report {
namespace {

TEST(LatencyReportTableTest, ColourOnlyWhenAsked) {
    Table table;
    table.AddRow({"ab", " c "});
    const std::string y = "\033[33m", c = "\033[36m", b = "\033[1m", r = "\033[00m";
    auto border = [&](char ch) { return y + ch + r; };
    // A rule has one dash per text column plus two for padding: four for "ab", three for " c ",
    // whose own spaces are trimmed. Every border character carries its own colour and reset.
    std::string rule = border('+');
    for (int i = 0; i < 4; ++i) rule += border('-');
    rule += border('+');
    for (int i = 0; i < 3; ++i) rule += border('-');
    rule += border('+');
    std::string row = border('|') + c + " " + c + b + "ab" + r + c + " " + r +  //
                      border('|') + c + " " + c + b + "c" + r + c + " " + r + border('|');
    // An extra reset ends each line except the last, which also has no newline.
    EXPECT_EQ(table.Render(true), rule + r + "\n" + row + r + "\n" + rule);
    EXPECT_EQ(table.Render(false), "+----+---+\n| ab | c |\n+----+---+");
}

TEST(LatencyReportTableTest, WideCharactersUnderTheEnvironmentLocale) {
    const char* saved = getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer from getenv; `saved` itself still tells an
    // unset variable from an empty one.
    std::string saved_value = saved ? saved : "";

    setenv("LC_ALL", "C.UTF-8", 1);
    // Two characters of two columns each, so the rule below has 4 + 2 = 6 dashes.
    EXPECT_EQ(DisplayWidth("时延"), 4u);
    Table table;
    table.AddRow({"时延", "abcdef"});
    EXPECT_EQ(table.Render(false), "+------+--------+\n| 时延 | abcdef |\n+------+--------+");

    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(DisplayWidth("时延"), 2u);  // code points
    EXPECT_EQ(DisplayWidth("abc"), 3u);

    // Puts the variable back for later tests in this process. The checks above are EXPECT, so a
    // failed one still reaches this.
    if (saved) {
        setenv("LC_ALL", saved_value.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

TEST(LatencyReportTableTest, FormatLatencyUnits) {
    // Starts from the default unit, nanoseconds, whatever an earlier test left in the globals; the
    // call at the end undoes g_output_us.
    InitReportGlobals();
    EXPECT_EQ(FormatLatency(1500), "1500");
    EXPECT_EQ(FormatLatency(UINT64_MAX), "18446744073709551615");
    g_output_us = true;
    EXPECT_EQ(FormatLatency(1500), "1.50");
    // 123456.789 us, rounded to two decimals.
    EXPECT_EQ(FormatLatency(123456789), "123456.79");
    // The largest value prints in full: 2^64 ns in single precision.
    EXPECT_EQ(FormatLatency(UINT64_MAX), "18446744949882880.00");
    EXPECT_EQ(FormatLatency(0), "0.00");
    InitReportGlobals();
}

}  // namespace
}  // namespace latency_report
