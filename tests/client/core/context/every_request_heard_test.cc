// Every request the API takes hears back, against the gateway simulator on 127.0.0.1 over TCP
// and over reliable UDP: what the gateway's answer could never be delivered for is refused by
// the call itself with nothing sent (a cancel naming no order; a request of the account family
// the gateway does not serve, as its configuration answer at login says), the requests of the
// gateway's own family go out and are answered; and after a recovery gave up, Login on the same
// object logs in afresh once the gateway is back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "client/wire/orders/cancel_order.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/credit_orders.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_desk.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_req_margin_order_messages.h"
#include "zor_zovuv_ori/zor_req_margin_query_messages.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace every_request_heard_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using zz::ZORErrorCode;

constexpr uint32_t kCancelType = zor::vob::VobMsgCancelOrder_v8::kMsgType;
constexpr uint32_t kCashOrderType = zor::vob::VobMsgCashAuctionOrder_v8::kMsgType;
constexpr uint32_t kMarginOrderType = zor::vob::VobMsgCreditOrder_v8::kMsgType;
constexpr uint32_t kOrderQueryType = 3000002;

size_t Count(const sim::GatewaySimulator& gateway, uint32_t type) {
    const std::vector<uint32_t> types = gateway.received_types();
    return static_cast<size_t>(std::count(types.begin(), types.end(), type));
}

std::vector<HandlerCall> CallsNamed(const RecordingQuantHandler& app, const std::string& name) {
    std::vector<HandlerCall> out;
    for (const HandlerCall& c : app.Calls()) {
        if (c.name == name) out.push_back(c);
    }
    return out;
}

// The requests of one account family, as the application makes them.
struct Family {
    bool margin;
    // A buy of 600000 for C001: the call's result.
    zz::ZORErrorCodeType Order(zz::ZORZovuvORI& api, int64_t request_id) const {
        if (margin) {
            zz::ZORReqMarginOrderMsg* m = zz::ZORReqMarginOrderMsg::NewMessage(99);
            FillCustomerBuy(m, "600000", 10.5, 300);
            m->SetOrderType('2');
            const zz::ZORErrorCodeType code = api.ReqMarginOrder(m, request_id);
            zz::ZORReqMarginOrderMsg::DeleteMessage(m);
            return code;
        }
        zz::ZORReqCashAuctionOrderMsg* m = NewCustomerOrder("600000", 10.5, 300, '2');
        const zz::ZORErrorCodeType code = api.ReqCashAuctionOrder(m, request_id);
        zz::ZORReqCashAuctionOrderMsg::DeleteMessage(m);
        return code;
    }
    zz::ZORErrorCodeType Cancel(zz::ZORZovuvORI& api, int64_t orig, int64_t request_id) const {
        if (margin) {
            zz::ZORReqMarginCancelOrderMsg* m = zz::ZORReqMarginCancelOrderMsg::NewMessage();
            NameCustomerAccount(m);
            m->SetOrigCliOrdNo(orig);
            const zz::ZORErrorCodeType code = api.ReqMarginCancelOrder(m, request_id);
            zz::ZORReqMarginCancelOrderMsg::DeleteMessage(m);
            return code;
        }
        zz::ZORReqCashCancelOrderMsg* m = zz::ZORReqCashCancelOrderMsg::NewMessage();
        NameCustomerAccount(m);
        m->SetOrigClOrdNo(orig);
        const zz::ZORErrorCodeType code = api.ReqCashCancelOrder(m, request_id);
        zz::ZORReqCashCancelOrderMsg::DeleteMessage(m);
        return code;
    }
    zz::ZORErrorCodeType OrderQuery(zz::ZORZovuvORI& api, int64_t request_id) const {
        if (margin) {
            zz::ZORReqMarginOrderQueryMsg* m = zz::ZORReqMarginOrderQueryMsg::NewMessage();
            m->SetCustId("C001");
            const zz::ZORErrorCodeType code = api.ReqMarginOrderQuery(m, request_id);
            zz::ZORReqMarginOrderQueryMsg::DeleteMessage(m);
            return code;
        }
        zz::ZORReqCashOrderQueryMsg* m = zz::ZORReqCashOrderQueryMsg::NewMessage();
        m->SetCustId("C001");
        const zz::ZORErrorCodeType code = api.ReqCashOrderQuery(m, request_id);
        zz::ZORReqCashOrderQueryMsg::DeleteMessage(m);
        return code;
    }
    std::string OrderAnswer() const {
        return margin ? "OnRspMarginOrder" : "OnRspCashAuctionOrder";
    }
    std::string CancelAnswer() const {
        return margin ? "OnRspMarginCancelOrder" : "OnRspCashCancelOrder";
    }
    uint32_t order_type() const { return margin ? kMarginOrderType : kCashOrderType; }
};

