// The latency profile: ring sizes and settings, the exact bytes of the rings, the spaces and
// their files, and the clean-up at start. Scenarios run as child tests in fresh processes.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/instrumentation/latency_profile.h"
#include "client/instrumentation/latency_profile_detail.h"
#include "client/instrumentation/latency_tags.h"
#include "tests/client/instrumentation/latency_test_util.h"
#include "tests/support/heap_count.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unique_name.h"
#include "tests/tools/latency_report/lat_writer.h"

namespace latency_profile {
namespace latency_profile_test {

namespace fs = std::filesystem;
using zor_test::ReadFile;
using zor_test::TempDir;
using zor_test::lat::DeadPid;
using zor_test::lat::DefaultDataDir;
using zor_test::lat::FileName;
using zor_test::lat::Le64;
using zor_test::lat::Login;
using zor_test::lat::Mode;
using zor_test::lat::OwnFile;
using zor_test::lat::RunScenario;
using zor_test::lat::TestRoot;
using zor_test::lat::UseTestRoot;
using zor_test::lat::WaitUntil;

// ---- pure pieces ----

TEST(LatencyProfileRing, SizeIsThePowerOfTwoAtLeastTheSettingAnd128) {
    // The ring is a power of two because positions wrap with a mask, size minus one. An exact
    // power stays as it is and one byte more doubles it: 128 gives 128, 129 gives 256. The last
    // row holds only while the limit is itself a power of two.
    const struct {
        uint64_t max_file_size;
        uint64_t ring;
    } cases[] = {
        {0, 128},
        {1, 128},
        {128, 128},
        {129, 256},
        {10000000, 16777216},
        {268435456, 268435456},
        {268435457, 536870912},
        {detail::kMaxFileSizeLimit, detail::kMaxFileSizeLimit},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::RingSize(c.max_file_size), c.ring) << c.max_file_size;
    }
}

TEST(LatencyProfileSettings, EnvironmentTextIsCutIntoPairs) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Tokens are paired by position, and separators in a row count as one, so the third row reads
    // as a, b, c, d. A last token without a partner is dropped: the trailing comma in a=b, makes
    // an empty third token that goes nowhere. Spaces are taken out but a tab is kept, so the last
    // row's key is not MaxFileSize.
    const struct {
        const char* text;
        Pairs pairs;
    } cases[] = {
        {"TimestampFunctionType=tsc,InitialNumberFiles=2",
         {{"TimestampFunctionType", "tsc"}, {"InitialNumberFiles", "2"}}},
        {"InitialNumberFiles=2,TimestampFunctionType", {{"InitialNumberFiles", "2"}}},
        {"a = b ,, c==d", {{"a", "b"}, {"c", "d"}}},
        // A leading separator gives an empty first token, which shifts the pairs.
        {",a=b", {{"", "a"}}},
        {"a=b,", {{"a", "b"}}},
        {"=", {{"", ""}}},
        {"", {}},
        {"MaxFileSize\t=1", {{"MaxFileSize\t", "1"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::ParseProfileParams(c.text), c.pairs) << '"' << c.text << '"';
    }
}

TEST(LatencyProfileFiles, PidIsReadFromTheRightOfTheName) {
    // The pid is the part between the last two underscores, so underscores in the program name do
    // no harm: ops_my_app_12_63.lat gives 12. The answer 0 stands for no pid; it comes back for
    // letters, an empty index, another ending, and a number too large for pid_t.
    const struct {
        const char* name;
        pid_t pid;
    } cases[] = {
        {"ops_trader_4711_0.lat", 4711},     {"ops_my_app_12_63.lat", 12},
        {"ops_trader_2_4711_0.lat", 4711},   {"ops_trader_x_0.lat", 0},
        {"ops_trader_4711_.lat", 0},         {"4711_0.lat", 0},
        {"ops_trader_4711_0.lat.bak", 0},    {"ops_trader_4711_0.LAT", 0},
        {"ops_trader_99999999999_0.lat", 0}, {".lat", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::FilePid(c.name), c.pid) << c.name;
}

TEST(LatencyProfileFiles, CleanUpPatternTakesOnlyThisProgramsFiles) {
    const struct {
        const char* login;
        const char* name;
        const char* path;
        bool match;
    } cases[] = {
        {"ops", "trader", "/dev/shm/ops_latency_data/ops_trader_4711_0.lat", true},
        {"ops", "trader", "/dev/shm/ops_latency_data//ops_trader_1_63.lat", true},
        {"ops", "trader", "/dev/shm/ops_latency_data/ops_trader2_4711_0.lat", false},
        {"ops", "trader", "/dev/shm/ops_latency_data/ops_trader_x_4711_0.lat", false},
        {"ops", "trader", "/dev/shm/ops_latency_data/xops_trader_4711_0.lat", false},
        {"ops", "trader", "/dev/shm/ops_latency_data/ops_trader_4711_0.lat.x", false},
        {"ops", "trader", "/dev/shm/ops_latency_data/ops_trader_4711_0xlat", false},
        // Login and name are text, not pattern.
        {"ops", "c++", "/d/ops_c++_1_0.lat", true},
        {"ops", "c++", "/d/ops_cc_1_0.lat", false},
        {"ops", "a(b", "/d/ops_a(b_1_0.lat", true},
        {"o.s", "a.b", "/d/oxs_axb_1_0.lat", false},
        {"o.s", "a.b", "/d/o.s_a.b_1_0.lat", true},
        {"ops", "\xe4\xba\xa4\xe6\x98\x93", "/d/ops_\xe4\xba\xa4\xe6\x98\x93_1_0.lat", true},
    };
    for (const auto& c : cases) {
        const std::string pattern = detail::OwnFilesPattern(c.login, c.name);
        // An unescaped name such as a(b would make this constructor throw on the open bracket, and
        // c++ would be read as a repeat.
        const boost::regex re(pattern, boost::regex::perl);
        // regex_match wants the whole path to fit, so the pattern has to cover the directory as
        // well, and text after .lat or right before the login makes it fail.
        EXPECT_EQ(boost::regex_match(std::string(c.path), re), c.match) << pattern << " " << c.path;
    }
}

// ---- scenarios, each in a fresh process ----

class LatencyProfile : public ::testing::Test {
protected:
    // The recorder lives in globals and takes one successful Start per process, so each scenario
    // needs a process of its own. The temporary directory is a member of the fixture, so it
    // outlives the child.
    void Run(const std::string& name, zor_test::EnvList env = {}) {
        RunScenario("LatencyProfileChild." + name, tmp_.path(), std::move(env));
    }
    TempDir tmp_;
};

std::string Zeros(size_t n) { return std::string(n, '\0'); }

// Takes the 64 header bytes of a file without records and writes two fields over them, lowest byte
// first: the mask at 0 and the offset of the next record at 8. Header(127, 64) thus has 7f at byte
// 0 and 40 at byte 8, in hex.
std::string Header(uint64_t mask, uint64_t offset) {
    std::string bytes = lr_test::LatFileBytes({}, 0);
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>(mask >> (8 * i));
        bytes[8 + i] = static_cast<char>(offset >> (8 * i));
    }
    return bytes;
}

// Slot 1 is bytes 128 to 191. substr throws if the file ends before the slot starts, so a ring
// that was not made whole shows up as an exception.
std::string Slot(const std::string& file, size_t n) { return file.substr(64 + 64 * n, 64); }

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, a directory that does not exist gives an empty list instead of an
    // exception, so checks for an empty list also cover a directory that was never made. The order
    // of a directory walk is not fixed, hence the sort.
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The process's mapped size, KiB.
int64_t VmSizeKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 7, "VmSize:") == 0) return std::stoll(line.substr(7));
    }
    return -1;
}

