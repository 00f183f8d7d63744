#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/child.h"

namespace zor_test {

// Process singletons (the monitor, the rate controller, once-per-process environment reads)
// need a process of their own. In the parent this runs the current test again in a new
// process with `env` added, checks that it passed there, and returns true; in that child it
// returns false and the test body runs.
inline bool RunCurrentTestFresh(const EnvList& env = {}) {
    if (InChild()) return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    ChildResult r = RunSelf(name, env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
    return true;
}

}  // namespace zor_test

#define ZOR_FRESH_PROCESS(...) \
    if (::zor_test::RunCurrentTestFresh(__VA_ARGS__)) return
