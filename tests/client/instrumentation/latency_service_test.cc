// The latency service: the switch, its log lines, and the backup of the files at stop and at
// process exit. Scenarios run as child tests in fresh processes.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/instrumentation/latency_profile.h"
#include "client/instrumentation/latency_profile_detail.h"
#include "client/instrumentation/latency_service.h"
#include "client/instrumentation/latency_tags.h"
#include "tests/client/instrumentation/latency_test_util.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"

namespace zor {
namespace api {
namespace latency_service_test {

namespace fs = std::filesystem;
using zor_test::ReadFile;
using zor_test::TempDir;
using zor_test::lat::DeadPid;
using zor_test::lat::FileName;
using zor_test::lat::Login;
using zor_test::lat::OwnFile;
using zor_test::lat::RunScenario;
using zor_test::lat::TestRoot;
using zor_test::lat::UseTestRoot;

using Line = std::pair<LatencyLogLevel, std::string>;
constexpr LatencyLogLevel kDebug = LatencyLogLevel::kDebug;
constexpr LatencyLogLevel kInfo = LatencyLogLevel::kInfo;
constexpr LatencyLogLevel kWarning = LatencyLogLevel::kWarning;

// The service's log lines while it lives. The store outlives everything: the exit handler
// logs too.
class LogLines {
public:
    LogLines() {
        std::lock_guard<std::mutex> lock(mutex_);
        Store().clear();
        SetLatencyLog(&Keep);
    }
    ~LogLines() { SetLatencyLog(nullptr); }

    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return Store();
    }

private:
    static std::vector<Line>& Store() {
        static auto* lines = new std::vector<Line>;
        return *lines;
    }
    static void Keep(LatencyLogLevel level, const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        Store().emplace_back(level, line);
    }
    static std::mutex mutex_;
};
std::mutex LogLines::mutex_;

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string SourceDir() { return TestRoot() + Login() + "_latency_data"; }

std::string OwnName(uint32_t n) { return fs::path(zor_test::lat::OwnFile(n)).filename(); }

std::string BackupLine(const std::string& backup_dir) {
    return "Backup Latency Data From" + SourceDir() + " To " + backup_dir;
}

Latency::InitParam Enabled(const std::string& backup_dir, const std::string& max = "128") {
    Latency::InitParam param;
    param.enable = true;
    param.backup_dir = backup_dir;
    param.max_file_size = max;
    return param;
}

class LatencyService : public ::testing::Test {
protected:
    void Run(const std::string& name, zor_test::EnvList env = {}) {
        RunScenario("LatencyServiceChild." + name, tmp_.path(), std::move(env));
    }
    TempDir tmp_;
};

TEST_F(LatencyService, DisabledStartAndStopTouchNothing) { Run("Disabled"); }

TEST(LatencyServiceChild, Disabled) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    LogLines log;
    Latency& latency = Latency::Instance();
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    ASSERT_GT(n, 0);
    EXPECT_EQ(latency.backup_dir(),
              fs::path(std::string(exe, n)).parent_path().string() + "/api_latency_data");
    EXPECT_EQ(latency.max_file_size(), "10000000");
    EXPECT_FALSE(latency.IsEnabled());

    Latency::InitParam param;
    EXPECT_EQ(latency.Init(param), 0);
    EXPECT_TRUE(latency.Start());
    EXPECT_TRUE(latency.Stop());
    EXPECT_EQ(log.lines(),
              (std::vector<Line>{{kDebug, "Init. "}, {kDebug, "Start. "}, {kDebug, "Stop. "}}));
    EXPECT_TRUE(Names(TestRoot()).empty());
    // The send path's points go nowhere either: the profile never started.
    latency_profile::g_save_func(latency_profile::kTagA2b, 1);
    latency_profile::g_save_func_ts(latency_profile::kTagA1, timespec{1, 1}, 1);
    EXPECT_TRUE(Names(TestRoot()).empty());
}

TEST_F(LatencyService, StopMovesThisProcesssFilesIntoTheBackupDirectory) { Run("Enabled"); }

TEST(LatencyServiceChild, Enabled) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    LogLines log;
    Latency& latency = Latency::Instance();
    const std::string backup = TestRoot() + "backup/nested";

