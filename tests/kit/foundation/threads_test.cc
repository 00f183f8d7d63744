#include "kit/foundation/threads.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace threads_test
}  // namespace tuk_impl
