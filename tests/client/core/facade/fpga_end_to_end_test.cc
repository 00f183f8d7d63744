// The FPGA order path end to end on 127.0.0.1, by two roads: one API object's parts log in
// over TCP with the hard channel and send through the request path; an application's API
// object sends fast objects (NewMessageFast) with ReqCashAuctionOrderFast and
// ReqCashCancelOrderFast. Either way the gateway hands over its FPGA tables and the FPGA peer's
// address, and the FPGA connection comes up over reliable UDP to the simulator's FPGA side.
// Orders and cancels of known accounts reach that peer as the records the request path built,
// byte for byte; its reply records come back to the application's callbacks with the request
// ids. An order of an account the FPGA path does not know goes to the gateway instead through
// the request path, and is refused by the fast call. A fast object is kept and sent again,
// changed between sends: each send reaches the peer whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "client/core/facade/business_facade.h"
#include "client/messages/requests/cash_cancel_order.h"
#include "client/messages/requests/cash_orders/cash_order_requests.h"
#include "client/session/properties_impl.h"
#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/core/facade/loopback_facade_settings.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/loopback_rig.h"
#include "tests/gateway_sim/fpga_answers.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/responders.h"
#include "tests/gateway_sim/rudp_gateway_server.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/kit/rudp_engine/recording_handler.h"
#include "tests/support/hex.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/rudp_test_config.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_req_messages.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"
#include "zor_zovuv_ori/zor_rtn_messages.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace fpga_end_to_end_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;

// A second cash account, B0001, that the FPGA tables do not hold.
sim::Script GatewayScript(uint16_t fpga_port) {
    sim::Script s = LoopbackGatewayScript();
    s.customer.fund_accounts = {{"F001", "B01", {{"A0001", 101, 1, 1}, {"B0001", 101, 1, 1}}}};
    AddFpgaTables(s, fpga_port);
    // Looked-up fields that a record left without them would not show.
    s.fpga_accounts.accounts[0].fund_account_idx = 4;
    s.fpga_accounts.accounts[0].sec_account_idx = 5;
    s.fpga_accounts.accounts[0].token = 0x1122334455667788;
    s.fpga_accounts.login_index = 9;
    // The gateway's own order path, for what the FPGA path does not take.
    s.responders[1001001] = sim::OrderResponder<zor::vob::VobMsgCashAuctionOrder_v8>();
    return s;
}

// The FPGA peer: an order is accepted, returned and filled at once; a cancel is accepted and
// the cancelled order returned.
sim::Script FpgaScript() {
    sim::Script s;
    s.responders[sim::kFpgaNewOrderType] = sim::FpgaResponder([](const sim::FpgaRequest& q) {
        return std::vector<std::string>{
            sim::FpgaAnswer(q), sim::FpgaReturn(q, '0', 0, q.order_qty),
            sim::FpgaReturn(q, 'F', 2, 0, q.order_qty, q.price, q.order_qty)};
    });
    s.responders[sim::kFpgaCancelType] = sim::FpgaResponder(
        [](const sim::FpgaRequest& q) {
            return std::vector<std::string>{sim::FpgaAnswer(q), sim::FpgaReturn(q, '4', 4, 0)};
        },
        2001);
    return s;
}

// The calls from the `from`th on, each as its name, request id and inspected fields.
std::vector<HandlerCall> Since(const RecordingQuantHandler& app, size_t from) {
    std::vector<HandlerCall> all = app.Calls();
    return std::vector<HandlerCall>(all.begin() + std::min(from, all.size()), all.end());
}
std::vector<std::string> Lines(const std::vector<HandlerCall>& calls) {
    std::vector<std::string> out;
    for (const HandlerCall& c : calls) {
        std::string line = c.name + " " + std::to_string(c.request_id);
        for (const auto& [k, v] : c.fields) line += " " + k + "=" + v;
        out.push_back(line);
    }
    return out;
}

