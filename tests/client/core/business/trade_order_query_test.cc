/*
 * Sends trade order queries through the business client of a SenderRig and compares what one call
 * leaves behind: the frame the session state recorded, the copy in the request cache, the ids
 * stamped on the caller's query and the logged line. A table of modes and business types covers
 * the accepted sends. A second test makes the session state refuse and checks that the cache stays
 * empty. Each case builds its own rig, so numbering and recorded frames start afresh.
 */
#include "client/core/business/trade_order_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/common/save_message.h"
#include "client/messages/requests/cash_queries/trade_order_query.h"
#include "tests/client/core/business/sender_rig.h"
#include "tests/client/session/capture_log_sink.h"
#include "zor_zovuv_ori/zor_constants.h"

namespace trade_order_query_test {

using namespace zor::zovuv_ori;
using zor_test::CaptureLogSink;
using zor_test::FrameType;
using zor_test::SenderRig;

// Returns the first matching line, so a test needs a log holding only its own query. Without a
// match it returns an empty string, which then fails the prefix check in the caller instead of
// stopping here.
std::string FromClientLine(const CaptureLogSink& log) {
    for (const auto& line : log.Lines()) {
        if (line.text.find("Message from client: ") != std::string::npos) return line.text;
    }
    return "";
}

// The business client's mode and the query's business type choose the message; the copy kept
// is the one sent, and the request's own print form is logged whichever it is.
TEST(TradeOrderQuery, ModeAndBusinessTypeChooseTheMessageSentAndKept) {
    struct Case {
        uint8_t mode;
        uint8_t business_type;
        uint32_t msg_type;
    };
    // In mode 1 the business type makes no difference to the expected message, while in mode 0
    // only the ETF type moves it from 3000035 to 3000037.
    const std::vector<Case> cases = {
        {0, ZORBusinessTypeConst::kAll, 3000035},
        {0, ZORBusinessTypeConst::kCashAuction, 3000035},
        {0, ZORBusinessTypeConst::kETFRealTimePurchaseRedemption, 3000037},
        {2, ZORBusinessTypeConst::kETFRealTimePurchaseRedemption, 3000037},
        {1, ZORBusinessTypeConst::kAll, 3000052},
        {1, ZORBusinessTypeConst::kCashAuction, 3000052},
        {1, ZORBusinessTypeConst::kETFRealTimePurchaseRedemption, 3000052},
    };
    // Lives outside the loop because it carries the first ETF case's line over to the later ones.
    // That first case only sets the reference; the mode 2 and mode 1 cases are the real
    // comparisons.
    std::string print_form;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << int(c.mode) << " business type " << int(c.business_type));
        SenderRig rig(7, c.mode);
        CaptureLogSink log;
        auto* query = ZORReqCashTradeOrderQueryMsg::NewMessage();
        query->SetCustId("C1");
        query->SetBusinessType(c.business_type);

        ASSERT_EQ(rig.common->ReqCashTradeOrderQuery(query, 77), ZORErrorCode::kSuccess);
        const auto frames = rig.state.frames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(FrameType(frames[0]), c.msg_type);

        auto* map = rig.common->GetMessageCache(RequestCache::kCashTradeQuery);
        ASSERT_EQ(map->Count(), 1);
        zor::api::SaveMessage* saved = nullptr;
        // The rig's counter starts at 41, so the first request is kept under prefix 0x0A0B0C0D in
        // the high 32 bits and 41 in the low ones: 0x0A0B0C0D00000029.
        ASSERT_EQ(map->Find(SenderRig::Generated(41), &saved), 0);
        EXPECT_EQ(saved->request_id, 77);
        // Built from pointer and size, so zero bytes inside the binary frame are compared too.
        EXPECT_EQ(std::string(saved->message->Data(), saved->message->Size()), frames[0]);

        // Every form carries the number and the feature code, whichever goes out.
        auto* impl = static_cast<ZORReqCashTradeOrderQueryMsgImpl*>(query);
        const auto seq = static_cast<int64_t>(SenderRig::Generated(41));
        EXPECT_EQ(static_cast<zor::vob::VobMsgExtQueryTradeOrderEx_v8*>(impl->GetWireMsg())
                      ->GetClientSeqId(),
                  seq);
        EXPECT_EQ(impl->GetETFWireMsg()->GetClientSeqId(), seq);
        EXPECT_EQ(impl->GetEnhanceWireMsg()->GetClientSeqId(), seq);
        EXPECT_EQ(impl->GetEnhanceWireMsg()->GetClientFeatureCode(), "FEATURE");

        // The print form differs only by the business type it shows.
        std::string line = FromClientLine(log);
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test.
        EXPECT_EQ(line.rfind("[7] [C1] Message from client: ZORReqCashTradeOrderQueryMsg", 0), 0u)
            << line;
        if (c.business_type == ZORBusinessTypeConst::kETFRealTimePurchaseRedemption) {
            if (print_form.empty()) print_form = line;
            EXPECT_EQ(line, print_form);
        }
        ZORReqCashTradeOrderQueryMsg::DeleteMessage(query);
    }
}

// A failed send leaves the strategy's map as it was and returns the code unchanged.
TEST(TradeOrderQuery, FailedSendKeepsNothing) {
    for (uint8_t mode : {0, 1}) {
        SenderRig rig(7, mode);
        rig.state.result = -1002;
        auto* query = ZORReqCashTradeOrderQueryMsg::NewMessage();
        EXPECT_EQ(rig.common->ReqCashTradeOrderQuery(query, 1), -1002);
        EXPECT_EQ(rig.common->GetMessageCache(RequestCache::kCashTradeQuery)->Count(), 0);
        // The refused send has still used up its number: the counter went from 41 to 42.
        EXPECT_EQ(rig.param.request_no.load(), 42u);
        ZORReqCashTradeOrderQueryMsg::DeleteMessage(query);
    }
}

}  // namespace trade_order_query_test
