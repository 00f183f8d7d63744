// The fast entry points beside the engine's copy thread. A fast object's slot is sent in place:
// the engine reads it during the send (to send it and to keep its own copy for resends) and
// then works on that copy, so the object may be changed and sent again at once, and the journal
// (on, as by default) holds each record as it left. Under ThreadSanitizer a read of the slot by
// the engine after the send, or by the client beside it, is a race report.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/core/facade/business_facade.h"
#include "client/messages/records/fpga_tables.h"
#include "client/session/transport/udp_connection_impl.h"
#include "client/session/transport/udp_engine.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/client/dispatch/kit/capturing_recorder.h"
#include "tests/client/session/fake_rudp_kit.h"
#include "tests/support/recording_quant_handler.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace fast_send_concurrency_test {

namespace zz = zor::zovuv_ori;
using zz::Context;
using zz::ContextTestPeer;

// The fake engine with a copy thread: an in-place send copies the slot during the call, as the
// engine does for its resends, and queues the copy; the thread takes the bytes and reuses the
// copy (overwrites it), as the engine does with its ring. The slot itself it never touches.
class CopyThreadKit : public FakeRudpKit {
public:
    CopyThreadKit() : copier_([this] { Run(); }) {}
    ~CopyThreadKit() override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        copier_.join();
    }

    int SendLiteMsgInPlace(Endpoint*, const char* buf, uint32_t len) override {
        if (inside_send && inside_send()) return 1;  // refused, as by a closing engine
        auto copy = std::make_unique<char[]>(len);
        std::memcpy(copy.get(), buf, len);
        {
            std::lock_guard<std::mutex> hold(mutex_);
            queue_.push_back({std::move(copy), len});
        }
        changed_.notify_all();
        return 0;
    }
    // Runs inside each zero-copy send; true refuses that send.
    std::function<bool()> inside_send;
    // The records the copy thread took, once it has taken `n`.
    std::vector<std::string> Copied(size_t n) {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [&] { return copied_.size() >= n; });
        return copied_;
    }

private:
    struct Slot {
        std::unique_ptr<char[]> data;
        uint32_t len;
    };
    void Run() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            changed_.wait(hold, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            const Slot slot = std::move(queue_.front());
            queue_.pop_front();
            hold.unlock();
            std::string bytes(slot.data.get(), slot.len);
            std::memset(slot.data.get(), 0xEE, slot.len);
            hold.lock();
            copied_.push_back(std::move(bytes));
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Slot> queue_;
    std::vector<std::string> copied_;
    bool stop_ = false;
    std::thread copier_;  // last: starts once the rest is built
};

zz::fast::FastSlotSource g_source;
zz::fast::FastSlotSource Resolve(zz::ZORZovuvORI*) { return g_source; }

// A logged-in object over the fake engine with an FPGA channel whose tables know one account
// and one security; the resolver gives its fast objects their slots.
struct FastRig {
    CopyThreadKit kit;
    zor::api::impl::UDPEngine engine{kit};
    RecordingQuantHandler app;
    CapturingRecorder* kept = nullptr;
    std::unique_ptr<Context> context;
    zz::ZORZovuvORI* api = nullptr;

    FastRig() {
        auto journal = std::make_unique<CapturingRecorder>();
        kept = journal.get();
        ContextTestPeer::SetProcessState(zz::kProcessInit);
        zz::ZORProperties p;
        Fill(p, ConstructibleSettings());
        p.SetValue("fpga_bind_ip_address", "127.0.0.1");
        p.SetValue("1_is_use_udpengine", "1");
        context = std::make_unique<Context>(&app, &p, &engine, std::move(journal));
    }
    // False (with a failure) when the object could not be made ready.
    bool Ready() {
        EXPECT_EQ(context->state(), zz::kConstructed);
        zor::api::impl::UDPConnectionImpl* fpga = context->fpga_connection();
        EXPECT_NE(fpga, nullptr);
        if (context->state() != zz::kConstructed || fpga == nullptr) return false;
        EXPECT_EQ(fpga->AsyncConnect({"127.0.0.2", 9000, 5000}), 0);
        kit.FireConnect(kit.last_endpoint());
        zz::ProxyClient* proxy = context->business_facade()->proxy_client();
        proxy->SetVersion("V3.2.3.3");
        proxy->SetFPGAEnabled(true);
        const auto entry = zz::fast::MakeFpgaAccountEntry("A0001", 3, 4, 5, 0x1122334455667788, 9);
        proxy->AddFPGAAccountInfo(reinterpret_cast<const uint8_t*>(entry.data()));
        const int32_t security = 0x0123;
        proxy->SetFPGASecurityInfo(600000, &security);
        ContextTestPeer::SetState(*context, zz::kLoggedIn);
        zz::fast::SetFastSlotResolver(&Resolve);
        g_source = ContextTestPeer::Source(*context, context->GetInstanceId());
        api = reinterpret_cast<zz::ZORZovuvORI*>(context.get());  // only the resolver reads it
        return true;
    }
    ~FastRig() {
        kit.inside_send = nullptr;
        if (context->state() == zz::kLoggedIn) ContextTestPeer::SetState(*context, zz::kConstructed);
        g_source = {};
    }
};

