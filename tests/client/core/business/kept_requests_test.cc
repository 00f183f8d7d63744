// What the request path keeps for a rejection or an answer to find: the bank-securities
// transfer's copy, with its three passwords, stays findable until it is answered or the
// business client goes, and whichever way it goes (a failed send, a release, a rebuild) its
// password bytes are overwritten before it is freed; a cash order's ring record carries the
// business type the order was made with; and a refused request, sent again however often,
// leaves nothing in any store it wrote before its send.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client/common/save_message.h"
#include "client/core/business/business_client.h"
#include "client/core/business/te_order_mode.h"
#include "client/messages/records/order_cache_entry.h"
#include "client/session/crypto/encrypt.h"
#include "client/wire/credential_spans.h"
#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "tests/client/core/business/sender_rig.h"
#include "tests/support/heap_count.h"
#include "zor_zovuv_ori/zor_req_messages.h"

namespace kept_requests_test {

using namespace zor::zovuv_ori;
using zor_test::RecordingSendState;

constexpr uint32_t kBankTransfer = 8000044;
constexpr uint32_t kBankSlot = 6;  // the senders' save slot of the bank-securities transfer
const char* const kPasswords[] = {"pw-login-1", "pw-fund-22", "pw-bank-333"};

// Every frame with credentials freed while installed, as it was just before it was freed.
class FreedFrames {
public:
    FreedFrames() {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.clear();
        zor::vob::wire::SetFreedCredentialFrameHookForTest(&Keep);
    }
    ~FreedFrames() { zor::vob::wire::SetFreedCredentialFrameHookForTest(nullptr); }

    std::vector<std::string> OfType(uint32_t msg_type) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const std::string& f : frames_) {
            if (f.size() >= 4 && zor::vob::LoadBE<uint32_t>(f.data()) == msg_type) {
                out.push_back(f);
            }
        }
        return out;
    }

private:
    static void Keep(const char* data, uint32_t capacity) {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.emplace_back(data, capacity);
    }
    static std::mutex mutex_;
    static std::vector<std::string> frames_;
};
std::mutex FreedFrames::mutex_;
std::vector<std::string> FreedFrames::frames_;

// The passwords travel as they are given while it lives, so a test can look for them.
class PlainPasswords {
public:
    PlainPasswords()
        : rsa_(zor::api::g_rsa_password_encrypt.exchange(nullptr)),
          sha_(zor::api::g_sha256_password_encrypt.exchange(nullptr)) {}
    ~PlainPasswords() {
        zor::api::g_rsa_password_encrypt.store(rsa_);
        zor::api::g_sha256_password_encrypt.store(sha_);
    }

private:
    zor::api::Encrypt* rsa_;
    zor::api::Encrypt* sha_;
};

// Sends one bank-securities transfer with its three passwords under `request_id`; the
// application's message is gone before the result returns.
ZORErrorCodeType SendTransfer(BusinessCommon& common, int64_t request_id) {
    auto* msg = ZORReqCashBankSecuritiesFundTransferOtherMsg::NewMessage();
    msg->SetCustId("C001");
    msg->SetPassword(kPasswords[0]);
    msg->SetFundPassword(kPasswords[1]);
    msg->SetBankPassword(kPasswords[2]);
    const ZORErrorCodeType result = common.ReqCashBankSecuritiesFundTransferOther(msg, request_id);
    ZORReqCashBankSecuritiesFundTransferOtherMsg::DeleteMessage(msg);
    return result;
}

// `freed` is the frame that was sent with the password texts gone and its customer still there.
void ExpectWipedCopyOf(const std::string& sent, const std::string& freed) {
    ASSERT_EQ(freed.size(), sent.size());
    for (const char* p : kPasswords) {
        EXPECT_NE(sent.find(p), std::string::npos) << p;
        EXPECT_EQ(freed.find(p), std::string::npos) << p;
    }
    EXPECT_EQ(freed.substr(0, 40), sent.substr(0, 40));  // header, time and cust_id
}

// A failed send takes the copy out again and frees it wiped.
TEST(KeptRequests, AFailedSendWipesTheCopy) {
    PlainPasswords plain;
    zor_test::SenderRig rig;
    rig.state.result = -6;
    FreedFrames freed;
    EXPECT_EQ(SendTransfer(*rig.common, 5), -6);
    EXPECT_EQ(rig.common->GetSaveMap(kBankSlot)->Count(), 0);
    const auto sent = rig.state.frames();
    ASSERT_EQ(sent.size(), 1u);
    // The application's own message goes too; the copy is the one as large as the frame.
    std::vector<std::string> copies;
    for (const std::string& f : freed.OfType(kBankTransfer)) {
        if (f.size() == sent[0].size()) copies.push_back(f);
    }
    ASSERT_EQ(copies.size(), 1u);
    ExpectWipedCopyOf(sent[0], copies[0]);
}

