/*
 * Tests the support library's own helpers: output capture, temporary directories, child processes,
 * heap counting, CPU discovery and unique names. Two of the tests are child halves, marked
 * ZOR_CHILD_ONLY: a parent test starts them by name through RunSelf, passes their input in
 * environment variables and judges them by exit code and output. Renaming a child half means
 * changing the string in its parent as well.
 */
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/cpus.h"
#include "tests/support/heap_count.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unique_name.h"

namespace zor_test {
namespace support_test {

TEST(TestSupport, CaptureCatchesCAndCppStreams) {
    StdoutCapture out;
    std::cout << "a";
    printf("b");
    EXPECT_EQ(out.Finish(), "ab");
    StderrCapture err;
    std::cerr << "c";
    fprintf(stderr, "d");
    EXPECT_EQ(err.Finish(), "cd");
}

TEST(TestSupport, TempDirIsRemoved) {
    // The path is copied out because the directory object is gone by the time the last check looks
    // for it.
    std::string path;
    {
        TempDir d;
        path = d.path();
        d.Write("sub", "x");
        EXPECT_EQ(ReadFile(d.File("sub")), "x");
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(TestSupport, ChildGetsEnvAndOutput) {
    auto r = RunInChild(
        [] {
            std::cout << getenv("ZOR_X");
            std::cerr << "e";
            return 3;
        },
        {{"ZOR_X", "hello"}});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "hello");
    EXPECT_EQ(r.err, "e");
    // The variable was set for the child alone, so this process must not see it.
    EXPECT_EQ(getenv("ZOR_X"), nullptr);
}

TEST(TestSupport, ChildSideOfRunSelf) {
    ZOR_CHILD_ONLY();
    // ZOR_Y comes from RunSelfRunsTheNamedTest, which looks for this text.
    std::cout << "child:" << getenv("ZOR_Y");
}

TEST(TestSupport, RunSelfRunsTheNamedTest) {
    auto r = RunSelf("TestSupport.ChildSideOfRunSelf", {{"ZOR_Y", "v"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // A search, not a comparison, because the child's output also holds the test framework's own
    // lines.
    EXPECT_NE(r.out.find("child:v"), std::string::npos);
}

TEST(TestSupport, HeapCountSeesThisThreadsAllocationsOnly) {
    if (!HeapCount::Available()) GTEST_SKIP() << "no allocation hook";
    uint64_t own = 0;
    {
        HeapCount count;
        // The volatile pointers keep the compiler from removing allocations whose results are
        // otherwise unused.
        char* volatile a = new char[16];
        void* volatile b = std::malloc(8);
        // Read before the checks, which may allocate themselves: one new[] and one malloc make 2.
        own = count.Allocations();
        delete[] a;
        std::free(b);
    }
    EXPECT_EQ(own, 2u);

    HeapCount count;
    std::thread([] {
        for (int i = 0; i < 1000; ++i) {
            char* volatile p = new char[16];
            delete[] p;
        }
    }).join();
    // The other thread makes 1000 allocations, so a count that included them would be far above
    // 100.
    EXPECT_LT(count.Allocations(), 100u);  // starting the thread allocates a little here
}

TEST(TestSupport, LiveHeapBytesFollowAllocations) {
    const int64_t before = HeapCount::LiveBytes();
    if (before < 0) GTEST_SKIP() << "no sanitizer runtime";
    void* volatile block = std::malloc(1 << 20);
    EXPECT_GE(HeapCount::LiveBytes() - before, 1 << 20);
    std::free(block);
    // Below 1 MiB instead of exactly zero, which leaves room for small allocations made in
    // between.
    EXPECT_LT(HeapCount::LiveBytes() - before, 1 << 20);
}

// Parent and child compare CPU sets as text, so both use this format: {1, 2} gives "1,2" and an
// empty list gives "".
std::string CpuList(const std::vector<int>& cpus) {
    std::string out;
    for (int c : cpus) out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

// Started on CPUs that leave out the lowest of its parent's: it sees those, also once its main
// thread is pinned, and sizes its spinning threads to them.
TEST(TestSupport, ChildProcessCpus) {
    ZOR_CHILD_ONLY();
    EXPECT_EQ(CpuList(ProcessCpus()), getenv("ZOR_TEST_CPUS"));
    // Pins the main thread to the last CPU; the list must still be the one from the start.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(ProcessCpus().back(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(CpuList(ProcessCpus()), getenv("ZOR_TEST_CPUS"));
    const int n = static_cast<int>(ProcessCpus().size());
    struct Row {
        int wanted, beside, fit;
    };
    // With n = 2 the expected fits are 2, 1, 1, 1 and 2. The result is capped by the CPUs left
    // beside the other threads but does not fall below 1, even with 7 beside.
    for (const Row& row : {Row{4, 0, n}, Row{4, 1, n - 1 > 0 ? n - 1 : 1}, Row{1, 0, 1},
                           Row{4, 7, 1}, Row{n, 0, n}}) {
        EXPECT_EQ(SpinnersThatFit(row.wanted, row.beside), row.fit)
            << row.wanted << " beside " << row.beside << " on " << n;
    }
}

TEST(TestSupport, ProcessCpusAreThoseTheProcessStartedWith) {
    const std::vector<int> mine = ProcessCpus();
    ASSERT_FALSE(mine.empty());
    if (mine.size() < 2) GTEST_SKIP() << "needs two CPUs";
    // One or two CPUs, the lowest left out (as a container may leave out CPU 0).
    const std::vector<int> narrow(mine.begin() + 1,
                                  mine.begin() + std::min<size_t>(3, mine.size()));
    // From CPUs {0, 1, 2, 3} the narrow set is {1, 2}; from {0, 1} it is {1}.
    cpu_set_t saved, set;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    CPU_ZERO(&set);
    for (int c : narrow) CPU_SET(c, &set);
    // The child inherits this thread's CPUs.
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    // Narrowing this thread must not change what the parent reports.
    EXPECT_EQ(ProcessCpus(), mine);
    const ChildResult r =
        RunSelf("TestSupport.ChildProcessCpus", {{"ZOR_TEST_CPUS", CpuList(narrow)}});
    // Restored before the child's result is checked, so that the tests after this one get all
    // their CPUs back.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // Exit code 0 alone is not enough: a child that skipped its test would also exit with 0.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST(TestSupport, UniqueNamesDiffer) { EXPECT_NE(UniqueName("q"), UniqueName("q")); }

}  // namespace support_test
}  // namespace zor_test
