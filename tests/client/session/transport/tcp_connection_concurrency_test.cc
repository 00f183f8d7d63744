// The TCP connection with several threads at it, over the real engine on loopback: the
// engine's heartbeat sends interleave with concurrent data sends on the single-producer queue
// and every frame reaches the gateway whole; a close racing the gateway's drop leaves the
// connection reusable; a destroy waits for an engine callback still running on it; a receiver
// that closes does not wait for a closer that waits for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/session/log_sink.h"
#include "client/session/transport/tcp_direct_connection_impl.h"
#include "tests/client/session/recording_handlers.h"
#include "tests/client/session/tcp_loopback.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/support/time_scale.h"

namespace zor::api::impl {
namespace {

using namespace std::chrono_literals;
using zor_test::LoopbackParam;
using zor_test::ReceivedOfType;
using zor_test::WaitUntil;
using zor_test::WireFrame;

TEST(TcpConnectionConcurrencyTest, HeartbeatsAndConcurrentSendsKeepEveryFrameWhole) {
    zor_test::gateway_sim::GatewaySimulator gateway;
    zor_test::gateway_sim::TcpGatewayServer server(gateway);
    ASSERT_NE(server.Start(), 0);
    server.set_heartbeat_interval(20ms);
    zor_test::RecordingEvents events;
    zor_test::RecordingMessages messages;
    TCPDirectConnectionImpl connection;
    // A heartbeat as often as the control thread looks.
    Connection::InitParam param = LoopbackParam(&events, 1, 5000);
    param.message_handler = &messages;
    ASSERT_EQ(connection.Init(param), 0);
    ASSERT_EQ(connection.Connect({"127.0.0.1", server.port(), 1000}), 0);

    // Rounds of concurrent sends. The engine sends a heartbeat only once the link has been idle
    // for its period, so between rounds the senders wait for one: heartbeats then lie among the
    // data frames, whatever the load, and the next round's first sends may meet the next one.
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    constexpr int kPerRound = 30;  // per thread
    constexpr int kSends = kRounds * kPerRound;
    std::vector<uint32_t> counted_before(kRounds);  // heartbeats counted before each round
    for (int round = 0; round < kRounds; ++round) {
        counted_before[round] = connection.sent_hb_count();
        std::vector<std::thread> senders;
        for (int t = 0; t < kThreads; ++t) {
            senders.emplace_back([&, t, round] {
                for (int i = round * kPerRound; i < (round + 1) * kPerRound; ++i) {
                    const std::string frame = WireFrame(
                        8100000 + t, static_cast<uint32_t>(i % 90), static_cast<char>('a' + t));
                    if (i % 2 == 0) {
                        ASSERT_EQ(
                            connection.Send(frame.data(), static_cast<uint32_t>(frame.size())), 0);
                    } else {
                        Message* m = connection.NewMessage(static_cast<uint32_t>(frame.size()));
                        std::memcpy(m->data(), frame.data(), frame.size());
                        ASSERT_EQ(connection.Send(m), 0);
                    }
                }
            });
        }
        for (auto& s : senders) s.join();
        const uint32_t beats = connection.sent_hb_count();
        ASSERT_TRUE(WaitUntil([&] { return connection.sent_hb_count() > beats; })) << round;
    }

    auto business = [&] {
        size_t n = 0;
        for (int t = 0; t < kThreads; ++t) n += ReceivedOfType(gateway, 8100000 + t).size();
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return business() == size_t{kThreads} * kSends; }, 10000ms));
    for (const std::string& beat : ReceivedOfType(gateway, 0)) {
        EXPECT_EQ(beat, zor_test::GatewayHeartbeat());
    }
    // Heartbeats go on while the link is idle, so their count is compared where the stream
    // holds it still: ahead of each round's first frame lie at least the heartbeats counted
    // before the round began (a heartbeat is queued, then counted, under the send lock).
    std::vector<uint32_t> nth(kThreads, 0);
    uint32_t beats_ahead = 0;
    int round_seen = -1;
    for (const auto& r : gateway.received()) {
        if (r.msg_type == 0) {
            ++beats_ahead;
            continue;
        }
        const uint32_t t = r.msg_type - 8100000;
        ASSERT_LT(t, uint32_t{kThreads}) << r.msg_type;
        const int round = static_cast<int>(nth[t]++ / kPerRound);
        if (round == round_seen) continue;
        ASSERT_EQ(round, round_seen + 1);
        round_seen = round;
        EXPECT_GE(beats_ahead, counted_before[round]) << "round " << round;
    }
    EXPECT_EQ(round_seen, kRounds - 1);
    EXPECT_GE(counted_before[kRounds - 1], uint32_t{kRounds - 1});
    // Each sender's frames in its own order.
    for (int t = 0; t < kThreads; ++t) {
        auto frames = ReceivedOfType(gateway, 8100000 + t);
        for (int i = 0; i < kSends; ++i) {
            EXPECT_EQ(frames[i], WireFrame(8100000 + t, static_cast<uint32_t>(i % 90),
                                           static_cast<char>('a' + t)));
        }
    }
    EXPECT_TRUE(gateway.problems().empty());
    EXPECT_TRUE(gateway.log().empty());  // no stream the gateway could not cut
    EXPECT_EQ(connection.sent_msg_count(), uint32_t{kThreads} * kSends);
}

