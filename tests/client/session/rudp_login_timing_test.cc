// A login over reliable UDP to a loopback port where nobody listens, as an application makes it:
// the facade over the process's own engine with the engine's defaults, and two tries. Each
// connect gives up after the connect timeout, the tries start the pause between them apart, and
// while the object connects the process keeps no core busy.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/log_sink.h"
#include "client/session/properties_impl.h"
#include "client/session/session_facade.h"
#include "tests/client/session/login_rig.h"
#include "tests/client/session/recording_handlers.h"
#include "tests/support/time_scale.h"
#include "tests/support/udp_peer.h"

namespace zor::zovuv_ori {
namespace rudp_login_timing_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The session log's info lines with the time each was written.
class TimedLog : public api::LogSink {
public:
    TimedLog() : previous_(api::SetLogSink(this)) {}
    ~TimedLog() override { api::SetLogSink(previous_); }
    bool Enabled(api::LogLevel level) const override { return level <= api::LogLevel::kInfo; }
    void Write(api::LogLevel, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({Clock::now(), text});
    }
    // When the lines that begin with `prefix` were written, in order.
    std::vector<Clock::time_point> TimesOf(const std::string& prefix) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Clock::time_point> times;
        for (const Line& line : lines_)
            if (line.text.compare(0, prefix.size(), prefix) == 0) times.push_back(line.at);
        return times;
    }

private:
    struct Line {
        Clock::time_point at;
        std::string text;
    };
    api::LogSink* previous_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// CPU time of the whole process, every thread of it.
std::chrono::microseconds ProcessCpu() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    auto us = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return us(use.ru_utime) + us(use.ru_stime);
}

template <typename D>
double Ms(D d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

TEST(RudpLoginTiming, TriesKeepTheConnectTimeoutAndThePauseAndSpinNoCore) {
    constexpr uint32_t kTries = 2;
    constexpr auto kInterval = 600ms, kTimeout = 200ms;
    TimedLog log;
    api::PropertiesImpl p;
    p.SetValue("connection_protocol", "1");
    p.SetValue("bind_ip_address", "127.0.0.1");
    p.SetValue("1_is_use_udpengine", "1");
    p.SetValue("callback_resource_mode", "0");
    // The resend history and rings sized for a test; the engine's timers and busy polls are its
    // defaults.
    p.SetValue("1_history_msg_pool_num", "1");
    p.SetValue("233_rx_ring_buffer_num", "64");
    p.SetValue("377_tx_ring_buffer_num", "64");
    zor_test::RecordingDispatch dispatch, fpga_dispatch;
    zor_test::RecordingSessionEvents listener;
    SessionFacade facade(p, &dispatch, &listener, &fpga_dispatch);
    api::UserInfo user = zor_test::LoginRig::DefaultUser();
    user.connect_channel = 0;
    const uint16_t port = zor_test::FreeUdpPort();  // nobody answers there

    const Clock::time_point start = Clock::now();
    const std::chrono::microseconds cpu_before = ProcessCpu();
    const int32_t result = facade.context->GetCurrentState()->Establish(
        {{"127.0.0.1", port}}, kTries, kInterval.count(), kTimeout.count(), 5000, user);
    const Clock::duration took = Clock::now() - start;
    const std::chrono::microseconds cpu = ProcessCpu() - cpu_before;

    EXPECT_EQ(result, ZORErrorCode::kConnectFailed);
    // Every try but the last takes its whole interval, the pause included; the last ends with
    // its connect's timeout, no pause after it.
    EXPECT_GE(Ms(took), Ms((kTries - 1) * kInterval + kTimeout));
    EXPECT_LT(Ms(took), Ms((kTries - 1) * kInterval + kTimeout + zor_test::Scaled(1500ms)));

    const std::vector<Clock::time_point> tries =
        log.TimesOf("start establishing a connection, remote endpoint [127.0.0.1:");
    const std::vector<Clock::time_point> failed =
        log.TimesOf("OnEvent. what: 1, connect to remote address failed");
    ASSERT_EQ(tries.size(), kTries);
    ASSERT_EQ(failed.size(), kTries);
    for (uint32_t i = 0; i < kTries; ++i) {
        SCOPED_TRACE(i);
        // The connect waits out its timeout, then gives up.
        const double connect = Ms(failed[i] - tries[i]);
        EXPECT_GE(connect, Ms(kTimeout));
        EXPECT_LT(connect, Ms(kTimeout + zor_test::Scaled(700ms)));
        if (i + 1 == kTries) break;
        // Then the pause, until the interval has passed since the try began.
        EXPECT_GE(Ms(tries[i + 1] - tries[i]), Ms(kInterval));
        std::cout << "try " << i << ": connect " << connect << " ms, pause "
                  << Ms(tries[i + 1] - failed[i]) << " ms\n";
    }

    const double per_second =
        std::chrono::duration<double>(cpu).count() / std::chrono::duration<double>(took).count();
    std::cout << "CPU " << per_second << " s per second of the login\n";
    EXPECT_LT(per_second, 1.0);
}

}  // namespace rudp_login_timing_test
}  // namespace zor::zovuv_ori
