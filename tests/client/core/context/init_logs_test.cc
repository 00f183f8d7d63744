// Init's two text logs on a directory the program may not write: Init fails with -1018 and
// names the file and the system's reason, and says "Log Success" only for a file it opened. A
// failed Init leaves the next one to set its logs up as it says.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/client/core/context/context_rig.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace init_logs_test {

namespace zz = zor::zovuv_ori;
using zz::ZORErrorCode;

size_t Count(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// The pattern of a log's dated file in `dir` (temporary directories' names hold no regex
// operators).
std::string Dated(const std::string& dir, const std::string& stem) {
    return dir + "/zovuv_ori_" + stem + "_log_[0-9]{4}-[0-9]{2}-[0-9]{2}\\.log";
}

// Mode 555 stops root from nothing: a root test runs as nobody, as the user did.
bool RunAsOrdinaryUser() {
    if (geteuid() != 0) return true;
    constexpr uid_t kNobody = 65534;
    return setgid(kNobody) == 0 && setuid(kNobody) == 0 && geteuid() == kNobody;
}

// One process: the common log, then the indicator log, in a directory of mode 555; then both
// where they can be written. Each failure leaves Init to be called again.
TEST(InitLogs, ALogFileThatCannotBeOpenedFailsInit) {
    TempDir tmp;
    const std::string locked = tmp.File("locked"), open = tmp.File("open");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    // Past the umask, for nobody.
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const std::string common = Dated(open, "common"), indicator = Dated(open, "indicator");
    const std::string reason = std::strerror(EACCES);

    const ChildResult r = RunInChild([&] {
        if (!RunAsOrdinaryUser()) {
            std::fprintf(stderr, "cannot run as nobody: %s\n", std::strerror(errno));
            return 2;
        }
        zz::Context::SetLibraryDir(tmp.path());
        struct Case {
            std::string common_dir, indicator_dir;
            int32_t code;
        };
        const Case cases[] = {
            {locked, open, ZORErrorCode::kInitLogFail},
            {open, locked, ZORErrorCode::kInitLogFail},
            {open, open, 0},
        };
        for (const Case& c : cases) {
            zz::ZORProperties p;
            Fill(p, {{"common_log_path", c.common_dir + "/"},
                     {"indicator_log_path", c.indicator_dir + "/"},
                     {"io_log_path", open + "/"}});
            std::printf("== Init\n");
            std::fflush(stdout);
            EXPECT_EQ(zz::ZORZovuvORI::Init(&p), c.code) << c.common_dir << " " << c.indicator_dir;
        }
        EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    // What each Init printed.
    std::vector<std::string> printed;
    for (size_t at = r.out.find("== Init\n"); at != std::string::npos;) {
        const size_t next = r.out.find("== Init\n", at + 1);
        printed.push_back(r.out.substr(at, next == std::string::npos ? next : next - at));
        at = next;
    }
    ASSERT_EQ(printed.size(), 3u) << r.out;
    // The file named, and the system's reason.
    const auto failure = [&](const std::string& stem) {
        return "Init ZORZovuvORI File Log Failure\\. log_path: " + locked + "/zovuv_ori_" + stem +
               "_log\\.log what: cannot open " + Dated(locked, stem) + ": " + reason + "\n";
    };
    const std::string success = "Init ZORZovuvORI Log Success ! file_path:";
    // The common log's file is not opened: nothing succeeds.
    EXPECT_EQ(Count(printed[0], "Log Success"), 0u) << printed[0];
    EXPECT_EQ(Count(printed[0], failure("common")), 1u) << printed[0];
    // The common log opens, the indicator log does not.
    EXPECT_EQ(Count(printed[1], "Log Success"), 1u) << printed[1];
    EXPECT_EQ(Count(printed[1], success + common + "\n"), 1u) << printed[1];
    EXPECT_EQ(Count(printed[1], failure("indicator")), 1u) << printed[1];
    // Both open, and their files are there.
    EXPECT_EQ(Count(printed[2], "Failure"), 0u) << printed[2];
    EXPECT_EQ(Count(printed[2], success + common + "\n"), 1u) << printed[2];
    EXPECT_EQ(Count(printed[2], success + indicator + "\n"), 1u) << printed[2];
    std::string files;
    for (const auto& entry : std::filesystem::directory_iterator(open)) {
        files += entry.path().string() + "\n";
    }
    EXPECT_EQ(Count(files, common + "\n"), 1u) << files;
    EXPECT_EQ(Count(files, indicator + "\n"), 1u) << files;
}

// The text of the dated common log in `dir`; empty when there is none.
std::string CommonLogIn(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("zovuv_ori_common_log_", 0) == 0) return ReadFile(entry.path().string());
    }
    return "";
}

// One process: an Init whose indicator log cannot be made (-1018), then one refused for its
// encrypt_schema (-1007), each after its common log was set up, then one that succeeds. Each
// call's lines go to its own common log at its own level, and the last names its own file.
TEST(InitLogs, AFailedInitLeavesTheNextOneItsOwnLogFileAndLevel) {
    TempDir tmp;
    const std::string blocked = tmp.Write("plain", "") + "/sub/";  // under a regular file
    struct Case {
        std::string dir;
        Settings settings;
        int32_t code;
    };
    const Case cases[] = {
        {tmp.File("first"), {{"log_level", "6"}, {"indicator_log_path", blocked}},
         ZORErrorCode::kInitLogFail},
        {tmp.File("second"), {{"log_level", "5"}, {"encrypt_schema", "2"}},
         ZORErrorCode::kEncryptSchemaError},
        {tmp.File("third"), {{"log_level", "3"}}, 0},
    };
    const ChildResult r = RunInChild([&] {
        zz::Context::SetLibraryDir(tmp.path());
        for (const Case& c : cases) {
            zz::ZORProperties p;
            Fill(p, {{"common_log_path", c.dir + "/"},
                     {"indicator_log_path", c.dir + "/"},
                     {"io_log_path", c.dir + "/"},
                     {"encrypt_schema", "0"}});
            Fill(p, c.settings);
            std::printf("== Init\n");
            std::fflush(stdout);
            EXPECT_EQ(zz::ZORZovuvORI::Init(&p), c.code) << c.dir;
        }
        EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    const std::string first = CommonLogIn(cases[0].dir);
    const std::string second = CommonLogIn(cases[1].dir);
    const std::string third = CommonLogIn(cases[2].dir);
    // Each call's own lines, in its own file.
    EXPECT_EQ(Count(first, "Init parameter\\. log_level: 6"), 1u) << first;
    EXPECT_EQ(Count(first, "log_level: [35]"), 0u) << first;
    EXPECT_EQ(Count(second, "Init parameter\\. log_level: 5"), 1u) << second;
    EXPECT_EQ(Count(second, "encrypt_schema expect 0 or 1, but get 2"), 1u) << second;
    EXPECT_EQ(Count(second, "log_level: 3"), 0u) << second;
    // The last at warning: its warning is there, none of its info lines.
    EXPECT_EQ(Count(third, "encrypt_schema is 0: "), 1u) << third;
    EXPECT_EQ(Count(third, "Init parameter|Init ZORZovuvORI Success"), 0u) << third;
    EXPECT_EQ(Count(first + second, "encrypt_schema is 0: "), 0u);
    // What the last call printed names its own file.
    const size_t last = r.out.rfind("== Init\n");
    ASSERT_NE(last, std::string::npos) << r.out;
    EXPECT_EQ(Count(r.out.substr(last),
                    "Init ZORZovuvORI Log Success ! file_path:" + Dated(cases[2].dir, "common") +
                        "\n"),
              1u)
        << r.out;
}

}  // namespace init_logs_test
}  // namespace zor_test
