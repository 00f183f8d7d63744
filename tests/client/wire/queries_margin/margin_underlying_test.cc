// Margin underlying query and its paged result: golden frames from the field tables, the
// strings that move the request's later fields, records appended with their defaults, records
// cut short or over-long, and the record cursor under every name the callers use.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/queries_margin/margin_underlying_messages.h"
#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace margin_underlying_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;

using Request = VobMsgExtQueryMarginUnderlying_v8;
using Result = VobMsgExtQueryResultMarginUnderlying_v8;
using Record = VobUnderlyingArray_v8;

std::string Spaces(size_t n) { return std::string(n, ' '); }
std::string Zeros(size_t n) { return std::string(n, '\0'); }
// The text must not be longer than the width: the unsigned difference would wrap to a huge count
// and the string constructor would throw.
std::string Padded(const std::string& text, size_t width) {
    return text + Spaces(width - text.size());
}

TEST(MarginUnderlyingTest, DefaultRequestFrame) {
    Request m;
    // The body is 0x78 = 120 bytes. The 12 zeros are the sequence number and the code's length
    // word, the next 8 are the length words of password and yeb_info, and the last 20 before the
    // trailer hold the query type (2), the quantity flag (1), two 8-byte numbers and the mode
    // byte.
    const std::string expected = Unhex("002dc737 0008 0000 00000000 00000078") + Spaces(44) +
                                 Zeros(12) + Spaces(16) + Zeros(8) + Spaces(10) + Zeros(2) +
                                 Spaces(8) + Zeros(20) + Zeros(4);
    EXPECT_EQ(Hex(Bytes(m)), Hex(expected));
    // A new request has no spare room: 16 + 120 + 4 = 140. The growth test below counts its steps
    // from this value.
    EXPECT_EQ(m.Capacity(), 140u);
    // GetBodySize includes the four trailer bytes, so it is 124 where the length word in the
    // header says 120.
    EXPECT_EQ(m.GetBodySize(), 124u);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryMarginUnderlying_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=0|client_feature_code=|user_info=|password=|yeb_info=|"
                 "branch_id=|market_id=0|security_id=|underlying_query_type=0|"
                 "is_query_margin_qty=0|query_index=0|return_num=0|return_num_mode=0|> ");
}

// A 10-byte client_feature_code moves every later field by 10: return_num sits at body 121.
TEST(MarginUnderlyingTest, FilledRequestFrame) {
    Request m;
    m.SetCustId("C001", 4);
    m.SetFundAccountId("F001", 4);
    m.SetAccountId("A001", 4);
    m.SetClientSeqId(7);
    m.SetBranchId("B01", 3);
    m.SetMarketId(101);
    m.SetSecurityId("600000", 6);
    m.SetUnderlyingQueryType(65535);
    m.SetIsQueryMarginQty(1);
    m.SetReturnNum(100);
    // This comes last so that the ten bytes have to push fields that already hold values.
    m.SetClientFeatureCode("ABCDEFGHIJ", 10);
    // The body is now 130 bytes, 0x82 in the header. The query type 65535 fills both of its bytes,
    // so it would show up as -1 if it were read as signed.
    const std::string body = Padded("C001", 16) + Padded("F001", 16) + Padded("A001", 12) +
                             Unhex("0000000000000007 0000000a") + "ABCDEFGHIJ" + Spaces(16) +
                             Zeros(8) + Padded("B01", 10) + Unhex("0065") + Padded("600000", 8) +
                             Unhex("ffff 01 0000000000000000 0000000000000064 00");
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002dc737 0008 0000 00000000 00000082") + body + Zeros(4)));
    // With the code's ten bytes, security_id ends at 110, the type takes 110 to 111, the flag 112
    // and query_index 113 to 120, which leaves return_num at 121.
    EXPECT_EQ(LoadBE<uint64_t>(m.Data() + 16 + 121), 100u);
    EXPECT_EQ(LoadBE<uint16_t>(m.Data() + 16 + 110), 0xffff);
    EXPECT_EQ(m.GetUnderlyingQueryType(), 65535);
    EXPECT_EQ(m.GetReturnNum(), 100);
    EXPECT_EQ(m.GetSecurityId(), "600000");
    EXPECT_TRUE(IsExact(m));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryMarginUnderlying_v8: <cust_id=C001|fund_account_id=F001|"
                 "account_id=A001|client_seq_id=7|client_feature_code=ABCDEFGHIJ|user_info=|"
                 "password=|yeb_info=|branch_id=B01|market_id=101|security_id=600000|"
                 "underlying_query_type=65535|is_query_margin_qty=1|query_index=0|"
                 "return_num=100|return_num_mode=0|> ");
}

