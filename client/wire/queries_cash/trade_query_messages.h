/*
 * Turns tables of fields, each with a type and a byte offset, into the message types that ask for
 * executions and carry them back. The requests are complete after one macro, while the results
 * write out their class so as to add a count of the records really present. Both record types
 * expand one shared record table and both results one shared page table, so an edit there changes
 * both answers on the wire. The requests have a table each and must be changed one by one. A
 * reader takes the present count first and then visits the records below it.
 */
#pragma once

// Trade query: the executions of a customer's account, page by page. The request travels in
// two forms that carry the same criteria in different orders (the enhanced one adds branch_id
// and moves cl_ord_no behind the paging fields); the two results are one layout under two
// message types. Prices and amounts are integers scaled by 10000, quantities by 100.

#include <cstdint>

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway, plain form, answered by 3100003. share_unit travels as spaces.
#define ZOR_ROWS_VobMsgExtQueryTradeOrderEx_v8(F, G)                  \
    ZOR_ROWS_QueryRequestHead(F, G)                                   \
    F(I64, cl_ord_no, ClOrdNo, 96)                                    \
    F(U16, market_id, MarketId, 104)                                  \
    F(CharN<8>, security_id, SecurityId, 106)                         \
    F(U8, business_type, BusinessType, 114)                           \
    F(I64, query_index, QueryIndex, 115)                              \
    F(I64, return_num, ReturnNum, 123)                                \
    F(U8, return_seq, ReturnSeq, 131)                                 \
    F(U8, business_abstract_type, BusinessAbstractType, 132)          \
    F(CharN<10>, cl_ord_id, ClOrdId, 133)                             \
    F(CharN<32>, exec_id, ExecId, 143)                                \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 175)                        \
    F(U8, trade_order_query_condition, TradeOrderQueryCondition, 183) \
    F(CharN<20>, share_unit, ShareUnit, 184)
// The size 188 is the end of the last field less 16: share_unit starts at 184 and takes 20 bytes,
// and 204 - 16 = 188. The enhanced form comes to 198 by the same sum, the 10 more being branch_id.
// The rows leave no gaps, so a field added or widened moves each offset behind it and this size
// too. Behind the head, only cl_ord_id (133) and exec_id (143) sit at the same offset in both
// forms, so a body has to be read through its own type.
ZOR_QUERY_MESSAGE(VobMsgExtQueryTradeOrderEx_v8, 3000035, 8, 188,
                  ZOR_ROWS_VobMsgExtQueryTradeOrderEx_v8)

// Client to gateway, enhanced form, answered by 3100052. branch_id and share_unit travel as
// spaces.
#define ZOR_ROWS_VobMsgExtQueryTradeOrderEnhanceEx_v8(F, G)           \
    ZOR_ROWS_QueryRequestHead(F, G)                                   \
    F(U16, market_id, MarketId, 96)                                   \
    F(CharN<8>, security_id, SecurityId, 98)                          \
    F(U8, business_type, BusinessType, 106)                           \
    F(I64, query_index, QueryIndex, 107)                              \
    F(I64, return_num, ReturnNum, 115)                                \
    F(U8, return_seq, ReturnSeq, 123)                                 \
    F(U8, business_abstract_type, BusinessAbstractType, 124)          \
    F(I64, cl_ord_no, ClOrdNo, 125)                                   \
    F(CharN<10>, cl_ord_id, ClOrdId, 133)                             \
    F(CharN<32>, exec_id, ExecId, 143)                                \
    F(CharN<10>, branch_id, BranchId, 175)                            \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 185)                        \
    F(U8, trade_order_query_condition, TradeOrderQueryCondition, 193) \
    F(CharN<20>, share_unit, ShareUnit, 194)
ZOR_QUERY_MESSAGE(VobMsgExtQueryTradeOrderEnhanceEx_v8, 3000052, 8, 198,
                  ZOR_ROWS_VobMsgExtQueryTradeOrderEnhanceEx_v8)

