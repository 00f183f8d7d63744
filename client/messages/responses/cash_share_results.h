/*
 * Describes three cash query results as row lists and turns each list into classes. A list is
 * expanded twice: ZOR_RSP_IMPL_CLASS builds the result class from it, and a converter macro builds
 * the class that answers the same accessors from the wire message, so one edited row changes both
 * sides. In a row the fourth column is the exposed name and the fifth the wire field, which may
 * differ, as for security_status. Row order is slot order, so moving a row is not cosmetic. The
 * share result pairs kByteForm with the plain converter, the other two pair kNoByteForm with the
 * cursor converter; change such a pair together.
 */
#pragma once

// Results of the cash position (share), security-information and trade-collect queries, one
// callback per record. The share and security-information results are paged; the trade
// collect comes in one answer, its last record flagged.

#include "client/messages/framework/response.h"
#include "client/messages/responses/query_result_rows.h"
#include "client/wire/queries_cash/share_query_messages.h"
#include "client/wire/queries_cash/trade_collect_messages.h"
#include "client/wire/queries_info/security_info_messages.h"
#include "zor_zovuv_ori/zor_rsp_cash_list_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, print form and field, in slot order. R: the record at the cursor; H: the message
// head.
#define ZOR_RSP_ROWS_ZORRspCashShareQueryResultMsg(H, R, N, X)                                     \
    ZOR_RSP_ROWS_ShareRecordFront(H, R, N, X)                                                      \
    R(Fixed<2>,         EtfRedemptionQty,         Fixed2, etf_redemption_qty,   etf_redemption_qty) \
    ZOR_RSP_ROWS_ShareRecordBack(H, R, N, X)

// security_status is the record's status and rights word (its status byte is not exposed).
// price_tick prints like every price: rounded at the fourth decimal, the sign kept when a
// negative tick rounds to 0.
#define ZOR_RSP_ROWS_ZORRspCashExtQueryResultSecurityInfoMsg(H, R, N, X)                           \
    H(Text<16>,         CustId,                   Text,   cust_id,              cust_id)           \
    H(Text<16>,         FundAccountId,            Text,   fund_account_id,      fund_account_id)   \
    H(Text<12>,         AccountId,                Text,   account_id,           account_id)        \
    R(Value<uint16_t>,  MarketId,                 Int,    market_id,            market_id)         \
    R(Text<8>,          SecurityId,               Text,   security_id,          security_id)       \
    R(Text<40>,         SecuritySymbol,           Text,   security_symbol,      security_symbol)   \
    R(Value<uint16_t>,  SecurityType,             Int,    security_type,        security_type)     \
    R(Fixed<4>,         PrevClosePrice,           Fixed4, prev_close_price,     prev_close_price)  \
    R(Fixed<4>,         PriceUpperLimit,          Fixed4, price_upper_limit,    price_upper_limit) \
    R(Fixed<4>,         PriceLowerLimit,          Fixed4, price_lower_limit,    price_lower_limit) \
    R(Fixed<4>,         PriceTick,                Fixed4, price_tick,           price_tick)        \
    R(Fixed<2>,         BuyQtyLowerLimit,         Fixed2, buy_qty_lower_limit,  buy_qty_lower_limit) \
    R(Fixed<2>,         SellQtyLowerLimit,        Fixed2, sell_qty_lower_limit, sell_qty_lower_limit) \
    R(Value<bool>,      DayTrading,               Int,    day_trading,          day_trading)       \
    R(Value<bool>,      HasPriceLimit,            Int,    has_price_limit,      has_price_limit)   \
    R(Value<uint64_t>,  SecurityStatus,           Int,    security_status,      security_status_rights) \
    R(Fixed<2>,         BuyQtyUnit,               Fixed2, buy_qty_unit,         buy_qty_unit)      \
    R(Fixed<2>,         SellQtyUnit,              Fixed2, sell_qty_unit,        sell_qty_unit)     \
    R(Fixed<2>,         MarketBuyQtyUnit,         Fixed2, market_buy_qty_unit,  market_buy_qty_unit) \
    R(Fixed<2>,         MarketSellQtyUnit,        Fixed2, market_sell_qty_unit, market_sell_qty_unit) \
    R(Fixed<2>,         MarketBuyQtyUpperLimit,   Fixed2, market_buy_qty_upper_limit,              \
      market_buy_qty_upper_limit)                                                                  \
    R(Fixed<2>,         MarketBuyQtyLowerLimit,   Fixed2, market_buy_qty_lower_limit,              \
      market_buy_qty_lower_limit)                                                                  \
    R(Fixed<2>,         MarketSellQtyUpperLimit,  Fixed2, market_sell_qty_upper_limit,             \
      market_sell_qty_upper_limit)                                                                 \
    R(Fixed<2>,         MarketSellQtyLowerLimit,  Fixed2, market_sell_qty_lower_limit,             \
      market_sell_qty_lower_limit)                                                                 \
    R(Fixed<2>,         BuyQtyUpperLimit,         Fixed2, buy_qty_upper_limit,  buy_qty_upper_limit) \
    R(Fixed<2>,         SellQtyUpperLimit,        Fixed2, sell_qty_upper_limit, sell_qty_upper_limit) \
    R(Value<char>,      NoProfit,                 Char,   no_profit,            no_profit)         \
    R(Value<char>,      WeightedVotingRights,     Char,   weighted_voting_rights,                  \
      weighted_voting_rights)                                                                      \
    R(Value<char>,      IsRegistration,           Char,   is_registration,      is_registration)   \
    R(Value<char>,      IsVie,                    Char,   is_vie,               is_vie)

