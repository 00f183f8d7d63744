// Objects made and released again and again in one process, over reliable UDP and over TCP,
// as a strategy host does every day: construct, Login, 10 orders, Logout, Release, delete
// (journal off). The heap the process holds does not grow with them. Over reliable UDP a
// closed connection's record lives on in the shared engine for the close messages, seconds
// after its object is gone, and records are reused: what each holds is what a churn costs.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/heap_count.h"
#include "tests/support/recording_quant_handler.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace object_churn_test {

namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;

// One object's day: false when a step failed.
::testing::AssertionResult Cycle() {
    RecordingQuantHandler app;
    zz::ZORProperties own;
    auto* api = new zz::ZORZovuvORI(&app, &own);
    const zz::ZORErrorCodeType login = LogIn(*api);
    if (login != 0) {
        delete api;
        return ::testing::AssertionFailure() << "Login gave " << login;
    }
    zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
    for (int64_t id = 1; id <= 10; ++id) api->ReqCashAuctionOrder(order, id);
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    const zz::ZORErrorCodeType logout = api->Logout();
    const zz::ZORErrorCodeType release = api->Release();
    delete api;
    if (logout != 0 || release != 0) {
        return ::testing::AssertionFailure() << "Logout gave " << logout << ", Release " << release;
    }
    return ::testing::AssertionSuccess();
}

class ObjectChurn : public ::testing::TestWithParam<Transport> {};

TEST_P(ObjectChurn, ObjectsMadeAndReleasedAgainAndAgainLeaveTheHeapWhereItWas) {
    ASSERT_GE(HeapCount::LiveBytes(), 0) << "needs a sanitizer runtime's heap count";
    const Transport transport = GetParam();
    InOwnProcess([transport] {
        ApiRig rig(AcknowledgingGatewayScript(), transport);
        ASSERT_TRUE(rig.Start({{"log_level", "4"}, {"is_enable_io_log", "0"}}));
        // The first objects set up what the process keeps for good (the engine, the logs).
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(Cycle());
        constexpr int kCycles = 20;
        const int64_t before = HeapCount::LiveBytes();
        for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(Cycle()) << "cycle " << i;
        const int64_t per_cycle = (HeapCount::LiveBytes() - before) / kCycles;
        // What stays per object: its endpoint, which an application may still hold while the
        // engine lives, its handlers, and what the test's own simulator records of it (a few
        // kilobytes); a connection's receive buffers are not among it.
        EXPECT_LT(per_cycle, 64 * 1024) << "bytes per cycle";
        EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Transports, ObjectChurn, ::testing::Values(Transport::kRudp, Transport::kTcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::kTcp ? "Tcp" : "ReliableUdp";
                         });

}  // namespace object_churn_test
}  // namespace zor_test
