#pragma once

// Order query: the paged request for the orders of a cash or margin account, and one page of
// the answer with a record per order. Prices and amounts are integers scaled by 10000,
// quantities by 100. The request path keeps a copy of the request and pages it through
// query_index and return_num.

#include <cstdint>

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. batch_cl_ord_no is unsigned; share_unit and the transaction times are
// carried but never set here.
#define ZOR_ROWS_VobMsgExtQueryOrder_v8(F, G)                \
    ZOR_ROWS_QueryRequestHead(F, G)                          \
    F(I64, cl_ord_no, ClOrdNo, 96)                           \
    F(U16, market_id, MarketId, 104)                         \
    F(CharN<8>, security_id, SecurityId, 106)                \
    F(U8, business_type, BusinessType, 114)                  \
    F(Char, side, Side, 115)                                 \
    F(U8, order_query_condition, OrderQueryCondition, 116)   \
    F(I64, query_index, QueryIndex, 117)                     \
    F(I64, return_num, ReturnNum, 125)                       \
    F(U8, return_seq, ReturnSeq, 133)                        \
    F(U8, business_abstract_type, BusinessAbstractType, 134) \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 135)               \
    F(CharN<20>, share_unit, ShareUnit, 143)                 \
    F(I64, transact_time_start, TransactTimeStart, 163)      \
    F(I64, transact_time_end, TransactTimeEnd, 171)
ZOR_QUERY_MESSAGE(VobMsgExtQueryOrder_v8, 3000002, 8, 163, ZOR_ROWS_VobMsgExtQueryOrder_v8)

// One order: 404 bytes while its three strings are empty. order_way is 32 characters here,
// not the one character of the order messages; comb_no is the one signed 32-bit field.
#define ZOR_ROWS_VobOrderArray_v8(F, G)                            \
    F(U8, business_type, BusinessType, 4)                          \
    F(CharN<8>, security_id, SecurityId, 5)                        \
    F(CharN<40>, security_symbol, SecuritySymbol, 13)              \
    F(U16, market_id, MarketId, 53)                                \
    F(CharN<12>, account_id, AccountId, 55)                        \
    F(Char, side, Side, 67)                                        \
    F(Char, ord_type, OrdType, 68)                                 \
    F(U8, ord_status, OrdStatus, 69)                               \
    F(I64, transact_time, TransactTime, 70)                        \
    F(I64, order_price, OrderPrice, 78)                            \
    F(I64, exec_price, ExecPrice, 86)                              \
    F(I64, order_qty, OrderQty, 94)                                \
    F(I64, leaves_qty, LeavesQty, 102)                             \
    F(I64, cum_qty, CumQty, 110)                                   \
    F(I64, cl_ord_no, ClOrdNo, 118)                                \
    F(CharN<16>, order_id, OrderId, 126)                           \
    F(CharN<10>, cl_ord_id, ClOrdId, 142)                          \
    F(I64, client_seq_id, ClientSeqId, 152)                        \
    F(I64, orig_cl_ord_no, OrigClOrdNo, 160)                       \
    F(I64, frozen_trade_value, FrozenTradeValue, 168)              \
    F(I64, frozen_fee, FrozenFee, 176)                             \
    F(U16, reject_reason_code, RejectReasonCode, 184)              \
    F(CharN<5>, ord_rej_reason, OrdRejReason, 186)                 \
    F(CharN<4>, currency, Currency, 191)                           \
    F(I64, order_entrusted_amt, OrderEntrustedAmt, 195)            \
    F(I64, order_cum_transaction_amt, OrderCumTransactionAmt, 203) \
    F(U16, security_type, SecurityType, 211)                       \
    F(Char, exec_type, ExecType, 213)                              \
    F(I64, canceled_qty, CanceledQty, 214)                         \
    F(Char, order_flag, OrderFlag, 222)                            \
    F(U32, particular_flags, ParticularFlags, 223)                 \
    F(String, client_feature_code, ClientFeatureCode, 227)         \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 231)                     \
    F(CharN<16>, user_info, UserInfo, 239)                         \
    F(U16, opu_id, OpuId, 255)                                     \
    F(CharN<32>, exec_id, ExecId, 257)                             \
    F(String, extra_data, ExtraData, 289)                          \
    F(CharN<32>, order_way, OrderWay, 293)                         \
    F(I64, exchange_transact_time, ExchangeTransactTime, 325)      \
    F(I64, index, Index, 333)                                      \
    F(U8, declare_type, DeclareType, 341)                          \
    F(U8, position_type, PositionType, 342)                        \
    F(I32, comb_no, CombNo, 343)                                   \
    F(Char, lot_type, LotType, 347)                                \
    F(String, external_rej_code, ExternalRejCode, 348)             \
    F(CharN<20>, share_unit, ShareUnit, 352)                       \
    F(CharN<32>, trader_id, TraderId, 372)
ZOR_WIRE_GROUP_RECORD_FILLED(VobOrderArray_v8)

// Gateway to client: one page. client_feature_code follows the group and is found by walking
// every record. The append hands back a writer on the new record.
#define ZOR_ROWS_VobMsgExtQueryResultOrder_v8(F, G)       \
    ZOR_ROWS_QueryResultPageHead(F, G)                    \
    G(GroupWithWriter, VobOrderArray_v8, OrderArray, 106) \
    F(String, client_feature_code, ClientFeatureCode, 110)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultOrder_v8, ZOR_ROWS_VobMsgExtQueryResultOrder_v8)
class VobMsgExtQueryResultOrder_v8 final : ZOR_QUERY_BASES(VobMsgExtQueryResultOrder_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultOrder_v8, 3100002, 8, 98,
                             ZOR_ROWS_VobMsgExtQueryResultOrder_v8)

public:
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetOrderArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobOrderArray_v8>();
    }
};

}  // namespace zor::vob
