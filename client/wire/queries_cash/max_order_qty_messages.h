#pragma once

// Maximum order quantity query: the margin request, the cash request of the newer form, and
// the one result that answers both. Prices are integers scaled by 10000, quantities by 100.

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway, margin accounts. redeliver_type is built as 0; the public request sets
// 255. json_msg sits mid-body and moves every field behind it.
#define ZOR_ROWS_VobMsgExtQueryMaxOrderQty_v8(F, G) \
    ZOR_ROWS_QueryRequestHead(F, G)                 \
    F(U16, market_id, MarketId, 96)                 \
    F(CharN<8>, security_id, SecurityId, 98)        \
    F(CharN<10>, branch_id, BranchId, 106)          \
    F(U8, business_type, BusinessType, 116)         \
    F(Char, side, Side, 117)                        \
    F(I64, price, Price, 118)                       \
    F(U8, immediate_effect, ImmediateEffect, 126)   \
    F(U8, redeliver_type, RedeliverType, 127)       \
    F(String, json_msg, JsonMsg, 128)               \
    F(Char, order_way, OrderWay, 132)               \
    F(CharN<32>, order_way_ext, OrderWayExt, 133)   \
    F(U8, force_close_flag, ForceCloseFlag, 165)    \
    F(Char, order_type, OrderType, 166)             \
    F(CharN<20>, share_unit, ShareUnit, 167)
ZOR_QUERY_MESSAGE(VobMsgExtQueryMaxOrderQty_v8, 3000001, 8, 171,
                  ZOR_ROWS_VobMsgExtQueryMaxOrderQty_v8)

// Client to gateway, cash accounts. It ends in two strings, so proxy_form_number has no fixed
// offset.
#define ZOR_ROWS_VobMsgNewExtQueryMaxOrderQty_v8(F, G)        \
    ZOR_ROWS_QueryRequestHead(F, G)                           \
    F(U16, market_id, MarketId, 96)                           \
    F(CharN<8>, security_id, SecurityId, 98)                  \
    F(CharN<10>, branch_id, BranchId, 106)                    \
    F(U8, business_type, BusinessType, 116)                   \
    F(Char, side, Side, 117)                                  \
    F(I64, price, Price, 118)                                 \
    F(Char, order_type, OrderType, 126)                       \
    F(U8, trd_sub_type, TrdSubType, 127)                      \
    F(Char, order_way, OrderWay, 128)                         \
    F(CharN<32>, order_way_ext, OrderWayExt, 129)             \
    F(CharN<20>, corporate_action_id, CorporateActionId, 161) \
    F(String, announcement_number, AnnouncementNumber, 181)   \
    F(String, proxy_form_number, ProxyFormNumber, 185)
ZOR_QUERY_MESSAGE(VobMsgNewExtQueryMaxOrderQty_v8, 3000013, 8, 173,
                  ZOR_ROWS_VobMsgNewExtQueryMaxOrderQty_v8)

// Gateway to client: the answer to both requests above.
#define ZOR_ROWS_VobMsgExtQueryMaxOrderQtyResult_v8(F, G)   \
    ZOR_ROWS_QueryResultHead(F, G)                          \
    F(CharN<10>, branch_id, BranchId, 90)                   \
    F(I64, max_order_qty, MaxOrderQty, 100)                 \
    F(I64, theoretical_order_qty, TheoreticalOrderQty, 108) \
    F(CharN<20>, share_unit, ShareUnit, 116)
ZOR_QUERY_MESSAGE(VobMsgExtQueryMaxOrderQtyResult_v8, 3100001, 8, 120,
                  ZOR_ROWS_VobMsgExtQueryMaxOrderQtyResult_v8)

}  // namespace zor::vob