// Capacity grows from the current capacity in whole 1024-byte steps and never shrinks.
TEST(MarginUnderlyingTest, RequestStringGrowth) {
    struct Step {
        uint32_t length;
        uint32_t size, body, capacity;
    };
    // Five bytes need 145, more than 140, so one step gives 1164. Emptying the string keeps that
    // room, 1000 bytes still fit with 1140, and 1030 need 1170, which adds the next step to reach
    // 2188.
    const std::vector<Step> steps = {{5, 145, 125, 1164},
                                     {0, 140, 120, 1164},
                                     {1000, 1140, 1120, 1164},
                                     {1030, 1170, 1150, 2188}};
    Request m;
    // These three fields lie behind the string that changes length, so they show whether their
    // values survive when it grows, shrinks and is moved to a larger buffer.
    m.SetSecurityId("600036", 6);
    m.SetQueryIndex(-3);
    m.SetReturnNumMode(9);
    // The same message goes through the steps in order, because the expected capacity depends on
    // what the earlier steps left.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.length);
        const std::string text(s.length, 'x');
        m.SetClientFeatureCode(text.data(), s.length);
        EXPECT_EQ(m.Size(), s.size);
        EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), s.body);
        EXPECT_EQ(m.Capacity(), s.capacity);
        EXPECT_TRUE(IsExact(m));
        EXPECT_EQ(m.GetClientFeatureCode(), text);
        EXPECT_EQ(m.GetSecurityId(), "600036");
        EXPECT_EQ(m.GetQueryIndex(), -3);
        EXPECT_EQ(m.GetReturnNumMode(), 9);
        // security_id sits at body 92 with an empty code (80 + 10 + 2) and moves by the length of
        // the code.
        EXPECT_EQ(std::string(m.Data() + 16 + 92 + s.length, 6), "600036");
    }
    // One call may need several steps: 2140 bytes do not fit in 140 + 1024, so the capacity goes
    // straight to 2188.
    Request fresh;
    const std::string big(2000, 'y');
    fresh.SetYebInfo(big.data(), 2000);
    EXPECT_EQ(fresh.Capacity(), 2188u);
    EXPECT_EQ(fresh.Size(), 2140u);
}

TEST(MarginUnderlyingTest, DefaultResultFrameAndPrint) {
    Result m;
    // The body is 0x5e = 94 bytes; its last 24 are the yeb_info length word, last_index, total_num
    // and the record count.
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002f4dd7 0008 0000 00000000 0000005e") + Spaces(44) +
                                 Zeros(10) + Spaces(16) + Zeros(24) + Zeros(4)));
    EXPECT_EQ(m.GetUnderlyingArrayCount(), 0u);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryResultMarginUnderlying_v8: <cust_id=|fund_account_id=|"
                 "account_id=|client_seq_id=0|query_result_code=0|user_info=|yeb_info=|"
                 "last_index=0|total_num=0|> ");
    // With no records the one-record view is the message itself.
    EXPECT_EQ(m.BeginRecords(), 0u);
    // Comparing the pointers shows that the view refers to the message's own bytes and not to a
    // copy.
    EXPECT_EQ(m.CurrentRecordMessage().data(), m.Data());
    EXPECT_EQ(m.CurrentRecordMessage().size(), 114u);
}

