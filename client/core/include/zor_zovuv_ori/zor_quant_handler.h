#pragma once

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_rsp_error_info.h"

namespace zor {
namespace zovuv_ori {

class ZORCustomerInfo;
class ZORRtnPlatFormStatePushResultMsg;
class ZORRspCashAuctionOrderMsg;
class ZORRtnCashAuctionOrderMsg;
class ZORRspCashCancelOrderMsg;
class ZORRspCashOrderQueryResultMsg;
class ZORRspCashShareQueryResultMsg;
class ZORRspCashExternalInsTETransFundRespMsg;
class ZORRspCashExtFundTransferResultOtherMsg;
class ZORRspCashTradeOrderQueryResultMsg;
class ZORRspCashExtQueryResultSecurityInfoMsg;
class ZORRspCashFundQueryResultMsg;
class ZORRspCashAssetQueryResultMsg;
class ZORRspCashCollectQueryResultMsg;
class ZORRspCashMaxOrderQueryResultMsg;
class ZORRspExtQueryResultETFInfoMsg;
class ZORRspExtQueryResultETFComponentInfoMsg;
class ZORRspOpuQueryResultMsg;
class ZORRspCashBankSecuritiesFundTransferResultMsg;
class ZORRspExtShareTransferResultMsg;
class ZORRspNewShareHitQueryResultMsg;
class ZORRspMarginOrderMsg;
class ZORRtnMarginOrderMsg;
class ZORRspExtRepayResultOtherMsg;
class ZORRspMarginCancelOrderMsg;
class ZORRspMarginExternalInsTETransFundRespMsg;
class ZORRspMarginExtFundTransferResultOtherMsg;
class ZORRspExternalInsTETransCreditAmountRespMsg;
class ZORRspExternalInsTETransCrdbuyAmountRespMsg;
class ZORRspMarginShareQueryResultMsg;
class ZORRspMarginTradingPrivateAmoutQueryResultMsg;
class ZORRspMarginOrderQueryResultMsg;
class ZORRspMarginTradeOrderQueryResultMsg;
class ZORRspMarginFundQueryResultMsg;
class ZORRspMarginMaxOrderQueryResultMsg;
class ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg;
class ZORRspMarginQueryMarginUseableQueryResultMsg;
class ZORRspMarginQueryFundLiabilityQueryResultMsg;
class ZORRspMarginQueryContractSpecificationsQueryResultMsg;
class ZORRspMarginQueryCreditAmountQueryResultMsg;
class ZORRspMarginQueryShareLiabilityQueryResultMsg;
class ZORRspMarginUnderlyingQueryResultMsg;
class ZORRspCashOrderFlowQueryResultMsg;
class ZORRtnCashRiskControlWarningMsg;
class ZORRspCashExtRealtimeFundQueryResultMsg;

// What the library reports to the application: session events, answers, query results, order
// returns and pushes. Derive from it, override what you use and pass the object to the
// ZORZovuvORI constructor; keep it alive until that object is released. Every callback has an
// empty body here, so the library ships no code for this class.
//
// The order of the virtual functions below is the binary interface: never reorder them.
//
// Arguments live only during the call (copy a message with Serialize/Deserialize to keep it);
// the ZORCustomerInfo of OnLogin stays valid until the instance is released. Never delete
// them. Answers come on the receiving thread of the connection that brought them, session
// events on the thread that changed the session state; a callback that blocks delays every
// later message of its connection.
//
// Argument order differs by family: order and cancel responses and OnRspExtRepayResultOther
// pass (msg, error, request_id); transfers, OnRspCashExtRealtimeFundQueryResult and query
// results pass (msg, request_id, error), query results followed by is_last, which is true only
// on the last record the whole query delivers, over all its pages (the request's return_num is
// the most records in all, 0 for every record). A query the gateway refuses gives one call with
// an empty record, the error and is_last true. Two answers end without a flagged record: a
// credit-amount answer that reports more records than it holds (nothing more is asked for), and
// a page of a cash order or trade query whose error code ends the query (each of its records
// carries the error).
class ZOR_API ZORQuantHandler {
public:
    virtual ~ZORQuantHandler() {}

