// One API object's parts against the gateway simulator on 127.0.0.1 over TCP: the login reaches
// OnLogin with the customer, the gateway's version picks the business client, a dropped
// connection gives OnRecovering and OnLogin again, Logout gives OnLogout, and no password is
// ever logged.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "client/core/facade/business_facade.h"
#include "client/session/properties_impl.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/core/facade/loopback_facade_settings.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"

namespace zor_test {
namespace {

using namespace std::chrono_literals;
using zor::zovuv_ori::BusinessFacade;
using zor::zovuv_ori::ZORLoginProperty;

gateway_sim::Script GatewayScript() {
    gateway_sim::Script s = LoopbackGatewayScript();
    return s;
}

std::vector<std::string> Names(const RecordingQuantHandler& app) {
    std::vector<std::string> out;
    for (const HandlerCall& c : app.Calls()) out.push_back(c.name + " " + c.text);
    return out;
}

TEST(FacadeEndToEnd, LoginRecoveryAndLogout) {
    gateway_sim::GatewaySimulator sim(GatewayScript());
    gateway_sim::TcpGatewayServer server(sim);
    const uint16_t port = server.Start();
    server.set_heartbeat_interval(30ms);

    zor::api::PropertiesImpl p = LoopbackFacadeProperties(port);

    CaptureLogSink log;
    CapturingRecorder recorder;
    RecordingQuantHandler app;
    BusinessFacade facade(p, &recorder, &app, 1);
    zor::zovuv_ori::ProxyClient& proxy = *facade.proxy_client();

    LoginPropertyPtr login(ZORLoginProperty::NewMessage());
    login->SetUserId("C001");
    login->SetPassword("cust-pass-7");
    login->SetLoginMode(1);
    login->SetBranchId("B01");
    std::future<int32_t> done =
        std::async(std::launch::async, [&] { return proxy.Login(login.get()); });
    ASSERT_EQ(done.wait_for(Scaled(10s)), std::future_status::ready);
    ASSERT_EQ(done.get(), 0) << log.All();
    ASSERT_TRUE(app.WaitForCalls(1, Scaled(5s)));
    EXPECT_EQ(Names(app), std::vector<std::string>{"OnLogin C001"});
    EXPECT_TRUE(sim.problems().empty()) << sim.problems()[0];
    EXPECT_EQ(proxy.GetSessionState(), 2);
    EXPECT_EQ(proxy.vob_version(), "V3.2.3.3");
    EXPECT_NE(log.All().find("Create BusinessClientV3_3_0."), std::string::npos);
    EXPECT_NE(log.All().find("Call OnLogin, desc: ZORCustomerInfo: <cust_id=C001|"),
              std::string::npos);
    ASSERT_NE(proxy.business_client(), nullptr);

    // The gateway goes away and comes back: recovery, then the customer again.
    server.Stop();
    server.Start(port);
    ASSERT_TRUE(app.WaitForCalls(3, Scaled(10s))) << log.All();
    EXPECT_EQ(Names(app), (std::vector<std::string>{"OnLogin C001", "OnRecovering Recovering",
                                                    "OnLogin C001"}))
        << log.All();

    EXPECT_EQ(proxy.Logout(), 0);
    ASSERT_TRUE(app.WaitForCalls(4, Scaled(5s))) << log.All();
    EXPECT_EQ(app.Calls().back().name, "OnLogout");

    const std::string all = log.All();
    EXPECT_EQ(all.find("cust-pass-7"), std::string::npos);
    EXPECT_EQ(all.find("gw-pass-7"), std::string::npos);
}

}  // namespace
}  // namespace zor_test
