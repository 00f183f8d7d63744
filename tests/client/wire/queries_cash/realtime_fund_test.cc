// Real-time fund query and its flat result: the fields behind a long password, the result's
// amounts behind yeb_info, results cut short, and the print forms.

#include <gtest/gtest.h>

#include <string>

#include "client/wire/queries_cash/realtime_fund_messages.h"
#include "tests/client/wire/queries_cash/frame_pieces.h"
#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace realtime_fund_test {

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

using Request = VobMsgExtRealtimeQueryFund_v8;
using Result = VobMsgExtRealtimeQueryResultFund_v8;

// A 40-byte password (a transformed one is Base64 text) moves yeb_info, currency, branch_id and
// market_id 40 bytes on: body 136. The print shows only the mask.
TEST(RealtimeFundTest, RequestFieldsMoveWithAFortyBytePassword) {
    Request m;
    m.SetCustId("C7", 2);
    m.SetFundAccountId("F7", 2);
    m.SetCurrency("CNY", 3);
    m.SetBranchId("B-0001", 6);
    m.SetMarketId(104);
    const std::string password = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0MjQy";
    ASSERT_EQ(password.size(), 40u);
    m.SetPassword(password.data(), 40);
    const std::string body = Padded("C7", 16) + Padded("F7", 16) + Spaces(12) + Zeros(8) + Str("") +
                             Spaces(16) + Str(password) + Str("") + "CNY " + Padded("B-0001", 10) +
                             BE<uint16_t>(104);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002dc6e7 0008 0000 00000000 00000088") + body + Zeros(4)));
    EXPECT_EQ(m.GetCurrency(), "CNY");
    EXPECT_EQ(m.GetBranchId(), "B-0001");
    EXPECT_EQ(m.GetMarketId(), 104);
    EXPECT_TRUE(IsExact(m));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtRealtimeQueryFund_v8: <cust_id=C7|fund_account_id=F7|account_id=|"
                 "client_seq_id=0|client_feature_code=|user_info=|password=******|yeb_info=|"
                 "currency=CNY|branch_id=B-0001|market_id=104|> ");
}

Result FilledResult() {
    Result m;
    m.SetCustId("C7", 2);
    m.SetClientSeqId(900);
    m.SetQueryResultCode(7);
    m.SetFundBalance(-15000);
    m.SetFundAvailable(25000);
    m.SetBranchId("B1", 2);
    m.SetCurrency("USD", 3);
    m.SetFundFetch(35000);
    return m;
}

// With a 5-byte yeb_info fund_balance sits at body 79 and fund_fetch at 109.
TEST(RealtimeFundTest, ResultAmountsBehindYebInfo) {
    Result m = FilledResult();
    m.SetYebInfo("yebin", 5);
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 79), -15000);
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 109), 35000);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 117u);
    EXPECT_TRUE(IsExact(m));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtRealtimeQueryResultFund_v8: <cust_id=C7|fund_account_id=|account_id=|"
                 "client_seq_id=900|query_result_code=7|user_info=|yeb_info=yebin|"
                 "fund_balance=-15000|fund_available=25000|branch_id=B1|currency=USD|"
                 "fund_fetch=35000|> ");
}

// An older gateway's body that ends after fund_available.
TEST(RealtimeFundTest, ShortResultReadsDefaultsAfterTheCut) {
    const std::string head =
        "cust_id=C7|fund_account_id=|account_id=|client_seq_id=900|query_result_code=7|"
        "user_info=|yeb_info=|fund_balance=-15000|fund_available=25000|";
    ExpectBodyCases(FilledResult(), {{90, head + "branch_id=|currency=|fund_fetch=0|"},
                                     {111, head + "branch_id=B1|currency=USD|fund_fetch=0|"}});
}

}  // namespace realtime_fund_test
}  // namespace zor::vob