std::string CommName() {
    // The kernel writes at most 16 bytes, the ending zero included, and gives the name of the
    // calling thread.
    char comm[17] = {};
    ::prctl(PR_GET_NAME, comm);
    return comm;
}

TEST_F(LatencyProfile, OneThreadRingWrapsWithExactRecords) { Run("OneThreadRing"); }

TEST(LatencyProfileChild, OneThreadRing) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    // 128 bytes hold two records, so the third point below is the one that lands on an old record.
    ASSERT_EQ(Start({{"MaxFileSize", "128"}, {"InitialNumberFiles", "1"}}), 0) << GetErrMsg();
    const std::string pid = std::to_string(getpid());
    const std::string dir = TestRoot() + Login() + "_latency_data";
    EXPECT_EQ(g_shm_dir_name, Login() + "_latency_data/");
    EXPECT_EQ(g_shm_file_name, Login() + "_" + CommName() + "_" + pid + "_");
    const std::string path = OwnFile(0);
    EXPECT_EQ(path, dir + "/" + Login() + "_" + CommName() + "_" + pid + "_0.lat");
    EXPECT_EQ(Mode(dir), 0700u);
    EXPECT_EQ(Mode(path), 0600u);
    // The file size counts the 64 header bytes on top of the ring: 128 + 64.
    EXPECT_EQ(g_max_file_size, 192u);
    EXPECT_EQ(g_size_mask, 127u);
    EXPECT_EQ(ReadFile(path), Header(127, 0) + Zeros(128));

    g_save_func_ts(kTagA1, timespec{100, 200}, 1);
    EXPECT_EQ(ReadFile(path), lr_test::LatFileBytes({{"A1", 100, 200, 1}}, 2));

    timespec before, after;
    clock_gettime(CLOCK_REALTIME, &before);
    // g_save_func takes the time itself, so it is bracketed by two clock reads. The value has its
    // top bit set and eight different bytes, so a cut or swapped byte would show.
    g_save_func(kTagA2, 0xfedcba9876543210ul);
    clock_gettime(CLOCK_REALTIME, &after);
    std::string file = ReadFile(path);
    ASSERT_EQ(file.size(), 192u);
    // 64 + 64 = 128, and 128 & 127 is 0.
    EXPECT_EQ(Le64(file, 8), 0u) << "back to slot 0";
    const std::string second = Slot(file, 1);
    EXPECT_EQ(second.substr(0, 16), "A2              ");
    const int64_t sec = static_cast<int64_t>(Le64(second, 16));
    const int64_t nsec = static_cast<int64_t>(Le64(second, 24));
    EXPECT_GE(sec * 1000000000 + nsec, before.tv_sec * 1000000000 + before.tv_nsec);
    EXPECT_LE(sec * 1000000000 + nsec, after.tv_sec * 1000000000 + after.tv_nsec);
    EXPECT_EQ(Le64(second, 32), 0xfedcba9876543210ul);
    EXPECT_EQ(second.substr(40), Zeros(24));
    EXPECT_EQ(Slot(file, 0), lr_test::LatRecordBytes({"A1", 100, 200, 1})) << "first kept";

    g_save_func_ts(kTagA3, timespec{300, 400}, 3);
    // The third record replaces the first, the offset moves on to 64, and slot 1 keeps every byte.
    EXPECT_EQ(ReadFile(path),
              Header(127, 64) + lr_test::LatRecordBytes({"A3", 300, 400, 3}) + second);
    Stop();
}