TEST(FastSendConcurrency, HeldObjectsSentAgainLeaveAsTheyWereEachTimeAndAreJournalledSo) {
    InOwnProcess([] {
        FastRig rig;
        ASSERT_TRUE(rig.Ready());
        Context& context = *rig.context;

        constexpr int kEach = 10;
        constexpr int kRounds = 3;
        std::vector<zz::ZORReqCashAuctionOrderMsg*> orders;
        std::vector<zz::ZORReqCashCancelOrderMsg*> cancels;
        for (int i = 0; i < kEach; ++i) {
            orders.push_back(zz::ZORReqCashAuctionOrderMsg::NewMessageFast(rig.api));
            cancels.push_back(zz::ZORReqCashCancelOrderMsg::NewMessageFast(rig.api));
            ASSERT_NE(orders.back(), nullptr);
            ASSERT_NE(cancels.back(), nullptr);
            orders.back()->SetAccountId("A0001");
            orders.back()->SetSecurityId("600000");
            cancels.back()->SetAccountId("A0001");
        }
        // Every object sent once a round, changed before each send, while the copy thread
        // works on what the rounds before sent.
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kEach; ++i) {
                const int n = round * kEach + i;
                orders[i]->SetOrderQty(100 + n);
                ASSERT_EQ(context.ReqCashAuctionOrderFast(orders[i], 1000 + n), 0);
                cancels[i]->SetOrigClOrdNo(5000 + n);
                ASSERT_EQ(context.ReqCashCancelOrderFast(cancels[i], 2000 + n), 0);
            }
        }
        // What left, in order, against what the journal holds as sent (kind 0).
        const size_t sends = 2 * kEach * kRounds;
        const std::vector<std::string> copied = rig.kit.Copied(sends);
        const auto raw = rig.kept->OfKind(0);
        ASSERT_EQ(raw.size(), sends);
        for (size_t i = 0; i < sends; ++i) EXPECT_EQ(raw[i].bytes, copied[i]) << i;
        const auto typed = rig.kept->OfKind(2);  // the cancels, as requests
        ASSERT_EQ(typed.size(), sends / 2);
        for (size_t i = 0; i < sends / 2; ++i) EXPECT_EQ(typed[i].bytes, copied[2 * i + 1]) << i;
        // Each send whole: the looked-up index bytes and its own request id and change.
        for (int n = 0; n < kEach * kRounds; ++n) {
            const std::string& order = copied[2 * n];
            const std::string& cancel = copied[2 * n + 1];
            EXPECT_EQ(order.substr(4, 2), "\x04\x05") << n;
            int64_t value = 0;
            std::memcpy(&value, order.data() + 105, 8);
            EXPECT_EQ(value, 1000 + n);
            std::memcpy(&value, order.data() + 20, 8);
            EXPECT_EQ(value, (100 + n) * 100);
            EXPECT_EQ(cancel.substr(4, 2), "\x04\x05") << n;
            std::memcpy(&value, cancel.data() + 84, 8);
            EXPECT_EQ(value, 2000 + n);
            std::memcpy(&value, cancel.data() + 8, 8);
            EXPECT_EQ(value, 5000 + n);
        }

        for (auto* order : orders) zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        for (auto* cancel : cancels) zz::ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
    });
}

