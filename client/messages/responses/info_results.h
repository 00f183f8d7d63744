/*
 * Turns four row lists into result classes and the converters that fill them from wire messages.
 * Each list feeds both ZOR_RSP_IMPL_CLASS and its converter, so accessors, printing and wire reads
 * stay in step when a row is edited. H rows give every callback of an answer the same value, while
 * R rows follow the cursor; in the component result this repeats the ETF's own identity beside
 * each component. The two ETF converters and the new-share one come whole from macros. The OPU
 * converter is written out because it decides for itself which record ends the answer.
 */
#pragma once

// Results of the ETF information, ETF component, new-share hit and OPU queries, one callback per
// record. The first three are paged (total_num is 32 bits wide in the component and new-share
// answers, 64 in the ETF one); the OPU result is one answer, its last record flagged.

#include "client/messages/framework/response.h"
#include "client/wire/queries_info/etf_component_info_messages.h"
#include "client/wire/queries_info/etf_info_messages.h"
#include "client/wire/queries_info/new_share_hit_messages.h"
#include "client/wire/queries_info/opu_query_messages.h"
#include "zor_zovuv_ori/zor_rsp_info_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, print form and field, in slot order. R: the record at the cursor; H: the message.
// Ratios travel x 100000 and print with 5 decimals.
#define ZOR_RSP_ROWS_ZORRspExtQueryResultETFInfoMsg(H, R, N, X)                                    \
    R(Value<uint16_t>,  MarketId,                  Int,    market_id,            market_id)        \
    R(Text<8>,          SecurityId,                Text,   security_id,          security_id)      \
    R(Text<40>,         SecuritySymbol,            Text,   security_symbol,      security_symbol)  \
    R(Value<uint16_t>,  SecurityType,              Int,    security_type,        security_type)    \
    R(Value<uint8_t>,   PrType,                    Int,    pr_type,              pr_type)          \
    R(Value<bool>,      IsPdBroker,                Int,    is_pd_broker,         is_pd_broker)     \
    R(Value<bool>,      IsPurchase,                Int,    is_purchase,          is_purchase)      \
    R(Value<bool>,      IsRedemption,              Int,    is_redemption,        is_redemption)    \
    R(Fixed<2>,         PurchaseRedemptionUnit,    Fixed2, purchase_redemption_unit,               \
      purchase_redemption_unit)                                                                    \
    R(Fixed<4>,         EstimateCashComponent,     Fixed4, estimate_cash_component,                \
      estimate_cash_component)                                                                     \
    R(Fixed<5>,         MaxCashRatio,              Fixed5, max_cash_ratio,       max_cash_ratio)   \
    R(Value<int64_t>,   TotalRecordNum,            Int,    total_record_num,     total_record_num) \
    R(Fixed<4>,         Nav,                       Fixed4, nav,                  nav)              \
    R(Fixed<4>,         NavPerCu,                  Fixed4, nav_per_cu,           nav_per_cu)       \
    R(Fixed<2>,         PurchaseLimitPerUser,      Fixed2, purchase_limit_per_user,                \
      purchase_limit_per_user)                                                                     \
    R(Fixed<2>,         RedemptionLimitPerUser,    Fixed2, redemption_limit_per_user,              \
      redemption_limit_per_user)                                                                   \
    R(Fixed<2>,         NetPurchaseLimitPerUser,   Fixed2, net_purchase_limit_per_user,            \
      net_purchase_limit_per_user)                                                                 \
    R(Fixed<2>,         NetRedemptionLimitPerUser, Fixed2, net_redemption_limit_per_user,          \
      net_redemption_limit_per_user)

