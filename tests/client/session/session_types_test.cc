// The session vocabulary: state changes through the context, the states' base behaviours,
// the connection base's message handling and the configuration lookups.

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/core/config/configuration_keys.h"
#include "client/session/properties_impl.h"
#include "client/session/states/session_state_context.h"
#include "client/session/transport/connection.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/test_states.h"

namespace zor::api {
namespace session_types_test {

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
    // The message overload of Send ends up here, which lets a test choose the outcome through
    // `answer`. Bytes are kept only on success, and by length, so a zero byte would not cut them
    // short.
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

// Starts each test with Init as the current state and no connection or handlers. What a test sees
// therefore comes from the context and the recording states alone.
class ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(factory.Init(&context, nullptr, nullptr, nullptr), 0);
        // The context's first state comes from the factory, so the factory has to be initialised
        // before this call.
        ASSERT_EQ(context.Init(factory.GetState(kSessionInit), "Init"), 0);
    }
    SessionState* S(uint8_t id) { return factory.GetState(id); }

    SessionStateContext context;
    // Declared after the context, so it is destroyed first: the states go before the context they
    // were bound to.
    TestFactory factory;
};

TEST_F(ContextTest, SetStateSwapsOnlyFromTheCurrentStateAndSetsTheReasonOnlyThen) {
    EXPECT_EQ(context.GetCurrentState(), S(kSessionInit));
    EXPECT_EQ(context.GetCurrentReason(), "Init");

    // A reason is planted on the target state, so a failed swap that wrote its reason anyway would
    // be noticed.
    S(kSessionEstablished)->set_reason("earlier");
    // The current state is Init, not the expected Closed. The swap must answer false and leave
    // both the state and the target's reason alone.
    EXPECT_FALSE(context.SetState(S(kSessionClosed), S(kSessionEstablished), "Established"));
    EXPECT_EQ(context.GetCurrentState(), S(kSessionInit));
    EXPECT_EQ(S(kSessionEstablished)->reason(), "earlier");

    EXPECT_TRUE(context.SetState(S(kSessionInit), S(kSessionEstablishing), "Establishing"));
    EXPECT_EQ(context.GetCurrentState(), S(kSessionEstablishing));
    EXPECT_EQ(context.GetCurrentReason(), "Establishing");

    // ForceState takes no expected state, so it replaces Establishing without a comparison.
    context.ForceState(S(kSessionFailure), SessionState::kUnknownErrorReason);
    EXPECT_EQ(context.GetCurrentState()->GetStateId(), kSessionFailure);
    // The text is compared exactly as the constant spells it.
    EXPECT_EQ(context.GetCurrentReason(), "Unknow Error, Please Contact us");

    context.ClearState();
    EXPECT_EQ(context.GetCurrentState(), nullptr);
    // With no current state the reason reads as empty; the call must cope with the null pointer.
    EXPECT_EQ(context.GetCurrentReason(), "");
}

// Three phases: Init is current, then Established, then nothing. Each phase sends one event and
// one message, so a misrouted one shows up as an extra entry in a state's list or a missing one.
TEST_F(ContextTest, EventsAndMessagesGoToTheCurrentStateAndAreDroppedWithoutOne) {
    context.OnEvent(Connection::kDisconnected, "Disconnected");
    context.OnMessage(0, 32, "", 0);
    ASSERT_TRUE(context.SetState(S(kSessionInit), S(kSessionEstablished), "Established"));
    context.OnEvent(Connection::kHeartbeatTimeout, "Heartbeat Timeout");
    context.OnMessage(8, 8000014, "", 0);
    context.ClearState();
    // From here there is no state to receive anything. Both calls must return quietly and add
    // nothing to the lists checked below.
    context.OnEvent(Connection::kDisconnected, "lost");
    context.OnMessage(0, 4, "", 0);

    // Events are recorded as the number of their type: 5 is kDisconnected and 6 is
    // kHeartbeatTimeout.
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
    // FailSwap is called on Closing (4) with Closed (5) as the target, while the context really
    // holds Recovering (3). The logged text names all three: the target, the state that called,
    // and the one found.
    S(kSessionClosing)->FailSwap("DoClose Failure. what: ", kSessionClosed);
    EXPECT_NE(log.All().find("DoClose Failure. what: Set State[5] Failure, Except State[4] but "
                             "Actual State[3]"),
              std::string::npos)
        << log.All();
    // The failed swap is not retried: whatever state was found, the context ends in Failure with
    // the unknown-error reason.
    EXPECT_EQ(context.GetCurrentState(), S(kSessionFailure));
    EXPECT_EQ(context.GetCurrentReason(), "Unknow Error, Please Contact us");
}