#define ZOR_RSP_ROWS_ZORRspCashCollectQueryResultMsg(H, R, N, X)                                   \
    H(Text<16>,         CustId,                   Text,   cust_id,              cust_id)           \
    H(Text<16>,         FundAccountId,            Text,   fund_account_id,      fund_account_id)   \
    H(Text<12>,         AccountId,                Text,   account_id,           account_id)        \
    R(Fixed<4>,         BuyAvgPrice,              Fixed4, buy_avg_price,        buy_avg_price)     \
    R(Fixed<2>,         BuyCumQty,                Fixed2, buy_cum_qty,          buy_cum_qty)       \
    R(Fixed<4>,         BuyTotalValueTraded,      Fixed4, buy_total_value_traded,                  \
      buy_total_value_traded)                                                                      \
    R(Fixed<4>,         SellAvgPrice,             Fixed4, sell_avg_price,       sell_avg_price)    \
    R(Fixed<2>,         SellCumQty,               Fixed2, sell_cum_qty,         sell_cum_qty)      \
    R(Fixed<4>,         SellTotalValueTraded,     Fixed4, sell_total_value_traded,                 \
      sell_total_value_traded)                                                                     \
    R(Fixed<4>,         TotalValueTraded,         Fixed4, total_value_traded,   total_value_traded) \
    R(Text<8>,          SecurityId,               Text,   security_id,          security_id)       \
    R(Text<40>,         SecuritySymbol,           Text,   security_symbol,      security_symbol)   \
    R(Value<uint16_t>,  MarketId,                 Int,    market_id,            market_id)         \
    R(Text<4>,          Currency,                 Text,   currency,             currency)          \
    R(Value<uint16_t>,  SecurityType,             Int,    security_type,        security_type)
// clang-format on

ZOR_RSP_IMPL_CLASS(ZORRspCashShareQueryResultMsg, ZOR_RSP_ROWS_ZORRspCashShareQueryResultMsg,
                   kByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspCashExtQueryResultSecurityInfoMsg,
                   ZOR_RSP_ROWS_ZORRspCashExtQueryResultSecurityInfoMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspCashCollectQueryResultMsg, ZOR_RSP_ROWS_ZORRspCashCollectQueryResultMsg,
                   kNoByteForm)

ZOR_RSP_CONVERTER_CLASS(ZORRspCashShareQueryResultMsg, VobMsgExtQueryResultShareEx_v8,
                        ZOR_RSP_ROWS_ZORRspCashShareQueryResultMsg)
ZOR_RSP_CURSOR_CONVERTER_CLASS(ZORRspCashExtQueryResultSecurityInfoMsg,
                               VobMsgExtQueryResultSecurityInfo_v8,
                               ZOR_RSP_ROWS_ZORRspCashExtQueryResultSecurityInfoMsg)
ZOR_RSP_CURSOR_CONVERTER_CLASS(ZORRspCashCollectQueryResultMsg, VobExtQueryResultTradeCollect_v8,
                               ZOR_RSP_ROWS_ZORRspCashCollectQueryResultMsg)

}  // namespace zovuv_ori
}  // namespace zor