// A fast call already past the gate when a Release claims the object (from a callback, which
// closes the channel without waiting for the calls inside) is refused by the closing channel:
// it answers kIsReleased, as the calls that come after, never the channel's code; one that a
// Logout overtakes so answers kNotLogin.
TEST(FastSendConcurrency, AFastCallThatLosesTheRaceToAReleaseAnswersReleased) {
    InOwnProcess([] {
        FastRig rig;
        ASSERT_TRUE(rig.Ready());
        Context& context = *rig.context;
        // One order and one cancel, each on a fresh fast object.
        const auto send_both = [&](int64_t id, zz::ZORErrorCodeType* order_result,
                                   zz::ZORErrorCodeType* cancel_result) {
            zz::ZORReqCashAuctionOrderMsg* order =
                zz::ZORReqCashAuctionOrderMsg::NewMessageFast(rig.api);
            zz::ZORReqCashCancelOrderMsg* cancel =
                zz::ZORReqCashCancelOrderMsg::NewMessageFast(rig.api);
            ASSERT_NE(order, nullptr);
            ASSERT_NE(cancel, nullptr);
            order->SetAccountId("A0001");
            order->SetSecurityId("600000");
            order->SetOrderQty(100);
            cancel->SetAccountId("A0001");
            cancel->SetOrigClOrdNo(5000);
            *order_result = context.ReqCashAuctionOrderFast(order, id);
            if (context.state() == zz::kReleased) ContextTestPeer::SetState(context, zz::kLoggedIn);
            *cancel_result = context.ReqCashCancelOrderFast(cancel, id + 1);
            if (context.state() == zz::kReleased) ContextTestPeer::SetState(context, zz::kLoggedIn);
            zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
            zz::ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
        };
        zz::ZORErrorCodeType order_result = 0;
        zz::ZORErrorCodeType cancel_result = 0;
        // Refused without a Release: the channel's own answer stands.
        rig.kit.inside_send = [] { return true; };
        send_both(1, &order_result, &cancel_result);
        EXPECT_NE(order_result, 0);
        EXPECT_NE(order_result, zz::ZORErrorCode::kIsReleased);
        EXPECT_NE(cancel_result, 0);
        EXPECT_NE(cancel_result, zz::ZORErrorCode::kIsReleased);
        // A Release claims the object while each send is inside the engine.
        rig.kit.inside_send = [&] {
            ContextTestPeer::SetState(context, zz::kReleased);
            return true;
        };
        send_both(3, &order_result, &cancel_result);
        EXPECT_EQ(order_result, zz::ZORErrorCode::kIsReleased);
        EXPECT_EQ(cancel_result, zz::ZORErrorCode::kIsReleased);
        // A Logout begins while each send is inside: not logged in, as the calls after.
        rig.kit.inside_send = [&] {
            ContextTestPeer::SetState(context, zz::kLoggingOut);
            return true;
        };
        const auto logged_in_again = [&] {
            if (context.state() == zz::kLoggingOut) ContextTestPeer::SetState(context, zz::kLoggedIn);
        };
        zz::ZORReqCashAuctionOrderMsg* order = zz::ZORReqCashAuctionOrderMsg::NewMessageFast(rig.api);
        zz::ZORReqCashCancelOrderMsg* cancel = zz::ZORReqCashCancelOrderMsg::NewMessageFast(rig.api);
        ASSERT_NE(order, nullptr);
        ASSERT_NE(cancel, nullptr);
        order->SetAccountId("A0001");
        order->SetSecurityId("600000");
        cancel->SetAccountId("A0001");
        cancel->SetOrigClOrdNo(5000);
        EXPECT_EQ(context.ReqCashAuctionOrderFast(order, 5), zz::ZORErrorCode::kNotLogin);
        EXPECT_EQ(context.ReqCashAuctionOrderFast(order, 6), zz::ZORErrorCode::kNotLogin);
        logged_in_again();
        EXPECT_EQ(context.ReqCashCancelOrderFast(cancel, 7), zz::ZORErrorCode::kNotLogin);
        logged_in_again();
        zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        zz::ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
    });
}

}  // namespace fast_send_concurrency_test
}  // namespace zor_test