TEST_F(LatencyProfile, ThreadsTakeSpacesInTheOrderOfTheirFirstPoints) { Run("ThreadOrder"); }

TEST(LatencyProfileChild, ThreadOrder) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    ASSERT_EQ(Start({{"MaxFileSize", "128"}, {"InitialNumberFiles", "3"}}), 0) << GetErrMsg();
    for (unsigned long value = 1; value <= 3; ++value) {
        // Joined one at a time, the threads make their first points in a known order, so value 1
        // goes to file 0 and value 3 to file 2.
        std::thread([value] { g_save_func(kTagA1, value); }).join();
    }
    for (uint32_t n = 0; n < 3; ++n) {
        const std::string file = ReadFile(OwnFile(n));
        ASSERT_EQ(file.size(), 192u) << n;
        EXPECT_EQ(Le64(file, 8), 64u);
        EXPECT_EQ(Slot(file, 0).substr(0, 16), "A1              ");
        EXPECT_EQ(Le64(Slot(file, 0), 32), n + 1) << "file " << n;
        EXPECT_EQ(Mode(OwnFile(n)), 0600u);
    }
    EXPECT_EQ(g_nr_memory_spaces_used.load(), 3u);
    Stop();
}

TEST_F(LatencyProfile, WithNoInitialFilesASpareIsStillKept) { Run("NoInitialFiles"); }

TEST(LatencyProfileChild, NoInitialFiles) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    // With no file made by Start, file 0 can come only from the background thread, so its arrival
    // is polled for up to 1.5 seconds.
    ASSERT_EQ(Start({{"MaxFileSize", "128"}, {"InitialNumberFiles", "0"}}), 0) << GetErrMsg();
    EXPECT_TRUE(WaitUntil([] { return Exists(OwnFile(0)); }, std::chrono::milliseconds(1500)));
    // A thread takes the spare; the next one is made for whoever comes after.
    std::thread([] { g_save_func(kTagA1, 7); }).join();
    EXPECT_EQ(Le64(Slot(ReadFile(OwnFile(0)), 0), 32), 7u);
    EXPECT_TRUE(WaitUntil([] { return Exists(OwnFile(1)); }, std::chrono::milliseconds(1500)));
    Stop();
    EXPECT_EQ(GetErrorCode(), 0) << GetErrMsg();
}

TEST_F(LatencyProfile, SixtyFiveInitialFilesStopAtSixtyFour) { Run("SixtyFive"); }

TEST(LatencyProfileChild, SixtyFive) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    // A setting of 1 still gives rings of 128 bytes, which keeps the 64 files small. Start reports
    // the failure at the 65th space but leaves the 64 it has made.
    EXPECT_EQ(Start({{"MaxFileSize", "1"}, {"InitialNumberFiles", "65"}}), 1);
    EXPECT_EQ(GetErrMsg(), "g_nr_memory_spaces too large:64");
    EXPECT_EQ(Entries(TestRoot() + Login() + "_latency_data").size(), 64u);
    EXPECT_TRUE(Exists(OwnFile(63)));
    Stop();
}

