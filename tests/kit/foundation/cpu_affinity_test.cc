/*
 * Checks how CPU lists are parsed into a cpu_set_t, applied to a thread, read back as text and
 * derived from cpuinfo-style package tables. Parsing and table building run on fixed inputs, while
 * the binding tests first ask the system which CPUs are allowed and skip when there are none.
 * Calls expected to change the affinity run inside OnFreshThread, so the thread that runs the
 * tests keeps its mask. Join builds expected strings in the ascending, comma-separated form that
 * GetCpuAffinity returns.
 */
#include "kit/foundation/cpu_affinity.h"

#include <sched.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tuk_impl {
namespace cpu_affinity_test {

std::vector<int> Bits(const cpu_set_t& set) {
    std::vector<int> cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    }
    return cpus;
}

// CPUs this process may run on and the system reports online (containers often restrict).
std::vector<int> AllowedCpus() {
    // A failed query gives an empty list, which makes the binding tests skip. Ids at or above the
    // online count are dropped: with 4 CPUs online, a mask of 2,3,6 gives 2,3.
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (int cpu : Bits(set)) {
        if (cpu < online) cpus.push_back(cpu);
    }
    return cpus;
}

std::string Join(const std::vector<int>& cpus) {
    std::string out;
    // The separator depends on what out already holds, so 0 and 2 add "0" and then ",2".
    for (int c : cpus) out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

// Affinity changes stay on a thread of their own, away from the test's main thread.
template <class Fn>
void OnFreshThread(Fn&& fn) {
    std::thread t(std::forward<Fn>(fn));
    // Joining before the return lets callers capture their locals by reference.
    t.join();
}

TEST(CpuAffinity, ParseCpuSetTable) {
    struct Case {
        std::string text;
        int rc;
        std::vector<int> cpus;
    };
    // Holds 1 to 1023, the result expected when a range runs up to the largest int and is cut at
    // the size of the mask.
    std::vector<int> low(1023);
    for (int i = 0; i < 1023; ++i) low[i] = i + 1;
    // Items take effect from left to right and the first bad one stops the parse, so "3-" returns
    // 6 with bit 3 already set. A reversed range keeps its start: "5-3" gives 5. Ids beyond the
    // mask are dropped without an error, so "1023-1030" leaves 1023. A number that does not fit an
    // int is an error, as 2147483648 shows next to 2147483647.
    const std::vector<Case> cases = {
        {"", 6, {}},
        {"3", 0, {3}},
        {"0,2,4", 0, {0, 2, 4}},
        {"8-11", 0, {8, 9, 10, 11}},
        {"0-3,8", 0, {0, 1, 2, 3, 8}},
        {"0-3,8-11", 0, {0, 1, 2, 3, 8, 9, 10, 11}},
        {" 2 ", 0, {2}},
        {"\t7\t,1", 0, {1, 7}},
        {"1 - 3", 6, {}},
        {"1,,2", 6, {1}},  // bits of earlier items stay
        {"1,", 6, {1}},
        {"3-", 6, {3}},
        {"+4", 0, {4}},
        {"-4", 6, {}},
        {"++4", 6, {}},
        {"5-3", 0, {5}},
        {"1023-1030", 0, {1023}},
        {"2000", 0, {}},
        {"1-2-3", 6, {}},
        {"1 2", 0, {1, 2}},  // a blank separates like '-'
        {"a", 6, {}},
        {"2147483648", 6, {}},
        {"1-2147483648", 6, {1}},
        {"1-2147483647", 0, low},
    };
    for (const auto& c : cases) {
        cpu_set_t set;
        CPU_SET(0, &set);  // ParseCpuSet clears what was there
        EXPECT_EQ(ParseCpuSet(c.text, set), c.rc) << "[" << c.text << "]";
        EXPECT_EQ(Bits(set), c.cpus) << "[" << c.text << "]";
    }
}

TEST(CpuAffinity, RefusedAndInvalidListsLeaveTheThreadAlone) {
    OnFreshThread([] {
        std::string before;
        // A failed ASSERT returns from the lambda only, which ends this thread's checks.
        ASSERT_EQ(GetCpuAffinity(before), 0);
        // Code 6 reports a list that does not parse, code 1 a mask that could not be applied.
        EXPECT_EQ(SetCpuAffinity(""), 6);
        EXPECT_EQ(SetCpuAffinity("1 - 3"), 6);
        // "2000" parses to an empty mask, which the system refuses.
        EXPECT_EQ(SetCpuAffinity("2000"), 1);
        std::string after;
        ASSERT_EQ(GetCpuAffinity(after), 0);
        EXPECT_EQ(after, before);
    });
}

TEST(CpuAffinity, BindsAndReadsBack) {
    const std::vector<int> allowed = AllowedCpus();
    if (allowed.empty()) GTEST_SKIP() << "no allowed online CPU";
    OnFreshThread([&] {
        // Bits yields ascending ids, so back() is the highest allowed CPU.
        const std::string one = std::to_string(allowed.back());
        EXPECT_EQ(SetCpuAffinity(one), 0);
        // The old content must be replaced; GetCpuNodeInfo, in contrast, appends.
        std::string got = "stale";
        EXPECT_EQ(GetCpuAffinity(got), 0);
        EXPECT_EQ(got, one);
        // With a single CPU in the mask the thread can run nowhere else.
        EXPECT_EQ(sched_getcpu(), allowed.back());

        if (allowed.size() >= 2) {
            // Lowest id first, because the mask is read back in ascending order.
            const std::vector<int> two = {allowed.front(), allowed.back()};
            EXPECT_EQ(SetCpuAffinity(std::to_string(two[0]) + " , " + std::to_string(two[1])), 0);
            EXPECT_EQ(GetCpuAffinity(got), 0);
            EXPECT_EQ(got, Join(two));
        }
    });
}

// Imitates /proc/cpuinfo with one block per processor, closed by a blank line. Each pair is a
// processor number and its package id; the remaining keys are there for the parser to pass over.
std::string CpuInfo(const std::vector<std::pair<int, std::string>>& processors) {
    std::ostringstream out;
    for (const auto& p : processors) {
        out << "processor\t: " << p.first << "\n"
            << "vendor_id\t: GenuineTest\n"
            << "model name\t: Test CPU @ 2.0GHz\n"
            << "physical id\t: " << p.second << "\n"
            << "flags\t\t: fpu vme\n\n";
    }
    return out.str();
}

TEST(CpuAffinity, PackageTableFromCpuInfo) {
    struct Case {
        const char* what;
        std::string cpuinfo;
        std::string listing;
    };
    std::vector<std::pair<int, std::string>> two_packages, twelve, many_packages;
    for (int i = 0; i < 8; ++i) two_packages.emplace_back(i, i < 4 ? "0" : "1");
    for (int i = 0; i < 12; ++i) twelve.emplace_back(i, "0");
    // Gives the package ids 2, 10 and 18, which sort as text to 10, 18, 2.
    for (int i = 0; i < 3; ++i) many_packages.emplace_back(i, std::to_string(i * 8 + 2));
    const std::vector<Case> cases = {
        {"two packages", CpuInfo(two_packages), "0 : 0,1,2,3\n1 : 4,5,6,7\n"},
        {"string order of processors", CpuInfo(twelve), "0 : 0,1,10,11,2,3,4,5,6,7,8,9\n"},
        {"string order of packages", CpuInfo(many_packages), "10 : 1\n18 : 2\n2 : 0\n"},
        {"odd lines are skipped",
         "processor : 1 : 2\nprocessor :\n: 0\nno colon\nprocessor : 5\nphysical id : 3\n",
         "3 : 5\n"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.cpuinfo);
        CpuNodeMap table = ParseCpuNodeMap(in);
        std::string out;
        // A table without packages makes GetCpuNodeInfo return 1 and leaves out empty.
        EXPECT_EQ(GetCpuNodeInfo(table, out), c.listing.empty() ? 1 : 0) << c.what;
        EXPECT_EQ(out, c.listing) << c.what;
    }

    // The listing appends to what the string holds.
    std::istringstream in(CpuInfo(two_packages));
    std::string out = "head\n";
    EXPECT_EQ(GetCpuNodeInfo(ParseCpuNodeMap(in), out), 0);
    EXPECT_EQ(out, "head\n0 : 0,1,2,3\n1 : 4,5,6,7\n");
}

TEST(CpuAffinity, SetCpuNodeBindsToThePackage) {
    const std::vector<int> allowed = AllowedCpus();
    if (allowed.empty()) GTEST_SKIP() << "no allowed online CPU";
    std::vector<std::pair<int, std::string>> processors;
    // All allowed CPUs share package "1", so binding to it must read back as the whole allowed
    // list.
    for (int cpu : allowed) processors.emplace_back(cpu, "1");
    std::istringstream in(CpuInfo(processors));
    const CpuNodeMap table = ParseCpuNodeMap(in);

    // A package that the table does not hold is refused with 1.
    EXPECT_EQ(SetCpuNode(table, "9"), 1);
    OnFreshThread([&] {
        EXPECT_EQ(SetCpuNode(table, "1"), 0);
        std::string got;
        EXPECT_EQ(GetCpuAffinity(got), 0);
        EXPECT_EQ(got, Join(allowed));
    });
    // The machine's own table is readable and every package lists processors.
    for (const auto& entry : GetCpuNodeMap()) EXPECT_FALSE(entry.second.empty()) << entry.first;
}

}  // namespace cpu_affinity_test
}  // namespace tuk_impl
