// Order-flow query and its answer: records that hold a nested group of risk-control
// parameters, the appends that grow a record and the body together, short record and nested
// lengths, nested records printed inside their record, and the cursor over rows.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "client/wire/queries_cash/order_flow_messages.h"
#include "tests/client/wire/queries_cash/frame_pieces.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace order_flow_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;
using zor_test::frame::BE;
using zor_test::frame::Padded;
using zor_test::frame::Spaces;
using zor_test::frame::Str;
using zor_test::frame::Zeros;

using Request = VobMsgExtQueryOrderFlow_v8;
using Result = VobMsgExtQueryResultOrderFlow_v8;
using Flow = VobOrderFlowArray_v8;
using Detail = VobParameterDetailArray_v8;

// A 10-byte client_feature_code: user_info at body 66, password 82, yeb_info 86, market_id 90,
// body 92.
TEST(OrderFlowTest, RequestFrames) {
    Request m;
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002dcaae 0008 0000 00000000 00000052") + Spaces(44) +
                                 Zeros(12) + Spaces(16) + Zeros(10) + Zeros(4)));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryOrderFlow_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=0|client_feature_code=|user_info=|password=|yeb_info=|"
                 "market_id=0|> ");
    m.SetUserInfo("U1", 2);
    m.SetPassword("pw", 2);
    m.SetMarketId(102);
    m.SetPassword("", 0);
    m.SetClientFeatureCode("0123456789", 10);
    EXPECT_EQ(m.Size(), 112u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 92u);
    EXPECT_EQ(std::string(m.Data() + 16 + 66, 2), "U1");
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 16 + 82), 0u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 16 + 86), 0u);
    EXPECT_EQ(LoadBE<uint16_t>(m.Data() + 16 + 90), 102);
    EXPECT_EQ(m.GetUserInfo(), "U1");
    EXPECT_EQ(m.GetMarketId(), 102);
    EXPECT_TRUE(IsExact(m));
}

// The appends: a 30-byte record at body 86 (body 116), then a 25-byte nested record that the
// record's length counts (55) as does the body (141). Both are written with their defaults.
TEST(OrderFlowTest, AppendsGrowTheRecordAndTheBody) {
    Result m;
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002f514e 0008 0000 00000000 00000056") + Spaces(44) +
                                 Zeros(10) + Spaces(16) + Zeros(16) + Zeros(4)));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryResultOrderFlow_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=0|query_result_code=0|user_info=|yeb_info=|total_num=0|> ");
    m.AddOrderFlowArray();
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 116u);
    EXPECT_EQ(m.GetOrderFlowArrayCount(), 1u);
    EXPECT_EQ(Hex(std::string_view(m.Data() + 16 + 86, 30)),
              Hex(BE<uint32_t>(30) + Spaces(12) + Zeros(2) + Zeros(8) + BE<uint32_t>(0)));
    m.AddParameterDetailArray(0);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 141u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 16 + 86), 55u);
    EXPECT_EQ(Flow::GetParameterDetailArrayCount(m, 0), 1u);
    EXPECT_EQ(Hex(std::string_view(m.Data() + 16 + 116, 25)), Hex(BE<uint32_t>(25) + Zeros(21)));
    EXPECT_TRUE(IsExact(m));
    // Beyond the counts nothing is appended and nothing is read.
    Flow::AddParameterDetailArray(m, 1);
    EXPECT_EQ(m.Size(), 161u);
    EXPECT_EQ(Detail::GetWarnValue(m, 0, 1), 0);
    EXPECT_EQ(Detail::GetWarnValue(m, 1, 0), 0);
}

void FillDetail(Result& m, uint32_t i, uint32_t j, int64_t base) {
    Detail::SetRiskControlIndicator(m, i, j, static_cast<uint16_t>(base));
    Detail::SetCalculateDimension(m, i, j, 49);
    Detail::SetWarnValue(m, i, j, base * 10);
    Detail::SetLimitValue(m, i, j, -base);
    Detail::SetLimitOperation(m, i, j, 65535);
}

// Records with the given nested counts; record k holds account "A<k>" and nested (k, j) the
// base 100 k + j + 1.
Result FlowResult(const std::vector<uint32_t>& nested) {
    Result m;
    m.SetClientSeqId(42);
    m.SetTotalNum(static_cast<int64_t>(nested.size()));
    for (uint32_t k = 0; k < nested.size(); ++k) {
        m.AddOrderFlowArray();
        const std::string account = "A" + std::to_string(k);
        Flow::SetAccountId(m, k, account.data(), static_cast<uint32_t>(account.size()));
        Flow::SetMarketId(m, k, 101);
        Flow::SetOrderTotalCount(m, k, 30000 + k);
        for (uint32_t j = 0; j < nested[k]; ++j) {
            m.AddParameterDetailArray(k);
            FillDetail(m, k, j, 100 * k + j + 1);
        }
    }
    EXPECT_TRUE(IsExact(m));
    return m;
}

