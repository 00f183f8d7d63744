#pragma once

// Share (position) query: the positions held in a customer's accounts, page by page. The
// request carries the account list right behind its head, so its own fields are found behind
// that group. Quantities are integers scaled by 100, prices and money amounts by 10000;
// realize_profit_loss is read by /100 on the public side, as the peers have it.

#include <cstdint>

#include "client/wire/queries_cash/account_id_array.h"
#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway, from the cash and the margin side. share_unit travels as spaces.
#define ZOR_ROWS_VobMsgExtQueryShareEx_v8(F, G)        \
    ZOR_ROWS_QueryRequestHead(F, G)                    \
    G(Group, VobAccountIDArray_v8, AccountIDArray, 96) \
    F(U8, business_type, BusinessType, 100)            \
    F(U16, market_id, MarketId, 101)                   \
    F(CharN<8>, security_id, SecurityId, 103)          \
    F(I64, query_index, QueryIndex, 111)               \
    F(I64, return_num, ReturnNum, 119)                 \
    F(CharN<20>, share_unit, ShareUnit, 127)
ZOR_QUERY_MESSAGE(VobMsgExtQueryShareEx_v8, 3000017, 8, 131, ZOR_ROWS_VobMsgExtQueryShareEx_v8)

// One position: 238 bytes while extra_info is empty; the four fields behind it move with it.
#define ZOR_ROWS_VobShareArrayEx_v8(F, G)               \
    F(CharN<8>, security_id, SecurityId, 4)             \
    F(CharN<40>, security_symbol, SecuritySymbol, 12)   \
    F(U16, market_id, MarketId, 52)                     \
    F(CharN<12>, account_id, AccountId, 54)             \
    F(I64, init_qty, InitQty, 66)                       \
    F(I64, leaves_qty, LeavesQty, 74)                   \
    F(I64, available_qty, AvailableQty, 82)             \
    F(I64, profit_loss, ProfitLoss, 90)                 \
    F(I64, market_value, MarketValue, 98)               \
    F(I64, cost_price, CostPrice, 106)                  \
    F(I64, last_price, LastPrice, 114)                  \
    F(U16, security_type, SecurityType, 122)            \
    F(I64, stock_buy, StockBuy, 124)                    \
    F(I64, stock_sale, StockSale, 132)                  \
    F(CharN<16>, fund_account_id, FundAccountId, 140)   \
    F(CharN<10>, branch_id, BranchId, 156)              \
    F(I64, etf_redemption_qty, EtfRedemptionQty, 166)   \
    F(I64, realize_profit_loss, RealizeProfitLoss, 174) \
    F(I64, first_day_pos, FirstDayPos, 182)             \
    F(String, extra_info, ExtraInfo, 190)               \
    F(I64, buy_cost, BuyCost, 194)                      \
    F(I64, buy_cost_price, BuyCostPrice, 202)           \
    F(I64, buy_profit_loss, BuyProfitLoss, 210)         \
    F(CharN<20>, share_unit, ShareUnit, 218)
ZOR_WIRE_GROUP_RECORD_FILLED(VobShareArrayEx_v8)

// Gateway to client: one page of positions; the group ends the body.
#define ZOR_ROWS_VobMsgExtQueryResultShareEx_v8(F, G) \
    ZOR_ROWS_QueryResultPageHead(F, G)                \
    G(Group, VobShareArrayEx_v8, ShareArrayEx, 106)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultShareEx_v8, ZOR_ROWS_VobMsgExtQueryResultShareEx_v8)
class VobMsgExtQueryResultShareEx_v8 final : ZOR_QUERY_BASES(VobMsgExtQueryResultShareEx_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultShareEx_v8, 3100017, 8, 94,
                             ZOR_ROWS_VobMsgExtQueryResultShareEx_v8)

public:
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetShareArrayExPresentCount() const {
        return PresentRecordCount<Layout::k_VobShareArrayEx_v8>();
    }
};

}  // namespace zor::vob
