// The gateway simulator's order desk as an application on margin accounts meets it, on
// 127.0.0.1 over TCP and over reliable UDP: a margin order is answered and filled (status filled) on the margin callbacks, a
// cancel of the filled order is refused with its error, and a fund transfer gets its answer.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/core/facade/business_facade.h"
#include "client/session/properties_impl.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/core/facade/loopback_facade_settings.h"
#include "tests/client/core/facade/loopback_gateway.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_desk.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_req_messages.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"
#include "zor_zovuv_ori/zor_rtn_messages.h"

namespace zor_test {
namespace order_desk_end_to_end_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;

std::vector<std::string> Names(const std::vector<HandlerCall>& calls, size_t from) {
    std::vector<std::string> out;
    for (size_t k = from; k < calls.size(); ++k) out.push_back(calls[k].name);
    return out;
}

class OrderDeskEndToEnd : public ::testing::TestWithParam<Transport> {};

TEST_P(OrderDeskEndToEnd, MarginOrdersCancelsAndTransfersAreAnsweredOnTheirCallbacks) {
    sim::Script script = LoopbackGatewayScript();
    script.config.business_abstract_type = 2;
    sim::InstallOrderDesk(script);
    LoopbackFacade api(GetParam(), script);
    sim::GatewaySimulator& gateway = api.gateway;
    RecordingQuantHandler& app = api.app;
    const CaptureLogSink& log = api.log;
    app.Inspect<zz::ZORRspMarginOrderMsg>([](HandlerCall& c, const zz::ZORRspMarginOrderMsg* m) {
        c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
    });
    app.Inspect<zz::ZORRtnMarginOrderMsg>([](HandlerCall& c, const zz::ZORRtnMarginOrderMsg* m) {
        c.fields["ord_status"] = std::to_string(m->GetOrdStatus());
        c.fields["last_qty"] = std::to_string(m->GetLastQty());
    });
    zz::ProxyClient& proxy = api.proxy();
    ASSERT_TRUE(api.Login());

    // A margin trade order: its answer, the return of the acknowledgement, the whole fill.
    zz::ZORReqMarginOrderMsg* order = zz::ZORReqMarginOrderMsg::NewMessage(99);
    FillCustomerBuy(order, "600000", 10.5, 300);
    order->SetOrderType('2');
    ASSERT_EQ(proxy.ReqMarginOrder(order, 31), 0);
    zz::ZORReqMarginOrderMsg::DeleteMessage(order);
    ASSERT_TRUE(app.WaitForCalls(4, Scaled(10s))) << log.All();
    std::vector<HandlerCall> calls = app.Calls();
    ASSERT_EQ(Names(calls, 1), (std::vector<std::string>{"OnRspMarginOrder", "OnRtnMarginOrder",
                                                         "OnRtnMarginOrder"}));
    EXPECT_EQ(calls[1].request_id, 31);
    EXPECT_EQ(calls[1].error_id, 0);
    EXPECT_EQ(calls[2].fields.at("ord_status"), "0");
    EXPECT_EQ(calls[3].fields.at("ord_status"), "2");
    EXPECT_EQ(calls[3].fields.at("last_qty"), std::to_string(300.0));

    // Nothing left to cancel: refused, then the cancel's own return.
    zz::ZORReqMarginCancelOrderMsg* cancel = zz::ZORReqMarginCancelOrderMsg::NewMessage();
    NameCustomerAccount(cancel);
    cancel->SetOrigCliOrdNo(std::stoll(calls[1].fields.at("cl_ord_no")));
    ASSERT_EQ(proxy.ReqMarginCancelOrder(cancel, 32), 0);
    zz::ZORReqMarginCancelOrderMsg::DeleteMessage(cancel);
    ASSERT_TRUE(app.WaitForCalls(6, Scaled(10s))) << log.All();
    calls = app.Calls();
    ASSERT_EQ(Names(calls, 4),
              (std::vector<std::string>{"OnRspMarginCancelOrder", "OnRtnMarginOrder"}));
    EXPECT_EQ(calls[4].request_id, 32);
    EXPECT_EQ(calls[4].error_id, 300022);
    EXPECT_EQ(calls[4].error_msg, "无法撤单");

    // A transfer: its answer under its request id, without error.
    zz::ZORReqMarginExtFundTransferOtherMsg* transfer =
        zz::ZORReqMarginExtFundTransferOtherMsg::NewMessage();
    transfer->SetCustId("C001");
    ASSERT_EQ(proxy.ReqMarginExtFundTransferOther(transfer, 33), 0);
    zz::ZORReqMarginExtFundTransferOtherMsg::DeleteMessage(transfer);
    ASSERT_TRUE(app.WaitForCalls(7, Scaled(10s))) << log.All();
    calls = app.Calls();
    EXPECT_EQ(calls[6].name, "OnRspMarginExtFundTransferResultOther");
    EXPECT_EQ(calls[6].request_id, 33);
    EXPECT_EQ(calls[6].error_id, 0);
    EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];
}

INSTANTIATE_TEST_SUITE_P(Transports, OrderDeskEndToEnd,
                         ::testing::Values(Transport::kTcp, Transport::kRudp), TransportName);

}  // namespace order_desk_end_to_end_test
}  // namespace zor_test
