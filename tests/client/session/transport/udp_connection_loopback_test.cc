// The reliable-UDP connection over the kit's own engine on 127.0.0.1, with the gateway
// simulator behind a second engine: both connects, the three sends and what comes back, frames
// of any length, heartbeat frames counted, and the connection's events in order on its own
// thread for a close, a gateway drop, a silence and a connect nobody answers.

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/transport/udp_connection_impl.h"
#include "client/wire/config_info_messages.h"
#include "client/wire/session_login_messages.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/loopback_rig.h"
#include "tests/client/session/recording_handlers.h"
#include "tests/client/session/tcp_loopback.h"
#include "tests/gateway_sim/session_answers.h"
#include "tests/support/lossy_udp_relay.h"
#include "tests/support/rudp_frames.h"
#include "tests/support/time_scale.h"
#include "tests/support/udp_peer.h"

namespace zor::api::impl {
namespace udp_connection_loopback_test {

using zor_test::gateway_sim::FrameOf;
using zor_test::gateway_sim::GatewaySimulator;
using zovuv_ori::ZORErrorCode;

std::string ThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Events and messages with the name of the thread each came on.
class NamedEvents : public zor_test::RecordingEvents {
public:
    void OnEvent(Connection::EventType type, const std::string& what) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            names_.push_back(ThreadName());
        }
        RecordingEvents::OnEvent(type, what);
    }
    std::vector<std::string> names() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

class NamedMessages : public zor_test::RecordingMessages {
public:
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            names_.push_back(ThreadName());
        }
        RecordingMessages::OnMessage(msg_ver, msg_type, data, len);
    }
    std::vector<std::string> names() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

bool Eventually(const std::function<bool()>& done) {
    return zor_test::WaitUntil(done, std::chrono::seconds(3));
}

// A frame of `type` whose body is `body` bytes of a pattern, so a torn or short copy shows.
std::string PatternFrame(uint32_t type, uint32_t body) {
    std::string f(body + 20, '\0');
    vob::StoreBE<uint32_t>(f.data(), type);
    vob::StoreBE<uint16_t>(f.data() + 4, type < 1000000 ? 0 : 8);
    vob::StoreBE<uint32_t>(f.data() + 12, body);
    for (uint32_t i = 0; i < body; ++i) f[16 + i] = static_cast<char>(i * 7 + 1);
    return f;
}

// A time limit in milliseconds, scaled by the test time scale.
int Milli(std::chrono::milliseconds limit) {
    return static_cast<int>(zor_test::Scaled(limit).count());
}

std::string Negotiation() {
    vob::VobMsgLogin login;
    login.SetDefaultAppVerId("1.5.0", 5);
    return FrameOf(login);
}

class UdpConnectionLoopbackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rig = new zor_test::LoopbackRig; }
    static void TearDownTestSuite() {
        delete rig;
        rig = nullptr;
    }
    void SetUp() override {
        server().SetGateway(&gateway);
        param = zor_test::LoopbackRig::Param(&events, &messages);
    }
    void TearDown() override {
        connection.Destroy();
        server().SetGateway(nullptr);
    }

    static zor_test::gateway_sim::RudpGatewayServer& server() { return rig->server(); }
    // A connect nobody answers ends after a second (scaled).
    Connection::ConnectParam To(uint16_t port) {
        return {"127.0.0.1", port, static_cast<uint32_t>(Milli(std::chrono::seconds(1)))};
    }

    bool WaitMessages(size_t n) {
        return Eventually([&] { return messages.messages().size() >= n; });
    }
    // Every event came on one thread, the connection's: not the caller's and not an engine's.
    void ExpectOnTheEventThread() {
        std::vector<zor_test::RecordingEvents::Event> all = events.events();
        ASSERT_FALSE(all.empty());
        for (const auto& e : all) {
            EXPECT_EQ(e.thread, all[0].thread) << e.type;
            EXPECT_NE(e.thread, std::this_thread::get_id()) << e.type;
        }
        for (const std::string& name : events.names()) {
            EXPECT_EQ(name.rfind("tuk-", 0), std::string::npos) << name;
        }
    }

    static zor_test::LoopbackRig* rig;
    zor_test::CaptureLogSink log;
    GatewaySimulator gateway;
    NamedEvents events;
    NamedMessages messages;
    Connection::InitParam param;
    UDPConnectionImpl connection{&rig->engine()};
};

zor_test::LoopbackRig* UdpConnectionLoopbackTest::rig = nullptr;

