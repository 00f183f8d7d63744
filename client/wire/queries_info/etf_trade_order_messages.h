#pragma once

// ETF trade-order query: a customer's ETF purchase and redemption trades, in pages. Each
// trade record holds the component share records it moved; the dispatch hands the application
// one (trade, share) position at a time. Prices and amounts travel ×10000, quantities ×100,
// and print unscaled.

#include <cstdint>

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway: the form of the trade-order query for business type 12. query_index and
// return_num are rewritten by paging on the request path's kept copy.
#define ZOR_ROWS_VobMsgETFQueryOrderEx_v8(F, G)                                          \
    ZOR_ROWS_QueryRequestHead(F, G) F(I64, cl_ord_no, ClOrdNo, 96)                       \
        F(U16, market_id, MarketId, 104) F(CharN<8>, security_id, SecurityId, 106)       \
            F(U8, business_type, BusinessType, 114) F(I64, query_index, QueryIndex, 115) \
                F(I64, return_num, ReturnNum, 123) F(U8, return_seq, ReturnSeq, 131)     \
                    F(U8, business_abstract_type, BusinessAbstractType, 132)             \
                        F(CharN<20>, share_unit, ShareUnit, 133)
ZOR_QUERY_MESSAGE(VobMsgETFQueryOrderEx_v8, 3000037, 8, 137, ZOR_ROWS_VobMsgETFQueryOrderEx_v8)

// One component share record of a trade: 84 bytes.
#define ZOR_ROWS_VobETFShareRecordArray_v8(F, G)         \
    F(CharN<8>, security_id, SecurityId, 4)              \
    F(U16, market_id, MarketId, 12)                      \
    F(I64, qty, Qty, 14)                                 \
    F(I64, amt, Amt, 22)                                 \
    F(I64, price, Price, 30)                             \
    F(U8, etf_trade_report_type, EtfTradeReportType, 38) \
    F(CharN<32>, exec_id, ExecId, 39)                    \
    F(CharN<12>, account_id, AccountId, 71)              \
    F(Char, etf_trade_msg_type, EtfTradeMsgType, 83)
ZOR_WIRE_GROUP_RECORD_FILLED(VobETFShareRecordArray_v8)

// One ETF trade: 254 bytes and 84 per share record. The fields behind the share records move
// with them. (The group's name is spelled so on the wire and in the log.)
#define ZOR_ROWS_VobEFTTradeOrderArray_v8(F, G)                   \
    F(U8, business_type, BusinessType, 4)                         \
    F(CharN<8>, security_id, SecurityId, 5)                       \
    F(CharN<40>, security_symbol, SecuritySymbol, 13)             \
    F(U16, market_id, MarketId, 53)                               \
    F(CharN<12>, account_id, AccountId, 55)                       \
    F(Char, side, Side, 67)                                       \
    F(Char, ord_type, OrdType, 68)                                \
    F(Char, exec_type, ExecType, 69)                              \
    F(CharN<32>, exec_id, ExecId, 70)                             \
    F(I64, cl_ord_no, ClOrdNo, 102)                               \
    F(CharN<16>, order_id, OrderId, 110)                          \
    F(CharN<10>, cl_ord_id, ClOrdId, 126)                         \
    F(I64, transact_time, TransactTime, 136)                      \
    F(I64, last_px, LastPx, 144)                                  \
    F(I64, last_qty, LastQty, 152)                                \
    F(I64, total_value_traded, TotalValueTraded, 160)             \
    F(I64, fee, Fee, 168)                                         \
    F(CharN<4>, currency, Currency, 176)                          \
    G(Group, VobETFShareRecordArray_v8, ETFShareRecordArray, 180) \
    F(U16, security_type, SecurityType, 184)                      \
    F(I64, index, Index, 186)                                     \
    F(I64, etf_report_component_num, EtfReportComponentNum, 194)  \
    F(CharN<20>, share_unit, ShareUnit, 202)                      \
    F(CharN<32>, trader_id, TraderId, 222)
ZOR_WIRE_GROUP_RECORD_FILLED(VobEFTTradeOrderArray_v8)

// Gateway to client: one page of trades.
#define ZOR_ROWS_VobMsgETFQueryResultTradeOrder_v8(F, G) \
    ZOR_ROWS_QueryResultPageHead(F, G) G(Group, VobEFTTradeOrderArray_v8, EFTTradeOrderArray, 106)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgETFQueryResultTradeOrder_v8,
                        ZOR_ROWS_VobMsgETFQueryResultTradeOrder_v8)
class VobMsgETFQueryResultTradeOrder_v8 final : ZOR_QUERY_BASES(VobMsgETFQueryResultTradeOrder_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgETFQueryResultTradeOrder_v8, 3100037, 8, 94,
                             ZOR_ROWS_VobMsgETFQueryResultTradeOrder_v8)

public:
    // The walk stops on a trade without share records too: the application hears of every
    // trade, with no share record when it has none.
    static constexpr bool kCursorVisitsBareRecords = true;

    void AddEFTTradeOrderArrayRecord() { AddEFTTradeOrderArray(); }
    const char* EFTTradeOrderArrayToString(uint32_t i) { return PrintEFTTradeOrderArray(i); }
    const char* ETFShareRecordArrayToString(uint32_t i, uint32_t j) {
        return PrintETFShareRecordArray(i, j);
    }
    // Trades present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetEFTTradeOrderArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobEFTTradeOrderArray_v8>();
    }
};

}  // namespace zor::vob
