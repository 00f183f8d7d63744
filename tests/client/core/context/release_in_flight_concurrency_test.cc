// Release against calls in flight: a request that passed the state gate is held inside the
// library (its debug line blocks in the session log) while another thread releases the object,
// and five application threads call the object while it is released and the library stopped.
// Release refuses new calls at once but frees nothing until the calls inside have returned.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include "client/wire/orders/cash_auction_order.h"
#include "zor_zovuv_ori/zor_req_cash_query_messages.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/client/core/context/holding_sink.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace release_in_flight_concurrency_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using zz::ZORErrorCode;

zz::ZORErrorCodeType SendOrder(zz::ZORZovuvORI& api, int64_t id) {
    zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
    const zz::ZORErrorCodeType code = api.ReqCashAuctionOrder(order, id);
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    return code;
}

// Runs `body` on an object with C001 logged in, the library at log level `log_level`, against
// a gateway without heartbeats that acknowledges every cash order. The object has no indicator
// and the library's own login tries and heartbeat.
void WithLoggedInObject(const char* log_level,
                        const std::function<void(zz::ZORZovuvORI&)>& body) {
    sim::Script script = LoopbackGatewayScript();
    script.config = {0, 0};
    script.responders[1001001] = sim::OrderResponder<zor::vob::VobMsgCashAuctionOrder_v8>();
    ApiRig rig(script, Transport::kTcp, kNoGatewayHeartbeat);
    ASSERT_TRUE(rig.Start({{"log_level", log_level},
                           {"client_feature_code", "CFC-9"},
                           {"is_enable_indicator", "0"},
                           {"1_max_try_times", kLibraryDefault},
                           {"2_max_try_interval_milli", kLibraryDefault},
                           {"5_heartbeat_interval_milli", kLibraryDefault},
                           {"8_get_version_waiting_time", "1"}}));
    RecordingQuantHandler app;
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_EQ(LogIn(api), 0);
    body(api);
}

