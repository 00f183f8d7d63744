// The session vocabulary: state changes through the context, the states' base behaviours,
// the connection base's message handling and the configuration lookups.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "client/session/transport/connection.h"
#include "client/session/properties_impl.h"
#include "client/session/states/session_state_context.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/test_states.h"

namespace zor::api {
namespace {

using zor_test::CaptureLogSink;
using zor_test::TestFactory;

// A connection whose byte send answers as told and keeps what it sent.
class ScriptedConnection : public Connection {
public:
    int32_t Init(const InitParam&) override { return 0; }
    int32_t AsyncConnect(const ConnectParam&) override { return 0; }
    int32_t Connect(const ConnectParam&) override { return 0; }
    int32_t Close() override { return 0; }
    using Connection::Send;
    int32_t Send(const char* data, uint32_t len) override {
        if (answer == 0) sent.assign(data, len);
        return answer;
    }
    std::string local_ip() override { return {}; }
    uint16_t local_port() override { return 0; }
    uint32_t sent_msg_count() override { return 0; }
    uint32_t recv_msg_count() override { return 0; }
    uint32_t sent_hb_count() override { return 0; }
    uint32_t recv_hb_count() override { return 0; }

    int32_t answer = 0;
    std::string sent;
};

class ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(factory.Init(&context, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(context.Init(factory.GetState(kSessionInit), "Init"), 0);
    }
    SessionState* S(uint8_t id) { return factory.GetState(id); }

    SessionStateContext context;
    TestFactory factory;
};

TEST_F(ContextTest, SetStateSwapsOnlyFromTheCurrentStateAndSetsTheReasonOnlyThen) {
    EXPECT_EQ(context.GetCurrentState(), S(kSessionInit));
    EXPECT_EQ(context.GetCurrentReason(), "Init");

    S(kSessionEstablished)->set_reason("earlier");
    EXPECT_FALSE(context.SetState(S(kSessionClosed), S(kSessionEstablished), "Established"));
    EXPECT_EQ(context.GetCurrentState(), S(kSessionInit));
    EXPECT_EQ(S(kSessionEstablished)->reason(), "earlier");

    EXPECT_TRUE(context.SetState(S(kSessionInit), S(kSessionEstablishing), "Establishing"));
    EXPECT_EQ(context.GetCurrentState(), S(kSessionEstablishing));
    EXPECT_EQ(context.GetCurrentReason(), "Establishing");

    context.ForceState(S(kSessionFailure), SessionState::kUnknownErrorReason);
    EXPECT_EQ(context.GetCurrentState()->GetStateId(), kSessionFailure);
    EXPECT_EQ(context.GetCurrentReason(), "Unknow Error, Please Contact us");

    context.ClearState();
    EXPECT_EQ(context.GetCurrentState(), nullptr);
    EXPECT_EQ(context.GetCurrentReason(), "");
}

TEST_F(ContextTest, EventsAndMessagesGoToTheCurrentStateAndAreDroppedWithoutOne) {
    context.OnEvent(Connection::kDisconnected, "Disconnected");
    context.OnMessage(0, 32, "", 0);
    ASSERT_TRUE(context.SetState(S(kSessionInit), S(kSessionEstablished), "Established"));
    context.OnEvent(Connection::kHeartbeatTimeout, "Heartbeat Timeout");
    context.OnMessage(8, 8000014, "", 0);
    context.ClearState();
    context.OnEvent(Connection::kDisconnected, "lost");
    context.OnMessage(0, 4, "", 0);

    EXPECT_EQ(factory.state(kSessionInit).events,
              (std::vector<std::pair<int, std::string>>{{5, "Disconnected"}}));
    EXPECT_EQ(factory.state(kSessionInit).messages, (std::vector<uint32_t>{32}));
    EXPECT_EQ(factory.state(kSessionEstablished).events,
              (std::vector<std::pair<int, std::string>>{{6, "Heartbeat Timeout"}}));
    EXPECT_EQ(factory.state(kSessionEstablished).messages, (std::vector<uint32_t>{8000014}));
}

TEST_F(ContextTest, FailSwapNamesTheThreeStatesAndForcesFailure) {
    CaptureLogSink log;
    ASSERT_TRUE(context.SetState(S(kSessionInit), S(kSessionRecovering), "Recovering"));
    S(kSessionClosing)->FailSwap("DoClose Failure. what: ", kSessionClosed);
    EXPECT_NE(log.All().find("DoClose Failure. what: Set State[5] Failure, Except State[4] but "
                             "Actual State[3]"),
              std::string::npos)
        << log.All();
    EXPECT_EQ(context.GetCurrentState(), S(kSessionFailure));
    EXPECT_EQ(context.GetCurrentReason(), "Unknow Error, Please Contact us");
}

TEST_F(ContextTest, TheTokenKeepsEveryByteOfBothTexts) {
    const std::string token("tok\0en", 6);
    const std::string signature("\0sig\0", 5);
    context.SetToken(token.data(), 6, signature.data(), 5);
    std::string t, s;
    context.GetToken(t, s);
    EXPECT_EQ(t, token);
    EXPECT_EQ(s, signature);
    context.SetToken(nullptr, 3, "x", 1);
    context.GetToken(t, s);
    EXPECT_EQ(t, "");
    EXPECT_EQ(s, "x");
}

TEST(SessionStateTest, BaseBehavioursLogTheirNameAndAnswer) {
    CaptureLogSink log;
    zor_test::TestState state(kSessionEstablished);
    UserInfo user;
    EXPECT_EQ(state.DoEstablish({}, 5, 5000, 5000, 5000, user), 0);
    EXPECT_EQ(state.DoClose(), 0);
    EXPECT_EQ(state.DoRecover(), 0);
    EXPECT_EQ(state.FPGASend("x", 1), -1);
    MessageImpl message(4);
    EXPECT_EQ(state.Send(&message), 0);
    state.OnFPGAEvent(Connection::kDisconnected, "gone");
    state.OnMockConnectEvent(static_cast<Connection::EventType>(0), "");
    state.OnFPGAMessage(8, 3100061, "", 0);
    std::vector<std::string> texts;
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.level, LogLevel::kDebug);
        texts.push_back(line.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"DoEstablish", "DoClose", "DoRecover",
                                               "FPGA Send", "Send",
                                               "OnEvent|Connection EventType: 5|what: gone",
                                               "OnEvent|Connection EventType: 0|what: ",
                                               "OnMessage|msg_ver: 8|msg_type: 3100061"}));
}

