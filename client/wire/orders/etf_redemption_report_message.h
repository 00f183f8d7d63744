#pragma once

// Execution report of an ETF creation or redemption: the report head, then one record per
// constituent stock the event concerns, then the tail. Dispatch turns one report into one
// return per record, walking the records and handing each return the report reduced to its
// record.

#include <cstdint>
#include <string_view>

#include "client/wire/orders/order_report_head.h"
#include "client/wire/wire_message.h"

namespace zor::vob {

// One constituent stock: 84 bytes. An appended record starts at its defaults, so a record
// whose fields are never set still reads blanks and zeros rather than stale bytes.
#define ZOR_ROWS_VobMsgConstituentStockUnit_v8(F, G)     \
    F(CharN<8>, security_id, SecurityId, 4)              \
    F(U16, market_id, MarketId, 12)                      \
    F(I64, qty, Qty, 14)                                 \
    F(I64, amt, Amt, 22)                                 \
    F(I64, price, Price, 30)                             \
    F(U8, etf_trade_report_type, EtfTradeReportType, 38) \
    F(CharN<32>, exec_id, ExecId, 39)                    \
    F(CharN<12>, account_id, AccountId, 71)              \
    F(Char, etf_trade_msg_type, EtfTradeMsgType, 83)
ZOR_WIRE_GROUP_RECORD_FILLED(VobMsgConstituentStockUnit_v8)

// Gateway to client. The tail lies behind the records, so it moves with yeb_info and with
// every record.
#define ZOR_ROWS_VobMsgETFRedemptionTradeER_v8(F, G)                       \
    ZOR_ROWS_ExecutionReportHead(F, G)                                     \
    G(Group, VobMsgConstituentStockUnit_v8, ConstituentStockUnit, 245)     \
    F(I64, orig_cl_ord_no, OrigClOrdNo, 249)                               \
    F(U16, reject_reason_code, RejectReasonCode, 257)                      \
    F(CharN<5>, ord_rej_reason, OrdRejReason, 259)                         \
    F(U16, opu_id, OpuId, 264)                                             \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 266)                             \
    F(I64, etf_report_component_num, EtfReportComponentNum, 274)           \
    F(U8, internal_etf_trade_report_type, InternalEtfTradeReportType, 282) \
    F(CharN<20>, share_unit, ShareUnit, 283)                               \
    F(CharN<32>, trader_id, TraderId, 303)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgETFRedemptionTradeER_v8, ZOR_ROWS_VobMsgETFRedemptionTradeER_v8)
class VobMsgETFRedemptionTradeER_v8 final
    : public wire::Message<VobMsgETFRedemptionTradeER_v8, VobMsgETFRedemptionTradeER_v8Layout> {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgETFRedemptionTradeER_v8, 2012015, 8, 319,
                             ZOR_ROWS_VobMsgETFRedemptionTradeER_v8)

public:
    const char* ConstituentStockUnitToString(uint32_t i) { return PrintConstituentStockUnit(i); }
    // Records that hold bytes in the body, at most the count: dispatch delivers one return
    // per record and caps its visits here, not at the peer's count word.
    uint32_t GetConstituentStockUnitPresentCount() const {
        return PresentRecordCount<Layout::k_VobMsgConstituentStockUnit_v8>();
    }
    // The walk over the records of a received report or a copy; a report built here has no
    // view of its records, so its walk finds nothing. Next reports true once more when it
    // steps past the last record: a caller counts records, not Next's answers.
    uint32_t BeginConstituentStockUnit() { return CursorBegin(); }
    bool NextConstituentStockUnit() { return CursorNext(); }
    // This report reduced to the current record (the report itself when it has none); valid
    // until the next call.
    std::string_view GetCurrentUnitData() { return ExtractCurrentRecord(); }
};

}  // namespace zor::vob
