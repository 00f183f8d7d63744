// Fast objects made and deleted beside Release: NewMessageFast reads the object's slot pool and
// borrows a send slot of its FPGA connection, DeleteMessage gives the slot back; both run on
// application threads while another thread releases the object and the connection goes.
// Neither may reach the pool or the connection once they are freed: after Release a fast object
// can no longer be made, and one deleted then gives its slot back to no one.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
namespace fast_release_concurrency_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;

void FastObjectsBesideRelease() {
    RecordingFpgaPeer fpga;
    ASSERT_TRUE(fpga.server.running()) << fpga.server.error();
    sim::Script script = LoopbackGatewayScript();
    AddFpgaTables(script, fpga.server.port());
    ApiRig rig(script);
    ASSERT_TRUE(rig.Start(Overlay({{"log_level", "3"}}, FpgaObjectSettings()), {}));
    RecordingQuantHandler app;
    zz::ZORProperties own;
    own.SetValue("vob_password", kLoopbackGatewayPassword);
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_NE(api.GetInstanceId(), 0);
    ASSERT_EQ(LogIn(api, {"B01", 1}), 0);
    zz::ZORReqCashAuctionOrderMsg* first = zz::ZORReqCashAuctionOrderMsg::NewMessageFast(&api);
    ASSERT_NE(first, nullptr) << "no send slot before the Release";
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(first);

    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::vector<std::thread> makers;
    for (int t = 0; t < 3; ++t) {
        makers.emplace_back([&] {
            while (!stop.load()) {
                zz::ZORReqCashAuctionOrderMsg* order =
                    zz::ZORReqCashAuctionOrderMsg::NewMessageFast(&api);
                zz::ZORReqCashCancelOrderMsg* cancel =
                    zz::ZORReqCashCancelOrderMsg::NewMessageFast(&api);
                if (order != nullptr) ++made;
                zz::ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
                zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
            }
        });
    }
    zor_test::WaitWhileProgressing([&] { return made.load() >= 100; },
                                   [&] { return made.load(); }, 5000ms);
    EXPECT_GE(made.load(), 100);
    // One object kept across the Release: deleted after it, it gives its slot back to no one.
    zz::ZORReqCashAuctionOrderMsg* kept = zz::ZORReqCashAuctionOrderMsg::NewMessageFast(&api);
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORReqCashAuctionOrderMsg::NewMessageFast(&api), nullptr);
    std::this_thread::sleep_for(5ms);
    stop = true;
    for (std::thread& t : makers) t.join();
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(kept);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    fpga.server.SetGateway(nullptr);
}

TEST(FastRelease, FastObjectsMadeAndDeletedBesideReleaseNeverReachWhatItFreed) {
    InOwnProcess(FastObjectsBesideRelease);
}

}  // namespace fast_release_concurrency_test
}  // namespace zor_test
