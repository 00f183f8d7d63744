#pragma once

// The request senders of one business client: every request of the application except cash
// orders and cash cancels (the order modes send those). Each sender is a row of the table
// below over the one path of request_frame.h; the cash trade-order query goes to the strategy
// chosen by the gateway's version.

#include <atomic>
#include <cstdint>
#include <memory>

#include "client/common/save_message_map.h"
#include "client/core/business/business_client_fixture.h"
#include "client/core/business/trade_order_query.h"
#include "client/dispatch/dispatch_services.h"
#include "zor_zovuv_ori/zor_error_code.h"
#include "zor_zovuv_ori/zor_req_messages.h"

namespace zor {
namespace zovuv_ori {

// How a row's request travels, besides its save slot. No rule exempts a request from the check
// of request_frame.h: whatever its row, a request a setter flagged is refused.
namespace sender_rule {
inline constexpr uint32_t kF = 0;                 // stamping writes the feature code only
inline constexpr uint32_t kTime = 1u << 0;        // the time field takes the current time stamp
inline constexpr uint32_t kOF = 1u << 1;          // stamping writes the order way first
inline constexpr uint32_t kSilent = 1u << 2;      // stamping writes no line
inline constexpr uint32_t kNoPrefix = 1u << 3;    // lines without "[id] [cust_id] "
inline constexpr uint32_t kTimePoints = 1u << 4;  // latency points "A1" and "A2"
// The answer is routed by the gateway's account family: the request leaves only when the
// gateway serves its family (request_frame.h, step 0).
inline constexpr uint32_t kCash = 1u << 5;
inline constexpr uint32_t kMargin = 1u << 6;
inline constexpr uint32_t kCancel = 1u << 7;  // orig_cl_ord_no 0 is refused
}  // namespace sender_rule

// Method, request class, save slot (0: not kept, the request carries the request id), rules.
// The slot is the map the dispatch finds the answer's request in: slot n is RequestCache n - 1.
#define ZOR_BUSINESS_SENDERS(S)                                                                   \
    S(ReqCashOrderQuery, ZORReqCashOrderQueryMsg, 1, kCash)                                       \
    S(ReqCashShareQuery, ZORReqCashShareQueryMsg, 2, kCash)                                       \
    S(ReqCashExternalInsTETransFundReq, ZORReqCashExternalInsTETransFundReqMsg, 0, kTime)         \
    S(ReqCashExtFundTransferOther, ZORReqCashExtFundTransferOtherMsg, 0, kTime | kOF)             \
    S(ReqCashExtQuerySecurityInfo, ZORReqCashExtQuerySecurityInfoMsg, 3, kF)                      \
    S(ReqCashFundQuery, ZORReqCashFundQueryMsg, 0, kF)                                            \
    S(ReqCashAssetQuery, ZORReqCashAssetQueryMsg, 0, kF)                                          \
    S(ReqCashTradeCollectQuery, ZORReqCashTradeCollectQueryMsg, 0, kF)                            \
    S(ReqCashMaxOrderQtyQuery, ZORReqCashMaxOrderQtyQueryMsg, 0, kOF)                             \
    S(ReqExtQueryETFInfo, ZORReqExtQueryETFInfoMsg, 4, kNoPrefix)                                 \
    S(ReqExtQueryETFComponentInfo, ZORReqExtQueryETFComponentInfoMsg, 5, kNoPrefix)               \
    S(ReqOpuQuery, ZORReqOpuQueryMsg, 0, kNoPrefix)                                               \
    S(ReqCashBankSecuritiesFundTransferOther, ZORReqCashBankSecuritiesFundTransferOtherMsg, 6,    \
      kOF)                                                                                        \
    S(ReqExtShareTransfer, ZORReqExtShareTransferMsg, 0, kOF | kNoPrefix)                         \
    S(ReqNewShareHitQuery, ZORReqNewShareHitQueryMsg, 7, kSilent)                                 \
    S(ReqMarginOrder, ZORReqMarginOrderMsg, 8, kTime | kOF | kSilent | kTimePoints | kMargin)     \
    S(ReqMarginExtRepay, ZORReqMarginExtRepayMsg, 10, kTime | kOF)                                \
    S(ReqMarginCancelOrder, ZORReqMarginCancelOrderMsg, 9, kTime | kOF | kMargin | kCancel)       \
    S(ReqMarginExternalInsTETransFundReq, ZORReqMarginExternalInsTETransFundReqMsg, 0, kTime)     \
    S(ReqMarginExtFundTransferOther, ZORReqMarginExtFundTransferOtherMsg, 0, kTime | kOF)         \
    S(ReqExternalInsTETransCreditAmountReq, ZORReqExternalInsTETransCreditAmountReqMsg, 0,        \
      kTime | kOF)                                                                                \
    S(ReqExternalInsTETransCrdbuyAmountReq, ZORReqExternalInsTETransCrdbuyAmountReqMsg, 0,        \
      kTime | kOF)                                                                                \
    S(ReqMarginShareQuery, ZORReqMarginShareQueryMsg, 11, kMargin)                                \
    S(ReqMarginTradingAvailableAmtQuery, ZORReqMarginTradingAvailableAmtQueryMsg, 0, kOF)         \
    S(ReqMarginOrderQuery, ZORReqMarginOrderQueryMsg, 12, kMargin)                                \
    S(ReqMarginTradeOrderQuery, ZORReqMarginTradeOrderQueryMsg, 13, kMargin)                      \
    S(ReqMarginFundQuery, ZORReqMarginFundQueryMsg, 0, kF)                                        \
    S(ReqExtQueryMarginUseable, ZORReqMarginExtQueryMarginUseableMsg, 0, kF)                      \
    S(ReqMarginExtQueryFundLiability, ZORReqMarginExtQueryFundLiabilityMsg, 0, kF)                \
    S(ReqMarginMaxOrderQtyQuery, ZORReqMarginMaxOrderQtyQueryMsg, 0, kF)                          \
    S(ReqMarginTradingAvailableQtyQuery, ZORReqMarginTradingAvailableQtyQueryMsg, 14, kF)         \
    S(ReqMarginExtQueryContractSpecifications, ZORReqMarginExtQueryContractSpecificationsMsg, 15, \
      kF)                                                                                         \
    S(ReqMarginExtQueryCreditAmount, ZORReqMarginExtQueryCreditAmountMsg, 0, kF)                  \
    S(ReqMarginExtQueryShareLiability, ZORReqMarginExtQueryShareLiabilityMsg, 16, kF)             \
    S(ReqMarginExtQueryMarginUnderlying, ZORReqMarginExtQueryMarginUnderlyingMsg, 17, kF)         \
    S(ReqCashOrderFlowQuery, ZORReqCashOrderFlowQueryMsg, 18, kF)                                 \
    S(ReqCashExtRealtimeFundQuery, ZORReqCashExtRealtimeFundQueryMsg, 0, kF)

class BusinessCommon : public BusinessClientFixture {
public:
    // Slot 0 is kept free: slot n is the map of RequestCache n - 1.
    static constexpr uint32_t kSaveSlots = 19;

