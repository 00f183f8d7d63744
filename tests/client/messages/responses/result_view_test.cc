// The result-view base through two small classes made for these tests, declared the way every
// response class is: a paged result (the final-record test across pages) and a two-level result
// (records with nested records).
#include "client/messages/framework/response.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/wire/queries_cash/order_flow_messages.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "tests/client/messages/rsp_row_check.h"

namespace zor {
namespace zovuv_ori {
namespace result_view_test {

// The getter names must match the rows below: a row named SecurityId stands for GetSecurityId. The
// interface stays abstract, and the class made by ZOR_RSP_IMPL_CLASS supplies the bodies.
class TestPagedMsg {
public:
    virtual ~TestPagedMsg() = default;
    virtual const char* GetSecurityId() const = 0;
    virtual int64_t GetTotalNum() const = 0;
};
// One getter for each place a value can come from: the message head, a record, a nested record,
// and the converter itself.
class TestNestedMsg {
public:
    virtual ~TestNestedMsg() = default;
    virtual const char* GetCustId() const = 0;
    virtual const char* GetAccountId() const = 0;
    virtual uint16_t GetRiskControlIndicator() const = 0;
    virtual int32_t GetAnswer() const = 0;
};

// clang-format off
#define ZOR_RSP_ROWS_TestPagedMsg(H, R, N, X)                                          \
    R(Text<8>,          SecurityId,           Text, security_id,            security_id) \
    H(Value<int64_t>,   TotalNum,             Int,  total_num,              total_num)
// The four rows differ in where the value lives. CustId is set once per message, AccountId once
// per record and RiskControlIndicator once per nested record. Answer names no wire field, so its
// row is one column shorter.
#define ZOR_RSP_ROWS_TestNestedMsg(H, R, N, X)                                         \
    H(Text<16>,         CustId,               Text, cust_id,                cust_id)     \
    R(Text<12>,         AccountId,            Text, account_id,             account_id)  \
    N(Value<uint16_t>,  RiskControlIndicator, Int,  risk_control_indicator,              \
      risk_control_indicator)                                                            \
    X(Value<int32_t>,   Answer,               Int,  answer)
// clang-format on

ZOR_RSP_IMPL_CLASS(TestPagedMsg, ZOR_RSP_ROWS_TestPagedMsg, kNoByteForm)
ZOR_RSP_CONVERTER_CLASS(TestPagedMsg, VobMsgExtQueryResultOrder_v8, ZOR_RSP_ROWS_TestPagedMsg)
ZOR_RSP_IMPL_CLASS(TestNestedMsg, ZOR_RSP_ROWS_TestNestedMsg, kNoByteForm)

class TestNestedMsg_VobMsgExtQueryResultOrderFlow_v8 final
    : public msg::ResultView<TestNestedMsg_VobMsgExtQueryResultOrderFlow_v8, TestNestedMsgImpl,
                             vob::VobMsgExtQueryResultOrderFlow_v8> {
public:
    using ResultView::ResultView;
    // Makes the getters for the rows that name a wire field. Answer has none, so GetAnswer is
    // written by hand, and that is why this class is spelled out and not declared through
    // ZOR_RSP_CONVERTER_CLASS.
    ZOR_RSP_READS(ZOR_RSP_ROWS_TestNestedMsg)
    int32_t GetAnswer() override { return 42; }
};

using PagedView = TestPagedMsg_VobMsgExtQueryResultOrder_v8;
using NestedView = TestNestedMsg_VobMsgExtQueryResultOrderFlow_v8;

// Pins what the base works out from the message: both views step through records, but only the
// paged one has its own final-record test, and only the other has nested records. If a trait
// flipped, the walks below would test something else.
static_assert(PagedView::kIterator && PagedView::kFinal && !PagedView::kNested);
static_assert(NestedView::kIterator && !NestedView::kFinal && NestedView::kNested);

TEST(ResultView, RowsOfEveryPlace) {
    msg::ResponseOnStack<TestPagedMsgImpl, PagedView> paged;
    ZOR_CHECK_RSP_ROWS(paged, ZOR_RSP_ROWS_TestPagedMsg);
    msg::ResponseOnStack<TestNestedMsgImpl, NestedView> nested;
    ZOR_CHECK_RSP_ROWS(nested, ZOR_RSP_ROWS_TestNestedMsg);
    // The row check covers the getter; this shows that a value without a wire field also gets into
    // the print form.
    EXPECT_NE(std::string(nested.view.ToString()).find("|answer=42|"), std::string::npos);
}

// The last-record flag of a page: true only on the last record of the last page, or of a page
// that holds at least the records the caller asked for.
TEST(ResultView, FinalRecordAcrossPages) {
    struct Case {
        uint32_t records;
        int64_t last_index;
        int64_t total_num;
        int64_t return_num;
        std::vector<bool> flags;
    };
    const std::vector<bool> ten_last = {false, false, false, false, false,
                                        false, false, false, false, true};
    const std::vector<bool> ten_none(10, false);
    // With {10, 9, 50, 10}, 9 + 1 is below 50, so more pages exist, but the page holds the 10
    // records asked for and its end is flagged. With {3, 49, 50, 0}, 49 + 1 reaches 50, so the
    // third record is the last. In the INT64_MAX case adding one would overflow a signed 64-bit
    // number, and the flag must still be true.
    const std::vector<Case> cases = {
        {10, 9, 50, 10, ten_last},    // the caller asked for 10: no further page
        {10, 9, 50, 0, ten_none},     // asked for all: the next page follows
        {10, 9, 50, 20, ten_none},    // asked for more than the page holds
        {10, 9, 50, 7, ten_last},     // asked for fewer: the page's end still
        {3, 49, 50, 0, {false, false, true}},  // the last page
        {3, 2, 3, 0, {false, false, true}},
        {0, 0, 0, 0, {true}},         // nothing: one callback, flagged
        {2, INT64_MAX, 0, 0, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.records << " records, last_index " << c.last_index
                                        << ", total_num " << c.total_num << ", return_num "
                                        << c.return_num);
        vob::VobMsgExtQueryResultOrder_v8 page;
        page.SetLastIndex(c.last_index);
        page.SetTotalNum(c.total_num);
        for (uint32_t i = 0; i < c.records; ++i) {
            // The record has to be added before its field is set, since the setter addresses it by
            // index. The ids run from 600000 and stay at six digits, matching the length passed.
            page.AddOrderArray();
            const std::string id = std::to_string(600000 + i);
            page.SetSecurityId(i, id.data(), 6);
        }
        msg::ResponseOnStack<TestPagedMsgImpl, PagedView> result(page.Data(), page.Size());
        std::vector<bool> flags;
        std::vector<std::string> ids;
        // The getter is read inside the callback because the view stands on the current record
        // only during that step.
        msg::WalkResult(result.view, c.return_num, [&](bool flag) {
            flags.push_back(flag);
            ids.push_back(result.impl.GetSecurityId());
        });
        EXPECT_EQ(flags, c.flags);
        // An empty page still gets one callback, but there is no record whose id could be
        // compared. With ten records the last id must be 600009, which shows that the walk really
        // moved on.
        if (c.records > 0) {
            EXPECT_EQ(ids.back(), std::to_string(600000 + c.records - 1));
        }
    }
}

// Records of 2, 0 and 1 nested records: every nested record once, a record without any once.
TEST(ResultView, TwoLevelWalk) {
    // Each number in nested is the count of nested records in one record. The visits are the
    // expected pairs of record and nested cursor, and the indicators are the values read at those
    // stops.
    struct Case {
        std::vector<uint32_t> nested;
        std::vector<std::pair<int32_t, int32_t>> visits;
        std::vector<uint16_t> indicators;
    };
    // For counts 2, 0, 1 the second record has nothing nested, so it is visited once as (1, 0) and
    // its indicator reads 0. The third gives 1000 + 100 * 2 + 0 = 1200. A message without records
    // is still visited once, at (0, 0).
    const std::vector<Case> cases = {
        {{2, 0, 1}, {{0, 0}, {0, 1}, {1, 0}, {2, 0}}, {1000, 1001, 0, 1200}},
        {{0}, {{0, 0}}, {0}},
        {{}, {{0, 0}}, {0}},
        {{1, 3}, {{0, 0}, {1, 0}, {1, 1}, {1, 2}}, {1000, 1100, 1101, 1102}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nested.size());
        vob::VobMsgExtQueryResultOrderFlow_v8 flow;
        flow.SetCustId("C1", 2);
        for (uint32_t i = 0; i < c.nested.size(); ++i) {
            flow.AddOrderFlowArray();
            flow.SetAccountId(i, "A1", 2);
            for (uint32_t j = 0; j < c.nested[i]; ++j) {
                flow.AddParameterDetailArray(i);
                // The value encodes both indexes, so an indicator read from the wrong record or
                // the wrong nested record cannot pass for the right one.
                flow.SetRiskControlIndicator(i, j, static_cast<uint16_t>(1000 + 100 * i + j));
            }
        }
        msg::ResponseOnStack<TestNestedMsgImpl, NestedView> result(flow.Data(), flow.Size());
        std::vector<std::pair<int32_t, int32_t>> visits;
        std::vector<uint16_t> indicators;
        std::vector<bool> flags;
        msg::WalkResult(result.view, 0, [&](bool last) {
            visits.emplace_back(result.view.record_cursor(), result.view.sub_record_cursor());
            indicators.push_back(result.impl.GetRiskControlIndicator());
            flags.push_back(last);
            // Head fields do not depend on the cursors and must read the same at each stop, even
            // when there are no records.
            EXPECT_STREQ(result.impl.GetCustId(), "C1");
        });
        EXPECT_EQ(visits, c.visits);
        EXPECT_EQ(indicators, c.indicators);
        std::vector<bool> expected_flags(c.visits.size(), false);
        // Calling back() needs at least one visit, which each case has, the one without records
        // included. Only the very last stop may be flagged, not the end of each record's nested
        // group.
        expected_flags.back() = true;
        EXPECT_EQ(flags, expected_flags);
    }
}

}  // namespace result_view_test
}  // namespace zovuv_ori
}  // namespace zor

#undef ZOR_RSP_ROWS_TestPagedMsg
#undef ZOR_RSP_ROWS_TestNestedMsg
