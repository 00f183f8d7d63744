// ETF information query and its paged result: golden default frames, the signed pr_type,
// fixed-text cutting, an appended record, a record shorter than the table, and the record walk
// with its one-record frames.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/wire/field_values.h"
#include "client/wire/queries_info/etf_info_messages.h"
#include "tests/client/wire/queries_info/info_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace etf_info_test {

using namespace zor_test;  // NOLINT: byte builders
using Request = VobMsgExtQueryETFInfo_v8;
using Result = VobMsgExtQueryResultETFInfo_v8;
using Rec = VobETFInfoArray_v8;

// Gives ExpectExtractsAreRecords one function to call for printing record i, since the printing
// method has a different name in each result class.
const char* PrintRecord(Result& m, uint32_t i) { return m.ETFInfoArrayToString(i); }

// The text closes with "> " because a record prints its own end. In a full message print the
// message's own "> " follows directly, so a result with records ends in "|> > ".
constexpr char kDefaultRecordText[] =
    "VobETFInfoArray_v8: <market_id=0|security_id=|security_symbol=|security_type=0|pr_type=0|"
    "is_pd_broker=0|is_purchase=0|is_redemption=0|purchase_redemption_unit=0|"
    "estimate_cash_component=0|max_cash_ratio=0|total_record_num=0|nav=0|nav_per_cu=0|"
    "purchase_limit_per_user=0|redemption_limit_per_user=0|net_purchase_limit_per_user=0|"
    "net_redemption_limit_per_user=0|> ";

// Comparing whole frames in hex pins field order, widths and fill at once: numbers default to
// zeros, fixed texts to spaces. The type's leading bytes and the sizes are also checked as
// literals, so they don't depend on the Frame helper.
TEST(EtfInfoTest, DefaultFramesAndPrints) {
    Request q;
    EXPECT_EQ(Hex(Bytes(q)), Hex(Frame(3000053, DefaultRequestHead() + Zeros(2) + Spaces(8) +
                                                    Zeros(16) + Zeros(1))));
    EXPECT_EQ(Hex(Bytes(q).substr(0, 4)), "00 2d c6 f5");
    // 16 header bytes, a body of 80 + 2 + 8 + 16 + 1 = 107, and 4 closing bytes.
    EXPECT_EQ(q.Size(), 127u);
    EXPECT_EQ(std::string(q.ToString()), std::string("VobMsgExtQueryETFInfo_v8: <") +
                                             kDefaultRequestHeadText +
                                             "market_id=0|security_id=|query_index=0|"
                                             "return_num=0|pr_type=0|> ");

    Result r;
    EXPECT_EQ(Hex(Bytes(r)), Hex(Frame(3100053, DefaultResultHead() + Zeros(8 + 8 + 4))));
    EXPECT_EQ(Hex(Bytes(r).substr(0, 4)), "00 2f 4d 95");
    EXPECT_EQ(r.Size(), 114u);
    // The record count follows the 74-byte default head and two 8-byte numbers: 74 + 8 + 8 = 90.
    // An empty group is still present as a zero count.
    EXPECT_EQ(LoadBE<uint32_t>(r.Data() + 16 + 90), 0u);
    EXPECT_EQ(std::string(r.ToString()), std::string("VobMsgExtQueryResultETFInfo_v8: <") +
                                             kDefaultResultHeadText +
                                             "last_index=0|total_num=0|> ");
}

