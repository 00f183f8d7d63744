// One API object's parts against the gateway simulator on 127.0.0.1: every paged query, sent
// through the request path, is continued page by page by the receiving side. The gateway pages
// from the query_index and return_num it receives; the application sees every record once under
// its one request id, only the last flagged, and the gateway sees the follow-ups under the first
// request's client_seq_id with query_index advanced and return_num (the records still wanted)
// lowered; a negative return_num ends the query with its first page. Run for cash and for margin
// accounts over TCP, and for cash accounts over reliable UDP.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/core/facade/business_facade.h"
#include "client/session/properties_impl.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/queries_cash/share_query_messages.h"
#include "client/wire/queries_cash/trade_query_messages.h"
#include "client/wire/queries_info/etf_trade_order_messages.h"
#include "client/wire/queries_margin/contract_specifications_messages.h"
#include "client/wire/queries_margin/margin_underlying_messages.h"
#include "client/wire/queries_margin/securities_lending_private_amount_messages.h"
#include "client/wire/queries_margin/share_liability_messages.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/core/facade/loopback_facade_settings.h"
#include "tests/client/core/facade/loopback_gateway.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/responders.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_req_messages.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"

namespace zor_test {
namespace paged_queries_end_to_end_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace vob = zor::vob;
namespace zz = zor::zovuv_ori;

constexpr const char* kQueryPassword = "qpw-5531";

template <class Request, class Result>
sim::Responder Pages(int64_t total, uint32_t page_size,
                     std::function<void(Result&, uint32_t, int64_t)> record = nullptr) {
    return sim::PagedResponder<Request, Result>(total, page_size, std::move(record));
}

sim::Script GatewayScript(uint8_t business_abstract_type) {
    sim::Script s = LoopbackGatewayScript();
    s.config.business_abstract_type = business_abstract_type;

    auto& r = s.responders;
    r[3000002] = Pages<vob::VobMsgExtQueryOrder_v8, vob::VobMsgExtQueryResultOrder_v8>(
        9, 4, [](vob::VobMsgExtQueryResultOrder_v8& m, uint32_t i, int64_t n) {
            vob::VobOrderArray_v8::SetClOrdNo(m, i, 1000 + n);
        });
    r[3000035] =
        Pages<vob::VobMsgExtQueryTradeOrderEx_v8, vob::VobMsgExtQueryResultTradeOrder_v8>(6, 4);
    r[3000052] = Pages<vob::VobMsgExtQueryTradeOrderEnhanceEx_v8,
                       vob::VobMsgExtQueryResultTradeOrderEnhanceEx_v8>(6, 4);
    // Trade n holds n % 3 share records: 1, 1, 2, 1, 1 callbacks over pages of two trades.
    r[3000037] = Pages<vob::VobMsgETFQueryOrderEx_v8, vob::VobMsgETFQueryResultTradeOrder_v8>(
        5, 2, [](vob::VobMsgETFQueryResultTradeOrder_v8& m, uint32_t i, int64_t n) {
            for (int64_t j = 0; j < n % 3; ++j) {
                vob::VobEFTTradeOrderArray_v8::AddETFShareRecordArrayRecord(m, i);
            }
        });
    r[3000017] = Pages<vob::VobMsgExtQueryShareEx_v8, vob::VobMsgExtQueryResultShareEx_v8>(70, 20);
    r[3000108] =
        Pages<vob::VobMsgExtQueryShareLiability_v8, vob::VobMsgExtQueryResultShareLiability_v8>(7,
                                                                                                3);
    r[3000129] = Pages<vob::VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8,
                       vob::VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8>(7, 3);
    r[3000101] = Pages<vob::VobMsgExtQueryContractSpecifications_v8,
                       vob::VobMsgExtQueryResultContractSpecifications_v8>(7, 3);
    // Nothing matches: one empty page.
    r[3000119] =
        Pages<vob::VobMsgExtQueryMarginUnderlying_v8, vob::VobMsgExtQueryResultMarginUnderlying_v8>(
            0, 3);
    return s;
}

// The query's password, where its class has one.
template <class Msg>
auto SetQueryPassword(Msg* m, int) -> decltype(m->SetPassword(""), void()) {
    m->SetPassword(kQueryPassword);
}
template <class Msg>
void SetQueryPassword(Msg*, long) {}

// Sends a new Msg through `method` under the request id, with return_num and the password set
// (and `extra` for anything else).
template <class Msg>
std::function<int32_t(zz::ProxyClient&, int64_t)> Ask(int32_t (zz::ProxyClient::*method)(Msg*,
                                                                                         int64_t),
                                                      int64_t return_num,
                                                      std::function<void(Msg*)> extra = nullptr) {
    return [=](zz::ProxyClient& proxy, int64_t request_id) {
        Msg* msg = Msg::NewMessage();
        msg->SetReturnNum(return_num);
        SetQueryPassword(msg, 0);
        if (extra) extra(msg);
        const int32_t result = (proxy.*method)(msg, request_id);
        // The kept copy serves the follow-ups.
        Msg::DeleteMessage(msg);
        return result;
    };
}

struct Row {
    std::string name;
    std::function<int32_t(zz::ProxyClient&, int64_t)> ask;
    std::string callback;
    size_t callbacks;
    // The (query_index, return_num) pairs the gateway receives, first request included; empty
    // where the form the request path chooses decides (trade orders).
    std::vector<std::pair<int64_t, int64_t>> requests;
    uint32_t msg_type;
};

class PagedQueriesEndToEnd : public ::testing::TestWithParam<AccountFamilyRun> {};

TEST_P(PagedQueriesEndToEnd, EveryRecordOnceAndTheLastFlagged) {
    const bool margin = GetParam().business_abstract_type >= 2;
    LoopbackFacade api(GetParam().transport, GatewayScript(GetParam().business_abstract_type));
    sim::GatewaySimulator& gateway = api.gateway;
    RecordingQuantHandler& app = api.app;
    const CaptureLogSink& log = api.log;
    app.Inspect<zz::ZORRspCashOrderQueryResultMsg>(
        [](HandlerCall& c, const zz::ZORRspCashOrderQueryResultMsg* m) {
            c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        });
    app.Inspect<zz::ZORRspMarginOrderQueryResultMsg>(
        [](HandlerCall& c, const zz::ZORRspMarginOrderQueryResultMsg* m) {
            c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        });
    zz::ProxyClient& proxy = api.proxy();
    ASSERT_TRUE(api.Login());

    using Pairs = std::vector<std::pair<int64_t, int64_t>>;
    std::vector<Row> rows;
    if (margin) {
        rows.push_back({"margin orders", Ask(&zz::ProxyClient::ReqMarginOrderQuery, 0),
                        "OnRspMarginOrderQueryResult", 9, Pairs{{0, 0}, {4, 0}, {8, 0}}, 3000002});
        rows.push_back({"margin shares", Ask(&zz::ProxyClient::ReqMarginShareQuery, 50),
                        "OnRspMarginShareQueryResult", 50, Pairs{{0, 50}, {20, 30}, {40, 10}},
                        3000017});
        rows.push_back({"margin trades", Ask(&zz::ProxyClient::ReqMarginTradeOrderQuery, 0),
                        "OnRspMarginTradeOrderQueryResult", 6, Pairs{{0, 0}, {4, 0}}, 3000052});
    } else {
        rows.push_back({"cash orders", Ask(&zz::ProxyClient::ReqCashOrderQuery, 0),
                        "OnRspCashOrderQueryResult", 9, Pairs{{0, 0}, {4, 0}, {8, 0}}, 3000002});
        rows.push_back({"cash orders, return_num 10", Ask(&zz::ProxyClient::ReqCashOrderQuery, 10),
                        "OnRspCashOrderQueryResult", 9, Pairs{{0, 10}, {4, 6}, {8, 2}}, 3000002});
        // Counts as reached already: the first page ends the query.
        rows.push_back({"cash orders, return_num -1", Ask(&zz::ProxyClient::ReqCashOrderQuery, -1),
                        "OnRspCashOrderQueryResult", 4, Pairs{{0, -1}}, 3000002});
        rows.push_back({"cash shares", Ask(&zz::ProxyClient::ReqCashShareQuery, 50),
                        "OnRspCashShareQueryResult", 50, Pairs{{0, 50}, {20, 30}, {40, 10}},
                        3000017});
        rows.push_back({"cash trades", Ask(&zz::ProxyClient::ReqCashTradeOrderQuery, 0),
                        "OnRspCashTradeOrderQueryResult", 6, Pairs{}, 0});
        // Business type 12 asks for the ETF form where the request path sends it (six
        // callbacks over five trades), else the enhanced form (six trades).
        rows.push_back({"cash ETF trades",
                        Ask<zz::ZORReqCashTradeOrderQueryMsg>(
                            &zz::ProxyClient::ReqCashTradeOrderQuery, 0,
                            [](zz::ZORReqCashTradeOrderQueryMsg* m) { m->SetBusinessType(12); }),
                        "OnRspCashTradeOrderQueryResult", 6, Pairs{}, 0});
    }
    rows.push_back({"share liabilities", Ask(&zz::ProxyClient::ReqMarginExtQueryShareLiability, 0),
                    "OnRspMarginQueryShareLiabilityQueryResult", 7, Pairs{{0, 0}, {3, 0}, {6, 0}},
                    3000108});
    rows.push_back({"securities lending, return_num 5",
                    Ask(&zz::ProxyClient::ReqMarginTradingAvailableQtyQuery, 5),
                    "OnRspMarginQuerySecuritiesLendingPrivateAmountQueryResult", 5,
                    Pairs{{0, 5}, {3, 2}}, 3000129});
    rows.push_back({"contract specifications",
                    Ask(&zz::ProxyClient::ReqMarginExtQueryContractSpecifications, 0),
                    "OnRspMarginQueryContractSpecificationsQueryResult", 7,
                    Pairs{{0, 0}, {3, 0}, {6, 0}}, 3000101});
    rows.push_back({"margin underlyings, none",
                    Ask(&zz::ProxyClient::ReqMarginExtQueryMarginUnderlying, 0),
                    "OnRspMarginUnderlyingQueryResult", 1, Pairs{{0, 0}}, 3000119});

    size_t expected = 1;  // OnLogin
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const size_t before = gateway.received().size();
        ASSERT_EQ(row.ask(proxy, 6000 + static_cast<int64_t>(i)), 0);
        expected += row.callbacks;
        ASSERT_TRUE(app.WaitForCalls(expected, Scaled(10s))) << log.All();

        const auto calls = app.Calls();
        ASSERT_EQ(calls.size(), expected);
        for (size_t k = expected - row.callbacks; k < expected; ++k) {
            EXPECT_EQ(calls[k].name, row.callback);
            EXPECT_EQ(calls[k].request_id, 6000 + static_cast<int64_t>(i));
            EXPECT_EQ(calls[k].error_id, 0);
            EXPECT_EQ(calls[k].is_last, k + 1 == expected) << k;
            auto no = calls[k].fields.find("cl_ord_no");
            if (no != calls[k].fields.end()) {
                EXPECT_EQ(no->second, std::to_string(1000 + static_cast<int64_t>(k + row.callbacks -
                                                                                 expected)));
            }
        }
        // The gateway saw the first request and its follow-ups under one number.
        const auto received = gateway.received();
        std::vector<sim::Received> asked;
        for (size_t k = before; k < received.size(); ++k) {
            if (received[k].msg_type / 100000 == 30) asked.push_back(received[k]);
        }
        if (row.msg_type == 0) {
            ASSERT_FALSE(asked.empty());
            continue;
        }
        ASSERT_EQ(asked.size(), row.requests.size());
        // Every query request starts with the same head: client_seq_id at 60 of the frame.
        const int64_t seq = vob::LoadBE<int64_t>(asked[0].bytes.data() + 60);
        for (size_t k = 0; k < asked.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(asked[k].msg_type, row.msg_type);
            EXPECT_EQ(vob::LoadBE<int64_t>(asked[k].bytes.data() + 60), seq);
            const std::string& b = asked[k].bytes;
            const auto size = static_cast<uint32_t>(b.size());
            std::pair<int64_t, int64_t> got;
            switch (row.msg_type) {
#define ZOR_PAGING_OF(type, Class)                   \
    case type: {                                     \
        vob::Class q(b.data(), size);                \
        got = {q.GetQueryIndex(), q.GetReturnNum()}; \
        break;                                       \
    }
                ZOR_PAGING_OF(3000002, VobMsgExtQueryOrder_v8)
                ZOR_PAGING_OF(3000017, VobMsgExtQueryShareEx_v8)
                ZOR_PAGING_OF(3000052, VobMsgExtQueryTradeOrderEnhanceEx_v8)
                ZOR_PAGING_OF(3000108, VobMsgExtQueryShareLiability_v8)
                ZOR_PAGING_OF(3000129, VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8)
                ZOR_PAGING_OF(3000101, VobMsgExtQueryContractSpecifications_v8)
                ZOR_PAGING_OF(3000119, VobMsgExtQueryMarginUnderlying_v8)
#undef ZOR_PAGING_OF
                default:
                    FAIL() << row.msg_type;
            }
            EXPECT_EQ(got, row.requests[k]);
        }
    }
    // Nothing more arrives: every query ended.
    std::this_thread::sleep_for(Scaled(100ms));
    EXPECT_EQ(app.Calls().size(), expected);
    // The follow-ups are journalled like every frame; no password of a kept query is logged.
    EXPECT_EQ(log.All().find(kQueryPassword), std::string::npos);
    EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];
}