    // `mode` 1 (gateway "V3.2.3.3" or later) sends the enhanced trade-order query; `param` is
    // borrowed and shared with the strategy.
    BusinessCommon(uint8_t mode, GeneralInitParam* param);
    // Requests still waiting for their answers are dropped with the maps.
    virtual ~BusinessCommon();

    // 0 when sent; kBasicFieldsError when refused; otherwise the send's code.
#define ZOR_DECLARE_SENDER(Method, Class, slot, rules) \
    ZORErrorCodeType Method(Class* msg, int64_t request_id);
    ZOR_BUSINESS_SENDERS(ZOR_DECLARE_SENDER)
#undef ZOR_DECLARE_SENDER
    ZORErrorCodeType ReqCashTradeOrderQuery(ZORReqCashTradeOrderQueryMsg* msg, int64_t request_id);
    // The platform-state subscription: nothing kept, the request id as client_seq_id.
    ZORErrorCodeType ReqSubsPlatFormState(int64_t request_id);

    // The map of a save slot (null for slot 0 and beyond the last).
    api::SaveMessageMap* GetSaveMap(uint32_t slot);
    // The dispatch's view: the senders' maps and the strategy's; null for the cash cancels
    // (the TE order mode keeps those).
    api::SaveMessageMap* GetMessageCache(RequestCache cache);
    TradeOrderQuery* GetTradeOrderQuery() { return trade_order_query_.get(); }
    // The number generated by the latest kept request (0 before the first).
    uint64_t zovuv_ori_key() const { return zovuv_ori_key_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> zovuv_ori_key_{0};
    std::unique_ptr<TradeOrderQuery> trade_order_query_;
    api::SaveMessageMap save_maps_[kSaveSlots];
};

}  // namespace zovuv_ori
}  // namespace zor
