#pragma once

#include <pthread.h>

#include <cstdint>

namespace tuk_impl {

// Locks `mutex`, waiting at most `timeout_ns` nanoseconds (negative: without limit).
// Returns 0 or the system error number (ETIMEDOUT when the time ran out).
int MutexLockUntil(pthread_mutex_t* mutex, int64_t timeout_ns);

}  // namespace tuk_impl