// An appended record holds every default: spaces in its text fields, zeros elsewhere.
TEST(MarginUnderlyingTest, AppendWritesTheRecordDefaults) {
    Result m;
    // A paging field is set before the append so that the check further down can show that adding
    // a record leaves the head as it was.
    m.SetLastIndex(4);
    m.AddUnderlyingArray();
    // One default record adds 145 bytes: 114 becomes 259, and the body length goes from 94 to 239.
    EXPECT_EQ(m.Size(), 259u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 239u);
    EXPECT_EQ(m.GetUnderlyingArrayCount(), 1u);
    // The record starts with its own length, 0x91 = 145, which includes these four bytes. Two
    // bytes of market_id follow, then security_id (8), underlying_type (32), a number,
    // business_switch (32), four numbers, three status bytes and three more numbers.
    const std::string record = Unhex("00000091 0000") + Spaces(8) + Spaces(32) + Zeros(8) +
                               Spaces(32) + Zeros(32) + Zeros(3) + Zeros(24);
    // The record begins at 110: 16 bytes of header and the 94 of the head, whose last four are the
    // count.
    EXPECT_EQ(Hex(std::string_view(m.Data() + 110, 145)), Hex(record));
    EXPECT_EQ(m.GetLastIndex(), 4);
    EXPECT_TRUE(IsExact(m));
    EXPECT_STREQ(Record::ToString(m, 0),
                 "VobUnderlyingArray_v8: <market_id=0|security_id=|underlying_type=|"
                 "translation_proportion=0|business_switch=|financing_guarantee_ratio=0|"
                 "security_guarantee_ratio=0|margin_qty=0|lyr_price_earnings_ratio=0|"
                 "real_collateral_status=0|real_financing_status=0|real_security_status=0|"
                 "real_translation_proportion=0|real_financing_guarantee_ratio=0|"
                 "real_security_guarantee_ratio=0|> ");

    // Index 1 is the count: getters give defaults and setters change nothing.
    const std::string before = Bytes(m);
    EXPECT_EQ(Record::GetMarketId(m, 1), 0);
    EXPECT_EQ(Record::GetUnderlyingType(m, 1), "");
    Record::SetMarketId(m, 1, 101);
    Record::SetBusinessSwitch(m, 1, "Y", 1);
    Record::SetMarginQty(m, 1, 5);
    EXPECT_EQ(Bytes(m), before);
    // An index out of range prints as the empty text, without the type name or a list of defaults.
    EXPECT_STREQ(Record::ToString(m, 1), "");
}

// The values test how fields are read and printed: a negative proportion, the largest unsigned
// 64-bit ratio, and status 49, which is the character '1' but must print as 49. margin_qty depends
// on the index so that the two records can be told apart.
void FillRecord(Result& m, uint32_t i, uint16_t market, const std::string& code) {
    Record::SetMarketId(m, i, market);
    Record::SetSecurityId(m, i, code.data(), static_cast<uint32_t>(code.size()));
    Record::SetUnderlyingType(m, i, "collateral", 10);
    Record::SetTranslationProportion(m, i, -7000);
    // This passes the full 32 bytes, blanks included, and the getter must still return "X". The
    // temporary string lives until the call has returned, so its pointer stays valid for the
    // setter.
    Record::SetBusinessSwitch(m, i, std::string("X" + Spaces(31)).data(), 32);
    Record::SetFinancingGuaranteeRatio(m, i, 0xffffffffffffffffu);
    Record::SetSecurityGuaranteeRatio(m, i, 5000);
    Record::SetMarginQty(m, i, 1000000 + i);
    Record::SetLyrPriceEarningsRatio(m, i, 123);
    Record::SetRealCollateralStatus(m, i, 1);
    Record::SetRealFinancingStatus(m, i, 2);
    Record::SetRealSecurityStatus(m, i, 49);
    Record::SetRealTranslationProportion(m, i, 6000);
    Record::SetRealFinancingGuaranteeRatio(m, i, 7);
    Record::SetRealSecurityGuaranteeRatio(m, i, 8);
}