TEST_F(UdpConnectionLoopbackTest, TheCopyingSendReachesTheGatewayAndItsAnswersComeBack) {
    ASSERT_TRUE(server().running()) << server().error();
    ASSERT_EQ(connection.Init(param), 0) << log.All();
    ASSERT_EQ(connection.Connect(To(server().port())), 0) << log.All();
    EXPECT_EQ(connection.status.load(), Connection::kStatusConnected);
    EXPECT_EQ(connection.Connect(To(server().port())), ZORErrorCode::kAlreadyConneted);
    EXPECT_EQ(connection.local_ip(), "127.0.0.1");
    EXPECT_NE(connection.local_port(), 0);
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.events()[0].type, Connection::kConnected);
    EXPECT_EQ(events.events()[0].what, "Connected");

    // Any length, copied by the engine: cut into kit frames and whole again on the other side.
    const std::string query = FrameOf(vob::VobMsgVOBVersionQuery_v8());
    const std::string big = PatternFrame(8000099, 5000);
    ASSERT_EQ(connection.Send(Negotiation().data(), Negotiation().size()), 0);
    ASSERT_EQ(connection.Send(query.data(), query.size()), 0);
    ASSERT_EQ(connection.Send(big.data(), big.size()), 0);
    ASSERT_TRUE(WaitMessages(2));
    ASSERT_TRUE(Eventually([&] { return gateway.received().size() == 3; }));

    const std::string pushed = PatternFrame(8000098, 4000);
    gateway.Push(1, PatternFrame(0, 32));  // a heartbeat frame: counted, not handed up
    gateway.Push(1, pushed);
    ASSERT_TRUE(WaitMessages(3));

    const auto got = messages.messages();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].msg_type, 3u);
    EXPECT_EQ(vob::VobMsgLogin(got[0].bytes.data(), got[0].bytes.size()).GetDefaultAppVerId(),
              "1.5.0");
    EXPECT_EQ(got[1].msg_type, 8100024u);
    EXPECT_EQ(got[1].msg_ver, 8);
    EXPECT_EQ(got[2].bytes, pushed);
    for (const std::string& name : messages.names()) EXPECT_EQ(name, "tuk-rudp-recv");

    const auto received = gateway.received();
    std::vector<uint32_t> types;
    for (const auto& r : received) types.push_back(r.msg_type);
    EXPECT_EQ(types, (std::vector<uint32_t>{3, 8000024, 8000099}));
    EXPECT_EQ(received[2].bytes, big);
    EXPECT_TRUE(gateway.problems().empty());

    EXPECT_EQ(connection.sent_msg_count(), 3u);
    EXPECT_EQ(connection.recv_msg_count(), 4u);
    EXPECT_EQ(connection.recv_hb_count(), 1u);
    EXPECT_EQ(connection.sent_hb_count(), 0u);

    EXPECT_EQ(connection.Close(), 0);
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(events.types(), (std::vector<int>{3, 5}));
    ExpectOnTheEventThread();
    EXPECT_EQ(connection.Send(big.data(), big.size()), ZORErrorCode::kNotConnected);
    // The close reaches the gateway as the end of the stream.
    EXPECT_TRUE(Eventually([&] { return gateway.open_connections() == 0; }));
}

// The single-frame sends are for the FPGA order path, which reads the engine's lite frames off
// the wire itself: here a raw peer answers the handshake, keeps the connection alive with
// heartbeats and takes the frames on its data port.
TEST_F(UdpConnectionLoopbackTest, TheSingleFrameSendsReachAnFpgaPeerAsLiteFrames) {
    namespace frames = zor_test::rudp;
    constexpr uint64_t kPeerId = 77;
    zor_test::UdpPeer ctrl, data;
    ASSERT_EQ(connection.Init(param), 0);
    ASSERT_EQ(connection.AsyncConnect(To(ctrl.port())), 0);
    auto sync = ctrl.ReceiveMatching(
        [](const zor_test::Datagram& d) {
            frames::ControlMessage m;
            return frames::ParseControl(d.bytes, &m) && m.type == frames::kSync;
        },
        Milli(std::chrono::seconds(2)));
    ASSERT_TRUE(sync);
    frames::ControlMessage m;
    ASSERT_TRUE(frames::ParseControl(sync->bytes, &m));
    const uint64_t client_id = m.conn_id;
    const uint16_t client_ctrl = sync->from_port;
    ctrl.SendTo(client_ctrl, frames::SyncAckFrame(client_id, kPeerId, htonl(INADDR_LOOPBACK),
                                                  htons(data.port())));
    std::atomic<bool> beating{true};
    std::thread heartbeats([&] {
        while (beating.load()) {
            ctrl.SendTo(client_ctrl, frames::HeartbeatFrame(client_id, kPeerId));
            usleep(10000);
        }
    });
    ASSERT_TRUE(events.WaitFor(1));
    ASSERT_EQ(connection.status.load(), Connection::kStatusConnected);

    zor_test::RecordingTimePoints points;
    const std::string order = PatternFrame(1000001, 107);
    const std::string cancel = PatternFrame(19000001, 86);
    EXPECT_EQ(connection.SendLite(order.data(), order.size()), 0);
    char* buffer = connection.NewLiteBuffer(cancel.size());
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, cancel.data(), cancel.size());
    EXPECT_EQ(connection.SendMsgZeroCopy(buffer, cancel.size()), 0);

    std::vector<frames::LiteFrameView> lite;
    while (lite.size() < 2) {
        auto d = data.Receive(Milli(std::chrono::seconds(2)));
        if (!d) break;
        frames::LiteFrameView v;
        // Nobody acknowledges them here, so the engine may send a frame again: keep one copy.
        if (!frames::ParseLiteFrame(d->bytes, &v)) continue;
        const bool seen = std::any_of(lite.begin(), lite.end(),
                                      [&](const frames::LiteFrameView& l) { return l.seq == v.seq; });
        if (!seen) lite.push_back(v);
    }
    ASSERT_EQ(lite.size(), 2u);
    EXPECT_EQ(lite[0].payload, order);
    EXPECT_EQ(lite[1].payload, cancel);
    EXPECT_EQ(lite[1].seq, lite[0].seq + 1);
    EXPECT_EQ(connection.sent_msg_count(), 2u);
    const auto saved = zor_test::RecordingTimePoints::points();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].tag, "A2b             ");
    EXPECT_EQ(saved[1].tag, "A2e             ");
    EXPECT_EQ(saved[1].value, 0u);

    // The peer falls silent: the timeout, then the disconnect, on the event thread.
    beating.store(false);
    heartbeats.join();
    ASSERT_TRUE(events.WaitFor(3));
    EXPECT_EQ(events.types(), (std::vector<int>{3, 6, 5}));
    EXPECT_EQ(events.events()[1].what, "Heartbeat Timeout");
    ExpectOnTheEventThread();
}

