// Tables and rules: the program's stdout and exit status, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/latency_report/expected_output.h"
#include "tests/tools/latency_report/lat_writer.h"
#include "tests/tools/latency_report/run_report.h"

namespace lr_test {
namespace {

// Three requests: A2 - A1 = 1000/2000/3000 ns, A3 - A2 = 10/20/30 ns.
class LatencyReportOutputTest : public zor_test::TempDirTest {
protected:
    // Request 2, for example, has A1 at 0, A2 at 2000 and A3 at 2020 ns within second 100. The
    // nine records sit in 16 slots, so the file also ends in seven never-written ones.
    void SetUp() override {
        std::vector<LatRecord> records;
        for (uint64_t i = 1; i <= 3; ++i) {
            int64_t gap = static_cast<int64_t>(i) * 1000;
            records.push_back({"A1", 100, 0, i});
            records.push_back({"A2", 100, gap, i});
            records.push_back({"A3", 100, gap + static_cast<int64_t>(i) * 10, i});
        }
        WriteBytes(tmp_.File("data/ops_trader_1_0.lat"), LatFileBytes(records, 16));
    }

    // Runs the program on the fixture's data. An empty `config` means that no configuration is
    // passed at all, not that an empty file is, and the program then reads its rules from `input`.
    RunResult Run(const std::string& config, const std::string& input = "",
                  std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--latency-data-dir", tmp_.File("data")};
        if (!config.empty()) {
            args.push_back("--indicator-config");
            // Each call writes the same rules.cfg, so a test can call Run repeatedly and still
            // find the path with tmp_.File("rules.cfg").
            args.push_back(tmp_.Write("rules.cfg", config));
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return RunReport(args, input);
    }

    // Cells are the name, average, minimum, 50%, 90%, 95%, 99%, maximum and count. Of three
    // samples, 50% is the second and everything from 90% up the third.
    const Row kSend{"send", "2000", "1000", "2000", "3000", "3000", "3000", "3000", "3"};
    const Row kAck{"ack", "20", "10", "20", "30", "30", "30", "30", "3"};
    const std::vector<std::string> kPoints{"A1", "A2", "A3"};
};

// The expected text is written out in full here, where other tests build it with Banner and
// TableText. A layout mistake shared by those helpers and the program would go unnoticed elsewhere
// but shows in this test.
TEST_F(LatencyReportOutputTest, GoldenTablesInNanosecondsAndMicroseconds) {
    // Only A1 and A2 in this data set, as in the reference layout.
    std::vector<LatRecord> records;
    for (uint64_t i = 1; i <= 3; ++i) {
        records.push_back({"A1", 100, 0, i});
        records.push_back({"A2", 100, static_cast<int64_t>(i) * 1000, i});
    }
    // A directory of its own, because the fixture's file also holds A3, which would appear among
    // the valid time points.
    WriteBytes(tmp_.File("golden/a.lat"), LatFileBytes(records));
    std::string config = tmp_.Write("golden.cfg", "send=A2-A1\n");
    const std::string banner =
        "=========================================================\n"
        "valid timepoints: \n"
        "    A1, A2\n"
        "=========================================================\n"
        "\n";

    RunResult ns =
        RunReport({"--latency-data-dir", tmp_.File("golden"), "--indicator-config", config});
    EXPECT_EQ(ns.exit_code, 0);
    EXPECT_EQ(ns.out,
              banner +
                  "+-----------------+------+------+------+------+------+------+------+-------+\n"
                  "| Indicators (ns) |  avg |  min |  50% |  90% |  95% |  99% |  max | count |\n"
                  "+-----------------+------+------+------+------+------+------+------+-------+\n"
                  "|       send      | 2000 | 1000 | 2000 | 3000 | 3000 | 3000 | 3000 |   3   |\n"
                  "+-----------------+------+------+------+------+------+------+------+-------+\n"
                  "\n");

    // Same data and rules, only the unit changes. 1000 ns becomes 1.00, four characters like 1000,
    // so the frame keeps its widths and only the heading and the cells differ.
    RunResult us = RunReport(
        {"--latency-data-dir", tmp_.File("golden"), "--indicator-config", config, "--outputus"});
    EXPECT_EQ(us.exit_code, 0);
    EXPECT_EQ(us.out,
              banner +
                  "+-----------------+------+------+------+------+------+------+------+-------+\n"
                  "| Indicators (us) |  avg |  min |  50% |  90% |  95% |  99% |  max | count |\n"
                  "+-----------------+------+------+------+------+------+------+------+-------+\n"
                  "|       send      | 2.00 | 1.00 | 2.00 | 3.00 | 3.00 | 3.00 | 3.00 |   3   |\n"
                  "+-----------------+------+------+------+------+------+------+------+-------+\n"
                  "\n");
}

// One request, so each statistic is the same number, and any difference between cells comes from
// the formatting.
TEST_F(LatencyReportOutputTest, GoldenCustomPercentagesAndMicrosecondRounding) {
    WriteBytes(tmp_.File("one/a.lat"), LatFileBytes({{"A1", 1, 0, 9}, {"A2", 1, 123456789, 9}}));
    // The percentages given replace the default four columns: 0% and 100% stand where 50%, 90%,
    // 95% and 99% would be.
    std::string config = tmp_.Write("one.cfg", "Percentage= 0 100\nlat=A2-A1\n");

    RunResult ns =
        RunReport({"--latency-data-dir", tmp_.File("one"), "--indicator-config", config});
    EXPECT_EQ(ns.exit_code, 0);
    // The nine digits are wider than the headings, so these columns grow to nine characters plus a
    // blank on each side, while the count column keeps the width of its heading.
    EXPECT_EQ(ns.out, Banner({"A1", "A2"}) + "\n" +
                          "+-----------------+-----------+-----------+-----------+-----------+-----"
                          "------+-------+\n"
                          "| Indicators (ns) |    avg    |    min    |     0%    |    100%   |    "
                          "max    | count |\n"
                          "+-----------------+-----------+-----------+-----------+-----------+-----"
                          "------+-------+\n"
                          "|       lat       | 123456789 | 123456789 | 123456789 | 123456789 | "
                          "123456789 |   1   |\n"
                          "+-----------------+-----------+-----------+-----------+-----------+-----"
                          "------+-------+\n"
                          "\n");

    RunResult us = RunReport(
        {"--latency-data-dir", tmp_.File("one"), "--indicator-config", config, "--outputus"});
    EXPECT_EQ(us.exit_code, 0);
    // 123456789 ns is 123456.789 us, which must round to 123456.79; cutting it off would give
    // 123456.78.
    EXPECT_EQ(us.out, ConfigReport({"A1", "A2"}, {Header(true, {"0%", "100%"}),
                                                  {"lat", "123456.79", "123456.79", "123456.79",
                                                   "123456.79", "123456.79", "1"}}));
}

// Each case is a whole configuration file. A bad line ends the run with status 1 and one error
// line, with no banner before it; a rule that merely finds no usable pairs still ends with status
// 0.
TEST_F(LatencyReportOutputTest, ConfigurationLines) {
    struct Case {
        const char* name;
        std::string config;
        std::string expected;  // "{cfg}" stands for the configuration path
        int exit_code;
    };
    // Error messages quote the line with the blanks around it removed but those inside kept.
    // Percentage columns keep the order of the file and are not sorted: 100, 0 and then 50 from a
    // second line give 3000, 1000, 2000. For neg=A1-A2 all three requests have A1 earlier than A2,
    // so no row is left, yet the row of the other rule still follows the error.
    const std::vector<Case> cases = {
        {"percentage alone is a one-token rule line", "send=A2-A1\nPercentage\n",
         "Error: invalid indicator rule, Percentage, file {cfg}\n", 1},
        {"four tokens", "  send = A2 - A1 extra  \n",
         "Error: invalid indicator rule, send = A2 - A1 extra, file {cfg}\n", 1},
        {"percentage not a number", "Percentage= 50 abc\nsend=A2-A1\n",
         "Error: invalid percentage number Percentage= 50 abc\n", 1},
        {"percentage above 100", "percentage = 50 101\nsend=A2-A1\n",
         "Error: invalid percentage number percentage = 50 101\n", 1},
        {"percentage out of int range", "Percentage 99999999999\nsend=A2-A1\n",
         "Error: invalid percentage number Percentage 99999999999\n", 1},
        {"only the first three tokens of a line", "send=A2-A1 ack=A3-A2\n",
         ConfigReport(kPoints, {Header(), kSend}), 0},
        {"blank lines and blanks around", "\n  \t\n  send = A2 - A1\t\n\n ack=A3-A2\n",
         ConfigReport(kPoints, {Header(), kSend, kAck}), 0},
        {"percentage lines add up, in file order", "Percentage= 100 0\nsend=A2-A1\npercentage 50\n",
         ConfigReport(kPoints, {Header(false, {"100%", "0%", "50%"}),
                                {"send", "2000", "1000", "3000", "1000", "2000", "3000", "3"}}),
         0},
        {"a rule whose points are all reversed gives no row; the others do",
         "neg=A1-A2\nsend=A2-A1\n",
         Banner(kPoints) + "\n" + "\nError: no valid data\n\n" +
             TableText({Header(), kSend}, {"left out of neg: 3 pairs with A1 earlier than A2"}),
         0},
        {"a rule naming a point no file holds", "send=A2-A1\nnone=A9-A1\n",
         "Error: unknown time point A9 in indicator none, valid timepoints: A1, A2, A3, file "
         "{cfg}\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Run(c.config);
        std::string expected = c.expected;
        std::string cfg = tmp_.File("rules.cfg");
        // Searches from the start each time, which ends because the path put in does not itself
        // contain "{cfg}". The 5 is the length of that placeholder.
        for (size_t at; (at = expected.find("{cfg}")) != std::string::npos;) {
            expected.replace(at, 5, cfg);
        }
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.exit_code, c.exit_code);
    }
}

// The data directory is valid, so the configuration is the only thing missing. The message ends
// with the error number, 2 for ENOENT, and the system's text for it.
TEST_F(LatencyReportOutputTest, MissingConfigurationFile) {
    std::string missing = tmp_.File("absent.cfg");
    RunResult r =
        RunReport({"--latency-data-dir", tmp_.File("data"), "--indicator-config", missing});
    EXPECT_EQ(r.out, "打开文件失败, " + missing + " 2 No such file or directory\n");
    EXPECT_EQ(r.exit_code, 1);
}

// The gap is 18446744073000000000 ns. That is above the largest signed 64-bit value, so it comes
// out positive only with unsigned arithmetic.
TEST_F(LatencyReportOutputTest, HugeMicrosecondsPrintInFull) {
    // A gap just below 2^64 ns (A1 has time 0): about 1.8e16 us, 20 characters.
    WriteBytes(tmp_.File("huge/a.lat"),
               LatFileBytes({{"A1", 0, 5, 1}, {"A2", 18446744073, 0, 1}}));
    RunResult r = RunReport({"--latency-data-dir", tmp_.File("huge"), "--indicator-config",
                             tmp_.Write("huge.cfg", "big=A2-A1\n"), "--outputus"});
    ASSERT_EQ(r.exit_code, 0);
    // The exact quotient is 18446744073000000.00. The text expected is the single-precision number
    // nearest to it; at this size such numbers lie 2^31 apart, so a calculation in double would
    // print other digits.
    const std::string big = "18446744949882880.00";
    const Row row{"big", big, big, big, big, big, big, big, "1"};
    EXPECT_EQ(r.out, ConfigReport({"A1", "A2"}, {Header(true), row}));
}

// Rules typed on stdin instead of read from a file. Each case feeds the whole input at once and
// checks everything printed until the input ends.
TEST_F(LatencyReportOutputTest, TypedRules) {
    struct Case {
        const char* name;
        // Empty for most cases, which makes Run leave out --indicator-config. A file with
        // percentages but no rule still leads to the prompt.
        std::string config;
        std::string input;
        std::vector<std::string> extra;
        std::string expected;
    };
    // Printed before each attempt to read a line, including the last one, which finds the end of
    // input. One typed line therefore gives two of these, and two blank lines give three.
    const std::string pass = Banner(kPoints) + Prompt();
    const std::string input_error =
        "Error: invalid indicator rule input, a valid format is \"indicator_name = "
        "timepoint_name_1 - timepoint_name_2 , ...\"\n";
    // Each expected text ends in `pass` and a newline, the output on end of input. In the
    // percentage case the ack gaps 10, 20 and 30 give average 20, minimum 10, 0% 10, 100% 30,
    // maximum 30 and count 3.
    const std::vector<Case> cases = {
        {"two rules then end of input",
         "",
         "latency = A2 - A1 , ack = A3 - A2\n",
         {},
         pass +
             TableText({Header(),
                        {"latency", "2000", "1000", "2000", "3000", "3000", "3000", "3000", "3"},
                        kAck}) +
             pass + "\n"},
        {"trailing comma gives four tokens",
         "",
         "latency = A2 - A1 ,\n",
         {},
         pass + input_error + pass + "\n"},
        {"empty lines prompt again", "", "\n   \t\n", {}, pass + pass + pass + "\n"},
        {"last line without newline",
         "",
         "send=A2-A1",
         {},
         pass + TableText({Header(), kSend}) + pass + "\n"},
        {"percentage-only file prompts with its columns",
         "Percentage= 0 100\n",
         "ack = A3 - A2\n",
         {},
         pass +
             TableText(
                 {Header(false, {"0%", "100%"}), {"ack", "20", "10", "10", "30", "30", "3"}}) +
             pass + "\n"},
        {"ignore case upper-cases the points, not the name",
         "",
         "lat=a2-a1\n",
         {"-i"},
         pass +
             TableText(
                 {Header(), {"lat", "2000", "1000", "2000", "3000", "3000", "3000", "3000", "3"}}) +
             pass + "\n"},
        {"without ignore case lower-case points are unknown: the prompt comes again",
         "",
         "lat=a2-a1\n",
         {},
         pass + "Error: unknown time point a2 in indicator lat, valid timepoints: A1, A2, A3\n" +
             pass + "\n"},
        {"reversed pairs are counted under the typed table",
         "",
         "neg = A1 - A2\n",
         {},
         pass + "\nError: no valid data\n\n" +
             TableText({Header()}, {"left out of neg: 3 pairs with A1 earlier than A2"}) + pass +
             "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Run(c.config, c.input, c.extra);
        EXPECT_EQ(r.out, c.expected);
        // Status 0 for all cases: a bad typed rule only brings the prompt back, while the same
        // mistake in a configuration file ends the run with status 1.
        EXPECT_EQ(r.exit_code, 0);
    }
}

// Here stdout is a pseudo-terminal. The other tests send it to a file and compare plain text,
// which covers the uncoloured side.
TEST_F(LatencyReportOutputTest, ColoursOnlyOnATerminal) {
    std::string config = tmp_.Write("send.cfg", "send=A2-A1\n");
    RunResult r = RunReportOnTerminal(
        {"--latency-data-dir", tmp_.File("data"), "--indicator-config", config});
    EXPECT_EQ(r.exit_code, 0);
    // rfind with position 0 can match only at the start, so this checks a prefix. The banner
    // carries no colour, and each border character has its own colour and reset sequence.
    EXPECT_EQ(r.out.rfind(Banner(kPoints) + "\n\033[33m+\033[00m\033[33m-\033[00m", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("\033[36m\033[1msend\033[00m"), std::string::npos);
    // 13 characters: five for the colour, the plus sign, five for the reset and two newlines.
    EXPECT_EQ(r.out.substr(r.out.size() - 13), "\033[33m+\033[00m\n\n");
}

}  // namespace
}  // namespace lr_test
