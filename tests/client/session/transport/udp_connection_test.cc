// The reliable-UDP connection over the in-memory engine: initialisation of the shared engine,
// the connect and close state table, events on the connection's own thread, framing of
// received messages, the three sends, and credentials kept out of the byte dumps.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "client/session/transport/udp_connection_impl.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/token_messages.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/fake_rudp_kit.h"
#include "tests/client/session/recording_handlers.h"

namespace zor::api::impl {
namespace udp_connection_test {

using zor_test::FakeEndpoint;
using zor_test::FakeRudpKit;

// The frame of a wire message of `type` with a body of `body` bytes (all 0x11).
std::string Frame(uint32_t type, uint32_t body) {
    // The declared body length leaves out 20 bytes of the frame, so Frame(3, 132) is 152 bytes
    // long. Only the first 16 bytes are overwritten below; from offset 16 on the filler stays.
    std::string f(body + 20, '\x11');
    vob::StoreBE<uint32_t>(f.data(), type);
    // The version follows from the type: 3 gets version 0, while 8000014 gets 8.
    vob::StoreBE<uint16_t>(f.data() + 4, type < 1000000 ? 0 : 8);
    // Without this the filler would remain between the version and the body length at offset 12.
    std::memset(f.data() + 6, 0, 6);
    vob::StoreBE<uint32_t>(f.data() + 12, body);
    return f;
}

// Each test gets its own fake kit, shared engine and connection. Member order matters: the
// connection is declared after the log, kit, engine and handlers it is given, so it is destroyed
// before them and can still use them while it shuts down.
class UdpConnectionTest : public ::testing::Test {
protected:
    // Only fills in param. Init is left to the test, so a test can change a field or make the kit
    // fail first.
    void SetUp() override {
        param.event_handler = &events;
        param.message_handler = &messages;
        param.local_ip = "127.0.0.1";
    }

    // A failed ASSERT leaves only this helper, not the calling test, which then carries on with an
    // uninitialised connection.
    void InitConnection() { ASSERT_EQ(connection.Init(param), 0); }

    // Connects through the fake engine's handshake; the connection then holds the endpoint.
    FakeEndpoint* Connected() {
        EXPECT_EQ(connection.AsyncConnect({"127.0.0.2", 9000, 5000}), 0);
        FakeEndpoint* ep = kit.last_endpoint();
        EXPECT_NE(ep, nullptr);
        // The status has already changed when FireConnect returns and can be read at once. The
        // Connected event arrives on another thread, so it has to be waited for. WaitFor counts
        // events from the start of the test: on a second connect its 1 is already met, and the
        // caller must wait for the higher total itself.
        handshake = kit.FireConnect(ep);
        EXPECT_EQ(connection.status.load(), Connection::kStatusConnected);
        EXPECT_TRUE(events.WaitFor(1));
        return ep;
    }

    // Searches everything captured since the test began, so a match may come from an earlier step,
    // and a check that a text is absent must run before any step that logs it.
    bool Logged(const std::string& text) { return log.All().find(text) != std::string::npos; }