// One trade: 361 bytes, the same in both results. `index` is the record's place in the whole
// answer, in the numbering of last_index.
#define ZOR_ROWS_TradeOrderRecord(F, G)                               \
    F(U8, business_type, BusinessType, 4)                             \
    F(CharN<8>, security_id, SecurityId, 5)                           \
    F(CharN<40>, security_symbol, SecuritySymbol, 13)                 \
    F(U16, market_id, MarketId, 53)                                   \
    F(CharN<12>, account_id, AccountId, 55)                           \
    F(Char, side, Side, 67)                                           \
    F(Char, ord_type, OrdType, 68)                                    \
    F(Char, exec_type, ExecType, 69)                                  \
    F(CharN<32>, exec_id, ExecId, 70)                                 \
    F(I64, cl_ord_no, ClOrdNo, 102)                                   \
    F(CharN<16>, order_id, OrderId, 110)                              \
    F(CharN<10>, cl_ord_id, ClOrdId, 126)                             \
    F(I64, transact_time, TransactTime, 136)                          \
    F(I64, last_px, LastPx, 144)                                      \
    F(I64, last_qty, LastQty, 152)                                    \
    F(I64, total_value_traded, TotalValueTraded, 160)                 \
    F(I64, fee, Fee, 168)                                             \
    F(CharN<4>, currency, Currency, 176)                              \
    F(I64, client_seq_id, ClientSeqId, 180)                           \
    F(U16, security_type, SecurityType, 188)                          \
    F(I64, order_qty, OrderQty, 190)                                  \
    F(U32, particular_flags, ParticularFlags, 198)                    \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 202)                        \
    F(I64, net_total_value_traded, NetTotalValueTraded, 210)          \
    F(U8, cancel_flag, CancelFlag, 218)                               \
    F(U16, reject_reason_code, RejectReasonCode, 219)                 \
    F(CharN<5>, ord_rej_reason, OrdRejReason, 221)                    \
    F(U8, ord_status, OrdStatus, 226)                                 \
    F(CharN<16>, user_info, UserInfo, 227)                            \
    F(I64, index, Index, 243)                                         \
    F(I64, etf_report_component_num, EtfReportComponentNum, 251)      \
    F(Char, lot_type, LotType, 259)                                   \
    F(Char, etf_trade_msg_type, EtfTradeMsgType, 260)                 \
    F(CharN<8>, related_security_id, RelatedSecurityId, 261)          \
    F(CharN<40>, related_security_symbol, RelatedSecuritySymbol, 269) \
    F(CharN<20>, share_unit, ShareUnit, 309)                          \
    F(CharN<32>, trader_id, TraderId, 329)
#define ZOR_ROWS_VobTradeOrderArray_v8(F, G) ZOR_ROWS_TradeOrderRecord(F, G)
#define ZOR_ROWS_VobTradeOrderEnhanceExArray_v8(F, G) ZOR_ROWS_TradeOrderRecord(F, G)
ZOR_WIRE_GROUP_RECORD_FILLED(VobTradeOrderArray_v8)
ZOR_WIRE_GROUP_RECORD_FILLED(VobTradeOrderEnhanceExArray_v8)

// Gateway to client: one page of trades; the group ends the body.
#define ZOR_ROWS_TradeQueryResult(F, G, Rec, Ops) \
    ZOR_ROWS_QueryResultPageHead(F, G)            \
    G(Group, Rec, Ops, 106)
#define ZOR_ROWS_VobMsgExtQueryResultTradeOrder_v8(F, G) \
    ZOR_ROWS_TradeQueryResult(F, G, VobTradeOrderArray_v8, TradeOrderArray)
#define ZOR_ROWS_VobMsgExtQueryResultTradeOrderEnhanceEx_v8(F, G) \
    ZOR_ROWS_TradeQueryResult(F, G, VobTradeOrderEnhanceExArray_v8, TradeOrderEnhanceExArray)

ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultTradeOrder_v8,
                        ZOR_ROWS_VobMsgExtQueryResultTradeOrder_v8)
class VobMsgExtQueryResultTradeOrder_v8 final : ZOR_QUERY_BASES(VobMsgExtQueryResultTradeOrder_v8) {
    // The size 94 measures a page with no trades: the group's count word takes the 4 bytes from
    // 106 to 110, and 110 - 16 = 94. Each trade adds its 361 bytes, so a page of two comes to 94 +
    // 722 = 816. The row table named here must be the one given to the layout above, or the
    // accessors and the layout would describe different bodies.
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultTradeOrder_v8, 3100003, 8, 94,
                             ZOR_ROWS_VobMsgExtQueryResultTradeOrder_v8)

public:
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetTradeOrderArrayPresentCount() const {
        // The constant is named after the record type, not after the shorter TradeOrderArray of
        // the accessors, so renaming the record type means changing this line too. With a count
        // word of 5 and only two records in the body the result is 2; with a count word of 0 it is
        // 0.
        return PresentRecordCount<Layout::k_VobTradeOrderArray_v8>();
    }
};

// The layout has to come before the class, whose counter uses a constant from it. The bytes match
// those of the plain result, but the separate record type gives this group its own constant and
// accessor names, and the message type tells the two answers apart.
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultTradeOrderEnhanceEx_v8,
                        ZOR_ROWS_VobMsgExtQueryResultTradeOrderEnhanceEx_v8)
class VobMsgExtQueryResultTradeOrderEnhanceEx_v8 final
    : ZOR_QUERY_BASES(VobMsgExtQueryResultTradeOrderEnhanceEx_v8) {
    // The size equals the plain result's because both expand the same page table. A field of 8
    // bytes put before the group there would make it 102 in both classes, and both numbers would
    // need the change.
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultTradeOrderEnhanceEx_v8, 3100052, 8, 94,
                             ZOR_ROWS_VobMsgExtQueryResultTradeOrderEnhanceEx_v8)

public:
    // Record indexes should stay below this value, not below the count word. A value smaller than
    // the count word means that the body holds fewer trades than it claims, so the page is
    // incomplete.
    uint32_t GetTradeOrderEnhanceExArrayPresentCount() const {
        // The constant must come from this class's own record type: the plain result's constant
        // belongs to a layout that has no row for the enhanced record.
        return PresentRecordCount<Layout::k_VobTradeOrderEnhanceExArray_v8>();
    }
};

}  // namespace zor::vob
