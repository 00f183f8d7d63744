#include "kit/foundation/sys_utils.h"

#include <time.h>

namespace tuk_impl {

int MutexLockUntil(pthread_mutex_t* mutex, int64_t timeout_ns) {
    if (timeout_ns < 0) return pthread_mutex_lock(mutex);
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    int64_t nsec = deadline.tv_nsec + timeout_ns % 1000000000;
    deadline.tv_sec += timeout_ns / 1000000000 + nsec / 1000000000;
    deadline.tv_nsec = nsec % 1000000000;
    return pthread_mutex_timedlock(mutex, &deadline);
}

}  // namespace tuk_impl