TEST_F(LatencyProfile, ThreadsPastTheLastSpaceRecordNothingAndLeaveNothing) { Run("PastTheLimit"); }

// A strategy that sends from a new thread per signal: once the 64 spaces are taken, each new
// thread's points are dropped, and neither its first point nor its end may cost memory.
TEST(LatencyProfileChild, PastTheLimit) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    // All spaces are made by Start, so no thread below has to make or wait for one before the
    // limit is reached.
    ASSERT_EQ(Start({{"MaxFileSize", "128"}, {"InitialNumberFiles", "64"}}), 0) << GetErrMsg();
    for (unsigned long value = 1; value <= kMaxMemorySpaces; ++value) {
        std::thread([value] { g_save_func(kTagA1, value); }).join();
    }
    EXPECT_EQ(g_nr_memory_spaces_used.load(), kMaxMemorySpaces);
    EXPECT_EQ(GetErrorCode(), 0) << GetErrMsg();

    auto short_lived = [](unsigned long value) {
        uint64_t allocations = 0;
        std::thread([value, &allocations] {
            // The count starts inside the thread, after the thread itself has been set up, and
            // takes in both ways of recording.
            zor_test::HeapCount count;
            g_save_func(kTagA1, value);
            g_save_func_ts(kTagA2, timespec{1, 2}, value);
            allocations = count.Allocations();
        }).join();
        return allocations;
    };
    // Only the first thread past the limit says so.
    short_lived(1000);
    EXPECT_EQ(GetErrorCode(), 1);
    EXPECT_EQ(GetErrMsg(), "g_nr_memory_spaces too large:64");

    constexpr int kThreads = 300;
    // The mapped size too: a space or a buffer mapped per thread is not on the heap.
    const int64_t mapped_before = VmSizeKb();
    // Both readings come after the first refused thread, so the message it stored is not charged
    // to the 300 that follow.
    const int64_t heap_before = zor_test::HeapCount::LiveBytes();
    uint64_t allocations = 0;
    for (int t = 0; t < kThreads; ++t) allocations += short_lived(1001 + t);
    const int64_t heap_after = zor_test::HeapCount::LiveBytes();
    if (zor_test::HeapCount::Available()) {
        EXPECT_EQ(allocations, 0u);
        // A few bytes a thread would already be kThreads times that.
        EXPECT_LT(heap_after - heap_before, 1024) << "heap held after " << kThreads << " threads";
    }
    // The sanitizer runtimes map some 50 KiB for 300 threads; a page a thread is 1,200.
    EXPECT_LT(VmSizeKb() - mapped_before, 512) << "KiB mapped after " << kThreads << " threads";

    EXPECT_EQ(g_nr_memory_spaces_used.load(), kMaxMemorySpaces);
    EXPECT_EQ(g_nr_memory_spaces.load(), kMaxMemorySpaces);
    for (uint32_t n = 0; n < kMaxMemorySpaces; ++n) {
        const std::string file = ReadFile(OwnFile(n));
        ASSERT_EQ(Le64(file, 8), 64u) << "one point in space " << n;
        EXPECT_EQ(Le64(Slot(file, 0), 32), n + 1) << n;
    }
    Stop();
}