struct Run {
    uint8_t business_abstract_type;
    Transport transport;
};
void PrintTo(const Run& run, std::ostream* os) {
    *os << "business_abstract_type " << int{run.business_abstract_type}
        << (run.transport == Transport::kTcp ? " over TCP" : " over reliable UDP");
}

// On a gateway of one family: the own family's order and cancel are answered, its cancel of
// order 0 is refused; the other family's order, cancel and order query are refused with a
// warning that names the gateway's family. Nothing refused reaches the gateway.
void OnlyAnswerableRequestsLeave(const Run& run) {
    sim::Script script = LoopbackGatewayScript();
    script.config.business_abstract_type = run.business_abstract_type;
    sim::InstallOrderDesk(script);
    ApiRig rig(script, run.transport);
    sim::GatewaySimulator& gateway = rig.gateway.sim;
    ASSERT_TRUE(rig.Start({{"log_level", "3"}}));
    RecordingQuantHandler app;
    app.Inspect<zz::ZORRspCashAuctionOrderMsg>(
        [](HandlerCall& c, const zz::ZORRspCashAuctionOrderMsg* m) {
            c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        });
    app.Inspect<zz::ZORRspMarginOrderMsg>([](HandlerCall& c, const zz::ZORRspMarginOrderMsg* m) {
        c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
    });
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_EQ(LogIn(api), 0);

    const bool margin_gateway = run.business_abstract_type >= 2;
    const Family own_family{margin_gateway};
    const Family other{!margin_gateway};

    ASSERT_EQ(own_family.Order(api, 11), 0);
    ASSERT_TRUE(
        WaitUntil([&] { return !CallsNamed(app, own_family.OrderAnswer()).empty(); }, Scaled(10s)));
    const HandlerCall answer = CallsNamed(app, own_family.OrderAnswer()).front();
    EXPECT_EQ(answer.request_id, 11);
    EXPECT_EQ(answer.error_id, 0);

    // A cancel of order 0 names no order: its refusal could never be told apart from an order's.
    EXPECT_EQ(own_family.Cancel(api, 0, 12), ZORErrorCode::kBasicFieldsError);
    EXPECT_EQ(other.Order(api, 13), ZORErrorCode::kRRejBusinessType);
    EXPECT_EQ(other.Cancel(api, std::stoll(answer.fields.at("cl_ord_no")), 14),
              ZORErrorCode::kRRejBusinessType);
    EXPECT_EQ(other.OrderQuery(api, 15), ZORErrorCode::kRRejBusinessType);

    // The own family's cancel of the filled order: the gateway's refusal reaches its callback.
    ASSERT_EQ(own_family.Cancel(api, std::stoll(answer.fields.at("cl_ord_no")), 16), 0);
    ASSERT_TRUE(WaitUntil([&] { return !CallsNamed(app, own_family.CancelAnswer()).empty(); },
                          Scaled(10s)));
    // Time for anything the refused requests would have brought.
    std::this_thread::sleep_for(Scaled(100ms));
    const std::vector<HandlerCall> cancels = CallsNamed(app, own_family.CancelAnswer());
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].request_id, 16);
    EXPECT_EQ(cancels[0].error_id, 300022);
    EXPECT_EQ(CallsNamed(app, own_family.OrderAnswer()).size(), 1u);
    EXPECT_EQ(CallsNamed(app, other.OrderAnswer()).size(), 0u);
    EXPECT_EQ(CallsNamed(app, other.CancelAnswer()).size(), 0u);

    EXPECT_EQ(Count(gateway, own_family.order_type()), 1u);
    EXPECT_EQ(Count(gateway, other.order_type()), 0u);
    EXPECT_EQ(Count(gateway, kCancelType), 1u);
    EXPECT_EQ(Count(gateway, kOrderQueryType), 0u);
    EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];

    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    const std::string log = ReadLogFile(rig.library.dir(), "common");
    EXPECT_NE(log.find("orig_cl_ord_no 0 names no order to cancel"), std::string::npos) << log;
    const std::string flavour =
        margin_gateway ? "the gateway serves margin accounts" : "the gateway serves cash accounts";
    const std::string refused =
        (margin_gateway ? "ZORReqCashAuctionOrderMsg" : "ZORReqMarginOrderMsg") +
        std::string(" refused, not sent: ") + flavour + " (business_abstract_type " +
        std::to_string(run.business_abstract_type) + ")";
    EXPECT_NE(log.find(refused), std::string::npos) << log;
}

