// The TCP connection over the real TCP engine against the gateway simulator's TCP server on
// 127.0.0.1: connects, sends and receives, the heartbeat both ways, a silent or vanishing
// gateway, frames cut anywhere by the network, the follow-up the engine is told, the engine's
// events, a full send queue, the connection's messages and the shared engine, and how a close
// that waits for what was sent, and the settling at the process's exit, wait for the gateway's
// end over both socket layers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/session/transport/tcp_direct_connection_impl.h"
#include "client/session/transport/tcp_direct_message.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/message.h"
#include "kit/tcp_engine/tcp_engine.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/recording_handlers.h"
#include "tests/client/session/tcp_loopback.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/support/child.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_error_code.h"

namespace zor::api::impl {
namespace tcp_connection_test {

using namespace std::chrono_literals;
using zor_test::GatewayHeartbeat;
using zor_test::ReceivedOfType;
using zor_test::WaitUntil;
using zor_test::WaitWhileProgressing;
using zor_test::WireFrame;
using zor_test::gateway_sim::GatewaySimulator;
using zor_test::gateway_sim::TcpGatewayServer;
using zovuv_ori::ZORErrorCode;

constexpr uint32_t kBusinessType = 8000001;  // a type the simulator only records

// A time limit of the connection in milliseconds, scaled by the test time scale.
uint32_t Milli(std::chrono::milliseconds limit) {
    return static_cast<uint32_t>(zor_test::Scaled(limit).count());
}

constexpr uint32_t kAnswerType = 8000002;

// The gateway answers each request of kBusinessType with one of kAnswerType as it reads it.
void AnswerEachRequest(GatewaySimulator& gateway) {
    gateway.script().responders[kBusinessType] = [](const std::string&) {
        return std::vector<std::string>{WireFrame(kAnswerType, 20, 'a')};
    };
}

// Once the gateway's one connection has ended its reads: whether they ended in the end of the
// stream.
::testing::AssertionResult ReadsEndInTheEndOfStream(const TcpGatewayServer& server) {
    if (!WaitUntil([&] {
            const TcpGatewayServer::ReadEnds e = server.read_ends();
            return e.end_of_stream + e.reset + e.other == 1;
        })) {
        return ::testing::AssertionFailure() << "the gateway's reads did not end";
    }
    const TcpGatewayServer::ReadEnds e = server.read_ends();
    if (e.end_of_stream == 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the reads ended in " << e.reset << " resets and " << e.other << " other errors";
}

// Runs child test `child` in a process of its own that loads the stand-in library.
void RunOverTheStandIn(const std::string& child) {
    const zor_test::ChildResult r = zor_test::RunSelf(child, {{"LD_LIBRARY_PATH", ZF_STANDIN_DIR}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

class TcpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(server.Start(), 0);
        server.set_heartbeat_interval(30ms);
        param.event_handler = &events;
        param.message_handler = &messages;
        param.local_ip = "127.0.0.1";
        param.handle_message_thread_mode = 2;  // actors park when idle
        param.heartbeat_interval_milli = 100;
        // A starved test process must not read as a silent peer.
        param.heartbeat_timeout_milli = Milli(1000ms);
    }

    Connection::ConnectParam Gateway() const { return {"127.0.0.1", server.port(), 1000}; }

    // Connected, the Connected event delivered, the gateway holding the connection.
    uint64_t ConnectToGateway() {
        EXPECT_EQ(connection.Init(param), 0);
        const size_t before = events.events().size();
        EXPECT_EQ(connection.Connect(Gateway()), 0);
        EXPECT_TRUE(events.WaitFor(before + 1));
        EXPECT_TRUE(server.WaitForConnections(1));
        auto ids = server.connections();
        return ids.empty() ? 0 : ids.back();
    }

    std::vector<std::string> Delivered(uint32_t type) const {
        std::vector<std::string> out;
        for (const auto& m : messages.messages()) {
            if (m.msg_type == type) out.push_back(m.bytes);
        }
        return out;
    }

    GatewaySimulator gateway;
    TcpGatewayServer server{gateway};
    zor_test::RecordingEvents events;
    zor_test::RecordingMessages messages;
    Connection::InitParam param;
    TCPDirectConnectionImpl connection;
};

TEST_F(TcpConnectionTest, ConnectsSendsReceivesAndCloses) {
    const uint64_t id = ConnectToGateway();
    ASSERT_NE(id, 0u);
    ASSERT_EQ(connection.status.load(), Connection::kStatusConnected);
    auto seen = events.events();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, Connection::kConnected);
    EXPECT_EQ(seen[0].what, "Connected");
    EXPECT_NE(seen[0].thread, std::this_thread::get_id());
    EXPECT_EQ(connection.local_ip(), "127.0.0.1");
    EXPECT_NE(connection.local_port(), 0);
    EXPECT_EQ(connection.Connect(Gateway()), -3);
    EXPECT_EQ(connection.AsyncConnect(Gateway()), -3);

    const std::string request = WireFrame(kBusinessType, 40, 'q');
    ASSERT_EQ(connection.Send(request.data(), static_cast<uint32_t>(request.size())), 0);
    ASSERT_TRUE(WaitUntil([&] { return !ReceivedOfType(gateway, kBusinessType).empty(); }));
    EXPECT_EQ(ReceivedOfType(gateway, kBusinessType), std::vector<std::string>{request});
    EXPECT_EQ(connection.sent_msg_count(), 1u);

    const std::string answer = WireFrame(8000002, 60, 'a');
    gateway.Push(id, answer);
    ASSERT_TRUE(WaitUntil([&] { return !Delivered(8000002).empty(); }));
    auto received = messages.messages();
    EXPECT_EQ(received[0].msg_ver, 8);
    EXPECT_EQ(received[0].bytes, answer);
    EXPECT_NE(received[0].thread, std::this_thread::get_id());
    EXPECT_NE(received[0].thread, seen[0].thread);

    EXPECT_EQ(connection.Close(), 0);
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(events.types(), (std::vector<int>{3, 5}));
    EXPECT_EQ(events.events()[1].what, "Disconnected");
    EXPECT_EQ(connection.Close(), 0);
    EXPECT_EQ(connection.Send(request.data(), static_cast<uint32_t>(request.size())), -4);
    EXPECT_TRUE(WaitUntil([&] { return gateway.open_connections() == 0; }));
    EXPECT_TRUE(gateway.problems().empty());
}

TEST_F(TcpConnectionTest, ConnectOutcomesArriveAsEvents) {
    param.local_ip.clear();  // the TCP transport may leave the local address to the system
    ASSERT_EQ(connection.Init(param), 0);
    const uint16_t nobody = zor_test::UnusedPort();

    // Synchronous: the engine's one attempt fails, the connection is free again.
    EXPECT_EQ(connection.Connect({"127.0.0.1", nobody, 1000}), -5);
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.events()[0].type, Connection::kConnectFail);
    EXPECT_EQ(events.events()[0].what, "connect to remote address failed");

    // Asynchronous: the call returns at once, the outcome follows as an event.
    EXPECT_EQ(connection.AsyncConnect({"127.0.0.1", nobody, 1000}), 0);
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(events.types()[1], Connection::kConnectFail);
    ASSERT_TRUE(
        WaitUntil([&] { return connection.status.load() == Connection::kStatusDisconnected; }));
    EXPECT_EQ(connection.AsyncConnect(Gateway()), 0);
    ASSERT_TRUE(events.WaitFor(3));
    EXPECT_EQ(events.types()[2], Connection::kConnected);
    EXPECT_EQ(connection.status.load(), Connection::kStatusConnected);
}

TEST_F(TcpConnectionTest, AnAddressTheEngineCannotUseIsRefusedWithALineNamingIt) {
    zor_test::CaptureLogSink log;
    ASSERT_EQ(connection.Init(param), 0);
    const uint16_t port = server.port();
    const Connection::ConnectParam bad[] = {
        {"127.0.0.1x", port, 1000}, {"localhost", port, 1000}, {"", port, 1000},
        {"127.0.0.1", 0, 1000},     {"::1", port, 1000},
    };
    for (const Connection::ConnectParam& p : bad) {
        SCOPED_TRACE(p.remote_ip + ":" + std::to_string(p.remote_port));
        EXPECT_EQ(connection.Connect(p), ZORErrorCode::kConnectFailed);
        EXPECT_EQ(connection.AsyncConnect(p), ZORErrorCode::kConnectFailed);
        EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
        EXPECT_NE(log.All().find("Create endpoint Failed. what: invalid remote address [" +
                                 p.remote_ip + ":" + std::to_string(p.remote_port) + "]"),
                  std::string::npos)
            << log.All();
    }
    // Nothing was started, so nothing ends; the connection connects as before.
    EXPECT_TRUE(events.events().empty());
    EXPECT_EQ(connection.Connect(Gateway()), 0);
    // The engine's threads still log (the connect's own event among them): they end before
    // the log they write to.
    connection.Destroy();
}

TEST_F(TcpConnectionTest, HeartbeatsGoBothWays) {
    ConnectToGateway();
    ASSERT_TRUE(WaitUntil([&] { return ReceivedOfType(gateway, 0).size() >= 2; }));
    const std::vector<std::string> beats = ReceivedOfType(gateway, 0);
    for (const std::string& frame : beats) EXPECT_EQ(frame, GatewayHeartbeat());
    // The counters are a monitor's: a beat is counted once it is queued, so the gateway may
    // read it first. Every beat it read is counted soon after.
    EXPECT_TRUE(WaitUntil([&] { return connection.sent_hb_count() >= beats.size(); }));
    EXPECT_EQ(connection.sent_msg_count(), 0u);  // heartbeats are not messages

    ASSERT_TRUE(WaitUntil([&] { return connection.recv_hb_count() >= 3; }));
    // Counted as messages too, the message count first; the gateway's beats go on meanwhile.
    EXPECT_TRUE(WaitUntil([&] {
        const uint32_t received_beats = connection.recv_hb_count();
        return connection.recv_msg_count() >= received_beats;
    }));
    EXPECT_TRUE(messages.messages().empty());        // counted, never handed up
    EXPECT_EQ(events.types(), std::vector<int>{3});  // the gateway's beats keep it alive
}

TEST_F(TcpConnectionTest, SilentGatewayGivesHeartbeatTimeoutThenDisconnected) {
    server.set_heartbeat_interval(0ms);
    ConnectToGateway();
    ASSERT_TRUE(events.WaitFor(3));
    auto seen = events.events();
    EXPECT_EQ(events.types(), (std::vector<int>{3, 6, 5}));
    EXPECT_EQ(seen[1].what, "Heartbeat Timeout");
    EXPECT_EQ(seen[2].what, "Disconnected");
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    EXPECT_TRUE(WaitUntil([&] { return gateway.open_connections() == 0; }));
}

TEST_F(TcpConnectionTest, AZeroHeartbeatTimeoutLeavesTheCheckOff) {
    server.set_heartbeat_interval(0ms);
    param.heartbeat_timeout_milli = 0;
    ConnectToGateway();
    // The engine's heartbeat checks go by without a byte from the gateway while four of our own
    // heartbeats, 100 ms apart, go out.
    ASSERT_TRUE(WaitUntil([&] { return connection.sent_hb_count() >= 4; }));
    EXPECT_EQ(events.types(), (std::vector<int>{3}));
    EXPECT_EQ(connection.status.load(), Connection::kStatusConnected);
}

TEST_F(TcpConnectionTest, DroppedOrVanishedGatewayGivesErrorThenDisconnected) {
    const uint64_t id = ConnectToGateway();
    gateway.Disconnect(id);
    ASSERT_TRUE(events.WaitFor(3));
    EXPECT_EQ(events.types(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(events.events()[1].what, "end of stream");

    // The gateway restarts: down, refused, back on its port.
    ASSERT_EQ(connection.Connect(Gateway()), 0);
    ASSERT_TRUE(server.WaitForConnections(1));
    server.Stop();
    ASSERT_TRUE(events.WaitFor(6));
    EXPECT_EQ(events.types(), (std::vector<int>{3, 4, 5, 3, 4, 5}));
    EXPECT_EQ(connection.Connect(Gateway()), -5);
    ASSERT_NE(server.Start(), 0);
    EXPECT_EQ(connection.Connect(Gateway()), 0);
}

TEST_F(TcpConnectionTest, FramesCutAnywhereByTheNetworkArriveWhole) {
    // Business frames of many sizes with a gateway heartbeat among them.
    std::vector<std::string> stream;
    std::vector<std::string> business;
    const uint32_t bodies[] = {0, 1, 31, 32, 33, 120, 700, 5, 2000, 9};
    for (size_t i = 0; i < std::size(bodies); ++i) {
        business.push_back(
            WireFrame(8100000 + static_cast<uint32_t>(i), bodies[i], static_cast<char>('a' + i)));
        stream.push_back(business.back());
        if (i == 3) stream.push_back(GatewayHeartbeat());
    }
    struct Split {
        const char* name;
        std::function<size_t()> chunk;
    };
    std::mt19937 random(20240611);
    const Split splits[] = {
        {"byte by byte", [] { return size_t{1}; }},
        {"random short pieces", [&] { return size_t{1} + random() % 40; }},
        {"random long pieces", [&] { return size_t{1} + random() % 900; }},
    };
    server.set_heartbeat_interval(0ms);
    param.heartbeat_timeout_milli = 3000;
    const uint64_t id = ConnectToGateway();
    size_t delivered = 0;
    for (const Split& split : splits) {
        SCOPED_TRACE(split.name);
        server.set_write_chunks(split.chunk, 50us);
        for (const std::string& frame : stream) gateway.Push(id, frame);
        delivered += business.size();
        // Some 3,000 pauses byte by byte: seconds on a starved machine. The bound only ends a
        // run that lost a frame: the frames stopped coming.
        ASSERT_TRUE(WaitWhileProgressing([&] { return messages.messages().size() >= delivered; },
                                         [&] { return messages.messages().size(); }, 10000ms));
        auto got = messages.messages();
        ASSERT_EQ(got.size(), delivered);
        for (size_t i = 0; i < business.size(); ++i) {
            EXPECT_EQ(got[delivered - business.size() + i].bytes, business[i]) << i;
        }
    }
    EXPECT_EQ(connection.recv_hb_count(), std::size(splits));
    EXPECT_EQ(events.types(), std::vector<int>{3});
}

// A received kit message over a block of its own, as the engine hands one to its handler.
class KitMessage {
public:
    explicit KitMessage(const std::string& bytes)
        : block_((sizeof(tuk_impl::io_engine::MessageImpl) + bytes.size()) / 8 + 1) {
        message_ = tuk_impl::io_engine::MessageImpl::Construct(
            block_.data(), static_cast<uint32_t>(bytes.size()),
            tuk_impl::io_engine::MessageImpl::kReceived);
        if (!bytes.empty()) std::memcpy(message_->data(), bytes.data(), bytes.size());
        message_->set_data_len(static_cast<uint32_t>(bytes.size()));
    }
    io_engine::Message* get() { return message_; }

private:
    std::vector<uint64_t> block_;
    io_engine::Message* message_;
};

TEST_F(TcpConnectionTest, AnIncompleteTailTellsTheEngineWhatIsStillMissing) {
    ASSERT_EQ(connection.Init(param), 0);
    const std::string a = WireFrame(8000010, 12, 'a');
    const std::string b = WireFrame(8000011, 3, 'b');
    const std::string c = WireFrame(8000012, 32, 'c');  // 52 bytes
    const std::string heartbeat = GatewayHeartbeat();
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        uint32_t consumed;  // the start the engine keeps
        int32_t follow_up;
        std::vector<std::string> delivered;
    };
    const Case cases[] = {
        {"one whole frame", a, 0, 0, 0, {a}},
        {"two frames and a partial head",
         a + b + c.substr(0, 10),
         1,
         static_cast<uint32_t>(a.size() + b.size()),
         -1,
         {a, b}},
        {"30 bytes of a 52-byte frame", c.substr(0, 30), 1, 0, 22, {}},
        {"a frame and a whole head",
         a + c.substr(0, 16),
         1,
         static_cast<uint32_t>(a.size()),
         36,
         {a}},
        {"a frame and one byte short",
         a + c.substr(0, 51),
         1,
         static_cast<uint32_t>(a.size()),
         1,
         {a}},
        {"a heartbeat among frames", a + heartbeat + b, 0, 0, 0, {a, b}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const size_t before = messages.messages().size();
        KitMessage kit(k.bytes);
        EXPECT_EQ(connection.OnMessage(kit.get()), k.result);
        if (k.result == 1) {
            EXPECT_EQ(kit.get()->start, k.consumed);
            EXPECT_EQ(kit.get()->ref_count.load(), k.follow_up);
        }
        auto got = messages.messages();
        ASSERT_EQ(got.size() - before, k.delivered.size());
        for (size_t i = 0; i < k.delivered.size(); ++i) {
            EXPECT_EQ(got[before + i].bytes, k.delivered[i]);
        }
    }
    EXPECT_EQ(connection.recv_hb_count(), 1u);
}

TEST_F(TcpConnectionTest, EngineEventsMapToConnectionEvents) {
    ASSERT_EQ(connection.Init(param), 0);
    tuk_impl::io_engine::EventEndOfStream end_of_stream;
    tuk_impl::io_engine::EventSocketError socket_error("RecvActor", ECONNRESET);
    tuk_impl::io_engine::EventConnectFail connect_fail;
    tuk_impl::io_engine::EventEpClosed closed;
    tuk_impl::io_engine::EventHBTO heartbeat_timeout;
    tuk_impl::io_engine::EventNoEpResource no_resource;
    struct Row {
        io_engine::Event* event;
        uint8_t from;
        std::vector<std::pair<int, std::string>> raised;
        uint8_t to;
    };
    const std::string reset = std::string("RecvActor, ") + std::strerror(ECONNRESET);
    const Row rows[] = {
        {&end_of_stream, 2, {{4, "end of stream"}, {5, "Disconnected"}}, 4},
        {&socket_error, 2, {{4, reset}, {5, "Disconnected"}}, 4},
        {&connect_fail, 1, {{1, "connect to remote address failed"}}, 4},
        {&closed, 2, {}, 2},
        {&heartbeat_timeout, 2, {{6, "Heartbeat Timeout"}, {5, "Disconnected"}}, 4},
        {&no_resource,
         2,
         {{4, "endpoints in process reach the upper limit"}, {5, "Disconnected"}},
         4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event->type());
        const size_t before = events.events().size();
        connection.status.store(row.from);
        connection.OnEvent(nullptr, row.event);
        EXPECT_EQ(connection.status.load(), row.to);
        // A close behind it: its Disconnected fences every event the row raised.
        connection.status.store(Connection::kStatusConnected);
        ASSERT_EQ(connection.Close(), 0);
        ASSERT_TRUE(events.WaitFor(before + row.raised.size() + 1));
        auto seen = events.events();
        ASSERT_EQ(seen.size(), before + row.raised.size() + 1);
        for (size_t i = 0; i < row.raised.size(); ++i) {
            EXPECT_EQ(seen[before + i].type, row.raised[i].first);
            EXPECT_EQ(seen[before + i].what, row.raised[i].second);
        }
    }
}

TEST_F(TcpConnectionTest, ImpossibleBodyLengthClosesTheConnection) {
    zor_test::CaptureLogSink log;
    const uint64_t id = ConnectToGateway();
    std::string head = WireFrame(kBusinessType, 0).substr(0, 16);
    head.replace(12, 4, "\xff\xff\xff\xf0", 4);
    gateway.Push(id, head);
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(events.types(), (std::vector<int>{3, 5}));
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    EXPECT_NE(log.All().find("Received Failed. what: Impossible body_length"), std::string::npos);
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_TRUE(WaitUntil([&] { return gateway.open_connections() == 0; }));
}

TEST_F(TcpConnectionTest, FullQueueFailsACopyAtOnceAndHoldsAMessageSendUntilThereIsRoom) {
    param.socket_send_buffer_size = 64;  // KiB: the kernel backs up soon
    param.heartbeat_timeout_milli = Milli(5000ms);
    ConnectToGateway();
    server.set_reading(false);
    const std::string frame = WireFrame(kBusinessType, 236, 'f');  // 256 bytes
    uint32_t queued = 0;
    int32_t result = 0;
    auto fill = [&] {
        while (queued < 200000 &&
               (result = connection.Send(frame.data(), static_cast<uint32_t>(frame.size()))) == 0) {
            ++queued;
        }
    };
    // Until the kernel takes nothing more either: the queue then stays full. A loaded machine
    // moves the bytes late, so several looks in a row must find no room.
    fill();
    for (int still = 0; still < 5;) {
        const uint32_t before = queued;
        std::this_thread::sleep_for(50ms);
        fill();
        still = queued == before ? still + 1 : 0;
    }
    ASSERT_EQ(result, -6);
    EXPECT_GE(queued, 256u);
    EXPECT_EQ(connection.status.load(), Connection::kStatusConnected);

    Message* message = connection.NewMessage(static_cast<uint32_t>(frame.size()));
    std::memcpy(message->data(), frame.data(), frame.size());
    auto blocked = std::async(std::launch::async, [&] { return connection.Send(message); });
    EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
    server.set_reading(true);
    ASSERT_EQ(blocked.wait_for(zor_test::Scaled(5s)), std::future_status::ready);
    EXPECT_EQ(blocked.get(), 0);
    auto business = [&] {
        auto types = gateway.received_types();
        return static_cast<uint32_t>(std::count(types.begin(), types.end(), kBusinessType));
    };
    ASSERT_TRUE(WaitWhileProgressing([&] { return business() == queued + 1; },
                                     [&] { return business(); }, 10000ms));
    EXPECT_EQ(connection.sent_msg_count(), queued + 1);
    EXPECT_TRUE(gateway.problems().empty());
}

// The count of a "Close: N requests not taken by the peer ..." warning logged after line
// `from` of `log`, with the line; -1 when there is none. "at least N" gives N.
int64_t WarnedCount(const zor_test::CaptureLogSink& log, size_t from, std::string* line) {
    const std::vector<zor_test::CaptureLogSink::Line> lines = log.Lines();
    for (size_t i = from; i < lines.size(); ++i) {
        const std::string& text = lines[i].text;
        const size_t at = text.find("Close: ");
        if (at == std::string::npos ||
            text.find(" requests not taken by the peer ") == std::string::npos) {
            continue;
        }
        *line = text.substr(at);
        const std::string count = text.substr(at + 7);
        return std::atoll(count.c_str() + (count.rfind("at least ", 0) == 0 ? 9 : 0));
    }
    return -1;
}

// The "K" of "Of them the first K were written" in a warning; 0 when it has none.
int64_t WarnedWritten(const std::string& line) {
    const std::string head = "Of them the first ";
    const size_t at = line.find(head);
    return at == std::string::npos ? 0 : std::atoll(line.c_str() + at + head.size());
}

// While it lives, a give-up's last step before it resets the connection runs `body`, on
// whichever thread gives up; on the first such step only.
class BeforeReset {
public:
    explicit BeforeReset(std::function<void()> body) {
        Body() = std::move(body);
        runs_.store(0);
        TCPDirectConnectionImpl::SetBeforeResetForTest(&Run);
    }
    ~BeforeReset() {
        TCPDirectConnectionImpl::SetBeforeResetForTest(nullptr);
        Body() = nullptr;
    }
    int runs() const { return runs_.load(); }

private:
    static std::function<void()>& Body() {
        static std::function<void()> body;
        return body;
    }
    static void Run() {
        if (runs_.fetch_add(1) == 0) Body()();
    }
    static inline std::atomic<int> runs_{0};
};

// Wherever the connection gives up what it was sent, the warning counts the requests the
// gateway's system did not take: those still queued, and those written whose bytes it did not
// acknowledge, or only in part. The socket then drops them, so a gateway that stopped reading
// and reads again has exactly the others. The count is taken as the connection is reset: a
// gateway whose system takes more up to that moment (here it reads half of the requests while
// the give-up is about to reset) still has every request before those counted, and of those
// at most the first ones the warning says were written. Each give-up is a new connect of the
// one connection.
TEST_F(TcpConnectionTest, AGiveUpCountsTheRequestsTheGatewayDidNotTake) {
    zor_test::CaptureLogSink log;
    log.max_level = LogLevel::kInfo;     // not a line per send
    param.socket_send_buffer_size = 64;  // KiB: most of the requests stay queued
    // And the gateway's system holds as little, whatever the machine's defaults.
    server.set_receive_buffer(64 << 10);
    ASSERT_EQ(connection.Init(param), 0);
    enum class GiveUp {
        kHeartbeatTimeout,
        kDrainDeadline,
        kCloseAtOnce,
        kDropped,
        kDroppedInDrain
    };
    struct Row {
        const char* name;
        GiveUp how;
        std::string when;
        bool reads_at_reset = false;  // the gateway reads half of them just before the reset
    };
    const std::string drain_when =
        "within " + std::to_string(param.heartbeat_timeout_milli) + " ms";
    const Row rows[] = {
        {"the gateway falls silent", GiveUp::kHeartbeatTimeout,
         "before it fell silent for the heartbeat timeout"},
        {"a close waits for it in vain", GiveUp::kDrainDeadline, drain_when},
        {"a close that does not wait", GiveUp::kCloseAtOnce, "at a close that does not wait"},
        {"the gateway drops the connection", GiveUp::kDropped,
         "before it is lost to a connection error"},
        {"the gateway drops it during a close's wait", GiveUp::kDroppedInDrain,
         "before it is lost to a connection error"},
        {"the gateway falls silent, then reads at the reset", GiveUp::kHeartbeatTimeout,
         "before it fell silent for the heartbeat timeout", true},
        {"a close waits in vain, then the gateway reads at the reset", GiveUp::kDrainDeadline,
         drain_when, true},
        {"a close that does not wait, the gateway reading at the reset", GiveUp::kCloseAtOnce,
         "at a close that does not wait", true},
    };
    constexpr int64_t kQueued = 3000;
    const std::string frame = WireFrame(kBusinessType, 236, 'g');  // 256 bytes
    auto business = [&] {
        auto types = gateway.received_types();
        return static_cast<int64_t>(std::count(types.begin(), types.end(), kBusinessType));
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int64_t got_before = 0;
        std::optional<BeforeReset> reads;
        if (row.reads_at_reset) {
            reads.emplace([&] {
                server.set_reading(true);
                EXPECT_TRUE(zor_test::WaitWhileProgressing(
                    [&] { return business() - got_before >= kQueued / 2; },
                    [&] { return static_cast<uint64_t>(business()); }));
                server.set_reading(false);
            });
        }
        // Silent, the engine's heartbeat timeout ends the connection a second after the connect.
        server.set_heartbeat_interval(row.how == GiveUp::kHeartbeatTimeout ? 0ms : 30ms);
        server.set_reading(true);
        const size_t events_before = events.events().size();
        ASSERT_EQ(connection.Connect(Gateway()), 0);
        ASSERT_TRUE(events.WaitFor(events_before + 1));
        ASSERT_TRUE(server.WaitForConnections(1));
        got_before = business();
        const size_t log_before = log.Lines().size();
        server.set_reading(false);
        for (int64_t i = 0; i < kQueued; ++i) {
            ASSERT_EQ(connection.Send(frame.data(), static_cast<uint32_t>(frame.size())), 0);
        }
        switch (row.how) {
            case GiveUp::kHeartbeatTimeout:
                ASSERT_TRUE(events.WaitFor(events_before + 3));
                EXPECT_EQ(events.events()[events_before + 1].type, Connection::kHeartbeatTimeout);
                break;
            case GiveUp::kDrainDeadline:
                EXPECT_EQ(connection.CloseAfterSends(), 0);
                break;
            case GiveUp::kCloseAtOnce:
                EXPECT_EQ(connection.CloseGivingUp(), 0);
                break;
            case GiveUp::kDropped:
                server.DropConnections();
                ASSERT_TRUE(events.WaitFor(events_before + 3));
                EXPECT_EQ(events.events()[events_before + 1].type, Connection::kConnectionError);
                break;
            case GiveUp::kDroppedInDrain: {
                auto closing =
                    std::async(std::launch::async, [&] { return connection.CloseAfterSends(); });
                ASSERT_TRUE(WaitUntil(
                    [&] { return connection.status.load() == Connection::kStatusDisconnecting; }));
                server.DropConnections();
                ASSERT_EQ(closing.wait_for(zor_test::Scaled(5s)), std::future_status::ready);
                EXPECT_EQ(closing.get(), 0);
                break;
            }
        }
        // Disconnected, and the event of it delivered: the next row's events are its own.
        ASSERT_TRUE(WaitUntil([&] {
            const auto seen = events.events();
            return connection.status.load() == Connection::kStatusDisconnected &&
                   seen.size() > events_before && seen.back().type == Connection::kDisconnected;
        }));
        std::string line;
        const int64_t left = WarnedCount(log, log_before, &line);
        if (row.reads_at_reset) {
            EXPECT_EQ(reads->runs(), 1);
            // The gateway reads what its system took up to the reset.
            server.set_reading(true);
            ASSERT_TRUE(WaitUntil([&] { return gateway.open_connections() == 0; }, 10000ms));
            const int64_t got = business() - got_before;
            const int64_t counted = left < 0 ? 0 : left;
            if (left > 0) EXPECT_NE(line.find(row.when), std::string::npos) << line;
            const int64_t written = WarnedWritten(line);
            EXPECT_LE(written, counted) << line;
            EXPECT_GE(got, kQueued - counted) << line;
            EXPECT_LE(got, kQueued - counted + written) << line;
            continue;
        }
        EXPECT_NE(line.find(row.when), std::string::npos) << line;
        EXPECT_EQ(line.find("at least"), std::string::npos) << line;
        EXPECT_GT(left, 0) << line;
        EXPECT_LE(left, kQueued) << line;
        if (row.how == GiveUp::kHeartbeatTimeout || row.how == GiveUp::kDrainDeadline) {
            // Long enough after the sends for the system to take what it could, part of which
            // the gateway's acknowledged. (A drop may come before the system wrote or the
            // gateway's acknowledged anything, on a busy machine.)
            EXPECT_NE(line.find(" bytes written and not acknowledged;"), std::string::npos) << line;
            EXPECT_LT(left, kQueued) << line;
        }

        // The gateway reads again: what its system took, up to the connection's end.
        server.set_reading(true);
        ASSERT_TRUE(WaitUntil([&] { return gateway.open_connections() == 0; }, 10000ms));
        const int64_t got = business() - got_before;
        switch (row.how) {
            case GiveUp::kHeartbeatTimeout:
            case GiveUp::kDrainDeadline:
                // Given up long after the last byte moved: the count is exact.
                EXPECT_EQ(got, kQueued - left) << line;
                break;
            case GiveUp::kCloseAtOnce:
                // Given up while bytes may still move: never fewer counted than were lost, and
                // none lost that the warning does not say may have gone.
                EXPECT_GE(got, kQueued - left) << line;
                EXPECT_LE(got, kQueued - left + WarnedWritten(line)) << line;
                break;
            case GiveUp::kDropped:
            case GiveUp::kDroppedInDrain:
                // The gateway threw away what its system had taken.
                break;
        }
    }
    EXPECT_TRUE(gateway.problems().empty());
}

// More requests not taken than the connection keeps the ends of: the warning says "at least"
// that many, and the gateway indeed lacks at least that many.
TEST_F(TcpConnectionTest, MoreRequestsNotTakenThanTrackedAreCountedAsAtLeast) {
    zor_test::CaptureLogSink log;
    log.max_level = LogLevel::kInfo;
    param.socket_send_buffer_size = 8192;  // KiB, as the system allows: it holds most of them
    // The heartbeat timeout gives them up, once they are all queued.
    param.heartbeat_timeout_milli = Milli(2000ms);
    server.set_heartbeat_interval(0ms);
    ConnectToGateway();
    server.set_reading(false);
    const std::string frame = WireFrame(kBusinessType, 0);  // 20 bytes
    constexpr int64_t kTracked = static_cast<int64_t>(TCPDirectConnectionImpl::kTrackedRequests);
    constexpr int64_t kQueued = kTracked + 20000;
    int64_t queued = 0;
    while (queued < kQueued) {
        if (connection.Send(frame.data(), static_cast<uint32_t>(frame.size())) == 0) {
            ++queued;
            continue;
        }
        // The queue is full until the engine hands it to the system, which may hold no more.
        if (!WaitUntil(
                [&] {
                    if (connection.Send(frame.data(), static_cast<uint32_t>(frame.size())) != 0) {
                        return false;
                    }
                    ++queued;
                    return true;
                },
                2000ms)) {
            ASSERT_EQ(connection.status.load(), Connection::kStatusConnected) << queued;
            GTEST_SKIP() << "the system holds " << queued
                         << " requests unread (net.core.wmem_max too small)";
        }
    }
    ASSERT_TRUE(events.WaitFor(3));
    EXPECT_EQ(events.types(), (std::vector<int>{3, 6, 5}));
    std::string line;
    EXPECT_EQ(WarnedCount(log, 0, &line), kTracked) << line;
    EXPECT_NE(line.find("Close: at least " + std::to_string(kTracked) + " requests"),
              std::string::npos)
        << line;
    server.set_reading(true);
    ASSERT_TRUE(WaitUntil([&] { return gateway.open_connections() == 0; }, 10000ms));
    auto types = gateway.received_types();
    const int64_t got = std::count(types.begin(), types.end(), kBusinessType);
    EXPECT_LE(got, kQueued - kTracked) << line;
}

// Over the kernel-bypass stack (the stand-in library, in a process of its own), which cannot
// tell what the peer acknowledged: what the stack took counts as taken. A close that waits ends
// once the stack took everything, without a warning; one that gives up counts what the stack
// did not take, and none of those reaches the gateway (of those the stack took, some may not
// either: it finishes a closed connection's sending by itself).
TEST(TcpDirectGiveUpTest, WhatTheStackTookCountsAsTaken) {
    if (zor_test::InChild()) GTEST_SKIP();
    RunOverTheStandIn("TcpDirectGiveUpTest.Child");
}

TEST(TcpDirectGiveUpTest, Child) {
    ZOR_CHILD_ONLY();
    ASSERT_EQ(tuk::io_engine::TcpEngine::GetStackType("127.0.0.1"), 1);
    zor_test::CaptureLogSink log;
    log.max_level = LogLevel::kInfo;
    GatewaySimulator gateway;
    TcpGatewayServer server{gateway};
    ASSERT_NE(server.Start(), 0);
    server.set_heartbeat_interval(30ms);
    zor_test::RecordingEvents events;
    zor_test::RecordingMessages messages;
    Connection::InitParam param;
    param.event_handler = &events;
    param.message_handler = &messages;
    param.local_ip = "127.0.0.1";
    param.handle_message_thread_mode = 2;
    param.heartbeat_interval_milli = 100;
    param.heartbeat_timeout_milli = Milli(3000ms);
    TCPDirectConnectionImpl connection;
    ASSERT_EQ(connection.Init(param), 0);
    const Connection::ConnectParam to{"127.0.0.1", server.port(), 1000};
    const std::string frame = WireFrame(kBusinessType, 236, 'd');
    auto business = [&] {
        auto types = gateway.received_types();
        return static_cast<int64_t>(std::count(types.begin(), types.end(), kBusinessType));
    };

    ASSERT_EQ(connection.Connect(to), 0);
    ASSERT_TRUE(server.WaitForConnections(1));
    constexpr int64_t kSent = 3000;
    for (int64_t i = 0; i < kSent; ++i) {
        ASSERT_EQ(connection.Send(frame.data(), static_cast<uint32_t>(frame.size())), 0);
    }
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.CloseAfterSends(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begun,
              std::chrono::milliseconds(Milli(3000ms)) / 2);
    EXPECT_EQ(log.All().find("requests not taken by the peer"), std::string::npos);
    EXPECT_TRUE(WaitWhileProgressing([&] { return business() == kSent; },
                                     [&] { return business(); }, 10000ms))
        << business();

    ASSERT_TRUE(WaitUntil([&] { return gateway.open_connections() == 0; }));
    ASSERT_EQ(connection.Connect(to), 0);
    ASSERT_TRUE(server.WaitForConnections(1));
    server.set_reading(false);
    // Until the engine's queue stays full: the stack and the system hold no more.
    int64_t queued = 0;
    while (WaitUntil(
        [&] { return connection.Send(frame.data(), static_cast<uint32_t>(frame.size())) == 0; },
        500ms)) {
        ++queued;
    }
    ASSERT_EQ(connection.status.load(), Connection::kStatusConnected);
    const size_t from = log.Lines().size();
    EXPECT_EQ(connection.CloseGivingUp(), 0);
    // At once: the engine's queue must not go out now that there is room.
    server.set_reading(true);
    std::string line;
    const int64_t left = WarnedCount(log, from, &line);
    EXPECT_GT(left, 0) << line;
    EXPECT_LE(left, queued) << line;
    EXPECT_EQ(line.find(" bytes written"), std::string::npos) << line;  // the stack cannot tell
    ASSERT_TRUE(WaitUntil([&] { return gateway.open_connections() == 0; }, 10000ms));
    EXPECT_LE(business(), kSent + queued - left) << queued << " sent; " << line;
}

// How a close that waits for what was sent ends its lingering wait for the gateway's end.
enum class LingerEnd { kGatewayReadsAll, kGatewayStopsReading, kGatewayDrops, kStackCannot };

// The gateway's system takes every request at once while the gateway reads them slowly and
// answers each as it reads it: a close that waits for what was
// sent finds everything taken long before the gateway has read it, and a close of the socket
// then would reset the connection. Over the socket layer this process has: the close ends the
// sending side and returns once the gateway has read every request and ended its side (the
// answers that came meanwhile delivered, the gateway's reads ending in the end of the stream,
// not a reset); at the bound when the gateway reads no more, or when it drops the connection,
// warning how many requests it may not have read; at once where the stack cannot end a
// sending side (the stand-in told to refuse). A close that gives up what is left, where nothing
// is, waits for the gateway's end the same way.
void LingeringCloseEnds(bool stand_in) {
    constexpr int64_t kSent = 1000;
    struct Row {
        const char* name;
        LingerEnd end;
        bool give_up = false;  // CloseGivingUp, once the gateway has read everything
    };
    std::vector<Row> rows = {
        {"the gateway reads everything", LingerEnd::kGatewayReadsAll},
        {"the gateway reads no more", LingerEnd::kGatewayStopsReading},
        {"the gateway drops the connection", LingerEnd::kGatewayDrops},
        {"a give-up that leaves nothing behind", LingerEnd::kGatewayReadsAll, true},
    };
    if (stand_in) rows.push_back({"the stack cannot end a sending side", LingerEnd::kStackCannot});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zor_test::CaptureLogSink log;
        log.max_level = LogLevel::kInfo;
        GatewaySimulator gateway;
        AnswerEachRequest(gateway);
        TcpGatewayServer server{gateway};
        server.set_receive_buffer(4 << 20);
        ASSERT_NE(server.Start(), 0);
        server.set_heartbeat_interval(30ms);
        server.set_read_pace(1024, 100us);
        zor_test::RecordingEvents events;
        zor_test::RecordingMessages messages;
        Connection::InitParam param = zor_test::LoopbackParam(&events, 100, 600);
        param.message_handler = &messages;
        TCPDirectConnectionImpl connection;
        ASSERT_EQ(connection.Init(param), 0);
        ASSERT_EQ(connection.Connect({"127.0.0.1", server.port(), 1000}), 0);
        ASSERT_TRUE(server.WaitForConnections(1));
        if (row.end == LingerEnd::kGatewayStopsReading || row.end == LingerEnd::kGatewayDrops) {
            server.set_reading(false);
        }
        const std::string frame = WireFrame(kBusinessType, 236, 'l');
        for (int64_t i = 0; i < kSent; ++i) {
            ASSERT_EQ(connection.Send(frame.data(), static_cast<uint32_t>(frame.size())), 0) << i;
        }
        const auto business = [&] {
            return static_cast<int64_t>(ReceivedOfType(gateway, kBusinessType).size());
        };
        // Nothing left for a give-up to count: every request read.
        if (row.give_up) {
            ASSERT_TRUE(WaitWhileProgressing([&] { return business() == kSent; },
                                             [&] { return business(); }, 10000ms));
        }
        if (row.end == LingerEnd::kStackCannot) setenv("ZFSI_SHUTDOWN_FAIL", "1", 1);
        const auto begun = std::chrono::steady_clock::now();
        std::future<int32_t> closed = std::async(std::launch::async, [&] {
            return row.give_up ? connection.CloseGivingUp() : connection.CloseAfterSends();
        });
        if (row.end == LingerEnd::kGatewayDrops) {
            ASSERT_TRUE(WaitUntil([&] {
                return log.All().find("the close waits for the peer") != std::string::npos;
            }));
            server.DropConnections();
        }
        EXPECT_EQ(closed.get(), 0);
        const auto waited = std::chrono::steady_clock::now() - begun;
        unsetenv("ZFSI_SHUTDOWN_FAIL");
        const std::string all = log.All();
        const std::string unread = "it may not have read all of the " + std::to_string(kSent) +
                                   " requests written on this connection";
        switch (row.end) {
            case LingerEnd::kGatewayReadsAll: {
                // Read, every one, before the close returned; and answered.
                EXPECT_EQ(business(), kSent);
                int64_t answers = 0;
                for (const auto& m : messages.messages()) answers += m.msg_type == kAnswerType;
                EXPECT_EQ(answers, kSent);
                EXPECT_TRUE(ReadsEndInTheEndOfStream(server));
                EXPECT_NE(all.find("the close waits for the peer to end the connection"),
                          std::string::npos);
                EXPECT_NE(all.find("Close: the peer read everything and ended the connection"),
                          std::string::npos);
                EXPECT_EQ(all.find("may not have read"), std::string::npos) << all;
                break;
            }
            case LingerEnd::kGatewayStopsReading:
                // The bound counts from the gateway's last heartbeat, a moment before the close.
                EXPECT_GE(waited, std::chrono::milliseconds(param.heartbeat_timeout_milli) / 2);
                EXPECT_NE(
                    all.find("Close: the peer did not end the connection within " +
                             std::to_string(param.heartbeat_timeout_milli) + " ms: " + unread),
                    std::string::npos)
                    << all;
                break;
            case LingerEnd::kGatewayDrops:
                EXPECT_NE(all.find("Close: the peer is lost to a connection error before it "
                                   "ended the connection: " +
                                   unread),
                          std::string::npos)
                    << all;
                break;
            case LingerEnd::kStackCannot:
                EXPECT_LT(waited, std::chrono::milliseconds(param.heartbeat_timeout_milli) / 2);
                EXPECT_NE(all.find("Close: the sending side cannot be ended first"),
                          std::string::npos)
                    << all;
                EXPECT_EQ(all.find("may not have read"), std::string::npos) << all;
                break;
        }
        EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
        EXPECT_EQ(all.find("requests not taken by the peer"), std::string::npos) << all;
        server.set_reading(true);
    }
}

TEST(TcpLingeringCloseTest, OverKernelSockets) { LingeringCloseEnds(false); }

// The stand-in library, in a process of its own.
TEST(TcpLingeringCloseTest, OverTheKernelBypassStack) {
    if (zor_test::InChild()) GTEST_SKIP();
    RunOverTheStandIn("TcpLingeringCloseTest.Child");
}

TEST(TcpLingeringCloseTest, Child) {
    ZOR_CHILD_ONLY();
    ASSERT_EQ(tuk::io_engine::TcpEngine::GetStackType("127.0.0.1"), 1);
    LingeringCloseEnds(true);
}

// A message of kSettleType settles `connection` at the process's exit, on the actor's thread, as
// a callback that calls exit() does.
constexpr uint32_t kSettleType = 8000003;
struct SettleOnMessage : Connection::MessageHandler {
    void OnMessage(uint16_t, uint32_t type, const char*, uint32_t) override {
        if (type == kSettleType) settled.set_value(connection->SettleAtExit());
    }
    TCPDirectConnectionImpl* connection = nullptr;
    std::promise<bool> settled;
};

// How the settling of a connection at the process's exit ends its wait for the gateway.
enum class SettleEnd { kGatewayEnds, kGatewayReadsNoMore, kStackCannot };

// A process that a callback of the library ends (exit() from a callback) only settles its
// connections: every request taken, then the sending side ended and the gateway's end awaited,
// so that the process's end does not reset the connection before the gateway has read it all.
// The gateway's system takes every request at once while the gateway reads them slowly and
// answers each as it reads it. On the thread of the engine's actor (a callback of a message
// the gateway sends as the settling begins) nothing else reads any more: the settling reads
// and drops the answers itself; on another thread the actor reads on. Over the socket layer
// this process has, the settling returns once the gateway has read every request and ended its
// side, its reads ending in the end of the stream, not a reset (also where the engine's queue
// was full as the settling began: on the actor's thread it writes that out itself); at the
// bound, warned, when the gateway reads no more; at once, without a warning, where the stack
// cannot end a sending side (the stand-in told to refuse).
void SettleAtExitEnds(bool stand_in) {
    struct Row {
        const char* name;
        bool on_actor;
        SettleEnd end;
        // The gateway reads nothing until the settling begins, the engine's queue then full.
        bool backlog = false;
    };
    std::vector<Row> rows = {
        {"from a callback, the gateway reads everything", true, SettleEnd::kGatewayEnds},
        {"from a callback, the engine's queue full", true, SettleEnd::kGatewayEnds, true},
        {"from another thread, the gateway reads everything", false, SettleEnd::kGatewayEnds},
        {"from a callback, the gateway reads no more", true, SettleEnd::kGatewayReadsNoMore},
        {"from another thread, the gateway reads no more", false, SettleEnd::kGatewayReadsNoMore},
    };
    if (stand_in) {
        rows.push_back({"the stack cannot end a sending side", false, SettleEnd::kStackCannot});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zor_test::CaptureLogSink log;
        log.max_level = LogLevel::kInfo;
        GatewaySimulator gateway;
        AnswerEachRequest(gateway);
        TcpGatewayServer server{gateway};
        if (!row.backlog) {
            server.set_receive_buffer(4 << 20);
            server.set_read_pace(512, 200us);
        }
        ASSERT_NE(server.Start(), 0);
        server.set_heartbeat_interval(30ms);
        zor_test::RecordingEvents events;
        // Outlives the connection: the actor may deliver until the connection is gone.
        SettleOnMessage settling;
        TCPDirectConnectionImpl connection;
        settling.connection = &connection;
        // Where the gateway reads everything (a whole engine queue's backlog, or a thousand
        // requests at its pace) it does so within the bound: on a loaded machine that takes
        // seconds. Where it reads no more, the bound is what the settling waits.
        const uint32_t timeout =
            row.end == SettleEnd::kGatewayEnds
                ? static_cast<uint32_t>(zor_test::Scaled(std::chrono::milliseconds(5000)).count())
                : 800;
        Connection::InitParam param = zor_test::LoopbackParam(&events, 100, timeout);
        param.message_handler = &settling;
        ASSERT_EQ(connection.Init(param), 0);
        ASSERT_EQ(connection.Connect({"127.0.0.1", server.port(), 1000}), 0);
        ASSERT_TRUE(server.WaitForConnections(1));
        if (row.end == SettleEnd::kGatewayReadsNoMore || row.backlog) server.set_reading(false);
        const std::string frame = WireFrame(kBusinessType, 236, 'x');
        int64_t sent = 0;
        while (row.backlog || sent < 1000) {
            const int32_t r = connection.Send(frame.data(), static_cast<uint32_t>(frame.size()));
            if (row.backlog && r == ZORErrorCode::kConnectionError) break;  // the queue full
            ASSERT_EQ(r, 0) << sent;
            ++sent;
        }
        const auto business = [&] {
            return static_cast<int64_t>(ReceivedOfType(gateway, kBusinessType).size());
        };
        if (row.end == SettleEnd::kStackCannot) setenv("ZFSI_SHUTDOWN_FAIL", "1", 1);
        const auto begun = std::chrono::steady_clock::now();
        std::future<bool> settled = settling.settled.get_future();
        if (row.on_actor) {
            gateway.Push(server.connections().back(), WireFrame(kSettleType, 20, 's'));
            if (row.backlog) server.set_reading(true);
        } else {
            settling.settled.set_value(connection.SettleAtExit());
        }
        ASSERT_EQ(settled.wait_for(zor_test::Scaled(10s)), std::future_status::ready);
        const auto waited = std::chrono::steady_clock::now() - begun;
        unsetenv("ZFSI_SHUTDOWN_FAIL");
        // Every request taken, however it ends.
        EXPECT_TRUE(settled.get());
        const std::string all = log.All();
        const auto bound = std::chrono::milliseconds(param.heartbeat_timeout_milli);
        const std::string unread =
            "Exit: the gateway did not end the connection within the close's bound; it may not "
            "have read the last requests";
        switch (row.end) {
            case SettleEnd::kGatewayEnds:
                // Read, every one, before the settling returned.
                EXPECT_EQ(business(), sent);
                EXPECT_TRUE(ReadsEndInTheEndOfStream(server));
                EXPECT_LT(waited, bound);
                EXPECT_EQ(all.find("Exit:"), std::string::npos) << all;
                break;
            case SettleEnd::kGatewayReadsNoMore:
                // The bound counts from the gateway's last heartbeat, a moment before.
                EXPECT_GE(waited, bound / 2);
                EXPECT_NE(all.find(unread), std::string::npos) << all;
                break;
            case SettleEnd::kStackCannot:
                EXPECT_LT(waited, bound / 2);
                EXPECT_NE(all.find("Exit: the sending side cannot be ended first"),
                          std::string::npos)
                    << all;
                EXPECT_EQ(all.find(unread), std::string::npos) << all;
                break;
        }
        EXPECT_EQ(all.find("at the process's exit"), std::string::npos) << all;
        server.set_reading(true);
    }
}

TEST(TcpSettleAtExitTest, OverKernelSockets) { SettleAtExitEnds(false); }

// The stand-in library, in a process of its own.
TEST(TcpSettleAtExitTest, OverTheKernelBypassStack) {
    if (zor_test::InChild()) GTEST_SKIP();
    RunOverTheStandIn("TcpSettleAtExitTest.Child");
}

TEST(TcpSettleAtExitTest, Child) {
    ZOR_CHILD_ONLY();
    ASSERT_EQ(tuk::io_engine::TcpEngine::GetStackType("127.0.0.1"), 1);
    SettleAtExitEnds(true);
}

// A gateway that sends on without end (pushes every few ms) while it takes no more of what was
// sent, or took it all and never ends its side: its messages are progress, and each close or
// settling waits for it only up to its ceiling, a fixed number of bounds from its start, then
// warns as at its bound. Without the ceiling each waited as long as the pushes went on.
TEST(TcpProgressCeilingTest, AGatewayThatSendsOnForEverIsWaitedForAtMostTheCeiling) {
    enum class Way { kClose, kSettleOffActor, kSettleOnActor };
    constexpr uint32_t kPushType = 8000004;
    struct Row {
        const char* name;
        Way way;
        bool takes_all;  // the gateway's system took everything; it never reads or ends
        const char* warned;
    };
    const Row rows[] = {
        {"a close, the gateway takes nothing", Way::kClose, false,
         "requests not taken by the peer"},
        {"a close, the gateway never ends", Way::kClose, true, "did not end the connection within"},
        {"settling on another thread, the gateway takes nothing", Way::kSettleOffActor, false,
         "at the process's exit"},
        {"settling on another thread, the gateway never ends", Way::kSettleOffActor, true,
         "Exit: the gateway did not end the connection within the close's bound"},
        {"settling from a callback, the gateway takes nothing", Way::kSettleOnActor, false,
         "at the process's exit"},
        {"settling from a callback, the gateway never ends", Way::kSettleOnActor, true,
         "Exit: the gateway did not end the connection within the close's bound"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zor_test::CaptureLogSink log;
        log.max_level = LogLevel::kInfo;
        GatewaySimulator gateway;
        TcpGatewayServer server{gateway};
        if (row.takes_all) server.set_receive_buffer(4 << 20);
        ASSERT_NE(server.Start(), 0);
        server.set_heartbeat_interval(30ms);
        zor_test::RecordingEvents events;
        SettleOnMessage settling;
        TCPDirectConnectionImpl connection;
        settling.connection = &connection;
        Connection::InitParam param = zor_test::LoopbackParam(&events, 50, 100);
        param.message_handler = &settling;
        ASSERT_EQ(connection.Init(param), 0);
        ASSERT_EQ(connection.Connect({"127.0.0.1", server.port(), 1000}), 0);
        ASSERT_TRUE(server.WaitForConnections(1));
        server.set_reading(false);
        const uint64_t link = server.connections().back();
        const std::string frame = WireFrame(kBusinessType, 236, 'c');
        for (int64_t sent = 0; row.takes_all ? sent < 1000 : true; ++sent) {
            const int32_t r = connection.Send(frame.data(), static_cast<uint32_t>(frame.size()));
            if (!row.takes_all && r == ZORErrorCode::kConnectionError) break;  // the queue full
            ASSERT_EQ(r, 0) << sent;
        }
        // The pushes outlast any ceiling by far: a wait that follows them to their end fails.
        const auto pushes_for = zor_test::Scaled(std::chrono::milliseconds(20000));
        std::atomic<bool> pushing{true};
        std::thread pusher([&] {
            const auto until = std::chrono::steady_clock::now() + pushes_for;
            while (pushing.load() && std::chrono::steady_clock::now() < until) {
                gateway.Push(link, WireFrame(kPushType, 20, 'p'));
                std::this_thread::sleep_for(5ms);
            }
        });
        const auto begun = std::chrono::steady_clock::now();
        std::future<bool> settled = settling.settled.get_future();
        std::future<int32_t> closed;
        switch (row.way) {
            case Way::kClose:
                closed =
                    std::async(std::launch::async, [&] { return connection.CloseAfterSends(); });
                break;
            case Way::kSettleOffActor:
                closed = std::async(std::launch::async, [&] {
                    settling.settled.set_value(connection.SettleAtExit());
                    return 0;
                });
                break;
            case Way::kSettleOnActor:
                gateway.Push(link, WireFrame(kSettleType, 20, 's'));
                break;
        }
        const bool ended = (row.way == Way::kClose
                                ? closed.wait_for(pushes_for / 2)
                                : settled.wait_for(pushes_for / 2)) == std::future_status::ready;
        const auto waited = std::chrono::steady_clock::now() - begun;
        pushing.store(false);
        pusher.join();
        // Once the pushes stop, a wait that followed them ends at its bound.
        EXPECT_TRUE(ended);
        if (row.way == Way::kClose) {
            EXPECT_EQ(closed.get(), 0);
        } else {
            if (closed.valid()) closed.get();
            EXPECT_EQ(settled.get(), row.takes_all);
        }
        // The pushes moved the wait on (its bound alone is 100 ms), up to the ceiling.
        const auto ceiling =
            std::chrono::milliseconds(param.heartbeat_timeout_milli) * Connection::kProgressBounds;
        EXPECT_GE(waited, ceiling / 2);
        const std::string all = log.All();
        EXPECT_NE(all.find(row.warned), std::string::npos) << all;
        server.set_reading(true);
        if (row.way != Way::kClose) connection.CloseGivingUp();
    }
}

TEST_F(TcpConnectionTest, MessagesComeFromTheEngineOnceThereIsAnEndpoint) {
    connection.DeleteMessage(nullptr);
    ASSERT_EQ(connection.Init(param), 0);
    // No endpoint yet: a plain message; sending it fails and leaves it with the caller.
    Message* plain = connection.NewMessage(64);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(dynamic_cast<TCPDirectMessage*>(plain), nullptr);
    ASSERT_NE(plain->data(), nullptr);
    EXPECT_EQ(plain->data_len(), 64u);
    EXPECT_EQ(connection.Send(plain), -4);
    connection.DeleteMessage(plain);

    ASSERT_EQ(connection.Connect(Gateway()), 0);
    const std::string frame = WireFrame(kBusinessType, 30, 'm');
    Message* message = connection.NewMessage(static_cast<uint32_t>(frame.size()));
    ASSERT_NE(dynamic_cast<TCPDirectMessage*>(message), nullptr);
    EXPECT_EQ(message->data_len(), frame.size());
    std::memcpy(message->data(), frame.data(), frame.size());
    ASSERT_EQ(connection.Send(message), 0);  // the wrapper is gone, its bytes the engine's
    ASSERT_TRUE(WaitUntil([&] { return ReceivedOfType(gateway, kBusinessType).size() == 1; }));
    EXPECT_EQ(ReceivedOfType(gateway, kBusinessType)[0], frame);

    Message* unsent = connection.NewMessage(16);
    connection.DeleteMessage(unsent);

    // Refused on a closed connection: still the caller's.
    Message* late = connection.NewMessage(static_cast<uint32_t>(frame.size()));
    std::memcpy(late->data(), frame.data(), frame.size());
    ASSERT_EQ(connection.Close(), 0);
    EXPECT_EQ(connection.Send(late), -4);
    connection.DeleteMessage(late);
}

TEST_F(TcpConnectionTest, ConnectionsShareOneEngineUntilTheLastGoes) {
    ASSERT_EQ(SharedEngineUsers(), 0);
    ConnectToGateway();
    EXPECT_EQ(SharedEngineUsers(), 1);
    zor_test::RecordingEvents second_events;
    zor_test::RecordingMessages second_messages;
    {
        TCPDirectConnectionImpl second;
        Connection::InitParam second_param = param;
        second_param.event_handler = &second_events;
        second_param.message_handler = &second_messages;
        second_param.handle_message_thread_mode = 1;  // ignored: the first set the engine up
        ASSERT_EQ(second.Init(second_param), 0);
        EXPECT_EQ(SharedEngineUsers(), 2);
        ASSERT_EQ(second.Connect(Gateway()), 0);
        ASSERT_TRUE(server.WaitForConnections(2));
        EXPECT_FALSE(second.CollectIndicator().empty());
    }
    EXPECT_EQ(SharedEngineUsers(), 1);
    EXPECT_TRUE(WaitUntil([&] { return server.connections().size() == 1; }));
    // The first still talks through the engine both share.
    const std::string frame = WireFrame(kBusinessType, 8, 's');
    ASSERT_EQ(connection.Send(frame.data(), static_cast<uint32_t>(frame.size())), 0);
    EXPECT_TRUE(WaitUntil([&] { return ReceivedOfType(gateway, kBusinessType).size() == 1; }));
    gateway.Push(server.connections().front(), WireFrame(8000002, 8, 'r'));
    EXPECT_TRUE(WaitUntil([&] { return messages.messages().size() == 1; }));
    EXPECT_TRUE(second_messages.messages().empty());
    connection.Destroy();
    EXPECT_EQ(SharedEngineUsers(), 0);
}

TEST_F(TcpConnectionTest, AnEngineThatCannotBeMadeFailsInitAndReleasesItsShare) {
    zor_test::CaptureLogSink log;
    param.local_ip = "203.0.113.7";  // on no interface of this host
    EXPECT_EQ(connection.Init(param), -1);
    EXPECT_EQ(SharedEngineUsers(), 0);
    EXPECT_NE(log.All().find("Init TcpEngine Failed"), std::string::npos);
    EXPECT_NE(log.All().find("TcpEngine Init Fail, error_code : -1"), std::string::npos);
    EXPECT_EQ(connection.Connect(Gateway()), -5);
    EXPECT_EQ(connection.Init(param), -1);  // only fit for deletion now
}

}  // namespace tcp_connection_test
}  // namespace zor::api::impl

namespace zor::api::impl {
namespace tcp_connection_test {

// Reconnects from the event thread on every disconnect, as a recovery does.
class Reconnecting : public Connection::EventHandler {
public:
    explicit Reconnecting(Connection::ConnectParam to) : to_(std::move(to)) {}
    // Before the connection's Init, which starts the event thread that reads it.
    void Attach(Connection* connection) { connection_ = connection; }
    void OnEvent(Connection::EventType type, const std::string&) override {
        if (type == Connection::kDisconnected || type == Connection::kConnectFail) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            connection_->AsyncConnect(to_);
        }
    }

private:
    Connection* connection_ = nullptr;
    Connection::ConnectParam to_;
};

TEST(TcpConnectionDestroyTest, AReconnectUnderWayOnTheEventThreadLeavesNoEndpointBehind) {
    GatewaySimulator gateway;
    TcpGatewayServer server(gateway);
    ASSERT_NE(server.Start(), 0u);
    zor_test::RecordingMessages messages;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Declared first: a failed assertion leaves the round with the connection's event
        // thread still calling the handler until the connection goes.
        Reconnecting events({"127.0.0.1", server.port(), 1000});
        auto connection = std::make_unique<TCPDirectConnectionImpl>();
        events.Attach(connection.get());
        Connection::InitParam param;
        param.event_handler = &events;
        param.message_handler = &messages;
        param.handle_message_thread_mode = 2;
        // A timeout of 0 is a zero one, reported at the first check without new bytes: the
        // connection would drop before Connect sees it up, and not by the gateway.
        param.heartbeat_timeout_milli = Milli(std::chrono::milliseconds(1000));
        ASSERT_EQ(connection->Init(param), 0);
        ASSERT_EQ(connection->Connect({"127.0.0.1", server.port(), 1000}), 0);
        ASSERT_TRUE(server.WaitForConnections(1));
        // The gateway drops it; the destroy meets the reconnect at some point of its way.
        for (uint64_t id : server.connections()) gateway.Disconnect(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(round));
        connection->Destroy();
        EXPECT_NE(connection->AsyncConnect({"127.0.0.1", server.port(), 1000}), 0);
        connection.reset();
        EXPECT_EQ(SharedEngineUsers(), 0);
        ASSERT_TRUE(WaitUntil([&] { return server.connections().empty(); }));
    }
}

}  // namespace tcp_connection_test
}  // namespace zor::api::impl
