#pragma once

// The CPUs a test may use. A CI machine may be busy and give the process any set of CPUs, CPU 0
// perhaps not among them, and fewer than a test has threads: a CPU a test pins comes from this
// set, and threads that spin are no more than it holds.

#include <vector>

namespace zor_test {

// The CPUs the process may run on as it started (what taskset or a container's cpuset gave it):
// ascending, never empty. A thread the test pins later does not change it.
const std::vector<int>& ProcessCpus();

// How many threads that spin a test may start so that each of them, and `beside` other threads
// that spin (an engine's, say), has a CPU of the process: `wanted` when there are CPUs enough,
// else fewer, and at least 1.
int SpinnersThatFit(int wanted, int beside = 0);

}  // namespace zor_test
