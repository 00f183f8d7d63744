// The order status acknowledgement: which of response, Mapping return and plain return each
// acknowledgement gives (family, exec_type, order or cancel, sub_message_flag, request found
// or not), the request ids, the erased caches, the once-per-order rule, the error text and the
// latency time points.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "client/dispatch/dispatch_services.h"
#include "client/instrumentation/latency_service.h"
#include "client/wire/orders/cancel_order.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/client/dispatch/kit/latency_hooks.h"
#include "tests/gateway_sim/order_answers.h"
#include "zor_zovuv_ori/zor_error_code.h"

namespace zor_test {
namespace order_status_ack_test {

namespace sim = gateway_sim;
using zor::api::LogLevel;
using zor::zovuv_ori::RequestCache;

// Differs from kRequestId, so the tests can see whether a response carries the application's
// request id or fell back to the sequence number.
constexpr int64_t kSeq = 77;
constexpr int64_t kRequestId = 42;

// One row is an acknowledgement, what was kept before it, and the callbacks and warning it must
// give. Rows are filled by position, so a new field in the middle shifts the rows of every test
// that uses this type.
struct Case {
    const char* name;
    uint8_t business_abstract_type;
    uint8_t business_type;
    char exec_type;
    int64_t client_order_no;
    int64_t orig;  // 0: an order
    uint8_t flag;
    bool saved;          // the request is kept where its family looks
    bool slot_mismatch;  // cash order: the slot holds another number
    uint16_t reject_code;
    uint8_t order_status;
    std::vector<std::string> timeline;  // after the raw frame's "journal 0"
    int64_t request_id;                 // of the response, if any
    const char* warning;                // "" for none
};

// The TE order mode's record of the order, with the application's request id.
OrderRecordFacts KeptOrder() {
    OrderRecordFacts facts;
    facts.request_id = kRequestId;
    return facts;
}

// Every fed frame is first journalled raw as entry 0. Dropping it leaves the entries written by
// the delivery itself, which is what the rows list.
std::vector<std::string> Without0(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (e != "journal 0") out.push_back(e);
    }
    return out;
}

struct AckRig : DispatchRig {
    // Keeps the request of `c` where its family looks for it.
    void Save(const Case& c) {
        // The rows use 0 for cash and 2 or 255 for margin, and this choice decides both where the
        // request is kept and which callbacks are expected.
        const bool margin = c.business_abstract_type >= 2;
        if (c.orig == 0) {
            if (margin) {
                if (c.saved) {
                    // A cancel message stands in for the margin order, since the tests look only
                    // at the key, the request id and whether the entry is erased.
                    services.SaveRequest(RequestCache::kMarginOrder, kSeq, kRequestId,
                                         zor::vob::VobMsgCancelOrder_v8());
                }
            } else if (c.slot_mismatch) {
                // 77 + 1,024,000 = 1,024,077 falls in slot 77 again but is another number. The
                // slot is occupied, yet the search for 77 must refuse it.
                services.SaveOrder(kSeq + zor::zovuv_ori::kOrderMessageCacheSlots, KeptOrder());
            } else if (c.saved) {
                services.SaveOrder(kSeq, KeptOrder());
            }
        } else if (c.saved) {
            // A cancel is kept under its own sequence number in the cancel cache of its family,
            // not under the number of the order it cancels.
            services.SaveRequest(
                margin ? RequestCache::kMarginCancelOrder : RequestCache::kCashCancelOrder, kSeq,
                kRequestId, zor::vob::VobMsgCancelOrder_v8());
        }
    }
    void FeedAck(const Case& c) {
        sim::OrderFacts order;
        order.business_type = c.business_type;
        order.client_order_no = c.client_order_no;
        // The same number Save used as the key; this is the link between the acknowledgement and
        // the kept request.
        order.client_seq_id = kSeq;
        order.cust_id = "C001";
        sim::AckFacts ack;
        ack.exec_type = c.exec_type;
        ack.orig_cli_ord_no = c.orig;
        ack.sub_message_flag = c.flag;
        ack.reject_reason_code = c.reject_code;
        ack.order_status = c.order_status;
        Feed(sim::OrderStatusAck(order, ack));
    }
};

const std::string kRspCash = "OnRspCashAuctionOrder";
const std::string kRspMargin = "OnRspMarginOrder";
const std::string kCxlCash = "OnRspCashCancelOrder";
const std::string kCxlMargin = "OnRspMarginCancelOrder";
const std::string kRtnCash = "OnRtnCashAuctionOrder";
const std::string kRtnMargin = "OnRtnMarginOrder";

// Margin journal numbers are the cash ones plus 50: 5 and 55 for the order response, 6 and 56 for
// the cancel response, 9 and 59 for the plain return, 10 and 60 for the Mapping return. Entries
// come before their callback, except in the order state change rows, where the return is made
// first and journalled after.
TEST(OrderStatusAck, EachAcknowledgementGivesItsCallbacksInOrder) {
    // Flag 0 asks for no response, so nothing is searched for and no warning is given, even with a
    // mismatched slot. With flag 1 or 255, a cash order that is not found ends with this warning
    // and without a return.
    const char* order_warn = "Cannot Find OrderMessageCache, ClientSeqId: 77";
    // For margin orders the flag decides what a miss means: with 1 it gives this warning and
    // nothing else, with 255 the response is skipped silently and the return is still made.
    const char* margin_warn = "Cannot Find MarginOrderMessageCache, ClientSeqId: 77";
    // A cash cancel that is not found with flag 1 warns but is still answered, with the sequence
    // number 77 as its request id; the margin cancel stops at the warning. A rejected cash cancel
    // also loses its Mapping return, journal 10.
    const char* cancel_warn = "Cannot Find CancelOrderMessageCache, ClientSeqId: 77";
    // clang-format off
    const std::vector<Case> cases = {
        {"cash order",                0, 1, '1', 9, 0, 1,   true,  false, 0, 0,
         {"journal 5", kRspCash, "journal 9", kRtnCash}, kRequestId, ""},
        {"cash order flag 255",       0, 97, '1', 9, 0, 255, true,  false, 0, 0,
         {"journal 5", kRspCash, "journal 9", kRtnCash}, kRequestId, ""},
        {"cash order flag 0",         0, 1, '1', 9, 0, 0,   true,  false, 0, 0,
         {"journal 9", kRtnCash}, 0, ""},
        {"cash flag 0 before slot",   0, 1, '1', 9, 0, 0,   false, true,  0, 0,
         {"journal 9", kRtnCash}, 0, ""},
        {"cash slot mismatch",        0, 1, '1', 9, 0, 255, false, true,  0, 0,
         {}, 0, order_warn},
        {"cash order not kept",       0, 2, '1', 9, 0, 1,   false, false, 0, 0,
         {}, 0, order_warn},
        {"margin order",              2, 99, '1', 9, 0, 1,  true,  false, 0, 0,
         {"journal 55", kRspMargin, "journal 59", kRtnMargin}, kRequestId, ""},
        {"margin order flag 0",       2, 1, '1', 9, 0, 0,   true,  false, 0, 0,
         {"journal 59", kRtnMargin}, 0, ""},
        {"margin 255 not found",      2, 1, '1', 9, 0, 255, false, false, 0, 0,
         {"journal 59", kRtnMargin}, 0, ""},
        {"margin 1 not found",        255, 1, '1', 9, 0, 1, false, false, 0, 0,
         {}, 0, margin_warn},
        {"cash cancel",               0, 1, '1', 9, 5, 1,   true,  false, 0, 0,
         {"journal 6", kCxlCash, "journal 10", kRtnCash, "journal 9", kRtnCash}, kRequestId, ""},
        {"cash cancel not found",     0, 1, '1', 9, 5, 1,   false, false, 0, 0,
         {"journal 6", kCxlCash, "journal 10", kRtnCash, "journal 9", kRtnCash}, kSeq,
         cancel_warn},
        {"cash cancel rejected",      0, 1, '1', 9, 5, 1,   false, false, 7, 0,
         {"journal 6", kCxlCash, "journal 9", kRtnCash}, kSeq, cancel_warn},
        {"cash cancel 255 not found", 0, 1, '1', 9, 5, 255, false, false, 0, 0,
         {"journal 10", kRtnCash, "journal 9", kRtnCash}, 0, ""},
        {"margin cancel",             2, 1, '1', 9, 5, 255, true,  false, 0, 0,
         {"journal 56", kCxlMargin, "journal 60", kRtnMargin, "journal 59", kRtnMargin},
         kRequestId, ""},
        {"margin cancel not found",   2, 1, '1', 9, 5, 1,   false, false, 0, 0,
         {}, 0, cancel_warn},
        {"business type 0, code 46",  0, 0, '8', 9, 5, 1,   true,  false, 46, 0,
         {"journal 6", kCxlCash}, kRequestId, ""},
        {"business type 0, code 0",   0, 0, '1', 9, 5, 1,   true,  false, 0, 0,
         {}, 0, ""},
        {"order state change",        0, 1, 'F', 9, 0, 1,   false, false, 0, 0,
         {kRtnCash, "journal 9"}, 0, ""},
        {"margin order state change", 2, 1, '0', 9, 0, 1,   false, false, 0, 0,
         {kRtnMargin, "journal 59"}, 0, ""},
        {"cancelled, same number",    0, 1, '4', 5, 5, 1,   false, false, 0, 0,
         {"journal 10", kRtnCash}, 0, ""},
        {"cancel state, no mapping",  0, 1, '8', 5, 5, 1,   false, false, 0, 5,
         {}, 0, ""},
        {"cancel state, status 10",   2, 1, '8', 9, 5, 1,   false, false, 0, 10,
         {"journal 60", kRtnMargin, "journal 59", kRtnMargin}, 0, ""},
        {"short exec_type",           0, 1, ' ', 9, 5, 1,   false, false, 0, 0,
         {"journal 9", kRtnCash}, 0, ""},
        {"margin type in cash",       0, 99, '1', 9, 0, 1,  true,  false, 0, 0,
         {}, 0, ""},
        {"cash-only type in margin",  2, 2, '1', 9, 0, 1,   true,  false, 0, 0,
         {}, 0, ""},
        {"margin type 0",             2, 0, '1', 9, 5, 1,   true,  false, 46, 0,
         {}, 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row, because the handler remembers which orders it has answered and
        // the rows repeat the same order number, 9.
        AckRig rig;
        rig.handler.set_business_abstract_type(c.business_abstract_type);
        rig.Save(c);
        // Saving may itself leave entries on the timeline, so it is cleared to make the comparison
        // start at the acknowledgement.
        rig.timeline.Clear();
        rig.FeedAck(c);
        EXPECT_EQ(Without0(rig.timeline.Entries()), c.timeline);
        for (const HandlerCall& call : rig.app.Calls()) {
            // Only responses carry a request id worth checking; returns are skipped, and rows
            // without a response leave their 0 unused.
            if (call.name.rfind("OnRsp", 0) != 0) continue;
            EXPECT_EQ(call.request_id, c.request_id);
        }
        const std::string warning = c.warning;
        // Counts any "Cannot Find" line, and the next check counts the exact text. Together they
        // allow the expected warning once and no other.
        EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, "Cannot Find"), warning.empty() ? 0u : 1u);
        if (!warning.empty()) {
            EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, "[7] [C001]" + warning), 1u);
        }
    }
}

