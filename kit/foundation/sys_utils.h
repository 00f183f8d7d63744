#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>

#include <cstdint>
#include <locale>
#include <string>

#include <boost/thread/mutex.hpp>

namespace tuk_impl {

// Futex private flag (128) when the kernel accepts private futex operations, else 0.
// Probed when the library is loaded.
extern int32_t g_futex_support_private;

// Guards start and stop of the monitor service. Created when the library is loaded, ahead
// of other static initialisers of the library.
extern boost::mutex g_condition_mutex;

// Locks `mutex`, waiting at most `timeout_ns` nanoseconds (negative: without limit).
// Returns 0 or the system error number (ETIMEDOUT when the time ran out).
int MutexLockUntil(pthread_mutex_t* mutex, int64_t timeout_ns);

// Waits on `sem` at most `timeout_ns` nanoseconds (negative: without limit). A signal
// restarts the full timeout. Returns 0 or the system error number.
int SemaphoreWaitUntil(sem_t* sem, int64_t timeout_ns);

// Polls for the child `pid` to end, for at most `timeout_ns`. A waitpid error counts as
// "still running", so a pid that is not our child uses up the whole budget.
void WaitPidUntil(pid_t pid, uint64_t timeout_ns);

// KJ_PERFORMANCE equals "LowUtilization" exactly; read now.
bool InnerIsEnvSetLowUtilization();
// The same, read once per process and kept.
bool IsEnvSetLowUtilization();

// The effective user's name and home directory (with "/" appended), resolved once.
const std::string& GetLoginUserName();
const std::string& GetLoginUserHome();

// Makes core dumps include shared memory (writes 0x7f to /proc/self/coredump_filter).
// With `env_name`, only when that variable starts with Y or y. Returns 0 when written, else 1.
int EnableShareMemoryDump(const char* env_name);

// The kit's message locale ("zh_CN.UTF-8", domain "translate", catalogues under
// TRANSLATER_PATH or "."), built once and never freed.
std::locale* get_locale();

}  // namespace tuk_impl
