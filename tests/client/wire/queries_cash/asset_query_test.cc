// Asset query and its flat result: the request's fields behind the password, the result's
// field order after frozen_all, results cut short, and the print forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/queries_cash/asset_query_messages.h"
#include "tests/client/wire/queries_cash/frame_pieces.h"
#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace asset_query_test {

using zor_test::BodyCase;
using zor_test::Bytes;
using zor_test::ExpectBodyCases;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;
using zor_test::frame::BE;
using zor_test::frame::Padded;
using zor_test::frame::Spaces;
using zor_test::frame::Str;
using zor_test::frame::Zeros;

using Request = VobMsgExtQueryAssetEx_v8;
using Result = VobMsgExtQueryResultAssetEx_v8;

// An 8-byte password: currency at body 88, branch_id 92, market_id 102, body 104; a 3-byte one
// then gives body 99. The values behind it stay.
TEST(AssetQueryTest, RequestFieldsMoveWithThePassword) {
    // Currency, branch_id and market_id are written while the password is still empty, so the
    // later SetPassword has to shift them. With the password set first, the test would only show
    // that the setters find the right offset, not that values survive a move.
    Request m;
    m.SetCustId("C001", 4);
    m.SetCurrency("CNYX5", 5);  // cut to four
    m.SetBranchId("B01", 3);
    m.SetMarketId(102);
    m.SetPassword("pw-12345", 8);
    // The head takes 16 + 28 + 8 + 4 + 16 = 72 bytes. The password's length word therefore lies at
    // body 72, its 8 bytes end at 84, and the empty string behind it ends at 88, where currency
    // starts.
    const std::string head = Padded("C001", 16) + Spaces(28) + Zeros(8) + Str("") + Spaces(16);
    // The last header word, 0x68, is the body length 104. It leaves out the 16-byte header and the
    // 4 zero bytes at the end, so the whole frame is 16 + 104 + 4 = 124 bytes.
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Unhex("002dc6ee 0008 0000 00000000 00000068") + head + Str("pw-12345") + Str("") +
                  "CNYX" + Padded("B01", 10) + BE<uint16_t>(102) + Zeros(4)));
    EXPECT_EQ(m.Size(), 124u);
    // The raw reads add 16 to step over the header. They pin each place on the wire, which a
    // getter alone could not do if it shared a wrong offset with its setter.
    EXPECT_EQ(std::string(m.Data() + 16 + 88, 4), "CNYX");
    EXPECT_EQ(std::string(m.Data() + 16 + 92, 3), "B01");
    EXPECT_EQ(LoadBE<uint16_t>(m.Data() + 16 + 102), 102);
    // The print shows a fixed mask in place of the password, so the text gives away neither its
    // characters nor its length.
    std::string text = m.ToString();
    EXPECT_EQ(text.find("pw-12345"), std::string::npos);
    EXPECT_NE(text.find("|password=******|yeb_info=|currency=CNYX|branch_id=B01|market_id=102|"),
              std::string::npos)
        << text;

    // Five bytes fewer than before: the body shrinks from 104 to 99 and currency moves back from
    // 88 to 83. The length word at frame offset 12 has to follow.
    m.SetPassword("abc", 3);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 99u);
    EXPECT_EQ(m.GetCurrency(), "CNYX");
    EXPECT_EQ(m.GetBranchId(), "B01");
    EXPECT_EQ(m.GetMarketId(), 102);
    // A value shorter than the field must overwrite the old one completely: "USD" over "CNYX" is
    // stored as "USD " with a space, not as "USDX", and the getter drops the padding again.
    m.SetCurrency("USD", 3);
    EXPECT_EQ(std::string(m.Data() + 16 + 83, 4), "USD ");
    EXPECT_EQ(m.GetCurrency(), "USD");
    EXPECT_NE(std::string(m.ToString()).find("|currency=USD|"), std::string::npos);
    EXPECT_TRUE(IsExact(m));
}

// Gives the amounts distinct values, so two swapped fields show up in the bytes and in the print;
// -1 covers the sign. yeb_info is set last, when the fields behind it already hold values, so a
// non-empty one has to move them all.
Result FilledResult(const char* yeb, uint32_t yeb_length) {
    Result m;
    m.SetCustId("C1", 2);
    m.SetFundAccountId("F1", 2);
    m.SetAccountId("A1", 2);
    m.SetClientSeqId(11);
    m.SetQueryResultCode(0);
    m.SetUserInfo("U", 1);
    m.SetLeavesValue(-1);
    m.SetInitLeavesValue(2);
    m.SetAvailableT0(3);
    m.SetAvailableT1(4);
    m.SetAvailableT2(5);
    m.SetAvailableT3(6);
    m.SetAvailableTall(7);
    m.SetFrozenAll(8);
    m.SetTePartitionNo(3);
    m.SetBranchId("BR", 2);
    m.SetCreditSellFrozen(10);
    m.SetCreditSellOccupied(11);
    m.SetCreditSellPreOccupied(12);
    m.SetInitCreditSell(13);
    m.SetTotalAsset(14);
    m.SetMarketValue(15);
    m.SetFundBuy(16);
    m.SetFundSale(17);
    m.SetYebInfo(yeb, yeb_length);
    return m;
}

