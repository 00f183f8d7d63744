// The byte form of every response class with a factory: a received answer serialised, then
// deserialised into an object from NewMessage, reads the same; anything but one whole frame is
// refused and changes nothing; whatever frame is accepted reads safely.
#include <gtest/gtest.h>

#include <random>

#include "client/messages/responses/cash_query_results.h"
#include "client/messages/responses/order_responses.h"
#include "client/messages/responses/transfer_responses.h"
#include "tests/client/messages/rsp_byte_form_check.h"

namespace zor {
namespace zovuv_ori {
namespace byte_form_test {

using ::zor_test::ReadForeignFrames;

TEST(ResponseByteForm, EveryClassWithAFactoryRoundTrips) {
    ZOR_CHECK_BYTE_FORM(ZORRspCashAuctionOrderMsg,
                        ZORRspCashAuctionOrderMsg_VobMsgOrderStatusAck_v8)
    ZOR_CHECK_BYTE_FORM(ZORRspCashCancelOrderMsg, ZORRspCashCancelOrderMsg_VobMsgOrderStatusAck_v8)
    ZOR_CHECK_BYTE_FORM(ZORRspCashFundQueryResultMsg,
                        ZORRspCashFundQueryResultMsg_VobMsgExtQueryResultFundEx_v8)
    ZOR_CHECK_BYTE_FORM(
        ZORRspCashBankSecuritiesFundTransferResultMsg,
        ZORRspCashBankSecuritiesFundTransferResultMsg_VobMsgCashBankSecuritiesFundTransferResult_v8)
    ZOR_CHECK_BYTE_FORM(ZORRspExtShareTransferResultMsg,
                        ZORRspExtShareTransferResultMsg_VobMsgExternalShareTransferResult_v8)
    ZOR_CHECK_BYTE_FORM(ZORRspCashExternalInsTETransFundRespMsg,
                        ZORRspCashExternalInsTETransFundRespMsg_VobExternalInsTETransFundResp_v8)
    ZOR_CHECK_BYTE_FORM(ZORRspCashExtFundTransferResultOtherMsg,
                        ZORRspCashExtFundTransferResultOtherMsg_VobMsgExtFundTransferResult_v8)
    ZOR_CHECK_BYTE_FORM(ZORRspCashExtRealtimeFundQueryResultMsg,
                        ZORRspCashExtRealtimeFundQueryResultMsg_VobMsgExtRealtimeQueryResultFund_v8)
}

TEST(ResponseByteForm, ForeignFramesReadSafely) {
    std::mt19937 random(55);
    ReadForeignFrames<ZORRspCashAuctionOrderMsgImpl,
                      ZORRspCashAuctionOrderMsg_VobMsgOrderStatusAck_v8>(random);
    ReadForeignFrames<ZORRspCashFundQueryResultMsgImpl,
                      ZORRspCashFundQueryResultMsg_VobMsgExtQueryResultFundEx_v8>(random);
    ReadForeignFrames<ZORRspCashExtFundTransferResultOtherMsgImpl,
                      ZORRspCashExtFundTransferResultOtherMsg_VobMsgExtFundTransferResult_v8>(
        random);
}

}  // namespace byte_form_test
}  // namespace zovuv_ori
}  // namespace zor
