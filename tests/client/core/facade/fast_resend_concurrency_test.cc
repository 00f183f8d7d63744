// A fast object keeps its send slot from NewMessageFast to DeleteMessage, over the kit's
// reliable-UDP engine to the FPGA peer on 127.0.0.1: sent, changed and sent again while the
// engine's copy thread follows every frame and another thread makes and deletes fast objects of
// the same API object, each send reaches the peer whole, and no other object is ever lent the
// slot. Under ThreadSanitizer the engine touching the slot after a send is a race report.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/messages/requests/cash_orders/cash_order_requests.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/client/core/facade/loopback_facade_settings.h"
#include "tests/client/core/facade/loopback_gateway.h"
#include "tests/gateway_sim/fpga_answers.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/rudp_gateway_server.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace fast_resend_concurrency_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;

const char* SlotOf(zz::ZORReqCashAuctionOrderMsg* order) {
    return static_cast<zz::ZORReqCashAuctionOrderMsgBase*>(order)->GetConstFastRecord();
}

void ResendBesideOtherObjects() {
    RecordingFpgaPeer fpga;
    ASSERT_TRUE(fpga.server.running()) << fpga.server.error();
    sim::Script script = LoopbackGatewayScript();
    AddFpgaTables(script, fpga.server.port());
    // Looked-up fields that a cleared slot would not show.
    sim::FpgaAccount& account = script.fpga_accounts.accounts[0];
    account.fund_account_idx = 4;
    account.sec_account_idx = 5;
    account.token = 0x1122334455667788;
    script.fpga_accounts.login_index = 9;
    ApiRig rig(script);
    ASSERT_TRUE(rig.Start(Overlay({{"log_level", "3"}}, FpgaObjectSettings()), {}));
    RecordingQuantHandler app;
    zz::ZORProperties own;
    own.SetValue("vob_password", kLoopbackGatewayPassword);
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_NE(api.GetInstanceId(), 0);
    ASSERT_EQ(LogIn(api, {"B01", 1}), 0);

    zz::ZORReqCashAuctionOrderMsg* order = zz::ZORReqCashAuctionOrderMsg::NewMessageFast(&api);
    ASSERT_NE(order, nullptr);
    FillCustomerBuy(order, "600000", 10.5, 100);
    const char* held = SlotOf(order);

    // Fast objects made and deleted the whole time, at least as many as the engine has send
    // buffers several times over: a slot given back to the engine would come round to them.
    constexpr int kMadeAtLeast = 400;
    std::atomic<bool> sent_all{false};
    std::atomic<int> made{0};
    std::atomic<int> lent_held{0};
    std::thread maker([&] {
        while (!sent_all.load() || made.load() < kMadeAtLeast) {
            zz::ZORReqCashAuctionOrderMsg* other =
                zz::ZORReqCashAuctionOrderMsg::NewMessageFast(&api);
            if (other != nullptr) {
                if (SlotOf(other) == held) ++lent_held;
                ++made;
            }
            zz::ZORReqCashAuctionOrderMsg::DeleteMessage(other);
        }
    });

    constexpr int kSends = 40;
    int answered = 0;
    for (int i = 0; i < kSends; ++i) {
        order->SetOrderQty(100 + i);
        const int32_t code = api.ReqCashAuctionOrderFast(order, 1000 + i);
        EXPECT_EQ(code, 0) << "send " << i;
        if (code != 0) break;
        ++answered;
        // The held record reads as the application left it.
        EXPECT_EQ(sim::ReadFpgaRequest(std::string(held, 127)).order_qty, (100 + i) * 100);
    }
    sent_all.store(true);
    maker.join();
    EXPECT_EQ(lent_held.load(), 0) << "of " << made.load() << " objects made";

    if (!WaitUntil([&] { return fpga.sim.received().size() >= size_t(answered); }, Scaled(10s))) {
        std::string ids;
        for (const sim::Received& r : fpga.sim.received())
            ids += " " + std::to_string(sim::ReadFpgaRequest(r.bytes).request_id);
        FAIL() << fpga.sim.received().size() << " of " << answered << ":" << ids;
    }
    const std::vector<sim::Received> at_peer = fpga.sim.received();
    ASSERT_EQ(at_peer.size(), size_t(kSends));
    for (int i = 0; i < kSends; ++i) {
        const std::string& bytes = at_peer[i].bytes;
        ASSERT_EQ(bytes.size(), 127u);
        const sim::FpgaRequest got = sim::ReadFpgaRequest(bytes);
        EXPECT_EQ(got.request_id, 1000 + i);
        EXPECT_EQ(got.order_qty, (100 + i) * 100);
        EXPECT_EQ(got.account_id.substr(0, 5), "A0001");
        // The looked-up fields (indexes, security, token, login index) as the tables have
        // them, and the order way.
        EXPECT_EQ(bytes.substr(4, 4), std::string("\x04\x05\x11\x00", 4)) << i;
        EXPECT_EQ(bytes.substr(101, 4), "5   ") << i;
        EXPECT_EQ(bytes.substr(113, 10),
                  std::string("\x88\x77\x66\x55\x44\x33\x22\x11\x09\x00", 10))
            << i;
    }

    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    EXPECT_EQ(api.Logout(), 0);
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    fpga.server.SetGateway(nullptr);
}

TEST(FastResend, AHeldFastObjectSentAgainAndAgainReachesThePeerWholeAndKeepsItsSlot) {
    InOwnProcess(ResendBesideOtherObjects);
}

}  // namespace fast_resend_concurrency_test
}  // namespace zor_test