// The result is 404 bytes: the 114 of an empty one and two records of 145. yeb_info stays empty,
// and the fixed offsets 106, 110 and 255 used by the other tests depend on that.
std::string TwoRecordResult() {
    Result m;
    m.SetCustId("C9", 2);
    m.SetClientSeqId(31);
    m.SetLastIndex(1);
    m.SetTotalNum(2);
    m.AddUnderlyingArray();
    m.AddUnderlyingArray();
    FillRecord(m, 0, 101, "600000");
    FillRecord(m, 1, 102, "000001");
    EXPECT_TRUE(IsExact(m));
    return Bytes(m);
}

const char kRecord0Text[] =
    "VobUnderlyingArray_v8: <market_id=101|security_id=600000|underlying_type=collateral|"
    "translation_proportion=-7000|business_switch=X|"
    "financing_guarantee_ratio=18446744073709551615|security_guarantee_ratio=5000|"
    "margin_qty=1000000|lyr_price_earnings_ratio=123|real_collateral_status=1|"
    "real_financing_status=2|real_security_status=49|real_translation_proportion=6000|"
    "real_financing_guarantee_ratio=7|real_security_guarantee_ratio=8|> ";

// The closing "> " is left out because the records are printed before it.
const char kResultHeadText[] =
    "VobMsgExtQueryResultMarginUnderlying_v8: <cust_id=C9|fund_account_id=|account_id=|"
    "client_seq_id=31|query_result_code=0|user_info=|yeb_info=|last_index=1|total_num=2|";

// The message reduced to record `k`: head with body_length 239, count 1, the record, trailer.
std::string OneRecordFrame(const std::string& source, uint32_t k) {
    // The first 106 bytes end just before the count, so the count can be replaced by 1 while
    // last_index and total_num are kept. The length word becomes 94 + 145 = 239.
    std::string head = source.substr(0, 106);
    StoreBE<uint32_t>(head.data() + 12, 239);
    return head + Unhex("00000001") + source.substr(110 + 145 * k, 145) + Zeros(4);
}

TEST(MarginUnderlyingTest, TwoRecordResultReadsAndPrints) {
    const std::string bytes = TwoRecordResult();
    ASSERT_EQ(LoadBE<uint32_t>(bytes.data() + 12), 384u);
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetUnderlyingArrayCount(), 2u);
    EXPECT_EQ(m.GetUnderlyingArrayPresentCount(), 2u);
    EXPECT_EQ(Record::GetMarketId(m, 1), 102);
    EXPECT_EQ(Record::GetSecurityId(m, 1), "000001");
    EXPECT_EQ(Record::GetBusinessSwitch(m, 0), "X");
    EXPECT_EQ(Record::GetFinancingGuaranteeRatio(m, 0), 0xffffffffffffffffu);
    EXPECT_EQ(Record::GetMarginQty(m, 1), 1000001);
    EXPECT_EQ(Record::GetRealSecurityGuaranteeRatio(m, 1), 8u);
    // Index 2 equals the count, so the getter falls back to its default.
    EXPECT_EQ(Record::GetMarketId(m, 2), 0);
    EXPECT_STREQ(Record::ToString(m, 0), kRecord0Text);
    // The second record's text is made from the first by replacing the three values that differ.
    // The lengths 22 and 7 match the text searched for, so nothing around them is lost.
    std::string record1 = kRecord0Text;
    record1.replace(record1.find("101|security_id=600000"), 22, "102|security_id=000001");
    record1.replace(record1.find("1000000"), 7, "1000001");
    EXPECT_EQ(std::string(m.ToString()),
              std::string(kResultHeadText) + kRecord0Text + record1 + "> ");
}