// After frozen_all: te_partition_no, branch_id, then the credit-sell amounts (not the fund
// result's order). With a 6-byte yeb_info total_asset sits at body 187.
TEST(AssetQueryTest, ResultOrderAfterFrozenAll) {
    Result m = FilledResult("yebinf", 6);
    // The fixed fields in front of yeb_info end at body 70. Its length word and 6 bytes end at 80,
    // and leaves_value goes there, not aligned to any boundary beyond what the string leaves.
    std::string body = Padded("C1", 16) + Padded("F1", 16) + Padded("A1", 12) + BE<int64_t>(11) +
                       Zeros(2) + Padded("U", 16) + Str("yebinf") + BE<int64_t>(-1);
    // The loop covers init_leaves_value to frozen_all, which were filled with 2 to 8 in wire
    // order.
    for (int64_t v = 2; v <= 8; ++v) body += BE<int64_t>(v);
    body += Unhex("03") + Padded("BR", 10);
    // The values 10 to 17 run from credit_sell_frozen to fund_sale. The four credit-sell amounts
    // fill body 155 to 187, which puts total_asset, filled with 14, at 187.
    for (int64_t v = 10; v <= 17; ++v) body += BE<int64_t>(v);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002f4d8e 0008 0000 00000000 000000db") + body + Zeros(4)));
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 187), 14);
    EXPECT_EQ(m.GetTotalAsset(), 14);
    EXPECT_EQ(m.GetFundSale(), 17);
    EXPECT_TRUE(IsExact(m));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryResultAssetEx_v8: <cust_id=C1|fund_account_id=F1|account_id=A1|"
                 "client_seq_id=11|query_result_code=0|user_info=U|yeb_info=yebinf|"
                 "leaves_value=-1|init_leaves_value=2|available_t0=3|available_t1=4|"
                 "available_t2=5|available_t3=6|available_tall=7|frozen_all=8|"
                 "te_partition_no=3|branch_id=BR|credit_sell_frozen=10|"
                 "credit_sell_occupied=11|credit_sell_pre_occupied=12|init_credit_sell=13|"
                 "total_asset=14|market_value=15|fund_buy=16|fund_sale=17|> ");
}

// A result from a gateway with a shorter body: the fields that fit read, the rest default.
// Body 74 ends right after an empty yeb_info.
TEST(AssetQueryTest, ShortResultsReadTheFieldsThatFit) {
    // With yeb_info empty, each later field lies 6 bytes earlier than in the test above:
    // leaves_value at 74, branch_id at 139, total_asset at 181.
    Result full = FilledResult("", 0);
    const std::string head =
        "cust_id=C1|fund_account_id=F1|account_id=A1|client_seq_id=11|query_result_code=0|"
        "user_info=U|yeb_info=|";
    // The last two lengths stop one byte short of a field. branch_id covers 139 to 149, so at 148
    // it reads as empty although the bytes of "BR" are inside the body; fund_sale covers 205 to
    // 213, so at 212 it reads 0. A partly received field counts as absent.
    const std::vector<BodyCase> cases = {
        {74, head + "leaves_value=0|init_leaves_value=0|available_t0=0|available_t1=0|"
                    "available_t2=0|available_t3=0|available_tall=0|frozen_all=0|"
                    "te_partition_no=0|branch_id=|credit_sell_frozen=0|credit_sell_occupied=0|"
                    "credit_sell_pre_occupied=0|init_credit_sell=0|total_asset=0|"
                    "market_value=0|fund_buy=0|fund_sale=0|"},
        {148, head + "leaves_value=-1|init_leaves_value=2|available_t0=3|available_t1=4|"
                     "available_t2=5|available_t3=6|available_tall=7|frozen_all=8|"
                     "te_partition_no=3|branch_id=|credit_sell_frozen=0|credit_sell_occupied=0|"
                     "credit_sell_pre_occupied=0|init_credit_sell=0|total_asset=0|"
                     "market_value=0|fund_buy=0|fund_sale=0|"},
        {212, head + "leaves_value=-1|init_leaves_value=2|available_t0=3|available_t1=4|"
                     "available_t2=5|available_t3=6|available_tall=7|frozen_all=8|"
                     "te_partition_no=3|branch_id=BR|credit_sell_frozen=10|"
                     "credit_sell_occupied=11|credit_sell_pre_occupied=12|init_credit_sell=13|"
                     "total_asset=14|market_value=15|fund_buy=16|fund_sale=0|"},
    };
    ExpectBodyCases(full, cases);
}

}  // namespace asset_query_test
}  // namespace zor::vob
