// The whole road on 127.0.0.1, as an application drives it, over TCP and over reliable UDP, each
// in a process of its own (Init and Stop are once per process): Init from the XML beside the
// library, construct, log in, a cash order acknowledged and partly filled, a rejected order
// answered with its error and its fields, the monitor's snapshot in the indicator log, a cancel
// through the gateway answered with its acknowledgement, the Mapping and plain returns of the
// cancelled order and of the cancel, a second cancel refused, a dropped gateway recovered
// (OnRecovering, then OnLogin), a transfer refused by the gateway's business check answered on
// its own callback, a two-page query continued by the library, Logout, Release, Stop. At debug
// level the common log holds each request's print form with the password masked; no log, the
// I/O log included, ever holds a clear password.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/execution_report_messages.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_desk.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/child.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace acceptance_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;

const char kGatewayPassword[] = "gw-pass-31";
const char kCustomerPassword[] = "cust-pass-31";
const char kOrderPassword[] = "ord-pass-31";
const char kBankPassword[] = "bank-pass-31";

// Orders for 600000 go to the order desk, which fills half of each; any other security is
// rejected on its acknowledgement with reject code 100 and exchange number 90005.
sim::Script GatewayScript() {
    sim::Script s = LoopbackGatewayScript();
    s.vob_password = kGatewayPassword;
    s.customer_password = kCustomerPassword;
    s.config = {0, 0};  // cash accounts, no FPGA channel
    sim::DeskRules rules;
    rules.fill_percent = 50;
    sim::InstallOrderDesk(s, rules);
    const sim::Responder desk = s.responders.at(1001001);
    const sim::Responder reject =
        sim::OrderResponder<zor::vob::VobMsgCashAuctionOrder_v8>([](const sim::OrderFacts& o) {
            sim::AckFacts ack;
            ack.reject_reason_code = 100;
            ack.ord_rej_reason = "90005";
            return std::vector<std::string>{sim::OrderStatusAck(o, ack)};
        });
    s.responders[1001001] = [desk, reject](const std::string& frame) {
        const zor::vob::VobMsgCashAuctionOrder_v8 order(frame.data(),
                                                        static_cast<uint32_t>(frame.size()));
        return order.GetSecurityId() == "600000" ? desk(frame) : reject(frame);
    };
    // Fund transfers fail the gateway's business check (reason 46).
    s.responders[8000044] = [](const std::string& frame) -> std::vector<std::string> {
        const zor::vob::VobMsgCashBankSecuritiesFundTransfer_v8 request(
            frame.data(), static_cast<uint32_t>(frame.size()));
        sim::Rejection r;
        r.rejected_type = 8000044;
        r.reject_reason_code = 46;
        r.client_seq_id = request.GetClientSeqId();
        r.text = "refused";
        return {sim::BizRejection(r)};
    };
    // Five orders on pages of three.
    s.responders[3000002] = sim::PagedResponder<zor::vob::VobMsgExtQueryOrder_v8,
                                                zor::vob::VobMsgExtQueryResultOrder_v8>(
        5, 3, [](zor::vob::VobMsgExtQueryResultOrder_v8& m, uint32_t i, int64_t n) {
            zor::vob::VobOrderArray_v8::SetClOrdNo(m, i, 1000 + n);
        });
    return s;
}

// Every file under `dir` whose name starts with `stem`, concatenated.
std::string ReadLogs(const std::string& dir, const std::string& stem) {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().filename().string().rfind(stem, 0) == 0) {
            all += ReadFile(entry.path().string());
        }
    }
    return all;
}

std::vector<std::string> Names(const std::vector<HandlerCall>& calls) {
    std::vector<std::string> names;
    for (const HandlerCall& c : calls) names.push_back(c.name);
    return names;
}

zz::ZORReqCashAuctionOrderMsg* NewOrder(const char* security_id) {
    zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder(security_id, 10.5, 100, 'a');
    order->SetPassword(kOrderPassword);
    return order;
}

