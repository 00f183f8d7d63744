// The flat margin queries (usable amount, fund liability, margin-trading private amount): the
// strings that move later fields (to odd offsets behind a one-byte field), text cut to its
// width, answers cut short by an older gateway, and numbers that must print as numbers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/queries_margin/fund_liability_messages.h"
#include "client/wire/queries_margin/margin_trading_private_amount_messages.h"
#include "client/wire/queries_margin/margin_useable_messages.h"
#include "tests/client/wire/queries_margin/margin_test_bytes.h"
#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace margin_flat_queries_test {

using namespace zor_test;

// The getter text of `full` with every field from index `first_absent` on at its default.
template <class M>
std::string CutText(const M& full, size_t first_absent) {
    // The copy is given just the 16 header bytes, so no body field is held and GetterText(absent)
    // yields the defaults that the expected text needs.
    M absent(full.Data(), 16);
    const std::string have = GetterText(full, false);
    const std::string none = GetterText(absent, false);
    size_t have_pos = 0;
    size_t none_pos = 0;
    // Both positions move just behind the next '|', so they stay at the same field although the
    // two texts differ in length. With first_absent 9, the first nine fields come from `full` and
    // the rest from `absent`. An index above the number of separators breaks this: find returns
    // npos, and npos + 1 wraps to 0, back at the front of the text.
    for (size_t k = 0; k < first_absent; ++k) {
        have_pos = have.find('|', have_pos) + 1;
        none_pos = none.find('|', none_pos) + 1;
    }
    return have.substr(0, have_pos) + none.substr(none_pos);
}

// A pair holds a body length and the index, counted from cust_id as 0, of the first field that no
// longer fits in it. Expected texts are taken from `full` as it stands at the call, so its strings
// must already have the lengths that the table's offsets were worked out for.
template <class M>
void ExpectCuts(const M& full, const std::vector<std::pair<uint32_t, size_t>>& cuts) {
    std::vector<BodyCase> cases;
    for (const auto& [body, first_absent] : cuts) {
        cases.push_back({body, CutText(full, first_absent)});
    }
    ExpectBodyCases(full, cases);
}

// client_feature_code is left to the caller, which sets it after the later fields. It is a
// length-prefixed string in front of them, so its setter then has to move bytes that are already
// written.
template <class M>
void FillRequestHead(M& m) {
    m.SetCustId("C1", 2);
    m.SetFundAccountId("F1", 2);
    m.SetAccountId("A1", 2);
    m.SetClientSeqId(7);
}
// This is 90 bytes: 44 for the three ids, 8 for the sequence number, 4 + 10 for the code, 16 blank
// for user_info and 8 for the zero length words of password and yeb_info. The field behind it,
// branch_id, therefore starts at body 90 instead of 80.
const std::string kRequestHeadWith10 = Padded("C1", 16) + Padded("F1", 16) + Padded("A1", 12) +
                                       BE<int64_t>(7) + BE<uint32_t>(10) + "0123456789" +
                                       Spaces(16) + Zeros(8);

// The two account ids and user_info stay unset, which ResultHeadWith mirrors with its 28 and 16
// spaces. The values here and there must be changed together.
template <class M>
void FillResultHead(M& m) {
    m.SetCustId("C1", 2);
    m.SetClientSeqId(9);
    m.SetQueryResultCode(12);
}
// The head takes 74 bytes plus the text, so branch_id starts at 79 behind "yebin", at 77 behind
// "yeb" and at 74 behind an empty yeb_info.
std::string ResultHeadWith(const std::string& yeb) {
    return Padded("C1", 16) + Spaces(28) + BE<int64_t>(9) + BE<uint16_t>(12) + Spaces(16) +
           BE<uint32_t>(static_cast<uint32_t>(yeb.size())) + yeb;
}