// The fields the roads' callbacks are checked by.
void InspectAnswers(RecordingQuantHandler& app) {
    app.Inspect<zz::ZORRspCashAuctionOrderMsg>([](HandlerCall& c, auto* m) {
        c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        c.fields["account"] = m->GetAccountId();
    });
    app.Inspect<zz::ZORRspCashCancelOrderMsg>([](HandlerCall& c, auto* m) {
        c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        c.fields["orig"] = std::to_string(m->GetOrigClOrdNo());
    });
    app.Inspect<zz::ZORRtnCashAuctionOrderMsg>([](HandlerCall& c, auto* m) {
        c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        c.fields["status"] = std::to_string(m->GetOrdStatus());
        c.fields["price"] = std::to_string(m->GetPrice());
        c.fields["leaves"] = std::to_string(m->GetLeavesQty());
        c.fields["last_qty"] = std::to_string(m->GetLastQty());
    });
}

// The order every road sends: account A0001 buys 1000 of 600000 at 10.5.
void FillOrder(zz::ZORReqCashAuctionOrderMsg* order) {
    FillCustomerBuy(order, "600000", 10.5, 1000);
}
void FillCancel(zz::ZORReqCashCancelOrderMsg* cancel, int64_t orig_cl_ord_no) {
    NameCustomerAccount(cancel);
    cancel->SetOrigClOrdNo(orig_cl_ord_no);
}

// A send of a road: its result and the record the request path built for it (empty where the
// road cannot tell: a fast object's record leaves with it).
struct Sent {
    int32_t result;
    std::string record;
};

// What every road shows once logged in, from the `seen`th call on: the order of A0001 answered,
// returned and filled by the FPGA peer; a cancel of it answered, then the cancelled order and
// the cancel's own returns; the peer got both records, byte for byte as they were built.
void OrderAndCancel(RecordingQuantHandler& app, sim::GatewaySimulator& fpga_sim, size_t& seen,
                    const std::function<Sent(int64_t)>& order,
                    const std::function<Sent(int64_t, int64_t)>& cancel) {
    const Sent sent = order(4242);
    ASSERT_EQ(sent.result, 0);
    if (!app.WaitForCalls(seen + 4, Scaled(5s))) {
        FAIL() << "records at the FPGA peer: " << fpga_sim.received().size()
               << ", calls: " << Lines(Since(app, seen)).size() << "\n"
               << (fpga_sim.problems().empty() ? "" : fpga_sim.problems()[0]);
    }
    std::vector<HandlerCall> calls = Since(app, seen);
    EXPECT_EQ(Lines(calls),
              (std::vector<std::string>{
                  "OnRspCashAuctionOrder 4242 account=A0001 cl_ord_no=1001",
                  "OnRtnCashAuctionOrder 0 cl_ord_no=1001 last_qty=0.000000 "
                  "leaves=1000.000000 price=10.500000 status=0",
                  "OnRtnCashAuctionOrder 0 cl_ord_no=1001 last_qty=0.000000 "
                  "leaves=1000.000000 price=10.500000 status=0",
                  "OnRtnCashAuctionOrder 0 cl_ord_no=1001 last_qty=1000.000000 "
                  "leaves=0.000000 price=10.500000 status=2"}));
    EXPECT_EQ(calls[0].error_id, 0);
    seen += calls.size();

    const Sent cancel_sent = cancel(4343, 1001);
    ASSERT_EQ(cancel_sent.result, 0);
    ASSERT_TRUE(app.WaitForCalls(seen + 5, Scaled(5s)));
    calls = Since(app, seen);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(Lines(calls)[0], "OnRspCashCancelOrder 4343 cl_ord_no=2001 orig=1001");
    EXPECT_EQ(calls[1].fields.at("cl_ord_no"), "1001");  // the cancelled order
    EXPECT_EQ(calls[2].fields.at("cl_ord_no"), "2001");
    EXPECT_EQ(calls[3].fields.at("cl_ord_no"), "1001");
    EXPECT_EQ(calls[3].fields.at("status"), "4");
    EXPECT_EQ(calls[4].fields.at("status"), "92");  // the cancel succeeded
    seen += calls.size();

    const std::vector<sim::Received> at_peer = fpga_sim.received();
    ASSERT_EQ(at_peer.size(), 2u);
    EXPECT_EQ(at_peer[0].msg_type, sim::kFpgaNewOrderType);
    EXPECT_EQ(at_peer[1].msg_type, sim::kFpgaCancelType);
    if (!sent.record.empty()) EXPECT_EQ(at_peer[0].bytes, sent.record);
    if (!cancel_sent.record.empty()) EXPECT_EQ(at_peer[1].bytes, cancel_sent.record);
    const sim::FpgaRequest got_order = sim::ReadFpgaRequest(at_peer[0].bytes);
    EXPECT_EQ(got_order.side, '1');
    EXPECT_EQ(got_order.market_id, 101);
    EXPECT_EQ(got_order.request_id, 4242);
    EXPECT_EQ(got_order.account_id.substr(0, 5), "A0001");
    EXPECT_EQ(got_order.security_id.substr(0, 6), "600000");
    const sim::FpgaRequest got_cancel = sim::ReadFpgaRequest(at_peer[1].bytes);
    EXPECT_EQ(got_cancel.request_id, 4343);
    EXPECT_EQ(got_cancel.orig_cl_ord_no, 1001);
    EXPECT_TRUE(fpga_sim.problems().empty()) << fpga_sim.problems()[0];
}

