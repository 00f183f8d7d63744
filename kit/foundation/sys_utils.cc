/*
 * Gathers process-wide helpers: waits with a time limit on mutexes, semaphores and child
 * processes, and lookups of the login user, environment switches and the translation locale. At
 * load, before default-priority initialisers, it records the CPU set, applies a requested CPU node
 * and probes the kernel for private futexes. The timed lock and semaphore waits turn a relative
 * timeout into an absolute deadline, while the child wait counts down a budget. The user, the
 * cached switch and the locale sit in function statics, so they are worked out on first use and
 * later changes go unnoticed.
 */
#include "kit/foundation/sys_utils.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <boost/locale/generator.hpp>

#include "kit/foundation/cpu_affinity.h"

namespace tuk_impl {

int32_t g_futex_support_private = 0;

// Priority 101 runs these before the default-priority initialisers of the rest of the
// library (such as the client core's start-up), which may already lock the mutex.
boost::mutex g_condition_mutex __attribute__((init_priority(101)));

namespace {

// Waking a word nobody waits on returns 0 when the kernel accepts the private flag and -1 when it
// does not, so the probe has no side effect.
int ProbePrivateFutex() {
    static int word = 0;
    long rc = syscall(SYS_futex, &word, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr, nullptr, 0);
    return rc == 0 ? FUTEX_PRIVATE_FLAG : 0;
}

struct LoadTimeSteps {
    LoadTimeSteps() {
        // Before TUK_CPU_NODE narrows the loading thread: what the process was given.
        RememberProcessCpuSet();
        if (const char* node = getenv("TUK_CPU_NODE")) SetCpuNode(node);
        g_futex_support_private = ProbePrivateFutex();
    }
};

LoadTimeSteps g_load_time_steps __attribute__((init_priority(101)));

timespec DeadlineAfter(int64_t timeout_ns) {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    // Both parts are below one second, so at most one second carries over: 700000000 ns on the
    // clock plus a timeout of 1500000000 gives 1200000000, hence 2 more seconds and 200000000 ns.
    int64_t nsec = deadline.tv_nsec + timeout_ns % 1000000000;
    deadline.tv_sec += timeout_ns / 1000000000 + nsec / 1000000000;
    deadline.tv_nsec = nsec % 1000000000;
    return deadline;
}

uint64_t MonotonicRawNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

struct LoginUser {
    std::string name;
    std::string home;
};

const LoginUser& GetLoginUser() {
    static const LoginUser user = [] {
        LoginUser u;
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
        passwd entry;
        passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &entry, &buf[0], buf.size(), &found) == 0 && found) {
            if (found->pw_name) u.name = found->pw_name;
            if (found->pw_dir) u.home = found->pw_dir;
        }
        // Also runs after a failed lookup, which leaves an empty name and the home "/".
        u.home += "/";
        return u;
    }();
    return user;
}

}  // namespace

int MutexLockUntil(pthread_mutex_t* mutex, int64_t timeout_ns) {
    if (!mutex) return EINVAL;
    if (timeout_ns < 0) return pthread_mutex_lock(mutex);
    timespec deadline = DeadlineAfter(timeout_ns);
    return pthread_mutex_timedlock(mutex, &deadline);
}

int SemaphoreWaitUntil(sem_t* sem, int64_t timeout_ns) {
    if (!sem) return EINVAL;
    if (timeout_ns < 0) {
        while (sem_wait(sem) != 0) {
            if (errno != EINTR) return errno;
        }
        return 0;
    }
    for (;;) {
        timespec deadline = DeadlineAfter(timeout_ns);
        if (sem_timedwait(sem, &deadline) == 0) return 0;
        if (errno != EINTR) return errno;
        // Interrupted: wait the full timeout again from now.
    }
}

void WaitPidUntil(pid_t pid, uint64_t timeout_ns) {
    uint64_t budget = timeout_ns;
    uint64_t last = MonotonicRawNs();
    // Polls before looking at the budget, so even a timeout of 0 reaps a child that has already
    // ended.
    while (waitpid(pid, nullptr, WNOHANG) <= 0) {
        usleep(1);
        uint64_t now = MonotonicRawNs();
        uint64_t spent = now - last;
        last = now;
        // Stops at 0 instead of wrapping: 60000 ns spent from a budget of 50000 leaves 0.
        budget = spent >= budget ? 0 : budget - spent;
        if (budget == 0) return;
    }
}

bool InnerIsEnvSetLowUtilization() {
    const char* v = getenv("KJ_PERFORMANCE");
    return v && std::strcmp(v, "LowUtilization") == 0;
}

bool IsEnvSetLowUtilization() {
    static const bool low = InnerIsEnvSetLowUtilization();
    return low;
}

const std::string& GetLoginUserName() { return GetLoginUser().name; }

const std::string& GetLoginUserHome() { return GetLoginUser().home; }

int EnableShareMemoryDump(const char* env_name) {
    // A null name skips the switch and goes straight to the change.
    if (env_name) {
        const char* v = getenv(env_name);
        if (!v || (v[0] != 'Y' && v[0] != 'y')) return 1;
    }
    int fd = open("/proc/self/coredump_filter", O_RDWR);
    if (fd < 0) return 1;
    ssize_t written = write(fd, "0x7f", 4);
    close(fd);
    return written == 4 ? 0 : 1;
}

std::locale* get_locale() {
    // Allocated once and never freed, so the pointer stays usable while other statics are
    // destroyed at exit.
    static std::locale* const locale = [] {
        boost::locale::generator gen;
        const char* path = getenv("TRANSLATER_PATH");
        gen.add_messages_path(path ? path : ".");
        gen.add_messages_domain("translate");
        return new std::locale(gen("zh_CN.UTF-8"));
    }();
    return locale;
}

}  // namespace tuk_impl
