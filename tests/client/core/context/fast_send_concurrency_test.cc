// The fast entry points beside the engine's copy thread. A slot sent without copying is the
// engine's from then on: its copy thread recycles it while the sending call goes on, so the
// journal (on, as by default) must hold the record as it left, read from nothing the engine
// owns. Under ThreadSanitizer a read of the slot after the hand-off is a race report.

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

// The fake engine with a copy thread: a zero-copy send queues the slot, and the thread takes
// the bytes and recycles the slot (overwrites it), as the engine does with its ring.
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

    int SendLiteMsgZeroCopySafe(Endpoint*, const char* buf, uint32_t len) override {
        if (inside_send && inside_send()) return 1;  // refused, as by a closing engine
        {
            std::lock_guard<std::mutex> hold(mutex_);
            queue_.push_back({const_cast<char*>(buf), len});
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
        char* data;
        uint32_t len;
    };
    void Run() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            changed_.wait(hold, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            const Slot slot = queue_.front();
            queue_.pop_front();
            hold.unlock();
            std::string bytes(slot.data, slot.len);
            std::memset(slot.data, 0xEE, slot.len);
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

TEST(FastSendConcurrency, TheJournalHoldsTheRecordAsItLeftWhileTheEngineRecyclesTheSlot) {
    InOwnProcess([] {
        FastRig rig;
        ASSERT_TRUE(rig.Ready());
        Context& context = *rig.context;

        constexpr int kEach = 20;
        std::vector<zz::ZORReqCashAuctionOrderMsg*> orders;
        std::vector<zz::ZORReqCashCancelOrderMsg*> cancels;
        for (int i = 0; i < kEach; ++i) {
            zz::ZORReqCashAuctionOrderMsg* order =
                zz::ZORReqCashAuctionOrderMsg::NewMessageFast(rig.api);
            ASSERT_NE(order, nullptr);
            order->SetAccountId("A0001");
            order->SetSecurityId("600000");
            order->SetOrderQty(100 + i);
            ASSERT_EQ(context.ReqCashAuctionOrderFast(order, 1000 + i), 0);
            orders.push_back(order);
            zz::ZORReqCashCancelOrderMsg* cancel =
                zz::ZORReqCashCancelOrderMsg::NewMessageFast(rig.api);
            ASSERT_NE(cancel, nullptr);
            cancel->SetAccountId("A0001");
            cancel->SetOrigClOrdNo(5000 + i);
            ASSERT_EQ(context.ReqCashCancelOrderFast(cancel, 2000 + i), 0);
            cancels.push_back(cancel);
        }
        // What left, in order, against what the journal holds as sent (kind 0).
        const std::vector<std::string> copied = rig.kit.Copied(2 * kEach);
        const auto raw = rig.kept->OfKind(0);
        ASSERT_EQ(raw.size(), copied.size());
        for (size_t i = 0; i < copied.size(); ++i) EXPECT_EQ(raw[i].bytes, copied[i]) << i;
        const auto typed = rig.kept->OfKind(2);  // the cancels, as requests
        ASSERT_EQ(typed.size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(typed[i].bytes, copied[2 * i + 1]) << i;

        for (auto* order : orders) zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        for (auto* cancel : cancels) zz::ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
    });
}

// A fast call already past the gate when a Release claims the object (from a callback, which
// closes the channel without waiting for the calls inside) is refused by the closing channel:
// it answers kIsReleased, as the calls that come after, never the channel's code.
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
    });
}

}  // namespace fast_send_concurrency_test
}  // namespace zor_test
