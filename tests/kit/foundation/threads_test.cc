#include "kit/foundation/threads.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace threads_test {

// The calling thread's name as the system shows it.
std::string Comm() {
    std::ifstream in("/proc/self/task/" + std::to_string(gettid()) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

TEST(Threads, StartNamed) {
    struct Case {
        const char* name;
        std::string shown;
    };
    // The kernel keeps 15 characters; longer names are cut, not refused.
    const std::vector<Case> cases = {
        {"tuk-monitor", "tuk-monitor"},
        {"exactly15chars_", "exactly15chars_"},
        {"tuk-rudp-recv-long-name", "tuk-rudp-recv-l"},
    };
    for (const auto& c : cases) {
        std::string seen_std, seen_boost;
        std::thread s = std_thread(c.name, "test thread", [&] { seen_std = Comm(); });
        s.join();
        boost::thread b = boost_thread(c.name, "test thread", [&] { seen_boost = Comm(); });
        EXPECT_TRUE(b.joinable());
        b.join();
        EXPECT_EQ(seen_std, c.shown);
        EXPECT_EQ(seen_boost, c.shown);
    }
}

TEST(Threads, WrappersRunTheBody) {
    bool ran = false;
    std::thread t = std_thread(nullptr, nullptr, [&] { ran = true; });
    t.join();
    EXPECT_TRUE(ran);

    std::string seen;
    std::thread other([&] {
        EntryWrapper(new std::string("tuk-entry"), new std::string("d"), [&] { seen = Comm(); });
        DoEntryWrapper("tuk-do", "d", {});  // an empty body is fine
        seen += "|" + Comm();
    });
    other.join();
    EXPECT_EQ(seen, "tuk-entry|tuk-do");
}

// A fork's child has the parent's thread object, not its thread: it is not the thread's home,
// and giving the handle up there neither waits nor leaves it joinable (whose destruction would
// end the child).
TEST(ThreadHome, AForkedChildIsNotTheThreadsHome) {
    const ThreadHome unmarked;
    EXPECT_TRUE(unmarked.Here());
    std::atomic<bool> go{false};
    std::thread thread = std_thread("tuk-home", "test thread", [&] {
        while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ThreadHome home;
    home.Mark();
    EXPECT_TRUE(home.Here());
    const zor_test::ChildResult child = zor_test::RunInChild([&] {
        // A join of the absent thread must fail the test, not hang it.
        alarm(static_cast<unsigned>(zor_test::Scaled(std::chrono::seconds(10)).count()));
        if (home.Here()) return 1;
        if (!unmarked.Here()) return 2;
        JoinAtHome(thread, home);
        return thread.joinable() ? 3 : 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.err;
    go.store(true);
    JoinAtHome(thread, home);
    EXPECT_FALSE(thread.joinable());
}

}  // namespace threads_test
}  // namespace tuk_impl