// The time mode comes from WUX_LAT_PROFILE_PARAMS, which also sets the ring to 4 slots.
TEST_F(LatencyProfile, TimeModeFollowsTheExactSetting) {
    // The setting is compared letter by letter: TSC in capitals is not tsc and falls back to the
    // clock.
    const struct {
        const char* mode;
        const char* expect;
    } cases[] = {{"tsc", "counter"}, {"sync_tsc", "counter"}, {"TSC", "clock"}, {"clock", "clock"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir tmp;
        RunScenario("LatencyProfileChild.TimeMode", tmp.path(),
                    {{"WUX_LAT_PROFILE_PARAMS", std::string("TimestampFunctionType=") + c.mode +
                                                    ",InitialNumberFiles=1,MaxFileSize=256"},
                     {"ZOR_LAT_EXPECT", c.expect}});
    }
}

TEST(LatencyProfileChild, TimeMode) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    const bool counter = std::string(std::getenv("ZOR_LAT_EXPECT")) == "counter";
    ASSERT_EQ(Start({{"MaxFileSize", "128"}}), 0) << GetErrMsg();
    // The environment wins over the map given to Start: 256 from the text, not 128 from the call.
    // Four slots hold the three points without a wrap.
    EXPECT_EQ(g_max_file_size, 256u + 64u);
    timespec before, after, read;
    clock_gettime(CLOCK_REALTIME, &before);
    // Two points let g_save_func take the time and the third takes it through g_get_ts_func; both
    // ways must follow the same mode.
    g_save_func(kTagA1, 1);
    g_save_func(kTagA2, 2);
    g_get_ts_func(read);
    g_save_func_ts(kTagA3, read, 3);
    clock_gettime(CLOCK_REALTIME, &after);
    const std::string file = ReadFile(OwnFile(0));
    ASSERT_EQ(file.size(), 320u);
    EXPECT_EQ(Le64(file, 8), 192u);
    uint64_t previous = 0;
    for (size_t n = 0; n < 3; ++n) {
        const std::string slot = Slot(file, n);
        const uint64_t sec = Le64(slot, 16);
        const uint64_t nsec = Le64(slot, 24);
        EXPECT_EQ(Le64(slot, 32), n + 1);
        // In the counter modes the seconds field carries the raw counter and the nanoseconds stay
        // 0. The counter has to be non-zero and must not fall from record to record; its size says
        // nothing about the time of day.
        if (counter) {
            EXPECT_NE(sec, 0u) << n;
            EXPECT_EQ(nsec, 0u) << n;
            EXPECT_GE(sec, previous) << n;
            previous = sec;
        } else {
            EXPECT_GE(sec, static_cast<uint64_t>(before.tv_sec)) << n;
            EXPECT_LE(sec, static_cast<uint64_t>(after.tv_sec)) << n;
            EXPECT_LT(nsec, 1000000000u) << n;
        }
    }
    Stop();
}

TEST_F(LatencyProfile, BadNumbersThrowAndLeaveNothingBehind) { Run("BadNumbers"); }

TEST(LatencyProfileChild, BadNumbers) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    EXPECT_THROW(Start({{"MaxFileSize", "abc"}}), boost::bad_lexical_cast);
    EXPECT_THROW(Start({{"MaxFileSize", ""}}), boost::bad_lexical_cast);
    EXPECT_THROW(Start({{"MaxFileSize", "128"}, {"InitialNumberFiles", "x"}}),
                 boost::bad_lexical_cast);
    // The map now holds a good number, but the environment text replaces it and throws in its
    // turn. It is unset again below because the last Start would read it too.
    setenv("WUX_LAT_PROFILE_PARAMS", "MaxFileSize=abc", 1);
    EXPECT_THROW(Start({{"MaxFileSize", "128"}}), boost::bad_lexical_cast);
    unsetenv("WUX_LAT_PROFILE_PARAMS");
    // The numbers are read before any directory or file is made.
    EXPECT_TRUE(Entries(TestRoot()).empty());
    // Nothing was taken over, so a good Start still works; a leading '+' is skipped.
    ASSERT_EQ(Start({{"MaxFileSize", "+129"}, {"InitialNumberFiles", "1"}}), 0) << GetErrMsg();
    EXPECT_EQ(ReadFile(OwnFile(0)).size(), 256u + 64u);
    Stop();
}

TEST_F(LatencyProfile, RefusedSettingsCreateNothing) { Run("RefusedSettings"); }

TEST(LatencyProfileChild, RefusedSettings) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    // A directory setting is trimmed before the check, so the message for the third name shows ..
    // without its blanks. One that is only blanks is refused with an empty message.
    // 4611686018427387905 is 2^62 + 1, so its ring would have to be 2^63 bytes.
    const struct {
        const char* key;
        const char* value;
        const char* message;
    } cases[] = {
        // "-1" reads as 2^64 - 1: no ring of that size.
        {"MaxFileSize", "-1", "MaxFileSize too large:-1"},
        {"MaxFileSize", "4611686018427387905", "MaxFileSize too large:4611686018427387905"},
        {"LatencyDataDir", "../x", "LatencyDataDir is not a name:../x"},
        {"LatencyDataDir", "x/../../../tmp", "LatencyDataDir is not a name:x/../../../tmp"},
        {"LatencyDataDir", " .. ", "LatencyDataDir is not a name:.."},
        {"LatencyDataDir", ".", "LatencyDataDir is not a name:."},
        {"LatencyDataDir", " \t\n", ""},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> settings{{"MaxFileSize", "128"}};
        settings[c.key] = c.value;
        // All rows run in one process: a refused Start does not count as started, so the next one
        // is judged afresh and the good one at the end goes through.
        EXPECT_EQ(Start(settings), 1) << c.value;
        EXPECT_EQ(GetErrMsg(), c.message);
        EXPECT_TRUE(Entries(TestRoot()).empty()) << c.value;
    }
    // Blanks around a name are trimmed.
    ASSERT_EQ(
        Start(
            {{"LatencyDataDir", " run1 \n"}, {"MaxFileSize", "128"}, {"InitialNumberFiles", "1"}}),
        0)
        << GetErrMsg();
    EXPECT_EQ(g_shm_dir_name, Login() + "_run1/");
    EXPECT_EQ(Entries(TestRoot()), std::vector<std::string>{Login() + "_run1"});
    EXPECT_TRUE(Exists(OwnFile(0)));
    Stop();
}

