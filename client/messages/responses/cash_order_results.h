#pragma once

// Results of the cash order, trade-order and order-flow queries. The order and trade results
// are paged and keep whether the record at the cursor is the query's final one: GetIndex gives
// the page's last_index there when the record's own index is 0. The trade result has one public
// class over three wire forms (plain, ETF with its component shares, enhanced); dispatch builds
// the converter of the form that came, and Deserialize switches to the form of its frame. The
// ETF form and the order-flow result walk two levels: every nested record once, and a record
// without nested records once.

#include <cstdint>
#include <string>

#include "client/messages/framework/response.h"
#include "client/messages/responses/query_result_rows.h"
#include "client/wire/queries_cash/order_flow_messages.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/queries_cash/trade_query_messages.h"
#include "client/wire/queries_info/etf_trade_order_messages.h"
#include "zor_zovuv_ori/zor_rsp_cash_list_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, print form and field, in slot order. R: the order at the cursor; H: the message
// head; X: the converter's own rule.
#define ZOR_RSP_ROWS_ZORRspCashOrderQueryResultMsg(H, R, N, X)                                     \
    ZOR_RSP_ROWS_OrderRecordFront(H, R, N, X)                                                       \
    R(Text<32>,         ConfirmExecId,          Text,   confirm_exec_id,        exec_id)            \
    ZOR_RSP_ROWS_OrderRecordBack(H, R, N, X)                                                        \
    R(Value<uint16_t>,  OpuId,                  Int,    opu_id,                 opu_id)             \
    X(Value<int64_t>,   Index,                  Int,    index)                                      \
    R(Value<int64_t>,   ExchangeTransactTime,   Int,    exchange_transact_time, exchange_transact_time)

// The trade result, one table per wire form in the public class's slot order. The plain
// (3100003) and enhanced (3100052) forms read one record layout; only the enhanced one reads
// cancel_flag and the reject fields.
#define ZOR_RSP_ROWS_PlainTradeRecord(H, R, N, X)                                                   \
    ZOR_RSP_ROWS_TradeRecordFront(H, R, N, X)                                                       \
    X(Value<uint8_t>,   EtfTradeReportType,     Int,    etf_trade_report_type)                      \
    ZOR_RSP_ROWS_TradeRecordBack(H, R, N, X)
#define ZOR_RSP_ROWS_PlainTradeTail(H, R, N, X)                                                     \
    X(Value<int32_t>,   RejectReasonCode,       Int,    reject_reason_code)                         \
    X(Text<5>,          OrdRejReason,           Text,   ord_rej_reason)                             \
    X(Value<int64_t>,   Index,                  Int,    index)                                      \
    R(Value<uint8_t>,   OrdStatus,              Int,    ord_status,             ord_status)         \
    R(Value<int64_t>,   EtfReportComponentNum,  Int,    etf_report_component_num,                   \
      etf_report_component_num)
#define ZOR_RSP_ROWS_TradeOrderPlain(H, R, N, X)                                                    \
    ZOR_RSP_ROWS_PlainTradeRecord(H, R, N, X)                                                       \
    X(Value<bool>,      CancelFlag,             Int,    cancel_flag)                                \
    ZOR_RSP_ROWS_PlainTradeTail(H, R, N, X)
#define ZOR_RSP_ROWS_TradeOrderEnhanced(H, R, N, X)                                                 \
    ZOR_RSP_ROWS_PlainTradeRecord(H, R, N, X)                                                       \
    R(Value<bool>,      CancelFlag,             Int,    cancel_flag,            cancel_flag)        \
    ZOR_RSP_ROWS_PlainTradeTail(H, R, N, X)
