// The reliable-UDP connection with several threads at it: a close racing the engine's end of
// stream, concurrent senders on every send path, and a destroy while the engine delivers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/session/transport/udp_connection_impl.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/fake_rudp_kit.h"
#include "tests/client/session/recording_handlers.h"
#include "tests/support/time_scale.h"

namespace zor::api::impl {
namespace udp_connection_concurrency_test {

using zor_test::FakeEndpoint;
using zor_test::FakeRudpKit;

class UdpConnectionConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        Connection::InitParam param;
        param.event_handler = &events;
        param.message_handler = &messages;
        param.local_ip = "127.0.0.1";
        ASSERT_EQ(connection.Init(param), 0);
    }

    // Connects and waits until this Connected event has come: every event posted before it has
    // been delivered too. Waited for by its own count: events posted earlier (a Disconnected
    // of the round before) may still be on their way, and a wait for one more event of any
    // type would end at one of those.
    FakeEndpoint* Connect() {
        const int want = ++connects_;
        EXPECT_EQ(connection.AsyncConnect({"127.0.0.2", 9000, 5000}), 0);
        FakeEndpoint* ep = kit.last_endpoint();
        kit.FireConnect(ep);
        const auto until =
            std::chrono::steady_clock::now() + zor_test::Scaled(std::chrono::seconds(5));
        while (Count(Connection::kConnected) < want && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        EXPECT_EQ(Count(Connection::kConnected), want);
        return ep;
    }
    int Count(int type) {
        const auto types = events.types();
        return static_cast<int>(std::count(types.begin(), types.end(), type));
    }

    int connects_ = 0;

    FakeRudpKit kit;
    UDPEngine engine{kit};
    zor_test::RecordingEvents events;
    zor_test::RecordingMessages messages;
    UDPConnectionImpl connection{&engine};
};

TEST_F(UdpConnectionConcurrencyTest, CloseRacingEndOfStreamGivesExactlyOneDisconnected) {
    constexpr int kRounds = 100;
    FakeEndpoint* ep = Connect();
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> ready{0};
        std::thread engine_side([&] {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            kit.FireEvent(ep, 0);
        });
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        EXPECT_EQ(connection.Close(), 0);
        engine_side.join();
        ASSERT_EQ(connection.status.load(), Connection::kStatusDisconnected);
        ep = Connect();
    }
    auto types = events.types();
    EXPECT_EQ(std::count(types.begin(), types.end(), 5), kRounds);
    EXPECT_EQ(std::count(types.begin(), types.end(), 3), kRounds + 1);
    // A 4 comes only before the 5 of a round the end of stream won.
    for (size_t i = 0; i < types.size(); ++i) {
        if (types[i] == 4) {
            ASSERT_LT(i + 1, types.size());
            EXPECT_EQ(types[i + 1], 5);
        }
    }
}

TEST_F(UdpConnectionConcurrencyTest, ConcurrentSendersEachTakeTheirOwnSequence) {
    Connect();
    zor_test::RecordingTimePoints points;
    constexpr int kThreads = 4;
    constexpr int kSends = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            const char bytes[4] = {'s', static_cast<char>('0' + t), 'x', 'y'};
            for (int i = 0; i < kSends; ++i) {
                ASSERT_EQ(connection.SendMsgZeroCopy(bytes, 4), 0);
                ASSERT_EQ(connection.SendLite(bytes, 4), 0);
                ASSERT_EQ(connection.Send(bytes, 4), 0);
            }
        });
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(connection.sent_msg_count(), 3u * kThreads * kSends);
    EXPECT_EQ(kit.overlapping_sends(), 0);  // the engine's sends take no lock of their own
    std::set<unsigned long> ends;
    for (const auto& p : points.points()) {
        if (p.tag.rfind("A2e", 0) == 0) ends.insert(p.value);
    }
    EXPECT_EQ(ends.size(), size_t{kThreads} * kSends);
    EXPECT_EQ(*ends.rbegin(), size_t{kThreads} * kSends - 1);
}

// A message handler that holds the first delivery until the test lets it go.
class HeldMessages : public Connection::MessageHandler {
public:
    void OnMessage(uint16_t, uint32_t, const char*, uint32_t) override {
        if (calls.fetch_add(1) == 0) {
            entered.set_value();
            release.wait();
        }
    }
    std::atomic<int> calls{0};
    std::promise<void> entered;
    std::shared_future<void> release;
};

TEST_F(UdpConnectionConcurrencyTest, DestroyWaitsForADeliveryUnderWayAndCutsOffLaterOnes) {
    HeldMessages held;
    std::promise<void> let_go;
    held.release = let_go.get_future().share();
    auto doomed = std::make_unique<UDPConnectionImpl>(&engine);
    Connection::InitParam param;
    param.event_handler = &events;
    param.message_handler = &held;
    ASSERT_EQ(doomed->Init(param), 0);
    ASSERT_EQ(doomed->AsyncConnect({"127.0.0.2", 9000, 5000}), 0);
    FakeEndpoint* ep = kit.last_endpoint();
    kit.FireConnect(ep);

    std::string frame(28, '\0');
    frame[3] = 9;   // msg_type 9
    frame[15] = 8;  // body_length 8
    std::thread delivery([&] { kit.FireMessage(ep, frame); });
    held.entered.get_future().wait();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        doomed.reset();
        destroyed.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(destroyed.load());  // the engine's thread is still inside the connection
    let_go.set_value();
    destroyer.join();
    delivery.join();

    // The engine may still hold the handlers of the closed connection: they reach nothing.
    const size_t events_before = events.events().size();
    kit.FireMessage(ep, frame);
    kit.FireEvent(ep, 2);
    kit.FireConnect(ep);
    EXPECT_EQ(held.calls.load(), 1);
    EXPECT_EQ(events.events().size(), events_before);
}

}  // namespace udp_connection_concurrency_test
}  // namespace zor::api::impl
