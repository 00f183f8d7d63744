// The ETF order's related-account group: appended records hold their defaults, records are
// read and printed by index, and a received group cut short reads what it holds.

#include <gtest/gtest.h>

#include <string>

#include "client/wire/orders/etf_redemption_order.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace etf_redemption_order_test {

using zor_test::Bytes;
using zor_test::IsExact;

TEST(EtfRedemptionOrderTest, AnAppendedRecordHoldsItsDefaults) {
    VobMsgETFRedemptionOrder_v8 m;
    EXPECT_EQ(m.GetRelatedAccountInfoArrayCount(), 0u);
    EXPECT_NE(std::string(m.ToString()).find("|batch_cl_ord_no=0|share_unit=|"), std::string::npos);

    // Set before the record is added, although the group precedes share_unit in the message, so
    // the later check shows that adding a record keeps the fields behind it.
    m.SetShareUnit("SU", 2);
    m.AddRelatedAccountInfoArray();
    EXPECT_TRUE(IsExact(m));
    EXPECT_EQ(m.GetRelatedAccountInfoArrayCount(), 1u);
    EXPECT_EQ(m.Size(), 267u);
    EXPECT_EQ(m.GetShareUnit(), "SU");
    EXPECT_EQ(m.GetRelatedMarketId(0), 0);
    EXPECT_EQ(m.GetRelatedAccountId(0), "");
    // The header takes 16 bytes and the first record starts at body offset 177, with its account
    // text 6 bytes in, hence 183. The raw bytes are spaces while the getter returns an empty
    // string.
    EXPECT_EQ(std::string(m.Data() + 16 + 183, 12), std::string(12, ' '));
    // Past the count: defaults.
    EXPECT_EQ(m.GetRelatedMarketId(1), 0);
    EXPECT_EQ(m.GetRelatedAccountId(1), "");
    m.SetRelatedMarketId(1, 7);  // no such record: nothing written
    EXPECT_EQ(m.Size(), 267u);

    m.SetRelatedMarketId(0, 101);
    // Sixteen characters are passed but the field holds twelve, so "-XYZ" is dropped.
    m.SetRelatedAccountId(0, "ACCOUNT-0001-XYZ", 16);
    EXPECT_EQ(m.GetRelatedAccountId(0), "ACCOUNT-0001");
    EXPECT_NE(std::string(m.ToString())
                  .find("|batch_cl_ord_no=0|VobRelatedAccountInfoArray_v8: <related_market_id=101|"
                        "related_account_id=ACCOUNT-0001|> share_unit=SU|trader_id=|> "),
              std::string::npos);
    EXPECT_STREQ(m.PrintRelatedAccountInfoArray(0),
                 "VobRelatedAccountInfoArray_v8: <related_market_id=101|"
                 "related_account_id=ACCOUNT-0001|> ");
}

// The count says 2; the body ends 6 bytes into the second record.
TEST(EtfRedemptionOrderTest, ASecondRecordCutByTheBodyReadsWhatItHolds) {
    VobMsgETFRedemptionOrder_v8 built;
    built.AddRelatedAccountInfoArray();
    built.AddRelatedAccountInfoArray();
    built.SetRelatedMarketId(0, 101);
    built.SetRelatedAccountId(0, "A1", 2);
    built.SetRelatedMarketId(1, 102);
    built.SetRelatedAccountId(1, "B2", 2);
    built.SetTraderId("T", 1);
    std::string bytes = Bytes(built);
    // Only the big-endian body length changes, to 201. Record 0 covers body bytes 177 to 194 and
    // record 1 starts at 195, so its account text would begin at 201, exactly where the body now
    // ends.
    StoreBE<uint32_t>(bytes.data() + 12, 177 + 18 + 6);
    VobMsgETFRedemptionOrder_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));

    // The count is stored ahead of the records and still says 2.
    EXPECT_EQ(m.GetRelatedAccountInfoArrayCount(), 2u);
    EXPECT_EQ(m.GetRelatedAccountId(0), "A1");
    EXPECT_EQ(m.GetRelatedMarketId(1), 102);
    // "B2" and the trader id are still in the buffer, so empty results show that reads stop at the
    // stated body length, not at the buffer's end.
    EXPECT_EQ(m.GetRelatedAccountId(1), "");
    EXPECT_EQ(m.GetTraderId(), "");
    // The cut record is still printed, with its missing field empty.
    EXPECT_NE(std::string(m.ToString())
                  .find("|batch_cl_ord_no=0|"
                        "VobRelatedAccountInfoArray_v8: <related_market_id=101|"
                        "related_account_id=A1|> "
                        "VobRelatedAccountInfoArray_v8: <related_market_id=102|"
                        "related_account_id=|> share_unit=|trader_id=|> "),
              std::string::npos);
}

}  // namespace etf_redemption_order_test
}  // namespace zor::vob