TEST_F(ContextTest, TheTokenKeepsEveryByteOfBothTexts) {
    // The explicit lengths matter: built from a plain literal, the token would end at its inner
    // zero byte as "tok", and the signature, which starts with one, would be empty.
    const std::string token("tok\0en", 6);
    const std::string signature("\0sig\0", 5);
    context.SetToken(token.data(), 6, signature.data(), 5);
    std::string t, s;
    context.GetToken(t, s);
    EXPECT_EQ(t, token);
    EXPECT_EQ(s, signature);
    // A null pointer gives an empty text even though the length says 3. The signature in the same
    // call is still stored, and the old token does not survive.
    context.SetToken(nullptr, 3, "x", 1);
    context.GetToken(t, s);
    EXPECT_EQ(t, "");
    EXPECT_EQ(s, "x");
}

// Calls each base behaviour once and compares the whole log, so the order, the wording and the
// number of lines are all fixed here.
TEST(SessionStateTest, BaseBehavioursLogTheirNameAndAnswer) {
    CaptureLogSink log;
    zor_test::TestState state(kSessionEstablished);
    UserInfo user;
    EXPECT_EQ(state.DoEstablish({}, 5, 5000, 5000, 5000, user), 0);
    EXPECT_EQ(state.DoClose(), 0);
    EXPECT_EQ(state.DoRecover(), 0);
    // The only base send that answers with an error; the ordinary Send below answers 0 without
    // sending anything.
    EXPECT_EQ(state.FPGASend("x", 1), -1);
    // The message lives on the stack, so the base Send must not delete it, although it answers 0.
    // A connection's Send does delete on 0.
    MessageImpl message(4);
    EXPECT_EQ(state.Send(&message), 0);
    // The FPGA and mock variants log under the same "OnEvent" and "OnMessage" names as the
    // ordinary ones, so the log alone does not tell them apart.
    state.OnFPGAEvent(Connection::kDisconnected, "gone");
    state.OnMockConnectEvent(static_cast<Connection::EventType>(0), "");
    state.OnFPGAMessage(8, 3100061, "", 0);
    std::vector<std::string> texts;
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.level, LogLevel::kDebug);
        texts.push_back(line.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"DoEstablish", "DoClose", "DoRecover", "FPGA Send",
                                               "Send", "OnEvent|Connection EventType: 5|what: gone",
                                               "OnEvent|Connection EventType: 0|what: ",
                                               "OnMessage|msg_ver: 8|msg_type: 3100061"}));
}

TEST(SessionStateTest, BindStoresTheFiveReferencesAndUnbindClearsThem) {
    zor_test::TestState state(kSessionInit);
    SessionStateContext context;
    TestFactory factory;
    ScriptedConnection connection;
    // The two handlers are passed as null, and Bind still answers 0.
    EXPECT_EQ(state.Bind(&context, &factory, &connection, nullptr, nullptr), 0);
    EXPECT_EQ(state.context, &context);
    EXPECT_EQ(state.factory, &factory);
    EXPECT_EQ(state.connection, &connection);
    // Unbind only drops the pointers. The context, factory and connection are the test's own
    // locals and outlive the call.
    state.Unbind();
    EXPECT_EQ(state.context, nullptr);
    EXPECT_EQ(state.factory, nullptr);
    EXPECT_EQ(state.connection, nullptr);
}

