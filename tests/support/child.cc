/*
 * Runs code in a forked child, either a function in place or this binary again through exec, and
 * returns its exit code and output. Both ways put two temporary files on descriptors 1 and 2 of
 * the child, while the parent waits and then reads them. With files instead of pipes, a child that
 * writes much can't block while the parent sits in waitpid. The remaining functions ask gtest
 * about the running test.
 */
#include "tests/support/child.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

extern char** environ;

namespace zor_test {

namespace child {

int TempFd() {
    char name[] = "/tmp/zor_child_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // Only the name goes: the file lives until its last descriptor closes, so nothing is left in
    // /tmp.
    unlink(name);
    return fd;
}

std::string Slurp(int fd) {
    std::string s;
    char buf[4096];
    // The child's writes moved the file offset it shares with this descriptor; without the rewind
    // the read would start at the end.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

ChildResult Wait(pid_t pid, int out_fd, int err_fd) {
    ChildResult r;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child killed by SIGKILL (9) gives 137, as a shell reports it.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = Slurp(out_fd);
    r.err = Slurp(err_fd);
    return r;
}

}  // namespace child

bool InChild() {
    const char* v = getenv("ZOR_TEST_IN_CHILD");
    return v && std::string(v) == "1";
}

bool NamedChildOnly() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return false;
    const std::string suite = test->test_suite_name();
    const std::string name = test->name();
    const auto ends_child = [](const std::string& s) {
        return s.size() >= 5 && s.compare(s.size() - 5, 5, "Child") == 0;
    };
    return ends_child(suite) || name.rfind("Child", 0) == 0;
}

ChildResult RunInChild(const std::function<int()>& body, const EnvList& env) {
    int out_fd = child::TempFd(), err_fd = child::TempFd();
    std::cout.flush();
    std::cerr.flush();
    // Text still buffered at the fork would be copied into the child and come out in its capture
    // as well.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        for (auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
        int rc = body();
        std::cout.flush();
        std::cerr.flush();
        fflush(nullptr);
        // Skips the atexit handlers and static destructors copied from the parent, hence the
        // flushes by hand above.
        _exit(rc);
    }
    return child::Wait(pid, out_fd, err_fd);
}

ChildResult RunSelf(const std::string& gtest_filter, const EnvList& env) {
    int out_fd = child::TempFd(), err_fd = child::TempFd();
    std::string filter = "--gtest_filter=" + gtest_filter;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        setenv("ZOR_TEST_IN_CHILD", "1", 1);
        // Set last, so an entry in `env` can override the marker.
        for (auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, filter.data(), nullptr};
        execve(self, argv, environ);
        // Reached only when execve fails.
        _exit(127);
    }
    return child::Wait(pid, out_fd, err_fd);
}

int PartsSoFar() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

bool FailedSince(int parts) {
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = parts; i < result->total_part_count(); ++i) {
        if (result->GetTestPartResult(i).failed()) return true;
    }
    return false;
}

}  // namespace zor_test