TEST_F(LatencyProfile, PointsBeforeStartCreateNothingAndDoNotFailTheStart) {
    Run("PointBeforeStart");
}

TEST(LatencyProfileChild, PointBeforeStart) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    g_save_func(kTagA2b, 1);
    g_save_func_ts(kTagA1, timespec{1, 2}, 1);
    SaveTimePointTs(kTagA2, 2);
    EXPECT_TRUE(Entries(TestRoot()).empty());
    EXPECT_EQ(GetErrorCode(), 1);

    ASSERT_EQ(Start({{"MaxFileSize", "128"}, {"InitialNumberFiles", "2"}}), 0) << GetErrMsg();
    // Start clears the error that the early points left behind.
    EXPECT_EQ(GetErrorCode(), 0);
    EXPECT_EQ(GetErrMsg(), "");
    // This thread failed to attach before the start and records nothing for good.
    g_save_func(kTagA1, 3);
    EXPECT_EQ(ReadFile(OwnFile(0)), Header(127, 0) + Zeros(128));
    std::thread([] { g_save_func(kTagA1, 4); }).join();
    EXPECT_EQ(Le64(Slot(ReadFile(OwnFile(0)), 0), 32), 4u);

    EXPECT_EQ(Start({{"MaxFileSize", "128"}}), 1);
    EXPECT_EQ(GetErrMsg(), "already started");
    EXPECT_EQ(g_shm_dir_name, Login() + "_latency_data/");

    // After Stop the spaces stay usable and new threads still attach.
    Stop();
    // Space 1 was made by Start, so no background thread is needed to hand it out.
    std::thread([] { g_save_func(kTagA1, 5); }).join();
    EXPECT_EQ(Le64(Slot(ReadFile(OwnFile(1)), 0), 32), 5u);
}

// A space whose file could not be made whole stays taken: the file stays under its number, so
// its thread and every later one record nothing, while the threads before keep their spaces.
TEST_F(LatencyProfile, AFailedSpaceStaysTakenAndNoLaterThreadRecords) {
    Run("FailedSpaceStaysTaken");
}

TEST(LatencyProfileChild, FailedSpaceStaysTaken) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    ASSERT_EQ(Start({{"MaxFileSize", "128"}, {"InitialNumberFiles", "1"}}), 0) << GetErrMsg();
    // Without the background thread only the recording threads make spaces from here on.
    Stop();
    const std::string name = g_shm_dir_name + g_shm_file_name + "1.lat";
    const std::string path = TestRoot() + name;
    // This takes the file name of the next space, index 1, before any thread asks for it.
    std::ofstream(path) << "someone else's";
    std::thread([] { g_save_func(kTagA1, 1); }).join();
    auto attach_fails = [] {
        // Each call uses a new thread, because a thread that has failed to attach does not try
        // again. The second point goes down the path of a thread already refused.
        std::thread([] {
            g_save_func(kTagA1, 2);
            g_save_func(kTagA1, 3);
        }).join();
        return GetErrorCode();
    };
    EXPECT_EQ(attach_fails(), 1);
    // 17 is EEXIST: a space's file must be newly made, so one that is already there is an error
    // and is not reused.
    EXPECT_EQ(GetErrMsg(), "shm_open (" + name + ") failed, errno is 17");

    // A file size limit makes the length fail; the empty file stays and blocks the index.
    fs::remove(path);
    // By default a file that would pass the limit raises SIGXFSZ and ends the process; ignored, it
    // makes the call fail with EFBIG, 27. The limit of 100 lies below the 192 bytes a space needs.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit small = limit;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int code = attach_fails();
    // The limit is lifted before the first check, as it would also hold for files the test itself
    // writes.
    setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(GetErrMsg(), "truncate file (" + name + ") to size 192 failed, errno is 27");
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(attach_fails(), 1);
    EXPECT_EQ(GetErrMsg(), "shm_open (" + name + ") failed, errno is 17");

    // The three failed attempts left both counters at 1: each failed thread gave its index back,
    // so the next one tried index 1 again.
    EXPECT_EQ(g_nr_memory_spaces.load(), 1u);
    EXPECT_EQ(g_nr_memory_spaces_used.load(), 1u);
    EXPECT_EQ(Le64(Slot(ReadFile(OwnFile(0)), 0), 32), 1u);
    EXPECT_EQ(Le64(ReadFile(OwnFile(0)), 8), 64u) << "only the first thread recorded";
}