TEST(OrderStatusAck, FoundMarginAndCancelRequestsAreErasedAfterTheirResponse) {
    // Cash orders are not listed, as their records sit in the slot table and not in one of these
    // caches.
    for (const auto& [margin, orig, cache] :
         std::vector<std::tuple<uint8_t, int64_t, RequestCache>>{
             {2, 0, RequestCache::kMarginOrder},
             {0, 5, RequestCache::kCashCancelOrder},
             {2, 5, RequestCache::kMarginCancelOrder}}) {
        AckRig rig;
        rig.handler.set_business_abstract_type(margin);
        Case c{"", margin, 1, '1', 9, orig, 1, true, false, 0, 0, {}, 0, ""};
        rig.Save(c);
        // Makes sure the request was really kept, since the 0 checked after the feed would
        // otherwise prove nothing.
        ASSERT_EQ(rig.services.CacheCount(cache), 1);
        rig.FeedAck(c);
        EXPECT_EQ(rig.services.CacheCount(cache), 0);
    }
}

TEST(OrderStatusAck, AnOrderIsAnsweredOnceAndOnlyAfterADeliveredResponse) {
    AckRig rig;
    rig.services.SaveOrder(kSeq, KeptOrder());
    // Flag 0 at first, with the record in place, so the missing response is due to the flag and
    // not to a failed search.
    Case c{"", 0, 1, '1', 9, 0, 0, true, false, 0, 0, {}, 0, ""};
    rig.FeedAck(c);  // flag 0: the return only, nothing remembered
    c.flag = 1;
    rig.FeedAck(c);
    rig.FeedAck(c);  // repeated: the return only
    std::vector<std::string> names;
    for (const auto& call : rig.app.Calls()) names.push_back(call.name);
    // The first feed gives a return, the second a response and a return, the third a return. Had
    // flag 0 marked the order as answered, the response would be missing from the second.
    EXPECT_EQ(names, (std::vector<std::string>{kRtnCash, kRspCash, kRtnCash, kRtnCash}));
    // Another customer's order of the same number is answered on its own.
    sim::OrderFacts other;
    other.client_order_no = 9;
    other.client_seq_id = kSeq;
    other.cust_id = "C002";
    // The same order number and sequence number under C002 find the same kept record again. The
    // response at index 4 shows that the customer is part of what is remembered, and that
    // answering the first order did not remove the record.
    rig.Feed(sim::OrderStatusAck(other));
    EXPECT_EQ(rig.app.Calls().size(), 6u);
    EXPECT_EQ(rig.app.Calls()[4].name, kRspCash);
}