// A transfer never answered stays findable, passwords and all, however long; the business
// client's release, or its rebuild, frees it wiped.
TEST(KeptRequests, AnUnansweredTransferStaysFindableUntilTheClientGoes) {
    PlainPasswords plain;
    for (const bool rebuild : {false, true}) {
        SCOPED_TRACE(rebuild ? "rebuild" : "release");
        RecordingSendState state;
        zor::api::SessionStateContext context;
        context.Init(&state, "test");
        BusinessInitArg arg;
        arg.instance_id = 7;
        arg.context = &context;
        BusinessClientOriginal client;
        client.Init(arg);
        ASSERT_EQ(SendTransfer(*client.business_common(), 5), 0);
        const auto sent = state.frames();
        ASSERT_EQ(sent.size(), 1u);

        FreedFrames freed;
        zor::api::SaveMessageMap* map = client.business_common()->GetSaveMap(kBankSlot);
        zor::api::SaveMessage* kept = nullptr;
        ASSERT_EQ(map->Find(client.business_common()->zovuv_ori_key(), &kept), 0);
        EXPECT_EQ(kept->request_id, 5);
        EXPECT_EQ(std::string(kept->message->Data(), kept->message->Size()), sent[0]);
        EXPECT_TRUE(freed.OfType(kBankTransfer).empty());

        if (rebuild) {
            client.Init(arg);
            EXPECT_EQ(client.business_common()->GetSaveMap(kBankSlot)->Count(), 0);
        } else {
            client.Release();
        }
        const auto frames = freed.OfType(kBankTransfer);
        ASSERT_EQ(frames.size(), 1u);
        ExpectWipedCopyOf(sent[0], frames[0]);
    }
}

// The ring record of a cash order holds the business type the order was made with, which no
// setter writes into it: a rejection answers with it.
TEST(KeptRequests, TheOrderRingRecordCarriesTheBusinessType) {
    for (const uint8_t type : {1, 2, 12, 14, 97}) {
        SCOPED_TRACE(static_cast<int>(type));
        RecordingSendState state;
        zor::api::SessionStateContext context;
        context.Init(&state, "test");
        BusinessInitArg arg;
        arg.instance_id = 7;
        arg.context = &context;
        BusinessClientOriginal client;
        client.Init(arg);
        ZORReqCashAuctionOrderMsg* msg = zor_test::NewTestCashOrder(type);
        ASSERT_NE(msg, nullptr);
        ASSERT_EQ(client.ReqCashAuctionOrder(msg, 5), 0);
        ZORReqCashAuctionOrderMsg::DeleteMessage(msg);
        const uint64_t seq = client.te_order_mode()->zovuv_ori_key();
        char record[fast::OrderCacheEntry::kSize];
        ASSERT_TRUE(client.te_order_mode()->FindOrderMessageCache(seq, record));
        EXPECT_EQ(fast::Get<fast::OrderCacheEntry::business_type>(record), type);
        EXPECT_EQ(fast::Get<fast::OrderCacheEntry::request_id>(record), 5);
    }
}

// Each store a request writes before its send (the kept-request maps, the order-flow cache and
// its order of sending, the trade-order query's map, the cash cancel map, the order ring and the
// records beside it), after requests that went: however often a refused request is sent again,
// the heap stays where it was, within 64 KiB (a pair of 16 bytes left per refusal would be
// 1.6 MB for 100,000 of them, 16 MB for the million order-flow queries).
TEST(KeptRequests, RefusedRequestsSentAgainLeaveTheHeapAsItWas) {
    if (zor_test::HeapCount::LiveBytes() < 0) GTEST_SKIP() << "needs a sanitizer runtime";
    constexpr int64_t kBound = 64 << 10;
    constexpr uint32_t kSlots = 1024;  // the order ring's, so refusals come round it often
    zor_test::SenderRig rig;
    rig.state.keep_frames = false;
    TEOrderModeImpl te(kSlots);
    te.Init(&rig.param);
    BusinessCommon& common = *rig.common;

    auto* flow = ZORReqCashOrderFlowQueryMsg::NewMessage();
    auto* orders = ZORReqCashOrderQueryMsg::NewMessage();
    auto* trades = ZORReqCashTradeOrderQueryMsg::NewMessage();
    auto* cancel = ZORReqCashCancelOrderMsg::NewMessage();
    cancel->SetOrigClOrdNo(77);
    auto* order = zor_test::NewTestCashOrder();
    struct Row {
        const char* store;
        int refusals;
        std::function<ZORErrorCodeType(int64_t)> send;
    };
    const std::vector<Row> rows = {
        {"order-flow cache", 1000000, [&](int64_t id) { return common.ReqCashOrderFlowQuery(flow, id); }},
        {"kept-request map", 100000, [&](int64_t id) { return common.ReqCashOrderQuery(orders, id); }},
        {"trade-order query map", 100000,
         [&](int64_t id) { return common.ReqCashTradeOrderQuery(trades, id); }},
        {"cash cancel map", 100000, [&](int64_t id) { return te.ReqCashCancelOrder(cancel, id); }},
        {"order ring and beside it", 100000,
         [&](int64_t id) { return te.ReqCashAuctionOrder(order, id); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.store);
        rig.state.result = 0;
        for (int i = 0; i < 200; ++i) ASSERT_EQ(row.send(i), 0);  // kept ones, young records
        rig.state.result = ZORErrorCode::kConnectionError;
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(row.send(1000), rig.state.result);  // warm
        const int64_t before = zor_test::HeapCount::LiveBytes();
        for (int i = 0; i < row.refusals; ++i) {
            if (row.send(1000) != rig.state.result) {
                ADD_FAILURE() << "refusal " << i << " was not refused";
                break;
            }
        }
        const int64_t grew = zor_test::HeapCount::LiveBytes() - before;
        EXPECT_LT(grew, kBound) << row.refusals << " refusals";
        RecordProperty(std::string("grew_") + std::to_string(&row - rows.data()),
                       static_cast<int>(grew));
    }
    EXPECT_EQ(te.displaced_orders(), 0u);
    ZORReqCashOrderFlowQueryMsg::DeleteMessage(flow);
    ZORReqCashOrderQueryMsg::DeleteMessage(orders);
    ZORReqCashTradeOrderQueryMsg::DeleteMessage(trades);
    ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
    ZORReqCashAuctionOrderMsg::DeleteMessage(order);
}

}  // namespace kept_requests_test
