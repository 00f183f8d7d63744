#pragma once

// Helpers of the latency tests. The profile's state is process-wide and Start runs once, so
// every scenario runs as a child test in a fresh process of this binary (named
// "<Suite>Child.<Name>", run through RunScenario) whose load-time names carry its own pid. The
// child writes below a temporary root handed over in ZOR_LAT_TEST_ROOT instead of /dev/shm.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "tests/support/child.h"
#include "tests/support/wait_until.h"

namespace zor_test {
namespace lat {

constexpr const char kRootEnv[] = "ZOR_LAT_TEST_ROOT";

// In the child: points the profile at the root the parent chose (before Start).
void UseTestRoot();
// The root the child uses, with a trailing '/'.
std::string TestRoot();

std::string Login();
// "<root>/<login>_latency_data" for a root without a trailing '/'.
std::string DefaultDataDir(const std::string& root);
// The path of this process's space `n`, once started.
std::string OwnFile(uint32_t n);
// A latency file name as the profile makes it, for another process.
std::string FileName(const std::string& program, pid_t pid, uint32_t n);

// Runs child test `suite_child.name` with `root` as its data root and `env` added; fails the
// calling test unless the child passed.
void RunScenario(const std::string& test, const std::string& root, EnvList env = {});

// The pid of a process that has ended and been reaped.
pid_t DeadPid();

uint64_t Le64(const std::string& bytes, size_t offset);
mode_t Mode(const std::string& path);

using zor_test::WaitUntil;

}  // namespace lat
}  // namespace zor_test