// H: the ETF; R: the component at the cursor. pr_type follows the group.
#define ZOR_RSP_ROWS_ZORRspExtQueryResultETFComponentInfoMsg(H, R, N, X)                           \
    H(Value<uint16_t>,  MarketId,                  Int,    market_id,            market_id)        \
    H(Text<8>,          SecurityId,                Text,   security_id,          security_id)      \
    H(Text<40>,         SecuritySymbol,            Text,   security_symbol,      security_symbol)  \
    R(Value<uint16_t>,  ComponentMarketId,         Int,    component_market_id,  component_market_id) \
    R(Text<8>,          ComponentSecurityId,       Text,   component_security_id,                  \
      component_security_id)                                                                       \
    R(Text<40>,         ComponentSecuritySymbol,   Text,   component_security_symbol,              \
      component_security_symbol)                                                                   \
    R(Value<uint8_t>,   SubstituteFlag,            Int,    substitute_flag,      substitute_flag)  \
    R(Fixed<5>,         PremiumRatio,              Fixed5, premium_ratio,        premium_ratio)    \
    R(Fixed<5>,         RedemptionPremiumRatio,    Fixed5, redemption_premium_ratio,               \
      redemption_premium_ratio)                                                                    \
    R(Fixed<2>,         ComponentShareQty,         Fixed2, component_share_qty,  component_share_qty) \
    R(Fixed<4>,         PurchaseCashSubstitute,    Fixed4, purchase_cash_substitute,               \
      purchase_cash_substitute)                                                                    \
    R(Fixed<4>,         RedemptionCashSubstitute,  Fixed4, redemption_cash_substitute,             \
      redemption_cash_substitute)                                                                  \
    H(Value<uint8_t>,   PrType,                    Int,    pr_type,              pr_type)

// Only cust_id and extra_data come from the head. The fund account and the account are R rows, so
// one answer can hold hits of several accounts of a customer; reading them from the head would
// give every record the same account. extra_data stands between record rows because the list keeps
// slot order, not because it belongs to a record. security_type is text here, though it is an
// integer in the ETF list. Quantities are scaled by 100 and money by 10000: a hit_qty of 50000
// reads 500.00, a price of 123400 reads 12.3400 and a hit_value of 61700000 reads 6170.0000. The
// value is read, not multiplied out.
#define ZOR_RSP_ROWS_ZORRspNewShareHitQueryResultMsg(H, R, N, X)                                   \
    H(Text<16>,         CustId,                    Text,   cust_id,              cust_id)          \
    R(Text<16>,         FundAccountId,             Text,   fund_account_id,      fund_account_id)  \
    R(Text<12>,         AccountId,                 Text,   account_id,           account_id)       \
    H(Text<1000>,       ExtraData,                 Text,   extra_data,           extra_data)       \
    R(Text<10>,         BranchId,                  Text,   branch_id,            branch_id)        \
    R(Value<int64_t>,   TradeDate,                 Int,    trade_date,           trade_date)       \
    R(Text<8>,          SecurityId,                Text,   security_id,          security_id)      \
    R(Text<40>,         SecuritySymbol,            Text,   security_symbol,      security_symbol)  \
    R(Value<uint16_t>,  MarketId,                  Int,    market_id,            market_id)        \
    R(Text<5>,          SecurityType,              Text,   security_type,        security_type)    \
    R(Fixed<4>,         Price,                     Fixed4, price,                price)            \
    R(Value<int64_t>,   HitDate,                   Int,    hit_date,             hit_date)         \
    R(Fixed<2>,         HitQty,                    Fixed2, hit_qty,              hit_qty)          \
    R(Fixed<4>,         HitValue,                  Fixed4, hit_value,            hit_value)        \
    R(Value<int64_t>,   PayDate,                   Int,    pay_date,             pay_date)         \
    R(Fixed<2>,         PayQty,                    Fixed2, pay_qty,              pay_qty)          \
    R(Fixed<4>,         PayValue,                  Fixed4, pay_value,            pay_value)        \
    R(Fixed<2>,         GiveUpQty,                 Fixed2, give_up_qty,          give_up_qty)      \
    R(Fixed<2>,         LastQty,                   Fixed2, last_qty,             last_qty)         \
    R(Fixed<4>,         FrozenValue,               Fixed4, frozen_value,         frozen_value)

