// Every request call of the API, held inside the library (past the object's gate, at its debug
// line) while a callback releases the object, answers 0 (and the gateway has it) or kIsReleased,
// never what the closing session said: the cash requests on a gateway of cash accounts, the
// margin ones on a gateway of margin accounts. A request refused for its own content, held at
// its refusal while the callback releases the object, keeps its code. Every call made while a
// Logout waits answers kNotLogin.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "client/core/facade/proxy_client.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/client/core/context/holding_sink.h"
#include "tests/client/core/facade/loopback_gateway.h"
#include "tests/gateway_sim/fpga_answers.h"
#include "tests/gateway_sim/order_desk.h"
#include "tests/gateway_sim/rudp_gateway_server.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_req_margin_order_messages.h"
#include "zor_zovuv_ori/zor_req_margin_query_messages.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace release_every_request_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using zz::ZORErrorCode;

// A request the gateway takes: orders are buys of C001, cancels name an order.
template <typename M>
M* MakeRequest() {
    M* m;
    if constexpr (std::is_invocable_v<decltype(&M::NewMessage)>) {
        m = M::NewMessage();
    } else {
        m = M::NewMessage(1);
    }
    if constexpr (std::is_same_v<M, zz::ZORReqCashAuctionOrderMsg> ||
                  std::is_same_v<M, zz::ZORReqMarginOrderMsg>) {
        FillCustomerBuy(m, "600000", 10.5, 300);
        m->SetOrderType('2');
    } else if constexpr (std::is_same_v<M, zz::ZORReqCashCancelOrderMsg>) {
        NameCustomerAccount(m);
        m->SetOrigClOrdNo(1);
    } else if constexpr (std::is_same_v<M, zz::ZORReqMarginCancelOrderMsg>) {
        NameCustomerAccount(m);
        m->SetOrigCliOrdNo(1);
    }
    return m;
}

struct RequestCall {
    const char* name;
    bool margin;
    std::function<int32_t(zz::ZORZovuvORI&, int64_t)> call;
};

// The API's own list of request calls: kinds above 50 are the margin family's.
#define ZOR_REQUEST_ROW(Method, Class, kind, counters, timed)     \
    {#Method, (kind) > 50, [](zz::ZORZovuvORI& api, int64_t id) { \
         zz::Class* m = MakeRequest<zz::Class>();                  \
         const int32_t code = api.Method(m, id);                    \
         zz::Class::DeleteMessage(m);                               \
         return code;                                               \
     }},
const std::vector<RequestCall> kEveryRequest = {ZOR_PROXY_REQUESTS(ZOR_REQUEST_ROW)};
#undef ZOR_REQUEST_ROW

// Releases the object from the first order answer's callback.
class ReleasingHandler : public zz::ZORQuantHandler {
public:
    explicit ReleasingHandler(zz::ZORZovuvORI** api) : api_(api) {}
    void OnRspCashAuctionOrder(const zz::ZORRspCashAuctionOrderMsg*, const zz::ZORRspErrorInfo*,
                               int64_t) override {
        ReleaseOnce();
    }
    void OnRspMarginOrder(const zz::ZORRspMarginOrderMsg*, const zz::ZORRspErrorInfo*,
                          int64_t) override {
        ReleaseOnce();
    }

    std::atomic<int32_t> release_code{1};
    std::atomic<bool> released{false};

private:
    void ReleaseOnce() {
        if (released.load()) return;
        release_code.store((*api_)->Release());
        released.store(true);
    }
    zz::ZORZovuvORI** api_;
};

// Holds `held` at the debug line `line` inside the library while `order`'s answer releases the
// object (from `app`'s callback), then lets it go on: the held call's code, 1 where the run
// failed before it answered.
int32_t CodeOfACallHeldAcrossARelease(zz::ZORZovuvORI& api, const ReleasingHandler& app,
                                      const char* line,
                                      const std::function<int32_t(zz::ZORZovuvORI&, int64_t)>& call,
                                      const RequestCall& order) {
    // Left installed: a library thread may be writing through it still (the child ends).
    HoldingSink& sink = *new HoldingSink(line);
    std::atomic<int32_t> held_code{1};
    std::thread held([&] {
        sink.Arm();
        held_code.store(call(api, 7));
    });
    EXPECT_TRUE(sink.WaitHeld(10s));
    EXPECT_EQ(order.call(api, 8), 0);
    EXPECT_TRUE(WaitUntil([&] { return app.released.load(); }, Scaled(10s)));
    sink.Open();
    held.join();
    EXPECT_EQ(app.release_code.load(), 0);
    return held_code.load();
}