    // A customer logged in; also once per known customer after a recovered session. Called
    // from inside the first Login, the object is not logged in yet: requests and Logout answer
    // kNotLogin there (see zor_api.h).
    virtual void OnLogin(const ZORCustomerInfo* /*customer_info*/) {}
    virtual void OnLogout(const char* /*description*/) {}
    // The session dropped and is being recovered.
    virtual void OnRecovering(const char* /*description*/) {}
    virtual void OnRspSubsPlatFormState(const ZORRspErrorInfo* /*error*/, int64_t /*request_id*/) {}
    virtual void OnRtnPlatFormStatePushResult(const ZORRtnPlatFormStatePushResultMsg* /*msg*/) {}
    virtual void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg* /*msg*/,
                                       const ZORRspErrorInfo* /*error*/, int64_t /*request_id*/) {}
    virtual void OnRtnCashAuctionOrder(const ZORRtnCashAuctionOrderMsg* /*msg*/) {}
    virtual void OnRspCashCancelOrder(const ZORRspCashCancelOrderMsg* /*msg*/,
                                      const ZORRspErrorInfo* /*error*/, int64_t /*request_id*/) {}
    virtual void OnRspCashOrderQueryResult(const ZORRspCashOrderQueryResultMsg* /*msg*/,
                                           int64_t /*request_id*/, const ZORRspErrorInfo* /*error*/,
                                           bool /*is_last*/) {}
    virtual void OnRspCashShareQueryResult(const ZORRspCashShareQueryResultMsg* /*msg*/,
                                           int64_t /*request_id*/, const ZORRspErrorInfo* /*error*/,
                                           bool /*is_last*/) {}
    virtual void OnRspCashExternalInsTETransFundResp(
        const ZORRspCashExternalInsTETransFundRespMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/) {}
    virtual void OnRspCashExtFundTransferResultOther(
        const ZORRspCashExtFundTransferResultOtherMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/) {}
    virtual void OnRspCashTradeOrderQueryResult(const ZORRspCashTradeOrderQueryResultMsg* /*msg*/,
                                                int64_t /*request_id*/,
                                                const ZORRspErrorInfo* /*error*/,
                                                bool /*is_last*/) {}
    virtual void OnRspCashExtQueryResultSecurityInfo(
        const ZORRspCashExtQueryResultSecurityInfoMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspCashFundQueryResult(const ZORRspCashFundQueryResultMsg* /*msg*/,
                                          int64_t /*request_id*/, const ZORRspErrorInfo* /*error*/,
                                          bool /*is_last*/) {}
    virtual void OnRspCashAssetQueryResult(const ZORRspCashAssetQueryResultMsg* /*msg*/,
                                           int64_t /*request_id*/, const ZORRspErrorInfo* /*error*/,
                                           bool /*is_last*/) {}
    virtual void OnRspCashCollectQueryResult(const ZORRspCashCollectQueryResultMsg* /*msg*/,
                                             int64_t /*request_id*/,
                                             const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspCashMaxOrderQueryResult(const ZORRspCashMaxOrderQueryResultMsg* /*msg*/,
                                              int64_t /*request_id*/,
                                              const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspExtQueryResultETFInfo(const ZORRspExtQueryResultETFInfoMsg* /*msg*/,
                                            int64_t /*request_id*/,
                                            const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspExtQueryResultETFComponentInfo(
        const ZORRspExtQueryResultETFComponentInfoMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspOpuQueryResult(const ZORRspOpuQueryResultMsg* /*msg*/, int64_t /*request_id*/,
                                     const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspCashBankSecuritiesFundTransferResult(
        const ZORRspCashBankSecuritiesFundTransferResultMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/) {}
    virtual void OnRspExtShareTransferResult(const ZORRspExtShareTransferResultMsg* /*msg*/,
                                             int64_t /*request_id*/,
                                             const ZORRspErrorInfo* /*error*/) {}
    virtual void OnRspNewShareHitQueryResult(const ZORRspNewShareHitQueryResultMsg* /*msg*/,
                                             int64_t /*request_id*/,
                                             const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspMarginOrder(const ZORRspMarginOrderMsg* /*msg*/,
                                  const ZORRspErrorInfo* /*error*/, int64_t /*request_id*/) {}
    virtual void OnRtnMarginOrder(const ZORRtnMarginOrderMsg* /*msg*/) {}
    virtual void OnRspExtRepayResultOther(const ZORRspExtRepayResultOtherMsg* /*msg*/,
                                          const ZORRspErrorInfo* /*error*/,
                                          int64_t /*request_id*/) {}
    virtual void OnRspMarginCancelOrder(const ZORRspMarginCancelOrderMsg* /*msg*/,
                                        const ZORRspErrorInfo* /*error*/, int64_t /*request_id*/) {}
    virtual void OnRspMarginExternalInsTETransFundResp(
        const ZORRspMarginExternalInsTETransFundRespMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/) {}
    virtual void OnRspMarginExtFundTransferResultOther(
        const ZORRspMarginExtFundTransferResultOtherMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/) {}
    virtual void OnRspExternalInsTETransCreditAmountResp(
        const ZORRspExternalInsTETransCreditAmountRespMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/) {}
    virtual void OnRspExternalInsTETransCrdbuyAmountResp(
        const ZORRspExternalInsTETransCrdbuyAmountRespMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/) {}
    virtual void OnRspMarginShareQueryResult(const ZORRspMarginShareQueryResultMsg* /*msg*/,
                                             int64_t /*request_id*/,
                                             const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspMarginTradingPrivateAmoutQueryResult(
        const ZORRspMarginTradingPrivateAmoutQueryResultMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspMarginOrderQueryResult(const ZORRspMarginOrderQueryResultMsg* /*msg*/,
                                             int64_t /*request_id*/,
                                             const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspMarginTradeOrderQueryResult(
        const ZORRspMarginTradeOrderQueryResultMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspMarginFundQueryResult(const ZORRspMarginFundQueryResultMsg* /*msg*/,
                                            int64_t /*request_id*/,
                                            const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspMarginMaxOrderQueryResult(const ZORRspMarginMaxOrderQueryResultMsg* /*msg*/,
                                                int64_t /*request_id*/,
                                                const ZORRspErrorInfo* /*error*/,
                                                bool /*is_last*/) {}
    virtual void OnRspMarginQuerySecuritiesLendingPrivateAmountQueryResult(
        const ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg* /*msg*/,
        int64_t /*request_id*/, const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspMarginQueryMarginUseableQueryResult(
        const ZORRspMarginQueryMarginUseableQueryResultMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspMarginQueryFundLiabilityQueryResult(
        const ZORRspMarginQueryFundLiabilityQueryResultMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspMarginQueryContractSpecificationsQueryResult(
        const ZORRspMarginQueryContractSpecificationsQueryResultMsg* /*msg*/,
        int64_t /*request_id*/, const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    // One call per branch record of the answer. The query is not paged and no answer follows
    // the first: is_last is true on its last record only when the answer holds every matching
    // record (its last_index + 1 >= total_num); an answer that reports more matching records
    // than it carries ends without a flagged call.
    virtual void OnRspMarginQueryCreditAmountQueryResult(
        const ZORRspMarginQueryCreditAmountQueryResultMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspMarginQueryShareLiabilityQueryResult(
        const ZORRspMarginQueryShareLiabilityQueryResultMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspMarginUnderlyingQueryResult(
        const ZORRspMarginUnderlyingQueryResultMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {}
    virtual void OnRspCashOrderFlowQueryResult(const ZORRspCashOrderFlowQueryResultMsg* /*msg*/,
                                               int64_t /*request_id*/,
                                               const ZORRspErrorInfo* /*error*/, bool /*is_last*/) {
    }
    virtual void OnRtnCashRiskControlWarning(const ZORRtnCashRiskControlWarningMsg* /*msg*/) {}
    // One answer, no is_last.
    virtual void OnRspCashExtRealtimeFundQueryResult(
        const ZORRspCashExtRealtimeFundQueryResultMsg* /*msg*/, int64_t /*request_id*/,
        const ZORRspErrorInfo* /*error*/) {}
};

}  // namespace zovuv_ori
}  // namespace zor
