// Fund query and its flat result: golden frames from the field tables, the strings that move
// later fields (to odd offsets in the result), results cut short, and the print forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/queries_cash/fund_query_messages.h"
#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace fund_query_test {

using zor_test::BodyCase;
using zor_test::Bytes;
using zor_test::ExpectBodyCases;
using zor_test::GetterText;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;

using Request = VobMsgExtQueryFund_v8;
using Result = VobMsgExtQueryResultFund_v8;

std::string Spaces(size_t n) { return std::string(n, ' '); }
std::string Zeros(size_t n) { return std::string(n, '\0'); }
// The text must not be longer than the width: the difference is unsigned and would wrap round to a
// huge count.
std::string Padded(const std::string& text, size_t width) {
    return text + Spaces(width - text.size());
}
// The 8 bytes of a number in big-endian order; negative values come out in two's complement, so -2
// ends in fe.
std::string I64(int64_t v) {
    std::string out(8, '\0');
    StoreBE<int64_t>(out.data(), v);
    return out;
}

// The runs of the default body add up to 116: 44 for the three ids, 12 for client_seq_id and an
// empty length word, 16 for user_info, 8 for two more empty strings, 14 for currency and
// branch_id, 2 for market_id and 20 for share_unit. Unset text is spaces, while numbers and string
// lengths are zeros.
TEST(FundQueryTest, DefaultRequestFrameAndPrint) {
    Request m;
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Unhex("002dc6ce 0008 0000 00000000 00000074") + Spaces(44) + Zeros(12) +
                  Spaces(16) + Zeros(8) + Spaces(14) + Zeros(2) + Spaces(20) + Zeros(4)));
    // The capacity of a new message is exactly its default frame, 16 + 116 + 4, so there is no
    // spare room for a string to grow into.
    EXPECT_EQ(m.Capacity(), 136u);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryFund_v8: <cust_id=|fund_account_id=|account_id=|client_seq_id=0|"
                 "client_feature_code=|user_info=|password=|yeb_info=|currency=|"
                 "branch_id=|market_id=0|share_unit=|> ");
}

// A 10-byte client_feature_code: currency at body 90, market_id at 104, share_unit at 106.
TEST(FundQueryTest, RequestFieldsMoveWithClientFeatureCode) {
    // client_feature_code is set last, so currency, branch_id, market_id and share_unit already
    // hold values when 10 bytes open up in front of them. The frame then needs 146 bytes, more
    // than the 136 a new message has room for.
    Request m;
    m.SetCustId("C001", 4);
    m.SetFundAccountId("F001", 4);
    m.SetAccountId("A001", 4);
    m.SetClientSeqId(-2);
    m.SetCurrency("CNY", 3);
    m.SetBranchId("BRANCH-0001", 11);  // cut to ten
    m.SetMarketId(101);
    m.SetShareUnit("SU", 2);
    m.SetClientFeatureCode("0123456789", 10);
    // The expected body puts client_feature_code before user_info, in wire order rather than the
    // order of the calls above. The 8 zeros are the length words of the empty password and
    // yeb_info, which end at body 90.
    const std::string body = Padded("C001", 16) + Padded("F001", 16) + Padded("A001", 12) +
                             I64(-2) + Unhex("0000000a") + "0123456789" + Spaces(16) + Zeros(8) +
                             "CNY " + "BRANCH-000" + Unhex("0065") + Padded("SU", 20);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002dc6ce 0008 0000 00000000 0000007e") + body + Zeros(4)));
    EXPECT_EQ(m.Size(), 146u);
    EXPECT_EQ(std::string(m.Data() + 16 + 90, 4), "CNY ");
    EXPECT_EQ(LoadBE<uint16_t>(m.Data() + 16 + 104), 101);
    EXPECT_EQ(std::string(m.Data() + 16 + 106, 2), "SU");
    EXPECT_EQ(m.GetCurrency(), "CNY");
    EXPECT_EQ(m.GetBranchId(), "BRANCH-000");
    EXPECT_EQ(m.GetShareUnit(), "SU");
    EXPECT_TRUE(IsExact(m));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryFund_v8: <cust_id=C001|fund_account_id=F001|account_id=A001|"
                 "client_seq_id=-2|client_feature_code=0123456789|user_info=|password=|"
                 "yeb_info=|currency=CNY|branch_id=BRANCH-000|market_id=101|share_unit=SU|> ");
}

