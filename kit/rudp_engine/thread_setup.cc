#include "kit/rudp_engine/thread_setup.h"

#include <sys/prctl.h>

#include "kit/foundation/cpu_affinity.h"

namespace tuk_impl {
namespace rudp {

void PinEngineThread(const std::string& cpus) {
    if (!cpus.empty()) SetCpuAffinity(cpus);  // a list that does not parse leaves it unpinned
}

void MinimiseTimerSlack() {
    // 0 would restore the default; 1 ns is the least the kernel takes.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

}  // namespace rudp
}  // namespace tuk_impl
