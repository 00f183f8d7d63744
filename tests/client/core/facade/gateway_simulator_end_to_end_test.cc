// The gateway simulator program's own answers (tests/gateway_sim/program_script.h) as an
// application meets them on 127.0.0.1 over TCP: the trade and position queries bring the
// script's records, page by page, on the callbacks of the account family; a simulator started
// again on its numbering file goes on numbering orders, so the library, which keys the orders it
// has answered by customer and order number, answers the new ones; the platform-state
// subscription is answered and pushed; and the transfer answers carry their requests' accounts
// and amounts.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "client/core/facade/business_facade.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/core/facade/loopback_facade_settings.h"
#include "tests/client/core/facade/loopback_gateway.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/program_script.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_req_messages.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"
#include "zor_zovuv_ori/zor_rtn_messages.h"

namespace zor_test {
namespace gateway_simulator_end_to_end_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;

// The program's settings over the loopback customer C001, with the script's `lines` read as the
// program reads its script file.
sim::ProgramSettings Program(uint8_t business_abstract_type, const std::string& lines) {
    // LoopbackGatewayScript supplies the whole script first; the family and the lines are then
    // laid over it, so a test names only what differs from the loopback defaults.
    sim::ProgramSettings p;
    p.script = LoopbackGatewayScript();
    p.script.config.business_abstract_type = business_abstract_type;
    std::istringstream in(lines);
    std::string error;
    // A line the reader refuses fails the test through EXPECT and not ASSERT, because gtest's
    // fatal checks return without a value and this function returns one. The settings come back
    // either way.
    EXPECT_TRUE(sim::ReadProgramScript(in, "script", p, error)) << error;
    return p;
}

// The callbacks from `from` on.
std::vector<HandlerCall> From(const RecordingQuantHandler& app, size_t from) {
    // Both iterators below must belong to one vector, so the calls are held in a local first.
    // `from` must not exceed their number; callers take it from an earlier Calls().size() and wait
    // for more calls before they come here.
    const std::vector<HandlerCall> calls = app.Calls();
    return std::vector<HandlerCall>(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end());
}

// Query frames (30xxxxx) of `type` the gateway received.
size_t Received(const sim::GatewaySimulator& gateway, uint32_t type) {
    size_t n = 0;
    // The count runs over all the frames the gateway still lists, not those since some mark, so a
    // caller must know what was sent before.
    for (const sim::Received& r : gateway.received()) n += r.msg_type == type ? 1 : 0;
    return n;
}

// A template because the cash and margin queries are separate classes that share only the setter
// names. A return number of 0 sets no limit: the three trades and both positions are expected back
// from it.
template <class M>
void NameQueryAccount(M* m) {
    m->SetCustId("C001");
    m->SetFundAccountId("F001");
    m->SetReturnNum(0);
}

// The parameter is the business_abstract_type given to the script. The same test body runs for
// both families and picks request classes and expected callback names by it.
class GatewaySimulatorQueries : public ::testing::TestWithParam<uint8_t> {};

// Runs the trade query and then the position query on one login. Each is judged by the callbacks
// that arrive after its own `before` mark and by the number of query frames the gateway saw.
TEST_P(GatewaySimulatorQueries, TradesAndPositionsComeFromTheScriptPageByPage) {
    const bool margin = GetParam() >= 2;
    // The checks below expect the first, second, fifth and sixth values of a trade line as order
    // number, security, last price and last quantity. Of a position line they expect the first,
    // third, fourth and fifth as security, leaves quantity, available quantity and cost price.
    sim::ProgramSettings program = Program(GetParam(),
                                           "trade = 100001 600000 101 1 10.5 50\n"
                                           "trade = 100002 600036 101 2 35.2 100\n"
                                           "trade = 100003 000001 102 1 9.87 1.5\n"
                                           "position = 600000 101 1000 800 10.2\n"
                                           "position = 000001 102 300 300 9.5\n");
    // The answers go into program.script, so this must come before the facade is built from that
    // script.
    sim::InstallProgramAnswers(program);
    LoopbackFacade api(Transport::kTcp, program.script);
    RecordingQuantHandler& app = api.app;
    // One generic lambda serves the cash and the margin class. Prices and quantities become text
    // through std::to_string, which writes six decimals (10.5 gives "10.500000"), so the expected
    // strings have to be built with it too.
    auto trade = [](HandlerCall& c, const auto* m) {
        c.fields["trade"] = std::to_string(m->GetClOrdNo()) + " " + m->GetSecurityId() + " " +
                            std::to_string(m->GetLastPx()) + " " + std::to_string(m->GetLastQty());
    };
    auto position = [](HandlerCall& c, const auto* m) {
        c.fields["position"] =
            std::string(m->GetSecurityId()) + " " + std::to_string(m->GetLeavesQty()) + " " +
            std::to_string(m->GetAvailableQty()) + " " + std::to_string(m->GetCostPrice());
    };
    // Both families are registered whatever the parameter is, and before the login, so no answer
    // can arrive without its text being taken.
    app.Inspect<zz::ZORRspCashTradeOrderQueryResultMsg>(trade);
    app.Inspect<zz::ZORRspMarginTradeOrderQueryResultMsg>(trade);
    app.Inspect<zz::ZORRspCashShareQueryResultMsg>(position);
    app.Inspect<zz::ZORRspMarginShareQueryResultMsg>(position);
    zz::ProxyClient& proxy = api.proxy();
    ASSERT_TRUE(api.Login());

    // The login has already left callbacks in the record, so the waits and the slices count from
    // this mark and not from zero.
    size_t before = app.Calls().size();
    if (margin) {
        zz::ZORReqMarginTradeOrderQueryMsg* q = zz::ZORReqMarginTradeOrderQueryMsg::NewMessage();
        NameQueryAccount(q);
        ASSERT_EQ(proxy.ReqMarginTradeOrderQuery(q, 71), 0);
        // The request is deleted as soon as the call returns, while its answers are still to come;
        // the later pages are asked for without the caller's object.
        zz::ZORReqMarginTradeOrderQueryMsg::DeleteMessage(q);
    } else {
        zz::ZORReqCashTradeOrderQueryMsg* q = zz::ZORReqCashTradeOrderQueryMsg::NewMessage();
        NameQueryAccount(q);
        ASSERT_EQ(proxy.ReqCashTradeOrderQuery(q, 71), 0);
        zz::ZORReqCashTradeOrderQueryMsg::DeleteMessage(q);
    }
    // Three records mean three callbacks, although they arrive in two pages: the application sees
    // records and not pages.
    ASSERT_TRUE(app.WaitForCalls(before + 3, Scaled(10s))) << api.log.All();
    std::vector<HandlerCall> calls = From(app, before);
    const std::vector<std::string> trades = {
        "100001 600000 " + std::to_string(10.5) + " " + std::to_string(50.0),
        "100002 600036 " + std::to_string(35.2) + " " + std::to_string(100.0),
        "100003 000001 " + std::to_string(9.87) + " " + std::to_string(1.5)};
    // WaitForCalls is asked for three calls, and this check rules out a fourth recorded by then.
    // It is fatal because the loop indexes `trades` by the position of the call.
    ASSERT_EQ(calls.size(), 3u);
    for (size_t k = 0; k < calls.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(calls[k].name,
                  margin ? "OnRspMarginTradeOrderQueryResult" : "OnRspCashTradeOrderQueryResult");
        EXPECT_EQ(calls[k].request_id, 71);
        EXPECT_EQ(calls[k].error_id, 0);
        // The flag marks the end of the query and not of a page: record 1 closes the first page
        // and must still come with is_last false; only record 2 has it set.
        EXPECT_EQ(calls[k].is_last, k == 2);
        EXPECT_EQ(calls[k].fields["trade"], trades[k]);
    }
    // Two pages: two records, then one.
    EXPECT_EQ(Received(api.gateway, 3000035) + Received(api.gateway, 3000052), 2u);

    // The mark is taken again because the three trade callbacks are now in the record; with the
    // old one, the wait for two calls would be over at once.
    before = app.Calls().size();
    if (margin) {
        zz::ZORReqMarginShareQueryMsg* q = zz::ZORReqMarginShareQueryMsg::NewMessage();
        NameQueryAccount(q);
        ASSERT_EQ(proxy.ReqMarginShareQuery(q, 72), 0);
        zz::ZORReqMarginShareQueryMsg::DeleteMessage(q);
    } else {
        zz::ZORReqCashShareQueryMsg* q = zz::ZORReqCashShareQueryMsg::NewMessage();
        NameQueryAccount(q);
        ASSERT_EQ(proxy.ReqCashShareQuery(q, 72), 0);
        zz::ZORReqCashShareQueryMsg::DeleteMessage(q);
    }
    ASSERT_TRUE(app.WaitForCalls(before + 2, Scaled(10s))) << api.log.All();
    calls = From(app, before);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].fields["position"], "600000 " + std::to_string(1000.0) + " " +
                                               std::to_string(800.0) + " " + std::to_string(10.2));
    EXPECT_EQ(calls[1].fields["position"], "000001 " + std::to_string(300.0) + " " +
                                               std::to_string(300.0) + " " + std::to_string(9.5));
    EXPECT_FALSE(calls[0].is_last);
    EXPECT_TRUE(calls[1].is_last);
    EXPECT_EQ(calls[1].name, margin ? "OnRspMarginShareQueryResult" : "OnRspCashShareQueryResult");
    // Both families send their position query as type 3000017, so one count is enough here, while
    // the trade queries have a type for each family and need a sum.
    EXPECT_EQ(Received(api.gateway, 3000017), 2u);
    // The streamed message is evaluated only when the check fails, that is when there is at least
    // one problem, so the index 0 is valid there.
    EXPECT_TRUE(api.gateway.problems().empty()) << api.gateway.problems()[0];
}

