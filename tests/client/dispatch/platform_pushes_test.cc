// The platform-state subscription's answer (error first, the reject rule on the code's low 16
// bits), the platform-state pushes (one call per record present, one with zeros for none) and
// the risk-control warning, with their unprefixed lines; none is counted or journalled typed.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/wire/platform_state_messages.h"
#include "client/wire/risk_control_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/client/dispatch/kit/frame_builder.h"
#include "zor_zovuv_ori/zor_rtn_messages.h"

namespace zor_test {
namespace platform_pushes_test {

namespace zz = zor::zovuv_ori;
namespace vob = zor::vob;
using zor::api::LogLevel;

// Feeds encoded platform-state and risk-warning frames to the handler and compares the callbacks
// and debug lines that come out. The constructor registers an inspector for each of the two push
// messages, which copies message fields into the HandlerCall, and the tests read them back through
// app.Calls(). A rig collects calls and log lines across feeds, so checks by position depend on
// the order of the feeds and on starting with a new rig. Each test that feeds typed messages ends
// with the shared check on journal and counters.
struct PushRig : DispatchRig {
    PushRig() {
        // Joins the three values as market/platform/status, so that one string such as 101/0/10
        // checks a whole record.
        app.Inspect<zz::ZORRtnPlatFormStatePushResultMsg>(
            [](HandlerCall& c, const zz::ZORRtnPlatFormStatePushResultMsg* m) {
                c.text = std::to_string(m->GetMarketId()) + "/" + std::to_string(m->GetPlatform()) +
                         "/" + std::to_string(m->GetPlatformStatus());
            });
        app.Inspect<zz::ZORRtnCashRiskControlWarningMsg>(
            [](HandlerCall& c, const zz::ZORRtnCashRiskControlWarningMsg* m) {
                c.fields["cust_id"] = m->GetCustId();
                c.fields["warning_value"] = std::to_string(m->GetWarningValue());
            });
    }
    // Keeps the log order, since the tests pick lines by index; lines of other levels are dropped
    // and do not shift the positions.
    std::vector<std::string> DebugLines() const {
        std::vector<std::string> out;
        for (const auto& line : log.Lines()) {
            if (line.level == LogLevel::kDebug) out.push_back(line.text);
        }
        return out;
    }
    // Nothing but the raw frames journalled, and no counter raised.
    void ExpectUncountedAndUntyped() const {
        for (const auto& e : recorder.Entries()) EXPECT_EQ(e.kind, 0);
        // Walks the handler's own key table through member pointers, so a counter added to that
        // table is checked here without an edit.
        for (const auto& key : zz::MessageHandlerExt::kCounterKeys) {
            EXPECT_EQ((handler.*key.counter).load(), 0u) << key.key;
        }
    }
};

std::string Bytes(const vob::ExternalMessageBase& m) { return std::string(m.Data(), m.Size()); }

TEST(PlatformPushes, TheSubscriptionAnswerGivesTheRejectErrorIdAndTheRequestId) {
    struct Case {
        int32_t code;
        int32_t error_id;
    };
    // 0x10007 has 7 in its low 16 bits and so gives 300000 + 7 = 300007, the same as plain 7. Code
    // 0 stays 0 and does not become 300000.
    for (const Case& c : {Case{0, 0}, Case{7, 300007}, Case{0x10007, 300007}}) {
        SCOPED_TRACE(c.code);
        PushRig rig;
        vob::VobMsgPlatformStateSubscribeResult_v8 answer;
        answer.SetClientSeqId(8123);
        answer.SetUnifyErrorCode(c.code);
        rig.Feed(answer);
        const auto calls = rig.app.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, "OnRspSubsPlatFormState");
        EXPECT_EQ(calls[0].request_id, 8123);
        // The error object is expected for code 0 too; success shows only in its error_id of 0.
        EXPECT_TRUE(calls[0].has_error);
        EXPECT_EQ(calls[0].error_id, c.error_id);
        const auto lines = rig.DebugLines();
        ASSERT_EQ(lines.size(), 2u);
        // rfind with position 0 matches only at the start of the line, so the printed field values
        // are left open.
        EXPECT_EQ(lines[0].rfind("Receive message: VobMsgPlatformStateSubscribeResult_v8: <", 0),
                  0u);
        // The message text is taken from the call itself: the log must repeat what the client was
        // given, whatever the wording.
        EXPECT_EQ(lines[1], "error_id: " + std::to_string(c.error_id) +
                                " error_data: " + calls[0].error_msg +
                                " Message to client platform state subscribe result.");
        rig.ExpectUncountedAndUntyped();
    }
}

TEST(PlatformPushes, APushGivesOneCallPerRecordInOrder) {
    using Record = vob::VobPlatformStatusArray_v8;
    PushRig rig;
    vob::VobMsgPlatformStatePush_v8 push;
    for (uint32_t i = 0; i < 3; ++i) {
        push.AddPlatformStatusArray();
        Record::SetMarketId(push, i, static_cast<uint16_t>(101 + i));
        Record::SetPlatform(push, i, static_cast<uint16_t>(i));
        Record::SetPlatformStatus(push, i, static_cast<uint16_t>(10 + i));
    }
    rig.Feed(push);
    rig.Feed(vob::VobMsgPlatformStatePush_v8());  // no record: one call with zeros
    std::vector<std::string> seen;
    for (const HandlerCall& c : rig.app.Calls()) {
        EXPECT_EQ(c.name, "OnRtnPlatFormStatePushResult");
        seen.push_back(c.text);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"101/0/10", "102/1/11", "103/2/12", "0/0/0"}));
    const auto lines = rig.DebugLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("Receive message: VobMsgPlatformStatePush_v8: <", 0), 0u);
    EXPECT_EQ(lines[2],
              " Message to client: ZORRtnPlatFormStatePushResultMsg: "
              "<market_id=102|platform=1|platform_status=11|>");
    EXPECT_EQ(lines[5],
              " Message to client: ZORRtnPlatFormStatePushResultMsg: "
              "<market_id=0|platform=0|platform_status=0|>");
    rig.ExpectUncountedAndUntyped();
}