    zor_test::CaptureLogSink log;
    FakeRudpKit kit;
    UDPEngine engine{kit};
    zor_test::RecordingEvents events;
    zor_test::RecordingMessages messages;
    Connection::InitParam param;
    UDPConnectionImpl connection{&engine};
    tuk::Property handshake;
};

// The engine takes its properties from the first connection's InitParam. A later Init with other
// values still returns 0 but creates no second engine.
TEST_F(UdpConnectionTest, TheFirstInitConfiguresTheSharedEngineAndLaterOnesAreIgnored) {
    param.ring_buffer_size = 4096;
    param.rx_ring_buffer_num = 64;
    param.rx_batch_count = 8;
    param.handle_message_thread_cpu = 3;
    param.rudp_ack_thread_cpu = 5;
    param.is_use_ctpio_mode = false;
    param.is_rudp_ack_thread_filled_cpu = false;
    InitConnection();
    ASSERT_EQ(kit.engines.size(), 1u);
    const tuk::Property& p = kit.engines[0]->create_props;
    EXPECT_EQ(kit.engines[0]->starts, 1);
    EXPECT_EQ(p.GetValue("ReconnectTimes", 0), 1);
    EXPECT_EQ(p.GetValue("MessageIp", ""), "127.0.0.1");
    // The fallback passed to GetValue differs from the expected value, so a property that was
    // never set fails the check instead of passing by accident.
    EXPECT_FALSE(p.GetValue("IsUseCtpioMode", true));
    // The test never sets ctpio_mode; the 2 is the InitParam default, and it is passed on even
    // though is_use_ctpio_mode is false.
    EXPECT_EQ(p.GetValue("CtpioMode", 0), 2);
    EXPECT_FALSE(p.GetValue("AckManagerThreadIsBusyPoll", true));
    EXPECT_EQ(p.GetValue("RingBufferSize", 0), 4096);
    EXPECT_EQ(p.GetValue("RxRingBufferNum", 0), 64);
    // Keys are matched exactly as spelled here, so another spelling would read back as the
    // fallback 0.
    EXPECT_EQ(p.GetValue("RxBantchCount", 0), 8);
    EXPECT_EQ(p.GetValue("ReceiveThreadCpuAffinity", 0), 3);
    EXPECT_EQ(p.GetValue("AckManagerThreadCpuAffinity", 0), 5);
    // Fields at -1 are left out, so the kit's defaults apply.
    for (const char* key : {"HistoryMsgPoolNum", "TxRingBufferNum", "TxBantchCount",
                            "DataCopyThreadCpuAffinity"}) {
        EXPECT_FALSE(p.HasValue(key)) << key;
    }
    EXPECT_TRUE(Logged("Init. currect stack_type is : 1"));
    // These numbers do not echo the parameters: param asks for 64 receive buffers and leaves the
    // transmit count at -1. The next expectation covers the dump of the parameters as given, where
    // fields at -1 are printed although they are left out of the engine's properties.
    EXPECT_TRUE(Logged("Init. currect rx_ring_buffer_num is : 32, tx_ring_buffer_num is : 16"));
    EXPECT_TRUE(Logged("Init. handle_message_thread_group_id: -1, handle_message_thread_mode: 0, "
                       "heartbeat_interval_milli: 0, heartbeat_timeout_milli: 0, "
                       "handle_message_interval_micro: 0, handle_message_thread_cpu: 3, local_ip: "
                       "127.0.0.1, threshold_num: -1, ring_buffer_size: 4096, "
                       "rx_ring_buffer_num: 64, tx_ring_buffer_num: -1, rx_batch_count: 8, "
                       "tx_batch_count: -1, history_msg_pool_num: -1, rudp_copy_thread_cpu: -1, "
                       "rudp_ack_thread_cpu: 5, is_rudp_ack_thread_filled_cpu: 0, "
                       "is_use_ctpio_mode: 0, ctpio_mode: 2"))
        << log.All();

    // The address and buffer size differ from the first Init, so these settings would call for a
    // different engine if they were honoured.
    Connection::InitParam other = param;
    other.local_ip = "10.0.0.1";
    other.ring_buffer_size = 128;
    UDPConnectionImpl second(&engine);
    EXPECT_EQ(second.Init(other), 0);
    EXPECT_EQ(kit.engines.size(), 1u);
    EXPECT_EQ(engine.engine(), kit.engines[0]);
    EXPECT_EQ(connection.CollectIndicator(), "fake indicators");
}

// A failed creation leaves the shared engine null. The kit's error text reaches the log, and later
// calls on the connection must cope with there being no engine.
TEST_F(UdpConnectionTest, AnEngineThatCannotBeMadeFailsInitAndTearsTheConnectionDown) {
    kit.fail_create = true;
    kit.error_text = "no such interface";
    EXPECT_EQ(connection.Init(param), -1);
    EXPECT_TRUE(Logged("Create UDPEngine Failed, what: no such interface"));
    EXPECT_TRUE(Logged("RUDPEngine Init Fail, error_code : -1"));
    EXPECT_TRUE(Logged("Destroy. "));
    EXPECT_EQ(engine.engine(), nullptr);
    EXPECT_EQ(connection.CollectIndicator(), "");
    // Nothing to connect with: the connect is refused, not crashed.
    EXPECT_EQ(connection.AsyncConnect({"127.0.0.2", 9000, 5000}), -5);
    // The refused connect must not leave the status at Connecting, or the next attempt would be
    // answered with -2 instead of being tried.
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
}

TEST_F(UdpConnectionTest, ConnectAndCloseAnswerByTheStateTheyFind) {
    InitConnection();
    struct Row {
        uint8_t status;
        int op;  // 0 AsyncConnect, 1 Connect, 2 Close
        int32_t result;
        uint8_t after;
    };
    // Both connects share their codes: -2 while connecting, -3 when connected, -7 while
    // disconnecting and -1 for a value that is no known state, here 9. Close also gives -2 and -1,
    // but closing a disconnected connection succeeds with 0. No row changes the status.
    const Row rows[] = {
        {Connection::kStatusConnecting, 0, -2, Connection::kStatusConnecting},
        {Connection::kStatusConnecting, 1, -2, Connection::kStatusConnecting},
        {Connection::kStatusConnected, 0, -3, Connection::kStatusConnected},
        {Connection::kStatusConnected, 1, -3, Connection::kStatusConnected},
        {Connection::kStatusDisconnecting, 0, -7, Connection::kStatusDisconnecting},
        {Connection::kStatusDisconnecting, 1, -7, Connection::kStatusDisconnecting},
        {9, 0, -1, 9},
        {Connection::kStatusConnecting, 2, -2, Connection::kStatusConnecting},
        {Connection::kStatusDisconnected, 2, 0, Connection::kStatusDisconnected},
        {9, 2, -1, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "status " << int(row.status) << " op " << row.op);
        // The state is written directly, so no handshake is needed and a row does not depend on
        // the one before it.
        connection.status.store(row.status);
        int32_t result = row.op == 0   ? connection.AsyncConnect({"127.0.0.2", 9000, 5000})
                         : row.op == 1 ? connection.Connect({"127.0.0.2", 9000, 5000})
                                       : connection.Close();
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(connection.status.load(), row.after);
    }
    // None of them reached the engine or produced an event.
    EXPECT_TRUE(kit.engines[0]->endpoints.empty());
    EXPECT_TRUE(kit.closes().empty());
    EXPECT_TRUE(events.events().empty());
    EXPECT_TRUE(Logged("AsyncConnect failed. what: is Connecting."));
    EXPECT_TRUE(Logged("AsyncConnect failed. what: Already Connected."));
    EXPECT_TRUE(Logged("AsyncConnect failed. what: Wait for Disconnected."));
    EXPECT_TRUE(Logged("AsyncConnect failed. what: Unknow State"));
    EXPECT_TRUE(Logged("Close Failed. is Connecting."));
    EXPECT_TRUE(Logged("Close Success. is Disconnected"));
}

// With no endpoint there is no handshake to wait for, so even the blocking Connect returns at
// once, here on the test's own thread. The caller learns of the failure from the -5 alone; no
// event is sent.
TEST_F(UdpConnectionTest, ARefusedEndpointGoesBackToDisconnected) {
    InitConnection();
    kit.refuse_connect = true;
    kit.error_text = "endpoint table full";
    EXPECT_EQ(connection.Connect({"127.0.0.2", 9000, 5000}), -5);
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    EXPECT_TRUE(Logged("Create Endpoint Failed. what: endpoint table full"));
    EXPECT_TRUE(Logged("Connect. remote_ip: 127.0.0.2, remote_port: 9000, "
                       "connect_timeout_milli: 5000"));
    EXPECT_TRUE(events.events().empty());
}

TEST_F(UdpConnectionTest, SynchronousConnectWaitsForTheHandshakeOrItsFailure) {
    InitConnection();
    // Connect blocks until the handshake ends, so it runs on another thread while this one plays
    // the engine.
    auto pending = std::async(std::launch::async,
                              [&] { return connection.Connect({"127.0.0.2", 9000, 5000}); });
    // Waiting for both the endpoint and the status keeps the test independent of which one the
    // connection sets first.
    while (kit.last_endpoint() == nullptr ||
           connection.status.load() != Connection::kStatusConnecting) {
        std::this_thread::yield();
    }
    FakeEndpoint* ep = kit.last_endpoint();
    EXPECT_EQ(ep->connect_props.GetValue("RemoteIp", ""), "127.0.0.2");
    EXPECT_EQ(ep->connect_props.GetValue("RemotePort", uint16_t{0}), 9000);
    // One object of the connection's takes the three calls (and forwards them, below).
    ASSERT_NE(ep->connect_handler, nullptr);
    // The casts bring the handler pointers to one type, so that their addresses can be compared.
    EXPECT_EQ(dynamic_cast<KitCallbacks*>(ep->connect_handler),
              dynamic_cast<KitCallbacks*>(ep->event_handler));
    EXPECT_EQ(dynamic_cast<KitCallbacks*>(ep->connect_handler),
              dynamic_cast<KitCallbacks*>(ep->message_handler));
    kit.FireConnect(ep);
    EXPECT_EQ(pending.get(), 0);
    EXPECT_EQ(connection.local_ip(), "127.0.0.1");
    // The reported port is the control port, 41000 in the log line below, not the data port 41001.
    EXPECT_EQ(connection.local_port(), ep->local_ctrl_port);
    EXPECT_TRUE(Logged("ConnectSuccess. local_ip : 127.0.0.1, local_ctrl_port : 41000, "
                       "local_data_port : 41001, remote_ip: 127.0.0.2, remote_ctrl_port: 42000, "
                       "remote_data_port42001"))
        << log.All();
    // The connection has to be closed first, since a Connect on a connected one would return -3.
    ASSERT_TRUE(connection.Close() == 0);

    // The engine gives the attempt up: Connect returns -5, the handler gets event 1.
    pending = std::async(std::launch::async,
                         [&] { return connection.Connect({"127.0.0.3", 9001, 100}); });
    // The old endpoint stays the kit's last one until the new attempt creates its own. Without the
    // second condition the failure could be fired at the closed endpoint.
    while (connection.status.load() != Connection::kStatusConnecting ||
           kit.last_endpoint() == ep) {
        std::this_thread::yield();
    }
    kit.FireEvent(kit.last_endpoint(), 1);
    EXPECT_EQ(pending.get(), -5);
    // Connect can return before the handler has run, hence the wait. The total of three is
    // Connected (3), Disconnected (5) from the Close, and the failed connect (1), which is not
    // followed by another 5.
    ASSERT_TRUE(events.WaitFor(3));
    EXPECT_EQ(events.types(), (std::vector<int>{3, 5, 1}));
    auto all = events.events();
    EXPECT_EQ(all.back().type, 1);
    EXPECT_EQ(all.back().what, "connect to remote address failed");
}

TEST_F(UdpConnectionTest, EventsComeInOrderOnTheConnectionsOwnThread) {
    InitConnection();
    FakeEndpoint* ep = Connected();
    const std::thread::id engine_thread = kit.last_fire_thread();
    // One engine event becomes two handler events: the cause (6), then Disconnected (5).
    kit.FireEvent(ep, 2);  // heartbeat timeout
    ASSERT_TRUE(events.WaitFor(3));
    auto all = events.events();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].type, 3);
    EXPECT_EQ(all[0].what, "Connected");
    EXPECT_EQ(all[1].type, 6);
    EXPECT_EQ(all[1].what, "Heartbeat Timeout");
    EXPECT_EQ(all[2].type, 5);
    EXPECT_EQ(all[2].what, "Disconnected");
    for (const auto& e : all) {
        // The handler's thread must be the same for all events and differ from the test's thread
        // and from the threads that fired the handshake and the timeout.
        EXPECT_EQ(e.thread, all[0].thread);
        EXPECT_NE(e.thread, std::this_thread::get_id());
        EXPECT_NE(e.thread, engine_thread);
        EXPECT_NE(e.thread, kit.last_fire_thread());
    }
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    // The test never called Close; the connection closed its endpoint itself on the timeout.
    EXPECT_EQ(kit.closes(), std::vector<int>{1});

