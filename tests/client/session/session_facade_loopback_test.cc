// A session built by the facade from its configuration, end to end on 127.0.0.1 against the
// gateway simulator, over TCP (the simulator's TCP server) and over reliable UDP (the simulator
// behind a kit engine, through a relay that can fall silent): logins of every version, business
// frames both ways, heartbeats, a silent gateway, a gateway restart recovered, a recovery given
// up after its tries, a clean close and two sessions sharing one engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/session_event_handler.h"
#include "client/session/session_facade.h"
#include "client/session/transport/tcp_direct_engine.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/facade_rig.h"
#include "tests/client/session/login_rig.h"
#include "tests/client/session/loopback_rig.h"
#include "tests/client/session/tcp_loopback.h"

namespace zor::zovuv_ori {
namespace session_facade_loopback_test {

using zor_test::GatewayHeartbeat;
using zor_test::Kind;
using zor_test::ReceivedOfType;
using zor_test::Transport;
using zor_test::WaitUntil;
using zor_test::WireFrame;
using zor_test::gateway_sim::Script;
using Gateway = zor_test::FacadeGateway;

constexpr uint32_t kBusinessType = 8000001;  // a type the simulator only records
constexpr auto kLong = zor_test::kFacadeWait;

zor_test::LoopbackRig* g_rig = nullptr;  // the reliable-UDP client and gateway engines

// The client core's side of one API object, over the suite's reliable-UDP engine.
class Client : public zor_test::FacadeClient {
public:
    Client(Transport transport, Kind kind) : FacadeClient(transport, kind, *g_rig) {}
    uint32_t connection_rx_hb() { return facade->connection->recv_hb_count(); }
};

constexpr int kEstablished = api::SessionEventHandler::kEstablished;
constexpr int kRecovering = api::SessionEventHandler::kRecovering;
constexpr int kClose = api::SessionEventHandler::kClose;
constexpr int kReestablished = api::SessionEventHandler::kReestablished;

class FacadeLoopbackTest : public ::testing::TestWithParam<Transport> {
protected:
    static void SetUpTestSuite() { g_rig = new zor_test::LoopbackRig; }
    static void TearDownTestSuite() {
        delete g_rig;
        g_rig = nullptr;
    }
    void TearDown() override { EXPECT_EQ(api::impl::SharedEngineUsers(), 0); }

    Transport transport() const { return GetParam(); }
    bool tcp() const { return GetParam() == Transport::kTcp; }
    // Logged in and Established, the gateway holding the connection.
    void LogIn(Client& client, Gateway& gateway) {
        ASSERT_EQ(client.Login(gateway.port()), 0);
        ASSERT_EQ(client.StateId(), api::kSessionEstablished);
        ASSERT_TRUE(client.WaitCodes({kEstablished}));
    }

    // Logs in to a gateway granting each session version in turn.
    void LogInEveryVersion(Kind kind);
    // Recovery against a gateway that stays away: Closed, listener 3, a new login possible.
    void RecoveryGivesUp(bool down);

