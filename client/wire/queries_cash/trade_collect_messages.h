#pragma once

// Trade-collect query: the trade totals of an account, overall and one record per security.
// Prices and values are integers scaled by 10000, quantities by 100.

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. business_abstract_type always travels as 0.
#define ZOR_ROWS_VobMsgExtQueryTradeCollect_v8(F, G) \
    ZOR_ROWS_QueryRequestHead(F, G)                  \
    F(U16, market_id, MarketId, 96)                  \
    F(CharN<8>, security_id, SecurityId, 98)         \
    F(U8, business_type, BusinessType, 106)          \
    F(U8, business_abstract_type, BusinessAbstractType, 107)
ZOR_QUERY_MESSAGE(VobMsgExtQueryTradeCollect_v8, 3000009, 8, 92,
                  ZOR_ROWS_VobMsgExtQueryTradeCollect_v8)

// The trades of one security: 129 bytes.
#define ZOR_ROWS_VobTradeCollectArray_v8(F, G)                 \
    F(U8, business_type, BusinessType, 4)                      \
    F(CharN<8>, security_id, SecurityId, 5)                    \
    F(CharN<40>, security_symbol, SecuritySymbol, 13)          \
    F(U16, market_id, MarketId, 53)                            \
    F(CharN<12>, account_id, AccountId, 55)                    \
    F(I64, buy_avg_price, BuyAvgPrice, 67)                     \
    F(I64, buy_cum_qty, BuyCumQty, 75)                         \
    F(I64, buy_total_value_traded, BuyTotalValueTraded, 83)    \
    F(I64, sell_avg_price, SellAvgPrice, 91)                   \
    F(I64, sell_cum_qty, SellCumQty, 99)                       \
    F(I64, sell_total_value_traded, SellTotalValueTraded, 107) \
    F(I64, total_value_traded, TotalValueTraded, 115)          \
    F(CharN<4>, currency, Currency, 123)                       \
    F(U16, security_type, SecurityType, 127)
ZOR_WIRE_GROUP_RECORD_FILLED(VobTradeCollectArray_v8)

// Gateway to client: the totals over every security, then the group, which ends the body. No
// paging: one answer per query. The name has no "Msg".
#define ZOR_ROWS_VobExtQueryResultTradeCollect_v8(F, G)               \
    ZOR_ROWS_QueryResultHead(F, G)                                    \
    F(I64, all_buy_avg_price, AllBuyAvgPrice, 90)                     \
    F(I64, all_buy_cum_qty, AllBuyCumQty, 98)                         \
    F(I64, all_buy_total_value_traded, AllBuyTotalValueTraded, 106)   \
    F(I64, all_sell_avg_price, AllSellAvgPrice, 114)                  \
    F(I64, all_sell_cum_qty, AllSellCumQty, 122)                      \
    F(I64, all_sell_total_value_traded, AllSellTotalValueTraded, 130) \
    F(I64, all_total_value_traded, AllTotalValueTraded, 138)          \
    G(Group, VobTradeCollectArray_v8, TradeCollectArray, 146)
ZOR_WIRE_MESSAGE_LAYOUT(VobExtQueryResultTradeCollect_v8, ZOR_ROWS_VobExtQueryResultTradeCollect_v8)
class VobExtQueryResultTradeCollect_v8 final : ZOR_QUERY_BASES(VobExtQueryResultTradeCollect_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobExtQueryResultTradeCollect_v8, 3100009, 8, 134,
                             ZOR_ROWS_VobExtQueryResultTradeCollect_v8)

public:
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetTradeCollectArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobTradeCollectArray_v8>();
    }
};

}  // namespace zor::vob