// The values 0 and 2 stand on either side of the `>= 2` split in the test body.
INSTANTIATE_TEST_SUITE_P(Families, GatewaySimulatorQueries, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                             // gtest requires these suffixes to be unique within the suite, so a
                             // further value of 2 or more would need a name other than "Margin".
                             return std::string(info.param >= 2 ? "Margin" : "Cash");
                         });

// Sends a cash order and waits until its answer or `seconds` passed; the answer's order number,
// 0 without one.
int64_t AnsweredOrderNo(LoopbackFacade& api, int64_t request_id) {
    zz::ZORReqCashAuctionOrderMsg* order = zz::ZORReqCashAuctionOrderMsg::NewMessage(1);
    FillCustomerBuy(order, "600000", 10.5, 100);
    order->SetOrderType('2');
    // The result is kept so that the order can be deleted before it is checked. A refused order is
    // reported but does not end the function, which then waits in vain and returns 0.
    const int32_t sent = api.proxy().ReqCashAuctionOrder(order, request_id);
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    EXPECT_EQ(sent, 0);
    int64_t no = 0;
    // The returns come whether or not the answer does; the answer comes before them.
    WaitUntil(
        [&] {
            // Name and request id are both compared, which passes over the order's returns and the
            // answers to earlier orders. The calls are read afresh at each try.
            for (const HandlerCall& c : api.app.Calls()) {
                if (c.name == "OnRspCashAuctionOrder" && c.request_id == request_id) {
                    // The caller must have registered an inspector that fills "cl_ord_no" for this
                    // answer, otherwise at() throws.
                    no = std::stoll(c.fields.at("cl_ord_no"));
                    return true;
                }
            }
            return false;
        },
        3s);
    return no;
}