// ETF form: N is the component share record at the sub-record cursor, within its trade.
#define ZOR_RSP_ROWS_TradeOrderEtf(H, R, N, X)                                                      \
    R(Value<uint8_t>,   BusinessType,           Int,    business_type,          business_type)      \
    N(Text<8>,          SecurityId,             Text,   security_id,            security_id)        \
    R(Text<40>,         SecuritySymbol,         Text,   security_symbol,        security_symbol)    \
    N(Value<uint16_t>,  MarketId,               Int,    market_id,              market_id)          \
    R(Text<12>,         AccountId,              Text,   account_id,             account_id)         \
    R(Value<char>,      Side,                   Char,   side,                   side)               \
    R(Value<char>,      OrdType,                Char,   ord_type,               ord_type)           \
    R(Value<char>,      ExecType,               Char,   exec_type,              exec_type)          \
    N(Text<32>,         ExecId,                 Text,   exec_id,                exec_id)            \
    R(Value<int64_t>,   ClOrdNo,                Int,    cl_ord_no,              cl_ord_no)          \
    R(Text<16>,         OrderId,                Text,   order_id,               order_id)           \
    R(Text<10>,         ClOrdId,                Text,   cl_ord_id,              cl_ord_id)          \
    R(Value<int64_t>,   TransactTime,           Int,    transact_time,          transact_time)      \
    N(Fixed<4>,         LastPx,                 Fixed4, last_px,                price)              \
    N(Fixed<2>,         LastQty,                Fixed2, last_qty,               qty)                \
    N(Fixed<4>,         TotalValueTraded,       Fixed4, total_value_traded,     amt)                \
    R(Fixed<4>,         Fee,                    Fixed4, fee,                    fee)                \
    R(Text<4>,          Currency,               Text,   currency,               currency)           \
    R(Value<uint16_t>,  SecurityType,           Int,    security_type,          security_type)      \
    N(Value<uint8_t>,   EtfTradeReportType,     Int,    etf_trade_report_type,  etf_trade_report_type) \
    H(Text<16>,         FundAccountId,          Text,   fund_account_id,        fund_account_id)    \
    H(Text<16>,         CustId,                 Text,   cust_id,                cust_id)            \
    X(Value<uint64_t>,  BatchClOrdNo,           Int,    batch_cl_ord_no)                            \
    X(Value<bool>,      CancelFlag,             Int,    cancel_flag)                                \
    X(Value<int32_t>,   RejectReasonCode,       Int,    reject_reason_code)                         \
    X(Text<5>,          OrdRejReason,           Text,   ord_rej_reason)                             \
    X(Value<int64_t>,   Index,                  Int,    index)                                      \
    X(Value<uint8_t>,   OrdStatus,              Int,    ord_status)                                 \
    R(Value<int64_t>,   EtfReportComponentNum,  Int,    etf_report_component_num,                   \
      etf_report_component_num)
// The public class's accessors and print form (every form has the same kinds and names).
#define ZOR_RSP_ROWS_ZORRspCashTradeOrderQueryResultMsg ZOR_RSP_ROWS_TradeOrderEnhanced

// R: the account and market at the record cursor; N: its parameter at the sub-record cursor.
#define ZOR_RSP_ROWS_ZORRspCashOrderFlowQueryResultMsg(H, R, N, X)                                  \
    H(Text<16>,         CustId,                 Text,   cust_id,                cust_id)            \
    R(Text<12>,         AccountId,              Text,   account_id,             account_id)         \
    R(Value<uint16_t>,  MarketId,               Int,    market_id,              market_id)          \
    R(Fixed<4>,         OrderTotalCount,        Fixed4, order_total_count,      order_total_count)  \
    N(Value<uint16_t>,  RiskControlIndicator,   Int,    risk_control_indicator, risk_control_indicator) \
    N(Value<uint8_t>,   CalculateDimension,     Int,    calculate_dimension,    calculate_dimension) \
    N(Fixed<4>,         WarningValue,           Fixed4, warning_value,          warn_value)         \
    N(Fixed<4>,         LimitValue,             Fixed4, limit_value,            limit_value)        \
    N(Value<uint16_t>,  LimitOperation,         Int,    limit_operation,        limit_operation)
// clang-format on

ZOR_RSP_IMPL_CLASS(ZORRspCashOrderQueryResultMsg, ZOR_RSP_ROWS_ZORRspCashOrderQueryResultMsg,
                   kByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspCashOrderFlowQueryResultMsg,
                   ZOR_RSP_ROWS_ZORRspCashOrderFlowQueryResultMsg, kNoByteForm)

