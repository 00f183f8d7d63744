#pragma once

// Security information query: the trading parameters of securities (previous close, price
// limits and tick, quantity limits and units, status flags), one record per security, in
// pages. Prices travel ×10000 and quantities ×100; the flags and status codes are carried
// as the gateway gives them.

#include <cstdint>

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway; query_index is rewritten by paging.
#define ZOR_ROWS_VobMsgExtQuerySecurityInfo_v8(F, G)                                  \
    ZOR_ROWS_QueryRequestHead(F, G) F(U16, market_id, MarketId, 96)                   \
        F(CharN<8>, security_id, SecurityId, 98) F(I64, query_index, QueryIndex, 106) \
            F(I64, return_num, ReturnNum, 114)
ZOR_QUERY_MESSAGE(VobMsgExtQuerySecurityInfo_v8, 3000045, 8, 106,
                  ZOR_ROWS_VobMsgExtQuerySecurityInfo_v8)

// One security: 207 bytes. security_status_rights is unsigned; the four flag characters are
// raw bytes.
#define ZOR_ROWS_VobSecurityInfoArray_v8(F, G)                        \
    F(U16, market_id, MarketId, 4)                                    \
    F(CharN<8>, security_id, SecurityId, 6)                           \
    F(CharN<40>, security_symbol, SecuritySymbol, 14)                 \
    F(U16, security_type, SecurityType, 54)                           \
    F(I64, prev_close_price, PrevClosePrice, 56)                      \
    F(I64, price_upper_limit, PriceUpperLimit, 64)                    \
    F(I64, price_lower_limit, PriceLowerLimit, 72)                    \
    F(I64, price_tick, PriceTick, 80)                                 \
    F(I64, buy_qty_lower_limit, BuyQtyLowerLimit, 88)                 \
    F(I64, sell_qty_lower_limit, SellQtyLowerLimit, 96)               \
    F(U8, day_trading, DayTrading, 104)                               \
    F(U8, has_price_limit, HasPriceLimit, 105)                        \
    F(U8, security_status, SecurityStatus, 106)                       \
    F(I64, market_buy_qty_upper_limit, MarketBuyQtyUpperLimit, 107)   \
    F(I64, market_buy_qty_lower_limit, MarketBuyQtyLowerLimit, 115)   \
    F(I64, market_sell_qty_upper_limit, MarketSellQtyUpperLimit, 123) \
    F(I64, market_sell_qty_lower_limit, MarketSellQtyLowerLimit, 131) \
    F(I64, buy_qty_upper_limit, BuyQtyUpperLimit, 139)                \
    F(I64, sell_qty_upper_limit, SellQtyUpperLimit, 147)              \
    F(U64, security_status_rights, SecurityStatusRights, 155)         \
    F(I64, buy_qty_unit, BuyQtyUnit, 163)                             \
    F(I64, sell_qty_unit, SellQtyUnit, 171)                           \
    F(I64, market_buy_qty_unit, MarketBuyQtyUnit, 179)                \
    F(I64, market_sell_qty_unit, MarketSellQtyUnit, 187)              \
    F(Char, no_profit, NoProfit, 195)                                 \
    F(Char, weighted_voting_rights, WeightedVotingRights, 196)        \
    F(Char, is_registration, IsRegistration, 197)                     \
    F(Char, is_vie, IsVie, 198)                                       \
    F(I64, single_collateral_ratio, SingleCollateralRatio, 199)
ZOR_WIRE_GROUP_RECORD_FILLED(VobSecurityInfoArray_v8)

// Gateway to client: one page. total_num is 32 bits wide here.
#define ZOR_ROWS_VobMsgExtQueryResultSecurityInfo_v8(F, G)           \
    ZOR_ROWS_QueryResultHead(F, G) F(I64, last_index, LastIndex, 90) \
        F(U32, total_num, TotalNum, 98) G(Group, VobSecurityInfoArray_v8, SecurityInfoArray, 102)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultSecurityInfo_v8,
                        ZOR_ROWS_VobMsgExtQueryResultSecurityInfo_v8)
class VobMsgExtQueryResultSecurityInfo_v8 final
    : ZOR_QUERY_BASES(VobMsgExtQueryResultSecurityInfo_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultSecurityInfo_v8, 3100045, 8, 90,
                             ZOR_ROWS_VobMsgExtQueryResultSecurityInfo_v8)

public:
    void AddSecurityInfoArrayRecord() { AddSecurityInfoArray(); }
    const char* SecurityInfoArrayToString(uint32_t i) { return PrintSecurityInfoArray(i); }
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetSecurityInfoArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobSecurityInfoArray_v8>();
    }
};

}  // namespace zor::vob
