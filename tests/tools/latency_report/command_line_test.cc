// Command line: help, parse errors and blank values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/latency_report/lat_writer.h"
#include "tests/tools/latency_report/run_report.h"

namespace lr_test {
namespace {

using LatencyReportCommandLineTest = zor_test::TempDirTest;

// Both ways of asking for help and every kind of parse error print the same option list; the exit
// code tells them apart. A valid --help does not excuse an unknown option beside it, and a blank
// folder value puts one more line before the list.
TEST_F(LatencyReportCommandLineTest, HelpAndErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string expected_prefix;
        int exit_code;
    };
    const std::string help = "Allowed options:\n";
    const std::vector<Case> cases = {
        {{"--help"}, help, 0},
        {{"-h"}, help, 0},
        {{"--he"}, help, 0},
        {{"--bogus"}, help, 1},
        {{"--help", "--bogus"}, help, 1},
        {{"--latency-data-dir"}, help, 1},
        {{"positional"}, help, 1},
        {{"--clear=yes"}, help, 1},
        {{"--latency-data-dir", " \t "}, "latency-data-dir 格式非法 \n" + help, 1},
        {{"--latency-data-dir", ""}, "latency-data-dir 格式非法 \n" + help, 1},
    };
    for (const Case& c : cases) {
        // Reads args[0] unconditionally, so each case needs at least one argument.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        RunResult r = RunReport(c.args);
        // rfind with position 0 can match only at the start, which makes this a prefix check; the
        // text after the prefix is left open.
        EXPECT_EQ(r.out.rfind(c.expected_prefix, 0), 0u) << r.out;
        EXPECT_EQ(r.exit_code, c.exit_code);
    }
}

// Looks for fragments instead of the whole text, so spacing and order of the options can change
// without failing here.
TEST_F(LatencyReportCommandLineTest, HelpListsEveryOption) {
    RunResult r = RunReport({"--help"});
    for (const char* text :
         {"-h [ --help ]", "显示帮助信息", "--latency-data-dir arg (=latency_data)",
          "--backup-latency-data arg", "--exe-name arg", "-i [ --ignore-case ]", "--clear",
          "--outputus", "--print-detail", "--indicator-config arg",
          "\"Percentage= 50 70 80 90 95 99\""}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
}

TEST_F(LatencyReportCommandLineTest, UnambiguousPrefixesAreAccepted) {
    // WriteBytes creates the folder d on the way.
    WriteBytes(tmp_.File("d/a.lat"), LatFileBytes({{"A1", 1, 0, 1}}));
    RunResult r = RunReport({"--latency-d", tmp_.File("d"), "--print-d"});
    // Compares the entire output, so nothing may follow the detail line. The tag, first in the
    // record, is printed last.
    EXPECT_EQ(r.out, "====== Parsing file: " + tmp_.File("d/a.lat") + "\n1,1,0,A1\n");
    EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace lr_test
