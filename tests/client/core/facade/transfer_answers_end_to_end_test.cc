// One API object's parts against the gateway simulator on 127.0.0.1, over TCP (cash and margin
// accounts) and over reliable UDP (cash accounts). Every transfer and the external repayment,
// sent through the request path, is answered by its callback with the request id the
// application gave (kept under a generated number for the bank-securities transfer and the
// repayment, carried as client_seq_id by the others) and the error of its rule: 200005 unified,
// 100005 query, 300005 reject. Then the gateway's business rejections of an order, a kept
// transfer and a paged query come back as those requests' own answers, over both transports.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "client/core/facade/business_facade.h"
#include "client/errors/error_message.h"
#include "client/session/properties_impl.h"
#include "client/wire/orders/repo_auction_order.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "client/wire/transfers/ext_fund_transfer_messages.h"
#include "client/wire/transfers/ext_repay_messages.h"
#include "client/wire/transfers/ext_share_transfer_messages.h"
#include "client/wire/transfers/te_crdbuy_amount_messages.h"
#include "client/wire/transfers/te_credit_amount_messages.h"
#include "client/wire/transfers/te_fund_messages.h"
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

namespace zor_test {
namespace transfer_answers_end_to_end_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace vob = zor::vob;
namespace zz = zor::zovuv_ori;

// Each test fills a script of responders keyed by message type, starts a LoopbackFacade on it,
// logs in, sends requests through `api.proxy()` and compares the callbacks recorded in `api.app`.
// The script has to be complete before the facade is built, and the Inspect hooks must be set
// before the answers they copy fields from arrive. Login itself records one callback, so the
// answers start at index 1. Each request waits for its answer before the next is sent, which keeps
// the recorded order equal to the sending order.
constexpr int64_t kTransactTime = 20261217093000123;

sim::Script GatewayScript(uint8_t business_abstract_type) {
    sim::Script s = LoopbackGatewayScript();
    // Selects the account family the simulated gateway reports; the transfer test treats values of
    // 2 and above as margin.
    s.config.business_abstract_type = business_abstract_type;
    return s;
}

// Answers every transfer with code 5 in the field its answer carries.
void AnswerTransfers(sim::Script& s) {
    // Each responder below changes only the error field of its answer. The code is the same 5
    // throughout, so the difference between 200005, 100005 and 300005 seen by the application
    // comes from the client's rule for that message.
    auto& r = s.responders;
    r[8100001] = sim::EchoResponder<vob::VobExternalInsTETransFundReq_v8,
                                    vob::VobExternalInsTETransFundResp_v8>(
        [](const auto&, auto& a) { a.SetExternalInsErrorCode(5); });
    // The same reject reason field as in the fund transfer below, but here 5 must become 100005
    // and there 300005. The field's name alone does not decide the rule.
    r[8000044] = sim::EchoResponder<vob::VobMsgCashBankSecuritiesFundTransfer_v8,
                                    vob::VobMsgCashBankSecuritiesFundTransferResult_v8>(
        [](const auto&, auto& a) { a.SetRejectReasonCode(5); });
    r[8000009] =
        sim::EchoResponder<vob::VobMsgExtFundTransfer_v8, vob::VobMsgExtFundTransferResult_v8>(
            [](const auto&, auto& a) { a.SetRejectReasonCode(5); });
    r[8000106] = sim::EchoResponder<vob::VobMsgExtRepay_v8, vob::VobMsgExtRepayResult_v8>(
        [](const auto&, auto& a) { a.SetRejectReasonCode(5); });
    // This answer and the next carry a unify error code, which the client must report as 200005,
    // like the external fund answer with its differently named field.
    r[8000034] = sim::EchoResponder<vob::VobExternalInsTETransCrdbuyAmountReq_v8,
                                    vob::VobExternalInsTETransCrdbuyAmountResp_v8>(
        [](const auto&, auto& a) { a.SetUnifyErrorCode(5); });
    r[8000032] = sim::EchoResponder<vob::VobExternalInsTETransCreditAmountReq_v8,
                                    vob::VobExternalInsTETransCreditAmountResp_v8>(
        [](const auto&, auto& a) { a.SetUnifyErrorCode(5); });
    // A reject reason again, reported by the 100005 rule like the bank-securities transfer.
    r[8000020] = sim::EchoResponder<vob::VobMsgExternalShareTransfer_v8,
                                    vob::VobMsgExternalShareTransferResult_v8>(
        [](const auto&, auto& a) { a.SetRejectReasonCode(5); });
}

// Rejects every request of Request's type with code 46.
template <class Request>
sim::Responder Reject() {
    return [](const std::string& frame) -> std::vector<std::string> {
        // The request is decoded from the raw frame because the rejection has to repeat its
        // sequence number.
        const Request request(frame.data(), static_cast<uint32_t>(frame.size()));
        sim::Rejection r;
        // The rejected type and the sequence number together let the client find which request was
        // refused; with either one wrong, the answer could not be matched to it.
        r.rejected_type = Request::kMsgType;
        r.reject_reason_code = 46;
        r.client_seq_id = request.GetClientSeqId();
        r.transact_time = kTransactTime;
        r.text = "refused";
        return {sim::BizRejection(r)};
    };
}

// Turns a request method of ProxyClient into a callable for the table below. Msg is deduced from
// the method's signature, so a row names only the method. It suits requests that need no more than
// a customer id.
template <class Msg>
std::function<int32_t(zz::ProxyClient&, int64_t)> Ask(int32_t (zz::ProxyClient::*method)(Msg*,
                                                                                         int64_t)) {
    // The method pointer is captured by value, so the callable stays valid after Ask has returned.
    return [method](zz::ProxyClient& proxy, int64_t request_id) {
        Msg* msg = Msg::NewMessage();
        msg->SetCustId("C001");
        const int32_t result = (proxy.*method)(msg, request_id);
        // Deleted as soon as the request method returns, whether or not it was accepted, so the
        // answer cannot depend on the application's message still being there.
        Msg::DeleteMessage(msg);
        return result;
    };
}

class TransferAnswersEndToEnd : public ::testing::TestWithParam<AccountFamilyRun> {};

TEST_P(TransferAnswersEndToEnd, EachTransferIsAnsweredWithItsRequestIdAndErrorRule) {
    // Decides which callback names are expected below; the requests sent are the same for both
    // families.
    const bool margin = GetParam().business_abstract_type >= 2;
    sim::Script script = GatewayScript(GetParam().business_abstract_type);
    AnswerTransfers(script);
    LoopbackFacade api(GetParam().transport, script);
    // The fields are copied into the recorded call while the callback runs, so the later checks do
    // not need the message itself.
    api.app.Inspect<zz::ZORRspCashBankSecuritiesFundTransferResultMsg>(
        [](HandlerCall& c, const zz::ZORRspCashBankSecuritiesFundTransferResultMsg* m) {
            c.fields["cust_id"] = m->GetCustId();
            c.fields["branch_id"] = m->GetBranchId();
        });
    ASSERT_TRUE(api.Login());

    struct Row {
        std::function<int32_t(zz::ProxyClient&, int64_t)> ask;
        std::string callback;
        // The full error id the application sees, for example 200005 for the gateway's code 5.
        int32_t error_id;
    };
    // The callback follows the account family and not the method called: on a margin account, even
    // the cash request is answered through the margin callback. Both request rows therefore expect
    // the same name.
    const std::string te_fund =
        margin ? "OnRspMarginExternalInsTETransFundResp" : "OnRspCashExternalInsTETransFundResp";
    const std::string ext_fund =
        margin ? "OnRspMarginExtFundTransferResultOther" : "OnRspCashExtFundTransferResultOther";
    const std::vector<Row> rows = {
        {Ask(&zz::ProxyClient::ReqCashExternalInsTETransFundReq), te_fund, 200005},
        {Ask(&zz::ProxyClient::ReqMarginExternalInsTETransFundReq), te_fund, 200005},
        {[](zz::ProxyClient& proxy, int64_t id) {
             // Built by hand because Ask sets only the customer id, and this row also needs a
             // branch, which is checked in the answer, and its passwords.
             auto* msg = zz::ZORReqCashBankSecuritiesFundTransferOtherMsg::NewMessage();
             msg->SetCustId("C001");
             msg->SetBranchId("B01");
             msg->SetPassword("pw-1");
             msg->SetFundPassword("pw-2");
             msg->SetBankPassword("pw-3");
             const int32_t result = proxy.ReqCashBankSecuritiesFundTransferOther(msg, id);
             zz::ZORReqCashBankSecuritiesFundTransferOtherMsg::DeleteMessage(msg);
             return result;
         },
         "OnRspCashBankSecuritiesFundTransferResult", 100005},
        {Ask(&zz::ProxyClient::ReqCashExtFundTransferOther), ext_fund, 300005},
        {Ask(&zz::ProxyClient::ReqMarginExtFundTransferOther), ext_fund, 300005},
        {Ask(&zz::ProxyClient::ReqMarginExtRepay), "OnRspExtRepayResultOther", 300005},
        {Ask(&zz::ProxyClient::ReqExternalInsTETransCrdbuyAmountReq),
         "OnRspExternalInsTETransCrdbuyAmountResp", 200005},
        {Ask(&zz::ProxyClient::ReqExternalInsTETransCreditAmountReq),
         "OnRspExternalInsTETransCreditAmountResp", 200005},
        {Ask(&zz::ProxyClient::ReqExtShareTransfer), "OnRspExtShareTransferResult", 100005},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].ask(api.proxy(), 6000 + static_cast<int64_t>(i)), 0) << rows[i].callback;
        // One call from the login plus one for each request sent so far: for i = 0 that is 2.
        // Waiting here also keeps a slow answer from being recorded behind a later one.
        ASSERT_TRUE(api.app.WaitForCalls(2 + i, Scaled(5s))) << rows[i].callback << api.log.All();
    }
    const auto calls = api.app.Calls();
    // An exact count, so an answer delivered twice or through an extra callback fails here before
    // any row is compared.
    ASSERT_EQ(calls.size(), 1 + rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].callback);
        const HandlerCall& c = calls[1 + i];
        EXPECT_EQ(c.name, rows[i].callback);
        // The application's own id must come back, 6000 for the first row and 6008 for the last,
        // even where the client sent a generated number in its place.
        EXPECT_EQ(c.request_id, 6000 + static_cast<int64_t>(i));
        EXPECT_EQ(c.error_id, rows[i].error_id);
        EXPECT_EQ(c.error_msg, zz::GetErrorMessage("", rows[i].error_id, 0));
    }
    // The bank-securities answer reports the kept request's identity.
    EXPECT_EQ(calls[3].fields.at("cust_id"), "C001");
    // Index 3 is the third row, after the login call and the two fund answers.
    EXPECT_EQ(calls[3].fields.at("branch_id"), "B01");
    // Nothing is left kept once answered.
    EXPECT_EQ(
        api.proxy().GetMessageCache(zz::RequestCache::kCashBanksSecuritiesFundTransfer)->Count(),
        0);
    // The repayment is also kept until its answer arrives, so its cache must be empty again as
    // well.
    EXPECT_EQ(api.proxy().GetMessageCache(zz::RequestCache::kMarginRepay)->Count(), 0);
    // The message after << is evaluated only when the check fails, so `problems()[0]` is not read
    // from an empty list.
    EXPECT_TRUE(api.gateway.problems().empty()) << api.gateway.problems()[0];
}

