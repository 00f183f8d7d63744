// Transfer, repayment and real-time fund answers.
#include "client/messages/responses/transfer_responses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zor {
namespace zovuv_ori {
namespace transfer_responses_test {

using BankView =
    ZORRspCashBankSecuritiesFundTransferResultMsg_VobMsgCashBankSecuritiesFundTransferResult_v8;
using RepayView = ZORRspExtRepayResultOtherMsg_VobMsgExtRepayResult_v8;

// The identity of the two answers that carry none comes from the saved request through the
// converter's setters; it is not part of the frame, so a copy made from the bytes has none.
TEST(TransferResponses, BankSecuritiesIdentityComesFromTheSavedRequest) {
    // Stands in for the request kept from sending. The result built after it has no customer,
    // account or branch set, so the four identity texts can reach the answer only by being copied
    // over.
    vob::VobMsgCashBankSecuritiesFundTransfer_v8 request;
    request.SetCustId("C7", 2);
    request.SetFundAccountId("0123456789ABCDEF", 16);
    request.SetBranchId("B1", 2);
    request.SetAccountId("A1", 2);
    vob::VobMsgCashBankSecuritiesFundTransferResult_v8 result;
    result.SetTransactTime(20240105093000123);
    result.SetTransferWay(2);
    result.SetTransferSerialNo(11);
    result.SetBankTransferSerialNo(12);
    result.SetSerialNo(13);
    result.SetBusinessStatus(3);

    msg::ResponseOnStack<ZORRspCashBankSecuritiesFundTransferResultMsgImpl, BankView> answer(
        result.Data(), result.Size());
    // Checked before the setters run: without them the identity is empty, not an error.
    EXPECT_STREQ(answer.impl.GetCustId(), "");
    // Passes the length along with the pointer, because a string_view need not end in a NUL. The
    // setter arrives as a member pointer, so one helper serves all four fields.
    auto copy_in = [&](auto set, std::string_view text) {
        (answer.view.*set)(text.data(), static_cast<uint32_t>(text.size()));
    };
    copy_in(&BankView::SetCustId, request.GetCustId());
    copy_in(&BankView::SetFundAccountId, request.GetFundAccountId());
    copy_in(&BankView::SetBranchId, request.GetBranchId());
    copy_in(&BankView::SetAccountId, request.GetAccountId());
    // Overwrites the B1 copied just before. Of the sixteen characters the first ten are kept,
    // giving B1 OVERLON, and the neighbouring fields in the print form below show that nothing
    // spilled over.
    answer.view.SetBranchId("B1 OVERLONG TEXT", 16);  // cut to its width
    EXPECT_STREQ(answer.impl.GetCustId(), "C7");
    EXPECT_STREQ(answer.impl.GetFundAccountId(), "0123456789ABCDEF");
    EXPECT_STREQ(answer.impl.GetBranchId(), "B1 OVERLON");
    EXPECT_STREQ(answer.view.ToString(),
                 "ZORRspCashBankSecuritiesFundTransferResultMsg: <cust_id=C7|"
                 "fund_account_id=0123456789ABCDEF|branch_id=B1 OVERLON|account_id=A1|"
                 "transact_time=20240105093000123|transfer_way=2|transfer_serial_no=11|"
                 "bank_transfer_serial_no=12|serial_no=13|business_status=3|>");

    ZORRspCashBankSecuritiesFundTransferResultMsg* copy =
        ZORRspCashBankSecuritiesFundTransferResultMsg::NewMessage();
    // Serialize hands out the frame alone. The check is an ASSERT because the getters after it
    // would otherwise only read the default message and report misleading failures.
    ASSERT_TRUE(copy->Deserialize(answer.impl.Serialize()));
    EXPECT_STREQ(copy->GetCustId(), "");
    EXPECT_STREQ(copy->GetFundAccountId(), "");
    EXPECT_STREQ(copy->GetBranchId(), "");
    EXPECT_STREQ(copy->GetAccountId(), "");
    // The fields that do belong to the frame must all arrive, so the empty identity above is not
    // just the sign of a copy that failed to load.
    EXPECT_EQ(copy->GetTransactTime(), 20240105093000123);
    EXPECT_EQ(copy->GetTransferWay(), 2);
    EXPECT_EQ(copy->GetTransferSerialNo(), 11);
    EXPECT_EQ(copy->GetBankTransferSerialNo(), 12);
    EXPECT_EQ(copy->GetSerialNo(), 13);
    EXPECT_EQ(copy->GetBusinessStatus(), 3);
    ZORRspCashBankSecuritiesFundTransferResultMsg::DeleteMessage(copy);
}

TEST(TransferResponses, RepaymentIdentityAndAmount) {
    vob::VobMsgExtRepayResult_v8 result;
    result.SetTransactTime(5);
    // Amounts are scaled by 10000: 15000000 reads as 1500.0 and prints with four decimals.
    result.SetRepayAmt(15000000);
    msg::ResponseOnStack<ZORRspExtRepayResultOtherMsgImpl, RepayView> answer(result.Data(),
                                                                             result.Size());
    answer.view.SetCustId("C1", 2);
    answer.view.SetFundAccountId("F1", 2);
    answer.view.SetAccountId("A1", 2);
    // A null pointer with length 0 is accepted and leaves the branch empty, so a caller without a
    // branch needs no special case.
    answer.view.SetBranchId(nullptr, 0);
    EXPECT_EQ(answer.impl.GetRepayAmt(), 1500.0);
    EXPECT_STREQ(answer.view.ToString(),
                 "ZORRspExtRepayResultOtherMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
                 "branch_id=|transact_time=5|repay_amt=1500.0000|>");
}

TEST(TransferResponses, AmountsScaleAndTheShareValueDoesNot) {
    vob::VobMsgExtFundTransferResult_v8 fund;
    fund.SetTransferValue(15000000);
    // The smallest negative step, -1, is -0.0001. It shows that the sign and the fourth decimal
    // survive in the margin print form.
    fund.SetPreOnTheWayT2(-1);
    msg::ResponseOnStack<ZORRspCashExtFundTransferResultOtherMsgImpl,
                         ZORRspCashExtFundTransferResultOtherMsg_VobMsgExtFundTransferResult_v8>
        cash(fund.Data(), fund.Size());
    msg::ResponseOnStack<ZORRspMarginExtFundTransferResultOtherMsgImpl,
                         ZORRspMarginExtFundTransferResultOtherMsg_VobMsgExtFundTransferResult_v8>
        margin(fund.Data(), fund.Size());
    EXPECT_EQ(cash.impl.GetTransferValue(), 1500.0);
    const std::string cash_text = cash.view.ToString();
    const std::string margin_text = margin.view.ToString();
    // The cash answer goes straight from pre_on_the_way_t1 to transfer_value, although the frame
    // carries a value for t2. The margin answer, built from the same bytes, prints t1, t2 and t3.
    // The two row tables therefore cannot be swapped.
    EXPECT_NE(cash_text.find("|pre_on_the_way_t1=0.0000|transfer_value=1500.0000|>"),
              std::string::npos);
    EXPECT_NE(margin_text.find("|pre_on_the_way_t1=0.0000|pre_on_the_way_t2=-0.0001|"
                               "pre_on_the_way_t3=0.0000|transfer_value=1500.0000|>"),
              std::string::npos);

    vob::VobMsgExternalShareTransferResult_v8 share;
    // A share count is a plain integer, so 100 stays 100. Scaling it like the amounts above would
    // turn it into 0.01.
    share.SetValue(100);
    share.SetMarketId(101);
    msg::ResponseOnStack<ZORRspExtShareTransferResultMsgImpl,
                         ZORRspExtShareTransferResultMsg_VobMsgExternalShareTransferResult_v8>
        shares(share.Data(), share.Size());
    EXPECT_EQ(shares.impl.GetValue(), 100);
    EXPECT_STREQ(shares.view.ToString(),
                 "ZORRspExtShareTransferResultMsg: <cust_id=|fund_account_id=|branch_id=|"
                 "account_id=|market_id=101|security_id=|value=100|>");
}

// The two messages fill different fields, customer and branch in one and fund account in the
// other. Answers that were mixed up would therefore differ in their contents as well as in the
// class name they print.
TEST(TransferResponses, PartitionTransferAnswersPrintUnderTheirOwnNames) {
    vob::VobExternalInsTETransCreditAmountResp_v8 credit;
    credit.SetCustId("C1", 2);
    credit.SetBranchId("B1", 2);
    vob::VobExternalInsTETransCrdbuyAmountResp_v8 crdbuy;
    crdbuy.SetFundAccountId("F1", 2);
    msg::ResponseOnStack<
        ZORRspExternalInsTETransCreditAmountRespMsgImpl,
        ZORRspExternalInsTETransCreditAmountRespMsg_VobExternalInsTETransCreditAmountResp_v8>
        a(credit.Data(), credit.Size());
    msg::ResponseOnStack<
        ZORRspExternalInsTETransCrdbuyAmountRespMsgImpl,
        ZORRspExternalInsTETransCrdbuyAmountRespMsg_VobExternalInsTETransCrdbuyAmountResp_v8>
        b(crdbuy.Data(), crdbuy.Size());
    EXPECT_STREQ(a.view.ToString(),
                 "ZORRspExternalInsTETransCreditAmountRespMsg: <cust_id=C1|fund_account_id=|"
                 "branch_id=B1|>");
    EXPECT_STREQ(b.view.ToString(),
                 "ZORRspExternalInsTETransCrdbuyAmountRespMsg: <cust_id=|fund_account_id=F1|"
                 "branch_id=|>");
}

// Deserialize of the real-time fund result loads the frame like every other class's (it would
// otherwise answer true and keep showing the default message).
TEST(TransferResponses, RealtimeFundResultDeserializeLoadsTheFrame) {
    vob::VobMsgExtRealtimeQueryResultFund_v8 result;
    result.SetCustId("C1", 2);
    result.SetCurrency("CNY", 3);
    result.SetFundBalance(12345);
    result.SetFundFetch(-10000);
    const std::string frame(result.Data(), result.Size());

    ZORRspCashExtRealtimeFundQueryResultMsg* msg = ZORRspCashExtRealtimeFundQueryResultMsg::NewMessage();
    // One byte short of the frame: the load must be refused and must leave the message as it was,
    // so the customer id still reads as empty.
    EXPECT_FALSE(msg->Deserialize({static_cast<uint32_t>(frame.size() - 1), frame.data()}));
    EXPECT_STREQ(msg->GetCustId(), "");
    // The same object accepts the full frame after the refusal, so a failed load does not spoil it
    // for a later one.
    ASSERT_TRUE(msg->Deserialize({static_cast<uint32_t>(frame.size()), frame.data()}));
    EXPECT_STREQ(msg->GetCustId(), "C1");
    EXPECT_STREQ(msg->GetCurrency(), "CNY");
    // Both amounts are divided by 10000: 12345 gives 1.2345 and -10000 gives -1.0.
    EXPECT_EQ(msg->GetFundBalance(), 1.2345);
    EXPECT_EQ(msg->GetFundFetch(), -1.0);
    ZORSerializedMsg again = msg->Serialize();
    // Writing the loaded message out again must give the same bytes, which covers the fields that
    // no getter here has looked at.
    EXPECT_EQ(std::string(again.data, again.size), frame);
    ZORRspCashExtRealtimeFundQueryResultMsg::DeleteMessage(msg);
}

}  // namespace transfer_responses_test
}  // namespace zovuv_ori
}  // namespace zor
