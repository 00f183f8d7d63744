#pragma once

// Cancel of an earlier order, for cash and margin accounts alike. It shares the order identity
// but has no enforce_flag: orig_cli_ord_no, the order to cancel, follows yeb_info directly.

#include "client/wire/orders/order_head.h"

namespace zor::vob {

// clang-format off
#define ZOR_ROWS_VobMsgCancelOrder_v8(F, G)          \
    ZOR_ROWS_OrderIdentity(F, G)                     \
    F(I64, orig_cli_ord_no, OrigCliOrdNo, 134)       \
    F(CharN<10>, branch_id, BranchId, 142)           \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 152)       \
    F(CharN<32>, order_way_ext, OrderWayExt, 160)    \
    F(U16, opu_id, OpuId, 192)                       \
    F(U8, force_close_flag, ForceCloseFlag, 194)     \
    F(CharN<20>, share_unit, ShareUnit, 195)         \
    F(CharN<32>, trader_id, TraderId, 215)           \
    F(I64, orig_client_seq_id, OrigClientSeqId, 247) \
    F(CharN<17>, trade_account_id, TradeAccountId, 255)
// clang-format on
ZOR_WIRE_MESSAGE(VobMsgCancelOrder_v8, 19000001, 8, 256, ZOR_ROWS_VobMsgCancelOrder_v8)

}  // namespace zor::vob