std::string DetailText(int64_t base) {
    return "VobParameterDetailArray_v8: <risk_control_indicator=" + std::to_string(base) +
           "|calculate_dimension=49|warn_value=" + std::to_string(base * 10) +
           "|limit_value=" + std::to_string(-base) + "|limit_operation=65535|> ";
}

// Nested records print inside their record's "<...> "; the record and nested prints give one
// of them alone.
TEST(OrderFlowTest, NestedRecordsReadAndPrintInsideTheirRecord) {
    const std::string bytes = Bytes(FlowResult({2, 1}));
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetOrderFlowArrayPresentCount(), 2u);
    EXPECT_EQ(m.GetParameterDetailArrayPresentCount(0), 2u);
    EXPECT_EQ(m.GetParameterDetailArrayPresentCount(1), 1u);
    EXPECT_EQ(m.GetParameterDetailArrayPresentCount(2), 0u);
    EXPECT_EQ(Flow::GetAccountId(m, 1), "A1");
    EXPECT_EQ(Detail::GetWarnValue(m, 0, 1), 20);
    EXPECT_EQ(Detail::GetLimitValue(m, 1, 0), -101);
    EXPECT_EQ(Detail::GetWarnValue(m, 0, 2), 0);  // nested index == the record's count
    EXPECT_EQ(Detail::GetWarnValue(m, 1, 1), 0);
    const std::string record1 =
        "VobOrderFlowArray_v8: <account_id=A1|market_id=101|order_total_count=30001|" +
        DetailText(101) + "> ";
    EXPECT_EQ(std::string(m.ToString()),
              "VobMsgExtQueryResultOrderFlow_v8: <cust_id=|fund_account_id=|account_id=|"
              "client_seq_id=42|query_result_code=0|user_info=|yeb_info=|total_num=2|"
              "VobOrderFlowArray_v8: <account_id=A0|market_id=101|order_total_count=30000|" +
                  DetailText(1) + DetailText(2) + "> " + record1 + "> ");
    EXPECT_EQ(std::string(Flow::ToString(m, 1)), record1);
    EXPECT_EQ(std::string(Detail::ToString(m, 0, 1)), DetailText(2));
    EXPECT_STREQ(Detail::ToString(m, 1, 1), "");
    EXPECT_STREQ(Flow::ToString(m, 2), "");

    // A nested count that claims more than the record holds: readers stop at what is there.
    std::string claims = bytes;
    StoreBE<uint32_t>(claims.data() + 182 + 26, 0xffffffffu);
    Result c(claims.data(), static_cast<uint32_t>(claims.size()));
    EXPECT_EQ(Flow::GetParameterDetailArrayCount(c, 1), 0xffffffffu);
    EXPECT_EQ(c.GetParameterDetailArrayPresentCount(1), 1u);
    EXPECT_EQ(Detail::GetLimitValue(c, 1, 0), -101);
    EXPECT_EQ(Detail::GetLimitValue(c, 1, 1), 0);
    EXPECT_EQ(std::string(Flow::ToString(c, 1)), record1);
}

