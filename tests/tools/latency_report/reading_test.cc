// Reading .lat files: which records count, names, duplicates, walking the directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/unique_name.h"
#include "tests/tools/latency_report/expected_output.h"
#include "tests/tools/latency_report/lat_writer.h"
#include "tests/tools/latency_report/run_report.h"

namespace lr_test {
namespace {

namespace fs = std::filesystem;

// Fills the tag to 16 bytes with NULs, so the writer, which pads only shorter tags with blanks,
// has nothing left to add and the NULs reach the file.
std::string NulPadded(const std::string& tag) {
    std::string t = tag;
    t.resize(16, '\0');
    return t;
}

// Request `value` with A2 - A1 = gap.
std::vector<LatRecord> Pair(uint64_t value, int64_t gap) {
    // `gap` goes into tv_nsec as it is, with no carry into seconds: Pair(1, 100) puts A1 at 1 s 0
    // ns and A2 at 1 s 100 ns.
    return {{"A1", 1, 0, value}, {"A2", 1, gap, value}};
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty: find() would match at every position and the loop
// would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

using LatencyReportReadingTest = zor_test::TempDirTest;

// Table-driven: each case gets a data directory and a rules file of its own, runs the program
// once, and compares the whole of stdout and the exit status.
TEST_F(LatencyReportReadingTest, RecordSemantics) {
    struct File {
        std::string path;  // below the data directory
        std::string bytes;
    };
    // Rows are filled by position, and the members with defaults come last. A row that needs its
    // own rules must therefore spell out exit_code and prepare too, which is why some rows carry
    // `0, nullptr` or `1, nullptr` before the rules text.
    struct Case {
        const char* name;
        std::vector<File> files;
        std::vector<std::string> args;  // besides the data directory
        std::string expected;           // "{dir}" stands for the data directory, "{cfg}" the rules
        int exit_code = 0;
        // Runs after the files are written and before the program starts, for directory entries
        // that WriteBytes cannot make, such as links and pipes.
        std::function<void(const std::string& dir)> prepare = nullptr;
        // Written to disk for every case, but the program gets to see it only where args contains
        // "{cfg}".
        std::string rules = "d=A2-A1\n";
    };
    const std::vector<std::string> a1a2{"A1", "A2"};
    // Cells follow the default columns: average, minimum, 50%, 90%, 95%, 99%, maximum, count. The
    // vector comes in by value, so adding the rule name in front changes only the copy.
    auto d_row = [](Row cells) {
        cells.insert(cells.begin(), "d");
        return cells;
    };
    // 36 of a record's 64 bytes. Behind two whole records this leaves 2 * 64 + 36 = 164 bytes
    // after the header, the number the "a truncated record" case expects in its message.
    std::string partial = LatRecordBytes({"A2", 1, 999, 1}).substr(0, 36);
    std::string random_bytes(4096, '\0');
    // A fixed seed, and mt19937's sequence is laid down by the standard, so the bytes are the same
    // on every run. 4096 bytes are far more than a header, so the case is decided by the header's
    // content and not by the file's length.
    std::mt19937 rng(89);
    for (char& b : random_bytes) b = static_cast<char>(rng());
    // The points stand in rule order, the minuend first: for d=A2-A1 that is "A2 or A1", for
    // ack=A3-A2 it is "A3 or A2".
    const std::string ambiguous = "left out of d: 1 request with A2 or A1 recorded more than once";
    const std::string no_data = "\nError: no valid data\n\n";

    // Expected percentiles are real samples, not interpolated: of two gaps, 50% is the smaller,
    // 90% and above the larger. Averages in ns lose their fraction: gaps 100 and 7 give 53. In the
    // first case request 7 has A1 at tv_sec 0, tv_nsec 500, which counts as time 0 and not 500, so
    // its gap to 1 s is 1000000000. With request 0's gap of 250 the average is 500000125.
    const std::vector<Case> cases = {
        {"value 0 is a key, tv_sec 0 gives time 0",
         {{"a.lat",
           LatFileBytes({{"A1", 1, 0, 0}, {"A2", 1, 250, 0}, {"A1", 0, 500, 7}, {"A2", 1, 0, 7}})}},
         {"--indicator-config", "{cfg}"},
         ConfigReport(a1a2, {Header(), d_row({"500000125", "250", "250", "1000000000", "1000000000",
                                              "1000000000", "1000000000", "2"})})},
        {"all-zero record ends the file; signed fields print signed",
         {{"a.lat",
           LatFileBytes({{"A1", 1, 0, 5}, {"A3", -5, -7, 5}, {"", 0, 0, 0}, {"A2", 1, 100, 5}})}},
         {"--print-detail"},
         "====== Parsing file: {dir}/a.lat\n5,1,0,A1\n5,-5,-7,A3\n"},
        {"blank and NUL padding give the same name",
         {{"a.lat", LatFileBytes({{"A1", 1, 0, 1},
                                  {NulPadded("A2"), 1, 300, 1},
                                  {NulPadded("A1"), 2, 0, 2},
                                  {"A2", 2, 500, 2}})}},
         {"--indicator-config", "{cfg}"},
         ConfigReport(a1a2,
                      {Header(), d_row({"400", "300", "300", "500", "500", "500", "500", "2"})})},
        {"names stop at a blank or after 16 bytes",
         {{"a.lat", LatFileBytes({{"ABCDEFGHIJKLMNOPQ", 1, 2, 3}, {"AB CD", 1, 2, 4}})}},
         {"--print-detail"},
         "====== Parsing file: {dir}/a.lat\n3,1,2,ABCDEFGHIJKLMNOP\n4,1,2,AB\n"},
        {"a point read twice for one value is ambiguous and left out",
         {{"a.lat", LatFileBytes({{"A1", 1, 0, 1},
                                  {"A2", 1, 100, 1},
                                  {"A2", 1, 700, 1},
                                  {"A1", 1, 0, 2},
                                  {"A2", 1, 50, 2}})}},
         {"--indicator-config", "{cfg}"},
         ConfigReport(a1a2, {Header(), d_row({"50", "50", "50", "50", "50", "50", "50", "1"})},
                      {ambiguous})},
        {"the same point in two files is ambiguous",
         {{"b.lat", LatFileBytes({{"A2", 1, 900, 1}})}, {"a.lat", LatFileBytes(Pair(1, 100))}},
         {"--indicator-config", "{cfg}"},
         Banner(a1a2) + "\n" + no_data + TableText({Header()}, {ambiguous})},
        {"a cash and a margin order of the same number: every rule over them left out",
         // Order 0 from the order counter and margin order 0 from the request counter; only
         // the cash order was answered (A3). Request 1 is a cash order alone.
         {{"a.lat", LatFileBytes({{"A1", 1, 0, 0},
                                  {"A2", 1, 100, 0},
                                  {"A1", 1, 200, 0},
                                  {"A2", 1, 300, 0},
                                  {"A3", 1, 5000, 0},
                                  {"A1", 1, 1000, 1},
                                  {"A2", 1, 1040, 1},
                                  {"A3", 1, 1500, 1}})}},
         {"--indicator-config", "{cfg}"},
         ConfigReport({"A1", "A2", "A3"},
                      {Header(), d_row({"40", "40", "40", "40", "40", "40", "40", "1"}),
                       {"ack", "460", "460", "460", "460", "460", "460", "460", "1"}},
                      {ambiguous, "left out of ack: 1 request with A3 or A2 recorded more than once"}),
         0,
         nullptr,
         "d=A2-A1\nack=A3-A2\n"},
        {"a pair whose first point is earlier is left out, not wrapped",
         {{"a.lat", LatFileBytes({{"A1", 1, 0, 1},
                                  {"A2", 1, 100, 1},
                                  {"A1", 1, 500, 2},
                                  {"A2", 1, 200, 2},
                                  {"A1", 1, 900, 3},
                                  {"A2", 1, 300, 3}})}},
         {"--indicator-config", "{cfg}"},
         ConfigReport(a1a2, {Header(), d_row({"100", "100", "100", "100", "100", "100", "100", "1"})},
                      {"left out of d: 2 pairs with A2 earlier than A1"})},
        {"only reversed pairs: no row, still counted",
         {{"a.lat", LatFileBytes({{"A1", 1, 500, 2}, {"A2", 1, 200, 2}})}},
         {"--indicator-config", "{cfg}"},
         Banner(a1a2) + "\n" + no_data +
             TableText({Header()}, {"left out of d: 1 pair with A2 earlier than A1"})},
        {"a rule naming an unknown point",
         {{"a.lat", LatFileBytes(Pair(1, 100))}},
         {"--indicator-config", "{cfg}"},
         "Error: unknown time point A9 in indicator d, valid timepoints: A1, A2, file {cfg}\n",
         1,
         nullptr,
         "d=A2-A1\nd=A9-A1\n"},
        {"an unknown point under ignore case is named upper-cased",
         {{"a.lat", LatFileBytes(Pair(1, 100))}},
         {"-i", "--indicator-config", "{cfg}"},
         "Error: unknown time point B1 in indicator d, valid timepoints: A1, A2, file {cfg}\n",
         1,
         nullptr,
         "d=a2-b1\n"},
        {"ignore case merges names",
         {{"a.lat",
           LatFileBytes({{"a1", 1, 0, 1}, {"A2", 1, 50, 1}, {"A1", 1, 0, 2}, {"a2", 1, 70, 2}})}},
         {"-i", "--indicator-config", "{cfg}"},
         ConfigReport(a1a2, {Header(), d_row({"60", "50", "50", "70", "70", "70", "70", "2"})})},
        {"without ignore case the names stay apart",
         {{"a.lat",
           LatFileBytes({{"a1", 1, 0, 1}, {"A2", 1, 50, 1}, {"A1", 1, 0, 2}, {"a2", 1, 70, 2}})}},
         {"--indicator-config", "{cfg}"},
         Banner({"A1", "A2", "a1", "a2"}) + "\n\nError: no valid data\n\n" + TableText({Header()})},
        {"print-detail shows the name as stored",
         {{"a.lat", LatFileBytes({{"a1", 1, 0, 1}})}},
         {"-i", "--print-detail"},
         "====== Parsing file: {dir}/a.lat\n1,1,0,a1\n"},
        {"exe-name matches the whole listed path",
         {{"ops_trader_1_0.lat", LatFileBytes(Pair(1, 100))},
          {"ops_other_2_0.lat", LatFileBytes(Pair(2, 999))},
          {"trader.lat.bak", LatFileBytes(Pair(3, 5))},
          {"by_trader/x.lat", LatFileBytes(Pair(4, 7))}},
         {"--exe-name", "trader", "--indicator-config", "{cfg}"},
         ConfigReport(a1a2, {Header(), d_row({"53", "7", "7", "100", "100", "100", "100", "2"})})},
        {"an empty file is no latency file",
         {{"a.lat", LatFileBytes(Pair(1, 100))}, {"b.lat", ""}},
         {"--indicator-config", "{cfg}"},
         "not a latency file, {dir}/b.lat: 0 bytes, shorter than the 64-byte header\n",
         1},
        {"a file shorter than the header",
         {{"a.lat", std::string(40, '\x01')}},
         {"--print-detail"},
         "====== Parsing file: {dir}/a.lat\n"
         "not a latency file, {dir}/a.lat: 40 bytes, shorter than the 64-byte header\n",
         1},
        {"random bytes",
         {{"a.lat", random_bytes}},
         {"--indicator-config", "{cfg}"},
         "not a latency file, {dir}/a.lat: its header is no latency file header\n",
         1},
        {"a truncated record",
         {{"a.lat", LatFileBytes(Pair(1, 100)) + partial}},
         {"--indicator-config", "{cfg}"},
         "not a latency file, {dir}/a.lat: the header names 128 bytes of records, the file holds "
         "164\n",
         1},
        {"a file cut short",
         {{"a.lat", LatFileBytes(Pair(1, 100), 4).substr(0, 64 + 3 * 64 + 10)}},
         {"--indicator-config", "{cfg}"},
         "not a latency file, {dir}/a.lat: truncated, the header names 256 bytes of records, the "
         "file holds 202\n",
         1},
        {"no latency file in the directory",
         {{"a.txt", LatFileBytes(Pair(1, 100))}, {"sub/b.lat.old", LatFileBytes(Pair(1, 100))}},
         {"--indicator-config", "{cfg}"},
         "no latency file (*.lat) in {dir}\n",
         1},
        {"no latency file of the program named",
         {{"ops_other_1_0.lat", LatFileBytes(Pair(1, 100))}},
         {"--exe-name", "trader"},
         "no latency file matching exe-name trader in {dir}\n",
         1},
        {"real subdirectories only; a directory named .lat is entered, not read",
         {{"deep/er/a.lat", LatFileBytes(Pair(1, 10))}, {"d.lat/b.lat", LatFileBytes(Pair(2, 30))}},
         {"--indicator-config", "{cfg}"},
         ConfigReport(a1a2, {Header(), d_row({"20", "10", "10", "30", "30", "30", "30", "2"})}),
         0,
         [](const std::string& dir) {
             // The link points back at the data directory itself. A walk that followed it would
             // meet the same two files again, and the expected count of 2 with no "left out" line
             // would no longer hold.
             fs::create_directory_symlink(".", dir + "/loop");
             // A pipe whose name ends in .lat. Opening it for reading would block until a writer
             // came, so a walk that went by name alone would hang here. A failed ASSERT leaves
             // only this lambda; the case itself still runs.
             ASSERT_EQ(mkfifo((dir + "/f.lat").c_str(), 0600), 0);
         }},
        {"only never-written slots", {{"a.lat", LatFileBytes({}, 8)}}, {}, "no data found\n"},
        {"bad exe-name expression",
         {{"a.lat", LatFileBytes(Pair(1, 1))}},
         {"--exe-name", "(a"},
         "invalid exe-name regular expression: (a\n",
         1},
    };

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The rules lie beside the case directories and not inside them, so they are not part of
        // what the program walks. The index keeps one case's files apart from another's.
        std::string config = tmp_.Write("rules" + std::to_string(i) + ".cfg", c.rules);
        std::string dir = tmp_.File("case" + std::to_string(i));
        fs::create_directories(dir);
        for (const File& f : c.files) WriteBytes(dir + "/" + f.path, f.bytes);
        if (c.prepare) c.prepare(dir);

        std::vector<std::string> args{"--latency-data-dir", dir};
        // Only "{cfg}" is filled in here. The data directory needs no placeholder in args, since
        // it is passed first for every case.
        for (const std::string& a : c.args) args.push_back(Replace(a, "{cfg}", config));
        RunResult r = RunReport(args);
        // The paths differ from run to run, so they are put into the expected text just before the
        // comparison.
        EXPECT_EQ(r.out, Replace(Replace(c.expected, "{dir}", dir), "{cfg}", config));
        EXPECT_EQ(r.exit_code, c.exit_code);
    }
}

// Gaps run from 1 to 300 ns, one per request, so a record lost or read twice at a block border
// would change the count, or add a "left out" line, and not just shift a value.
TEST_F(LatencyReportReadingTest, ManyRecordsAcrossReads) {
    // 300 requests: 600 records, several 4096-byte reads, the last one partial.
    std::vector<LatRecord> records;
    for (uint64_t v = 1; v <= 300; ++v) {
        for (const LatRecord& r : Pair(v, static_cast<int64_t>(v))) records.push_back(r);
    }
    // 1024 slots leave 424 zero slots behind the 600 records. The image is 64 + 1024 * 64 = 65600
    // bytes, which is sixteen blocks of 4096 and 64 bytes over. Because of the 64-byte header,
    // slot numbers and block borders are offset by one record.
    WriteBytes(tmp_.File("data/a.lat"), LatFileBytes(records, 1024));
    RunResult r = RunReport({"--latency-data-dir", tmp_.File("data"), "--indicator-config",
                             tmp_.Write("rules.cfg", "d=A2-A1\n")});
    // With the gaps 1 to 300 in order, the p% column is the value at place 300 * p / 100: 150,
    // 270, 285 and 297. The average is 150.5 and prints as 150.
    EXPECT_EQ(r.out, ConfigReport(
                         {"A1", "A2"},
                         {Header(), {"d", "150", "1", "150", "270", "285", "297", "300", "300"}}));
    EXPECT_EQ(r.exit_code, 0);
}

// Three runs: a name found nowhere, a name that is a plain file, and a relative name with blanks
// around it.
TEST_F(LatencyReportReadingTest, DataDirectoryProblems) {
    // The second place the program looks at contains the user's name, so the expected message
    // needs the same name. A user id without a passwd entry gives null, which ends the test here
    // instead of crashing below.
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    // A name made for this run, so that neither the working directory nor /dev/shm holds it by
    // chance.
    std::string absent = zor_test::UniqueName("ut_absent");
    RunResult missing = RunReport({"--latency-data-dir", absent}, "", tmp_.path());
    EXPECT_EQ(missing.out, "latency data directory not found: " + absent + ", nor /dev/shm/" +
                               std::string(pw->pw_name) + "_" + absent + "\n");
    EXPECT_EQ(missing.exit_code, 1);

    // The path exists but is no directory, so the message is "cannot read" and not "not found".
    // The .lat ending does not make the program take it as a data file.
    std::string file = tmp_.Write("plain.lat", "x");
    RunResult not_dir = RunReport({"--latency-data-dir", file});
    EXPECT_EQ(not_dir.out, "cannot read " + file + "\n");
    EXPECT_EQ(not_dir.exit_code, 1);

    // A relative name is looked up from the working directory first.
    WriteBytes(tmp_.File("rel/a.lat"), LatFileBytes(Pair(1, 5)));
    // The blank and the tab around the name are dropped, and the path is then printed as given,
    // relative and not made absolute.
    RunResult relative =
        RunReport({"--latency-data-dir", " rel\t", "--print-detail"}, "", tmp_.path());
    EXPECT_EQ(relative.out, "====== Parsing file: rel/a.lat\n1,1,0,A1\n1,1,5,A2\n");
    EXPECT_EQ(relative.exit_code, 0);
}

// Two ways to get a file that cannot be opened, a link to a kernel setting and a file of mode 0.
// Which of them work depends on the user and the machine, so each runs only where it can fail as
// intended.
TEST_F(LatencyReportReadingTest, UnreadableFileStopsWithStatusOne) {
    // Root reads any file whatever its mode, but not a write-only kernel setting: a .lat name
    // linked to one cannot be opened by anybody.
    const std::string write_only = "/proc/sys/vm/drop_caches";
    // Tries the open in this process first, since the answer can differ between machines, for
    // example where /proc is mounted differently.
    const int probe = open(write_only.c_str(), O_RDONLY);
    if (probe >= 0) close(probe);
    // errno still belongs to the open: when the probe failed, close() was not called in between.
    // EACCES alone counts, so a missing file does not pass as an unreadable one.
    const bool kernel_file = probe < 0 && errno == EACCES;
    const bool root = geteuid() == 0;
    // Skips only when both ways are closed. An ordinary user without the kernel file still has the
    // mode case, and root with it still has the linked case.
    if (!kernel_file && root) GTEST_SKIP() << write_only << " is missing or readable";

    std::string linked = tmp_.File("linked/a.lat");
    // A good file beside the bad one: the run must still end with status 1 and print nothing but
    // the failure. Writing it also creates the linked directory, which symlink() below needs.
    WriteBytes(tmp_.File("linked/0.lat"), LatFileBytes(Pair(1, 5)));
    if (kernel_file) ASSERT_EQ(symlink(write_only.c_str(), linked.c_str()), 0);
    std::string unreadable = tmp_.File("mode/a.lat");
    WriteBytes(unreadable, LatFileBytes(Pair(1, 5)));
    // The mode is taken away after the writing, as an ordinary user could not open the file for
    // writing afterwards.
    ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);

    struct Case {
        std::string dir, path;
        // Whether this machine and user can produce the failure.
        bool run;
    };
    // Root passes over the file mode, so the mode case would find a readable file and is left out
    // for root.
    for (const Case& c : {Case{"linked", linked, kernel_file}, Case{"mode", unreadable, !root}}) {
        if (!c.run) continue;
        SCOPED_TRACE(c.dir);
        RunResult r = RunReport({"--latency-data-dir", tmp_.File(c.dir)});
        EXPECT_EQ(r.out, "open file failed, " + c.path + "\n");
        EXPECT_EQ(r.exit_code, 1);
    }
}

}  // namespace
}  // namespace lr_test
