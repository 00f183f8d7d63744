// The answered-orders set through several doublings, whose helper thread backs the next
// table's pages and gives the old one back while the inserts go on (ThreadSanitizer checks
// the hand-overs).

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "client/dispatch/answered_orders.h"
#include "tests/support/heap_count.h"
#include "tests/support/time_scale.h"

namespace zor_test {
namespace answered_orders_concurrency_test {

using zor::zovuv_ori::AnsweredOrders;

// A doubling is spread over the inserts around it (the next table made ready beforehand, the
// old keys moved a few slots per insert): while it goes on, every key is found, old or new, and
// none is taken twice, through several doublings.
TEST(AnsweredOrdersConcurrency, GrowthKeepsEveryKey) {
    AnsweredOrders set(16);
    constexpr int kOrders = 5000;
    auto cust = [](int i) { return i % 2 == 0 ? "A" : "B"; };
    int inserts_while_growing = 0;
    int inserts_while_preparing = 0;
    int growths = 0;
    bool was_growing = false;
    for (int i = 0; i < kOrders; ++i) {
        const size_t capacity = set.capacity();
        ASSERT_TRUE(set.Insert(cust(i), i / 2)) << i;
        if (set.capacity() != capacity) ++growths;
        if (set.growing()) ++inserts_while_growing;
        if (set.preparing()) ++inserts_while_preparing;
        if (was_growing) {
            // Every key so far, on both sides of the moving boundary.
            for (int j = 0; j <= i; j += 13) ASSERT_TRUE(set.Contains(cust(j), j / 2)) << j;
            ASSERT_FALSE(set.Insert(cust(i / 3), (i / 3) / 2)) << "taken twice: " << i / 3;
            ASSERT_FALSE(set.Contains(cust(i + 1), (i + 1) / 2)) << i + 1;
        }
        was_growing = set.growing();
    }
    EXPECT_GE(growths, 8);
    // Each doubling of n slots spread over about n / kMoveSlots inserts, not one.
    EXPECT_GE(inserts_while_growing, kOrders / 2 / static_cast<int>(AnsweredOrders::kMoveSlots));
    // The next table is made ready before it takes the inserts.
    EXPECT_GT(inserts_while_preparing, kOrders / 8);
    EXPECT_LE(set.size() * 4, set.capacity() * 3);
    for (int i = 0; i < kOrders; ++i) ASSERT_TRUE(set.Contains(cust(i), i / 2)) << i;
    EXPECT_FALSE(set.Contains("A", kOrders));
    EXPECT_FALSE(set.Contains("C", 0));
    EXPECT_EQ(set.size(), size_t{kOrders});
}

// Threads of this process whose system name is `name`.
int ThreadsNamed(const std::string& name) {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string shown;
        std::getline(comm, shown);
        if (shown == name) ++count;
    }
    closedir(dir);
    return count;
}

// Minor page faults of this thread so far.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The helper is one named thread made with the set, before the first order: the inserting
// thread hands it its jobs without allocating, through every stage of ten doublings, and no
// insert takes more than a few page faults (writing a whole next table in one would take one
// per page: 256 for the last one here).
TEST(AnsweredOrdersConcurrency, GrowthAllocatesNothingOnTheInsertingThread) {
    if (!HeapCount::Available()) GTEST_SKIP() << "no sanitizer allocation hook";
    AnsweredOrders set(16);
    // The helper names itself once it runs.
    const auto deadline =
        std::chrono::steady_clock::now() + zor_test::Scaled(std::chrono::seconds(5));
    while (ThreadsNamed("zor_answered") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(ThreadsNamed("zor_answered"), 1);
    int growths = 0;
    int handed_back = 0;  // old tables the helper took at once
    long most_faults = 0;
    int64_t most_faults_at = -1;
    {
        HeapCount count;
        for (int64_t order_no = 0; order_no < 20000; ++order_no) {
            const size_t capacity = set.capacity();
            const bool was_growing = set.growing();
            const long faults = MinorFaults();
            set.Insert("A", order_no);
            if (MinorFaults() - faults > most_faults) {
                most_faults = MinorFaults() - faults;
                most_faults_at = order_no;
            }
            set.Contains("A", order_no / 2);
            if (set.capacity() != capacity) ++growths;
            if (was_growing && !set.growing() && !set.releasing()) ++handed_back;
        }
        EXPECT_EQ(count.Allocations(), 0u);
    }
    // One insert writes its key and moves kMoveSlots keys, or writes a page of the next table:
    // 3 faults here, 11 beside busy loops on its CPU or with a helper 3 ms late. ThreadSanitizer
    // writes the shadow of a small mapping when it is made: 32 for the 16 pages mapped at the 640th
    // insert.
    EXPECT_LE(most_faults, 48) << "at order " << most_faults_at;
    EXPECT_GE(growths, 10);
    // The helper takes old tables off the inserting thread; a small table may end its move
    // before the helper is done with its pages or even runs, but not every one of them.
    EXPECT_GT(handed_back, 0) << "of " << growths;
    EXPECT_EQ(ThreadsNamed("zor_answered"), 1);
}

}  // namespace answered_orders_concurrency_test
}  // namespace zor_test