    zor_test::CaptureLogSink log;
};

void FacadeLoopbackTest::LogInEveryVersion(Kind kind) {
    for (const char* version : {"1.0.0", "1.1.0", "1.2.0", "1.3.0", "1.4.0", "1.5.0"}) {
        SCOPED_TRACE(version);
        Script script = zor_test::LoginRig::DefaultScript();
        script.granted_version = version;
        Gateway gateway(transport(), *g_rig, script);
        Client client(transport(), kind);
        LogIn(client, gateway);
        EXPECT_EQ(client.facade->context->session_version, version);
        EXPECT_TRUE(gateway.sim.problems().empty()) << gateway.sim.problems()[0];
        // The function flag of the configuration reached the gateway from 1.5.0 on.
        if (std::string(version) == "1.5.0") {
            const auto flags = ReceivedOfType(gateway.sim, 40);
            ASSERT_EQ(flags.size(), 1u);
            EXPECT_EQ(flags[0].substr(flags[0].size() - 12, 8),
                      std::string("\0\0\0\0\0\0\0\x05", 8));
        }
    }
}

TEST_P(FacadeLoopbackTest, EveryVersionLogsInAGatewayUser) { LogInEveryVersion(Kind::kUser); }

TEST_P(FacadeLoopbackTest, EveryVersionLogsInAnonymously) { LogInEveryVersion(Kind::kAnon); }

TEST_P(FacadeLoopbackTest, BusinessFramesGoBothWaysAndHeartbeatsAreNotPassedOn) {
    Gateway gateway(transport(), *g_rig, zor_test::LoginRig::DefaultScript());
    Client client(transport(), Kind::kUser);
    LogIn(client, gateway);
    api::SessionStateContext& context = *client.facade->context;

    const std::string out = WireFrame(kBusinessType, 100, '\x21');
    ASSERT_EQ(client.State()->Send(out.data(), static_cast<uint32_t>(out.size())), 0);
    ASSERT_TRUE(WaitUntil([&] { return !ReceivedOfType(gateway.sim, kBusinessType).empty(); }));
    EXPECT_EQ(ReceivedOfType(gateway.sim, kBusinessType)[0], out);
    EXPECT_EQ(context.tx_business_msg_nr.load(), 1u);

    const std::string in = WireFrame(kBusinessType, 3000, '\x42');
    const size_t before = client.connection_rx_hb();
    gateway.Push(in);
    gateway.Push(GatewayHeartbeat());
    ASSERT_TRUE(WaitUntil([&] { return client.Dispatched(kBusinessType) == 1; }));
    for (const auto& m : client.dispatch.messages()) {
        EXPECT_NE(m.msg_type, 0u);
        if (m.msg_type == kBusinessType) {
            EXPECT_EQ(m.bytes, in);
        }
    }
    EXPECT_EQ(context.rx_business_msg_nr.load(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return client.connection_rx_hb() > before; }));

    if (tcp()) {
        // The client's heartbeat: the exact frame, every 400 ms.
        ASSERT_TRUE(WaitUntil([&] { return ReceivedOfType(gateway.sim, 0).size() >= 2; }));
        for (const std::string& hb : ReceivedOfType(gateway.sim, 0)) {
            EXPECT_EQ(hb, GatewayHeartbeat());
        }
        // Counted once its send returned, which may be after the gateway read it.
        EXPECT_TRUE(
            WaitUntil([&] { return client.facade->connection->sent_hb_count() >= 2u; }));
    }
    EXPECT_TRUE(gateway.sim.problems().empty());
}

TEST_P(FacadeLoopbackTest, ASilentGatewayIsLeftAndTheSessionRecovers) {
    Gateway gateway(transport(), *g_rig, zor_test::LoginRig::DefaultScript());
    Client client(transport(), Kind::kUser);
    LogIn(client, gateway);

    gateway.Silence(true);
    ASSERT_TRUE(client.WaitCodes({kEstablished, kRecovering})) << log.All();
    gateway.Silence(false);
    ASSERT_TRUE(client.WaitCodes({kEstablished, kRecovering, kReestablished})) << log.All();
    EXPECT_TRUE(client.WaitState(api::kSessionEstablished));
    EXPECT_EQ(client.Codes(), (std::vector<int>{kEstablished, kRecovering, kReestablished}));

    // The timeout came first, then the disconnect, both to the Established state.
    const std::string all = log.All();
    const size_t timeout = all.find("OnEvent|Connection EventType: 6|what: Heartbeat Timeout");
    const size_t gone = all.find("OnEvent|Connection EventType: 5|what: Disconnected");
    ASSERT_NE(timeout, std::string::npos);
    ASSERT_NE(gone, std::string::npos);
    EXPECT_LT(timeout, gone);
}

TEST_P(FacadeLoopbackTest, AGatewayThatAcceptsButNeverAnswersEndsTheLoginAfterItsTries) {
    // The gateway takes the connection and then sends nothing at all. Over TCP the missing
    // heartbeats end each try; over reliable UDP the engine keeps the link alive by itself, so
    // the login's own bound of three heartbeat intervals does.
    struct Row {
        Kind kind;
        int32_t result;
    };
    std::vector<Row> rows = {{Kind::kAnon, -4}};
    // A user login over TCP fails the session on the heartbeat timeout instead.
    if (!tcp()) rows.push_back({Kind::kUser, ZORErrorCode::kFailure});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind == Kind::kAnon ? "anonymous" : "user");
        const size_t lines_before = log.Lines().size();
        Script script = zor_test::LoginRig::DefaultScript();
        script.faults = {zor_test::gateway_sim::Fault::Silence(3)};
        Gateway gateway(transport(), *g_rig, script);
        gateway.Silence(tcp());  // over reliable UDP that would refuse the connect itself
        Client client(transport(), row.kind);
        client.max_try_times = 2;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(client.Login(gateway.port()), row.result);
        // Two tries of three heartbeat intervals each, and no more: the close that ends a try
        // waits for nothing (a second timeout each would make four).
        const uint32_t timeout = 3 * client.heartbeat_milli;
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(2 * timeout));
        EXPECT_LT(took, std::chrono::milliseconds(3 * timeout));
        EXPECT_EQ(client.StateId(), api::kSessionClosed);
        EXPECT_TRUE(client.WaitCodes({kClose}));
        EXPECT_EQ(gateway.Connections().size(), 2u);
        std::string lines;
        const auto all = log.Lines();
        for (size_t i = lines_before; i < all.size(); ++i) lines += all[i].text + "\n";
        EXPECT_NE(lines.find("Establish Failure: gave up after 2 tries, the last result " +
                             std::to_string(row.result)),
                  std::string::npos)
            << lines;
        if (!tcp()) {
            EXPECT_NE(lines.find("The gateway did not answer: nothing received for " +
                                 std::to_string(timeout) + " ms"),
                      std::string::npos);
        }
    }
}

