// One API object's parts against the gateway simulator on 127.0.0.1: every query that is
// answered in one message, sent through the request path, comes back to its callback with the
// request id the application gave and the error text of the answer's code; the platform-state
// subscription answers with the reject rule, and the gateway's platform-state and risk-control
// pushes reach the application. Run for cash and for margin accounts over TCP (the
// maximum-quantity answer takes its side from the account family alone), and for cash accounts
// over reliable UDP.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "client/core/facade/business_facade.h"
#include "client/errors/error_message.h"
#include "client/session/properties_impl.h"
#include "client/wire/platform_state_messages.h"
#include "client/wire/queries_cash/asset_query_messages.h"
#include "client/wire/queries_cash/fund_ex_query_messages.h"
#include "client/wire/queries_cash/fund_query_messages.h"
#include "client/wire/queries_cash/max_order_qty_messages.h"
#include "client/wire/queries_cash/order_flow_messages.h"
#include "client/wire/queries_cash/realtime_fund_messages.h"
#include "client/wire/queries_cash/trade_collect_messages.h"
#include "client/wire/queries_margin/credit_amount_messages.h"
#include "client/wire/queries_margin/fund_liability_messages.h"
#include "client/wire/queries_margin/margin_trading_private_amount_messages.h"
#include "client/wire/queries_margin/margin_useable_messages.h"
#include "client/wire/risk_control_messages.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/core/facade/loopback_facade_settings.h"
#include "tests/client/core/facade/loopback_gateway.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_req_messages.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"
#include "zor_zovuv_ori/zor_rtn_messages.h"

