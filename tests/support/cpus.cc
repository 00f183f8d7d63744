#include "tests/support/cpus.h"

#include <sched.h>

#include <algorithm>

namespace zor_test {

const std::vector<int>& ProcessCpus() {
    static const std::vector<int> cpus = [] {
        std::vector<int> out;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) {
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &set)) out.push_back(c);
        }
        if (out.empty()) out.push_back(std::max(sched_getcpu(), 0));
        return out;
    }();
    return cpus;
}

namespace cpus {
// Taken as the test program loads, before any test pins its main thread.
const std::vector<int>& g_at_load = ProcessCpus();
}  // namespace cpus

int SpinnersThatFit(int wanted, int beside) {
    const int cpus = static_cast<int>(ProcessCpus().size());
    return std::max(1, std::min(wanted, cpus - beside));
}

}  // namespace zor_test
