#pragma once

// The gateway's answers to an order or a cancel (the acknowledgement and the execution
// reports), as whole frames ready to write to the client. Built from the library's own
// message classes, so a fake gateway speaks exactly the layout the client reads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/orders/etf_redemption_report_message.h"
#include "client/wire/orders/execution_report_messages.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "tests/gateway_sim/session_answers.h"

namespace zor_test::gateway_sim {

// What the gateway holds of the order it answers; every answer carries it in its head.
// Prices and amounts are scaled by 10000, quantities by 100.
struct OrderFacts {
    uint8_t partition = 0;
    uint32_t index = 0;  // position of the answer in its partition
    uint8_t business_type = 1;
    int64_t client_order_no = 0;
    int64_t client_seq_id = 0;  // the request answered; the client finds it by this
    std::string_view security_id = "600000";
    uint16_t market_id = 101;
    std::string_view cust_id;
    std::string_view fund_account_id;
    std::string_view account_id;
    char side = '1';
    int64_t price = 0;
    int64_t order_qty = 0;
    int64_t leaves_qty = 0;
    int64_t cum_qty = 0;
    int64_t transact_time = 0;
    std::string_view order_id;
    std::string_view cl_ord_id;
};

// The acknowledgement's own fields. The defaults accept an order: exec_type '1' marks the
// acknowledgement that answers the request, reject code 0 means no rejection.
struct AckFacts {
    char exec_type = '1';
    uint8_t order_status = 0;
    uint8_t sub_message_flag = 1;
    int64_t orig_cli_ord_no = 0;  // the order a cancel refers to; 0 for an order
    uint16_t reject_reason_code = 0;
    std::string_view ord_rej_reason;  // with code 100, a further reject number as text
    char ord_type = '2';
    int64_t frozen_trade_value = 0;
    int64_t frozen_fee = 0;
    uint64_t batch_cl_ord_no = 0;
};

// A change of the order's state: a fill, a cancel or a rejection.
struct FillFacts {
    char exec_type = 'F';
    uint8_t order_status = 0;
    std::string_view exec_id;
    int64_t last_px = 0;
    int64_t last_qty = 0;
    int64_t total_value_traded = 0;
    int64_t fee = 0;
    int64_t orig_cl_ord_no = 0;  // non-zero when the report concerns an earlier order
    uint16_t reject_reason_code = 0;
    std::string_view ord_rej_reason;
};

template <class M>
void SetText(M& m, void (M::*set)(const char*, uint32_t), std::string_view text) {
    (m.*set)(text.data(), static_cast<uint32_t>(text.size()));
}

template <class M>
void SetOrderHead(M& m, const OrderFacts& o) {
    m.SetPartition(o.partition);
    m.SetIndex(o.index);
    m.SetBusinessType(o.business_type);
    m.SetClientOrderNo(o.client_order_no);
    SetText(m, &M::SetSecurityId, o.security_id);
    m.SetMarketId(o.market_id);
    SetText(m, &M::SetCustId, o.cust_id);
    SetText(m, &M::SetFundAccountId, o.fund_account_id);
    SetText(m, &M::SetAccountId, o.account_id);
    m.SetPrice(o.price);
    m.SetOrderQty(o.order_qty);
    m.SetLeavesQty(o.leaves_qty);
    m.SetCumQty(o.cum_qty);
    m.SetSide(o.side);
    m.SetTransactTime(o.transact_time);
    SetText(m, &M::SetOrderId, o.order_id);
    SetText(m, &M::SetClOrdId, o.cl_ord_id);
    m.SetClientSeqId(o.client_seq_id);
}

// Sets nothing more: the `extra` of an answer builder sets the fields it has no facts for.
struct NoExtra {
    template <class M>
    void operator()(M&) const {}
};

// Type 2900001: the first answer to an order or a cancel; `extra` sets further fields, such as
// exec_id or orig_cl_ord_id.
template <class Extra = NoExtra>
std::string OrderStatusAck(const OrderFacts& order, const AckFacts& ack = {}, Extra extra = {}) {
    zor::vob::VobMsgOrderStatusAck_v8 m;
    SetOrderHead(m, order);
    m.SetExecType(ack.exec_type);
    m.SetOrderStatus(ack.order_status);
    m.SetSubMessageFlag(ack.sub_message_flag);
    m.SetOrigCliOrdNo(ack.orig_cli_ord_no);
    m.SetRejectReasonCode(ack.reject_reason_code);
    SetText(m, &zor::vob::VobMsgOrderStatusAck_v8::SetOrdRejReason, ack.ord_rej_reason);
    m.SetOrdType(ack.ord_type);
    m.SetFrozenTradeValue(ack.frozen_trade_value);
    m.SetFrozenFee(ack.frozen_fee);
    m.SetBatchClOrdNo(ack.batch_cl_ord_no);
    extra(m);
    return FrameOf(m);
}

template <class M>
void SetFill(M& m, const FillFacts& f) {
    m.SetExecType(f.exec_type);
    m.SetOrderStatus(f.order_status);
    SetText(m, &M::SetExecId, f.exec_id);
    m.SetLastPx(f.last_px);
    m.SetLastQty(f.last_qty);
    m.SetTotalValueTraded(f.total_value_traded);
    m.SetFee(f.fee);
    m.SetOrigClOrdNo(f.orig_cl_ord_no);
    m.SetRejectReasonCode(f.reject_reason_code);
    SetText(m, &M::SetOrdRejReason, f.ord_rej_reason);
}

// An execution report of class Report (any report without records); `extra` sets the fields
// of the report's own tail, such as cash_margin or maturity_date.
template <class Report, class Extra = NoExtra>
std::string ExecutionReport(const OrderFacts& order, const FillFacts& fill, Extra extra = {}) {
    Report m;
    SetOrderHead(m, order);
    SetFill(m, fill);
    extra(m);
    return FrameOf(m);
}

// One constituent stock of an ETF creation or redemption.
struct ConstituentFacts {
    std::string_view security_id;
    uint16_t market_id = 101;
    int64_t qty = 0;
    int64_t amt = 0;
    int64_t price = 0;
    uint8_t etf_trade_report_type = 0;
    std::string_view exec_id;
    std::string_view account_id;
    char etf_trade_msg_type = ' ';
};

// Type 2012015: one record per constituent; the client delivers a return for each. `extra`
// sets the fields of the tail, such as batch_cl_ord_no.
template <class Extra = NoExtra>
std::string EtfRedemptionReport(const OrderFacts& order, const FillFacts& fill,
                                const std::vector<ConstituentFacts>& units, Extra extra = {}) {
    using zor::vob::VobMsgETFRedemptionTradeER_v8;
    VobMsgETFRedemptionTradeER_v8 m;
    SetOrderHead(m, order);
    SetFill(m, fill);
    for (uint32_t i = 0; i < units.size(); ++i) {
        const ConstituentFacts& u = units[i];
        m.AddConstituentStockUnit();
        m.SetSecurityId(i, u.security_id.data(), static_cast<uint32_t>(u.security_id.size()));
        m.SetMarketId(i, u.market_id);
        m.SetQty(i, u.qty);
        m.SetAmt(i, u.amt);
        m.SetPrice(i, u.price);
        m.SetEtfTradeReportType(i, u.etf_trade_report_type);
        m.SetExecId(i, u.exec_id.data(), static_cast<uint32_t>(u.exec_id.size()));
        m.SetAccountId(i, u.account_id.data(), static_cast<uint32_t>(u.account_id.size()));
        m.SetEtfTradeMsgType(i, u.etf_trade_msg_type);
    }
    m.SetEtfReportComponentNum(static_cast<int64_t>(units.size()));
    extra(m);
    return FrameOf(m);
}

}  // namespace zor_test::gateway_sim
