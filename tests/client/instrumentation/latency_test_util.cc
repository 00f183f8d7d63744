/*
 * Starts latency tests in child processes and works out the paths and names they expect.
 * RunScenario runs this binary again with the data root in an environment variable; the child
 * calls UseTestRoot to redirect the profile there before it asks TestRoot or OwnFile for a path.
 * The rest are small probes: a dead pid, a little-endian number, a file mode.
 */
#include "tests/client/instrumentation/latency_test_util.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "client/instrumentation/latency_profile.h"
#include "client/instrumentation/latency_profile_detail.h"
#include "tests/support/time_scale.h"

namespace zor_test {
namespace lat {

void UseTestRoot() {
    const char* root = std::getenv(kRootEnv);
    if (root != nullptr && *root != '\0') latency_profile::detail::SetShmRootForTest(root);
}

std::string TestRoot() { return latency_profile::detail::ShmRoot(); }

std::string Login() { return latency_profile::detail::EffectiveLogin().value_or("?"); }

std::string DefaultDataDir(const std::string& root) {
    return root + "/" + Login() + "_latency_data";
}

std::string OwnFile(uint32_t n) {
    return TestRoot() + latency_profile::g_shm_dir_name + latency_profile::g_shm_file_name +
           std::to_string(n) + ".lat";
}

std::string FileName(const std::string& program, pid_t pid, uint32_t n) {
    return Login() + "_" + program + "_" + std::to_string(pid) + "_" + std::to_string(n) + ".lat";
}

void RunScenario(const std::string& test, const std::string& root, EnvList env) {
    env.emplace_back(kRootEnv, root);
    const ChildResult r = RunSelf(test, env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // A scenario that cannot run here says so as the test's own skip.
    if (r.exit_code == 0 && r.out.find("[  SKIPPED ] 1 test") != std::string::npos) {
        // GTEST_SKIP returns from this function alone, so the caller's remaining statements still
        // run.
        GTEST_SKIP() << r.out;
    }
    // A filter that matches no test also exits with 0, so the pass count is checked as well.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
}

pid_t DeadPid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    // Reaping matters: a zombie would still hold its pid.
    waitpid(pid, &status, 0);
    return pid;
}

uint64_t Le64(const std::string& bytes, size_t offset) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return v;
}

mode_t Mode(const std::string& path) {
    struct stat st;
    // A failed stat reads as 0, just like a file without permissions.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace lat
}  // namespace zor_test