TEST(TcpConnectionConcurrencyTest, CloseRacingTheGatewayDropEndsDisconnectedAndConnectsAgain) {
    zor_test::gateway_sim::GatewaySimulator gateway;
    zor_test::gateway_sim::TcpGatewayServer server(gateway);
    ASSERT_NE(server.Start(), 0);
    server.set_heartbeat_interval(20ms);
    zor_test::RecordingEvents events;
    Connection::InitParam param = LoopbackParam(&events, 10, 3000);
    TCPDirectConnectionImpl connection;
    ASSERT_EQ(connection.Init(param), 0);

    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(connection.Connect({"127.0.0.1", server.port(), 1000}), 0);
        ASSERT_TRUE(server.WaitForConnections(1));
        const uint64_t id = server.connections().back();
        std::thread gateway_side([&] { gateway.Disconnect(id); });
        EXPECT_EQ(connection.Close(), 0);
        gateway_side.join();
        ASSERT_TRUE(
            WaitUntil([&] { return connection.status.load() == Connection::kStatusDisconnected; }));
        ASSERT_TRUE(WaitUntil([&] { return server.connections().empty(); }));
    }
    ASSERT_TRUE(WaitUntil([&] {
        auto types = events.types();
        return std::count(types.begin(), types.end(), 5) >= kRounds;
    }));
    auto types = events.types();
    EXPECT_EQ(std::count(types.begin(), types.end(), 3), kRounds);
}

// Holds the first thread that logs a line starting with `hold` until another line starting
// with `release` has been logged, and a while after.
class GateLogSink : public LogSink {
public:
    // Installed once every member is built: another thread may log at once.
    GateLogSink(std::string hold, std::string release)
        : hold_(std::move(hold)), release_(std::move(release)) {
        previous_ = SetLogSink(this);
    }
    ~GateLogSink() override { SetLogSink(previous_); }

    bool Enabled(LogLevel) const override { return true; }
    void Write(LogLevel, const std::string& text) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (text.rfind(release_, 0) == 0) {
            released_ = true;
            changed_.notify_all();
        } else if (text.rfind(hold_, 0) == 0 && !held_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, zor_test::Scaled(2s), [&] { return released_; });
            // Long enough for the releasing thread to go on to what it does next.
            lock.unlock();
            std::this_thread::sleep_for(50ms);
        }
    }
    bool WaitHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, zor_test::Scaled(3s), [&] { return held_; });
    }

private:
    const std::string hold_;
    const std::string release_;
    LogSink* previous_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

TEST(TcpConnectionConcurrencyTest, DestroyWaitsForAnEngineCallbackUnderWay) {
    zor_test::gateway_sim::GatewaySimulator gateway;
    zor_test::gateway_sim::TcpGatewayServer server(gateway);
    ASSERT_NE(server.Start(), 0);
    server.set_heartbeat_interval(20ms);
    zor_test::RecordingEvents events;
    Connection::InitParam param = LoopbackParam(&events, 100, 3000);
    TCPDirectConnectionImpl kept;  // the engine outlives the connection that goes
    ASSERT_EQ(kept.Init(param), 0);

    // The control thread's event callback on the dropped connection waits at its first line
    // until the destruction has begun.
    GateLogSink gate("OnEvent. what:", "Destroy. ");
    auto doomed = std::make_unique<TCPDirectConnectionImpl>();
    ASSERT_EQ(doomed->Init(param), 0);
    ASSERT_EQ(doomed->Connect({"127.0.0.1", server.port(), 1000}), 0);
    ASSERT_TRUE(server.WaitForConnections(1));
    gateway.Disconnect(server.connections().back());
    ASSERT_TRUE(gate.WaitHeld());  // the control thread is inside OnEvent
    doomed.reset();                // must not free the object under it
    EXPECT_EQ(SharedEngineUsers(), 1);
}

TEST(TcpConnectionConcurrencyTest, AReceiverClosingDoesNotWaitForACloserWaitingForIt) {
    zor_test::gateway_sim::GatewaySimulator gateway;
    zor_test::gateway_sim::TcpGatewayServer server(gateway);
    ASSERT_NE(server.Start(), 0);
    zor_test::RecordingEvents events;
    Connection::InitParam param = LoopbackParam(&events, 100, 3000);
    TCPDirectConnectionImpl connection;
    ASSERT_EQ(connection.Init(param), 0);
    ASSERT_EQ(connection.Connect({"127.0.0.1", server.port(), 1000}), 0);
    ASSERT_TRUE(server.WaitForConnections(1));

    // The receiving thread meets a frame it must close the connection for, and is held there
    // until an application thread is closing too (and waits for the delivery to end).
    GateLogSink gate("Received Failed. what: Impossible body_length", "DoClose.");
    std::string head = WireFrame(8000001, 0).substr(0, 16);
    head.replace(12, 4, "\xff\xff\xff\xf0", 4);
    gateway.Push(server.connections().front(), head);
    ASSERT_TRUE(gate.WaitHeld());
    auto closing = std::async(std::launch::async, [&] { return connection.Close(); });
    ASSERT_EQ(closing.wait_for(zor_test::Scaled(3s)), std::future_status::ready);
    EXPECT_EQ(closing.get(), 0);
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(events.types(), (std::vector<int>{3, 5}));
}

}  // namespace
}  // namespace zor::api::impl
