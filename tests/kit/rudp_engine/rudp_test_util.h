#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/foundation/kit_log.h"
#include "kit/foundation/property.h"
#include "kit/rudp_engine/stack_udp_socket.h"
#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace rudp {
namespace testing {

// A bound of `ms` on a quiet machine, raised by the test command's time scale
// (ZOR_TEST_TIME_SCALE). Every wait of these tests is bounded by one of these.
inline int ScaledMs(int ms) {
    return static_cast<int>(zor_test::Scaled(std::chrono::milliseconds(ms)).count());
}

// A kit logger that keeps every entry it is given.
class RecordingLogger : public log::Logger {
public:
    struct Entry {
        uint32_t level, code;
        std::string module, function;
        uint32_t line;
        std::string summary, detail;
    };
    void Log(uint32_t level, uint32_t code, const std::string& module, const std::string& function,
             uint32_t line, const std::string& summary, const std::string& detail) override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({level, code, module, function, line, summary, detail});
    }
    std::vector<Entry> entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    // True when some entry's message holds `text`.
    bool Saw(const std::string& text) {
        for (const Entry& e : entries())
            if (e.detail.find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Installs a RecordingLogger (every level) for the scope.
class LogRecorder {
public:
    LogRecorder() {
        logger_.level_ = log::kDebug;
        saved_ = log::g_logger;
        log::g_logger = &logger_;
    }
    ~LogRecorder() { log::g_logger = saved_; }
    RecordingLogger& logger() { return logger_; }
    bool Saw(const std::string& text) { return logger_.Saw(text); }

private:
    RecordingLogger logger_;
    log::Logger* saved_;
};

// The engine record with Stop only counted, so the face's own operations can be tried on a
// record whose sockets a test put in.
class TestEngine : public UdpEngineImpl {
public:
    void Stop() override { ++stops; }
    int stops = 0;
};

inline Property SocketProps(uint32_t tx_num, uint32_t rx_num = 16, int ratio = 70) {
    Property p;
    p.SetValue("RingBufferSize", 2048u);
    p.SetValue("TxRingBufferNum", tx_num);
    p.SetValue("RxRingBufferNum", rx_num);
    p.SetValue("TxRealRingBufferRatio", ratio);
    return p;
}

// A kernel socket on 127.0.0.1 and a free port, initialised; null (with a test failure) when
// it cannot be.
inline std::unique_ptr<StackUdpSocket> OpenLoopback(Property props, bool unbound = false) {
    auto s = std::make_unique<StackUdpSocket>();
    std::string error;
    EXPECT_EQ(s->Init("127.0.0.1", 0, props, error, unbound), 0) << error;
    return s;
}

inline uint16_t BoundPort(int fd) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    std::memset(&a, 0, sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