TEST(MarginUseableTest, Request) {
    VobMsgExtQueryMarginUseable_v8 m;
    FillRequestHead(m);
    m.SetBranchId("BRANCH-0001", 11);
    m.SetQueryContents('0');
    m.SetMarketId(102);
    m.SetSecurityId("0000012345", 10);
    m.SetClientFeatureCode("0123456789", 10);
    // The over-long texts lose their tails: "BRANCH-0001" keeps ten characters and "0000012345"
    // keeps eight. These fields have no length word, so a longer copy would run into the field
    // behind.
    EXPECT_EQ(Hex(Bytes(m)), Hex(Frame(3000103, kRequestHeadWith10 + "BRANCH-000" + "0" +
                                                    BE<uint16_t>(102) + "00000123")));
    EXPECT_EQ(m.GetSecurityId(), "00000123");
    EXPECT_TRUE(IsExact(m));

    // query_contents is one byte in place.
    const std::string before = Bytes(m);
    m.SetQueryContents('1');
    const std::string after = Bytes(m);
    // The loop below indexes both strings by the size of `after`, so a difference in size has to
    // stop the test here.
    ASSERT_EQ(after.size(), before.size());
    size_t changed = 0;
    for (size_t k = 0; k < after.size(); ++k) changed += after[k] != before[k];
    EXPECT_EQ(changed, 1u);
    // branch_id covers body 90 to 99, which puts query_contents at 100, behind the 16-byte header.
    EXPECT_EQ(after[16 + 100], '1');
    EXPECT_NE(std::string(m.ToString()).find("|query_contents=1|market_id=102|"),
              std::string::npos);

    // A recorded request that ends after branch_id: a space, 0 and the empty text.
    ExpectCuts(m, {{100, 9}, {101, 10}, {102, 10}, {103, 11}, {110, 11}});
    // The default here is a space, not a zero byte. In the cuts above, market_id covers 101 to 102
    // and security_id 103 to 110, so lengths 102 and 110 leave one byte missing, and such a field
    // reads as absent, not as a partial value.
    VobMsgExtQueryMarginUseable_v8 cut(m.Data(), 16 + 100);
    EXPECT_EQ(cut.GetQueryContents(), ' ');
}

TEST(MarginUseableTest, Result) {
    VobMsgExtQueryResultMarginUseable_v8 m;
    FillResultHead(m);
    m.SetBranchId("B1", 2);
    m.SetMarginUseableBalance(-123456);
    m.SetMarginTrans(789);
    // Set last, the five bytes push branch_id and both numbers back after they were written.
    m.SetYebInfo("yebin", 5);
    const std::string body =
        ResultHeadWith("yebin") + Padded("B1", 10) + BE<int64_t>(-123456) + BE<int64_t>(789);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Frame(3100103, body)));
    // 74 + 5 + 10 gives 89, and the next amount follows eight bytes later at 97. Both offsets are
    // odd, so the numbers have to be read without relying on alignment.
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 89), -123456);
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 97), 789);
    // The printed order is also the index order of the cuts below: branch_id is 7,
    // margin_useable_balance 8 and margin_trans 9. Body lengths 96 and 104 each stop one byte
    // before a number is complete.
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryResultMarginUseable_v8: <cust_id=C1|fund_account_id=|account_id=|"
                 "client_seq_id=9|query_result_code=12|user_info=|yeb_info=yebin|branch_id=B1|"
                 "margin_useable_balance=-123456|margin_trans=789|> ");
    // An older gateway's answer ending after the balance reads margin_trans as 0.
    ExpectCuts(m, {{88, 7}, {89, 8}, {96, 8}, {97, 9}, {104, 9}});
}

TEST(FundLiabilityTest, Request) {
    VobMsgExtQueryFundLiability_v8 m;
    FillRequestHead(m);
    m.SetBranchId("B1", 2);
    m.SetCurrency("HKDX", 4);
    m.SetCurrency("USDOLLAR", 8);  // cut to four
    m.SetMarketId(101);
    m.SetClientFeatureCode("0123456789", 10);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Frame(3000107, kRequestHeadWith10 + Padded("B1", 10) + "USDO" +
                                                    BE<uint16_t>(101))));
    // A shorter text must be padded over the old one, or the "O" of "USDO" would remain in the
    // fourth byte. The getter drops that padding again.
    m.SetCurrency("CNY", 3);
    EXPECT_EQ(std::string(m.Data() + 16 + 100, 4), "CNY ");
    EXPECT_EQ(m.GetCurrency(), "CNY");
    // Ending after currency: market_id reads 0.
    ExpectCuts(m, {{104, 10}, {105, 10}, {106, 11}});
}