// A thread that could not make its space gives its index back only while it is the last
// claimed: given back behind a later claim, the next thread would get that claim's space too,
// and two threads would write one ring.
TEST(LatencyProfileIndex, AFailedIndexIsGivenBackOnlyWhenNoLaterOneWasClaimed) {
    // The counter is the live global of this process, so its value is put back at the end for the
    // tests that follow.
    const uint32_t kept = g_nr_memory_spaces_used.load();
    // 5 means that the indexes 0 to 4 are claimed, so only 4 can be given back.
    g_nr_memory_spaces_used.store(5);
    EXPECT_FALSE(detail::GiveBackSpaceIndex(3)) << "index 4 was claimed after 3";
    EXPECT_EQ(g_nr_memory_spaces_used.load(), 5u);
    EXPECT_TRUE(detail::GiveBackSpaceIndex(4));
    EXPECT_EQ(g_nr_memory_spaces_used.load(), 4u);
    g_nr_memory_spaces_used.store(kept);
}

// Files of this program in the data directory, by what should become of them.
struct OldFiles {
    std::string dead;           // this program, a process that has ended
    std::string stale_self;     // this program, an earlier process with this pid
    std::string live_foreign;   // this program, another process still running
    std::string other_program;  // a program whose name starts the same, ended
    std::string other_text = "notes.txt";

    explicit OldFiles(const std::string& dir) {
        const std::string name = detail::LoadThreadName();
        // Name and pid decide a file's fate. The parent process waits for this child, which makes
        // getppid a pid that is surely in use.
        dead = FileName(name, DeadPid(), 0);
        stale_self = FileName(name, getpid(), 0);
        live_foreign = FileName(name, getppid(), 0);
        other_program = FileName(name + "2", DeadPid(), 0);
        fs::create_directories(dir);
        // create_directories follows the umask, and Start refuses a directory open to others, so
        // the mode is set to 0700 here.
        fs::permissions(dir, fs::perms::owner_all);
        for (const std::string* f :
             {&dead, &stale_self, &live_foreign, &other_program, &other_text}) {
            // Each file holds its own name, so a later read tells which file it is, even after a
            // move.
            std::ofstream(dir + "/" + *f) << *f;
        }
        fs::create_directory(dir + "/sub");
        // The link's name looks like a ring file and it points at the live one: following it would
        // reach a file that has to stay.
        fs::create_symlink(dir + "/" + live_foreign, dir + "/link_9_0.lat");
    }
};

TEST_F(LatencyProfile, CleanUpAtStartSparesRunningProcessesAndOtherPrograms) { Run("CleanUp"); }

TEST(LatencyProfileChild, CleanUp) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    const std::string dir = TestRoot() + Login() + "_latency_data";
    const OldFiles old(dir);
    ASSERT_EQ(Start({{"MaxFileSize", "128"}, {"InitialNumberFiles", "1"}}), 0) << GetErrMsg();
    EXPECT_FALSE(Exists(dir + "/" + old.dead));
    // The stale file has the very name of this process's first ring. Had it stayed, making the
    // ring would have failed, as an existing file is not reused.
    EXPECT_EQ(ReadFile(OwnFile(0)).size(), 192u) << "the stale file of this pid was removed";
    EXPECT_EQ(ReadFile(dir + "/" + old.live_foreign), old.live_foreign);
    EXPECT_TRUE(Exists(dir + "/" + old.other_program));
    EXPECT_TRUE(Exists(dir + "/" + old.other_text));
    EXPECT_TRUE(Exists(dir + "/sub"));
    Stop();
}

TEST_F(LatencyProfile, MoveAtStartSparesRunningProcesses) { Run("MoveAtStart"); }

TEST(LatencyProfileChild, MoveAtStart) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    const std::string dir = TestRoot() + Login() + "_latency_data";
    const std::string backup = TestRoot() + "moved";
    const OldFiles old(dir);
    fs::create_directory(backup);
    // A file of the same name already lies in the backup; the move must replace it, which the loop
    // below sees by the contents.
    std::ofstream(backup + "/" + old.dead) << "older copy";
    ASSERT_EQ(
        Start({{"MaxFileSize", "128"}, {"InitialNumberFiles", "1"}, {"DataBackupDir", backup}}), 0)
        << GetErrMsg();
    // Unlike the clean-up, the move also takes files of other programs and plain text. The running
    // process's file, the directory and the link stay.
    for (const std::string& moved : {old.dead, old.stale_self, old.other_program, old.other_text}) {
        EXPECT_EQ(ReadFile(backup + "/" + moved), moved);
    }
    // stale_self is left out here: the new ring of this process has that same name in the data
    // directory.
    for (const std::string& moved : {old.dead, old.other_program, old.other_text}) {
        EXPECT_FALSE(Exists(dir + "/" + moved)) << moved;
    }
    EXPECT_EQ(ReadFile(dir + "/" + old.live_foreign), old.live_foreign);
    EXPECT_FALSE(Exists(backup + "/" + old.live_foreign));
    EXPECT_TRUE(Exists(dir + "/sub"));
    EXPECT_TRUE(Exists(dir + "/link_9_0.lat"));
    EXPECT_EQ(ReadFile(OwnFile(0)).size(), 192u);
    Stop();
}

