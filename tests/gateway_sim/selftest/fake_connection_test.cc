// The in-process adapter: a client connection whose peer is the simulator, with events on its
// own event thread and the gateway's frames on its own receive thread.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "client/wire/config_info_messages.h"
#include "client/wire/session_login_messages.h"
#include "tests/gateway_sim/fake_connection.h"

namespace zor_test::gateway_sim {
namespace fake_connection_test {

using zor::api::Connection;

// Records events and the threads they came on, so that the tests can check both the order of the
// callbacks and which thread made them. The fixture joins one simulator, two recorders and one
// connection, and a test may connect that connection several times, with the lists growing across
// its connections. The tests read the lists without the mutex, which holds only because they call
// WaitIdle first and start nothing new before the read.
class Events : public Connection::EventHandler {
public:
    void OnEvent(Connection::EventType type, const std::string& what) override {
        std::lock_guard<std::mutex> lock(mutex);
        types.push_back(type);
        threads.push_back(std::this_thread::get_id());
    }
    std::mutex mutex;
    std::vector<int> types;
    std::vector<std::thread::id> threads;
};

class Messages : public Connection::MessageHandler {
public:
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override {
        std::lock_guard<std::mutex> lock(mutex);
        types.push_back(msg_type);
        threads.push_back(std::this_thread::get_id());
    }
    std::mutex mutex;
    std::vector<uint32_t> types;
    std::vector<std::thread::id> threads;
};

// The frame is copied into the string because the message, and the bytes Data() points to, end
// with this function.
std::string Negotiation() {
    zor::vob::VobMsgLogin m;
    m.SetDefaultAppVerId("1.5.0", 5);
    return std::string(m.Data(), m.Size());
}

class FakeConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Connection::InitParam param;
        param.event_handler = &events;
        param.message_handler = &messages;
        // A failure here is fatal in SetUp, so the test body does not run on a connection without
        // handlers.
        ASSERT_EQ(connection.Init(param), 0);
    }
    GatewaySimulator gateway;
    Events events;
    Messages messages;
    // Declared last, so it is destroyed first, while the gateway and the handlers it was given
    // still exist.
    FakeConnection connection{gateway};
};

TEST_F(FakeConnectionTest, AnswersComeOnTheReceiveThreadAndEventsOnTheEventThread) {
    const std::string login = Negotiation();
    // A send before any connection is refused with -4 and leaves no trace: the sent count below is
    // 2, for the two later sends.
    EXPECT_EQ(connection.Send(login.data(), static_cast<uint32_t>(login.size())), -4);
    ASSERT_EQ(connection.Connect({"127.0.0.1", 9000, 5000}), 0);
    // A second Connect on a live connection returns -3 and reports nothing, so the event list
    // below holds a single 3.
    EXPECT_EQ(connection.Connect({"127.0.0.1", 9000, 5000}), -3);
    ASSERT_EQ(connection.Send(login.data(), static_cast<uint32_t>(login.size())), 0);
    zor::vob::VobMsgVOBVersionQuery_v8 query;
    ASSERT_EQ(connection.Send(query.Data(), query.Size()), 0);
    ASSERT_TRUE(connection.WaitIdle());
    EXPECT_EQ(messages.types, (std::vector<uint32_t>{3, 8100024}));
    EXPECT_EQ(messages.threads[0], messages.threads[1]);
    EXPECT_NE(messages.threads[0], std::this_thread::get_id());
    EXPECT_EQ(events.types, std::vector<int>{3});
    EXPECT_NE(events.threads[0], std::this_thread::get_id());
    EXPECT_NE(events.threads[0], messages.threads[0]);
    EXPECT_EQ(connection.sent_msg_count(), 2u);
    EXPECT_EQ(connection.recv_msg_count(), 2u);

    EXPECT_EQ(connection.Close(), 0);
    // Closing again still returns 0 but adds no second 5 to the events.
    EXPECT_EQ(connection.Close(), 0);
    ASSERT_TRUE(connection.WaitIdle());
    EXPECT_EQ(events.types, (std::vector<int>{3, 5}));
    EXPECT_EQ(gateway.open_connections(), 0u);
}

TEST_F(FakeConnectionTest, TheGatewayDropsRefusesAndGoesSilent) {
    ASSERT_EQ(connection.Connect({"127.0.0.1", 9000, 5000}), 0);
    gateway.Disconnect(connection.connection_id());
    ASSERT_TRUE(connection.WaitIdle());
    // A drop by the gateway gives 4 and then 5, where the client's own Close gave just 5.
    EXPECT_EQ(events.types, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);

    ASSERT_EQ(connection.Connect({"127.0.0.1", 9001, 5000}), 0);
    connection.LoseHeartbeat();
    ASSERT_TRUE(connection.WaitIdle());
    // The list runs on from the first connection: the second adds 3, then 6 for the lost
    // heartbeat, then 5 for its end.
    EXPECT_EQ(events.types, (std::vector<int>{3, 4, 5, 3, 6, 5}));

    gateway.set_accepting(false);
    EXPECT_EQ(connection.Connect({"127.0.0.1", 9002, 5000}), -5);
    ASSERT_TRUE(connection.WaitIdle());
    // The refused attempt ends in event 1, with no 5 after it, as no connection was made.
    EXPECT_EQ(events.types.back(), 1);
    ASSERT_EQ(connection.connects().size(), 3u);
    // The refused attempt is recorded too, as the third after ports 9000 and 9001.
    EXPECT_EQ(connection.connects()[2].remote_port, 9002);

    gateway.set_accepting(true);
    ASSERT_EQ(connection.Connect({"127.0.0.1", 9000, 5000}), 0);
    connection.ScriptSends({-6});
    const std::string login = Negotiation();
    EXPECT_EQ(connection.Send(login.data(), static_cast<uint32_t>(login.size())), -6);
    // The scripted -6 is returned without the frame reaching the gateway. Nothing was sent earlier
    // in this test, so the whole record must be empty.
    EXPECT_TRUE(gateway.received().empty());
}

TEST_F(FakeConnectionTest, AFrameForAConnectionThatEndedIsLostWithIt) {
    // Holds back the login answer, type 3, for 50 ms, so that the close and the new connection
    // below come before it is due.
    gateway.script().faults = {Fault::Delay(3, std::chrono::milliseconds(50))};
    ASSERT_EQ(connection.Connect({"127.0.0.1", 9000, 5000}), 0);
    const std::string login = Negotiation();
    ASSERT_EQ(connection.Send(login.data(), static_cast<uint32_t>(login.size())), 0);
    ASSERT_EQ(connection.Close(), 0);
    ASSERT_EQ(connection.Connect({"127.0.0.1", 9000, 5000}), 0);
    ASSERT_TRUE(connection.WaitIdle());
    // Both connections report to the same handler, so an old answer handed to the new connection
    // would show up here.
    EXPECT_TRUE(messages.types.empty());
}

}  // namespace fake_connection_test
}  // namespace zor_test::gateway_sim