// Order 81 gets number 100001 from the first book and order 82 must get 100002 from the second. If
// the second book began at 100001 again, order 82 would carry a number already answered for the
// same customer, and AnsweredOrderNo would return 0.
TEST(GatewaySimulatorRestart, OnItsNumberingFileItsNewOrdersAreAnswered) {
    TempDir tmp;
    const std::string numbering = tmp.File("numbering");
    // Both runs go through this with the same path, which is what links the two books. The
    // settings are taken by reference because the numbering and the answers are put into them.
    auto start = [&](sim::ProgramSettings& p) {
        std::string error;
        EXPECT_TRUE(sim::KeepOrderNumbering(numbering, p.desk, error)) << error;
        sim::InstallProgramAnswers(p);
    };
    sim::ProgramSettings first = Program(0, "");
    start(first);
    LoopbackFacade api(Transport::kTcp, first.script);
    // Fills the field that AnsweredOrderNo reads.
    api.app.Inspect<zz::ZORRspCashAuctionOrderMsg>(
        [](HandlerCall& c, const zz::ZORRspCashAuctionOrderMsg* m) {
            c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        });
    ASSERT_TRUE(api.Login());
    EXPECT_EQ(AnsweredOrderNo(api, 81), 100001);

    // The gateway goes down and comes back with a new book of orders, numbered on from the
    // file; the library recovers its session with the same object.
    sim::GatewaySimulator& gateway = api.gateway;
    // Accepting stops before the restart, so that the library cannot reconnect while the old
    // book's responders are still in the script.
    gateway.set_accepting(false);
    api.loopback.Restart();
    sim::ProgramSettings again = Program(0, "");
    start(again);
    // Only the responders are exchanged; the rest of the running gateway's script, its
    // configuration included, stays as it was.
    gateway.script().responders = again.script.responders;
    // Taken before accepting resumes. Taken after it, a quick OnLogin could already be counted,
    // and the wait below would never see it.
    const size_t before = api.app.Calls().size();
    gateway.set_accepting(true);
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The last callback is looked at and not the first, since others may be recorded
            // between the mark and the new login.
            const std::vector<HandlerCall> calls = From(api.app, before);
            return !calls.empty() && calls.back().name == "OnLogin";
        },
        10s))
        << api.log.All();

    EXPECT_EQ(AnsweredOrderNo(api, 82), 100002) << api.log.All();
    EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];
}