// `v` as the little-endian bytes a record holds it in.
template <class T>
std::string Le(T v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}
// `record` with the bytes at each offset replaced.
std::string Patched(std::string record, const std::vector<std::pair<size_t, std::string>>& at) {
    for (const auto& [offset, bytes] : at) record.replace(offset, bytes.size(), bytes);
    return record;
}

// The FPGA peer on 127.0.0.1: a kit engine of its own whose connections hand whole records to
// the FPGA script's simulator.
struct FpgaPeer : RecordingFpgaPeer {
    FpgaPeer() : RecordingFpgaPeer(FpgaScript()) {}
};

TEST(FpgaEndToEnd, OrdersAndCancelsOfTheRequestPathGoToTheFpgaPeerAndItsRepliesComeBack) {
    LoopbackRig rig;
    sim::GatewaySimulator fpga_sim(FpgaScript());
    rig.server().set_record_mode(true);
    rig.server().SetGateway(&fpga_sim);

    sim::GatewaySimulator gateway(GatewayScript(rig.server().port()));
    sim::TcpGatewayServer server(gateway);
    const uint16_t port = server.Start();
    server.set_heartbeat_interval(30ms);

    zor::api::PropertiesImpl p = LoopbackFacadeProperties(port);
    for (const auto& [key, value] : FpgaChannelSettings()) p.SetValue(key, value);

    CaptureLogSink log;
    CapturingRecorder recorder;
    RecordingQuantHandler app;
    InspectAnswers(app);
    {
        zz::BusinessFacade facade(p, &recorder, &app, 1, &rig.engine());
        zz::ProxyClient& proxy = *facade.proxy_client();

        ASSERT_TRUE(LogInCustomer(proxy, true)) << log.All();
        ASSERT_TRUE(app.WaitForCalls(1, Scaled(5s)));
        ASSERT_EQ(facade.session_facade()->context->fpga_connected.load(), 1) << log.All();
        EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];
        size_t seen = app.Calls().size();

        auto* order = zz::ZORReqCashAuctionOrderMsg::NewMessage(1);
        auto* cancel = zz::ZORReqCashCancelOrderMsg::NewMessage();
        OrderAndCancel(
            app, fpga_sim, seen,
            [&](int64_t request_id) {
                FillOrder(order);
                const int32_t result = proxy.ReqCashAuctionOrder(order, request_id);
                return Sent{result, std::string(static_cast<zz::ZORReqCashAuctionOrderMsgBase*>(
                                                    order)->GetConstFastRecord(),
                                                127)};
            },
            [&](int64_t request_id, int64_t orig) {
                FillCancel(cancel, orig);
                const int32_t result = proxy.ReqCashCancelOrder(cancel, request_id);
                return Sent{result, std::string(static_cast<zz::ZORReqCashCancelOrderMsgBase*>(
                                                    cancel)->GetConstFastRecord(),
                                                106)};
            });
        EXPECT_FALSE(HasFatalFailure()) << log.All();

        // An account the FPGA path does not know: the gateway takes the order.
        order->SetAccountId("B0001");
        ASSERT_EQ(proxy.ReqCashAuctionOrder(order, 4444), 0) << log.All();
        ASSERT_TRUE(app.WaitForCalls(seen + 2, Scaled(5s))) << log.All();
        const std::vector<HandlerCall> calls = Since(app, seen);
        EXPECT_EQ(calls[0].name, "OnRspCashAuctionOrder");
        EXPECT_EQ(calls[0].request_id, 4444);
        EXPECT_EQ(calls[0].fields.at("account"), "B0001");
        const auto types = gateway.received_types();
        EXPECT_NE(std::find(types.begin(), types.end(), 1001001u), types.end());

        // The answers were journalled under their kinds.
        EXPECT_EQ(recorder.OfKind(5).size(), 2u);
        EXPECT_EQ(recorder.OfKind(6).size(), 1u);
        EXPECT_EQ(recorder.OfKind(10).size(), 2u);

        zz::ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
        zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        EXPECT_EQ(proxy.Logout(), 0);
    }
    rig.server().SetGateway(nullptr);
    rig.server().set_record_mode(false);
}

