#pragma once

// The dispatch table of the gateway connection: one row per message type MessageHandlerExt
// takes, keyed by msg_type. The rows are listed once, below; the function of a row is
// registered by the file that defines it, so a family of messages is added in its own file:
//
//     namespace zor::zovuv_ori {
//     void DealVobMsgOrderStatusAck_v8(MessageHandlerExt& handler, const char* data,
//                                      uint32_t len) { ... }
//     ZOR_DISPATCH_ROW(2900001, DealVobMsgOrderStatusAck_v8)
//     }
//
// A listed row whose function is not registered yet takes its messages and does nothing; a type
// that is not listed is an unknown message. Registration runs while the library loads, before
// any message can arrive, and a row takes one function: a second one, or a function whose name
// is not the row's, is refused and counted (RefusedRegistrations).

#include <cstddef>
#include <cstdint>

// The rows: msg_type, the wire class it is read with, the delivery function.
// clang-format off
#define ZOR_DISPATCH_TYPES(X)                                                                        \
    X(2001015, VobMsgCashAuctionTradeER_v8, DealVobMsgCashAuctionTradeER_v8)                         \
    X(2002015, VobMsgRepoAuctionTradeER_v8, DealVobMsgRepoAuctionTradeER_v8)                         \
    X(2003015, VobMsgBondDistributionTradeER_v8, DealVobMsgBondDistributionTradeER_v8)               \
    X(2012015, VobMsgETFRedemptionTradeER_v8, DealVobMsgETFRedemptionTradeER_v8)                     \
    X(2097015, VobMsgTibAfterHourAuctionTradeER_v8, DealVobMsgTibAfterHourAuctionTradeER_v8)         \
    X(2099015, VobMsgCreditTradeER_v8, DealVobMsgCreditTradeER_v8)                                   \
    X(2101015, VobMsgMarginRepayTradeER_v8, DealVobMsgMarginRepayTradeER_v8)                         \
    X(2900001, VobMsgOrderStatusAck_v8, DealVobMsgOrderStatusAck_v8)                                 \
    X(3100001, VobMsgExtQueryMaxOrderQtyResult_v8, DealVobMsgExtQueryMaxOrderQtyResult_v8)           \
    X(3100002, VobMsgExtQueryResultOrder_v8, DealVobMsgExtQueryResultOrder_v8)                       \
    X(3100003, VobMsgExtQueryResultTradeOrder_v8, DealVobMsgExtQueryResultTradeOrder_v8)             \
    X(3100009, VobExtQueryResultTradeCollect_v8, DealVobExtQueryResultTradeCollect_v8)               \
    X(3100014, VobMsgExtQueryResultFund_v8, DealVobMsgExtQueryResultFund_v8)                         \
    X(3100017, VobMsgExtQueryResultShareEx_v8, DealVobMsgExtQueryResultShareEx_v8)                   \
    X(3100033, VobMsgExtQueryResultFundEx_v8, DealVobMsgExtQueryResultFundEx_v8)                     \
    X(3100037, VobMsgETFQueryResultTradeOrder_v8, DealVobMsgETFQueryResultTradeOrder_v8)             \
    X(3100039, VobMsgExtRealtimeQueryResultFund_v8, DealVobMsgExtRealtimeQueryResultFund_v8)         \
    X(3100045, VobMsgExtQueryResultSecurityInfo_v8, DealVobMsgExtQueryResultSecurityInfo_v8)         \
    X(3100046, VobMsgExtQueryResultAssetEx_v8, DealVobMsgExtQueryResultAssetEx_v8)                   \
    X(3100052, VobMsgExtQueryResultTradeOrderEnhanceEx_v8,                                           \
      DealVobMsgExtQueryResultTradeOrderEnhanceEx_v8)                                                \
    X(3100053, VobMsgExtQueryResultETFInfo_v8, DealVobMsgExtQueryResultETFInfo_v8)                   \
    X(3100054, VobMsgExtQueryResultETFComponentInfo_v8, DealVobMsgExtQueryResultETFComponentInfo_v8) \
    X(3100055, VobMsgNewShareHitQueryResult_v8, DealVobMsgNewShareHitQueryResult_v8)                 \
    X(3100058, VobMsgOpuQueryResult_v8, DealVobMsgOpuQueryResult_v8)                                 \
    X(3100060, VobMsgFPGASecurityInfoQueryResult_v8, OnFPGASecurityInfoQueryResult)                  \
    X(3100061, VobMsgFPGAAccountInfoQueryResult_v8, OnFPGAAccountInfoQueryResult)                    \
    X(3100101, VobMsgExtQueryResultContractSpecifications_v8,                                        \
      DealVobMsgExtQueryResultContractSpecifications_v8)                                             \
    X(3100102, VobMsgExtQueryResultCreditAmount_v8, DealVobMsgExtQueryResultCreditAmount_v8)         \
    X(3100103, VobMsgExtQueryResultMarginUseable_v8, DealVobMsgExtQueryResultMarginUseable_v8)       \
    X(3100107, VobMsgExtQueryResultFundLiability_v8, DealVobMsgExtQueryResultFundLiability_v8)       \
    X(3100108, VobMsgExtQueryResultShareLiability_v8, DealVobMsgExtQueryResultShareLiability_v8)     \
    X(3100119, VobMsgExtQueryResultMarginUnderlying_v8, DealVobMsgExtQueryResultMarginUnderlying_v8) \
    X(3100128, VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8,                                \
      DealVobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8)                                     \
    X(3100129, VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8,                            \
      DealVobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8)                                 \
    X(3101006, VobMsgExtQueryResultOrderFlow_v8, DealVobMsgExtQueryResultOrderFlow_v8)               \
    X(8000006, VobMsgBizRejection_v8, DealVobMsgBizRejection_v8)                                     \
    X(8000010, VobMsgExtFundTransferResult_v8, DealVobMsgExtFundTransferResult_v8)                   \
    X(8000014, VobMsgCustLoginResp_v8, OnCustLoginResp)                                              \
    X(8000021, VobMsgExternalShareTransferResult_v8, DealVobMsgExternalShareTransferResult_v8)       \
    X(8000023, VobMsgSubscriptMsgResult_v8, OnSubscriptMsgResult)                                    \
    X(8000033, VobExternalInsTETransCreditAmountResp_v8,                                             \
      DealVobExternalInsTETransCreditAmountResp_v8)                                                  \
    X(8000035, VobExternalInsTETransCrdbuyAmountResp_v8,                                             \
      DealVobExternalInsTETransCrdbuyAmountResp_v8)                                                  \
    X(8000041, VobMsgRiskControlWarning_v8, DealVobMsgRiskControlWarning_v8)                         \
    X(8000045, VobMsgCashBankSecuritiesFundTransferResult_v8,                                        \
      DealVobMsgCashBankSecuritiesFundTransferResult_v8)                                             \
    X(8000107, VobMsgExtRepayResult_v8, DealVobMsgExtRepayResult_v8)                                 \
    X(8100002, VobExternalInsTETransFundResp_v8, DealVobExternalInsTETransFundResp_v8)               \
    X(8100024, VobMsgVOBVersionQueryResult_v8, OnVOBVersionQueryResult)                              \
    X(8100025, VobMsgVobConfigInfoResult_v8, OnVobConfigInfoResult)                                  \
    X(8100037, VobMsgPlatformStateSubscribeResult_v8, DealVobMsgPlatformStateSubscribeResult_v8)     \
    X(8100038, VobMsgPlatformStatePush_v8, DealVobMsgPlatformStatePush_v8)