void ReleaseWhileARequestIsInside(zz::ZORZovuvORI& api) {

    HoldingSink sink("Message from client: ");
    std::atomic<int32_t> order_code{1};
    std::thread order([&] {
        sink.Arm();
        order_code = SendOrder(api, 1);
    });
    ASSERT_TRUE(sink.WaitHeld(10s));

    std::atomic<bool> released{false};
    std::atomic<int32_t> release_code{1};
    std::thread release([&] {
        release_code = api.Release();
        released = true;
    });
    // New calls are refused as soon as Release has begun; the held one keeps the parts alive.
    const auto deadline = std::chrono::steady_clock::now() + Scaled(10s);
    while (api.ReqCashAuctionOrder(nullptr, 2) != ZORErrorCode::kIsReleased &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(api.ReqCashAuctionOrder(nullptr, 2), ZORErrorCode::kIsReleased);
    EXPECT_EQ(api.GetCustomerInfo(""), nullptr);
    // Freeing takes Release a few milliseconds; it must not end while the request is held.
    const auto until = std::chrono::steady_clock::now() + Scaled(300ms);
    while (!released.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(released.load()) << "Release freed the parts under a request in flight";

    sink.Open();
    order.join();
    release.join();
    // Sent, or (had Release logged the customer out first) refused as released.
    EXPECT_TRUE(order_code.load() == 0 || order_code.load() == ZORErrorCode::kIsReleased)
        << order_code.load();
    EXPECT_EQ(release_code.load(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

TEST(ReleaseInFlight, ReleaseWaitsForARequestThatPassedTheGate) {
    InOwnProcess([] { WithLoggedInObject("4", ReleaseWhileARequestIsInside); });
}

// Release while another thread is inside Logout (held in the session's close): the object is
// released at once (a second Release answers kIsReleased, requests too), Release waits for the
// logout and answers 0, and the logout answers 0.
void ReleaseWhileALogoutIsInside(zz::ZORZovuvORI& api) {
    HoldingSink sink("DoClose");
    std::atomic<int32_t> logout_code{1};
    std::thread logout([&] {
        sink.Arm();
        logout_code = api.Logout();
    });
    ASSERT_TRUE(sink.WaitHeld(10s));
    std::atomic<int32_t> release_code{1};
    std::thread release([&] { release_code = api.Release(); });
    const auto deadline = std::chrono::steady_clock::now() + Scaled(2s);
    while (api.ReqCashAuctionOrder(nullptr, 2) != ZORErrorCode::kIsReleased &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(api.ReqCashAuctionOrder(nullptr, 2), ZORErrorCode::kIsReleased);
    EXPECT_EQ(api.Release(), ZORErrorCode::kIsReleased) << "a second Release during the first";
    sink.Open();
    logout.join();
    release.join();
    EXPECT_EQ(logout_code.load(), 0);
    EXPECT_EQ(release_code.load(), 0);
    EXPECT_EQ(api.Release(), ZORErrorCode::kIsReleased);
    EXPECT_EQ(api.GetCustomerInfo(""), nullptr);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

TEST(ReleaseInFlight, ReleaseDuringALogoutWaitsForItAndReleases) {
    InOwnProcess([] { WithLoggedInObject("4", ReleaseWhileALogoutIsInside); });
}

// Twelve threads call the object without a pause between calls: Release waits only for the
// calls that entered before it, not for the ones that keep coming and are refused.
void ReleaseBesideCallersThatNeverPause(zz::ZORZovuvORI& api) {
    constexpr int kCallers = 12;
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&] {
            ++running;
            while (!stop.load(std::memory_order_relaxed)) api.GetConnectionInfo();
        });
    }
    while (running.load() < kCallers) std::this_thread::yield();
    std::this_thread::sleep_for(10ms);
    std::atomic<bool> released{false};
    std::atomic<int32_t> code{1};
    std::thread release([&] {
        code = api.Release();
        released = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + Scaled(3s);
    while (!released.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(released.load()) << "Release waited on calls that came after it";
    stop = true;  // lets a Release that waits on them return
    for (std::thread& t : callers) t.join();
    release.join();
    EXPECT_EQ(code.load(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

TEST(ReleaseInFlight, ReleaseBesideTwelveThreadsThatNeverPauseReturnsInBoundedTime) {
    InOwnProcess([] { WithLoggedInObject("3", ReleaseBesideCallersThatNeverPause); });
}

// NewMessageFast looks at the object's FPGA slot pool; a Release after it may free the pool only
// once that look is over. The thread that made the call tells the releasing thread so through a
// relaxed flag alone, which orders nothing: only the library's own counting of the call can
// order the look before the freeing (ThreadSanitizer judges).
void ReleaseAfterANewMessageFast(zz::ZORZovuvORI& api) {
    std::atomic<int> step{0};
    std::thread maker([&] {
        zz::ZORReqCashAuctionOrderMsg* fast = zz::ZORReqCashAuctionOrderMsg::NewMessageFast(&api);
        step.store(1, std::memory_order_relaxed);
        zz::ZORReqCashAuctionOrderMsg::DeleteMessage(fast);  // none: no FPGA channel
        while (step.load(std::memory_order_relaxed) != 2) std::this_thread::yield();
        EXPECT_EQ(zz::ZORReqCashAuctionOrderMsg::NewMessageFast(&api), nullptr);
    });
    while (step.load(std::memory_order_relaxed) != 1) std::this_thread::yield();
    EXPECT_EQ(api.Release(), 0);
    step.store(2, std::memory_order_relaxed);
    maker.join();
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

TEST(ReleaseInFlight, ReleaseFreesTheFastSlotPoolOnlyAfterANewMessageFastLookedAtIt) {
    InOwnProcess([] { WithLoggedInObject("3", ReleaseAfterANewMessageFast); });
}

// The application of several threads: four send orders and order queries on one object, a fifth
// calls the getters (it does not read what they return: that is not allowed across a Release),
// while the main thread releases the object and stops the library. Every call answers, none
// after Release reaches the freed parts.
void ReleaseAndStopUnderLoad(zz::ZORZovuvORI& api) {
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::mutex seen_mutex;
    std::set<int32_t> seen;  // codes other than the expected ones
    // Sent, refused once released or stopped, or refused by the session or the connection that
    // Release's logout is closing (-1 to -7, -101 to -108).
    const auto expected = [](int32_t code) {
        return code == 0 || code == ZORErrorCode::kIsReleased || code == ZORErrorCode::kIsStoped ||
               (code <= -1 && code >= -7) || (code <= -101 && code >= -108);
    };
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
            zz::ZORReqCashOrderQueryMsg* query = zz::ZORReqCashOrderQueryMsg::NewMessage();
            query->SetCustId("C001");
            for (int64_t i = 0; !stop.load(); ++i) {
                const int64_t id = (t + 1) * 1000000 + i;
                for (const int32_t code :
                     {api.ReqCashAuctionOrder(order, id), api.ReqCashOrderQuery(query, id)}) {
                    if (!expected(code)) {
                        std::lock_guard<std::mutex> hold(seen_mutex);
                        seen.insert(code);
                    }
                }
                ++sent;
            }
            zz::ZORReqCashOrderQueryMsg::DeleteMessage(query);
            zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        });
    }
    std::thread reader([&] {
        while (!stop.load()) {
            api.GetCustomerInfo("");
            api.GetConnectionInfo();
            api.GetVersion();
        }
    });
    WaitWhileProgressing([&] { return sent.load() >= 200; }, [&] { return sent.load(); }, 10000ms);
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    const int after = sent.load();
    WaitWhileProgressing([&] { return sent.load() >= after + 100; }, [&] { return sent.load(); },
                         10000ms);
    stop = true;
    for (std::thread& t : senders) t.join();
    reader.join();
    EXPECT_TRUE(seen.empty()) << *seen.begin();
    EXPECT_EQ(api.ReqCashAuctionOrder(nullptr, 1), ZORErrorCode::kIsStoped);
}

TEST(ReleaseInFlight, ReleaseAndStopWhileFiveThreadsCallTheObject) {
    InOwnProcess([] { WithLoggedInObject("3", ReleaseAndStopUnderLoad); });
}

}  // namespace release_in_flight_concurrency_test
}  // namespace zor_test