// The account, market and branch come from the head and are repeated with each OPU record. No row
// is Fixed, so no number here is scaled: opu_id and platform_id pass as the integers on the wire.
// server_port is text in spite of its name, and like biz_list and target_comp_id it is handed over
// as one string; splitting any list inside it is left to the caller.
#define ZOR_RSP_ROWS_ZORRspOpuQueryResultMsg(H, R, N, X)                                           \
    H(Text<12>,         AccountId,                 Text,   account_id,           account_id)       \
    H(Value<uint16_t>,  MarketId,                  Int,    market_id,            market_id)        \
    H(Text<10>,         BranchId,                  Text,   branch_id,            branch_id)        \
    R(Value<uint16_t>,  OpuId,                     Int,    opu_id,               opu_id)           \
    R(Text<1000>,       ServerPort,                Text,   server_port,          server_port)      \
    R(Value<uint16_t>,  PlatformId,                Int,    platform_id,          platform_id)      \
    R(Text<1000>,       BizList,                   Text,   biz_list,             biz_list)         \
    R(Text<1000>,       TargetCompId,              Text,   target_comp_id,       target_comp_id)
// clang-format on

ZOR_RSP_IMPL_CLASS(ZORRspExtQueryResultETFInfoMsg, ZOR_RSP_ROWS_ZORRspExtQueryResultETFInfoMsg,
                   kByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspExtQueryResultETFComponentInfoMsg,
                   ZOR_RSP_ROWS_ZORRspExtQueryResultETFComponentInfoMsg, kByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspNewShareHitQueryResultMsg, ZOR_RSP_ROWS_ZORRspNewShareHitQueryResultMsg,
                   kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspOpuQueryResultMsg, ZOR_RSP_ROWS_ZORRspOpuQueryResultMsg, kByteForm)

ZOR_RSP_CONVERTER_CLASS(ZORRspExtQueryResultETFInfoMsg, VobMsgExtQueryResultETFInfo_v8,
                        ZOR_RSP_ROWS_ZORRspExtQueryResultETFInfoMsg)
ZOR_RSP_CONVERTER_CLASS(ZORRspExtQueryResultETFComponentInfoMsg,
                        VobMsgExtQueryResultETFComponentInfo_v8,
                        ZOR_RSP_ROWS_ZORRspExtQueryResultETFComponentInfoMsg)
ZOR_RSP_CURSOR_CONVERTER_CLASS(ZORRspNewShareHitQueryResultMsg, VobMsgNewShareHitQueryResult_v8,
                               ZOR_RSP_ROWS_ZORRspNewShareHitQueryResultMsg)

// One answer, not paged: its final record is its last, whatever return_num.
class ZORRspOpuQueryResultMsg_VobMsgOpuQueryResult_v8 final
    : public msg::ResultView<ZORRspOpuQueryResultMsg_VobMsgOpuQueryResult_v8,
                             ZORRspOpuQueryResultMsgImpl, vob::VobMsgOpuQueryResult_v8> {
public:
    using ResultView::ResultView;
    // Expands the list into the getters that read the wire message, the same list the result class
    // was built from. Only the end-of-answer rule below is the class's own: IsFinal leaves its
    // argument unnamed and asks IsLast, so a record flagged last ends the answer whether
    // return_num is 3 or 0, and an unflagged one does not end it even when return_num has been
    // reached. IsFinal carries no override keyword, so a changed name or parameter type would not
    // be reported here as a failed override; keep its signature as it is.
    ZOR_RSP_READS(ZOR_RSP_ROWS_ZORRspOpuQueryResultMsg)
    bool IsFinal(int64_t /*return_num*/) { return IsLast(); }
};

}  // namespace zovuv_ori
}  // namespace zor
