// Every response class against its own row table: each getter reads its field, the inner
// interface answers empty, the public vtable follows the table and the print form is whole.
#include <gtest/gtest.h>

#include "client/messages/responses/cash_query_results.h"
#include "client/messages/responses/order_responses.h"
#include "client/messages/responses/transfer_responses.h"
#include "tests/client/messages/rsp_row_check.h"

namespace zor {
namespace zovuv_ori {
namespace response_rows_test {

// The stack objects of one class over a default wire message, checked against ROWS.
#define ZOR_CHECK_CLASS(Public, Converter)                           \
    {                                                                \
        SCOPED_TRACE(#Public);                                       \
        msg::ResponseOnStack<Public##Impl, Converter> stack;         \
        ZOR_CHECK_RSP_ROWS(stack, ZOR_RSP_ROWS_##Public);            \
    }

// Each line runs as a block of its own with the class name in its trace, so a failure tells which
// class broke. All four classes read the same acknowledgement message but have separate row
// tables, so a wrong row in one table is found even when the other three are right. The macro
// builds the Impl and row table names from the first argument, so a class added here needs both
// under that exact name.
TEST(ResponseRows, OrderAndCancelAnswers) {
    ZOR_CHECK_CLASS(ZORRspCashAuctionOrderMsg, ZORRspCashAuctionOrderMsg_VobMsgOrderStatusAck_v8)
    ZOR_CHECK_CLASS(ZORRspCashCancelOrderMsg, ZORRspCashCancelOrderMsg_VobMsgOrderStatusAck_v8)
    ZOR_CHECK_CLASS(ZORRspMarginOrderMsg, ZORRspMarginOrderMsg_VobMsgOrderStatusAck_v8)
    ZOR_CHECK_CLASS(ZORRspMarginCancelOrderMsg, ZORRspMarginCancelOrderMsg_VobMsgOrderStatusAck_v8)
}

// The fund transfer result and the partition transfer response each serve a cash and a margin
// class, and both are checked because each has its own rows. The second argument fixes the wire
// message that the rows are read from, so it has to be the converter declared for that public
// class.
TEST(ResponseRows, TransferAnswers) {
    ZOR_CHECK_CLASS(
        ZORRspCashBankSecuritiesFundTransferResultMsg,
        ZORRspCashBankSecuritiesFundTransferResultMsg_VobMsgCashBankSecuritiesFundTransferResult_v8)
    ZOR_CHECK_CLASS(ZORRspCashExtFundTransferResultOtherMsg,
                    ZORRspCashExtFundTransferResultOtherMsg_VobMsgExtFundTransferResult_v8)
    ZOR_CHECK_CLASS(ZORRspMarginExtFundTransferResultOtherMsg,
                    ZORRspMarginExtFundTransferResultOtherMsg_VobMsgExtFundTransferResult_v8)
    ZOR_CHECK_CLASS(ZORRspCashExtRealtimeFundQueryResultMsg,
                    ZORRspCashExtRealtimeFundQueryResultMsg_VobMsgExtRealtimeQueryResultFund_v8)
    ZOR_CHECK_CLASS(ZORRspCashExternalInsTETransFundRespMsg,
                    ZORRspCashExternalInsTETransFundRespMsg_VobExternalInsTETransFundResp_v8)
    ZOR_CHECK_CLASS(ZORRspMarginExternalInsTETransFundRespMsg,
                    ZORRspMarginExternalInsTETransFundRespMsg_VobExternalInsTETransFundResp_v8)
    ZOR_CHECK_CLASS(ZORRspExtShareTransferResultMsg,
                    ZORRspExtShareTransferResultMsg_VobMsgExternalShareTransferResult_v8)
    ZOR_CHECK_CLASS(
        ZORRspExternalInsTETransCreditAmountRespMsg,
        ZORRspExternalInsTETransCreditAmountRespMsg_VobExternalInsTETransCreditAmountResp_v8)
    ZOR_CHECK_CLASS(
        ZORRspExternalInsTETransCrdbuyAmountRespMsg,
        ZORRspExternalInsTETransCrdbuyAmountRespMsg_VobExternalInsTETransCrdbuyAmountResp_v8)
    ZOR_CHECK_CLASS(ZORRspExtRepayResultOtherMsg,
                    ZORRspExtRepayResultOtherMsg_VobMsgExtRepayResult_v8)
}

// These three answers are checked over a default message, like the others, so no query has to be
// built first. What is tested is the link between getter, row and field; the values that a real
// answer carries are not covered here.
TEST(ResponseRows, CashQueryResults) {
    ZOR_CHECK_CLASS(ZORRspCashFundQueryResultMsg,
                    ZORRspCashFundQueryResultMsg_VobMsgExtQueryResultFundEx_v8)
    ZOR_CHECK_CLASS(ZORRspCashAssetQueryResultMsg,
                    ZORRspCashAssetQueryResultMsg_VobMsgExtQueryResultAssetEx_v8)
    ZOR_CHECK_CLASS(ZORRspCashMaxOrderQueryResultMsg,
                    ZORRspCashMaxOrderQueryResultMsg_VobMsgExtQueryMaxOrderQtyResult_v8)
}

}  // namespace response_rows_test
}  // namespace zovuv_ori
}  // namespace zor

#undef ZOR_CHECK_CLASS