// The cursor of the request path's, the dispatch's and the public responses' names: one
// cursor, the same steps and the same one-record frames.
TEST(MarginUnderlyingTest, CursorUnderEveryNameGivesOneRecordFrames) {
    const std::string bytes = TwoRecordResult();
    // Pointers to member functions let one loop run the same checks for the different names. The
    // second row differs from the first just in how the walk is started.
    struct Names {
        const char* name;
        uint32_t (Result::*begin)();
        bool (Result::*next)();
        std::string_view (Result::*current)();
    };
    const std::vector<Names> names = {
        {"BeginRecords", &Result::BeginRecords, &Result::NextRecord, &Result::CurrentRecordMessage},
        {"ResetRecordCursor", &Result::ResetRecordCursor, &Result::NextRecord,
         &Result::CurrentRecordMessage},
        {"BeginRecordReader", &Result::BeginRecordReader, &Result::AdvanceRecordReader,
         &Result::SerializeCurrentRecord},
    };
    for (const Names& n : names) {
        SCOPED_TRACE(n.name);
        // A new message for each set of names keeps the position of the previous walk out of this
        // one.
        Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ((m.*n.begin)(), 2u);
        for (uint32_t k = 0; k < 2; ++k) {
            std::string_view one = (m.*n.current)();
            ASSERT_EQ(one.size(), 259u);
            EXPECT_EQ(Hex(one), Hex(OneRecordFrame(bytes, k)));
            // The one-record view must be a complete message by itself, which is why it is parsed
            // again with the ordinary constructor.
            Result wrapped(one.data(), static_cast<uint32_t>(one.size()));
            EXPECT_TRUE(IsExact(wrapped));
            EXPECT_EQ(wrapped.GetUnderlyingArrayCount(), 1u);
            EXPECT_EQ(Record::GetMarketId(wrapped, 0), Record::GetMarketId(m, k));
            EXPECT_EQ(Record::GetSecurityId(wrapped, 0), Record::GetSecurityId(m, k));
            EXPECT_EQ(Record::GetMarginQty(wrapped, 0), Record::GetMarginQty(m, k));
            // total_num is copied from the full result, so it stays 2 although the frame holds one
            // record.
            EXPECT_EQ(wrapped.GetTotalNum(), 2);
            // The step off the last record is also answered with true, so two records give two
            // true answers. After that the view is empty and further steps are refused.
            EXPECT_TRUE((m.*n.next)());
        }
        EXPECT_EQ((m.*n.current)().size(), 0u);
        EXPECT_FALSE((m.*n.next)());
        EXPECT_FALSE((m.*n.next)());
    }

    // A result built here walks the same way, and a copy starts with no position.
    Result built;
    built.AddUnderlyingArray();
    Record::SetMarketId(built, 0, 104);
    EXPECT_EQ(built.BeginRecords(), 1u);
    // The copy is made after the walk on `built` has begun. It must not take over that position,
    // and making it must not disturb the walk, which is read again just below.
    Result copy(built);
    EXPECT_EQ(copy.CurrentRecordMessage().size(), 0u);
    std::string_view one = built.CurrentRecordMessage();
    // With a single record the one-record frame has the same bytes as the whole message.
    EXPECT_EQ(Hex(one), Hex(Bytes(built)));
    // A change of the message ends the walk.
    built.SetTotalNum(1);
    // Setting total_num changes no length and no record, yet the position is dropped all the same.
    EXPECT_EQ(built.CurrentRecordMessage().size(), 0u);
    EXPECT_FALSE(built.NextRecord());
}