TEST(OrderStatusAck, ARejectedOrderCarriesTheErrorOfItsRejectCode) {
    struct Case {
        uint16_t reject_reason_code;
        const char* ord_rej_reason;
        int32_t error_id;
        const char* error_msg;
    };
    // With "90005" and "91003" the id fits 300000 plus the number in the text; with "202" it is
    // 300100, which fits 300000 plus the reject code, and the message stays empty.
    const Case cases[] = {
        {0, "", 0, "成功"},
        {100, "90005", 390005, "报盘方式错误"},
        {100, "91003", 391003, "报盘开关已关闭"},
        // An exchange's own code: its text needs the market, which an answer's error lacks.
        {100, "202", 300100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ord_rej_reason);
        AckRig rig;
        rig.services.SaveOrder(kSeq, KeptOrder());
        sim::OrderFacts order;
        order.client_order_no = 9;
        order.client_seq_id = kSeq;
        sim::AckFacts ack;
        ack.reject_reason_code = c.reject_reason_code;
        ack.ord_rej_reason = c.ord_rej_reason;
        rig.Feed(sim::OrderStatusAck(order, ack));
        const auto calls = rig.app.Calls();
        ASSERT_FALSE(calls.empty());
        // A rejected order is still answered through the ordinary response, with the error inside
        // it, and not through a separate callback.
        EXPECT_EQ(calls[0].name, kRspCash);
        EXPECT_EQ(calls[0].error_id, c.error_id);
        EXPECT_EQ(calls[0].error_msg, c.error_msg);
    }
}

