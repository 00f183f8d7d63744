// The TCP connection with several threads at it, over the real engine on loopback: the
// engine's heartbeat sends interleave with concurrent data sends on the single-producer queue
// and every frame reaches the gateway whole; a close racing the gateway's drop leaves the
// connection reusable; a destroy waits for an engine callback still running on it; a receiver
// that closes does not wait for a closer that waits for it. A close that waits for a frozen
// gateway owns the connection's step to Disconnected: the engine's heartbeat timeout hands its
// close to it, a second closer sleeps until it ends, and a connect meanwhile follows it.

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

#include <time.h>

#include "client/session/log_sink.h"
#include "tests/client/core/context/holding_sink.h"
#include "client/session/transport/tcp_direct_connection_impl.h"
#include "tests/client/session/recording_handlers.h"
#include "tests/client/session/tcp_loopback.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/support/time_scale.h"

namespace zor::api::impl {
namespace tcp_connection_concurrency_test {

using namespace std::chrono_literals;
using zor_test::LoopbackParam;
using zor_test::ReceivedOfType;
using zor_test::WaitUntil;
using zor_test::WaitWhileProgressing;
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
    ASSERT_TRUE(WaitWhileProgressing([&] { return business() == size_t{kThreads} * kSends; },
                                     [&] { return business(); }, 10000ms));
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

// A connection whose gateway froze after the connect (reads nothing, sends no heartbeat) with
// frames in its queue, the peer silent a while before the close begins.
class FrozenGatewayClose : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(server.Start(), 0);
        server.set_heartbeat_interval(20ms);
        param = LoopbackParam(&events, 100, static_cast<uint32_t>(zor_test::Scaled(1000ms).count()));
        param.socket_send_buffer_size = 64;
        ASSERT_EQ(connection.Init(param), 0);
        ASSERT_EQ(connection.Connect({"127.0.0.1", server.port(), 1000}), 0);
        ASSERT_TRUE(server.WaitForConnections(1));
        ASSERT_TRUE(events.WaitFor(1));
        server.set_heartbeat_interval(0ms);
        server.set_reading(false);
        const std::string frame = WireFrame(8000001, 2000, 'q');
        for (int i = 0; i < 2000; ++i) {
            if (connection.Send(frame.data(), static_cast<uint32_t>(frame.size())) != 0) break;
        }
        // A gateway silent for a third of the heartbeat timeout when the close begins: the
        // engine's timeout comes before the close's bound would from the close.
        std::this_thread::sleep_for(zor_test::Scaled(300ms));
    }
    void TearDown() override {
        server.set_reading(true);
        connection.Destroy();
    }
    size_t Disconnects() const {
        auto types = events.types();
        return static_cast<size_t>(std::count(types.begin(), types.end(), 5));
    }

    zor_test::gateway_sim::GatewaySimulator gateway;
    zor_test::gateway_sim::TcpGatewayServer server{gateway};
    zor_test::RecordingEvents events;
    Connection::InitParam param;
    TCPDirectConnectionImpl connection;
};

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The application's close waits for the frozen gateway; a second closer sleeps until it ends
// (no spinning), and the connection ends Disconnected once, the engine's heartbeat timeout
// handing its close to the waiting one. It connects again afterwards.
TEST_F(FrozenGatewayClose, ASecondCloserSleepsAndTheConnectionEndsDisconnectedOnce) {
    std::thread owner([&] { EXPECT_EQ(connection.CloseAfterSends(), 0); });
    ASSERT_TRUE(WaitUntil(
        [&] { return connection.status.load() == Connection::kStatusDisconnecting; }));
    const auto begun = std::chrono::steady_clock::now();
    const double cpu_before = ThreadCpuSeconds();
    EXPECT_EQ(connection.Close(), 0);
    const double cpu = ThreadCpuSeconds() - cpu_before;
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - begun;
    owner.join();
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    // It waited for the owner, asleep.
    EXPECT_GT(waited.count(), 0.1);
    EXPECT_LT(cpu, 0.2 * waited.count()) << cpu << " s of processor time in " << waited.count()
                                         << " s of waiting";
    ASSERT_TRUE(WaitUntil([&] { return Disconnects() >= 1; }));
    server.set_reading(true);
    server.set_heartbeat_interval(20ms);
    ASSERT_EQ(connection.Connect({"127.0.0.1", server.port(), 1000}), 0);
    // Events come in order: whatever the first connection raised came before this Connected.
    ASSERT_TRUE(WaitUntil([&] {
        auto types = events.types();
        return std::count(types.begin(), types.end(), 3) == 2;
    }));
    EXPECT_EQ(Disconnects(), 1u) << ::testing::PrintToString(events.types());
}

// A connect while the waiting close is held between its drain and the endpoint's close: it
// waits for that close and then connects, and the close does not take the new endpoint.
TEST_F(FrozenGatewayClose, AConnectDuringTheCloseFollowsItAndKeepsItsEndpoint) {
    zor_test::HoldingSink sink("DoClose.");
    std::thread owner([&] {
        sink.Arm();
        EXPECT_EQ(connection.CloseAfterSends(), 0);
    });
    ASSERT_TRUE(sink.WaitHeld(10s));
    server.set_reading(true);
    server.set_heartbeat_interval(20ms);
    std::atomic<int32_t> connected{1};
    std::atomic<bool> returned{false};
    std::thread connector([&] {
        connected.store(connection.Connect({"127.0.0.1", server.port(), 1000}));
        returned.store(true);
    });
    // The connect either waits for the held close, or (before the close had one owner) went
    // through at once; either way the close goes on now.
    WaitUntil([&] { return returned.load(); }, 300ms);
    sink.Open();
    owner.join();
    connector.join();
    EXPECT_EQ(connected.load(), 0);
    ASSERT_TRUE(server.WaitForConnections(1));
    EXPECT_EQ(connection.status.load(), Connection::kStatusConnected);
    const std::string frame = WireFrame(8000003, 40, 'n');
    EXPECT_EQ(connection.Send(frame.data(), static_cast<uint32_t>(frame.size())), 0);
    EXPECT_TRUE(WaitUntil([&] { return !ReceivedOfType(gateway, 8000003).empty(); }));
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

}  // namespace tcp_connection_concurrency_test
}  // namespace zor::api::impl