// An application's road, in a process of its own (Init and Stop are once per process): the API
// object from the XML beside the library, its customer logged in on the hard channel, fast
// objects of this object sent by the fast calls.
void FastCalls() {
    FpgaPeer peer;
    ASSERT_TRUE(peer.server.running()) << peer.server.error();
    ApiRig rig(GatewayScript(peer.server.port()));
    sim::GatewaySimulator& gateway = rig.gateway.sim;
    ASSERT_TRUE(rig.Start(Overlay({{"log_level", "4"}}, FpgaObjectSettings()), {}));
    RecordingQuantHandler app;
    InspectAnswers(app);
    zz::ZORProperties own;
    own.SetValue("vob_password", kLoopbackGatewayPassword);
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_NE(api.GetInstanceId(), 0);
    ASSERT_EQ(LogIn(api, {"B01", 1}), 0);
    ASSERT_TRUE(app.WaitForCalls(1, Scaled(5s)));
    size_t seen = app.Calls().size();

    zz::ZORReqCashAuctionOrderMsg* order = zz::ZORReqCashAuctionOrderMsg::NewMessageFast(&api);
    zz::ZORReqCashCancelOrderMsg* cancel = zz::ZORReqCashCancelOrderMsg::NewMessageFast(&api);
    ASSERT_NE(order, nullptr);
    ASSERT_NE(cancel, nullptr);
    OrderAndCancel(
        app, peer.sim, seen,
        [&](int64_t request_id) {
            FillOrder(order);
            return Sent{api.ReqCashAuctionOrderFast(order, request_id), ""};
        },
        [&](int64_t request_id, int64_t orig) {
            FillCancel(cancel, orig);
            return Sent{api.ReqCashCancelOrderFast(cancel, request_id), ""};
        });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // The same objects again, changed between sends: each send reaches the peer as the first
    // one did with what changed, the looked-up fields, the order way and its own request id
    // included. An account the FPGA tables do not hold is refused and sends nothing; set back,
    // the object sends again.
    const std::vector<sim::Received> first = peer.sim.received();
    ASSERT_EQ(first.size(), 2u);
    // The looked-up fields as the tables have them: indexes, token and login index.
    const std::string looked_up = Le<uint64_t>(0x1122334455667788) + Le<uint16_t>(9);
    EXPECT_EQ(first[0].bytes.substr(4, 2), "\x04\x05");
    EXPECT_EQ(first[0].bytes.substr(113, 10), looked_up);
    EXPECT_EQ(first[1].bytes.substr(4, 2), "\x04\x05");
    EXPECT_EQ(first[1].bytes.substr(92, 10), looked_up);
    struct Resend {
        const char* what;
        std::function<int32_t()> send;
        std::string expected;  // empty: refused, nothing sent
    };
    std::string order_bytes = first[0].bytes, cancel_bytes = first[1].bytes;
    std::vector<Resend> resends;
    resends.push_back({"order: side, price, quantity",
                       [&] {
                           order->SetSide('2');
                           order->SetPrice(11.25);
                           order->SetOrderQty(500);
                           return api.ReqCashAuctionOrderFast(order, 4245);
                       },
                       Patched(order_bytes, {{19, Le<char>('2')},
                                             {20, Le<int64_t>(50000)},
                                             {28, Le<int64_t>(112500)},
                                             {105, Le<int64_t>(4245)}})});
    resends.push_back({"order: an account the tables do not hold",
                       [&] {
                           order->SetAccountId("B0001");
                           return api.ReqCashAuctionOrderFast(order, 4246);
                       },
                       ""});
    order_bytes = resends[0].expected;
    resends.push_back({"order: the account again, another quantity",
                       [&] {
                           order->SetAccountId("A0001");
                           order->SetOrderQty(200);
                           return api.ReqCashAuctionOrderFast(order, 4247);
                       },
                       Patched(order_bytes, {{20, Le<int64_t>(20000)}, {105, Le<int64_t>(4247)}})});
    resends.push_back({"cancel: another order",
                       [&] {
                           cancel->SetOrigClOrdNo(1002);
                           return api.ReqCashCancelOrderFast(cancel, 4348);
                       },
                       Patched(cancel_bytes, {{8, Le<int64_t>(1002)}, {84, Le<int64_t>(4348)}})});
    size_t at_peer_count = first.size();
    for (const Resend& r : resends) {
        SCOPED_TRACE(r.what);
        if (r.expected.empty()) {
            EXPECT_EQ(r.send(), zz::ZORErrorCode::kAccountIdxNotExist);
            EXPECT_EQ(peer.sim.received().size(), at_peer_count);
            continue;
        }
        ASSERT_EQ(r.send(), 0);
        ++at_peer_count;
        ASSERT_TRUE(WaitUntil([&] { return peer.sim.received().size() >= at_peer_count; },
                              Scaled(5s)));
        EXPECT_EQ(Hex(peer.sim.received()[at_peer_count - 1].bytes), Hex(r.expected));
    }
    // Each order sent is answered, returned and filled; the cancel answered with three returns.
    ASSERT_TRUE(app.WaitForCalls(seen + 2 * 4 + 5, Scaled(5s)));
    seen = app.Calls().size();
    zz::ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);

    // The same order and cancel as normal objects through the request path: the records leave
    // as the fast ones did, byte for byte.
    zz::ZORReqCashAuctionOrderMsg* normal_order = zz::ZORReqCashAuctionOrderMsg::NewMessage(1);
    FillOrder(normal_order);
    ASSERT_EQ(api.ReqCashAuctionOrder(normal_order, 4242), 0);
    ASSERT_TRUE(app.WaitForCalls(seen + 4, Scaled(5s)));
    zz::ZORReqCashCancelOrderMsg* normal_cancel = zz::ZORReqCashCancelOrderMsg::NewMessage();
    FillCancel(normal_cancel, 1001);
    ASSERT_EQ(api.ReqCashCancelOrder(normal_cancel, 4343), 0);
    ASSERT_TRUE(app.WaitForCalls(seen + 9, Scaled(5s)));
    zz::ZORReqCashCancelOrderMsg::DeleteMessage(normal_cancel);
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(normal_order);
    const std::vector<sim::Received> at_peer = peer.sim.received();
    ASSERT_EQ(at_peer.size(), at_peer_count + 2);
    EXPECT_EQ(at_peer[at_peer_count].bytes, at_peer[0].bytes);
    EXPECT_EQ(at_peer[at_peer_count + 1].bytes, at_peer[1].bytes);

    EXPECT_EQ(api.Logout(), 0);
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];
}

TEST(FpgaEndToEnd, FastObjectsOfTheApiObjectGoToTheFpgaPeerAndItsRepliesComeBack) {
    InOwnProcess(FastCalls);
}

}  // namespace fpga_end_to_end_test
}  // namespace zor_test
