// The in-process adapter with several threads at it: concurrent senders, and a client close
// racing the gateway's drop.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/wire/sync_messages.h"
#include "tests/gateway_sim/fake_connection.h"

namespace zor_test::gateway_sim {
namespace fake_connection_concurrency_test {

using zor::api::Connection;

// Records what the connection reports, for tests that put several threads on one connection.
// Callbacks arrive on the connection's threads while the test runs on its own, so both lists share
// one mutex, and the tests take it before they read. Each test joins its threads first and calls
// WaitIdle after that, so the totals it checks are final.
class Counts : public Connection::EventHandler, public Connection::MessageHandler {
public:
    void OnEvent(Connection::EventType type, const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(type);
    }
    void OnMessage(uint16_t, uint32_t msg_type, const char*, uint32_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(msg_type);
    }
    std::mutex mutex;
    std::vector<int> events;
    std::vector<uint32_t> messages;
};

TEST(FakeConnectionConcurrencyTest, ConcurrentSendersAreEachAnswered) {
    GatewaySimulator gateway;
    Counts counts;
    FakeConnection connection(gateway);
    Connection::InitParam param;
    param.event_handler = &counts;
    param.message_handler = &counts;
    ASSERT_EQ(connection.Init(param), 0);
    ASSERT_EQ(connection.Connect({"127.0.0.1", 9000, 5000}), 0);
    zor::vob::VobMsgSync sync;
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&] {
            // A failed ASSERT here returns from the lambda only: that thread stops sending, and
            // the test goes on to the joins and the totals, 4 threads x 50 sends = 200.
            for (int i = 0; i < 50; ++i) ASSERT_EQ(connection.Send(sync.Data(), sync.Size()), 0);
        });
    }
    for (auto& t : senders) t.join();
    ASSERT_TRUE(connection.WaitIdle());
    EXPECT_EQ(gateway.received().size(), 200u);
    std::lock_guard<std::mutex> lock(counts.mutex);
    EXPECT_EQ(counts.messages.size(), 200u);
}

TEST(FakeConnectionConcurrencyTest, ACloseRacingTheGatewaysDropEndsOnce) {
    GatewaySimulator gateway;
    Counts counts;
    FakeConnection connection(gateway);
    Connection::InitParam param;
    param.event_handler = &counts;
    param.message_handler = &counts;
    ASSERT_EQ(connection.Init(param), 0);
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(connection.Connect({"127.0.0.1", 9000, 5000}), 0);
        // Read before the other thread starts, so the drop names this round's connection however
        // the close turns out.
        uint64_t id = connection.connection_id();
        std::thread gateway_side([&] { gateway.Disconnect(id); });
        connection.Close();
        // Both sides must be through before the status is checked, and the next round's Connect
        // needs a connection that has ended.
        gateway_side.join();
        ASSERT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    }
    ASSERT_TRUE(connection.WaitIdle());
    std::lock_guard<std::mutex> lock(counts.mutex);
    // Only the end event, 5, is counted: a drop by the gateway reports a 4 before it and a
    // client's close does not, so the full list depends on who wins the round.
    EXPECT_EQ(std::count(counts.events.begin(), counts.events.end(), 5), kRounds);
    EXPECT_EQ(gateway.open_connections(), 0u);
}

}  // namespace fake_connection_concurrency_test
}  // namespace zor_test::gateway_sim