INSTANTIATE_TEST_SUITE_P(AccountFamilies, TransferAnswersEndToEnd, AccountFamilyRuns(),
                         AccountFamilyRunName);

// The gateway refuses a repo order, a bank-securities transfer and an order query: each comes
// back as that request's own answer under the application's request id, with error 300046.
// The order's answer carries what the order was made with (its business type among them) and
// the rejection's time; the refused query's kept copy is gone, so a repeated rejection finds
// nothing.
class BizRejectionEndToEnd : public ::testing::TestWithParam<Transport> {};

TEST_P(BizRejectionEndToEnd, RejectedRequestsComeBackAsTheirOwnAnswers) {
    // The account family is fixed at 0 here; only the transport varies between the runs.
    sim::Script script = GatewayScript(0);
    // The order sent below is made with business type 2, and it reaches the gateway as this repo
    // message. A responder for another order type would not see it.
    script.responders[1002001] = Reject<vob::VobMsgRepoAuctionOrder_v8>();
    script.responders[8000044] = Reject<vob::VobMsgCashBankSecuritiesFundTransfer_v8>();
    script.responders[3000002] = Reject<vob::VobMsgExtQueryOrder_v8>();
    LoopbackFacade api(GetParam(), script);
    // The rejection itself carries none of the customer, security, price or business type, so
    // finding them in the answer shows that the client filled them in from the order.
    api.app.Inspect<zz::ZORRspCashAuctionOrderMsg>(
        [](HandlerCall& c, const zz::ZORRspCashAuctionOrderMsg* m) {
            c.fields["cust_id"] = m->GetCustId();
            c.fields["security_id"] = m->GetSecurityId();
            c.fields["price"] = std::to_string(m->GetPrice());
            c.fields["business_type"] = std::to_string(m->GetBusinessType());
            c.fields["transact_time"] = std::to_string(m->GetTransactTime());
        });
    api.app.Inspect<zz::ZORRspCashBankSecuritiesFundTransferResultMsg>(
        [](HandlerCall& c, const zz::ZORRspCashBankSecuritiesFundTransferResultMsg* m) {
            c.fields["cust_id"] = m->GetCustId();
        });
    ASSERT_TRUE(api.Login());

    // The 2 given here is the business type expected in the answer.
    auto* order = zz::ZORReqCashAuctionOrderMsg::NewMessage(2);
    order->SetCustId("C001");
    order->SetAccountId("A0001");
    order->SetSecurityId("204001");
    order->SetMarketId(101);
    order->SetOrderQty(100);
    order->SetPrice(1.5);
    ASSERT_EQ(api.proxy().ReqCashAuctionOrder(order, 7001), 0);
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    // The login call and the order's answer make two. The transfer and the query each raise the
    // expected count by one.
    ASSERT_TRUE(api.app.WaitForCalls(2, Scaled(5s))) << api.log.All();

    auto* transfer = zz::ZORReqCashBankSecuritiesFundTransferOtherMsg::NewMessage();
    transfer->SetCustId("C001");
    transfer->SetBankPassword("pw-3");
    ASSERT_EQ(api.proxy().ReqCashBankSecuritiesFundTransferOther(transfer, 7002), 0);
    zz::ZORReqCashBankSecuritiesFundTransferOtherMsg::DeleteMessage(transfer);
    ASSERT_TRUE(api.app.WaitForCalls(3, Scaled(5s))) << api.log.All();

    auto* query = zz::ZORReqCashOrderQueryMsg::NewMessage();
    query->SetCustId("C001");
    ASSERT_EQ(api.proxy().ReqCashOrderQuery(query, 7003), 0);
    zz::ZORReqCashOrderQueryMsg::DeleteMessage(query);
    ASSERT_TRUE(api.app.WaitForCalls(4, Scaled(5s))) << api.log.All();

    const auto calls = api.app.Calls();
    ASSERT_EQ(calls.size(), 4u);
    // The rejection's code 46 is reported as 300000 + 46 for all three requests, whatever rule
    // their ordinary answers follow.
    const std::string text = zz::GetErrorMessage("", 300046, 0);
    EXPECT_EQ(calls[1].name, "OnRspCashAuctionOrder");
    EXPECT_EQ(calls[1].request_id, 7001);
    EXPECT_EQ(calls[1].fields.at("cust_id"), "C001");
    EXPECT_EQ(calls[1].fields.at("security_id"), "204001");
    // Both sides go through std::to_string, so the text compared is "1.500000" on each.
    EXPECT_EQ(calls[1].fields.at("price"), std::to_string(1.5));
    EXPECT_EQ(calls[1].fields.at("business_type"), "2");
    // The time must be the one the gateway put into the rejection, not one taken by the client.
    EXPECT_EQ(calls[1].fields.at("transact_time"), std::to_string(kTransactTime));
    EXPECT_EQ(calls[2].name, "OnRspCashBankSecuritiesFundTransferResult");
    EXPECT_EQ(calls[2].request_id, 7002);
    EXPECT_EQ(calls[2].fields.at("cust_id"), "C001");
    EXPECT_EQ(calls[3].name, "OnRspCashOrderQueryResult");
    EXPECT_EQ(calls[3].request_id, 7003);
    // A query can be answered in several pages, so its refusal has to be marked as the last one;
    // otherwise the application would go on waiting for more.
    EXPECT_TRUE(calls[3].is_last);
    // Starts at 1 to skip the login call, which is not a rejection.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(calls[i].error_id, 300046);
        EXPECT_EQ(calls[i].error_msg, text);
    }
    EXPECT_EQ(api.recorder.OfKind(5).size(), 1u);

    // The same rejection once more: the kept query is gone, so a warning and no callback.
    int64_t query_seq = 0;
    uint64_t connection = 0;
    // The sequence number the query went out with is read from the frame the gateway received,
    // since the application knows only its own id, 7003. The connection is taken from the same
    // frame, so the repeat goes to the right client.
    for (const auto& r : api.gateway.received()) {
        if (r.msg_type != 3000002) continue;
        query_seq =
            vob::VobMsgExtQueryOrder_v8(r.bytes.data(), static_cast<uint32_t>(r.bytes.size()))
                .GetClientSeqId();
        connection = r.connection;
    }
    // Only the type, code and sequence number are set, which is enough for the client to look for
    // the kept query.
    sim::Rejection again;
    again.rejected_type = 3000002;
    again.reject_reason_code = 46;
    again.client_seq_id = query_seq;
    // Sent without a request to answer, unlike the first rejection, which came from the responder.
    api.gateway.Push(connection, sim::BizRejection(again));
    const std::string warning =
        "Cannot Find CashOrdQueryMessageCache, ClientSeqId: " + std::to_string(query_seq);
    // There is no callback to wait for in this case, so the log is polled until the warning
    // appears or the scaled five seconds run out.
    const auto deadline = std::chrono::steady_clock::now() + Scaled(5s);
    while (api.log.All().find(warning) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_NE(api.log.All().find(warning), std::string::npos);
    // Checked after the warning has been waited for, so the repeated rejection has been handled by
    // then. Four calls still means that it did not reach the application.
    EXPECT_EQ(api.app.Calls().size(), 4u);
    EXPECT_TRUE(api.gateway.problems().empty()) << api.gateway.problems()[0];
}

INSTANTIATE_TEST_SUITE_P(Transports, BizRejectionEndToEnd,
                         ::testing::Values(Transport::kTcp, Transport::kRudp), TransportName);

}  // namespace transfer_answers_end_to_end_test
}  // namespace zor_test