TEST_P(FacadeLoopbackTest, AGatewayRestartWhileEstablishedIsRecoveredWithTheToken) {
    Gateway gateway(transport(), *g_rig, zor_test::LoginRig::DefaultScript());
    Client client(transport(), Kind::kUser);
    LogIn(client, gateway);
    const size_t before = gateway.sim.received().size();

    gateway.Restart();
    ASSERT_TRUE(client.WaitCodes({kEstablished, kRecovering, kReestablished})) << log.All();
    EXPECT_TRUE(client.WaitState(api::kSessionEstablished));
    EXPECT_EQ(client.Codes(), (std::vector<int>{kEstablished, kRecovering, kReestablished}));
    std::vector<uint32_t> after;
    const auto received = gateway.sim.received();
    for (size_t i = before; i < received.size(); ++i) {
        if (received[i].msg_type != 0) after.push_back(received[i].msg_type);
    }
    // Token recovery, then the sync: no new login.
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], 35u);
    EXPECT_NE(std::find(after.begin(), after.end(), 5u), after.end());
    EXPECT_EQ(std::find(after.begin(), after.end(), 1u), after.end());
    EXPECT_TRUE(gateway.sim.problems().empty());

    // The recovered session carries business frames.
    const std::string out = WireFrame(kBusinessType, 10);
    EXPECT_EQ(client.State()->Send(out.data(), static_cast<uint32_t>(out.size())), 0);
    EXPECT_TRUE(WaitUntil([&] { return !ReceivedOfType(gateway.sim, kBusinessType).empty(); }));
}