namespace zor_test {
namespace query_answers_end_to_end_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace vob = zor::vob;
namespace zz = zor::zovuv_ori;

// Every answer carries query result code 7 and, where it has a group, `records` records.
template <uint32_t kRecords = 0>
struct Coded {
    template <class Request, class Answer>
    void operator()(const Request&, Answer& a) const {
        a.SetQueryResultCode(7);
        if constexpr (Answer::kHasGroups) {
            for (uint32_t i = 0; i < kRecords; ++i) a.template AppendRecord<Answer::kCursorGroup>();
        }
    }
};

sim::Script GatewayScript(uint8_t business_abstract_type) {
    sim::Script s = LoopbackGatewayScript();
    s.config.business_abstract_type = business_abstract_type;

    auto& r = s.responders;
    r[3000046] =
        sim::EchoResponder<vob::VobMsgExtQueryAssetEx_v8, vob::VobMsgExtQueryResultAssetEx_v8>(
            Coded<>{});
    r[3000033] =
        sim::EchoResponder<vob::VobMsgExtQueryFundEx_v8, vob::VobMsgExtQueryResultFundEx_v8>(
            Coded<2>{});
    r[3000009] = sim::EchoResponder<vob::VobMsgExtQueryTradeCollect_v8,
                                    vob::VobExtQueryResultTradeCollect_v8>(Coded<2>{});
    r[3000013] = sim::EchoResponder<vob::VobMsgNewExtQueryMaxOrderQty_v8,
                                    vob::VobMsgExtQueryMaxOrderQtyResult_v8>(Coded<>{});
    r[3000001] = sim::EchoResponder<vob::VobMsgExtQueryMaxOrderQty_v8,
                                    vob::VobMsgExtQueryMaxOrderQtyResult_v8>(Coded<>{});
    r[3000039] = sim::EchoResponder<vob::VobMsgExtRealtimeQueryFund_v8,
                                    vob::VobMsgExtRealtimeQueryResultFund_v8>(Coded<>{});
    r[3000014] =
        sim::EchoResponder<vob::VobMsgExtQueryFund_v8, vob::VobMsgExtQueryResultFund_v8>(Coded<>{});
    r[3000107] = sim::EchoResponder<vob::VobMsgExtQueryFundLiability_v8,
                                    vob::VobMsgExtQueryResultFundLiability_v8>(Coded<>{});
    r[3000103] = sim::EchoResponder<vob::VobMsgExtQueryMarginUseable_v8,
                                    vob::VobMsgExtQueryResultMarginUseable_v8>(Coded<>{});
    r[3000128] =
        sim::EchoResponder<vob::VobMsgExtQueryMarginTradingPrivateAmountInfo_v8,
                           vob::VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8>(Coded<>{});
    // Two records of five: the answer is not complete, so no call is flagged.
    r[3000102] =
        sim::EchoResponder<vob::VobMsgExtQueryCreditAmount_v8,
                           vob::VobMsgExtQueryResultCreditAmount_v8>([](const auto& q, auto& a) {
            Coded<2>{}(q, a);
            a.SetLastIndex(1);
            a.SetTotalNum(5);
        });
    // Records with 2, 0 and 1 parameter details.
    r[3001006] =
        sim::EchoResponder<vob::VobMsgExtQueryOrderFlow_v8, vob::VobMsgExtQueryResultOrderFlow_v8>(
            [](const auto& q, auto& a) {
                Coded<>{}(q, a);
                const uint32_t details[] = {2, 0, 1};
                for (uint32_t k = 0; k < 3; ++k) {
                    a.AddOrderFlowArray();
                    for (uint32_t j = 0; j < details[k]; ++j) a.AddParameterDetailArray(k);
                }
            });
    r[8000037] = sim::EchoResponder<vob::VobMsgPlatformStatusSubscribe_v8,
                                    vob::VobMsgPlatformStateSubscribeResult_v8>(
        [](const auto&, auto& a) { a.SetUnifyErrorCode(7); });
    return s;
}

// Sends a new request of class Msg through `method` under `request_id`.
template <class Msg>
std::function<int32_t(zz::ProxyClient&, int64_t)> Ask(int32_t (zz::ProxyClient::*method)(Msg*,
                                                                                         int64_t)) {
    return [method](zz::ProxyClient& proxy, int64_t request_id) {
        Msg* msg = Msg::NewMessage();
        const int32_t result = (proxy.*method)(msg, request_id);
        Msg::DeleteMessage(msg);
        return result;
    };
}

class QueryAnswersEndToEnd : public ::testing::TestWithParam<AccountFamilyRun> {};

TEST_P(QueryAnswersEndToEnd, EachQueryAndPushReachesItsCallback) {
    const bool margin = GetParam().business_abstract_type >= 2;
    LoopbackFacade api(GetParam().transport, GatewayScript(GetParam().business_abstract_type));
    sim::GatewaySimulator& gateway = api.gateway;
    RecordingQuantHandler& app = api.app;
    const CaptureLogSink& log = api.log;
    const CapturingRecorder& recorder = api.recorder;
    zz::ProxyClient& proxy = api.proxy();
    ASSERT_TRUE(api.Login());

    const std::string max_qty =
        margin ? "OnRspMarginMaxOrderQueryResult" : "OnRspCashMaxOrderQueryResult";
    struct Row {
        std::function<int32_t(zz::ProxyClient&, int64_t)> ask;
        std::string callback;
        std::vector<bool> flags;  // is_last per call (false where the callback has none)
    };
    const std::vector<Row> rows = {
        {Ask(&zz::ProxyClient::ReqCashAssetQuery), "OnRspCashAssetQueryResult", {true}},
        {Ask(&zz::ProxyClient::ReqCashFundQuery), "OnRspCashFundQueryResult", {false, true}},
        {Ask(&zz::ProxyClient::ReqCashTradeCollectQuery),
         "OnRspCashCollectQueryResult",
         {false, true}},
        {Ask(&zz::ProxyClient::ReqCashMaxOrderQtyQuery), max_qty, {true}},
        {Ask(&zz::ProxyClient::ReqMarginMaxOrderQtyQuery), max_qty, {true}},
        {Ask(&zz::ProxyClient::ReqCashOrderFlowQuery),
         "OnRspCashOrderFlowQueryResult",
         {false, false, false, true}},
        {Ask(&zz::ProxyClient::ReqCashExtRealtimeFundQuery),
         "OnRspCashExtRealtimeFundQueryResult",
         {false}},
        {Ask(&zz::ProxyClient::ReqMarginFundQuery), "OnRspMarginFundQueryResult", {true}},
        {Ask(&zz::ProxyClient::ReqMarginExtQueryFundLiability),
         "OnRspMarginQueryFundLiabilityQueryResult",
         {true}},
        {Ask(&zz::ProxyClient::ReqExtQueryMarginUseable),
         "OnRspMarginQueryMarginUseableQueryResult",
         {true}},
        {Ask(&zz::ProxyClient::ReqMarginExtQueryCreditAmount),
         "OnRspMarginQueryCreditAmountQueryResult",
         {false, false}},
        {Ask(&zz::ProxyClient::ReqMarginTradingAvailableAmtQuery),
         "OnRspMarginTradingPrivateAmoutQueryResult",
         {true}},
    };
    size_t expected = 1;  // OnLogin
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].ask(proxy, 5000 + static_cast<int64_t>(i)), 0) << rows[i].callback;
        expected += rows[i].flags.size();
        ASSERT_TRUE(app.WaitForCalls(expected, Scaled(5s))) << rows[i].callback << log.All();
    }
    ASSERT_EQ(proxy.ReqSubsPlatFormState(7777), 0);
    ASSERT_TRUE(app.WaitForCalls(++expected, Scaled(5s))) << log.All();

    // The pushes: three platforms, then a warning.
    vob::VobMsgPlatformStatePush_v8 push;
    for (uint32_t i = 0; i < 3; ++i) {
        push.AddPlatformStatusArray();
        vob::VobPlatformStatusArray_v8::SetMarketId(push, i, static_cast<uint16_t>(101 + i));
    }
    vob::VobMsgRiskControlWarning_v8 warning;
    warning.SetCustId("C001", 4);
    const uint64_t connection = gateway.received().back().connection;
    gateway.Push(connection, std::string(push.Data(), push.Size()));
    gateway.Push(connection, std::string(warning.Data(), warning.Size()));
    expected += 4;
    ASSERT_TRUE(app.WaitForCalls(expected, Scaled(5s))) << log.All();

    const auto calls = app.Calls();
    ASSERT_EQ(calls.size(), expected);
    size_t at = 1;
    const std::string text_100007 = zz::GetErrorMessage("", 100007, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].callback);
        for (const bool flag : rows[i].flags) {
            const HandlerCall& c = calls[at++];
            EXPECT_EQ(c.name, rows[i].callback);
            EXPECT_EQ(c.request_id, 5000 + static_cast<int64_t>(i));
            EXPECT_EQ(c.error_id, 100007);
            EXPECT_EQ(c.error_msg, text_100007);
            EXPECT_EQ(c.is_last, flag);
        }
    }
    EXPECT_EQ(calls[at].name, "OnRspSubsPlatFormState");
    EXPECT_EQ(calls[at].request_id, 7777);
    EXPECT_EQ(calls[at].error_id, 300007);
    EXPECT_EQ(calls[at].error_msg, zz::GetErrorMessage("", 300007, 0));
    for (size_t k = 1; k <= 3; ++k) EXPECT_EQ(calls[at + k].name, "OnRtnPlatFormStatePushResult");
    EXPECT_EQ(calls[at + 4].name, "OnRtnCashRiskControlWarning");

    // Typed journal records: asset, both maximum quantities, real-time fund and the two credit
    // amount records under 7; the margin-trading private amount under 57.
    EXPECT_EQ(recorder.OfKind(7).size(), 6u);
    EXPECT_EQ(recorder.OfKind(57).size(), 1u);
    EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];
}

INSTANTIATE_TEST_SUITE_P(AccountFamilies, QueryAnswersEndToEnd, AccountFamilyRuns(),
                         AccountFamilyRunName);

}  // namespace query_answers_end_to_end_test
}  // namespace zor_test