    // End of stream on a new connection: the engine's text, then Disconnected.
    ep = Connected();
    kit.FireEvent(ep, 0);
    // Three events from the first connection plus three from this one; index 3 is the second
    // Connected, so the checks start at 4.
    ASSERT_TRUE(events.WaitFor(6));
    all = events.events();
    EXPECT_EQ(all[4].type, 4);
    EXPECT_EQ(all[4].what, "end of stream");
    EXPECT_EQ(all[5].type, 5);
}

TEST_F(UdpConnectionTest, ClosedAndNicSwitchEventsChangeNothing) {
    InitConnection();
    FakeEndpoint* ep = Connected();
    // None of these codes may end the connection: 3 reports a close, while 4 and 9 are logged as
    // unknown.
    kit.FireEvent(ep, 3);
    kit.FireEvent(ep, 4);
    kit.FireEvent(ep, 9);
    EXPECT_EQ(connection.status.load(), Connection::kStatusConnected);
    EXPECT_TRUE(Logged("Unknown event type. what: 4"));
    EXPECT_TRUE(Logged("Unknown event type. what: 9"));
    // An event that finds the connection in another state only warns.
    kit.FireEvent(ep, 1);
    EXPECT_TRUE(Logged("Set status failed. current: 2"));
    EXPECT_EQ(connection.Close(), 0);
    ASSERT_TRUE(events.WaitFor(2));
    // Events are delivered in order, so once the 5 from Close has arrived, anything the four fired
    // events had queued would stand before it. The list shows that they queued nothing.
    EXPECT_EQ(events.types(), (std::vector<int>{3, 5}));
}

