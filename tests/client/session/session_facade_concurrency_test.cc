// A session built by the facade under concurrent use on 127.0.0.1: application threads sending
// on an established session while heartbeats flow, and a session released while its gateway
// drops it and the recovery starts.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/session/transport/tcp_direct_engine.h"
#include "client/wire/codec.h"
#include "tests/client/session/facade_rig.h"
#include "tests/client/session/login_rig.h"
#include "tests/client/session/tcp_loopback.h"

namespace zor::zovuv_ori {
namespace session_facade_concurrency_test {

using zor_test::FacadeClient;
using zor_test::FacadeGateway;
using zor_test::Kind;
using zor_test::Transport;
using zor_test::WaitUntil;

constexpr uint32_t kBusinessType = 8000001;

class FacadeConcurrencyTest : public ::testing::TestWithParam<Transport> {
protected:
    static void SetUpTestSuite() { rig = new zor_test::LoopbackRig; }
    static void TearDownTestSuite() {
        delete rig;
        rig = nullptr;
    }
    void TearDown() override { EXPECT_EQ(api::impl::SharedEngineUsers(), 0); }

    static zor_test::LoopbackRig* rig;
};

zor_test::LoopbackRig* FacadeConcurrencyTest::rig = nullptr;

TEST_P(FacadeConcurrencyTest, ApplicationThreadsSendTogetherAndEveryFrameArrivesInItsOrder) {
    FacadeGateway gateway(GetParam(), *rig, zor_test::LoginRig::DefaultScript());
    FacadeClient client(GetParam(), Kind::kUser, *rig);
    ASSERT_EQ(client.Login(gateway.port()), 0);

    constexpr int kThreads = 4;
    constexpr uint32_t kEach = 100;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (uint32_t i = 0; i < kEach; ++i) {
                // Thread and sequence in the body, so the gateway can check each thread's order.
                std::string frame = zor_test::WireFrame(kBusinessType, 8, static_cast<char>(t));
                vob::StoreBE<uint32_t>(frame.data() + 20, i);
                // A full queue or window refuses without waiting: try again.
                while (client.Send(frame) != 0) std::this_thread::yield();
            }
        });
    }
    for (auto& s : senders) s.join();

    ASSERT_TRUE(WaitUntil(
        [&] {
            return zor_test::ReceivedOfType(gateway.sim, kBusinessType).size() == kThreads * kEach;
        },
        zor_test::kFacadeWait));
    std::map<char, uint32_t> next;
    for (const std::string& frame : zor_test::ReceivedOfType(gateway.sim, kBusinessType)) {
        ASSERT_EQ(frame.size(), 28u);
        EXPECT_EQ(vob::LoadBE<uint32_t>(frame.data() + 20), next[frame[16]]++);
    }
    EXPECT_EQ(client.facade->context->tx_business_msg_nr.load(), kThreads * kEach);
    EXPECT_TRUE(gateway.sim.problems().empty());
    EXPECT_EQ(client.StateId(), api::kSessionEstablished);
}

TEST_P(FacadeConcurrencyTest, ASessionReleasedWhileItsGatewayDropsItGoesQuietly) {
    FacadeGateway gateway(GetParam(), *rig, zor_test::LoginRig::DefaultScript());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto client = std::make_unique<FacadeClient>(GetParam(), Kind::kAnon, *rig);
        ASSERT_EQ(client->Login(gateway.port()), 0);
        gateway.Restart();
        // The drop, the recovery and the release race one another.
        if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10 * round));
        client.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, FacadeConcurrencyTest,
                         ::testing::Values(Transport::kTcp, Transport::kRudp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::kTcp ? "Tcp" : "ReliableUdp";
                         });

}  // namespace session_facade_concurrency_test
}  // namespace zor::zovuv_ori