void WholeRoad(Transport transport) {
    ApiRig rig(GatewayScript(), transport);
    sim::GatewaySimulator& gateway = rig.gateway.sim;
    const TempDir& library = rig.library.dir();
    ASSERT_TRUE(rig.Start({{"log_level", "5"},
                           {"is_enable_io_log", "1"},
                           {"is_enable_indicator", "1"},
                           {"55_collect_interval_milli", "100"}},
                          {}));
    RecordingQuantHandler app;
    app.Inspect<zz::ZORRspCashAuctionOrderMsg>(
        [](HandlerCall& call, const zz::ZORRspCashAuctionOrderMsg* m) {
            call.fields["cust_id"] = m->GetCustId();
            call.fields["security_id"] = m->GetSecurityId();
            call.fields["price"] = std::to_string(m->GetPrice());
            call.fields["order_qty"] = std::to_string(m->GetOrderQty());
            call.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        });
    app.Inspect<zz::ZORRtnCashAuctionOrderMsg>(
        [](HandlerCall& call, const zz::ZORRtnCashAuctionOrderMsg* m) {
            call.fields["last_qty"] = std::to_string(m->GetLastQty());
            call.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
            call.fields["orig_cl_ord_no"] = std::to_string(m->GetOrigClOrdNo());
            call.fields["ord_status"] = std::to_string(m->GetOrdStatus());
        });
    app.Inspect<zz::ZORRspCashCancelOrderMsg>(
        [](HandlerCall& call, const zz::ZORRspCashCancelOrderMsg* m) {
            call.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
            call.fields["orig_cl_ord_no"] = std::to_string(m->GetOrigClOrdNo());
        });
    app.Inspect<zz::ZORRspCashOrderQueryResultMsg>(
        [](HandlerCall& call, const zz::ZORRspCashOrderQueryResultMsg* m) {
            call.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        });
    zz::ZORProperties own;
    own.SetValue("vob_password", kGatewayPassword);
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_NE(api.GetInstanceId(), 0);

    ASSERT_EQ(LogIn(api, {"B01", 0, kCustomerPassword}), 0);
    ASSERT_TRUE(app.WaitForCalls(1, Scaled(5s)));

    // Accepted and half filled: the answer, the plain return, the fill.
    zz::ZORReqCashAuctionOrderMsg* order = NewOrder("600000");
    ASSERT_EQ(api.ReqCashAuctionOrder(order, 11), 0);
    ASSERT_TRUE(app.WaitForCalls(4, Scaled(10s)));
    // Rejected: the answer carries the error and the order's fields, then the plain return.
    zz::ZORReqCashAuctionOrderMsg* rejected = NewOrder("600001");
    ASSERT_EQ(api.ReqCashAuctionOrder(rejected, 12), 0);
    ASSERT_TRUE(app.WaitForCalls(6, Scaled(10s)));
    {
        const std::vector<HandlerCall> calls = app.Calls();
        ASSERT_EQ(Names(calls),
                  (std::vector<std::string>{"OnLogin", "OnRspCashAuctionOrder",
                                            "OnRtnCashAuctionOrder", "OnRtnCashAuctionOrder",
                                            "OnRspCashAuctionOrder", "OnRtnCashAuctionOrder"}));
        EXPECT_EQ(calls[1].request_id, 11);
        EXPECT_EQ(calls[1].error_id, 0);
        EXPECT_EQ(calls[1].fields.at("security_id"), "600000");
        EXPECT_EQ(calls[2].fields.at("ord_status"), "0");
        EXPECT_EQ(calls[3].fields.at("last_qty"), std::to_string(50.0));
        EXPECT_EQ(calls[3].fields.at("ord_status"), "1");  // partly filled
        EXPECT_EQ(calls[4].request_id, 12);
        EXPECT_EQ(calls[4].error_id, 390005);
        EXPECT_EQ(calls[4].error_msg, "报盘方式错误");
        EXPECT_EQ(calls[4].fields.at("cust_id"), "C001");
        EXPECT_EQ(calls[4].fields.at("security_id"), "600001");
        EXPECT_EQ(calls[4].fields.at("price"), std::to_string(10.5));
        EXPECT_EQ(calls[4].fields.at("order_qty"), std::to_string(100.0));
    }

    // The monitor's snapshot reaches the indicator log with the session established and the
    // two orders counted (the collect interval is 100 ms).
    const auto snapshot_seen = [&] {
        const std::string indicator = ReadLogs(library.path(), "indicator");
        return indicator.find("\"session_state\": \"2\"") != std::string::npos &&
               indicator.find("\"req_order_nr\": \"2\"") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + Scaled(10s);
    while (!snapshot_seen() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(snapshot_seen()) << ReadLogs(library.path(), "indicator");

    // A cancel through the gateway: its answer, then the cancelled order's return under the
    // order's number (Mapping) and the cancel's own (plain), for the acknowledgement and again
    // for the report that the rest is cancelled. A second cancel finds nothing left: refused.
    const std::string order_no = app.Calls()[1].fields.at("cl_ord_no");
    zz::ZORReqCashCancelOrderMsg* cancel = zz::ZORReqCashCancelOrderMsg::NewMessage();
    NameCustomerAccount(cancel);
    cancel->SetPassword(kOrderPassword);
    cancel->SetOrigClOrdNo(std::stoll(order_no));
    ASSERT_EQ(api.ReqCashCancelOrder(cancel, 21), 0);
    ASSERT_TRUE(app.WaitForCalls(11, Scaled(10s)));
    ASSERT_EQ(api.ReqCashCancelOrder(cancel, 22), 0);
    zz::ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
    ASSERT_TRUE(app.WaitForCalls(13, Scaled(10s)));
    {
        const std::vector<HandlerCall> calls = app.Calls();
        ASSERT_EQ(Names(std::vector<HandlerCall>(calls.begin() + 6, calls.begin() + 13)),
                  (std::vector<std::string>{"OnRspCashCancelOrder", "OnRtnCashAuctionOrder",
                                            "OnRtnCashAuctionOrder", "OnRtnCashAuctionOrder",
                                            "OnRtnCashAuctionOrder", "OnRspCashCancelOrder",
                                            "OnRtnCashAuctionOrder"}));
        EXPECT_EQ(calls[6].request_id, 21);
        EXPECT_EQ(calls[6].error_id, 0);
        EXPECT_EQ(calls[6].fields.at("orig_cl_ord_no"), order_no);
        const std::string cancel_no = calls[6].fields.at("cl_ord_no");
        EXPECT_NE(cancel_no, order_no);
        struct Return {
            std::string cl_ord_no;
            std::string orig_cl_ord_no;
            std::string ord_status;
        };
        // Waiting for the cancel, then partly filled and partly cancelled; the cancel itself
        // sent, then done.
        const std::vector<Return> returns = {{order_no, "0", "12"},
                                             {cancel_no, order_no, "10"},
                                             {order_no, "0", "3"},
                                             {cancel_no, order_no, "92"}};
        for (size_t k = 0; k < returns.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(calls[7 + k].fields.at("cl_ord_no"), returns[k].cl_ord_no);
            EXPECT_EQ(calls[7 + k].fields.at("orig_cl_ord_no"), returns[k].orig_cl_ord_no);
            EXPECT_EQ(calls[7 + k].fields.at("ord_status"), returns[k].ord_status);
        }
        EXPECT_EQ(calls[11].request_id, 22);
        EXPECT_EQ(calls[11].error_id, 300022);
        EXPECT_EQ(calls[11].error_msg, "无法撤单");
        EXPECT_EQ(calls[11].fields.at("orig_cl_ord_no"), order_no);
        EXPECT_EQ(calls[12].fields.at("orig_cl_ord_no"), order_no);
        EXPECT_EQ(calls[12].fields.at("ord_status"), "90");
    }

    // The gateway drops the connection: recovery, then the customer again.
    rig.gateway.Restart();
    ASSERT_TRUE(app.WaitForCalls(15, Scaled(15s)));
    {
        const std::vector<HandlerCall> calls = app.Calls();
        EXPECT_EQ(calls[13].name, "OnRecovering");
        EXPECT_EQ(calls[14].name, "OnLogin");
    }
    // The session serves orders again.
    ASSERT_EQ(api.ReqCashAuctionOrder(order, 13), 0);
    ASSERT_TRUE(app.WaitForCalls(18, Scaled(10s)));
    EXPECT_EQ(app.Calls()[15].request_id, 13);
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(rejected);

    // Refused by the gateway's business check: the transfer's own answer, under its request id.
    zz::ZORReqCashBankSecuritiesFundTransferOtherMsg* transfer =
        zz::ZORReqCashBankSecuritiesFundTransferOtherMsg::NewMessage();
    transfer->SetCustId("C001");
    transfer->SetBankPassword(kBankPassword);
    ASSERT_EQ(api.ReqCashBankSecuritiesFundTransferOther(transfer, 14), 0);
    zz::ZORReqCashBankSecuritiesFundTransferOtherMsg::DeleteMessage(transfer);
    ASSERT_TRUE(app.WaitForCalls(19, Scaled(10s)));
    {
        const HandlerCall answer = app.Calls()[18];
        EXPECT_EQ(answer.name, "OnRspCashBankSecuritiesFundTransferResult");
        EXPECT_EQ(answer.request_id, 14);
        EXPECT_EQ(answer.error_id, 300046);
        EXPECT_EQ(answer.error_msg, "原委托不存在");
    }

    // Two pages: every order once under the one request id, only the last flagged; the
    // follow-up goes out under the first request's client_seq_id.
    zz::ZORReqCashOrderQueryMsg* query = zz::ZORReqCashOrderQueryMsg::NewMessage();
    query->SetCustId("C001");
    ASSERT_EQ(api.ReqCashOrderQuery(query, 15), 0);
    zz::ZORReqCashOrderQueryMsg::DeleteMessage(query);
    ASSERT_TRUE(app.WaitForCalls(24, Scaled(10s)));
    {
        const std::vector<HandlerCall> calls = app.Calls();
        for (size_t k = 19; k < 24; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(calls[k].name, "OnRspCashOrderQueryResult");
            EXPECT_EQ(calls[k].request_id, 15);
            EXPECT_EQ(calls[k].error_id, 0);
            EXPECT_EQ(calls[k].is_last, k == 23);
            EXPECT_EQ(calls[k].fields.at("cl_ord_no"), std::to_string(1000 + k - 19));
        }
        std::vector<std::pair<int64_t, int64_t>> asked;  // (client_seq_id, query_index)
        for (const sim::Received& r : gateway.received()) {
            if (r.msg_type != 3000002) continue;
            const zor::vob::VobMsgExtQueryOrder_v8 q(r.bytes.data(),
                                                     static_cast<uint32_t>(r.bytes.size()));
            asked.emplace_back(q.GetClientSeqId(), q.GetQueryIndex());
        }
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1].first, asked[0].first);
        EXPECT_EQ(asked[0].second, 0);
        EXPECT_EQ(asked[1].second, 3);
    }

    EXPECT_EQ(api.Logout(), 0);
    ASSERT_TRUE(app.WaitForCalls(25, Scaled(5s)));
    EXPECT_EQ(app.Calls().back().name, "OnLogout");
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];

    const std::string common = ReadLogs(library.path(), "common");
    EXPECT_NE(common.find("Message from client: ZORReqCashAuctionOrderMsg: <cust_id=C001|"
                          "fund_account_id=F001|branch_id=|account_id=A0001|password=******|"
                          "security_id=600000|market_id=101|side=1|order_qty=100.00|"
                          "price=10.5000|order_type=a|"),
              std::string::npos)
        << common;
    const std::string io = ReadLogs(library.path(), "io");
    EXPECT_FALSE(io.empty());
    const std::string every = common + ReadLogs(library.path(), "indicator") + io;
    for (const char* secret :
         {kGatewayPassword, kCustomerPassword, kOrderPassword, kBankPassword}) {
        EXPECT_EQ(every.find(secret), std::string::npos) << secret;
    }
}

class Acceptance : public ::testing::TestWithParam<Transport> {};

TEST_P(Acceptance, TheWholeRoadOnLoopback) {
    InOwnProcess([] { WholeRoad(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Transports, Acceptance,
                         ::testing::Values(Transport::kTcp, Transport::kRudp), TransportName);

}  // namespace acceptance_test
}  // namespace zor_test