// Amounts 1..19 in table order, te_partition_no 255: with a 3-byte yeb_info branch_id sits at
// body 77, te_partition_no at 203 and the last amount at 236 (odd), in a body of 244.
TEST(FundLiabilityTest, Result) {
    VobMsgExtQueryResultFundLiability_v8 m;
    FillResultHead(m);
    m.SetBranchId("B1", 2);
    m.SetCurrency("CNY", 3);
    m.SetRealTimeBalance(1);
    m.SetInitBalance(2);
    m.SetSettleUnpayInterest(3);
    m.SetSettleUnpayPenalty(4);
    m.SetUnpayInterest(5);
    m.SetUnpayPenalty(6);
    m.SetTodayOpen(7);
    m.SetTodayRepay(8);
    m.SetCrdBuyRequired(9);
    m.SetCrdSellRequired(10);
    m.SetCrdBuyUnTrade(11);
    m.SetCrdSellUnTrade(12);
    m.SetTempAdd(13);
    m.SetTempSub(-14);
    // 255 shows that the byte is unsigned and printed as a number; a signed byte would give -1.
    m.SetTePartitionNo(255);
    m.SetPrivateAmountOccupied(15);
    m.SetPublicAmountOccupied(16);
    m.SetPrivateAmountFrozen(17);
    m.SetPublicAmountFrozen(18);
    m.SetTodayDesignateRepayAmt(19);
    m.SetYebInfo("yeb", 3);
    // The fourteen amounts start at 77 + 10 + 4 = 91 and end before 203, where the partition byte
    // sits; five more run from 204 to 243. Values follow the field order, so two swapped fields
    // would show in the frame.
    std::string amounts;
    for (int64_t v = 1; v <= 13; ++v) amounts += BE<int64_t>(v);
    amounts += BE<int64_t>(-14) + Unhex("ff");
    for (int64_t v = 15; v <= 19; ++v) amounts += BE<int64_t>(v);
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Frame(3100107, ResultHeadWith("yeb") + Padded("B1", 10) + "CNY " + amounts)));
    const char* body = m.Data() + 16;
    EXPECT_EQ(std::string(body + 77, 2), "B1");
    EXPECT_EQ(static_cast<uint8_t>(body[203]), 255);
    EXPECT_EQ(LoadBE<int64_t>(body + 236), 19);
    // The length word at header offset 12 counts the body without the 16-byte header and the
    // four-byte trailer.
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 244u);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryResultFundLiability_v8: <cust_id=C1|fund_account_id=|account_id=|"
                 "client_seq_id=9|query_result_code=12|user_info=|yeb_info=yeb|branch_id=B1|"
                 "currency=CNY|real_time_balance=1|init_balance=2|settle_unpay_interest=3|"
                 "settle_unpay_penalty=4|unpay_interest=5|unpay_penalty=6|today_open=7|"
                 "today_repay=8|crd_buy_required=9|crd_sell_required=10|crd_buy_un_trade=11|"
                 "crd_sell_un_trade=12|temp_add=13|temp_sub=-14|te_partition_no=255|"
                 "private_amount_occupied=15|public_amount_occupied=16|"
                 "private_amount_frozen=17|public_amount_frozen=18|"
                 "today_designate_repay_amt=19|> ");
    // A 221-byte body (with an empty yeb_info) lacks the last three amounts.
    m.SetYebInfo("", 0);
    // Without the three yeb_info bytes the partition byte is at 200 and has index 23. Length 221
    // ends four bytes into private_amount_frozen (217 to 224), which must then read 0, not half a
    // number.
    ExpectCuts(m, {{200, 23}, {201, 24}, {208, 24}, {209, 25}, {221, 26}, {232, 27}, {233, 28}});
}