    // Left by others: an ended process (moved too), a running one (stays), a subdirectory and
    // a link (stay).
    const std::string program = latency_profile::detail::LoadThreadName();
    const std::string dead = FileName(program, DeadPid(), 0);
    const std::string live = FileName(program, getppid(), 0);
    fs::create_directories(SourceDir());
    fs::permissions(SourceDir(), fs::perms::owner_all);
    std::ofstream(SourceDir() + "/" + dead) << dead;
    std::ofstream(SourceDir() + "/" + live) << live;
    fs::create_directory(SourceDir() + "/sub");
    std::ofstream(SourceDir() + "/sub/inner.lat") << "inner";
    fs::create_symlink(SourceDir() + "/" + live, SourceDir() + "/link.lat");

    Latency::InitParam param = Enabled(backup);
    EXPECT_EQ(latency.Init(param), 0);
    EXPECT_TRUE(latency.IsEnabled());
    ASSERT_TRUE(latency.Start());
    std::thread([] { latency_profile::g_save_func(latency_profile::kTagA1, 11); }).join();
    std::vector<std::string> own;
    for (uint32_t n = 0; n < 6; ++n) own.push_back(OwnName(n));
    // The profile's start removed the ended process's file of this program.
    std::ofstream(SourceDir() + "/" + dead) << dead;

    EXPECT_TRUE(latency.Stop());
    EXPECT_FALSE(latency.IsEnabled());
    std::vector<std::string> moved = own;
    moved.push_back(dead);
    std::sort(moved.begin(), moved.end());
    std::vector<std::string> backed_up = Names(backup);
    // The background thread may have added a spare after the thread took space 0.
    backed_up.erase(std::remove(backed_up.begin(), backed_up.end(), OwnName(6)), backed_up.end());
    EXPECT_EQ(backed_up, moved);
    const std::string first = ReadFile(backup + "/" + own[0]);
    ASSERT_EQ(first.size(), 192u);
    EXPECT_EQ(first.substr(64, 16), "A1              ");
    std::vector<std::string> left{"link.lat", live, "sub"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Names(SourceDir()), left);
    EXPECT_EQ(ReadFile(SourceDir() + "/sub/inner.lat"), "inner");

    const std::vector<Line> expected{
        {kDebug, "Init. "},
        {kDebug, "Start. "},
        {kInfo, "Start Latency Service Success."},
        {kDebug, "Stop. "},
        {kInfo, BackupLine(backup) + " Success. "},
    };
    EXPECT_EQ(log.lines(), expected);

    // A second Stop does nothing.
    EXPECT_TRUE(latency.Stop());
    EXPECT_EQ(log.lines().size(), expected.size() + 1);
    EXPECT_EQ(log.lines().back(), Line(kDebug, "Stop. "));
}

TEST_F(LatencyService, NameClashInTheBackupDirectoryFailsOnLogAndStdout) { Run("NameClash"); }

TEST(LatencyServiceChild, NameClash) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    LogLines log;
    Latency& latency = Latency::Instance();
    const std::string backup = TestRoot() + "backup";
    Latency::InitParam param = Enabled(backup);
    latency.Init(param);
    ASSERT_TRUE(latency.Start());
    fs::create_directory(backup);
    // Every own file clashes, so none moves whatever the directory order.
    for (uint32_t n = 0; n < 6; ++n) std::ofstream(backup + "/" + OwnName(n)) << "older";

    zor_test::StdoutCapture out;
    EXPECT_FALSE(latency.Stop());
    const std::string printed = out.Finish();
    const std::string failure = BackupLine(backup) + " Failure. what: ";
    ASSERT_EQ(printed.compare(0, failure.size(), failure), 0) << printed;
    EXPECT_NE(printed.find("File exists"), std::string::npos) << printed;
    EXPECT_EQ(printed.back(), '\n');
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back(), Line(kWarning, printed.substr(0, printed.size() - 1)));
    EXPECT_FALSE(latency.IsEnabled());
    for (uint32_t n = 0; n < 6; ++n) {
        EXPECT_EQ(ReadFile(backup + "/" + OwnName(n)), "older");
        EXPECT_EQ(ReadFile(OwnFile(n)).size(), 192u);
    }
}

// A library loaded again in the process (or a process that had this id before) left files of
// this process's names in the backup directory: this start's files are numbered on after the
// highest of them, so that every one is moved and none of the earlier ones is touched. Names
// that only look alike do not count.
TEST_F(LatencyService, FilesOfAnEarlierLoadInTheBackupKeepTheirPlace) {
    Run("EarlierLoad", {{"WUX_LAT_PROFILE_PARAMS", "InitialNumberFiles=1"}});
}