// `down`: the gateway is gone; else it takes every reconnect and drops it at once.
void FacadeLoopbackTest::RecoveryGivesUp(bool down) {
    Gateway gateway(transport(), *g_rig, zor_test::LoginRig::DefaultScript());
    Client client(transport(), Kind::kAnon);
    client.max_try_times = 3;
    LogIn(client, gateway);
    const size_t lines_before = log.Lines().size();

    if (down) {
        gateway.GoDown(true);
    } else {
        gateway.sim.set_accepting(false);
        gateway.Restart();
    }
    // Each try may wait out the engine's connect timeout (a second, see loopback_rig.cc).
    ASSERT_TRUE(client.WaitCodes({kEstablished, kRecovering, kClose},
                                 kLong + client.max_try_times * std::chrono::milliseconds(1000)));
    EXPECT_TRUE(client.WaitState(api::kSessionClosed));
    EXPECT_TRUE(WaitUntil([&] {
        return client.facade->connection->status.load() == api::Connection::kStatusDisconnected;
    }));
    // Every try failed, at its connect or with the reconnect the gateway dropped (before or
    // after the token recovery went): exactly max_try_times of them.
    const auto lines = log.Lines();
    size_t tries = 0;
    for (size_t i = lines_before; i < lines.size(); ++i) {
        tries += lines[i].text == "DoRecover Connecting!";
    }
    EXPECT_EQ(tries, 3u);
    if (down) {
        gateway.GoDown(false);
    } else {
        gateway.sim.set_accepting(true);
    }

    // Closed takes a new login once the gateway is back.
    EXPECT_EQ(client.Login(gateway.port()), 0);
    EXPECT_EQ(client.StateId(), api::kSessionEstablished);
}

TEST_P(FacadeLoopbackTest, ARecoveryGivesUpAfterItsTriesWhenTheGatewayStaysDown) {
    RecoveryGivesUp(true);
}

TEST_P(FacadeLoopbackTest, ARecoveryGivesUpWhenTheGatewayKeepsRestarting) {
    RecoveryGivesUp(false);
}

TEST_P(FacadeLoopbackTest, ACloseEndsTheSessionAndTheConnection) {
    Gateway gateway(transport(), *g_rig, zor_test::LoginRig::DefaultScript());
    Client client(transport(), Kind::kUser);
    LogIn(client, gateway);
    EXPECT_EQ(client.State()->Close(), 0);
    EXPECT_EQ(client.StateId(), api::kSessionClosed);
    EXPECT_TRUE(client.WaitCodes({kEstablished, kClose}));
    EXPECT_TRUE(WaitUntil([&] { return gateway.sim.open_connections() == 0; }, kLong));
    const std::string out = WireFrame(kBusinessType, 10);
    EXPECT_EQ(client.State()->Send(out.data(), static_cast<uint32_t>(out.size())),
              ZORErrorCode::kSessionNotExist);
}

TEST_P(FacadeLoopbackTest, TwoSessionsShareTheEngineAndLiveApart) {
    Gateway gateway(transport(), *g_rig, zor_test::LoginRig::DefaultScript());
    auto first = std::make_unique<Client>(transport(), Kind::kUser);
    Client second(transport(), Kind::kAnon);
    if (tcp()) {
        EXPECT_EQ(api::impl::SharedEngineUsers(), 2);
    }
    LogIn(*first, gateway);
    LogIn(second, gateway);

    first.reset();  // a logged-in session released without a logout
    if (tcp()) {
        EXPECT_EQ(api::impl::SharedEngineUsers(), 1);
    }
    const std::string out = WireFrame(kBusinessType, 10);
    EXPECT_EQ(second.State()->Send(out.data(), static_cast<uint32_t>(out.size())), 0);
    EXPECT_TRUE(WaitUntil([&] { return !ReceivedOfType(gateway.sim, kBusinessType).empty(); }));
    EXPECT_EQ(second.StateId(), api::kSessionEstablished);
    EXPECT_EQ(second.Codes(), std::vector<int>{kEstablished});
}

INSTANTIATE_TEST_SUITE_P(Transports, FacadeLoopbackTest,
                         ::testing::Values(Transport::kTcp, Transport::kRudp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::kTcp ? "Tcp" : "ReliableUdp";
                         });

}  // namespace session_facade_loopback_test
}  // namespace zor::zovuv_ori
