// The pushes as returns: the risk-control warning (one callback) and the platform state (one
// callback per record present, or one with zeros).
#include "client/messages/returns/push_returns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/wire/codec.h"
#include "tests/client/messages/rsp_row_check.h"

namespace zor {
namespace zovuv_ori {
namespace push_returns_test {

using vob::VobMsgPlatformStatePush_v8;
using vob::VobMsgRiskControlWarning_v8;

// Rows are seeded into a default wire message, so the stack has to be untouched when the macro
// gets it. The macro then compares getters, print form, empty answers and vtable slots with the
// class's own row table.
TEST(RiskControlWarningReturn, Rows) {
    msg::ResponseOnStack<ZORRtnCashRiskControlWarningMsgImpl,
                         ZORRtnCashRiskControlWarningMsg_VobMsgRiskControlWarning_v8>
        stack;
    ZOR_CHECK_RSP_ROWS(stack, ZOR_RSP_ROWS_ZORRtnCashRiskControlWarningMsg);
}

TEST(RiskControlWarningReturn, ReadsTheWarning) {
    VobMsgRiskControlWarning_v8 warning;
    // The sequence id and the error text appear nowhere in the print form expected below, so
    // setting them shows that they do not leak into it.
    warning.SetClientSeqId(3);
    warning.SetUnifyErrorInfo("ignored", 7);
    warning.SetClOrdNo(5001);
    warning.SetBranchId("0123456789", 10);
    warning.SetCustId("C0001", 5);
    warning.SetFundAccountId("F0001", 5);
    warning.SetAccountId("A0001", 5);
    warning.SetMarketId(101);
    warning.SetRiskControlIndicator(1022);
    warning.SetCalculateDimension(2);
    // Both values travel as integers scaled by 10000: 1500000 must read back as 150.0, and -12345
    // as -1.2345 with its sign kept.
    warning.SetWarningValue(150 * 10000);
    warning.SetIndicatorValue(-12345);
    // Copying the bytes out makes the converter work from a received frame, not from the message
    // object that built it.
    const std::string frame(warning.Data(), warning.Size());

    msg::ResponseOnStack<ZORRtnCashRiskControlWarningMsgImpl,
                         ZORRtnCashRiskControlWarningMsg_VobMsgRiskControlWarning_v8>
        stack(frame.data(), static_cast<uint32_t>(frame.size()));
    const ZORRtnCashRiskControlWarningMsg& rtn = stack.impl;
    int calls = 0;
    msg::WalkResult(stack.view, 0, [&](bool last) {
        ++calls;
        EXPECT_TRUE(last);
        EXPECT_EQ(rtn.GetWarningValue(), 150.0);
        EXPECT_EQ(rtn.GetIndicatorValue(), -1.2345);
        EXPECT_STREQ(rtn.GetBranchId(), "0123456789");
        EXPECT_STREQ(rtn.GetCustId(), "C0001");
        EXPECT_EQ(rtn.GetRiskControlIndicator(), 1022);
        EXPECT_STREQ(stack.view.ToString(),
                     "ZORRtnCashRiskControlWarningMsg: <cl_ord_no=5001|branch_id=0123456789|"
                     "cust_id=C0001|fund_account_id=F0001|account_id=A0001|market_id=101|"
                     "risk_control_indicator=1022|calculate_dimension=2|"
                     "warning_value=150.0000|indicator_value=-1.2345|>");
    });
    // Counted outside the callback, because the expectations inside it would pass unnoticed if the
    // walk never called it.
    EXPECT_EQ(calls, 1);
}

// A push with `records` (market, platform, status) records; `claimed` rewrites the count word.
std::string Push(const std::vector<std::vector<uint16_t>>& records, uint32_t claimed = 0) {
    VobMsgPlatformStatePush_v8 push;
    push.SetClientSeqId(9);
    for (uint32_t i = 0; i < records.size(); ++i) {
        // The record is appended first, since the setters below address it by its index.
        push.AddPlatformStatusArray();
        push.SetMarketId(i, records[i][0]);
        push.SetPlatform(i, records[i][1]);
        push.SetPlatformStatus(i, records[i][2]);
    }
    std::string frame(push.Data(), push.Size());
    // Zero means "leave the count alone", so this helper cannot build a push that claims zero
    // records while carrying some.
    if (claimed != 0) {
        constexpr size_t kCountAt = 36;  // the group's count word, behind the empty texts
        // Guards the fixed offset: for two records the word must read 2 before it is replaced. If
        // the layout moves, this fails and points at the offset.
        EXPECT_EQ(vob::LoadBE<uint32_t>(&frame[kCountAt]), records.size());
        // Only the count changes. No record bytes are added, so the frame then claims more than it
        // holds.
        vob::StoreBE<uint32_t>(&frame[kCountAt], claimed);
    }
    return frame;
}

TEST(PlatformStateReturn, OneCallbackPerRecordPresent) {
    // `delivered` lists what each callback should print after the common prefix, in order, so its
    // length is also the expected number of callbacks.
    struct Case {
        const char* name;
        std::string push;
        std::vector<std::string> delivered;
    };
    const std::vector<std::vector<uint16_t>> three = {{101, 1, 2}, {102, 7, 3}, {104, 8, 4}};
    const std::string prefix = "ZORRtnPlatFormStatePushResultMsg: <";
    // An empty push still gives one callback, with zeros. A push of two records claiming five
    // gives exactly two: the three absent ones must not show up as zero records.
    const std::vector<Case> cases = {
        {"three",
         Push(three),
         {"market_id=101|platform=1|platform_status=2|>",
          "market_id=102|platform=7|platform_status=3|>",
          "market_id=104|platform=8|platform_status=4|>"}},
        {"none", Push({}), {"market_id=0|platform=0|platform_status=0|>"}},
        {"two claiming five",
         Push({three[0], three[1]}, 5),
         {"market_id=101|platform=1|platform_status=2|>",
          "market_id=102|platform=7|platform_status=3|>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VobMsgPlatformStatePush_v8 wire(c.push.data(), static_cast<uint32_t>(c.push.size()));
        ZORRtnPlatFormStatePushResultMsgImpl rtn(&wire);
        // The getters are called through the public class, while the print form comes from the
        // converter; the two are compared below.
        const ZORRtnPlatFormStatePushResultMsg& view = rtn;
        std::vector<std::string> got;
        msg::WalkResult(rtn, 0, [&](bool last) {
            got.push_back(std::string(rtn.ToString()).substr(prefix.size()));
            // The current record is already in `got`, so with three records the flag must be false
            // at sizes 1 and 2 and true at 3.
            EXPECT_EQ(last, got.size() == c.delivered.size());
            // Finding the text exactly at the prefix's end proves that getters and print form read
            // the same record.
            EXPECT_EQ(std::string(rtn.ToString())
                          .find("market_id=" + std::to_string(view.GetMarketId()) +
                                "|platform=" + std::to_string(view.GetPlatform()) +
                                "|platform_status=" + std::to_string(view.GetPlatformStatus())),
                      prefix.size());
        });
        EXPECT_EQ(got, c.delivered);
        EXPECT_TRUE(rtn.IsLast());
    }
}

TEST(PlatformStateReturn, BeforeTheFirstRecordAndWithoutAPush) {
    const std::string push = Push({{101, 1, 2}});
    VobMsgPlatformStatePush_v8 wire(push.data(), static_cast<uint32_t>(push.size()));
    ZORRtnPlatFormStatePushResultMsgImpl rtn(&wire);
    EXPECT_EQ(rtn.record_cursor(), -1);
    // One record is still to come, so the cursor is not at the end yet.
    EXPECT_FALSE(rtn.IsLast());
    EXPECT_EQ(rtn.GetMarketId(), 0);  // the cursor's -1 is past every record

    // With no wire message the return counts as finished from the start, and even after Next it
    // reads and prints the same zeros as an empty push.
    ZORRtnPlatFormStatePushResultMsgImpl none(nullptr);
    EXPECT_TRUE(none.IsLast());
    none.Next();
    EXPECT_EQ(none.GetPlatformStatus(), 0);
    EXPECT_STREQ(none.ToString(),
                 "ZORRtnPlatFormStatePushResultMsg: <market_id=0|platform=0|platform_status=0|>");
}

// Slots 0 and 1 belong to the destructor and this class has no Serialize or Deserialize, so its
// getters start at 2. Callers built against the header call by slot number, so reordering the
// declarations would break them.
TEST(PlatformStateReturn, SlotOrder) {
    EXPECT_EQ(zor_test::VirtualSlot(&ZORRtnPlatFormStatePushResultMsg::GetMarketId), 2);
    EXPECT_EQ(zor_test::VirtualSlot(&ZORRtnPlatFormStatePushResultMsg::GetPlatform), 3);
    EXPECT_EQ(zor_test::VirtualSlot(&ZORRtnPlatFormStatePushResultMsg::GetPlatformStatus), 4);
}

// Pushes cut at every length: the walk stops at the records whose bytes are there, a cut record
// reads 0 where its field is missing, and nothing is read beyond the bytes (the cut copies are
// sized exactly, the sanitizers watch).
TEST(PushReturns, CutPushesReadInsideTheirBytes) {
    const std::string push = Push({{101, 1, 2}, {102, 7, 3}, {104, 8, 4}});
    size_t callbacks_before = 0;
    for (size_t size = 0; size <= push.size(); ++size) {
        const std::string cut = push.substr(0, size);
        VobMsgPlatformStatePush_v8 wire(cut.data(), static_cast<uint32_t>(cut.size()));
        ZORRtnPlatFormStatePushResultMsgImpl rtn(&wire);
        size_t callbacks = 0;
        msg::WalkResult(rtn, 0, [&](bool) {
            ++callbacks;
            // Printing reads every printed field, including those a cut has removed.
            rtn.ToString();
        });
        // One callback at least; more only as whole records arrive.
        EXPECT_GE(callbacks, 1u);
        // Each cut is one byte longer than the one before, so a longer prefix may never deliver
        // fewer records.
        EXPECT_GE(callbacks, callbacks_before);
        EXPECT_LE(callbacks, 3u);
        callbacks_before = callbacks;
    }
    // The last round uses the uncut push. Without this check, a walk stuck at one callback would
    // satisfy all the bounds above.
    EXPECT_EQ(callbacks_before, 3u);

    VobMsgRiskControlWarning_v8 warning;
    warning.SetBranchId("0123456789", 10);
    warning.SetWarningValue(150 * 10000);
    const std::string whole(warning.Data(), warning.Size());
    // Stops short of the whole frame, unlike the loop above.
    for (size_t size = 0; size < whole.size(); ++size) {
        const std::string cut = whole.substr(0, size);
        msg::ResponseOnStack<ZORRtnCashRiskControlWarningMsgImpl,
                             ZORRtnCashRiskControlWarningMsg_VobMsgRiskControlWarning_v8>
            stack(cut.data(), static_cast<uint32_t>(cut.size()));
        stack.view.ToString();
        // warning_value: 8 bytes at frame offset 103.
        EXPECT_EQ(stack.impl.GetWarningValue(), size >= 103 + 8 ? 150.0 : 0.0);
    }
}

}  // namespace push_returns_test
}  // namespace zovuv_ori
}  // namespace zor
