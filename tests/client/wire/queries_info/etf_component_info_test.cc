// ETF component information query and its paged result: golden default frames, the head
// offsets, pr_type behind the group (moved by appends, read and written past the records),
// the 32-bit total_num, signed bytes, short records, and one-record frames that keep pr_type.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/wire/field_values.h"
#include "client/wire/queries_info/etf_component_info_messages.h"
#include "tests/client/wire/queries_info/info_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace etf_component_info_test {

using namespace zor_test;  // NOLINT: byte builders
using Request = VobMsgExtQueryETFComponentInfo_v8;
using Result = VobMsgExtQueryResultETFComponentInfo_v8;
using Rec = VobETFComponentInfoArray_v8;

const char* PrintRecord(Result& m, uint32_t i) { return m.ETFComponentInfoArrayToString(i); }

TEST(EtfComponentInfoTest, DefaultFramesAndPrints) {
    Request q;
    EXPECT_EQ(Hex(Bytes(q)), Hex(Frame(3000054, DefaultRequestHead() + Zeros(2) + Spaces(16) +
                                                    Zeros(16) + Zeros(1))));
    EXPECT_EQ(Hex(Bytes(q).substr(0, 4)), "00 2d c6 f6");
    EXPECT_EQ(q.Size(), 135u);
    q.SetPrType(field_values::kPrTypeGeneralPR);
    EXPECT_EQ(static_cast<uint8_t>(q.Data()[16 + 114]), 1);
    q.SetPrType(0);
    EXPECT_EQ(std::string(q.ToString()), std::string("VobMsgExtQueryETFComponentInfo_v8: <") +
                                             kDefaultRequestHeadText +
                                             "market_id=0|security_id=|component_security_id=|"
                                             "query_index=0|return_num=0|pr_type=0|> ");

    Result r;
    EXPECT_EQ(Hex(Bytes(r)), Hex(Frame(3100054, DefaultResultHead() + Zeros(2) + Spaces(48) +
                                                    Zeros(8 + 4 + 4 + 1))));
    EXPECT_EQ(Hex(Bytes(r).substr(0, 4)), "00 2f 4d 96");
    EXPECT_EQ(r.Size(), 161u);
    EXPECT_EQ(std::string(r.ToString()),
              std::string("VobMsgExtQueryResultETFComponentInfo_v8: <") + kDefaultResultHeadText +
                  "market_id=0|security_id=|security_symbol=|last_index=0|total_num=0|"
                  "pr_type=0|> ");
}

// With an empty yeb_info the head sits at body 74 (market_id), 84 (security_symbol), 124
// (last_index), 132 (total_num, 4 bytes), 136 (count) and 140 (pr_type); an append moves
// pr_type to 227 and keeps its value.
TEST(EtfComponentInfoTest, HeadOffsetsAndPrTypeBehindTheGroup) {
    Result m;
    m.SetMarketId(field_values::kMarketShenZhen);
    m.SetSecurityId("159919", 6);
    m.SetSecuritySymbol("CSI300", 6);
    m.SetLastIndex(-3);
    m.SetTotalNum(0x80000001u);
    m.SetPrType(-1);
    const char* b = m.Data() + 16;
    EXPECT_EQ(LoadBE<uint16_t>(b + 74), 102);
    EXPECT_EQ(std::string(b + 76, 6), "159919");
    EXPECT_EQ(std::string(b + 84, 6), "CSI300");
    EXPECT_EQ(LoadBE<int64_t>(b + 124), -3);
    EXPECT_EQ(LoadBE<uint32_t>(b + 132), 0x80000001u);
    EXPECT_EQ(LoadBE<uint32_t>(b + 136), 0u);
    EXPECT_EQ(static_cast<uint8_t>(b[140]), 0xFF);
    EXPECT_NE(std::string(m.ToString()).find("|last_index=-3|total_num=2147483649|pr_type=-1|> "),
              std::string::npos);

    m.AddETFComponentInfoArrayRecord();
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 228u);
    EXPECT_EQ(static_cast<uint8_t>(m.Data()[16 + 227]), 0xFF);
    EXPECT_EQ(m.GetPrType(), -1);
    EXPECT_TRUE(IsExact(m));
    // The appended record holds its defaults.
    EXPECT_EQ(Hex(Bytes(m).substr(16 + 140, 87)),
              Hex(BE<uint32_t>(87) + Zeros(2) + Spaces(48) + Zeros(33)));
    m.SetPrType(field_values::kPrTypePhysicalPR);
    EXPECT_EQ(static_cast<uint8_t>(m.Data()[16 + 227]), 2);
    Rec::SetSubstituteFlag(m, 0, field_values::kSubstituteRefund);
    Rec::SetPremiumRatio(m, 0, -100);
    EXPECT_EQ(std::string(m.ToString()),
              std::string("VobMsgExtQueryResultETFComponentInfo_v8: <") + kDefaultResultHeadText +
                  "market_id=102|security_id=159919|security_symbol=CSI300|last_index=-3|"
                  "total_num=2147483649|VobETFComponentInfoArray_v8: <component_market_id=0|"
                  "component_security_id=|component_security_symbol=|substitute_flag=3|"
                  "premium_ratio=-100|redemption_premium_ratio=0|component_share_qty=0|"
                  "purchase_cash_substitute=0|redemption_cash_substitute=0|> pr_type=2|> ");
}

