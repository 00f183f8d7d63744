#pragma once

#include <string>

namespace zor_test {

// A name no other test process uses: stem, pid and a per-process counter. For shared-memory
// segments, queue names and files under /dev/shm, so parallel test runs never collide.
std::string UniqueName(const std::string& stem);

}  // namespace zor_test
