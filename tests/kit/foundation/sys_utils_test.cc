/*
 * Exercises process helpers against the real kernel: timed waits, environment switches, CPU
 * binding, account lookup, core dump filter and message locale. For the timed waits, a second
 * thread or a forked child holds or releases what the test waits on, and a steady clock measures
 * the time spent. Checks that change the environment, or that need an answer fixed at startup or
 * first use, run in another process. RunInChild turns a lambda's return value into an exit code,
 * while RunSelf starts a SysUtilsChild test with chosen variables and the parent searches the text
 * it printed.
 */
#include "kit/foundation/sys_utils.h"

#include <errno.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/locale/info.hpp>

#include "kit/foundation/cpu_affinity.h"
#include "tests/support/child.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace sys_utils_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The cast truncates, so 19.9 ms reads as 19. Lower bounds in the tests sit below the requested
// timeout to leave room for that.
int64_t MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// Nanoseconds in a millisecond. The helpers take their timeouts in nanoseconds, so 20 * kMs asks
// for 20 ms.
constexpr int64_t kMs = 1000000;

// Covers the three kinds of timeout on a held mutex: zero fails without waiting, a positive value
// fails once it has run out, and a negative one waits without limit.
TEST(SysUtils, MutexLockUntil) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        pthread_mutex_lock(&mutex);
        held = true;
        while (!release) std::this_thread::sleep_for(milliseconds(1));
        // Keeps the mutex locked for 30 ms after the main thread moves on, so the unlimited wait
        // meets a lock that is still held.
        std::this_thread::sleep_for(milliseconds(30));
        pthread_mutex_unlock(&mutex);
    });
    while (!held) std::this_thread::sleep_for(milliseconds(1));

    auto start = Clock::now();
    EXPECT_EQ(MutexLockUntil(&mutex, 0), ETIMEDOUT);
    EXPECT_EQ(MutexLockUntil(&mutex, 20 * kMs), ETIMEDOUT);
    EXPECT_GE(MillisSince(start), 15);

    release = true;
    EXPECT_EQ(MutexLockUntil(&mutex, -1), 0);  // blocks until the holder lets go
    // The call above returned 0, so this thread owns the mutex now and must unlock it.
    pthread_mutex_unlock(&mutex);
    holder.join();
    EXPECT_EQ(MutexLockUntil(nullptr, 0), EINVAL);
}

// Global because a signal handler is a plain function pointer: its lambda cannot capture the
// fixture.
std::atomic<int> g_signals{0};