TEST(LatencyServiceChild, EarlierLoad) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    Latency& latency = Latency::Instance();
    const std::string backup = TestRoot() + "backup";
    const std::string prefix = latency_profile::detail::FilePrefix();
    const std::string program = latency_profile::detail::LoadThreadName();
    fs::create_directory(backup);
    // Of this process, then names that are not, or not of its files' form.
    std::vector<std::string> earlier = {prefix + "0.lat",          prefix + "1.lat",
                                        prefix + "6.lat",          FileName(program, DeadPid(), 40),
                                        prefix + "x9.lat",         prefix + "7.lat.bak",
                                        prefix + "1234567890.lat", "other_" + prefix + "50.lat"};
    for (const std::string& name : earlier) std::ofstream(backup + "/" + name) << "earlier";
    EXPECT_EQ(latency_profile::detail::NextFileNumber(backup, prefix), 7u);

    Latency::InitParam param = Enabled(backup);
    latency.Init(param);
    ASSERT_TRUE(latency.Start());
    EXPECT_TRUE(fs::exists(OwnFile(7)));
    EXPECT_FALSE(fs::exists(OwnFile(0)));
    std::thread([] { latency_profile::g_save_func(latency_profile::kTagA1, 11); }).join();
    // A start the profile refuses leaves the numbers as they were: the next space the second
    // thread makes itself (the spare comes a second later) follows the first.
    earlier.push_back(prefix + "20.lat");
    std::ofstream(backup + "/" + earlier.back()) << "earlier";
    EXPECT_FALSE(latency.Start());
    std::thread([] { latency_profile::g_save_func(latency_profile::kTagA1, 12); }).join();
    EXPECT_TRUE(fs::exists(OwnFile(8)));
    EXPECT_FALSE(fs::exists(OwnFile(22)));

    EXPECT_TRUE(latency.Stop());
    for (const std::string& name : earlier) EXPECT_EQ(ReadFile(backup + "/" + name), "earlier");
    for (uint32_t n : {7u, 8u}) {
        const std::string moved = ReadFile(backup + "/" + OwnName(n));
        ASSERT_EQ(moved.size(), 192u) << n;
        EXPECT_EQ(moved.substr(64, 16), "A1              ") << n;
    }
    EXPECT_TRUE(Names(SourceDir()).empty());
}

TEST_F(LatencyService, RelativeBackupDirectoryLandsUnderTheCurrentDirectory) {
    Run("RelativeBackup");
}

TEST(LatencyServiceChild, RelativeBackup) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    LogLines log;
    Latency& latency = Latency::Instance();
    fs::create_directory(TestRoot() + "cwd");
    ASSERT_EQ(chdir((TestRoot() + "cwd").c_str()), 0);
    Latency::InitParam param = Enabled("rel/bk");
    latency.Init(param);
    ASSERT_TRUE(latency.Start());
    EXPECT_TRUE(latency.Stop());
    EXPECT_GE(Names(TestRoot() + "cwd/rel/bk").size(), 6u);
    EXPECT_EQ(log.lines().back(), Line(kInfo, BackupLine("rel/bk") + " Success. "));
}

TEST_F(LatencyService, MissingSourceDirectoryFails) { Run("MissingSource"); }

TEST(LatencyServiceChild, MissingSource) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    Latency& latency = Latency::Instance();
    Latency::InitParam param = Enabled(TestRoot() + "backup");
    latency.Init(param);
    zor_test::StdoutCapture out;
    EXPECT_FALSE(latency.Stop());
    const std::string printed = out.Finish();
    EXPECT_EQ(printed.rfind(BackupLine(TestRoot() + "backup") + " Failure. what: ", 0), 0u)
        << printed;
}

TEST_F(LatencyService, FilesMoveToABackupOnAnotherFileSystem) { Run("CrossDevice"); }