TEST_F(UdpConnectionLoopbackTest, AnAsyncConnectAndAGatewayDropArriveInOrderThenItConnectsAgain) {
    ASSERT_EQ(connection.Init(param), 0);
    ASSERT_EQ(connection.AsyncConnect(To(server().port())), 0);
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(connection.status.load(), Connection::kStatusConnected);

    // The client can see the handshake end before the gateway side has attached.
    ASSERT_TRUE(Eventually([&] { return gateway.open_connections() == 1; }));
    gateway.Disconnect(1);
    ASSERT_TRUE(events.WaitFor(3));
    const auto all = events.events();
    EXPECT_EQ(events.types(), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(all[1].what, "end of stream");
    EXPECT_EQ(all[2].what, "Disconnected");
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    ExpectOnTheEventThread();

    // A new endpoint for the next connect; the gateway sees a second connection.
    ASSERT_EQ(connection.Connect(To(server().port())), 0);
    ASSERT_TRUE(events.WaitFor(4));
    EXPECT_EQ(events.types().back(), Connection::kConnected);
    ASSERT_EQ(connection.Send(Negotiation().data(), Negotiation().size()), 0);
    ASSERT_TRUE(Eventually([&] { return gateway.received().size() == 1; }));
    EXPECT_EQ(gateway.received()[0].connection, 2u);
}

TEST_F(UdpConnectionLoopbackTest, SilenceGivesHeartbeatTimeoutThenDisconnectedOnTheEventThread) {
    zor_test::LossyUdpRelay relay(server().port());
    ASSERT_EQ(connection.Init(param), 0);
    ASSERT_EQ(connection.Connect(To(relay.port())), 0) << log.All();
    ASSERT_TRUE(events.WaitFor(1));
    ASSERT_TRUE(Eventually([&] { return relay.forwarded() >= 6; }));  // heartbeats flow

    relay.SetBlackhole(true);
    ASSERT_TRUE(events.WaitFor(3));
    const auto all = events.events();
    EXPECT_EQ(events.types(), (std::vector<int>{3, 6, 5}));
    EXPECT_EQ(all[1].what, "Heartbeat Timeout");
    EXPECT_EQ(all[2].what, "Disconnected");
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    ExpectOnTheEventThread();
    const std::string frame = Negotiation();
    EXPECT_EQ(connection.SendLite(frame.data(), frame.size()), ZORErrorCode::kNotConnected);
    relay.SetBlackhole(false);
}

TEST_F(UdpConnectionLoopbackTest, AConnectNobodyAnswersEndsInConnectFailure) {
    zor_test::UdpPeer silent;
    ASSERT_EQ(connection.Init(param), 0);
    EXPECT_EQ(connection.Connect(To(silent.port())), ZORErrorCode::kConnectFailed);
    EXPECT_EQ(connection.status.load(), Connection::kStatusDisconnected);
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.types(), (std::vector<int>{Connection::kConnectFail}));
    EXPECT_EQ(events.events()[0].what, "connect to remote address failed");
    ExpectOnTheEventThread();
}

}  // namespace udp_connection_loopback_test
}  // namespace zor::api::impl