TEST(OrderStatusAck, TimePointsCarryTheClientSequenceNumber) {
    struct Run {
        char exec_type;
        std::vector<std::string> tags;
    };
    // An acknowledgement that leads to a response uses the points A3 to A5, and a state change
    // such as 'F' uses A6 to A8; each run expects three points, in that order.
    for (const Run& run : {Run{'1', {"A3", "A4", "A5"}}, Run{'F', {"A6", "A7", "A8"}}}) {
        // Made before the rig so that the stubs are in place for the whole life of the handler and
        // are removed after it is gone.
        ScopedLatencyHooks hooks(true);
        AckRig rig;
        rig.services.SaveOrder(kSeq, KeptOrder());
        Case c{"", 0, 1, run.exec_type, 9, 0, 1, true, false, 0, 0, {}, 0, ""};
        rig.FeedAck(c);
        const auto points = ScopedLatencyHooks::Points();
        // Asserted because the loop below uses the same index for both lists.
        ASSERT_EQ(points.size(), run.tags.size());
        for (size_t i = 0; i < points.size(); ++i) {
            // The captured tag is 16 bytes long, and only its first two characters name the point.
            EXPECT_EQ(points[i].tag.substr(0, 2), run.tags[i]);
            EXPECT_EQ(points[i].value, static_cast<unsigned long>(kSeq));
            EXPECT_EQ(points[i].with_ts, i == 0);  // the receipt, at the receive stamp
        }
    }
    // Latency off: no point, the same callbacks.
    ScopedLatencyHooks off(false);
    AckRig rig;
    rig.services.SaveOrder(kSeq, KeptOrder());
    rig.FeedAck({"", 0, 1, '1', 9, 0, 1, true, false, 0, 0, {}, 0, ""});
    // The scope above cleared the points of the earlier runs, so a point found here could only
    // come from this feed.
    EXPECT_TRUE(ScopedLatencyHooks::Points().empty());
    // The response and the return: switching latency off must change the saved points and nothing
    // the application sees.
    EXPECT_EQ(rig.app.Calls().size(), 2u);
}

}  // namespace order_status_ack_test
}  // namespace zor_test