// A file system of this process's own at `dir`: a tmpfs mounted in a new user and mount
// namespace (the child is a fresh process, so still single-threaded, as unshare needs), the
// user mapped to itself. Empty when it is mounted, else why not.
std::string MountOwnTmpfs(const std::string& dir) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return std::string("unshare: ") + std::strerror(errno);
    }
    std::ofstream("/proc/self/setgroups") << "deny";
    if (!(std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1") ||
        !(std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1")) {
        return "cannot map the user";
    }
    if (mount("zor_backup", dir.c_str(), "tmpfs", 0, "size=16m,mode=0700") != 0) {
        return std::string("mount: ") + std::strerror(errno);
    }
    return "";
}

TEST(LatencyServiceChild, CrossDevice) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    // The backup goes to a tmpfs of the test's own; where no namespace can be made, to /dev/shm
    // when that is a file system apart from the test root.
    std::string backup = TestRoot() + "other/backup";
    const std::string why = MountOwnTmpfs(TestRoot() + "other");
    if (!why.empty()) backup = "/dev/shm/zor_latency_backup_" + std::to_string(getpid());
    struct stat root_st {}, other_st {};
    const std::string other = fs::path(backup).parent_path();
    if (::stat(TestRoot().c_str(), &root_st) != 0 || ::stat(other.c_str(), &other_st) != 0 ||
        root_st.st_dev == other_st.st_dev) {
        GTEST_SKIP() << "no second file system beside " << TestRoot() << " (" << why << ")";
    }
    Latency& latency = Latency::Instance();
    Latency::InitParam param = Enabled(backup);
    ASSERT_EQ(latency.Init(param), 0);
    ASSERT_TRUE(latency.Start());
    std::thread([] { latency_profile::g_save_func(latency_profile::kTagA1, 11); }).join();
    const bool stopped = latency.Stop();
    const std::string first = ReadFile(backup + "/" + OwnName(0));
    std::error_code ec;
    fs::remove_all(backup, ec);
    EXPECT_TRUE(stopped);
    ASSERT_EQ(first.size(), 192u);
    EXPECT_EQ(first.substr(64, 16), "A1              ");
    EXPECT_TRUE(Names(SourceDir()).empty());
}

TEST_F(LatencyService, ProfileStartFailureIsLoggedAndRecordingStaysOn) { Run("StartFailure"); }

TEST(LatencyServiceChild, StartFailure) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    LogLines log;
    Latency& latency = Latency::Instance();
    // A size the profile cannot take costs only itself: the key's default, named.
    for (const std::string bad : {"-1", "abc", "127", "1073741825", "99999999999"}) {
        SCOPED_TRACE(bad);
        Latency::InitParam param = Enabled(TestRoot() + "backup", bad);
        latency.Init(param);
        EXPECT_EQ(latency.max_file_size(), "10000000");
        EXPECT_EQ(log.lines().back(),
                  Line(kWarning, "2_latency_max_file_size=" + bad +
                                     " is outside its range 128 to 1073741824: its default "
                                     "10000000 applies."));
    }
    for (const std::string good : {"128", "1073741824"}) {
        Latency::InitParam param = Enabled(TestRoot() + "backup", good);
        latency.Init(param);
        EXPECT_EQ(latency.max_file_size(), good);
    }
    Latency::InitParam param = Enabled(TestRoot() + "backup");
    latency.Init(param);
    ASSERT_TRUE(latency.Start());
    // A start the profile refuses is logged, and recording stays on.
    EXPECT_FALSE(latency.Start());
    EXPECT_EQ(log.lines().back(), Line(kWarning,
                                       "Start Latency Service Failure. ErrorCode: 1 | ErrorInfo: "
                                       "already started"));
    EXPECT_TRUE(latency.IsEnabled());
    EXPECT_TRUE(latency.Stop());
}

// The handler registered at load moves the files when the process exits without a Stop.
TEST(LatencyServiceExit, ExitHandlerMovesTheFiles) {
    TempDir tmp;
    const zor_test::ChildResult r = zor_test::RunSelf("LatencyServiceChild.ExitWithoutStop",
                                                      {{zor_test::lat::kRootEnv, tmp.path()}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("recorded"), std::string::npos) << r.out << r.err;
    EXPECT_GE(Names(tmp.File("backup")).size(), 6u);
    EXPECT_TRUE(Names(zor_test::lat::DefaultDataDir(tmp.path())).empty());
}

TEST(LatencyServiceChild, ExitWithoutStop) {
    ZOR_CHILD_ONLY();
    UseTestRoot();
    Latency& latency = Latency::Instance();
    Latency::InitParam param = Enabled(TestRoot() + "backup");
    latency.Init(param);
    ASSERT_TRUE(latency.Start());
    std::thread([] { latency_profile::g_save_func(latency_profile::kTagA1, 1); }).join();
    std::printf("recorded\n");
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace latency_service_test
}  // namespace api
}  // namespace zor