// security_id keeps at most 8 bytes and pads with spaces; pr_type is a signed byte.
TEST(EtfInfoTest, RequestFields) {
    Request q;
    q.SetSecurityId("5100501", 7);
    // Body offset 82 is the 80-byte default head plus the 2-byte market_id. The seven characters
    // leave one pad byte, which the getter strips again.
    EXPECT_EQ(std::string(q.Data() + 16 + 82, 8), "5100501 ");
    EXPECT_EQ(q.GetSecurityId(), "5100501");
    q.SetSecurityId("510050123456", 12);
    EXPECT_EQ(q.GetSecurityId(), "51005012");
    q.SetMarketId(field_values::kMarketShangHai);
    q.SetReturnNum(50);
    q.SetPrType(-1);
    EXPECT_EQ(q.GetPrType(), -1);
    // pr_type is the last body byte, at 82 + 8 + 8 + 8 = 106. Its 0xFF must come back as -1, not
    // 255, in both the getter and the print.
    EXPECT_EQ(static_cast<uint8_t>(q.Data()[16 + 106]), 0xFF);
    EXPECT_NE(std::string(q.ToString())
                  .find("|market_id=101|security_id=51005012|query_index=0|return_num=50|"
                        "pr_type=-1|> "),
              std::string::npos);
    q.SetPrType(field_values::kPrTypePhysicalPR);
    EXPECT_NE(std::string(q.ToString()).find("|pr_type=2|> "), std::string::npos);
}

// Builds a received record with fixed values apart from unit, which tells records apart. The
// length is written first and the bytes are then cut to it, so a short record really is that
// short. A full record is 136 bytes; a larger length would not add any.
std::string RecordBytes(uint32_t length, int64_t unit) {
    // The four one-byte fields are pr_type -2, is_pd_broker 1, is_purchase 1 and is_redemption 0.
    // The explicit size of 4 keeps the final zero byte; without it the string would stop there and
    // shift every later field by one.
    std::string rec = BE<uint32_t>(length) + BE<uint16_t>(101) + Padded("510050", 8) +
                      Padded("50ETF", 40) + BE<uint16_t>(3) + std::string("\xfe\x01\x01\x00", 4) +
                      BE<int64_t>(unit) + BE<int64_t>(-7) + BE<int32_t>(-50000) + BE<int64_t>(9) +
                      BE<int64_t>(30000) + BE<int64_t>(31000) + BE<int64_t>(1) + BE<int64_t>(2) +
                      BE<int64_t>(3) + BE<int64_t>(4);
    return rec.substr(0, length);
}

// Default plus one appended record: the record holds its defaults and prints.
TEST(EtfInfoTest, AppendedRecordOnADefaultResult) {
    Result m;
    m.AddETFInfoArrayRecord();
    // The body grows from 94 to 94 + 136 = 230 bytes, and the header's length word has to follow.
    // The frame then takes 16 + 230 + 4 = 250 bytes of the larger buffer.
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 230u);
    EXPECT_EQ(m.GetETFInfoArrayCount(), 1u);
    EXPECT_EQ(m.Capacity(), 114u + 1024);
    EXPECT_TRUE(IsExact(m));
    // From the count to the end of the frame: the count is now 1, and the record's length word
    // holds 136 although its other fields are defaults. The last four zeros are the frame's
    // closing bytes, which have to move behind the new record.
    EXPECT_EQ(Hex(Bytes(m).substr(16 + 90)), Hex(BE<uint32_t>(1) + BE<uint32_t>(136) + Zeros(2) +
                                                 Spaces(48) + Zeros(82) + Zeros(4)));
    EXPECT_EQ(std::string(m.ToString()), std::string("VobMsgExtQueryResultETFInfo_v8: <") +
                                             kDefaultResultHeadText + "last_index=0|total_num=0|" +
                                             kDefaultRecordText + "> ");

    // Record setters take the message and an index and write into the group in place. The negative
    // values check that both the 4-byte ratio and the 1-byte pr_type keep their sign.
    Rec::SetPurchaseRedemptionUnit(m, 0, 100);
    Rec::SetMaxCashRatio(m, 0, -50000);
    Rec::SetPrType(m, 0, -2);
    EXPECT_NE(std::string(m.ETFInfoArrayToString(0))
                  .find("|pr_type=-2|is_pd_broker=0|is_purchase=0|is_redemption=0|"
                        "purchase_redemption_unit=100|estimate_cash_component=0|"
                        "max_cash_ratio=-50000|"),
              std::string::npos);
    // Index 1 is just past the single record, so it prints as nothing rather than as a record of
    // defaults.
    EXPECT_STREQ(m.ETFInfoArrayToString(1), "");
}