// The trade result's public side starts with the bare inner interface (every getter empty, tag
// 0) and holds the converter of whatever form it last loaded.
class ZORRspCashTradeOrderQueryResultMsgImpl final : public ZORRspCashTradeOrderQueryResultMsg {
public:
    class Impl : public msg::ResponseInner<msg::kByteForm> {
    public:
        // The message type of the form read; 0 with none.
        virtual uint32_t GetTag() { return 0; }
        ZOR_RSP_INNER(ZOR_RSP_ROWS_ZORRspCashTradeOrderQueryResultMsg)
    };
    ZOR_RSP_IMPL(ZORRspCashTradeOrderQueryResultMsg,
                 ZOR_RSP_ROWS_ZORRspCashTradeOrderQueryResultMsg)

    ZORSerializedMsg Serialize() const override { return inner->Serialize(); }
    // One whole frame of one of the three forms: the current form reloads, another one replaces
    // it once loaded. Anything else changes nothing.
    bool Deserialize(const ZORSerializedMsg& bytes) override;
};

// The order and trade views: IsFinal's answer is kept for GetIndex. The index travels in eight
// bytes of which the low four are the number.
template <class Derived, class PublicImpl, class Wire>
class OrderListView : public msg::ResultView<Derived, PublicImpl, Wire> {
    using Base = msg::ResultView<Derived, PublicImpl, Wire>;

public:
    using Base::Base;

    bool IsFinal(int64_t return_num) {
        final_ = Base::IsFinal(return_num);
        return final_;
    }
    int64_t GetIndex() override {
        const auto index =
            static_cast<int32_t>(this->template Record<Base::RecordLayout::k_index>());
        if (index == 0 && final_) {
            return static_cast<int64_t>(this->template Head<Base::WireLayout::k_last_index>());
        }
        return index;
    }

protected:
    bool final_ = false;
};

class ZORRspCashOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8 final
    : public OrderListView<ZORRspCashOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8,
                           ZORRspCashOrderQueryResultMsgImpl, vob::VobMsgExtQueryResultOrder_v8> {
public:
    using OrderListView::OrderListView;
    ZOR_RSP_READS(ZOR_RSP_ROWS_ZORRspCashOrderQueryResultMsg)

    uint8_t GetOrdSign() override;
    // The exchange's text of the reject code, or one naming the code when it has none; ""
    // off the records (a refused query, an empty page), where there is no order to describe.
    const char* GetOrderStatusInfo() override;

private:
    std::string order_status_info_;
};

class ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrder_v8 final
    : public OrderListView<ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrder_v8,
                           ZORRspCashTradeOrderQueryResultMsgImpl,
                           vob::VobMsgExtQueryResultTradeOrder_v8> {
public:
    using OrderListView::OrderListView;
    ZOR_RSP_READS(ZOR_RSP_ROWS_TradeOrderPlain)
    uint32_t GetTag() override { return WireMessage::kMsgType; }
};

class ZORRspCashTradeOrderQueryResultMsg_VobMsgETFQueryResultTradeOrder_v8 final
    : public OrderListView<ZORRspCashTradeOrderQueryResultMsg_VobMsgETFQueryResultTradeOrder_v8,
                           ZORRspCashTradeOrderQueryResultMsgImpl,
                           vob::VobMsgETFQueryResultTradeOrder_v8> {
public:
    using OrderListView::OrderListView;
    ZOR_RSP_READS(ZOR_RSP_ROWS_TradeOrderEtf)
    uint32_t GetTag() override { return WireMessage::kMsgType; }
};

class ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrderEnhanceEx_v8 final
    : public OrderListView<
          ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrderEnhanceEx_v8,
          ZORRspCashTradeOrderQueryResultMsgImpl, vob::VobMsgExtQueryResultTradeOrderEnhanceEx_v8> {
public:
    using OrderListView::OrderListView;
    ZOR_RSP_READS(ZOR_RSP_ROWS_TradeOrderEnhanced)
    uint32_t GetTag() override { return WireMessage::kMsgType; }

    // The public error id of the record's reject code (0 off the records).
    int32_t GetRejectReasonCode() override;
    // The exchange's text of the reject code; "" when it has none, and off the records.
    const char* GetOrdRejReason() override;

private:
    msg::TextBuffer<5> reject_text_;
};

ZOR_RSP_CURSOR_CONVERTER_CLASS(ZORRspCashOrderFlowQueryResultMsg, VobMsgExtQueryResultOrderFlow_v8,
                               ZOR_RSP_ROWS_ZORRspCashOrderFlowQueryResultMsg)

}  // namespace zovuv_ori
}  // namespace zor