TEST(SessionStateTest, BindStoresTheFiveReferencesAndUnbindClearsThem) {
    zor_test::TestState state(kSessionInit);
    SessionStateContext context;
    TestFactory factory;
    ScriptedConnection connection;
    EXPECT_EQ(state.Bind(&context, &factory, &connection, nullptr, nullptr), 0);
    EXPECT_EQ(state.context, &context);
    EXPECT_EQ(state.factory, &factory);
    EXPECT_EQ(state.connection, &connection);
    state.Unbind();
    EXPECT_EQ(state.context, nullptr);
    EXPECT_EQ(state.factory, nullptr);
    EXPECT_EQ(state.connection, nullptr);
}

// Tells when it is deleted.
class WatchedMessage : public MessageImpl {
public:
    WatchedMessage(bool* deleted) : MessageImpl(3), deleted_(deleted) {}
    ~WatchedMessage() override { *deleted_ = true; }

private:
    bool* deleted_;
};

TEST(ConnectionTest, AMessageSentIsDeletedAndOneRefusedStaysWithTheCaller) {
    ScriptedConnection connection;
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    EXPECT_EQ(connection.CollectIndicator(), "");

    bool deleted = false;
    auto* message = new WatchedMessage(&deleted);
    std::memcpy(message->data(), "abc", 3);
    connection.answer = -6;
    EXPECT_EQ(connection.Send(message), -6);
    EXPECT_FALSE(deleted);
    connection.answer = 0;
    EXPECT_EQ(connection.Send(message), 0);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(connection.sent, "abc");

    EXPECT_EQ(connection.Send(static_cast<Message*>(nullptr)), -1);
    connection.DeleteMessage(nullptr);

    Message* made = connection.NewMessage(64);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->data(), nullptr);
    EXPECT_EQ(made->data_len(), 64u);
    made->set_data_len(10);
    EXPECT_EQ(made->data_len(), 10u);
    connection.DeleteMessage(made);
}

TEST(PropertiesImplTest, LookupsReadAsStoiWithDefaultsForAbsentAndEmptyValues) {
    PropertiesImpl p;
    p.SetValue("empty", "");
    p.SetValue("text", "127.0.0.1");
    p.SetValue("padded", "  42xyz");
    p.SetValue("minus", "-1");
    p.SetValue("wide", "256");
    p.SetValue("zero", "0");
    p.SetValue("letters", "x");
    p.SetValue("huge", "2147483648");

    EXPECT_EQ(p.GetString("text", "d"), "127.0.0.1");
    EXPECT_EQ(p.GetString("empty", "d"), "d");
    EXPECT_EQ(p.GetString("absent", "d"), "d");
    EXPECT_EQ(p.GetInt("padded", 7), 42);
    EXPECT_EQ(p.GetInt("empty", 7), 7);
    EXPECT_EQ(p.GetInt("absent", -1), -1);
    EXPECT_EQ(p.GetByte("minus", 0), 255);
    EXPECT_EQ(p.GetByte("wide", 9), 0);
    EXPECT_TRUE(p.GetBool("minus", false));
    EXPECT_FALSE(p.GetBool("zero", true));
    EXPECT_TRUE(p.GetBool("absent", true));
    EXPECT_THROW(p.GetInt("letters", 0), std::invalid_argument);
    EXPECT_THROW(p.GetBool("letters", false), std::invalid_argument);
    EXPECT_THROW(p.GetByte("huge", 0), std::out_of_range);
}

}  // namespace
}  // namespace zor::api