// The threshold belongs to the connection, not to the shared engine: the second connection applies
// its 7 although the engine already exists. At the default of -1 the property is not set at all.
TEST_F(UdpConnectionTest, ThresholdNumIsSetOnConnectOnlyWhenGiven) {
    InitConnection();
    Connected();
    EXPECT_FALSE(handshake.HasValue("ThresholdNum"));
    EXPECT_FALSE(Logged("OnConnect, set ThresholdNum"));

    UDPConnectionImpl limited(&engine);
    param.threshold_num = 7;
    ASSERT_EQ(limited.Init(param), 0);
    ASSERT_EQ(limited.AsyncConnect({"127.0.0.2", 9000, 5000}), 0);
    tuk::Property props = kit.FireConnect(kit.last_endpoint());
    EXPECT_EQ(props.GetValue("ThresholdNum", 0), 7);
    EXPECT_TRUE(Logged("OnConnect, set ThresholdNum : 7"));
}

// At most one frame is taken from a kit message and the bytes after it are dropped. Too few bytes
// are logged and skipped, and a heartbeat is counted but not passed to the handler.
TEST_F(UdpConnectionTest, EachKitMessageDeliversItsFirstWholeFrameOnly) {
    InitConnection();
    FakeEndpoint* ep = Connected();
    const std::string login = Frame(3, 132);
    const std::string heartbeat = Frame(0, 32);
    struct Row {
        const char* name;
        std::string bytes;
        bool delivered;
    };
    // The body length ends at byte 16, so 15 bytes cannot even hold it. The second row holds 151
    // of the 152 bytes its header promises.
    const Row rows[] = {
        {"15 bytes", login.substr(0, 15), false},
        {"body promises more than held", login.substr(0, login.size() - 1), false},
        {"two frames", login + Frame(8000014, 8), true},
        {"heartbeat", heartbeat, false},
        {"frame with trailing bytes", login + "xyz", true},
    };
    for (const Row& row : rows) kit.FireMessage(ep, row.bytes);

    auto got = messages.messages();
    // No wait is needed, as the handler has run by the time FireMessage returns. Unlike events,
    // messages are not checked for running on the connection's own thread, only for not running on
    // the test's.
    ASSERT_EQ(got.size(), 2u);
    for (const auto& m : got) {
        EXPECT_EQ(m.msg_type, 3u);
        EXPECT_EQ(m.msg_ver, 0);
        EXPECT_EQ(m.bytes, login);
        EXPECT_NE(m.thread, std::this_thread::get_id());
    }
    // The three are the two delivered frames and the heartbeat; the two undecodable messages are
    // not counted.
    EXPECT_EQ(connection.recv_msg_count(), 3u);  // the heartbeat counts as received
    EXPECT_EQ(connection.recv_hb_count(), 1u);
    EXPECT_EQ(connection.sent_hb_count(), 0u);
    size_t cannot = 0;
    for (const auto& line : log.Lines()) {
        if (line.text == "Received Failed. what: Cannot Decode") ++cannot;
    }
    EXPECT_EQ(cannot, 2u);
    // A short message leaves the connection up, in contrast to the impossible length in the next
    // test.
    EXPECT_EQ(connection.status.load(), Connection::kStatusConnected);
}

