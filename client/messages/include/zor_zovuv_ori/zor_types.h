/*
 * Forward-declares the API's public classes and defines the one struct they hand bytes over in.
 * Code that just passes pointers or references can include this header alone, without the full
 * class headers. One public class may stand for several wire messages: the journal tables list
 * classes named after the public class plus the wire type. Names must match their definitions
 * letter for letter, because a declaration under another spelling still compiles and simply names
 * a different class.
 */
#pragma once

#include <cstdint>

namespace zor {
namespace zovuv_ori {

// The bytes of a message as it travels, owned by the object it came from: what Serialize gives
// and Deserialize copies. For requests and responses it is one complete wire frame.
struct ZORSerializedMsg {
    // Byte count of data. Use it rather than a string length, since the struct promises no
    // terminating zero.
    uint32_t size = 0;
    // Copying the struct copies this pointer and not the bytes, and nothing here frees them, so
    // the source object must outlive each use.
    const char* data = nullptr;
};

// The API object, its callback interface and its settings.
class ZORZovuvORI;
// Incomplete here, like the classes below: calling a method, deriving from it or deleting through
// a pointer needs the full definition.
class ZORQuantHandler;
class ZORProperties;

// Session records.
class ZORLoginProperty;
class ZORCustomerInfo;
class ZORConnectionInfo;
class ClientFeatureCode;
class ZORRspErrorInfo;

// Requests.
class ZORReqCashAuctionOrderMsg;
class ZORReqCashCancelOrderMsg;
class ZORReqCashOrderQueryMsg;
class ZORReqCashShareQueryMsg;
class ZORReqCashExternalInsTETransFundReqMsg;
class ZORReqCashExtFundTransferOtherMsg;
// Covers three wire forms, plain (3000035), ETF (3000037) and enhanced (3000052); the journal
// prints all three through this one class.
class ZORReqCashTradeOrderQueryMsg;
class ZORReqCashExtQuerySecurityInfoMsg;
class ZORReqCashFundQueryMsg;
class ZORReqCashAssetQueryMsg;
class ZORReqCashTradeCollectQueryMsg;
class ZORReqCashMaxOrderQtyQueryMsg;
class ZORReqExtQueryETFInfoMsg;
class ZORReqExtQueryETFComponentInfoMsg;
class ZORReqOpuQueryMsg;
class ZORReqCashBankSecuritiesFundTransferOtherMsg;
class ZORReqExtShareTransferMsg;
class ZORReqNewShareHitQueryMsg;
class ZORReqMarginOrderMsg;
class ZORReqMarginExtRepayMsg;
class ZORReqMarginCancelOrderMsg;
class ZORReqMarginExternalInsTETransFundReqMsg;
class ZORReqMarginExtFundTransferOtherMsg;
class ZORReqExternalInsTETransCreditAmountReqMsg;
class ZORReqExternalInsTETransCrdbuyAmountReqMsg;
class ZORReqMarginShareQueryMsg;
class ZORReqMarginTradingAvailableAmtQueryMsg;
class ZORReqMarginOrderQueryMsg;
class ZORReqMarginTradeOrderQueryMsg;
class ZORReqMarginFundQueryMsg;
class ZORReqMarginMaxOrderQtyQueryMsg;
class ZORReqMarginTradingAvailableQtyQueryMsg;
class ZORReqMarginExtQueryMarginUseableMsg;
class ZORReqMarginExtQueryFundLiabilityMsg;
class ZORReqMarginExtQueryContractSpecificationsMsg;
class ZORReqMarginExtQueryCreditAmountMsg;
class ZORReqMarginExtQueryShareLiabilityMsg;
class ZORReqMarginExtQueryMarginUnderlyingMsg;
class ZORReqCashOrderFlowQueryMsg;
class ZORReqCashExtRealtimeFundQueryMsg;

// Returns.
class ZORRtnCashAuctionOrderMsg;
// Carries execution reports and also, under the return kinds, the status acknowledgement 2900001.
class ZORRtnMarginOrderMsg;
class ZORRtnCashRiskControlWarningMsg;
class ZORRtnPlatFormStatePushResultMsg;

// Order and cancel responses.
class ZORRspCashAuctionOrderMsg;
// Shares wire type 2900001 with the order response and the order return, so the type alone can't
// pick the class. The journal kind decides: 5 gives the order response, 6 gives this one.
class ZORRspCashCancelOrderMsg;
class ZORRspMarginOrderMsg;
class ZORRspMarginCancelOrderMsg;

// Transfer responses.
class ZORRspCashBankSecuritiesFundTransferResultMsg;
class ZORRspCashExtFundTransferResultOtherMsg;
class ZORRspMarginExtFundTransferResultOtherMsg;
class ZORRspCashExtRealtimeFundQueryResultMsg;
class ZORRspCashExternalInsTETransFundRespMsg;
class ZORRspMarginExternalInsTETransFundRespMsg;
class ZORRspExtShareTransferResultMsg;
class ZORRspExternalInsTETransCreditAmountRespMsg;
class ZORRspExternalInsTETransCrdbuyAmountRespMsg;
class ZORRspExtRepayResultOtherMsg;

// Information query results.
class ZORRspExtQueryResultETFInfoMsg;
class ZORRspExtQueryResultETFComponentInfoMsg;
class ZORRspNewShareHitQueryResultMsg;
class ZORRspOpuQueryResultMsg;

// Cash query results.
class ZORRspCashFundQueryResultMsg;
class ZORRspCashAssetQueryResultMsg;
class ZORRspCashMaxOrderQueryResultMsg;
class ZORRspCashOrderQueryResultMsg;
class ZORRspCashTradeOrderQueryResultMsg;
class ZORRspCashOrderFlowQueryResultMsg;
class ZORRspCashShareQueryResultMsg;
class ZORRspCashExtQueryResultSecurityInfoMsg;
class ZORRspCashCollectQueryResultMsg;

// Margin query results.
class ZORRspMarginFundQueryResultMsg;
class ZORRspMarginMaxOrderQueryResultMsg;
class ZORRspMarginOrderQueryResultMsg;
class ZORRspMarginShareQueryResultMsg;
class ZORRspMarginTradeOrderQueryResultMsg;
class ZORRspMarginQueryContractSpecificationsQueryResultMsg;
class ZORRspMarginQueryCreditAmountQueryResultMsg;
class ZORRspMarginQueryMarginUseableQueryResultMsg;
class ZORRspMarginUnderlyingQueryResultMsg;
class ZORRspMarginQueryFundLiabilityQueryResultMsg;
class ZORRspMarginQueryShareLiabilityQueryResultMsg;
class ZORRspMarginTradingPrivateAmoutQueryResultMsg;
class ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg;

}  // namespace zovuv_ori
}  // namespace zor