// The next page is asked for from the receive thread, which every other answer waits behind,
// so that send never waits for room: with the gateway reading nothing and the connection's send
// queue full when the first page arrives, the follow-up is refused at once and ends the query
// with the send's code, flagged last; the receive thread goes on.
TEST(PagedQueriesBackedUp, AFollowUpWithNoRoomToGoEndsTheQueryAtOnce) {
    sim::Script script = GatewayScript(0);
    // The gateway keeps the first page back; the test sends it once the client's queue is full,
    // however long filling it took.
    const sim::Responder first_page = script.responders.at(3000002);
    script.faults.push_back(sim::Fault::Silence(3000002, 1));
    LoopbackFacade api(Transport::kTcp, std::move(script),
                       {{"1_socket_send_buffer_size", "64"},  // KiB: the kernel backs up soon
                        // Filling the queue keeps the engine busy: no heartbeat timeout
                        // meanwhile.
                        {"5_heartbeat_interval_milli", std::to_string(Scaled(5000ms).count())}});
    LoopbackGateway& loopback = api.loopback;
    RecordingQuantHandler& app = api.app;
    const CaptureLogSink& log = api.log;
    zz::ProxyClient& proxy = api.proxy();
    ASSERT_TRUE(api.Login());
    ASSERT_EQ(Ask(&zz::ProxyClient::ReqCashOrderQuery, 0)(proxy, 7001), 0);
    const auto asked = [&] {
        const auto types = loopback.sim.received_types();
        return std::find(types.begin(), types.end(), 3000002u) != types.end();
    };
    const auto give_up = std::chrono::steady_clock::now() + Scaled(5s);
    while (!asked() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    ASSERT_TRUE(asked());
    loopback.tcp()->set_reading(false);
    zz::ZORReqCashFundQueryMsg* filler = zz::ZORReqCashFundQueryMsg::NewMessage();
    int32_t refused = 0;
    for (int i = 0; i < 400000 && refused == 0; ++i) refused = proxy.ReqCashFundQuery(filler, i);
    zz::ZORReqCashFundQueryMsg::DeleteMessage(filler);
    ASSERT_EQ(refused, zz::ZORErrorCode::kConnectionError);
    ASSERT_EQ(app.Calls().size(), 1u);
    for (const sim::Received& r : loopback.sim.received()) {
        if (r.msg_type != 3000002) continue;
        for (std::string& page : first_page(r.bytes)) loopback.sim.Push(r.connection, page);
        break;
    }

    // Four records, then the closing callback with the refused send's code.
    ASSERT_TRUE(app.WaitForCalls(6, Scaled(5s))) << app.Calls().back().name;
    const auto calls = app.Calls();
    for (size_t k = 1; k < 6; ++k) {
        EXPECT_EQ(calls[k].name, "OnRspCashOrderQueryResult");
        EXPECT_EQ(calls[k].request_id, 7001);
        EXPECT_EQ(calls[k].is_last, k == 5);
        EXPECT_EQ(calls[k].error_id, k == 5 ? zz::ZORErrorCode::kConnectionError : 0);
    }
    EXPECT_NE(log.All().find("Send message fail!"), std::string::npos);
    loopback.tcp()->set_reading(true);
}

INSTANTIATE_TEST_SUITE_P(AccountFamilies, PagedQueriesEndToEnd, AccountFamilyRuns(),
                         AccountFamilyRunName);

}  // namespace paged_queries_end_to_end_test
}  // namespace zor_test