TEST_F(UdpConnectionTest, AnImpossibleBodyLengthDropsTheConnection) {
    InitConnection();
    FakeEndpoint* ep = Connected();
    std::string frame = Frame(3, 16);
    // 0xFFFFFFF0 + 20 is 0x100000004, which is 4 in 32 bits. A check on the wrapped sum would take
    // this 36-byte message for a complete frame.
    vob::StoreBE<uint32_t>(frame.data() + 12, 0xFFFFFFF0u);  // body + 20 wraps in 32 bits
    kit.FireMessage(ep, frame);
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_TRUE(Logged("Received Failed. what: Impossible body_length, close the connection"));
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(events.types(), (std::vector<int>{3, 5}));
}

TEST_F(UdpConnectionTest, TheThreeSendsAndWhatTheyDoWithAFullWindow) {
    InitConnection();
    zor_test::RecordingTimePoints points;
    // Before a connect the sends return -4 without reaching the engine, and no buffer is handed
    // out.
    EXPECT_EQ(connection.Send("abc", 3), -4);
    EXPECT_EQ(connection.SendLite("abc", 3), -4);
    EXPECT_EQ(connection.SendMsgZeroCopy("abc", 3), -4);
    EXPECT_EQ(connection.NewLiteBuffer(64), nullptr);
    EXPECT_EQ(kit.attempts(FakeRudpKit::kCopy) + kit.attempts(FakeRudpKit::kZeroCopy), 0);
    Connected();

    // The copying send does not retry: a full window or a replaced connection is -6.
    kit.Script(FakeRudpKit::kCopy, {5, 1, 0});
    // Each scripted number answers one engine attempt: 5 is a full window, 1 a replaced
    // connection, 0 success. Three sends use up three answers, which shows that none of them
    // retried.
    EXPECT_EQ(connection.Send("one", 3), -6);
    EXPECT_EQ(connection.Send("two", 3), -6);
    EXPECT_EQ(connection.Send("three", 5), 0);
    EXPECT_TRUE(Logged("Send Failed. error_code: 5 error_msg: fake engine error"));
    EXPECT_TRUE(Logged("Send Success. send_total_size: 5"));

    // The single-frame send waits a full window out; another refusal is -6.
    kit.Script(FakeRudpKit::kLite, {5, 5, 0, 1});
    // The first send consumes 5, 5 and 0, hence three attempts; the 1 is left for the next send.
    EXPECT_EQ(connection.SendLite("lite", 4), 0);
    EXPECT_EQ(kit.attempts(FakeRudpKit::kLite), 3);
    EXPECT_EQ(connection.SendLite("lost", 4), -6);

    // Zero copy: "A2b" per attempt with the sequence, "A2e" once per send.
    char* buffer = connection.NewLiteBuffer(8);
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, "order001", 8);
    kit.Script(FakeRudpKit::kZeroCopy, {5, 0, 0});
    EXPECT_EQ(connection.SendMsgZeroCopy(buffer, 8), 0);
    EXPECT_EQ(connection.SendMsgZeroCopy(buffer, 8), 0);
    kit.Script(FakeRudpKit::kZeroCopy, {1});
    EXPECT_EQ(connection.SendMsgZeroCopy(buffer, 8), -6);
    std::vector<std::pair<std::string, unsigned long>> saved;
    for (const auto& p : points.points()) saved.emplace_back(p.tag, p.value);
    // The tags are compared whole, with their trailing spaces.
    const std::string b = "A2b             ", e = "A2e             ";
    // The first send meets a full window, so it records A2b twice with sequence 0 and then A2e.
    // The second records one of each with 1. The third is refused: it records A2b with 2 and no
    // A2e.
    EXPECT_EQ(saved, (std::vector<std::pair<std::string, unsigned long>>{
                         {b, 0}, {b, 0}, {e, 0}, {b, 1}, {e, 1}, {b, 2}}));

    connection.DeleteBuffer(buffer);
    EXPECT_EQ(kit.engines[0]->deleted_buffers, std::vector<char*>{buffer});

    std::vector<std::string> sent;
    for (const auto& s : kit.sent()) sent.push_back(s.bytes);
    EXPECT_EQ(sent, (std::vector<std::string>{"three", "lite", "order001", "order001"}));
    // One copied, one single-frame and two zero-copy sends succeeded; refused sends are not
    // counted.
    EXPECT_EQ(connection.sent_msg_count(), 4u);

    // A Message sent through the base: deleted on success, kept on failure.
    Message* message = connection.NewMessage(4);
    std::memcpy(message->data(), "msg!", 4);
    kit.Script(FakeRudpKit::kCopy, {5});
    // The failed send leaves the message with the caller, so the same pointer can be sent again.
    // After the successful one it is deleted and must not be touched, so the bytes are read from
    // the kit instead.
    EXPECT_EQ(connection.Send(message), -6);
    EXPECT_EQ(connection.Send(message), 0);
    EXPECT_EQ(kit.sent().back().bytes, "msg!");
}

