// Which failed Logins end with OnLogout("Close"), against the gateway simulator and a closed
// loopback port: every Login whose session login ran and gave up (nothing listens, no location,
// the gateway refuses the gateway user or the customer) closes the session and says so inside
// the call; a Login
// refused before any try (a location it cannot use) says nothing, nor does a Login that succeeds
// until its Logout.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/client/core/context/context_rig.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/support/recording_quant_handler.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace failed_login_test {

namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using zz::ZORErrorCode;

std::vector<HandlerCall> Named(const RecordingQuantHandler& app, const std::string& name) {
    std::vector<HandlerCall> calls;
    for (const HandlerCall& c : app.Calls()) {
        if (c.name == name) calls.push_back(c);
    }
    return calls;
}

TEST(FailedLogin, OnLogoutComesInsideEveryLoginWhoseSessionLoginGaveUp) {
    InOwnProcess([] {
        ApiRig rig(LoopbackGatewayScript());  // serves: the object logs in there afterwards
        sim::Script refusing_script = LoopbackGatewayScript();
        refusing_script.refuse_login = true;
        LoopbackGateway refusing(Transport::kTcp, refusing_script);
        ASSERT_NE(refusing.port(), 0);
        sim::Script customer_script = LoopbackGatewayScript();
        customer_script.cust_reject_code = 1;
        LoopbackGateway refusing_customer(Transport::kTcp, customer_script);
        ASSERT_NE(refusing_customer.port(), 0);
        ASSERT_TRUE(rig.Start({{"1_max_try_times", "2"},
                               {"2_max_try_interval_milli", "1"},
                               {"3_connect_timeout_milli", "1000"}}));
        struct Row {
            const char* name;
            std::string locations;
            zz::ZORErrorCodeType code;
            bool logout;
        };
        const Row rows[] = {
            {"nothing listens", "127.0.0.1:9", ZORErrorCode::kConnectFailed, true},
            {"no location", "127.0.0.1", ZORErrorCode::kNullLocation, true},
            {"the gateway refuses the gateway user", refusing.location(),
             ZORErrorCode::kEstablishFailure, true},
            // The gateway's reject code, mapped: 300000 + 1.
            {"the gateway refuses the customer", refusing_customer.location(), 300001, true},
            {"a port past 65535", "127.0.0.1:70000", ZORErrorCode::kInvalidLocation, false},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            RecordingQuantHandler app;
            zz::ZORProperties own;
            own.SetValue("locations", row.locations.c_str());
            zz::ZORZovuvORI api(&app, &own);
            ASSERT_NE(api.GetInstanceId(), 0);
            EXPECT_EQ(LogIn(api), row.code);
            // Read as Login returns: what it caused came inside the call.
            const std::vector<HandlerCall> logouts = Named(app, "OnLogout");
            ASSERT_EQ(logouts.size(), row.logout ? 1u : 0u);
            if (row.logout) EXPECT_EQ(logouts[0].text, "Close");
            EXPECT_TRUE(Named(app, "OnLogin").empty());
            EXPECT_EQ(api.Release(), 0);
            EXPECT_EQ(Named(app, "OnLogout").size(), logouts.size()) << "Release logged out";
        }
        // The gateway that serves still takes a login, and its OnLogout comes with Logout.
        RecordingQuantHandler app;
        zz::ZORProperties own;
        zz::ZORZovuvORI api(&app, &own);
        ASSERT_EQ(LogIn(api), 0);
        EXPECT_TRUE(Named(app, "OnLogout").empty());
        EXPECT_EQ(api.Logout(), 0);
        EXPECT_EQ(Named(app, "OnLogout").size(), 1u);
        EXPECT_EQ(api.Release(), 0);
        EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    });
}

}  // namespace failed_login_test
}  // namespace zor_test