// The subscription to platform state is answered under the request's id, then the states come
// in one push: one callback per (market, platform).
TEST(GatewaySimulatorPlatformState, TheSubscriptionIsAnsweredThenOnePushFollows) {
    sim::ProgramSettings program = Program(0, "");
    sim::InstallProgramAnswers(program);
    LoopbackFacade api(Transport::kTcp, program.script);
    api.app.Inspect<zz::ZORRtnPlatFormStatePushResultMsg>(
        [](HandlerCall& c, const zz::ZORRtnPlatFormStatePushResultMsg* m) {
            c.fields["state"] = std::to_string(m->GetMarketId()) + " " +
                                std::to_string(m->GetPlatform()) + " " +
                                std::to_string(m->GetPlatformStatus());
        });
    ASSERT_TRUE(api.Login());
    const size_t before = api.app.Calls().size();
    ASSERT_EQ(api.proxy().ReqSubsPlatFormState(91), 0);
    // One answer and two states make three callbacks.
    ASSERT_TRUE(api.app.WaitForCalls(before + 3, Scaled(5s))) << api.log.All();
    const std::vector<HandlerCall> calls = From(api.app, before);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "OnRspSubsPlatFormState");
    EXPECT_EQ(calls[0].request_id, 91);
    EXPECT_EQ(calls[0].error_id, 0);
    const std::vector<std::string> states = {"101 1 2", "102 1 2"};
    // Call 0 is the answer, so state k is call 1 + k; the order of the states is checked as well.
    for (size_t k = 0; k < states.size(); ++k) {
        EXPECT_EQ(calls[1 + k].name, "OnRtnPlatFormStatePushResult");
        EXPECT_EQ(calls[1 + k].fields.at("state"), states[k]);
    }
    EXPECT_TRUE(api.gateway.problems().empty()) << api.gateway.problems()[0];
}

// Sends a new request of class Msg, filled by `fill`, through `method` under the request id.
template <class Msg, class Fill>
std::function<int32_t(int64_t)> Sender(zz::ProxyClient& proxy,
                                       int32_t (zz::ProxyClient::*method)(Msg*, int64_t),
                                       Fill fill) {
    // The proxy is held by reference and must outlive the returned function, while `method` and
    // `fill` are copied because they are parameters of Sender. Each run makes and deletes its own
    // message, so one function can send repeatedly.
    return [&proxy, method, fill](int64_t request_id) {
        Msg* msg = Msg::NewMessage();
        fill(msg);
        const int32_t sent = (proxy.*method)(msg, request_id);
        Msg::DeleteMessage(msg);
        return sent;
    };
}

