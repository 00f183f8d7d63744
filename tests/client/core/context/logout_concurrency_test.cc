// Logout beside the application's other calls. From the moment Logout begins, every request
// answers -1025 (kNotLogin), whatever thread makes it and however long the close waits for the
// gateway, and so does a Logout from the first one's OnLogout. Stop does not wait for a Logout
// of another thread, but deleting the object does: its parts stay until the call returned.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/client/core/context/holding_sink.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_req_cash_query_messages.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace logout_concurrency_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using zz::ZORErrorCode;

sim::Script AnsweringScript() {
    sim::Script s = LoopbackGatewayScript();
    s.config = {0, 0};
    s.responders[zor::vob::VobMsgCashAuctionOrder_v8::kMsgType] =
        sim::OrderResponder<zor::vob::VobMsgCashAuctionOrder_v8>([](const sim::OrderFacts& o) {
            return std::vector<std::string>{sim::OrderStatusAck(o)};
        });
    return s;
}

// Codes the calls answered, by code.
class Tally {
public:
    void Add(int32_t code) {
        std::lock_guard<std::mutex> hold(mutex_);
        ++counts_[code];
    }
    std::map<int32_t, int64_t> counts() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return counts_;
    }

private:
    mutable std::mutex mutex_;
    std::map<int32_t, int64_t> counts_;
};

std::string Text(const std::map<int32_t, int64_t>& counts) {
    std::string out;
    for (const auto& [code, n] : counts) out += " " + std::to_string(code) + " x" + std::to_string(n);
    return out;
}

