// What an application may call from the OnLogin of its first Login, which runs inside that
// Login, against the gateway simulator: the object is logged in only once Login has returned,
// so requests and Logout answer kNotLogin there while the session queries work; after Login
// the same request goes out.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "tests/client/core/context/context_rig.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_desk.h"
#include "tests/support/recording_quant_handler.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace first_login_callback_test {

namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using zz::ZORErrorCode;

zz::ZORErrorCodeType SendOrder(zz::ZORZovuvORI& api, int64_t id) {
    zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.5, 100, 'a');
    const zz::ZORErrorCodeType code = api.ReqCashAuctionOrder(order, id);
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    return code;
}

// Tries the calls inside the first OnLogin.
class TryingHandler : public RecordingQuantHandler {
public:
    std::atomic<zz::ZORZovuvORI*> api{nullptr};
    std::atomic<int32_t> order{1};
    std::atomic<int32_t> logout{1};
    std::atomic<bool> customer{false};
    std::atomic<bool> connection{false};

private:
    void Recorded(const std::string& name) override {
        if (name != "OnLogin") return;
        zz::ZORZovuvORI* target = api.exchange(nullptr);
        if (target == nullptr) return;
        order = SendOrder(*target, 5);
        logout = target->Logout();
        customer = target->GetCustomerInfo("") != nullptr;
        connection = target->GetConnectionInfo() != nullptr;
    }
};

TEST(FirstLoginCallback, RequestsAndLogoutAnswerNotLoginUntilLoginReturns) {
    InOwnProcess([] {
        sim::Script script = LoopbackGatewayScript();
        sim::InstallOrderDesk(script, sim::DeskRules{});
        ApiRig rig(std::move(script));
        ASSERT_TRUE(rig.Start({{"log_level", "4"}}));

        TryingHandler app;
        zz::ZORProperties own;
        zz::ZORZovuvORI api(&app, &own);
        app.api = &api;
        ASSERT_EQ(LogIn(api), 0);
        EXPECT_EQ(app.order.load(), ZORErrorCode::kNotLogin);
        EXPECT_EQ(app.logout.load(), ZORErrorCode::kNotLogin);
        EXPECT_TRUE(app.customer.load());
        EXPECT_TRUE(app.connection.load());

        EXPECT_EQ(SendOrder(api, 6), 0);
        EXPECT_EQ(api.Release(), 0);
        EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    });
}

}  // namespace first_login_callback_test
}  // namespace zor_test
