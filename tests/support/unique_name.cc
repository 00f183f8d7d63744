/*
 * Builds names around an atomic counter, so threads calling at once still get different numbers.
 */
#include "tests/support/unique_name.h"

#include <unistd.h>

#include <atomic>

namespace zor_test {

std::string UniqueName(const std::string& stem) {
    static std::atomic<unsigned> counter{0};
    return stem + "_" + std::to_string(getpid()) + "_" + std::to_string(counter.fetch_add(1));
}

}  // namespace zor_test
