// A burst of cash orders fills the connection's send queue while the connection stays up
// (the gateway simulator on 127.0.0.1 over TCP reads nothing for a while): the refused orders
// get kConnectionError at once, the warning says the queue was full and comes at most once a
// second with the count of refusals, and every order accepted, before and after, is answered.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/core/facade/loopback_gateway.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_req_cash_order_messages.h"

namespace zor_test {
namespace send_queue_end_to_end_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using Clock = std::chrono::steady_clock;

constexpr char kWarning[] = "Send ZORReqCashAuctionOrderMsg message failed (-6): ";

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

size_t Answers(const RecordingQuantHandler& app) {
    size_t n = 0;
    for (const HandlerCall& c : app.Calls()) n += c.name == "OnRspCashAuctionOrder";
    return n;
}

TEST(SendQueueEndToEnd, AFullQueueRefusesWithMinusSixWarnsOnceASecondAndLaterOrdersAreAnswered) {
    sim::Script script = LoopbackGatewayScript();
    script.responders[zor::vob::VobMsgCashAuctionOrder_v8::kMsgType] =
        sim::OrderResponder<zor::vob::VobMsgCashAuctionOrder_v8>();
    LoopbackFacade api(Transport::kTcp, std::move(script),
                       {{"1_socket_send_buffer_size",
                         "64"},  // KiB: the kernel backs up soon
                                 // Filling the queue keeps the engine busy: no heartbeat timeout.
                        {"5_heartbeat_interval_milli", std::to_string(Scaled(5000ms).count())}});
    ASSERT_TRUE(api.Login());
    api.log.max_level = zor::api::LogLevel::kWarning;
    zz::ProxyClient& proxy = api.proxy();
    zz::ZORReqCashAuctionOrderMsg* order = zz::ZORReqCashAuctionOrderMsg::NewMessage(1);
    FillCustomerBuy(order, "600000", 10.1, 100);
    order->SetOrderType('2');

    api.loopback.tcp()->set_reading(false);
    size_t accepted = 0;
    size_t refused = 0;
    int64_t id = 0;
    int32_t code = 0;
    for (; id < 400000 && code == 0; ++id) {
        code = proxy.ReqCashAuctionOrder(order, id);
        accepted += code == 0;
    }
    ASSERT_EQ(code, zz::ZORErrorCode::kConnectionError);
    const Clock::time_point first_refusal = Clock::now();
    // The application goes on sending into the full queue.
    for (int k = 0; k < 3000; ++k, ++id) {
        code = proxy.ReqCashAuctionOrder(order, id);
        if (code == 0) {
            ++accepted;
        } else {
            EXPECT_EQ(code, zz::ZORErrorCode::kConnectionError);
            ++refused;
        }
    }
    const auto flood = Clock::now() - first_refusal;
    EXPECT_GE(refused, 2000u);
    const std::string warnings = api.log.All();
    const size_t lines = Occurrences(warnings, kWarning);
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines,
              1 + static_cast<size_t>(std::chrono::ceil<std::chrono::seconds>(flood).count()))
        << warnings.substr(0, 2000);
    EXPECT_NE(warnings.find(std::string(kWarning) +
                            "the send queue was full, the connection is up: send it again, at "
                            "once or later. "
                            "Requests refused since the last such warning: 1,"),
              std::string::npos)
        << warnings.substr(0, 2000);

    // The gateway reads again: later orders go out once there is room, and every order
    // accepted, before or after, is answered.
    api.loopback.tcp()->set_reading(true);
    for (int k = 0; k < 20; ++k, ++id) {
        const Clock::time_point give_up = Clock::now() + Scaled(5s);
        while ((code = proxy.ReqCashAuctionOrder(order, id)) != 0 && Clock::now() < give_up) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(code, 0);
        ++accepted;
    }
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    EXPECT_TRUE(WaitUntil([&] { return Answers(api.app) == accepted; }, Scaled(30s)))
        << Answers(api.app) << " answers to " << accepted << " orders";
}

}  // namespace send_queue_end_to_end_test
}  // namespace zor_test
