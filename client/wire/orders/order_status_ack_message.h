#pragma once

// The gateway's first answer to every order and cancel: accepted or rejected, with the order's
// identifiers, frozen amounts and reject codes. Received and wrapped by dispatch; also built
// here, with the default constructor and the setters, when a business rejection stands in for
// it.

#include "client/wire/orders/order_report_head.h"
#include "client/wire/wire_message.h"

namespace zor::vob {

// Gateway to client. Behind the order's head the tier string comes first (where the reports
// carry client_seq_id). sub_message_flag reads 255 when an older gateway leaves it out, so
// such an acknowledgement still answers its request.
#define ZOR_ROWS_VobMsgOrderStatusAck_v8(F, G)                  \
    ZOR_ROWS_OrderStateHead(F, G)                               \
    F(String, yeb_info, YebInfo, 169)                           \
    F(I64, client_seq_id, ClientSeqId, 173)                     \
    F(I64, orig_cli_ord_no, OrigCliOrdNo, 181)                  \
    F(I64, frozen_trade_value, FrozenTradeValue, 189)           \
    F(I64, frozen_fee, FrozenFee, 197)                          \
    F(U16, reject_reason_code, RejectReasonCode, 205)           \
    F(CharN<5>, ord_rej_reason, OrdRejReason, 207)              \
    F(Char, ord_type, OrdType, 212)                             \
    F(Char, time_in_force, TimeInForce, 213)                    \
    F(Char, position_effect, PositionEffect, 214)               \
    F(U8, covered_or_uncovered, CoveredOrUncovered, 215)        \
    F(CharN<6>, account_sub_code, AccountSubCode, 216)          \
    F(CharN<40>, security_symbol, SecuritySymbol, 222)          \
    F(CharN<16>, secondary_order_id, SecondaryOrderId, 262)     \
    F(I64, parent_cl_ord_no, ParentClOrdNo, 278)                \
    F(U32, particular_flags, ParticularFlags, 286)              \
    F(U8::AbsentAs<255>, sub_message_flag, SubMessageFlag, 290) \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 291)                  \
    F(String, extra_data, ExtraData, 299)                       \
    F(CharN<32>, exec_id, ExecId, 303)                          \
    F(CharN<10>, orig_cl_ord_id, OrigClOrdId, 335)              \
    F(U16, opu_id, OpuId, 345)                                  \
    F(String, external_rej_code, ExternalRejCode, 347)          \
    F(CharN<20>, share_unit, ShareUnit, 351)                    \
    F(CharN<32>, trader_id, TraderId, 371)                      \
    F(CharN<12>, offer_account_id, OfferAccountId, 403)         \
    F(CharN<17>, trade_account_id, TradeAccountId, 415)         \
    F(I64, orig_client_seq_id, OrigClientSeqId, 432)
ZOR_WIRE_MESSAGE(VobMsgOrderStatusAck_v8, 2900001, 8, 424, ZOR_ROWS_VobMsgOrderStatusAck_v8)

}  // namespace zor::vob