TEST_F(UdpConnectionTest, TheZeroCopyDumpShowsWhatWasSentNotTheRecycledBuffer) {
    InitConnection();
    Connected();
    // The fake now reuses a buffer as soon as it is sent, so a dump read from it after the send
    // would show other bytes than abc.
    kit.recycle_sent_buffers = true;
    char* buffer = connection.NewLiteBuffer(3);
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, "abc", 3);
    ASSERT_EQ(connection.SendMsgZeroCopy(buffer, 3), 0);
    EXPECT_TRUE(Logged("buffer: \\x61\\x62\\x63, buffer_size: 3")) << log.All();
}

// Covers both directions: a password in a sent login, and a token with its signature in a received
// message.
TEST_F(UdpConnectionTest, ByteDumpsShowNoCredential) {
    InitConnection();
    FakeEndpoint* ep = Connected();
    const std::string digest(32, '\xAB');
    vob::VobMsgLogin login;
    login.SetSenderCompId("user01", 6);
    login.SetPassword(digest.data(), 32);
    ASSERT_EQ(connection.Send(login.Data(), login.Size()), 0);

    vob::VobMsgTokenMsg token;
    token.SetTokenMsg("\xC1\xC2\xC3\xC4", 4);
    token.SetSignature("\xD1\xD2", 2);
    kit.FireMessage(ep, std::string(token.Data(), token.Size()));
    ASSERT_EQ(messages.messages().size(), 1u);

    const std::string all = log.All();
    EXPECT_EQ(all.find("\\xab"), std::string::npos);
    for (const char* secret : {"\\xc1", "\\xc2", "\\xc3", "\\xc4", "\\xd1", "\\xd2"}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }
    // The rest of the frames is shown: the sender id, and the masks in place of the secrets.
    EXPECT_NE(all.find("\\x75\\x73\\x65\\x72\\x30\\x31"), std::string::npos);  // "user01"
    std::string masked_digest;
    for (int i = 0; i < 32; ++i) masked_digest += "\\x**";
    // The neighbouring bytes are part of the search text, so the mask must cover exactly the 32
    // digest bytes, neither fewer nor more.
    EXPECT_NE(all.find("\\x00\\x00" + masked_digest + "\\x20"), std::string::npos);
    EXPECT_NE(all.find("HandleMessage. msg_ver:0, msg_type:32, buffer: "), std::string::npos);
}

}  // namespace udp_connection_test
}  // namespace zor::api::impl