// Reads the state letter from the thread's stat line. The name field is in parentheses and may
// contain spaces or ')', so the search starts from the last ')': "12 (a) b) S 1" gives 'S'. An
// unreadable file, such as that of a finished thread, gives '?'.
char ThreadState(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// Gives each test an empty semaphore and a counting SIGUSR1 handler. StartWaiter runs the wait in
// its own thread, which leaves its result in rc_ and its finishing time in end_. Read end_ only
// after joining that thread, since it is not atomic.
class SemaphoreWait : public ::testing::Test {
protected:
    void SetUp() override {
        // The zeroed flags leave out SA_RESTART, so a signal makes the blocked system call return
        // EINTR instead of being resumed by the kernel.
        struct sigaction sa = {};
        sa.sa_handler = [](int) { ++g_signals; };
        sigemptyset(&sa.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR1, &sa, &old_), 0);
        g_signals = 0;
        ASSERT_EQ(sem_init(&sem_, 0, 0), 0);
    }
    void TearDown() override {
        sem_destroy(&sem_);
        sigaction(SIGUSR1, &old_, nullptr);
    }

    // Starts a waiter and returns once it sleeps inside the wait.
    std::thread StartWaiter(int64_t timeout_ns) {
        std::thread t([this, timeout_ns] {
            tid_ = gettid();
            rc_ = SemaphoreWaitUntil(&sem_, timeout_ns);
            end_ = Clock::now();
        });
        // Bounds the polling, so a waiter that never falls asleep cannot hang the test here.
        auto deadline = Clock::now() + zor_test::Scaled(std::chrono::seconds(5));
        while ((tid_ == 0 || ThreadState(tid_) != 'S') && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        return t;
    }

    sem_t sem_;
    struct sigaction old_;
    std::atomic<pid_t> tid_{0};
    std::atomic<int> rc_{-1};
    Clock::time_point end_;
};

TEST_F(SemaphoreWait, PostedOrTimedOut) {
    // One post pays for exactly one wait: the first zero-timeout call takes it and the second
    // finds the count at zero.
    sem_post(&sem_);
    EXPECT_EQ(SemaphoreWaitUntil(&sem_, 0), 0);
    EXPECT_EQ(SemaphoreWaitUntil(&sem_, 0), ETIMEDOUT);
    auto start = Clock::now();
    EXPECT_EQ(SemaphoreWaitUntil(&sem_, 20 * kMs), ETIMEDOUT);
    EXPECT_GE(MillisSince(start), 15);
    EXPECT_EQ(SemaphoreWaitUntil(nullptr, 0), EINVAL);
}

TEST_F(SemaphoreWait, SignalRestartsTheFullTimeout) {
    // Long enough that the signal lands inside the wait on a loaded machine.
    const int64_t timeout_ms = zor_test::Scaled(milliseconds(300)).count();
    std::thread waiter = StartWaiter(timeout_ms * kMs);
    // With an unscaled 300 ms timeout the signal comes at about 100 ms. A restarted wait ends
    // about 300 ms after it and a resumed one about 200 ms after, so the 250 ms floor tells them
    // apart.
    std::this_thread::sleep_for(milliseconds(timeout_ms / 3));
    auto signalled = Clock::now();
    pthread_kill(waiter.native_handle(), SIGUSR1);
    waiter.join();
    EXPECT_EQ(rc_, ETIMEDOUT);
    EXPECT_EQ(g_signals, 1);
    // Without the restart the wait would have ended two thirds of the timeout after the
    // signal.
    EXPECT_GE(std::chrono::duration_cast<milliseconds>(end_ - signalled).count(),
              timeout_ms * 5 / 6);
}

TEST_F(SemaphoreWait, SignalThenPostGivesZero) {
    for (int64_t timeout : {int64_t{-1}, int64_t{5000} * kMs}) {
        g_signals = 0;
        // Makes StartWaiter hold out for the new thread's id instead of looking up the one from
        // the previous round.
        tid_ = 0;
        std::thread waiter = StartWaiter(timeout);
        pthread_kill(waiter.native_handle(), SIGUSR1);
        while (g_signals == 0) std::this_thread::sleep_for(milliseconds(1));
        // Gives the waiter time to go back to sleep after the handler, so the post reaches the
        // resumed wait.
        std::this_thread::sleep_for(milliseconds(10));
        sem_post(&sem_);
        waiter.join();
        EXPECT_EQ(rc_, 0) << "timeout " << timeout;
    }
}

TEST(SysUtils, WaitPidUntil) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        usleep(30000);
        // _exit skips the exit handlers and stream buffers that the child copied from the test
        // process.
        _exit(0);
    }
    auto start = Clock::now();
    WaitPidUntil(child, 10000 * kMs);
    // The budget is 10 s, so returning well before it shows that the child's exit ended the wait.
    EXPECT_LT(MillisSince(start), zor_test::Scaled(milliseconds(5000)).count());
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);  // already reaped

    // Not our child: the error counts as "still running", so the whole budget is spent.
    start = Clock::now();
    WaitPidUntil(getpid(), 30 * kMs);
    int64_t spent = MillisSince(start);
    EXPECT_GE(spent, 25);
    EXPECT_LT(spent, zor_test::Scaled(milliseconds(5000)).count());
}

TEST(SysUtils, LowUtilizationFollowsTheExactText) {
    struct Case {
        const char* value;  // null: unset
        bool low;
    };
    const std::vector<Case> cases = {
        {"LowUtilization", true},
        {"lowutilization", false},
        {"LowUtilization2", false},
        {" LowUtilization", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        // The variable is set in a child, so no case leaks into the next one or into the test
        // process.
        auto r = zor_test::RunInChild([&] {
            if (c.value) {
                setenv("KJ_PERFORMANCE", c.value, 1);
            } else {
                unsetenv("KJ_PERFORMANCE");
            }
            return InnerIsEnvSetLowUtilization() ? 1 : 0;
        });
        EXPECT_EQ(r.exit_code, c.low ? 1 : 0) << (c.value ? c.value : "(unset)");
    }
}

// Runs in a fresh process: the first query fixes the answer.
TEST(SysUtilsChild, LowUtilizationIsCached) {
    ZOR_CHILD_ONLY();
    const char* v = getenv("KJ_PERFORMANCE");
    const bool low = v && std::string(v) == "LowUtilization";
    EXPECT_EQ(IsEnvSetLowUtilization(), low);
    if (low) {
        // Flips the variable to the opposite answer after the first query. The cached function
        // must keep its old answer while the Inner one reads the environment again and gives the
        // reverse.
        unsetenv("KJ_PERFORMANCE");
    } else {
        setenv("KJ_PERFORMANCE", "LowUtilization", 1);
    }
    EXPECT_EQ(IsEnvSetLowUtilization(), low);
    EXPECT_EQ(InnerIsEnvSetLowUtilization(), !low);
    std::cout << "low=" << low << ";";
}

TEST(SysUtils, LowUtilizationIsReadOnce) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"LowUtilization", "low=1;"}, {"lowutilization", "low=0;"}, {"LowUtilization2", "low=0;"}};
    for (const auto& c : cases) {
        auto r = zor_test::RunSelf("SysUtilsChild.LowUtilizationIsCached",
                                   {{"KJ_PERFORMANCE", c.first}});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(c.second), std::string::npos) << c.first << "\n" << r.out;
    }
}

