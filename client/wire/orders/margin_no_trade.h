#pragma once

// Margin non-trade request (business type 100) of a margin account, sent as an order.

#include "client/wire/orders/order_head.h"

namespace zor::vob {

// clang-format off
#define ZOR_ROWS_VobMsgMarginNoTrade_v8(F, G)            \
    ZOR_ROWS_OrderHead(F, G)                             \
    F(Char, circulation_type, CirculationType, 145)      \
    F(CharN<6>, dest_pbu_id, DestPbuId, 146)             \
    F(CharN<12>, dest_account_id, DestAccountId, 152)    \
    F(U8, immediate_effect, ImmediateEffect, 164)        \
    F(U8, redeliver_type, RedeliverType, 165)            \
    F(String, json_msg, JsonMsg, 166)                    \
    F(CharN<32>, order_way_ext, OrderWayExt, 170)        \
    F(U8, force_close_flag, ForceCloseFlag, 202)         \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 203)
// clang-format on
ZOR_WIRE_MESSAGE(VobMsgMarginNoTrade_v8, 1100001, 8, 195, ZOR_ROWS_VobMsgMarginNoTrade_v8)

}  // namespace zor::vob