// clang-format on

namespace zor {
namespace zovuv_ori {

class MessageHandlerExt;

// A delivery function: `data` is one whole frame of the row's type (header and tail included,
// at least as long as its body_length says), valid only during the call.
using DealFunc = void (*)(MessageHandlerExt& handler, const char* data, uint32_t len);

struct DispatchRow {
    uint32_t msg_type;
    const char* wire_class;
    const char* deal_name;
    DealFunc deal;  // null until registered
};

namespace dispatch_table {

// The row of `msg_type`, or null when the type is not listed.
const DispatchRow* Find(uint32_t msg_type);
// Gives the row of `msg_type` its function; `deal_name` must be the row's. True when taken.
bool Register(uint32_t msg_type, const char* deal_name, DealFunc deal);
uint32_t RefusedRegistrations();

uint32_t RowCount();
const DispatchRow& RowAt(uint32_t i);

// Tests: puts `deal` in the row of a listed type and returns what was there. Only while no
// message is being delivered.
DealFunc ReplaceForTest(uint32_t msg_type, DealFunc deal);

}  // namespace dispatch_table
}  // namespace zovuv_ori
}  // namespace zor

// Registers `function` (declared in the enclosing namespace zor::zovuv_ori) as the delivery of
// `msg_type`, while the library loads.
#define ZOR_DISPATCH_ROW(msg_type, function)                                                 \
    namespace {                                                                              \
    [[maybe_unused]] const bool zor_dispatch_row_##function =                                \
        ::zor::zovuv_ori::dispatch_table::Register(msg_type, #function, &function);          \
    }