TEST(SysUtilsChild, ReportAffinityAtStart) {
    ZOR_CHILD_ONLY();
    std::string cpus;
    ASSERT_EQ(GetCpuAffinity(cpus), 0);
    std::cout << "affinity=" << cpus << ";";
}

// The set orders its members as text, with "10" before "2". Sorting them as numbers yields "2,10",
// the form compared with the reported affinity.
std::string SortedNumerically(const std::set<std::string>& cpus) {
    std::vector<int> numbers;
    for (const auto& c : cpus) numbers.push_back(std::stoi(c));
    std::sort(numbers.begin(), numbers.end());
    std::string out;
    for (int n : numbers) out += (out.empty() ? "" : ",") + std::to_string(n);
    return out;
}

TEST(SysUtils, CpuNodeFromEnvironmentBindsTheLoadingThread) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    const CpuNodeMap& table = GetCpuNodeMap();
    // Picks a package whose CPUs are all open to this process; otherwise the child could not be
    // bound to the full list the test expects.
    auto usable = std::find_if(table.begin(), table.end(), [&](const auto& entry) {
        return std::all_of(entry.second.begin(), entry.second.end(), [&](const std::string& c) {
            int cpu = std::stoi(c);
            return cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed);
        });
    });
    if (usable == table.end()) GTEST_SKIP() << "no package whose CPUs are all allowed";

    auto r =
        zor_test::RunSelf("SysUtilsChild.ReportAffinityAtStart", {{"TUK_CPU_NODE", usable->first}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The closing ';' is part of the match, so "0,1" is not found inside "0,1,2".
    EXPECT_NE(r.out.find("affinity=" + SortedNumerically(usable->second) + ";"), std::string::npos)
        << r.out;

    // An unknown package leaves the binding as inherited.
    std::string mine;
    ASSERT_EQ(GetCpuAffinity(mine), 0);
    r = zor_test::RunSelf("SysUtilsChild.ReportAffinityAtStart", {{"TUK_CPU_NODE", "no-such"}});
    EXPECT_NE(r.out.find("affinity=" + mine + ";"), std::string::npos) << r.out;
}

TEST(SysUtils, LoadTimeState) {
    EXPECT_EQ(g_futex_support_private, 128);
    EXPECT_TRUE(g_condition_mutex.try_lock());
    g_condition_mutex.unlock();
}

TEST(SysUtils, LoginUser) {
    passwd* entry = getpwuid(geteuid());
    if (!entry) GTEST_SKIP() << "no password entry for this user";
    EXPECT_EQ(GetLoginUserName(), entry->pw_name);
    EXPECT_EQ(GetLoginUserHome(), std::string(entry->pw_dir) + "/");
    // Equal addresses show that both calls refer to one stored string.
    EXPECT_EQ(&GetLoginUserName(), &GetLoginUserName());
}

TEST(SysUtils, EnableShareMemoryDump) {
    struct Case {
        const char* name;   // variable named to the call, or null
        const char* value;  // its value, or null for unset
        int rc;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, 0},      {"ZOR_TEST_DUMP", "yes", 0}, {"ZOR_TEST_DUMP", "Y", 0},
        {"ZOR_TEST_DUMP", "no", 1}, {"ZOR_TEST_DUMP", "", 1},    {"ZOR_TEST_DUMP", nullptr, 1},
    };
    for (const auto& c : cases) {
        // The filter belongs to the process, so each case changes and prints it in a child. The
        // helper's return value travels back as the exit code.
        auto r = zor_test::RunInChild([&] {
            unsetenv("ZOR_TEST_DUMP");
            if (c.value) setenv("ZOR_TEST_DUMP", c.value, 1);
            int rc = EnableShareMemoryDump(c.name);
            std::ifstream in("/proc/self/coredump_filter");
            std::string filter;
            in >> filter;
            std::cout << filter;
            return rc;
        });
        EXPECT_EQ(r.exit_code, c.rc) << (c.value ? c.value : "(unset)");
        if (c.rc == 0) {
            EXPECT_EQ(r.out, "0000007f");
        } else {
            EXPECT_NE(r.out, "0000007f");
        }
    }
}

TEST(SysUtils, MessageLocale) {
    std::locale* loc = get_locale();
    ASSERT_NE(loc, nullptr);
    EXPECT_EQ(get_locale(), loc);
    // use_facet throws when the facet is missing, so its presence is asserted first.
    ASSERT_TRUE(std::has_facet<boost::locale::info>(*loc));
    const auto& info = std::use_facet<boost::locale::info>(*loc);
    EXPECT_EQ(info.language(), "zh");
    EXPECT_EQ(info.country(), "CN");
    EXPECT_TRUE(info.utf8());
}

}  // namespace sys_utils_test
}  // namespace tuk_impl