// Tells when it is deleted.
class WatchedMessage : public MessageImpl {
public:
    WatchedMessage(bool* deleted) : MessageImpl(3), deleted_(deleted) {}
    // Runs also when the connection deletes through a Message pointer, which is how the test
    // learns that ownership was taken. The flag must outlive the message.
    ~WatchedMessage() override { *deleted_ = true; }

private:
    bool* deleted_;
};

// The ownership rule of Send: an answer of 0 means the connection has deleted the message, and any
// other answer leaves it with the caller, who may send it again or must delete it.
TEST(ConnectionTest, AMessageSentIsDeletedAndOneRefusedStaysWithTheCaller) {
    ScriptedConnection connection;
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    EXPECT_EQ(connection.CollectIndicator(), "");

    bool deleted = false;
    // Allocated with new because a successful Send deletes it. After that the pointer must not be
    // touched, so the test looks at the flag and the recorded bytes instead.
    auto* message = new WatchedMessage(&deleted);
    std::memcpy(message->data(), "abc", 3);
    // The byte send refuses with -6. That code has to come back unchanged, with the message still
    // alive for the second attempt.
    connection.answer = -6;
    EXPECT_EQ(connection.Send(message), -6);
    EXPECT_FALSE(deleted);
    connection.answer = 0;
    // The same message goes out again unchanged, which shows that the refusal left its contents
    // usable.
    EXPECT_EQ(connection.Send(message), 0);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(connection.sent, "abc");

    // The cast gives the null its message pointer type. A null message is refused with -1, and
    // DeleteMessage accepts null too.
    EXPECT_EQ(connection.Send(static_cast<Message*>(nullptr)), -1);
    connection.DeleteMessage(nullptr);

    // A new message reports its full capacity of 64 as its length. A caller that fills less sets
    // the length down, here to 10.
    Message* made = connection.NewMessage(64);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->data(), nullptr);
    EXPECT_EQ(made->data_len(), 64u);
    made->set_data_len(10);
    EXPECT_EQ(made->data_len(), 10u);
    // This message was never sent, so the caller still owns it and has to give it back.
    connection.DeleteMessage(made);
}

