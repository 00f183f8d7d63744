#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zor_test {

using EnvList = std::vector<std::pair<std::string, std::string>>;

struct ChildResult {
    int exit_code = -1;  // the child's exit status, or 128 + signal
    std::string out;     // what it wrote to stdout
    std::string err;     // what it wrote to stderr
};

// Forks, sets `env` in the child, runs `body` there and exits with its result. For behaviour
// that reads the environment at call time, or that must not leak into the test process.
ChildResult RunInChild(const std::function<int()>& body, const EnvList& env = {});

// Runs this test binary again as a new process with `env` added, running only the tests that
// match `gtest_filter`. For behaviour fixed at load time (static initialisers). The child sees
// ZOR_TEST_IN_CHILD=1; tests meant only for it start with ZOR_CHILD_ONLY() and are named
// <Suite>Child.<Name> or <Suite>.Child<Name>, which ctest leaves out.
ChildResult RunSelf(const std::string& gtest_filter, const EnvList& env = {});

bool InChild();
// Whether the running test is named as a child-only test.
bool NamedChildOnly();

// The running test's result count so far, and whether one of its results since `parts` failed:
// a forked child inherits its parent's, so it asks about its own only.
int PartsSoFar();
bool FailedSince(int parts);

}  // namespace zor_test

#define ZOR_CHILD_ONLY()                                                                  \
    do {                                                                                  \
        if (!::zor_test::NamedChildOnly()) {                                              \
            FAIL() << "a child-only test is named <Suite>Child.<Name> or <Suite>.Child<Name>"; \
        }                                                                                 \
        if (!::zor_test::InChild()) GTEST_SKIP() << "child-only";                         \
    } while (0)