// A record whose length word is 60 ends before purchase_redemption_unit: what lies inside
// reads, the rest defaults, and the next record starts 60 bytes on.
TEST(EtfInfoTest, ShortRecordBoundsItsFieldsAndPlacesTheNext) {
    // Record 0 starts at body offset 94 and record 1 at 94 + 60 = 154. A reader stepping by the
    // full 136 bytes would look for record 1 at 230, in the middle of its fields.
    const std::string bytes =
        Frame(3100053, DefaultResultHead() + BE<int64_t>(1) + BE<int64_t>(2) + BE<uint32_t>(2) +
                           RecordBytes(60, 500) + RecordBytes(136, 700));
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetPrType(0), -2);
    EXPECT_EQ(m.GetIsPurchase(0), 1);
    EXPECT_EQ(m.GetIsRedemption(0), 0);
    // The field would start at offset 60, exactly where record 1 begins. Reading on would return
    // that record's length word and the bytes after it as a large number, so 0 shows that the
    // length word is the bound.
    EXPECT_EQ(m.GetPurchaseRedemptionUnit(0), 0);
    EXPECT_EQ(m.GetNetRedemptionLimitPerUser(0), 0);
    EXPECT_EQ(m.GetPurchaseRedemptionUnit(1), 700);
    EXPECT_EQ(m.GetMaxCashRatio(1), -50000);
    EXPECT_EQ(m.GetSecuritySymbol(1), "50ETF");
    EXPECT_EQ(m.GetETFInfoArrayPresentCount(), 2u);
    // The short record still prints its full list of fields, with defaults for the missing ones,
    // before the next record starts.
    EXPECT_NE(
        std::string(m.ToString()).find("|net_redemption_limit_per_user=0|> VobETFInfoArray_v8:"),
        std::string::npos);
}

// With two records: record 0, record 1, then one more step that reports true and extracts
// nothing, then false. With none, the whole message.
TEST(EtfInfoTest, CursorStepsAndOneRecordFrames) {
    // last_index 4 and total_num 9 match neither the two records present nor the single one in an
    // extract, so the frames below show that the head is copied unchanged and only the count
    // becomes 1.
    const std::string head = DefaultResultHead() + BE<int64_t>(4) + BE<int64_t>(9);
    const std::string bytes =
        Frame(3100053, head + BE<uint32_t>(2) + RecordBytes(136, 500) + RecordBytes(136, 700));
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CursorSteps steps = WalkRecords(m);
    EXPECT_EQ(steps.begin, 2u);
    EXPECT_EQ(steps.nexts, (std::vector<bool>{true, true, false}));
    // An assertion that stops the test, because the lines below index into extracts and would read
    // past its end if the walk came up short.
    ASSERT_EQ(steps.extracts.size(), 3u);
    EXPECT_EQ(Hex(steps.extracts[0]),
              Hex(Frame(3100053, head + BE<uint32_t>(1) + RecordBytes(136, 500))));
    EXPECT_EQ(Hex(steps.extracts[1]),
              Hex(Frame(3100053, head + BE<uint32_t>(1) + RecordBytes(136, 700))));
    EXPECT_EQ(steps.extracts[2], "");
    ExpectExtractsAreRecords(m, steps, PrintRecord);
    EXPECT_STREQ(m.ETFInfoArrayToString(2), "");

    // With a count of 0 the extract is the received frame byte for byte, so the head values can
    // still be read from it, and the first step already reports false.
    const std::string none_bytes = Frame(3100053, head + BE<uint32_t>(0));
    Result none(none_bytes.data(), static_cast<uint32_t>(none_bytes.size()));
    CursorSteps empty = WalkRecords(none);
    EXPECT_EQ(empty.begin, 0u);
    EXPECT_EQ(empty.extracts[0], none_bytes);
    EXPECT_EQ(empty.nexts, (std::vector<bool>{false}));
}

}  // namespace etf_info_test
}  // namespace zor::vob
