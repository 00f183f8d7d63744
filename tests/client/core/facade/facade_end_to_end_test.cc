// One API object's parts against the gateway simulator on 127.0.0.1, over TCP and over reliable
// UDP: the login reaches OnLogin with the customer, the gateway's version picks the business
// client, a dropped connection gives OnRecovering and OnLogin again, Logout gives OnLogout, and
// no password is ever logged.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "client/core/facade/business_facade.h"
#include "client/session/properties_impl.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/core/facade/loopback_facade_settings.h"
#include "tests/client/core/facade/loopback_gateway.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"

namespace zor_test {
namespace facade_end_to_end_test {

using namespace std::chrono_literals;

std::vector<std::string> Names(const RecordingQuantHandler& app) {
    std::vector<std::string> out;
    for (const HandlerCall& c : app.Calls()) out.push_back(c.name + " " + c.text);
    return out;
}

class FacadeEndToEnd : public ::testing::TestWithParam<Transport> {};

TEST_P(FacadeEndToEnd, LoginRecoveryAndLogout) {
    LoopbackFacade api(GetParam(), LoopbackGatewayScript());
    gateway_sim::GatewaySimulator& sim = api.gateway;
    const CaptureLogSink& log = api.log;
    const RecordingQuantHandler& app = api.app;
    zor::zovuv_ori::ProxyClient& proxy = api.proxy();

    ASSERT_TRUE(api.Login()) << ::testing::PrintToString(sim.log());
    EXPECT_EQ(Names(app), std::vector<std::string>{"OnLogin C001"});
    EXPECT_TRUE(sim.problems().empty()) << sim.problems()[0];
    EXPECT_EQ(proxy.GetSessionState(), 2);
    EXPECT_EQ(proxy.vob_version(), "V3.2.3.3");
    EXPECT_NE(log.All().find("Create BusinessClientV3_3_0."), std::string::npos);
    EXPECT_NE(log.All().find("Call OnLogin, desc: ZORCustomerInfo: <cust_id=C001|"),
              std::string::npos);
    ASSERT_NE(proxy.business_client(), nullptr);

    // The gateway drops the connection: recovery, then the customer again.
    api.loopback.Restart();
    ASSERT_TRUE(app.WaitForCalls(3, Scaled(10s))) << log.All();
    EXPECT_EQ(Names(app),
              (std::vector<std::string>{"OnLogin C001", "OnRecovering Recovering", "OnLogin C001"}))
        << log.All();

    EXPECT_EQ(proxy.Logout(), 0);
    ASSERT_TRUE(app.WaitForCalls(4, Scaled(5s))) << log.All();
    EXPECT_EQ(app.Calls().back().name, "OnLogout");

    const std::string all = log.All();
    EXPECT_EQ(all.find(kLoopbackCustomerPassword), std::string::npos);
    EXPECT_EQ(all.find(kLoopbackGatewayPassword), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transports, FacadeEndToEnd,
                         ::testing::Values(Transport::kTcp, Transport::kRudp), TransportName);

}  // namespace facade_end_to_end_test
}  // namespace zor_test