void EveryCallOfTheFamilyAnswersZeroOrReleased(bool margin) {
    sim::Script script = LoopbackGatewayScript();
    script.config.business_abstract_type = margin ? 2 : 0;
    sim::InstallOrderDesk(script);
    ApiRig rig(script, Transport::kTcp);
    // Debug: the held call waits at its "Message from client: " line.
    ASSERT_TRUE(rig.Start({}));
    const RequestCall order = margin ? kEveryRequest[2] : kEveryRequest[0];
    for (const RequestCall& row : kEveryRequest) {
        if (row.margin != margin) continue;
        SCOPED_TRACE(row.name);
        zz::ZORZovuvORI* api = nullptr;
        ReleasingHandler app(&api);
        zz::ZORProperties own;
        api = new zz::ZORZovuvORI(&app, &own);
        ASSERT_EQ(LogIn(*api), 0);
        // The order's answer's callback releases the object while the call is inside.
        const int32_t held =
            CodeOfACallHeldAcrossARelease(*api, app, "Message from client: ", row.call, order);
        EXPECT_TRUE(held == 0 || held == ZORErrorCode::kIsReleased) << held;
        EXPECT_EQ(row.call(*api, 9), ZORErrorCode::kIsReleased);
        delete api;
    }
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

TEST(ReleaseEveryRequest, EveryCashCallThatLosesTheRaceAnswersReleased) {
    InOwnProcess([] { EveryCallOfTheFamilyAnswersZeroOrReleased(false); });
}

TEST(ReleaseEveryRequest, EveryMarginCallThatLosesTheRaceAnswersReleased) {
    InOwnProcess([] { EveryCallOfTheFamilyAnswersZeroOrReleased(true); });
}

// Every request call of the family, made while a Logout waits for a gateway that stopped
// reading, answers -1025 (not logged in): from the moment Logout begins, whatever the call.
void EveryCallOfTheFamilyDuringALogoutAnswersNotLoggedIn(bool margin) {
    sim::Script script = LoopbackGatewayScript();
    script.config.business_abstract_type = margin ? 2 : 0;
    sim::InstallOrderDesk(script);
    ApiRig rig(script, Transport::kTcp);
    // Logout's wait lasts up to three heartbeats, long past the walk below.
    ASSERT_TRUE(rig.Start({{"log_level", "4"},
                           {"5_heartbeat_interval_milli", std::to_string(Scaled(3000ms).count())},
                           {"1_socket_send_buffer_size", "64"}}));
    RecordingQuantHandler app;
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_EQ(LogIn(api), 0);
    rig.server().set_reading(false);
    const RequestCall& order = margin ? kEveryRequest[2] : kEveryRequest[0];
    int64_t queued = 0;
    for (int64_t id = 1; id <= 3000 && order.call(api, id) == 0; ++id) ++queued;
    ASSERT_GT(queued, 0);
    std::atomic<bool> returned{false};
    std::thread logout([&] {
        EXPECT_EQ(api.Logout(), 0);
        returned.store(true);
    });
    // Logout's first step: the object reads as logged out.
    ASSERT_TRUE(WaitUntil([&] { return order.call(api, 5000) == ZORErrorCode::kNotLogin; },
                          Scaled(10s)));
    for (const RequestCall& row : kEveryRequest) {
        if (row.margin != margin) continue;
        EXPECT_EQ(row.call(api, 6000), ZORErrorCode::kNotLogin) << row.name;
    }
    // All of it while the Logout was still waiting.
    EXPECT_FALSE(returned.load());
    rig.server().set_reading(true);
    logout.join();
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

TEST(LogoutEveryRequest, EveryCashCallDuringALogoutAnswersNotLoggedIn) {
    InOwnProcess([] { EveryCallOfTheFamilyDuringALogoutAnswersNotLoggedIn(false); });
}

TEST(LogoutEveryRequest, EveryMarginCallDuringALogoutAnswersNotLoggedIn) {
    InOwnProcess([] { EveryCallOfTheFamilyDuringALogoutAnswersNotLoggedIn(true); });
}

// Requests refused for what they hold, each held at its refusal's line.
struct Refused {
    const char* what;
    const char* line;
    int32_t code;
    std::function<int32_t(zz::ZORZovuvORI&, int64_t)> call;
};

template <typename M>
int32_t SendAndDelete(M* m, const std::function<int32_t(M*)>& send) {
    const int32_t code = send(m);
    M::DeleteMessage(m);
    return code;
}

const std::vector<Refused> kRefused = {
    {"an order with a price past its range", "Message basic fields error: ",
     ZORErrorCode::kBasicFieldsError,
     [](zz::ZORZovuvORI& api, int64_t id) {
         return SendAndDelete<zz::ZORReqCashAuctionOrderMsg>(
             MakeRequest<zz::ZORReqCashAuctionOrderMsg>(), [&](auto* m) {
                 m->SetPrice(1e20);
                 return api.ReqCashAuctionOrder(m, id);
             });
     }},
    {"a cancel naming no order", "Message basic fields error: ", ZORErrorCode::kBasicFieldsError,
     [](zz::ZORZovuvORI& api, int64_t id) {
         return SendAndDelete<zz::ZORReqCashCancelOrderMsg>(
             MakeRequest<zz::ZORReqCashCancelOrderMsg>(), [&](auto* m) {
                 m->SetOrigClOrdNo(0);
                 return api.ReqCashCancelOrder(m, id);
             });
     }},
    {"a margin order on a cash gateway", " refused, not sent: the gateway serves ",
     ZORErrorCode::kRRejBusinessType,
     [](zz::ZORZovuvORI& api, int64_t id) {
         return SendAndDelete<zz::ZORReqMarginOrderMsg>(MakeRequest<zz::ZORReqMarginOrderMsg>(),
                                                        [&](auto* m) {
                                                            return api.ReqMarginOrder(m, id);
                                                        });
     }},
    {"an order on the FPGA channel of a security it does not know", "Not found security_info",
     ZORErrorCode::kSecurityIdxNotExist,
     [](zz::ZORZovuvORI& api, int64_t id) {
         return SendAndDelete<zz::ZORReqCashAuctionOrderMsg>(
             MakeRequest<zz::ZORReqCashAuctionOrderMsg>(), [&](auto* m) {
                 m->SetSecurityId("600001");
                 return api.ReqCashAuctionOrder(m, id);
             });
     }},
};

// A cash gateway with the FPGA channel, whose peer answers every order at once: the first
// answer's callback releases the object while the row's call is held at its refusal.
void ContentRefusalsKeepTheirCodes() {
    sim::Script peer_script;
    peer_script.responders[sim::kFpgaNewOrderType] = sim::FpgaResponder(
        [](const sim::FpgaRequest& q) { return std::vector<std::string>{sim::FpgaAnswer(q)}; });
    RecordingFpgaPeer peer(peer_script);
    ASSERT_TRUE(peer.server.running()) << peer.server.error();
    sim::Script script = LoopbackGatewayScript();
    AddFpgaTables(script, peer.server.port());
    sim::InstallOrderDesk(script);
    ApiRig rig(script, Transport::kTcp);
    ASSERT_TRUE(rig.Start(FpgaObjectSettings()));
    const RequestCall order = kEveryRequest[0];
    for (const Refused& row : kRefused) {
        SCOPED_TRACE(row.what);
        zz::ZORZovuvORI* api = nullptr;
        ReleasingHandler app(&api);
        zz::ZORProperties own;
        api = new zz::ZORZovuvORI(&app, &own);
        ASSERT_EQ(LogIn(*api, {"B01", 1}), 0);
        EXPECT_EQ(CodeOfACallHeldAcrossARelease(*api, app, row.line, row.call, order), row.code);
        EXPECT_EQ(row.call(*api, 9), ZORErrorCode::kIsReleased);
        delete api;
    }
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

TEST(ReleaseEveryRequest, ARequestRefusedForItsContentKeepsItsCodeBesideARelease) {
    InOwnProcess(ContentRefusalsKeepTheirCodes);
}

}  // namespace release_every_request_test
}  // namespace zor_test
