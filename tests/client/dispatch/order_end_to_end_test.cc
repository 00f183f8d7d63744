// An order through a real session on 127.0.0.1: the simulator acknowledges it under the
// client_seq_id it received and fills it; the application sees its response (request id,
// error, the order's fields), the plain return and the fill's return.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/execution_report_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/client/session/facade_rig.h"
#include "tests/client/session/login_rig.h"
#include "tests/client/session/tcp_loopback.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"
#include "zor_zovuv_ori/zor_rtn_messages.h"

namespace zor_test {
namespace order_end_to_end_test {

namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;

// The limit for the wait on the callbacks, put through Scaled instead of being used as a fixed 5
// s.
std::chrono::milliseconds Long() { return Scaled(std::chrono::milliseconds(5000)); }

// One loopback rig serves the suite's runs over both transports; the gateway, the client and the
// handler are made anew for each case inside the test.
class OrderEndToEnd : public ::testing::TestWithParam<Transport> {
protected:
    static void SetUpTestSuite() { rig_ = new LoopbackRig; }
    static void TearDownTestSuite() {
        delete rig_;
        // Cleared after the delete so the static pointer never refers to a destroyed rig if the
        // suite is set up again.
        rig_ = nullptr;
    }
    static LoopbackRig* rig_;
};
LoopbackRig* OrderEndToEnd::rig_ = nullptr;

TEST_P(OrderEndToEnd, AnOrderIsAnsweredThenReturnedThenFilled) {
    struct Case {
        uint16_t reject_code;
        const char* reject_text;
        int32_t error_id;
        const char* error_msg;
    };
    // The first case is accepted. In the second, code 100 with text "90005" must give 390005,
    // which fits 300000 plus the number in the text.
    for (const Case& c : {Case{0, "", 0, "成功"}, Case{100, "90005", 390005, "报盘方式错误"}}) {
        SCOPED_TRACE(c.error_id);
        sim::Script script = LoginRig::DefaultScript();
        script.config = {0, 0};  // cash accounts
        // The responder is chosen by message type, and captures c by value, so it does not depend
        // on the loop variable while the session runs.
        script.responders[1001001] = sim::OrderResponder<zor::vob::VobMsgCashAuctionOrder_v8>(
            [c](const sim::OrderFacts& o) {
                sim::AckFacts ack;
                ack.reject_reason_code = c.reject_code;
                ack.ord_rej_reason = c.reject_text;
                sim::FillFacts fill;
                fill.exec_id = "E1";
                fill.last_px = 105000;
                fill.last_qty = 20000;
                // The order matters: the acknowledgement gives the response and the first return,
                // and the report gives the second return, which makes the three calls checked
                // below.
                return std::vector<std::string>{
                    sim::OrderStatusAck(o, ack),
                    sim::ExecutionReport<zor::vob::VobMsgCashAuctionTradeER_v8>(o, fill)};
            });
        FacadeGateway gateway(GetParam(), *rig_, script);
        DispatchRig dispatch;
        // The fields are copied out during the callback, so the checks later read the recorded
        // call and not the message.
        dispatch.app.Inspect<zz::ZORRspCashAuctionOrderMsg>(
            [](HandlerCall& call, const zz::ZORRspCashAuctionOrderMsg* m) {
                call.fields["cust_id"] = m->GetCustId();
                call.fields["security_id"] = m->GetSecurityId();
                call.fields["price"] = std::to_string(m->GetPrice());
                call.fields["order_qty"] = std::to_string(m->GetOrderQty());
            });
        dispatch.app.Inspect<zz::ZORRtnCashAuctionOrderMsg>(
            [](HandlerCall& call, const zz::ZORRtnCashAuctionOrderMsg* m) {
                call.fields["last_px"] = std::to_string(m->GetLastPx());
                call.fields["last_qty"] = std::to_string(m->GetLastQty());
            });
        // Declared after the gateway and the dispatch rig, so it is destroyed before them; it
        // holds a pointer to the rig's handler, which must outlive it.
        FacadeClient client(GetParam(), Kind::kUser, *rig_, &dispatch.handler);
        ASSERT_EQ(client.Login(gateway.port()), 0);

        // The order as the order mode sends it, its record kept first.
        const int64_t seq = (int64_t{7} << 32) | 3;
        OrderRecordFacts kept;
        kept.request_id = 4242;
        // Must come before Send. The acknowledgement is matched to this record, and without it a
        // cash order gets no response and no return, so a fast answer could be lost.
        dispatch.services.SaveOrder(seq, kept);
        zor::vob::VobMsgCashAuctionOrder_v8 order;
        order.SetBusinessType(1);
        order.SetSecurityId("600000", 6);
        order.SetMarketId(101);
        order.SetCustId("C001", 4);
        order.SetSide('1');
        // The wire price has four decimals, so 101000 is 10.1 for the application.
        order.SetPrice(101000);
        // The wire quantity has two decimals, so 30000 is 300 for the application.
        order.SetOrderQty(30000);
        order.SetClientSeqId(seq);
        ASSERT_EQ(client.Send(std::string(order.Data(), order.Size())), 0);

        ASSERT_TRUE(dispatch.app.WaitForCalls(3, Long()));
        const auto calls = dispatch.app.Calls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].name, "OnRspCashAuctionOrder");
        // The request id travels only in the kept record, never in the order, so 4242 shows that
        // the record was found by its sequence number.
        EXPECT_EQ(calls[0].request_id, 4242);
        EXPECT_EQ(calls[0].error_id, c.error_id);
        EXPECT_EQ(calls[0].error_msg, c.error_msg);
        EXPECT_EQ(calls[0].fields.at("cust_id"), "C001");
        EXPECT_EQ(calls[0].fields.at("security_id"), "600000");
        // Both sides are text with six decimals, so the comparison does not depend on the last
        // bits of the division.
        EXPECT_EQ(calls[0].fields.at("price"), std::to_string(10.1));
        EXPECT_EQ(calls[0].fields.at("order_qty"), std::to_string(300.0));
        EXPECT_EQ(calls[1].name, "OnRtnCashAuctionOrder");
        // This return comes from the acknowledgement, which carries no fill, so its last quantity
        // is 0; the fill's 20000 appears as 200 in the next one.
        EXPECT_EQ(calls[1].fields.at("last_qty"), std::to_string(0.0));
        EXPECT_EQ(calls[2].name, "OnRtnCashAuctionOrder");
        EXPECT_EQ(calls[2].fields.at("last_px"), std::to_string(10.5));
        EXPECT_EQ(calls[2].fields.at("last_qty"), std::to_string(200.0));
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, OrderEndToEnd,
                         ::testing::Values(Transport::kTcp, Transport::kRudp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::kTcp ? "Tcp" : "Rudp";
                         });

}  // namespace order_end_to_end_test
}  // namespace zor_test