// Results cut short (body_length lowered, only that much held): each field reads its value or,
// from the first one that does not fit, its default. yeb_info holds 2 bytes, so the paging
// fields start at 76 and record 0 at 96.
TEST(MarginUnderlyingTest, ShortResultsReadDefaultsFromTheCut) {
    Result built;
    built.SetCustId("C1", 2);
    built.SetClientSeqId(5);
    built.SetQueryResultCode(3);
    built.SetUserInfo("U1", 2);
    built.SetYebInfo("yb", 2);
    built.SetLastIndex(9);
    built.SetTotalNum(10);
    built.AddUnderlyingArray();
    FillRecord(built, 0, 101, "600000");
    // One row gives the body length and what the getters must then return. `count` is the number
    // stated in the message, `present` the records that begin inside the body.
    struct Case {
        uint32_t body;
        int64_t seq;
        uint16_t code;
        const char* user_info;
        const char* yeb;
        int64_t last, total;
        uint32_t count, present;
        uint16_t market;
        const char* code0;
    };
    // user_info covers 54 to 69, so length 60 loses it and 70 keeps it. The count takes 92 to 95:
    // at 95 it reads 0, while at 96 it reads 1 with no record present. At 102 the record has its
    // length word and market_id but no security_id.
    const std::vector<Case> cases = {
        {0, 0, 0, "", "", 0, 0, 0, 0, 0, ""},
        {52, 5, 0, "", "", 0, 0, 0, 0, 0, ""},
        {60, 5, 3, "", "", 0, 0, 0, 0, 0, ""},
        {70, 5, 3, "U1", "", 0, 0, 0, 0, 0, ""},
        {75, 5, 3, "U1", "", 0, 0, 0, 0, 0, ""},  // yeb_info's bytes run past the body
        {76, 5, 3, "U1", "yb", 0, 0, 0, 0, 0, ""},
        {84, 5, 3, "U1", "yb", 9, 0, 0, 0, 0, ""},
        {95, 5, 3, "U1", "yb", 9, 10, 0, 0, 0, ""},
        {96, 5, 3, "U1", "yb", 9, 10, 1, 0, 0, ""},
        {102, 5, 3, "U1", "yb", 9, 10, 1, 1, 101, ""},
        {241, 5, 3, "U1", "yb", 9, 10, 1, 1, 101, "600000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The buffer has exactly the bytes that are held, without a trailer, so a read past the
        // cut would leave the allocation, where a memory checker can notice it.
        uint32_t held = 16 + c.body;
        std::unique_ptr<char[]> cut(new char[held]);
        std::memcpy(cut.get(), built.Data(), held);
        // The length word must be lowered with the buffer, since it still states the full 241
        // bytes.
        StoreBE<uint32_t>(cut.get() + 12, c.body);
        Result m(cut.get(), held);
        EXPECT_EQ(m.GetCustId(), c.body >= 16 ? "C1" : "");
        EXPECT_EQ(m.GetClientSeqId(), c.seq);
        EXPECT_EQ(m.GetQueryResultCode(), c.code);
        EXPECT_EQ(m.GetUserInfo(), c.user_info);
        EXPECT_EQ(m.GetYebInfo(), c.yeb);
        EXPECT_EQ(m.GetLastIndex(), c.last);
        EXPECT_EQ(m.GetTotalNum(), c.total);
        EXPECT_EQ(m.GetUnderlyingArrayCount(), c.count);
        EXPECT_EQ(m.GetUnderlyingArrayPresentCount(), c.present);
        EXPECT_EQ(Record::GetMarketId(m, 0), c.market);
        EXPECT_EQ(Record::GetSecurityId(m, 0), c.code0);
        // The text is not compared; the call makes the printing code run over the cut message as
        // well.
        m.ToString();
    }
}

// Two records whose first length word is under test: the layout's 46-byte record, words below 4
// that can never be valid and end the group, and a word past the body.
TEST(MarginUnderlyingTest, RecordLengthWords) {
    const std::string source = TwoRecordResult();
    // The head keeps its count of 2 in every case, so the differences below come from the length
    // word of the first record.
    const std::string head = source.substr(0, 110);
    const std::string r0 = source.substr(110, 145);
    const std::string r1 = source.substr(255, 145);
    auto frame = [&](const std::string& records) {
        std::string f = head + records + Zeros(4);
        // Header and trailer together are 20 bytes. The body length is worked out again so that it
        // agrees with the shortened record.
        StoreBE<uint32_t>(f.data() + 12, static_cast<uint32_t>(f.size() - 20));
        return f;
    };
    // The record is taken by value, so r0 remains unchanged for the next case.
    auto with_word = [](std::string r, uint32_t word) {
        StoreBE<uint32_t>(r.data(), word);
        return r;
    };
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t present;
        uint16_t market0, market1;
        const char* type0;
        int64_t proportion0, qty0;
        uint32_t first_view;  // size of the one-record frame of record 0
        int steps;            // NextRecord answers true this often
    };
    // A length of 46 ends behind underlying_type (4 + 2 + 8 + 32), so the later fields read 0, the
    // second record is found right behind it, and the view has 110 + 46 + 4 = 160 bytes. The
    // oversized word makes record 0 reach to the end of the body: it swallows the second record,
    // and its view has 110 + 290 + 4 = 404 bytes.
    const std::vector<Case> cases = {
        {"46", frame(with_word(r0.substr(0, 46), 46) + r1), 2, 101, 102, "collateral", 0, 0, 160,
         2},
        {"0", frame(with_word(r0, 0) + r1), 0, 0, 0, "", 0, 0, 0, 0},
        {"1", frame(with_word(r0, 1) + r1), 0, 0, 0, "", 0, 0, 0, 0},
        {"3", frame(with_word(r0, 3) + r1), 0, 0, 0, "", 0, 0, 0, 0},
        {"past the body", frame(with_word(r0, 0x7fffffff) + r1), 1, 101, 0, "collateral", -7000,
         1000000, 404, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result m(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(m.GetUnderlyingArrayCount(), 2u);
        EXPECT_EQ(m.GetUnderlyingArrayPresentCount(), c.present);
        EXPECT_EQ(Record::GetMarketId(m, 0), c.market0);
        EXPECT_EQ(Record::GetUnderlyingType(m, 0), c.type0);
        EXPECT_EQ(Record::GetTranslationProportion(m, 0), c.proportion0);
        EXPECT_EQ(Record::GetMarginQty(m, 0), c.qty0);
        EXPECT_EQ(Record::GetMarketId(m, 1), c.market1);
        // Counting the type name in the printed text shows that printing stops at the same record
        // as the present count.
        std::string text = m.ToString();
        size_t printed = 0;
        for (size_t p = text.find("VobUnderlyingArray_v8: "); p != std::string::npos;
             p = text.find("VobUnderlyingArray_v8: ", p + 1)) {
            ++printed;
        }
        EXPECT_EQ(printed, c.present);
        // BeginRecords returns the stated count, not the number of records present, so a caller
        // has to go by the answers of NextRecord.
        EXPECT_EQ(m.BeginRecords(), 2u);
        EXPECT_EQ(m.CurrentRecordMessage().size(), c.first_view);
        int steps = 0;
        while (m.NextRecord()) ++steps;
        EXPECT_EQ(steps, c.steps);
    }
}

// A count of 2^32 - 1 over six bytes: one record begins there, and the walk stops at the body.
TEST(MarginUnderlyingTest, HugeCountWalksOnlyWhatTheBodyHolds) {
    // The body is 0x64 = 100 bytes: 94 of head and six of a record. That record's length word
    // claims 145, but just the word itself and market_id 0x65 = 101 are there.
    std::string bytes = Unhex("002f4dd7 0008 0000 00000000 00000064") + Spaces(44) + Zeros(10) +
                        Spaces(16) + Zeros(20) + Unhex("ffffffff 00000091 0065") + Zeros(4);
    ASSERT_EQ(bytes.size(), 120u);
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetUnderlyingArrayCount(), 0xffffffffu);
    EXPECT_EQ(m.GetUnderlyingArrayPresentCount(), 1u);
    EXPECT_EQ(Record::GetMarketId(m, 0), 101);
    // Bytes that would belong to security_id are outside the body, so it reads empty although the
    // record's length word covers it.
    EXPECT_EQ(Record::GetSecurityId(m, 0), "");
    EXPECT_EQ(Record::GetMarketId(m, 1), 0);
    EXPECT_EQ(m.BeginRecords(), 0xffffffffu);
    // The limit of ten keeps a failing walk short; without it a cursor that trusted the count
    // could run for billions of steps.
    int steps = 0;
    while (m.NextRecord() && steps < 10) ++steps;
    EXPECT_EQ(steps, 1);
    // Printing must also stop at the body's end and still show the one record that begins there.
    EXPECT_NE(std::string(m.ToString()).find("VobUnderlyingArray_v8: <market_id=101|"),
              std::string::npos);
}

}  // namespace margin_underlying_test
}  // namespace zor::vob