// Names that are no configuration key: the reader's default, and no range but the field's. A
// number is the whole value, blanks around it allowed.
TEST(PropertiesImplTest, LookupsReadWholeNumbersWithDefaultsForAbsentAndEmptyValues) {
    PropertiesImpl p;
    // Warnings are held back so that TakeWarnings can hand them over for comparison.
    p.HoldWarnings();
    p.SetValue("empty", "");
    p.SetValue("text", "127.0.0.1");
    p.SetValue("padded", "  42\t\n");
    p.SetValue("trailing", "42xyz");
    p.SetValue("minus", "-1");
    p.SetValue("wide", "256");
    p.SetValue("zero", "0");
    p.SetValue("letters", "x");
    p.SetValue("huge", "2147483648");

    EXPECT_EQ(p.GetString("text", "d"), "127.0.0.1");
    // A key set to an empty text counts as absent: it gives the default and, as the check further
    // down shows, no warning.
    EXPECT_EQ(p.GetString("empty", "d"), "d");
    EXPECT_EQ(p.GetString("absent", "d"), "d");
    EXPECT_EQ(p.GetInt("padded", 7), 42);
    EXPECT_EQ(p.GetInt("empty", 7), 7);
    EXPECT_EQ(p.GetInt("absent", -1), -1);
    EXPECT_TRUE(p.TakeWarnings().empty());
    // Nothing is cut or thrown: a value that does not fit or parse gives the default, named.
    EXPECT_EQ(p.GetByte("minus", 9), 9);
    EXPECT_EQ(p.GetByte("wide", 9), 9);
    // For a flag, a number other than 0 is true, so -1 is accepted here without a warning,
    // although the byte lookup refused it.
    EXPECT_TRUE(p.GetBool("minus", false));
    EXPECT_FALSE(p.GetBool("zero", true));
    EXPECT_TRUE(p.GetBool("absent", true));
    EXPECT_EQ(p.GetInt("letters", 3), 3);
    // A flag's default is printed as a number, so this true appears as "1" in the expected
    // warning.
    EXPECT_TRUE(p.GetBool("letters", true));
    // One more than the largest 32-bit value, 2147483647. It is a proper number, so its warning
    // speaks of the range and not of the form.
    EXPECT_EQ(p.GetInt("huge", 3), 3);
    EXPECT_EQ(p.GetInt("trailing", 3), 3);
    const std::string prefix = "Construct properties has illegal parameter! what: ";
    // Six warnings in the order of the lookups; the two flags read from "minus" and "zero" and the
    // absent one add none.
    EXPECT_EQ(p.TakeWarnings(),
              (std::vector<std::string>{
                  prefix + "minus=-1 is outside the range 0 to 255: its default 9 applies.",
                  prefix + "wide=256 is outside the range 0 to 255: its default 9 applies.",
                  prefix + "letters=x is not a decimal number: its default 3 applies.",
                  prefix + "letters=x is not a decimal number: its default 1 applies.",
                  prefix + "huge=2147483648 is outside the 32-bit range: its default 3 applies.",
                  prefix + "trailing=42xyz is not a decimal number: its default 3 applies."}));
}