// Each transfer's answer gives back what the request said of the accounts and the amount,
// wherever the answer has room for it.
TEST(GatewaySimulatorTransfers, TheAnswersCarryTheRequestsAccountsAndAmount) {
    sim::ProgramSettings program = Program(2, "");
    sim::InstallProgramAnswers(program);
    LoopbackFacade api(Transport::kTcp, program.script);
    RecordingQuantHandler& app = api.app;
    // Each inspector writes the fields its own answer class offers into "echo", so the four texts
    // differ in length and content.
    app.Inspect<zz::ZORRspMarginExtFundTransferResultOtherMsg>(
        [](HandlerCall& c, const zz::ZORRspMarginExtFundTransferResultOtherMsg* m) {
            c.fields["echo"] = std::string(m->GetCustId()) + " " + m->GetFundAccountId() + " " +
                               m->GetBranchId() + " " + m->GetAccountId() + " " +
                               m->GetCurrency() + " " + std::to_string(m->GetTransferValue());
        });
    app.Inspect<zz::ZORRspExtShareTransferResultMsg>(
        [](HandlerCall& c, const zz::ZORRspExtShareTransferResultMsg* m) {
            c.fields["echo"] = std::string(m->GetCustId()) + " " + m->GetFundAccountId() + " " +
                               m->GetBranchId() + " " + m->GetAccountId() + " " +
                               m->GetSecurityId() + " " + std::to_string(m->GetMarketId()) +
                               " " + std::to_string(m->GetValue());
        });
    app.Inspect<zz::ZORRspExtRepayResultOtherMsg>(
        [](HandlerCall& c, const zz::ZORRspExtRepayResultOtherMsg* m) {
            c.fields["echo"] = std::to_string(m->GetRepayAmt());
        });
    // This answer is read for the accounts alone, so the value 5 set in its request does not
    // appear in the expected text.
    app.Inspect<zz::ZORRspMarginExternalInsTETransFundRespMsg>(
        [](HandlerCall& c, const zz::ZORRspMarginExternalInsTETransFundRespMsg* m) {
            c.fields["echo"] =
                std::string(m->GetCustId()) + " " + m->GetFundAccountId() + " " + m->GetBranchId();
        });
    ASSERT_TRUE(api.Login());
    zz::ProxyClient& proxy = api.proxy();

    // A row is one transfer: how to send it, the callback that must answer it, and the "echo" text
    // that callback must give.
    struct Row {
        std::function<int32_t(int64_t)> send;
        std::string callback;
        std::string echo;
    };
    // Account A0001 and market 101 are expected although no lambda here sets them; they come with
    // NameCustomerAccount. The share transfer's value prints as "300" because it is an integer,
    // while the fund amount prints as "1234.500000".
    const std::vector<Row> rows = {
        {Sender(proxy, &zz::ProxyClient::ReqMarginExtFundTransferOther,
                [](auto* m) {
                    NameCustomerAccount(m);
                    m->SetBranchId("B01");
                    m->SetCurrency("CNY");
                    m->SetTransferValue(1234.5);
                }),
         "OnRspMarginExtFundTransferResultOther",
         "C001 F001 B01 A0001 CNY " + std::to_string(1234.5)},
        {Sender(proxy, &zz::ProxyClient::ReqExtShareTransfer,
                [](auto* m) {
                    NameCustomerAccount(m);
                    m->SetBranchId("B01");
                    m->SetSecurityId("600000");
                    m->SetValue(300);
                }),
         "OnRspExtShareTransferResult", "C001 F001 B01 A0001 600000 101 300"},
        {Sender(proxy, &zz::ProxyClient::ReqMarginExtRepay,
                [](auto* m) {
                    NameCustomerAccount(m);
                    m->SetRepayValue(88.25);
                }),
         "OnRspExtRepayResultOther", std::to_string(88.25)},
        {Sender(proxy, &zz::ProxyClient::ReqMarginExternalInsTETransFundReq,
                [](auto* m) {
                    // This request is given its customer and fund account directly, without
                    // NameCustomerAccount, and its expected text has no account id.
                    m->SetCustId("C001");
                    m->SetFundAccountId("F001");
                    m->SetBranchId("B01");
                    m->SetValue(5);
                }),
         "OnRspMarginExternalInsTETransFundResp", "C001 F001 B01"},
    };
    for (size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(rows[k].callback);
        // Rows run one at a time under ids 120 to 123, each with a fresh mark, so calls[0] is the
        // answer to the row just sent.
        const size_t before = app.Calls().size();
        ASSERT_EQ(rows[k].send(120 + static_cast<int64_t>(k)), 0);
        ASSERT_TRUE(app.WaitForCalls(before + 1, Scaled(5s))) << api.log.All();
        const std::vector<HandlerCall> calls = From(app, before);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, rows[k].callback);
        EXPECT_EQ(calls[0].error_id, 0);
        EXPECT_EQ(calls[0].fields.at("echo"), rows[k].echo);
    }
    // Checked once after the last row, so it covers the login and all four transfers.
    EXPECT_TRUE(api.gateway.problems().empty()) << api.gateway.problems()[0];
}

}  // namespace gateway_simulator_end_to_end_test
}  // namespace zor_test