TEST_F(LatencyProfile, MoveAtStartIntoAMissingDirectoryThrows) { Run("MoveIntoMissing"); }

TEST(LatencyProfileChild, MoveIntoMissing) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    const std::string dir = TestRoot() + Login() + "_latency_data";
    const OldFiles old(dir);
    // Start does not make the backup directory; the failed move comes out as an exception, not as
    // a return value of 1.
    EXPECT_THROW(Start({{"MaxFileSize", "128"}, {"DataBackupDir", TestRoot() + "missing"}}),
                 boost::filesystem::filesystem_error);
    // The thread was never started, and recording stays off.
    std::thread([] { SaveTimePointTs(kTagA1, 1); }).join();
    EXPECT_EQ(g_nr_memory_spaces.load(), 0u);
    EXPECT_EQ(ReadFile(dir + "/" + old.stale_self), old.stale_self);
}

// A data directory someone else could steer is not used: a link (here to a directory with
// this program's old files, which must stay), or one writable by the group.
TEST_F(LatencyProfile, SteerableDataDirectoryIsRefused) {
    for (const char* kind : {"link", "group_writable"}) {
        SCOPED_TRACE(kind);
        TempDir tmp;
        RunScenario("LatencyProfileChild.Steerable", tmp.path(), {{"ZOR_LAT_STEER", kind}});
    }
}

TEST(LatencyProfileChild, Steerable) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    const std::string dir = TestRoot() + Login() + "_latency_data";
    const std::string elsewhere = TestRoot() + "elsewhere";
    // The old files lie in the other directory, so a clean-up that went through the link would
    // remove dead and stale_self from there.
    const OldFiles old(elsewhere);
    if (std::string(std::getenv("ZOR_LAT_STEER")) == "link") {
        fs::create_directory_symlink(elsewhere, dir);
    } else {
        fs::create_directory(dir);
        // The mode is set apart from the creation because the umask could take the group's rights
        // away.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_all);
    }
    EXPECT_EQ(Start({{"MaxFileSize", "128"}, {"InitialNumberFiles", "1"}}), 1);
    EXPECT_NE(GetErrMsg().find("is not a directory of this user closed to others"),
              std::string::npos)
        << GetErrMsg();
    std::thread([] { SaveTimePointTs(kTagA1, 1); }).join();
    EXPECT_EQ(g_nr_memory_spaces.load(), 0u);
    for (const std::string& f : {old.dead, old.stale_self, old.other_program, old.other_text}) {
        EXPECT_EQ(ReadFile(elsewhere + "/" + f), f);
    }
}

// The real /dev/shm, under a data directory of its own.
TEST(LatencyProfileShm, RecordsUnderDevShm) {
    const std::string name = zor_test::UniqueName("lat_smoke");
    const std::string dir = "/dev/shm/" + Login() + "_" + name;
    struct Cleanup {
        std::string dir;
        // This also runs when an ASSERT leaves the test early. With an error code, remove_all
        // reports a failure there instead of throwing it out of a destructor.
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{dir};
    // An empty root leaves the child on the real /dev/shm/, which it checks before it starts.
    RunScenario("LatencyProfileChild.DevShm", "", {{"ZOR_LAT_DATA_DIR", name}});
    // The first space; the background thread may have added a spare.
    std::string first;
    for (const std::string& f : Entries(dir)) {
        // The child's pid is not known here, so its first ring is found by the ending. _10.lat
        // does not fit, since its last six characters are 10.lat.
        if (f.size() > 6 && f.compare(f.size() - 6, 6, "_0.lat") == 0) first = f;
    }
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(Mode(dir), 0700u);
    EXPECT_EQ(Le64(Slot(ReadFile(dir + "/" + first), 0), 32), 42u);
}

TEST(LatencyProfileChild, DevShm) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    ASSERT_EQ(TestRoot(), "/dev/shm/");
    ASSERT_EQ(Start({{"LatencyDataDir", std::getenv("ZOR_LAT_DATA_DIR")},
                     {"MaxFileSize", "128"},
                     {"InitialNumberFiles", "1"}}),
              0)
        << GetErrMsg();
    g_save_func(kTagA1, 42);
    Stop();
}

}  // namespace latency_profile_test
}  // namespace latency_profile