// The request head's password prints as the mask while it holds a value, as nothing when
// empty; the bytes carry it unchanged.
TEST(FundQueryTest, PasswordPrintsMaskedOnlyWhenHeld) {
    // Checks the print against both the getter and the bytes: the mask belongs to the text alone
    // and must not replace the stored value.
    Request m;
    m.SetPassword("pw-7f3a", 7);
    const std::string text = m.ToString();
    EXPECT_NE(text.find("|user_info=|password=******|yeb_info=|"), std::string::npos) << text;
    EXPECT_EQ(text.find("pw-7f3a"), std::string::npos);
    EXPECT_EQ(m.GetPassword(), "pw-7f3a");
    EXPECT_NE(Bytes(m).find("pw-7f3a"), std::string::npos);
    // A message built from received bytes has to mask the password as well, not only the one whose
    // setter was called.
    Request wrapped(m.Data(), m.Size());
    EXPECT_EQ(std::string(wrapped.ToString()), text);
    // The mask depends on the present length, so clearing the password has to bring back the empty
    // print.
    m.SetPassword("", 0);
    EXPECT_NE(std::string(m.ToString()).find("|password=|yeb_info=|"), std::string::npos);
}

// The 77 zeros span several fields: the length word of yeb_info (4), eight amounts (64),
// te_partition_no (1) and credit_sell_frozen (8). branch_id stands between the credit-sell
// amounts, which is why its 10 spaces split the zeros. The body is 189 bytes.
TEST(FundQueryTest, DefaultResultFrameAndPrint) {
    Result m;
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Unhex("002f4d6e 0008 0000 00000000 000000bd") + Spaces(44) + Zeros(10) +
                  Spaces(16) + Zeros(77) + Spaces(10) + Zeros(32) + Zeros(4)));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryResultFund_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=0|query_result_code=0|user_info=|yeb_info=|leaves_value=0|"
                 "init_leaves_value=0|available_t0=0|available_t1=0|available_t2=0|"
                 "available_t3=0|available_tall=0|frozen_all=0|te_partition_no=0|"
                 "credit_sell_frozen=0|branch_id=|credit_sell_occupied=0|"
                 "credit_sell_pre_occupied=0|init_credit_sell=0|account_market_value=0|> ");
}

// Gives the amounts distinct values so that a swap shows. te_partition_no is 49, the code of the
// character '1', to tell a numeric print from a character print. yeb_info comes last so that a
// non-empty one has to move the values already written behind it.
Result FilledResult(const char* yeb, uint32_t yeb_length) {
    Result m;
    m.SetCustId("C1", 2);
    m.SetFundAccountId("F1", 2);
    m.SetAccountId("A1", 2);
    m.SetClientSeqId(9);
    m.SetQueryResultCode(3);
    m.SetUserInfo("U", 1);
    m.SetLeavesValue(-1);
    m.SetInitLeavesValue(2);
    m.SetAvailableT0(3);
    m.SetAvailableT1(4);
    m.SetAvailableT2(5);
    m.SetAvailableT3(6);
    m.SetAvailableTall(7);
    m.SetFrozenAll(8);
    m.SetTePartitionNo(49);
    m.SetCreditSellFrozen(10);
    m.SetBranchId("BR", 2);
    m.SetCreditSellOccupied(11);
    m.SetCreditSellPreOccupied(12);
    m.SetInitCreditSell(13);
    m.SetAccountMarketValue(14);
    m.SetYebInfo(yeb, yeb_length);
    return m;
}

// A 5-byte yeb_info: leaves_value at 79, te_partition_no 143, credit_sell_frozen 144 (odd),
// branch_id 152, account_market_value 186, body 194.
TEST(FundQueryTest, ResultFieldsPackWithoutPadding) {
    Result m = FilledResult("yebin", 5);
    // The fixed part ends at body 70 and yeb_info at 70 + 4 + 5 = 79. Eight amounts lead to 143,
    // and the single byte of te_partition_no makes the offset of credit_sell_frozen even again,
    // though still no multiple of 8.
    const std::string body = Padded("C1", 16) + Padded("F1", 16) + Padded("A1", 12) + I64(9) +
                             Unhex("0003") + Padded("U", 16) + Unhex("00000005") + "yebin" +
                             I64(-1) + I64(2) + I64(3) + I64(4) + I64(5) + I64(6) + I64(7) +
                             I64(8) + Unhex("31") + I64(10) + Padded("BR", 10) + I64(11) + I64(12) +
                             I64(13) + I64(14);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002f4d6e 0008 0000 00000000 000000c2") + body + Zeros(4)));
    const char* b = m.Data() + 16;
    EXPECT_EQ(LoadBE<int64_t>(b + 79), -1);
    // Read as an unsigned byte, since plain char may be signed.
    EXPECT_EQ(static_cast<uint8_t>(b[143]), 49);
    EXPECT_EQ(LoadBE<int64_t>(b + 144), 10);
    EXPECT_EQ(std::string(b + 152, 2), "BR");
    EXPECT_EQ(LoadBE<int64_t>(b + 186), 14);
    EXPECT_EQ(m.GetCreditSellFrozen(), 10);
    EXPECT_EQ(m.GetAccountMarketValue(), 14);
    EXPECT_TRUE(IsExact(m));
    // te_partition_no prints as a number, never as the character '1'.
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryResultFund_v8: <cust_id=C1|fund_account_id=F1|account_id=A1|"
                 "client_seq_id=9|query_result_code=3|user_info=U|yeb_info=yebin|"
                 "leaves_value=-1|init_leaves_value=2|available_t0=3|available_t1=4|"
                 "available_t2=5|available_t3=6|available_tall=7|frozen_all=8|"
                 "te_partition_no=49|credit_sell_frozen=10|branch_id=BR|"
                 "credit_sell_occupied=11|credit_sell_pre_occupied=12|init_credit_sell=13|"
                 "account_market_value=14|> ");
    m.SetTePartitionNo(7);
    EXPECT_NE(std::string(m.ToString()).find("|te_partition_no=7|"), std::string::npos);
}