std::string RecordBytes(uint32_t length, const std::string& code, int8_t flag) {
    std::string rec = BE<uint32_t>(length) + BE<uint16_t>(101) + Padded(code, 8) +
                      Padded("NAME-" + code, 40) + BE<int8_t>(flag) + BE<int32_t>(-2) +
                      BE<int32_t>(3) + BE<int64_t>(100) + BE<int64_t>(-4) + BE<int64_t>(5);
    return rec.substr(0, length);
}

std::string ResultBody(const std::string& yeb, const std::string& group, int8_t pr_type) {
    return Spaces(44) + Zeros(10) + Spaces(16) + Str(yeb) + BE<uint16_t>(101) +
           Padded("510300", 8) + Padded("300ETF", 40) + BE<int64_t>(1) + BE<uint32_t>(2) + group +
           BE<int8_t>(pr_type);
}

// Signed bytes print as signed numbers; a record of length 55 holds substitute_flag but not
// premium_ratio.
TEST(EtfComponentInfoTest, ReceivedRecordsReadInsideTheirLength) {
    const std::string bytes = Frame(
        3100054,
        ResultBody("yb",
                   BE<uint32_t>(2) + RecordBytes(55, "600000", -1) + RecordBytes(87, "600001", 3),
                   1));
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetSubstituteFlag(0), -1);
    EXPECT_EQ(m.GetComponentSecuritySymbol(0), "NAME-600000");
    EXPECT_EQ(m.GetPremiumRatio(0), 0);
    EXPECT_EQ(m.GetPremiumRatio(1), -2);
    EXPECT_EQ(m.GetRedemptionCashSubstitute(1), 5);
    EXPECT_EQ(m.GetPrType(), 1);
    EXPECT_EQ(m.GetETFComponentInfoArrayPresentCount(), 2u);
    EXPECT_EQ(std::string(m.ETFComponentInfoArrayToString(0)),
              "VobETFComponentInfoArray_v8: <component_market_id=101|component_security_id=600000|"
              "component_security_symbol=NAME-600000|substitute_flag=-1|premium_ratio=0|"
              "redemption_premium_ratio=0|component_share_qty=0|purchase_cash_substitute=0|"
              "redemption_cash_substitute=0|> ");
    EXPECT_NE(std::string(m.ToString()).find("|redemption_cash_substitute=5|> pr_type=1|> "),
              std::string::npos);

    // A wrapped result is read-only: SetPrType writes nothing.
    m.SetPrType(2);
    EXPECT_EQ(m.GetPrType(), 1);
}

// Where the walk to pr_type cannot step over a record, or the records claimed are not all
// there, pr_type reads as 0.
TEST(EtfComponentInfoTest, PrTypeBehindAGroupThatCannotBeWalked) {
    for (uint32_t length : {0u, 3u}) {
        SCOPED_TRACE(length);
        const std::string bytes =
            Frame(3100054, ResultBody("", BE<uint32_t>(1) + BE<uint32_t>(length) + Zeros(83), 2));
        Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetPrType(), 0);
        EXPECT_EQ(m.GetETFComponentInfoArrayPresentCount(), 0u);
    }
    // A count of 2 with one record present: the walk ends at the body's end.
    const std::string bytes =
        Frame(3100054, ResultBody("", BE<uint32_t>(2) + RecordBytes(87, "600000", 0), 2));
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetPrType(), 0);
    EXPECT_EQ(m.GetComponentShareQty(0), 100);
    EXPECT_EQ(m.GetComponentShareQty(1), 0);
}

// On the second of two records the one-record frame holds the head, a count of 1, that record
// and pr_type: body 74 + y + 62 + 4 + 87 + 1.
TEST(EtfComponentInfoTest, OneRecordFramesKeepPrType) {
    const std::string rec0 = RecordBytes(87, "600000", 1);
    const std::string rec1 = RecordBytes(87, "600001", 2);
    const std::string bytes = Frame(3100054, ResultBody("yeb", BE<uint32_t>(2) + rec0 + rec1, -2));
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CursorSteps steps = WalkRecords(m);
    EXPECT_EQ(steps.begin, 2u);
    EXPECT_EQ(steps.nexts, (std::vector<bool>{true, true, false}));
    ASSERT_EQ(steps.extracts.size(), 3u);
    EXPECT_EQ(Hex(steps.extracts[1]),
              Hex(Frame(3100054, ResultBody("yeb", BE<uint32_t>(1) + rec1, -2))));
    EXPECT_EQ(LoadBE<uint32_t>(steps.extracts[1].data() + 12), 74u + 3 + 62 + 4 + 87 + 1);
    EXPECT_EQ(steps.extracts[2], "");
    ExpectExtractsAreRecords(m, steps, PrintRecord);
    Result reduced(steps.extracts[1].data(), static_cast<uint32_t>(steps.extracts[1].size()));
    EXPECT_EQ(reduced.GetPrType(), -2);
    EXPECT_EQ(reduced.GetYebInfo(), "yeb");
}

}  // namespace etf_component_info_test
}  // namespace zor::vob
