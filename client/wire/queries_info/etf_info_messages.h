#pragma once

// ETF information query: the purchase and redemption parameters of ETFs, one record per ETF,
// in pages. Quantities travel ×100, amounts and prices ×10000, ratios ×100000.

#include <cstdint>

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. pr_type is signed on the wire and prints so.
#define ZOR_ROWS_VobMsgExtQueryETFInfo_v8(F, G)                                       \
    ZOR_ROWS_QueryRequestHead(F, G) F(U16, market_id, MarketId, 96)                   \
        F(CharN<8>, security_id, SecurityId, 98) F(I64, query_index, QueryIndex, 106) \
            F(I64, return_num, ReturnNum, 114) F(I8, pr_type, PrType, 122)
ZOR_QUERY_MESSAGE(VobMsgExtQueryETFInfo_v8, 3000053, 8, 107, ZOR_ROWS_VobMsgExtQueryETFInfo_v8)

// One ETF: 136 bytes.
#define ZOR_ROWS_VobETFInfoArray_v8(F, G)                             \
    F(U16, market_id, MarketId, 4)                                    \
    F(CharN<8>, security_id, SecurityId, 6)                           \
    F(CharN<40>, security_symbol, SecuritySymbol, 14)                 \
    F(U16, security_type, SecurityType, 54)                           \
    F(I8, pr_type, PrType, 56)                                        \
    F(U8, is_pd_broker, IsPdBroker, 57)                               \
    F(U8, is_purchase, IsPurchase, 58)                                \
    F(U8, is_redemption, IsRedemption, 59)                            \
    F(I64, purchase_redemption_unit, PurchaseRedemptionUnit, 60)      \
    F(I64, estimate_cash_component, EstimateCashComponent, 68)        \
    F(I32, max_cash_ratio, MaxCashRatio, 76)                          \
    F(I64, total_record_num, TotalRecordNum, 80)                      \
    F(I64, nav, Nav, 88)                                              \
    F(I64, nav_per_cu, NavPerCu, 96)                                  \
    F(I64, purchase_limit_per_user, PurchaseLimitPerUser, 104)        \
    F(I64, redemption_limit_per_user, RedemptionLimitPerUser, 112)    \
    F(I64, net_purchase_limit_per_user, NetPurchaseLimitPerUser, 120) \
    F(I64, net_redemption_limit_per_user, NetRedemptionLimitPerUser, 128)
ZOR_WIRE_GROUP_RECORD_FILLED(VobETFInfoArray_v8)

// Gateway to client: one page; the group ends the body.
#define ZOR_ROWS_VobMsgExtQueryResultETFInfo_v8(F, G) \
    ZOR_ROWS_QueryResultPageHead(F, G) G(Group, VobETFInfoArray_v8, ETFInfoArray, 106)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultETFInfo_v8, ZOR_ROWS_VobMsgExtQueryResultETFInfo_v8)
class VobMsgExtQueryResultETFInfo_v8 final : ZOR_QUERY_BASES(VobMsgExtQueryResultETFInfo_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultETFInfo_v8, 3100053, 8, 94,
                             ZOR_ROWS_VobMsgExtQueryResultETFInfo_v8)

public:
    void AddETFInfoArrayRecord() { AddETFInfoArray(); }
    const char* ETFInfoArrayToString(uint32_t i) { return PrintETFInfoArray(i); }
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetETFInfoArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobETFInfoArray_v8>();
    }
};

}  // namespace zor::vob