// A field is read only when the record's (or nested record's) length covers it.
TEST(OrderFlowTest, ShortRecordAndNestedLengths) {
    const std::string source = Bytes(FlowResult({1}));
    struct Case {
        uint32_t record_length, nested_length;
        const char* account;
        uint16_t market;
        int64_t total;
        uint32_t nested_count, nested_present;
        uint16_t indicator;
        uint8_t dimension;
        int64_t warn, limit;
        uint16_t operation;
    };
    const std::vector<Case> cases = {
        {15, 25, "", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {16, 25, "A0", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {18, 25, "A0", 101, 0, 0, 0, 0, 0, 0, 0, 0},
        {26, 25, "A0", 101, 30000, 0, 0, 0, 0, 0, 0, 0},
        {30, 25, "A0", 101, 30000, 1, 0, 0, 0, 0, 0, 0},
        {55, 3, "A0", 101, 30000, 1, 0, 0, 0, 0, 0, 0},
        {55, 6, "A0", 101, 30000, 1, 1, 1, 0, 0, 0, 0},
        {55, 7, "A0", 101, 30000, 1, 1, 1, 49, 0, 0, 0},
        {55, 15, "A0", 101, 30000, 1, 1, 1, 49, 10, 0, 0},
        {55, 23, "A0", 101, 30000, 1, 1, 1, 49, 10, -1, 0},
        {55, 25, "A0", 101, 30000, 1, 1, 1, 49, 10, -1, 65535},
        {55, 40, "A0", 101, 30000, 1, 1, 1, 49, 10, -1, 65535},  // clipped to the record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.record_length) + "/" + std::to_string(c.nested_length));
        std::string bytes = source;
        StoreBE<uint32_t>(bytes.data() + 16 + 86, c.record_length);
        StoreBE<uint32_t>(bytes.data() + 16 + 116, c.nested_length);
        Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(Flow::GetAccountId(m, 0), c.account);
        EXPECT_EQ(Flow::GetMarketId(m, 0), c.market);
        EXPECT_EQ(Flow::GetOrderTotalCount(m, 0), c.total);
        EXPECT_EQ(Flow::GetParameterDetailArrayCount(m, 0), c.nested_count);
        EXPECT_EQ(m.GetParameterDetailArrayPresentCount(0), c.nested_present);
        EXPECT_EQ(Detail::GetRiskControlIndicator(m, 0, 0), c.indicator);
        EXPECT_EQ(Detail::GetCalculateDimension(m, 0, 0), c.dimension);
        EXPECT_EQ(Detail::GetWarnValue(m, 0, 0), c.warn);
        EXPECT_EQ(Detail::GetLimitValue(m, 0, 0), c.limit);
        EXPECT_EQ(Detail::GetLimitOperation(m, 0, 0), c.operation);
        m.ToString();
    }
}

// The row of nested record j of record i cut out: both counts 1, the record's length its 30
// fixed bytes plus the nested record.
std::string RowFrame(const std::string& bytes, uint32_t record_at, uint32_t nested_at) {
    std::string row = bytes.substr(0, 98) + BE<uint32_t>(1) + BE<uint32_t>(55) +
                      bytes.substr(record_at + 4, 22) + BE<uint32_t>(1) +
                      bytes.substr(nested_at, 25) + Zeros(4);
    StoreBE<uint32_t>(row.data() + 12, 86 + 55);
    return row;
}

// Rows over records with 2 and 1 nested records are (0,0), (0,1), (1,0); each row frame is
// 161 bytes and reads back as a one-row answer.
TEST(OrderFlowTest, CursorWalksRows) {
    const std::string bytes = Bytes(FlowResult({2, 1}));
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.ResetRecordCursor(), 2u);
    struct Row {
        uint32_t record_at, nested_at;
        int64_t base;
    };
    // Record 0 at message offset 102 (80 bytes), record 1 at 182.
    const std::vector<Row> rows = {{102, 132, 1}, {102, 157, 2}, {182, 212, 101}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.base);
        std::string_view one = m.CurrentRecordMessage();
        ASSERT_EQ(one.size(), 161u);
        EXPECT_EQ(Hex(one), Hex(RowFrame(bytes, r.record_at, r.nested_at)));
        Result row(one.data(), static_cast<uint32_t>(one.size()));
        EXPECT_EQ(row.GetOrderFlowArrayCount(), 1u);
        EXPECT_EQ(Flow::GetParameterDetailArrayCount(row, 0), 1u);
        EXPECT_EQ(Detail::GetWarnValue(row, 0, 0), r.base * 10);
        EXPECT_EQ(row.GetClientSeqId(), 42);
        EXPECT_TRUE(m.NextRecord());
    }
    EXPECT_EQ(m.CurrentRecordMessage().size(), 0u);
    EXPECT_FALSE(m.NextRecord());

    // A record without nested records stands for one empty row; the walk goes on to the
    // next record.
    const std::string gap = Bytes(FlowResult({0, 1}));
    Result g(gap.data(), static_cast<uint32_t>(gap.size()));
    EXPECT_EQ(g.ResetRecordCursor(), 0u);
    EXPECT_EQ(g.CurrentRecordMessage().size(), 0u);
    EXPECT_TRUE(g.NextRecord());
    std::string_view row = g.CurrentRecordMessage();
    ASSERT_EQ(row.size(), 161u);
    Result r(row.data(), static_cast<uint32_t>(row.size()));
    EXPECT_EQ(Flow::GetAccountId(r, 0), "A1");
    EXPECT_TRUE(g.NextRecord());
    EXPECT_FALSE(g.NextRecord());

    // With no records the row frame is the whole message.
    Result empty;
    EXPECT_EQ(empty.ResetRecordCursor(), 0u);
    EXPECT_EQ(empty.CurrentRecordMessage().size(), 106u);
}

}  // namespace order_flow_test
}  // namespace zor::vob