// The count word is the peer's claim: a push declaring 2^32 - 1 records with two present gives
// two calls.
TEST(PlatformPushes, APushThatClaimsMoreRecordsThanItHoldsGivesThoseItHolds) {
    PushRig rig;
    // Built field by field so that the count word can disagree with the records that follow it.
    FrameBuilder f(8100038);
    f.I64(0).U32(0).Str("").Str("").Group(0xFFFFFFFFu);
    for (uint16_t i = 0; i < 2; ++i) f.Record().U16(101).U16(i).U16(1).End();
    rig.Feed(f.Build());
    const auto calls = rig.app.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].text, "101/1/1");
}

TEST(PlatformPushes, ARiskControlWarningPrintsItsValuesWithFourDecimals) {
    PushRig rig;
    vob::VobMsgRiskControlWarning_v8 warning;
    warning.SetCustId("C001", 4);
    warning.SetClOrdNo(77);
    // The wire value is scaled by 10000: 15000 reaches the client as 1.5 and -20000 as -2.
    warning.SetWarningValue(15000);
    warning.SetIndicatorValue(-20000);
    rig.Feed(warning);
    const auto calls = rig.app.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "OnRtnCashRiskControlWarning");
    EXPECT_EQ(calls[0].fields.at("cust_id"), "C001");
    // Both sides go through std::to_string, which prints six decimals; the four decimals belong to
    // the log line alone.
    EXPECT_EQ(calls[0].fields.at("warning_value"), std::to_string(1.5));
    const auto lines = rig.DebugLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Receive message: VobMsgRiskControlWarning_v8: <", 0), 0u);
    EXPECT_EQ(
        lines[1].rfind(" Message to client: ZORRtnCashRiskControlWarningMsg: <cl_ord_no=77|", 0),
        0u);
    // The closing "|>" pins these two as the last fields of the line, and the second value shows
    // that the sign is kept.
    EXPECT_NE(lines[1].find("|warning_value=1.5000|indicator_value=-2.0000|>"), std::string::npos)
        << lines[1];
    rig.ExpectUncountedAndUntyped();
}

}  // namespace platform_pushes_test
}  // namespace zor_test
