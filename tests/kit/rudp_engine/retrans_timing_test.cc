// Two engines on 127.0.0.1 joined as across two machines: relays that delay, jitter and lose
// both ways. On a path that loses nothing a frame is resent only when its acknowledgement is
// later than any round trip the connection has shown, so that it is resent at most once in a
// hundred frames; with loss, every message still arrives once and in order, and what is resent
// stays near what was lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/loopback_engines.h"
#include "tests/support/rudp_relayed_path.h"

namespace tuk_impl {
namespace rudp {
namespace retrans_timing_test {

using namespace std::chrono_literals;
using testing::EnginePtr;
using testing::Impl;
using testing::RecordingHandler;
using testing::RetryWhileFull;
using zor_test::LossyUdpRelay;
using Path = LossyUdpRelay::Path;

// The library's retransmission timers: a first interval of 500 µs at least, doubling to 1 s.
void LibraryTimers(Property& p) {
    testing::PatientConnects(p);
    p.SetValue("RetransTimeoutMicro", 500);
    p.SetValue("RetransThresholdMicro", 1000000UL);
    // A path of milliseconds, and a loaded machine: no silence is seen meanwhile.
    p.SetValue("HeartbeatTimeoutMicro", 5000000UL);
}

class RetransTimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = testing::StartEngine(server_h_, true, LibraryTimers);
        client_ = testing::StartEngine(client_h_, false, LibraryTimers);
        ASSERT_TRUE(server_ && client_);
        path_ = std::make_unique<zor_test::RudpRelayedPath>(Impl(server_)->ctrl_port_);
        ep_ = testing::ConnectTo(client_, path_->port());
        ASSERT_NE(ep_, nullptr);
        ASSERT_TRUE(client_h_.WaitConnects(1));
        ASSERT_TRUE(server_h_.WaitConnects(1));
        peer_ = server_h_.connects()[0];
    }
    static int Send(EndpointImpl* ep, const std::string& m) {
        return RetryWhileFull(
            [&] { return ep->send_msg(m.data(), static_cast<unsigned>(m.size())); });
    }
    // Waits while the count still rises: a loaded machine is slow, not stuck.
    static bool WaitCount(RecordingHandler& h, size_t n) {
        for (size_t before = h.message_count();;) {
            if (h.WaitUntil([&] { return h.message_count() >= n; }, 10000)) return true;
            const size_t now = h.message_count();
            if (now == before) return false;
            before = now;
        }
    }
    uint64_t ClientResends() { return Read(Impl(client_)->process_retrans_timer_nr); }
    uint64_t ServerResends() { return Read(Impl(server_)->process_retrans_timer_nr); }

    RecordingHandler server_h_, client_h_;
    EnginePtr server_, client_;
    std::unique_ptr<zor_test::RudpRelayedPath> path_;
    EndpointImpl* ep_ = nullptr;
    EndpointImpl* peer_ = nullptr;
};

// Single orders as a desk sends them, each once the one before was answered, across a path
// that delays with jitter and loses nothing: at most 1 in 100 of each side's frames is resent
// for nothing. The session logs in on a quick path that then slows (a busier gateway host,
// another route): the timer must follow round trips longer than any it measured, which a
// resent frame does not measure. (Counted by frame, not by copy; a frame whose acknowledgement
// a stall of the machine held back beyond the path's spread is not counted: no timer that
// follows the round trip waits that out.)
TEST_F(RetransTimingTest, SingleMessagesOnADelayedPathAreSeldomResent) {
    struct Case {
        const char* name;
        Path path;
    };
    // A path of a few milliseconds: a shorter one is within what a loaded machine's scheduling
    // adds to a round trip at random.
    const Case cases[] = {
        {"2 ms one way, 20 % jitter", {2000us, 400us}},
        {"2 ms one way, 0 to 4 ms", {2000us, 2000us}},
    };
    // The login and the first orders on the quick path, then a few on each path before the
    // count: until a round trip is measured the first interval is RetransTimeoutMicro, which a
    // path of milliseconds outlasts.
    constexpr size_t kQuick = 50, kSettle = 10, kRounds = 200;
    const std::string order(120, 'o'), answer(300, 'a');
    size_t sent = 0;
    auto round = [&] {
        ASSERT_EQ(Send(ep_, order), 0);
        ++sent;
        ASSERT_TRUE(WaitCount(server_h_, sent)) << sent;
        ASSERT_EQ(Send(peer_, answer), 0);
        ASSERT_TRUE(WaitCount(client_h_, sent)) << sent;
    };
    path_->Set({500us, 100us}, {500us, 100us}, 1);
    for (size_t i = 0; i < kQuick; ++i) ASSERT_NO_FATAL_FAILURE(round());
    size_t rounds = 0, client = 0, server = 0;
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path_->Set(c.path, c.path, seed += 4);
        for (size_t i = 0; i < kSettle; ++i) ASSERT_NO_FATAL_FAILURE(round());
        const size_t client_from = path_->FramesOut();
        const size_t server_from = path_->FramesBack();
        for (size_t i = 0; i < kRounds; ++i) ASSERT_NO_FATAL_FAILURE(round());
        rounds += kRounds;
        client += path_->ResentForNothingOut(client_from, c.path.jitter);
        server += path_->ResentForNothingBack(server_from, c.path.jitter);
    }
    EXPECT_LE(client * 100, rounds) << client << " of " << rounds << " orders resent";
    EXPECT_LE(server * 100, rounds) << server << " of " << rounds << " answers resent";
    EXPECT_EQ(path_->FramesLostOut() + path_->FramesLostBack(), 0u);
}

// A burst both ways across a path that delays, reorders and loses 1 % of every kind of
// datagram in each direction: every message arrives once and in order, and each side resends
// about what the path lost of its frames and acknowledgements, not the whole window.
TEST_F(RetransTimingTest, ABurstUnderLossBothWaysArrivesOnceInOrder) {
    const Path path{1000us, 200us, 0.01, 0, 0.05, 1000us};
    path_->Set(path, path, 11);
    constexpr uint32_t kBurst = 2000;
    std::vector<std::string> orders, answers;
    for (uint32_t i = 0; i < kBurst; ++i) {
        orders.push_back("order " + std::to_string(i) + std::string(i % 7 * 20, 'o'));
        answers.push_back("answer " + std::to_string(i) + std::string(i % 5 * 30, 'a'));
    }
    // The server answers as the orders come, from a thread of its own.
    std::thread answering([&] {
        for (uint32_t i = 0; i < kBurst; ++i) {
            if (!WaitCount(server_h_, i + 1)) return;
            if (Send(peer_, answers[i]) != 0) return;
        }
    });
    for (const std::string& o : orders) ASSERT_EQ(Send(ep_, o), 0);
    const bool answered = WaitCount(client_h_, kBurst);
    answering.join();
    ASSERT_TRUE(answered) << client_h_.message_count();
    std::vector<std::string> got;
    for (const auto& m : server_h_.messages()) got.push_back(m.bytes);
    EXPECT_EQ(got, orders);
    got.clear();
    for (const auto& m : client_h_.messages()) got.push_back(m.bytes);
    EXPECT_EQ(got, answers);
    // A lost ack costs a resend as a lost frame does: 1 % of each, both ways.
    const uint64_t lost = path_->Dropped();
    EXPECT_GT(lost, 0u);
    EXPECT_LE(ClientResends() + ServerResends(), 3 * lost + 20)
        << "lost " << lost << ": frames out " << path_->FramesLostOut() << ", back "
        << path_->FramesLostBack();
}

}  // namespace retrans_timing_test
}  // namespace rudp
}  // namespace tuk_impl