TEST(MarginTradingPrivateAmountTest, Request) {
    VobMsgExtQueryMarginTradingPrivateAmountInfo_v8 m;
    FillRequestHead(m);
    m.SetBranchId("BRANCH-0001", 11);
    m.SetCurrency("CNY", 3);
    m.SetUserInfo("U1", 2);
    m.SetClientFeatureCode("01234", 5);
    // This head needs its own text because the code has five bytes and user_info is filled. It is
    // 85 bytes long, and user_info, lying behind the code, is moved by the code's setter too.
    const std::string head = Padded("C1", 16) + Padded("F1", 16) + Padded("A1", 12) +
                             BE<int64_t>(7) + BE<uint32_t>(5) + "01234" + Padded("U1", 16) +
                             Zeros(8);
    // The two bytes behind currency are set by nothing in this test and must stay zero. They bring
    // the body to 85 + 10 + 4 + 2 = 101.
    EXPECT_EQ(Hex(Bytes(m)), Hex(Frame(3000128, head + "BRANCH-000" + "CNY " + Zeros(2))));
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 101u);
    EXPECT_EQ(m.GetUserInfo(), "U1");
    EXPECT_EQ(m.GetBranchId(), "BRANCH-000");
    EXPECT_EQ(m.GetCurrency(), "CNY");
}

// first_use_private_amount is one byte at 34 past yeb_info: with a 3-byte yeb_info it sits at
// body 111 and the last amount at 168.
TEST(MarginTradingPrivateAmountTest, Result) {
    VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8 m;
    FillResultHead(m);
    m.SetBranchId("B1", 2);
    m.SetPrivateAmount(1);
    m.SetPrivateAmountOccupied(2);
    m.SetPublicAmountOccupied(3);
    m.SetFirstUsePrivateAmount(2);
    m.SetPrivateAvailable(4);
    m.SetPublicAvailable(5);
    m.SetPublicAmount(6);
    m.SetCreditBuyAvaiable(7);
    m.SetPrivateRepayControledAmt(8);
    m.SetPublicRepayControledAmt(9);
    m.SetPrivateRepayInterestAmt(10);
    m.SetPublicRepayInterestAmt(-11);
    m.SetYebInfo("yeb", 3);
    // The one-byte field between the third and fourth amounts moves the later ones to 112 onwards,
    // and seven of them put the last at 112 + 56 = 168.
    std::string amounts = BE<int64_t>(1) + BE<int64_t>(2) + BE<int64_t>(3) + Unhex("02");
    for (int64_t v = 4; v <= 10; ++v) amounts += BE<int64_t>(v);
    amounts += BE<int64_t>(-11);
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Frame(3100128, ResultHeadWith("yeb") + Padded("B1", 10) + amounts)));
    const char* body = m.Data() + 16;
    EXPECT_EQ(std::string(body + 77, 2), "B1");
    EXPECT_EQ(static_cast<uint8_t>(body[111]), 2);
    EXPECT_EQ(LoadBE<int64_t>(body + 168), -11);
    EXPECT_STREQ(m.ToString(),
                 "VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8: <cust_id=C1|"
                 "fund_account_id=|account_id=|client_seq_id=9|query_result_code=12|user_info=|"
                 "yeb_info=yeb|branch_id=B1|private_amount=1|private_amount_occupied=2|"
                 "public_amount_occupied=3|first_use_private_amount=2|private_available=4|"
                 "public_available=5|public_amount=6|credit_buy_avaiable=7|"
                 "private_repay_controled_amt=8|public_repay_controled_amt=9|"
                 "private_repay_interest_amt=10|public_repay_interest_amt=-11|> ");
    // An older gateway's answer ending after public_available (body 125).
    m.SetYebInfo("", 0);
    // With yeb_info empty the one-byte field is at 108, and public_available covers 117 to 124.
    // Length 124 therefore loses it, 125 keeps it, and 132 is one byte short of public_amount.
    ExpectCuts(m, {{108, 11}, {109, 12}, {124, 13}, {125, 14}, {132, 14}, {133, 15}});
}

}  // namespace margin_flat_queries_test
}  // namespace zor::vob