class EveryRequestHeard : public ::testing::TestWithParam<Run> {};

TEST_P(EveryRequestHeard, WhatTheGatewayCouldNotAnswerIsRefusedBeforeSending) {
    InOwnProcess([] { OnlyAnswerableRequestsLeave(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Gateways, EveryRequestHeard,
                         ::testing::Values(Run{1, Transport::kTcp}, Run{2, Transport::kTcp},
                                           Run{1, Transport::kRudp}, Run{3, Transport::kRudp}),
                         [](const ::testing::TestParamInfo<Run>& info) {
                             return std::string(info.param.business_abstract_type >= 2 ? "Margin"
                                                                                       : "Cash") +
                                    (info.param.transport == Transport::kTcp ? "Tcp"
                                                                             : "ReliableUdp");
                         });

// The recovery runs out of tries while the gateway is away: OnLogout("Close"), every request
// refused with kSessionNotExist. Once the gateway is back, Login on the same object logs in
// again and its orders are answered.
void LoginAfterARecoveryGaveUp(Transport transport) {
    sim::Script script = LoopbackGatewayScript();
    sim::InstallOrderDesk(script);
    ApiRig rig(script, transport);
    sim::GatewaySimulator& gateway = rig.gateway.sim;
    ASSERT_TRUE(rig.Start({{"log_level", "4"},
                           {"1_max_try_times", "2"},
                           {"2_max_try_interval_milli", "20"},
                           {"3_connect_timeout_milli", "300"}}));
    RecordingQuantHandler app;
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_EQ(LogIn(api), 0);
    const Family cash{false};

    // The gateway goes away and takes no connection until it is back.
    if (transport == Transport::kTcp) {
        rig.server().Stop();
    } else {
        gateway.set_accepting(false);
        rig.gateway.Restart();
    }
    ASSERT_TRUE(WaitUntil([&] { return !CallsNamed(app, "OnLogout").empty(); }, Scaled(10s)));
    EXPECT_EQ(CallsNamed(app, "OnLogout").front().text, "Close");
    EXPECT_EQ(CallsNamed(app, "OnRecovering").size(), 1u);
    EXPECT_EQ(cash.Order(api, 21), ZORErrorCode::kSessionNotExist);

    if (transport == Transport::kTcp) {
        ASSERT_EQ(rig.server().Start(rig.gateway.port()), rig.gateway.port());
    } else {
        gateway.set_accepting(true);
    }
    ASSERT_EQ(LogIn(api), 0);
    EXPECT_EQ(CallsNamed(app, "OnLogin").size(), 2u);
    ASSERT_EQ(cash.Order(api, 22), 0);
    ASSERT_TRUE(
        WaitUntil([&] { return !CallsNamed(app, cash.OrderAnswer()).empty(); }, Scaled(10s)));
    EXPECT_EQ(CallsNamed(app, cash.OrderAnswer()).front().request_id, 22);
    EXPECT_EQ(api.Logout(), 0);
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    const std::string log = ReadLogFile(rig.library.dir(), "common");
    EXPECT_NE(log.find("Login: the session had closed"), std::string::npos) << log;
}

class LoginAfterGivingUp : public ::testing::TestWithParam<Transport> {};

TEST_P(LoginAfterGivingUp, LogsInAfreshOnceTheGatewayIsBack) {
    InOwnProcess([] { LoginAfterARecoveryGaveUp(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Transports, LoginAfterGivingUp,
                         ::testing::Values(Transport::kTcp, Transport::kRudp), TransportName);

}  // namespace every_request_heard_test
}  // namespace zor_test
