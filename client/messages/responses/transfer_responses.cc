/*
 * Emits the destructors of the transfer, repayment and fund-query answer interfaces, and the
 * factories for five of them. Each factory line ties an interface to the converter class from the
 * header that implements it, so both names must change together.
 */
#include "client/messages/responses/transfer_responses.h"

namespace zor {
namespace zovuv_ori {

ZORRspCashBankSecuritiesFundTransferResultMsg::~ZORRspCashBankSecuritiesFundTransferResultMsg() =
    default;
ZORRspCashExtFundTransferResultOtherMsg::~ZORRspCashExtFundTransferResultOtherMsg() = default;
ZORRspMarginExtFundTransferResultOtherMsg::~ZORRspMarginExtFundTransferResultOtherMsg() = default;
ZORRspCashExtRealtimeFundQueryResultMsg::~ZORRspCashExtRealtimeFundQueryResultMsg() = default;
ZORRspCashExternalInsTETransFundRespMsg::~ZORRspCashExternalInsTETransFundRespMsg() = default;
ZORRspMarginExternalInsTETransFundRespMsg::~ZORRspMarginExternalInsTETransFundRespMsg() = default;
ZORRspExtShareTransferResultMsg::~ZORRspExtShareTransferResultMsg() = default;
ZORRspExternalInsTETransCreditAmountRespMsg::~ZORRspExternalInsTETransCreditAmountRespMsg() =
    default;
ZORRspExternalInsTETransCrdbuyAmountRespMsg::~ZORRspExternalInsTETransCrdbuyAmountRespMsg() =
    default;
ZORRspExtRepayResultOtherMsg::~ZORRspExtRepayResultOtherMsg() = default;

// The five answers named here are the ones the header declares with kByteForm; the margin,
// credit-amount, crdbuy-amount and repayment answers are declared with kNoByteForm and have no
// factory line. Keep the two places in step when an answer gains or loses its byte form.
ZOR_RSP_FACTORY(
    ZORRspCashBankSecuritiesFundTransferResultMsg,
    ZORRspCashBankSecuritiesFundTransferResultMsg_VobMsgCashBankSecuritiesFundTransferResult_v8)
ZOR_RSP_FACTORY(ZORRspCashExtFundTransferResultOtherMsg,
                ZORRspCashExtFundTransferResultOtherMsg_VobMsgExtFundTransferResult_v8)
ZOR_RSP_FACTORY(ZORRspCashExtRealtimeFundQueryResultMsg,
                ZORRspCashExtRealtimeFundQueryResultMsg_VobMsgExtRealtimeQueryResultFund_v8)
ZOR_RSP_FACTORY(ZORRspCashExternalInsTETransFundRespMsg,
                ZORRspCashExternalInsTETransFundRespMsg_VobExternalInsTETransFundResp_v8)
ZOR_RSP_FACTORY(ZORRspExtShareTransferResultMsg,
                ZORRspExtShareTransferResultMsg_VobMsgExternalShareTransferResult_v8)

}  // namespace zovuv_ori
}  // namespace zor
