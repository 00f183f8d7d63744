#pragma once

// Margin-trading order (business type 99) and margin repayment order (business type 101).
// Both follow the auction order through cash_margin and have the same 196-byte default body,
// so only msg_type tells the two layouts apart.

#include "client/wire/orders/order_head.h"

namespace zor::vob {

// clang-format off
#define ZOR_ROWS_VobMsgCreditOrder_v8(F, G)       \
    ZOR_ROWS_AuctionOrderHead(F, G)               \
    F(CharN<32>, order_way_ext, OrderWayExt, 165) \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 197)    \
    F(U16, opu_id, OpuId, 205)                    \
    F(U8, position_type, PositionType, 207)       \
    F(I32, comb_no, CombNo, 208)
// clang-format on
ZOR_WIRE_MESSAGE(VobMsgCreditOrder_v8, 1099001, 8, 196, ZOR_ROWS_VobMsgCreditOrder_v8)

// json_msg sits in the middle: everything behind it moves with it.
// clang-format off
#define ZOR_ROWS_VobMsgMarginRepayOrder_v8(F, G)     \
    ZOR_ROWS_AuctionOrderHead(F, G)                  \
    F(String, json_msg, JsonMsg, 165)                \
    F(CharN<32>, order_way_ext, OrderWayExt, 169)    \
    F(U8, force_close_flag, ForceCloseFlag, 201)     \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 202)       \
    F(U16, opu_id, OpuId, 210)
// clang-format on
ZOR_WIRE_MESSAGE(VobMsgMarginRepayOrder_v8, 1101001, 8, 196, ZOR_ROWS_VobMsgMarginRepayOrder_v8)

}  // namespace zor::vob