// A gateway that reads nothing any more holds Logout in its wait for what was sent (for the
// heartbeat timeout); meanwhile two threads keep sending orders and queries. Before Logout they
// answer 0, or -6 once the queue is full; from its start -1025, never the closing session's
// -105; and after it -1025.
void RequestsDuringTheLogoutsWaitAnswerNotLoggedIn() {
    ApiRig rig(AnsweringScript());
    ASSERT_TRUE(rig.Start({{"log_level", "4"},
                           {"5_heartbeat_interval_milli", std::to_string(Scaled(200ms).count())},
                           {"1_socket_send_buffer_size", "64"}}));
    RecordingQuantHandler app;
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_EQ(LogIn(api), 0);
    rig.server().set_reading(false);
    // Enough in the queue that the close has something to wait for.
    zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
    int64_t queued = 0;
    for (int64_t id = 1; id <= 3000 && api.ReqCashAuctionOrder(order, id) == 0; ++id) ++queued;
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    ASSERT_GT(queued, 0);

    std::atomic<bool> logging_out{false};
    std::atomic<bool> logged_out{false};
    Tally during;  // calls begun once Logout was called
    std::vector<std::thread> senders;
    for (int t = 0; t < 2; ++t) {
        senders.emplace_back([&, t] {
            zz::ZORReqCashAuctionOrderMsg* o = NewCustomerOrder("600000", 10.1, 100, '2');
            zz::ZORReqCashFundQueryMsg* q = zz::ZORReqCashFundQueryMsg::NewMessage();
            for (int64_t id = 1000000 * (t + 1); !logged_out.load(); ++id) {
                const bool begun = logging_out.load();
                const int32_t code = t == 0 ? api.ReqCashAuctionOrder(o, id)
                                            : api.ReqCashFundQuery(q, id);
                if (begun) during.Add(code);
                std::this_thread::yield();
            }
            EXPECT_EQ(api.ReqCashAuctionOrder(o, 1), ZORErrorCode::kNotLogin);
            EXPECT_EQ(api.ReqCashFundQuery(q, 2), ZORErrorCode::kNotLogin);
            zz::ZORReqCashFundQueryMsg::DeleteMessage(q);
            zz::ZORReqCashAuctionOrderMsg::DeleteMessage(o);
        });
    }
    logging_out.store(true);
    EXPECT_EQ(api.Logout(), 0);
    logged_out.store(true);
    for (std::thread& s : senders) s.join();

    const std::map<int32_t, int64_t> codes = during.counts();
    int64_t refused = 0;
    for (const auto& [code, n] : codes) {
        // 0: it passed the gate a moment before Logout's first step.
        EXPECT_TRUE(code == 0 || code == ZORErrorCode::kConnectionError ||
                    code == ZORErrorCode::kNotLogin)
            << code << " x" << n << ", all:" << Text(codes);
        if (code == ZORErrorCode::kNotLogin) refused += n;
    }
    EXPECT_GT(refused, 0) << Text(codes);
    rig.server().set_reading(true);
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

TEST(LogoutConcurrency, RequestsOfOtherThreadsDuringTheLogoutsWaitAnswerNotLoggedIn) {
    InOwnProcess(RequestsDuringTheLogoutsWaitAnswerNotLoggedIn);
}

// Logs out from inside OnLogout: the Logout that runs it is under way.
class LoggingOutAgain : public RecordingQuantHandler {
public:
    void OnLogout(const char* desc) override {
        RecordingQuantHandler::OnLogout(desc);
        if (api != nullptr) inner.store(api->Logout());
        if (api != nullptr) inner_login.store(LogIn(*api));
    }
    zz::ZORZovuvORI* api = nullptr;
    std::atomic<int32_t> inner{1};
    std::atomic<int32_t> inner_login{1};
};

// A Logout from the OnLogout of a Logout answers -1025 as any Logout after a logout, and the
// logout is logged once; a Login there is refused until the Logout returned, then works. The
// gateway hears of the logout as a closed connection: no message comes before it.
void ALogoutInOnLogoutIsNotLoggedIn() {
    ApiRig rig(AnsweringScript());
    ASSERT_TRUE(rig.Start({{"log_level", "4"}}));
    sim::GatewaySimulator& gateway = rig.gateway.sim;
    LoggingOutAgain app;
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_EQ(LogIn(api), 0);
    ASSERT_EQ(gateway.open_connections(), 1);
    // Heartbeats (type 0) apart.
    const auto messages = [&] {
        size_t n = 0;
        for (const sim::Received& r : gateway.received()) n += r.msg_type != 0;
        return n;
    };
    const size_t received = messages();
    app.api = &api;
    EXPECT_EQ(api.Logout(), 0);
    app.api = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return gateway.open_connections() == 0; }, Scaled(5s)));
    EXPECT_EQ(messages(), received);
    EXPECT_EQ(app.inner.load(), ZORErrorCode::kNotLogin);
    EXPECT_EQ(app.inner_login.load(), ZORErrorCode::kFailure);
    EXPECT_EQ(api.Logout(), ZORErrorCode::kNotLogin);
    const std::string log = ReadLogFile(rig.library.dir(), "common");
    size_t successes = 0;
    for (size_t at = log.find("Cust logout success!"); at != std::string::npos;
         at = log.find("Cust logout success!", at + 1)) {
        ++successes;
    }
    EXPECT_EQ(successes, 1u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_NE(log.find("Login refused: a Logout of this object is under way"), std::string::npos);
    // The object logs in again as after any logout.
    EXPECT_EQ(LogIn(api), 0);
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

TEST(LogoutConcurrency, ALogoutFromTheOnLogoutOfALogoutAnswersNotLoggedIn) {
    InOwnProcess(ALogoutInOnLogoutIsNotLoggedIn);
}

// C001's login through a bare Context, as LogIn does it through the API object.
zz::ZORErrorCodeType LogInContext(zz::Context& context) {
    zz::ZORLoginProperty* login = zz::ZORLoginProperty::NewMessage();
    login->SetUserId("C001");
    login->SetPassword(kLoopbackCustomerPassword);
    login->SetLoginMode(1);
    const zz::ZORErrorCodeType code = context.Login(login);
    zz::ZORLoginProperty::DeleteMessage(login);
    return code;
}

// A Logout held inside the library (at its OnLogout line) while another thread calls Stop:
// Stop returns with the Logout still inside. Deleting the object then waits for the Logout to
// return before the parts go.
void DeletingAfterStopWaitsForALogoutInFlight() {
    ApiRig rig(AnsweringScript());
    ASSERT_TRUE(rig.Start({{"log_level", "4"}}));
    RecordingQuantHandler app;
    zz::ZORProperties own;
    auto* context = new zz::Context(&app, &own);
    ASSERT_EQ(LogInContext(*context), 0);

    // Left installed: the held thread writes through it as it ends.
    HoldingSink& sink = *new HoldingSink("Call OnLogout, desc: ");
    std::atomic<int32_t> logout_code{1};
    std::atomic<bool> logout_returned{false};
    std::thread logout([&] {
        sink.Arm();
        {
            const zz::Context::Call call(*context);  // as the API object counts it
            logout_code.store(context->Logout());
        }
        logout_returned.store(true);
    });
    ASSERT_TRUE(sink.WaitHeld(10s));
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    EXPECT_FALSE(logout_returned.load());

    const uint32_t waits = zz::ContextTestPeer::CallWaits(*context);
    std::atomic<bool> deleted{false};
    std::atomic<bool> logout_before_delete{false};
    std::thread remover([&] {
        delete context;
        logout_before_delete.store(logout_returned.load());
        deleted.store(true);
    });
    // The deletion waits for the calls inside (or, wrongly, frees the parts under them).
    ASSERT_TRUE(WaitUntil(
        [&] { return deleted.load() || zz::ContextTestPeer::CallWaits(*context) != waits; },
        Scaled(10s)));
    if (deleted.load()) {
        // The parts are gone under the held Logout: it is left where it is.
        ADD_FAILURE() << "the object was deleted with a Logout inside";
        remover.join();
        logout.detach();
        return;
    }
    sink.Open();
    logout.join();
    remover.join();
    EXPECT_EQ(logout_code.load(), 0);
    EXPECT_TRUE(logout_before_delete.load());
}

TEST(LogoutConcurrency, StopDoesNotWaitForALogoutInFlightButDeletingTheObjectDoes) {
    InOwnProcess(DeletingAfterStopWaitsForALogoutInFlight);
}

}  // namespace logout_concurrency_test
}  // namespace zor_test
