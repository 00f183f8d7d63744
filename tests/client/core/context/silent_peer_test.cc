// A peer that falls silent (its host stopped or crashed) is noticed after the heartbeat timeout
// the settings give, three heartbeat intervals, whichever transport or channel it is on: the
// gateway over TCP or over reliable UDP (three `5_heartbeat_interval_milli`), and the FPGA
// channel (three `1_fpga_heartbeat_milli`), whose end ends the gateway connection too. The
// session then recovers: OnRecovering comes that long after the silence began, on the
// connection the login made and again on the one the recovery made. Silence is a path that
// drops everything (reliable UDP) or a gateway that stops its heartbeats (TCP).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/client/core/context/context_rig.h"
#include "tests/gateway_sim/rudp_gateway_server.h"
#include "tests/support/lossy_udp_relay.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace silent_peer_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using Clock = std::chrono::steady_clock;

enum class Silent { kTcpGateway, kReliableUdpGateway, kFpgaChannel };

struct Row {
    const char* name;
    Silent silent;
};

const Row kRows[] = {
    {"TcpGateway", Silent::kTcpGateway},
    {"ReliableUdpGateway", Silent::kReliableUdpGateway},
    {"FpgaChannel", Silent::kFpgaChannel},
};

// The FPGA peer on 127.0.0.1, behind a path that can fall silent.
struct FpgaPeer : RecordingFpgaPeer {
    FpgaPeer() : path(server.port()) {}
    LossyUdpRelay path;
};

// What OnRecovering's time after the silence is measured against.
void NoticedAfterThreeIntervals(const Row& row) {
    // Apart from each other and from the engines' own timeouts (the library's reliable-UDP
    // engine waits 5 s of its own): which of them governs shows.
    const std::chrono::milliseconds gateway_interval = Scaled(400ms);
    const std::chrono::milliseconds fpga_interval = Scaled(300ms);
    const bool fpga = row.silent == Silent::kFpgaChannel;
    const bool rudp = row.silent == Silent::kReliableUdpGateway;
    std::unique_ptr<FpgaPeer> peer;
    sim::Script script = LoopbackGatewayScript();
    if (fpga) {
        peer = std::make_unique<FpgaPeer>();
        ASSERT_TRUE(peer->server.running()) << peer->server.error();
        AddFpgaTables(script, peer->path.port());
    }
    ApiRig rig(std::move(script), rudp ? Transport::kRudp : Transport::kTcp);
    Settings settings = {{"log_level", "4"},
                         {"5_heartbeat_interval_milli", std::to_string(gateway_interval.count())}};
    std::unique_ptr<LossyUdpRelay> gateway_path;
    if (rudp) {
        gateway_path = std::make_unique<LossyUdpRelay>(rig.gateway.rudp()->port());
        settings.push_back({"locations", "127.0.0.1:" + std::to_string(gateway_path->port())});
    }
    if (fpga) {
        settings = Overlay(Overlay(settings, FpgaObjectSettings()),
                           {{"1_fpga_heartbeat_milli", std::to_string(fpga_interval.count())}});
    }
    ASSERT_TRUE(rig.Start(settings));
    RecordingQuantHandler app;
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_EQ(LogIn(api, {"B01", fpga ? 1 : 0}), 0);
    ASSERT_TRUE(app.WaitForCalls(1, Scaled(5s)));

    const auto count = [&](const char* name) {
        size_t n = 0;
        for (const HandlerCall& c : app.Calls()) n += c.name == name ? 1 : 0;
        return n;
    };
    const auto silence = [&](bool on) {
        switch (row.silent) {
            case Silent::kTcpGateway: rig.server().set_heartbeat_interval(on ? 0ms : 30ms); break;
            case Silent::kReliableUdpGateway: gateway_path->SetBlackhole(on); break;
            case Silent::kFpgaChannel: peer->path.SetBlackhole(on); break;
        }
    };
    const std::chrono::milliseconds timeout = 3 * (fpga ? fpga_interval : gateway_interval);
    // On the connection the login made, then on the one the recovery made.
    for (size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "after the login" : "after the recovery");
        const Clock::time_point silent = Clock::now();
        silence(true);
        const Clock::time_point limit = silent + timeout + Scaled(3s);
        while (count("OnRecovering") < round && Clock::now() < limit) {
            std::this_thread::sleep_for(1ms);
        }
        const auto noticed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - silent);
        ASSERT_EQ(count("OnRecovering"), round)
            << "no OnRecovering " << noticed.count() << " ms after the silence; the timeout is "
            << timeout.count() << " ms";
        // The last heartbeat came a few milliseconds before the silence.
        EXPECT_GE(noticed, timeout - 50ms) << "timeout " << timeout.count() << " ms";
        EXPECT_LT(noticed, timeout + Scaled(1s)) << "timeout " << timeout.count() << " ms";
        silence(false);
        const Clock::time_point back = Clock::now() + Scaled(10s);
        while (count("OnLogin") < round + 1 && Clock::now() < back) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(count("OnLogin"), round + 1) << "not recovered";
    }
    EXPECT_EQ(api.Release(), 0);
}

class SilentPeer : public ::testing::TestWithParam<int> {};

TEST_P(SilentPeer, IsNoticedAfterThreeOfItsHeartbeatIntervals) {
    const Row& row = kRows[GetParam()];
    InOwnProcess([&] { NoticedAfterThreeIntervals(row); });
}

INSTANTIATE_TEST_SUITE_P(Peers, SilentPeer, ::testing::Range(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kRows[info.param].name);
                         });

}  // namespace silent_peer_test
}  // namespace zor_test