// Every numeric key of the table, through the getter of its type, below, at and above each end
// of its range, and given texts that are no 32-bit number: inside, the value (blanks around it
// allowed); outside or no number, the key's default with a warning naming the key, the value
// and the range (the reader's own default never counts); for a key its reader refuses, the
// value handed on (the first past the range when it is no number or the 8-bit field cannot
// hold it) with the warning. "0x1" is never 0, nor "12abc" 12.
TEST(PropertiesImplTest, EveryNumericKeyKeepsToItsRange) {
    using namespace zovuv_ori;
    // Each has a form that a lenient parser might read in part or as zero: a hex prefix, a unit,
    // an exponent, trailing letters, two numbers, a lone sign and a blank.
    const std::vector<std::string> no_numbers = {"0x1", "5s", "1e3", "12abc", "1 2", "-", " "};
    int numeric = 0;
    for (const ConfigurationKey& key : kConfigurationKeys) {
        // Text and unused keys have no numeric range to check.
        if (key.type == kText || key.type == kUnused) continue;
        ++numeric;
        SCOPED_TRACE(key.name);
        const int32_t fallback = std::stoi(key.default_value);
        // The default itself lies in the range.
        EXPECT_TRUE((fallback >= key.low && fallback <= key.high) || fallback == key.other ||
                    (key.type == kCpu && (fallback == -1 || fallback == 255)));
        // Held in 64 bits so that the neighbours can be formed without overflow: a high of
        // 2147483647 gives 2147483648, which the reader must then refuse.
        const int64_t low = key.low;
        const int64_t high = key.high;
        std::vector<int64_t> values = {low - 1, low, low + 1, high - 1, high, high + 1};
        // Some keys accept one extra value outside their range. Its neighbours are tried as well,
        // so that accepting it does not widen the range around it.
        if (key.other != kNoOther) {
            values.insert(values.end(), {key.other - 1, key.other, key.other + 1});
        }
        // The values just outside eight bits, where a careless conversion would wrap to 255 and 0.
        if (key.type == kUint8) values.insert(values.end(), {-1, 256});
        // Each text, with the number it stands for (none: no 32-bit number at all).
        std::vector<std::pair<std::string, std::optional<int64_t>>> cases;
        for (const int64_t value : values) cases.emplace_back(std::to_string(value), value);
        cases.emplace_back(" " + std::to_string(low) + "\t\n", low);
        for (const std::string& text : no_numbers) cases.emplace_back(text, std::nullopt);
        const std::string range = std::to_string(low) + " to " + std::to_string(high) +
                                  (key.other != kNoOther ? " or " + std::to_string(key.other) : "");
        // Each text gets its own PropertiesImpl, so a value or a warning from one case cannot
        // reach the next.
        for (const auto& [text, number] : cases) {
            SCOPED_TRACE("\"" + text + "\"");
            const bool fits = number && *number >= INT32_MIN && *number <= INT32_MAX;
            const bool inside =
                fits && ((*number >= low && *number <= high) || *number == key.other);
            PropertiesImpl p;
            p.HoldWarnings();
            p.SetValue(key.name, text);
            // A reader's own default that differs from the table's is never used.
            const int32_t wrong = fallback == 1 ? 0 : 1;
            int64_t got = 0;
            switch (key.type) {
                case kInt32:
                    got = p.GetInt(key.name, wrong);
                    break;
                case kUint8:
                    got = p.GetByte(key.name, static_cast<uint8_t>(wrong));
                    break;
                case kBool:
                    got = p.GetBool(key.name, wrong != 0) ? 1 : 0;
                    break;
                case kCpu:
                    // CPU keys are the exception: the table's default is passed in, so this call
                    // does not test which of the two defaults wins.
                    got = p.GetCpu(key.name, fallback);
                    break;
                default:
                    break;
            }
            const std::vector<std::string> warnings = p.TakeWarnings();
            if (key.type == kCpu) {
                // The machine narrows a CPU's range: in it the id, else none, warned of.
                const long cpus = ::sysconf(_SC_NPROCESSORS_CONF);
                // CPU ids count from 0, so the machine's count is itself too high: with 8
                // configured CPUs, 7 is usable and 8 is not, even if the key's range allows it.
                const bool usable = inside && *number < cpus;
                // A value of -1, or the key's own default, asks for no CPU. It gives the default
                // silently, while another unusable value gives it with one warning.
                const bool none = fits && (*number == -1 || *number == fallback);
                EXPECT_EQ(got, usable ? *number : fallback);
                EXPECT_EQ(warnings.size(), usable || none ? 0u : 1u);
                // The expected CPU result depends on the machine, so the exact warning texts below
                // are not compared for these keys.
                continue;
            }
            const std::string head = "Construct properties has illegal parameter! what: " +
                                     std::string(key.name) + "=" + text +
                                     (number ? " is outside its range "
                                             : " is not a decimal number in its range ") +
                                     range;
            if (inside) {
                EXPECT_EQ(got, *number);
                // The streamed warning is evaluated only when the check fails, so the index never
                // reaches into an empty vector.
                EXPECT_TRUE(warnings.empty()) << warnings[0];
            } else if (key.rule == kRefused) {
                // A refused key does not fall back: the bad value is passed on for its reader to
                // reject. When the field cannot hold it, the first value past the range stands in.
                // For an 8-bit key with a high of 10, both "11" and "256" give 11, and so does
                // "5s".
                const bool held = fits && (key.type != kUint8 || (*number >= 0 && *number <= 255));
                EXPECT_EQ(got, held ? *number : high + 1);
                EXPECT_EQ(warnings, std::vector<std::string>{head + ": refused."});
            } else {
                EXPECT_EQ(got, fallback);
                EXPECT_EQ(warnings, std::vector<std::string>{head + ": its default " +
                                                             key.default_value + " applies."});
            }
        }
    }
    // Guards the loop itself: a numeric key added, removed or given another type changes the
    // count, and this number has to follow.
    EXPECT_EQ(numeric, 54);
}

}  // namespace session_types_test
}  // namespace zor::api