// The getter text of `full` with every field from `first_absent` on at its absent default.
std::string CutText(Result& full, size_t first_absent) {
    // Sixteen bytes are the header alone. Its length word still states the full body, so the
    // reader must also respect the number of bytes it was given.
    Result absent(full.Data(), 16);  // a body of nothing: every field absent
    const std::string have = GetterText(full, false);
    const std::string none = GetterText(absent, false);
    size_t have_pos = 0;
    size_t none_pos = 0;
    // Steps both texts past the same number of fields by counting '|'. The positions differ
    // because the values do: after one field they are 11 behind "cust_id=C1|" and 9 behind
    // "cust_id=|". This needs values without a '|' and an index no greater than the number of
    // fields, as a failed find plus 1 would start again at 0.
    for (size_t k = 0; k < first_absent; ++k) {
        have_pos = have.find('|', have_pos) + 1;
        none_pos = none.find('|', none_pos) + 1;
    }
    // Joins the fields that are present with the defaults from the same field onwards.
    return have.substr(0, have_pos) + none.substr(none_pos);
}

// A result from a gateway with a shorter body: the fields that fit read, the rest default.
TEST(FundQueryTest, ShortResultsReadTheFieldsThatFit) {
    Result full = FilledResult("", 0);
    struct Cut {
        uint32_t body;
        size_t first_absent;  // index in the field table
    };
    // Most lengths come in pairs around the end of a field. user_info ends at 70, so 69 leaves
    // field 5 absent and 70 moves on to 6; 73 cuts the length word of yeb_info, 74 completes it as
    // an empty string. credit_sell_frozen ends at 147, branch_id at 157, and 189 is the whole body
    // with all 22 fields.
    const std::vector<Cut> cuts = {
        {0, 0},    {16, 1},   {52, 4},   {54, 5},   {69, 5},   {70, 6},
        {73, 6},   {74, 7},   {82, 8},   {137, 14}, {138, 15}, {139, 16},
        {146, 16}, {147, 17}, {156, 17}, {157, 18}, {188, 21}, {189, 22},
    };
    std::vector<BodyCase> cases;
    for (const Cut& c : cuts) cases.push_back({c.body, CutText(full, c.first_absent)});
    ExpectBodyCases(full, cases);

    // body_length 139 with an empty yeb_info ends right after te_partition_no.
    std::string bytes = Bytes(full);
    // Only the stated length changes; the buffer keeps all its bytes. The fields behind 139 must
    // read as defaults although their values are still in memory, so the body length limits the
    // readers as well as the size of the buffer.
    StoreBE<uint32_t>(bytes.data() + 12, 139);
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetTePartitionNo(), 49);
    EXPECT_EQ(m.GetCreditSellFrozen(), 0);
    EXPECT_EQ(m.GetBranchId(), "");
    EXPECT_EQ(m.GetAccountMarketValue(), 0);
}

// With no bytes at all the print is empty, without even the message name. The second half makes
// sure that a print after a setter shows the new value and is not the text of the earlier call.
TEST(FundQueryTest, EmptyBytesPrintNothingAndEachPrintIsRebuilt) {
    Result none(nullptr, 0);
    EXPECT_STREQ(none.ToString(), "");
    Request empty(nullptr, 0);
    EXPECT_STREQ(empty.ToString(), "");

    Request m;
    // Copied into a string so that the comparison below does not depend on what the next print
    // does with the returned pointer.
    const std::string first = m.ToString();
    m.SetMarketId(102);
    const std::string second = m.ToString();
    EXPECT_NE(first, second);
    EXPECT_NE(second.find("|market_id=102|"), std::string::npos);
}

}  // namespace fund_query_test
}  // namespace zor::vob
