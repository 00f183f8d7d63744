#include "client/core/util/thd_time.h"

#include <dirent.h>
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/time_scale.h"

namespace thd_time_test {

using std::chrono::milliseconds;
using std::chrono::system_clock;
using zor::api::ThdTime;
using zor::api::TimeStampOf;

// Pins TZ for one test and puts the old value back.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        if (const char* old = getenv("TZ")) saved_ = old, had_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (had_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

system_clock::time_point EpochMs(int64_t ms) { return system_clock::time_point(milliseconds(ms)); }

int ThreadCount() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

TEST(TimeStamp, DigitsOfLocalTimeToTheMillisecond) {
    struct Case {
        const char* tz;
        int64_t epoch_ms;
        int64_t stamp;
    };
    const std::vector<Case> cases = {
        {"UTC", 1704067199999, 20231231235959999},  // the last millisecond of a year
        {"UTC", 1704067200000, 20240101000000000},  // and the next
        {"UTC", 1704447000007, 20240105093000007},
        {"CST-8", 1704038400000, 20240101000000000},  // local, not UTC: 16:00 UTC
        {"UTC", -1, 19691231235959999},               // before the epoch, still 0..999 ms
    };
    for (const Case& c : cases) {
        ScopedTz tz(c.tz);
        EXPECT_EQ(TimeStampOf(EpochMs(c.epoch_ms)), c.stamp) << c.tz << " " << c.epoch_ms;
    }
}

TEST(ThdTime, RefreshesTheSharedStampWithOneThread) {
    ThdTime& thd = ThdTime::Instance();
    thd.Stop();
    zor::api::g_time_stamp.store(0);
    const int before = ThreadCount();

    ASSERT_TRUE(thd.Start());
    ASSERT_TRUE(thd.Start());  // already running: no second thread
    EXPECT_TRUE(thd.running());
    EXPECT_EQ(ThreadCount(), before + 1);

    const auto deadline = std::chrono::steady_clock::now() + zor_test::Scaled(milliseconds(2000));
    while (ThdTime::now() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    const int64_t stamp = ThdTime::now();
    const auto now = system_clock::now();
    // The stamp's digits order like the times they stand for.
    const auto slack = zor_test::Scaled(milliseconds(2000));
    EXPECT_GE(stamp, TimeStampOf(now - slack));
    EXPECT_LE(stamp, TimeStampOf(now));

    thd.Stop();
    EXPECT_FALSE(thd.running());
    EXPECT_EQ(ThreadCount(), before);
    thd.Stop();  // stopping a stopped thread is harmless
}

}  // namespace thd_time_test
