/*
 * Compares the library's path functions with the running program's path as resolved by the system.
 * The C++ functions are checked as whole paths and as directory plus name, the C functions for how
 * they treat the caller's buffer.
 */
#include "client/core/util/paths.h"

#include <limits.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

namespace paths_test {

// Gives an empty string if the link cannot be resolved, so callers must check before using it.
std::string RealExe() {
    char buf[PATH_MAX];
    return realpath("/proc/self/exe", buf) != nullptr ? buf : "";
}

// Linked into this test program, the library code's module is the program itself.
TEST(Paths, ExecutableAndModuleResolveToTheirRealFiles) {
    const std::string exe = RealExe();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(zor::api::GetExecutablePath(), exe);
    EXPECT_EQ(zor::api::GetExecutableDir() + "/" + zor::api::GetExecutableName(), exe);
    EXPECT_EQ(zor::api::GetExecutableDir(), exe.substr(0, exe.rfind('/')));
    EXPECT_EQ(zor::api::GetModulePath(), exe);
    EXPECT_EQ(zor::api::GetModuleDir(), zor::api::GetExecutableDir());
    EXPECT_EQ(zor::api::GetModuleName(), zor::api::GetExecutableName());
}

TEST(Paths, CFunctionsCopyOnlyIntoRoomEnoughAndNeverTerminate) {
    const std::string exe = RealExe();
    const int length = static_cast<int>(exe.size());
    // The spare last byte shows whether a terminator was written.
    std::string buf(exe.size() + 1, '#');
    int dirname_length = -2;

    EXPECT_EQ(wai_getModulePath(&buf[0], length - 1, &dirname_length), length);
    EXPECT_EQ(buf, std::string(exe.size() + 1, '#'));  // too small: untouched
    EXPECT_EQ(wai_getExecutablePath(&buf[0], length, &dirname_length), length);
    EXPECT_EQ(buf, exe + "#");
    EXPECT_EQ(dirname_length, static_cast<int>(exe.rfind('/')));
    // The full length comes back even with no buffer, so a caller can ask for the size first.
    EXPECT_EQ(wai_getExecutablePath(nullptr, 0, nullptr), length);
}

}  // namespace paths_test
