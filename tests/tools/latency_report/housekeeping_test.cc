// Backup and clear of /dev/shm/<login>_<name>, on folders made by the test.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/unique_name.h"
#include "tests/tools/latency_report/lat_writer.h"
#include "tests/tools/latency_report/run_report.h"

namespace lr_test {
namespace {

namespace fs = std::filesystem;

class LatencyReportHousekeepingTest : public zor_test::TempDirTest {
protected:
    void SetUp() override {
        const passwd* pw = getpwuid(geteuid());
        ASSERT_NE(pw, nullptr);
        login_ = pw->pw_name;
        name_ = zor_test::UniqueName("ut");
        shm_ = "/dev/shm/" + login_ + "_" + name_;
        a_ = LatFileBytes({{"A1", 1, 0, 1}, {"A2", 1, 40, 1}});
        b_ = LatFileBytes({{"A3", 1, 90, 1}});
        WriteBytes(shm_ + "/a.lat", a_);
        WriteBytes(shm_ + "/sub/b.lat", b_);
    }
    void TearDown() override { fs::remove_all(shm_); }

    void ExpectCopyAt(const std::string& dir) {
        EXPECT_EQ(zor_test::ReadFile(dir + "/a.lat"), a_);
        EXPECT_EQ(zor_test::ReadFile(dir + "/sub/b.lat"), b_);
    }

    std::string login_, name_, shm_, a_, b_;
};

TEST_F(LatencyReportHousekeepingTest, BackupThenClear) {
    // Analysis falls back to the /dev/shm form of a name that does not exist here.
    RunResult read = RunReport({"--latency-data-dir", name_, "--print-detail"}, "", tmp_.path());
    EXPECT_EQ(read.exit_code, 0);
    EXPECT_NE(read.out.find("====== Parsing file: " + shm_ + "/sub/b.lat\n1,1,90,A3\n"),
              std::string::npos);

    // Housekeeping uses the /dev/shm form even when the name exists where we run.
    fs::create_directory(tmp_.File(name_));
    std::string backup = tmp_.File("backup");
    RunResult r = RunReport(
        {"--latency-data-dir", name_, "--backup-latency-data", backup, "--clear"}, "", tmp_.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 0);
    ExpectCopyAt(backup);
    EXPECT_FALSE(fs::exists(shm_));

    // Clearing what is already gone is no error.
    RunResult again = RunReport({"--latency-data-dir", name_, "--clear"});
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.exit_code, 0);
}

TEST_F(LatencyReportHousekeepingTest, BackupIntoExistingDirectoryKeepsTheSourceName) {
    fs::create_directory(tmp_.File("keep"));
    RunResult r = RunReport({"--latency-data-dir", name_ + "/", "--backup-latency-data",
                             " " + tmp_.File("keep") + " "});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 0);
    ExpectCopyAt(tmp_.File("keep/" + login_ + "_" + name_));
    ExpectCopyAt(shm_);  // backup alone leaves the data

    // A second backup overwrites the copies.
    WriteBytes(shm_ + "/a.lat", b_);
    EXPECT_EQ(RunReport({"--latency-data-dir", name_, "--backup-latency-data", tmp_.File("keep")})
                  .exit_code,
              0);
    EXPECT_EQ(zor_test::ReadFile(tmp_.File("keep/" + login_ + "_" + name_ + "/a.lat")), b_);
}

TEST_F(LatencyReportHousekeepingTest, FailedBackupKeepsTheData) {
    // The parent of the target is a plain file: no copy is possible, not even for root.
    std::string target = tmp_.Write("file", "x") + "/backup";
    RunResult r =
        RunReport({"--latency-data-dir", name_, "--backup-latency-data", target, "--clear"});
    EXPECT_EQ(r.out, "backup failed, " + target + "\n");
    EXPECT_EQ(r.exit_code, 1);
    ExpectCopyAt(shm_);

    // Into itself would never end.
    RunResult inside =
        RunReport({"--latency-data-dir", name_, "--backup-latency-data", shm_ + "/sub", "--clear"});
    EXPECT_EQ(inside.out, "backup failed, " + shm_ + "/sub\n");
    EXPECT_EQ(inside.exit_code, 1);
    ExpectCopyAt(shm_);
}

TEST_F(LatencyReportHousekeepingTest, RefusesNamesLeavingTheDataPrefix) {
    // x/../<other> would reach /dev/shm/<other>.
    std::string other = zor_test::UniqueName("ut_other");
    std::string victim = "/dev/shm/" + other;
    WriteBytes(victim + "/keep.lat", a_);
    for (const std::string& name : {"x/../" + other, name_ + "/..", "../" + other}) {
        SCOPED_TRACE(name);
        RunResult r = RunReport({"--latency-data-dir", name, "--clear"});
        EXPECT_EQ(r.out.rfind("latency-data-dir 格式非法 \nAllowed options:\n", 0), 0u) << r.out;
        EXPECT_EQ(r.exit_code, 1);
    }
    EXPECT_TRUE(fs::exists(victim + "/keep.lat"));
    EXPECT_TRUE(fs::exists(shm_ + "/a.lat"));
    fs::remove_all(victim);
}

TEST_F(LatencyReportHousekeepingTest, BlankBackupPathIsRefusedBeforeAnyClear) {
    RunResult r =
        RunReport({"--latency-data-dir", name_, "--backup-latency-data", " \t", "--clear"});
    EXPECT_EQ(r.out, "backup-latency-data 格式非法 \n");
    EXPECT_EQ(r.exit_code, 1);
    ExpectCopyAt(shm_);
}

}  // namespace
}  // namespace lr_test
