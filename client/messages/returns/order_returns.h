#pragma once

// Order returns: the execution reports and status acknowledgements of cash and margin orders as
// the application reads them. One public class per business presents five (cash) or six
// (margin) gateway reports, through one converter per report and a Mapping converter beside
// most: a report about a cancel is delivered once for the order it cancels (the Mapping view:
// that order's number, its own status, no trade, reject or cancel fields) and once for itself.
//
// Each class is one row table (what its first converter reads) and one table of differences:
// a sources struct per converter naming the rows it answers otherwise (response_sources.h).
// The cash return also has a byte form: a tag byte naming its converter, then the report's
// frame; Deserialize rebuilds the converter the tag names.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "client/errors/gateway_code_mapping.h"
#include "client/messages/framework/order_status_text.h"
#include "client/messages/framework/response.h"
#include "client/messages/framework/response_sources.h"
#include "client/messages/framework/text_buffer.h"
#include "client/wire/codec.h"
#include "client/wire/orders/etf_redemption_report_message.h"
#include "client/wire/orders/execution_report_messages.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "zor_zovuv_ori/zor_rtn_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, print form and field of the cash auction report (tag 1), in slot order.
#define ZOR_RSP_ROWS_ZORRtnCashAuctionOrderMsg(H, R, N, X)                                          \
    H(Text<16>,         CustId,                Text,   cust_id,                  cust_id)            \
    H(Text<16>,         FundAccountId,         Text,   fund_account_id,          fund_account_id)    \
    H(Text<12>,         AccountId,             Text,   account_id,               account_id)         \
    H(Value<uint8_t>,   BusinessType,          Int,    business_type,            business_type)      \
    H(Value<int64_t>,   ClOrdNo,               Int,    cl_ord_no,                client_order_no)    \
    H(Value<uint64_t>,  BatchClOrdNo,          Int,    batch_cl_ord_no,          batch_cl_ord_no)    \
    H(Text<8>,          SecurityId,            Text,   security_id,              security_id)        \
    H(Value<uint16_t>,  MarketId,              Int,    market_id,                market_id)          \
    X(Value<uint8_t>,   OrdStatus,             Int,    ord_status)                                   \
    X(Value<uint8_t>,   OrdSign,               Int,    ord_sign)                                     \
    H(Fixed<4>,         Price,                 Fixed4, price,                    price)              \
    H(Fixed<2>,         OrderQty,              Fixed2, order_qty,                order_qty)          \
    H(Fixed<2>,         LeavesQty,             Fixed2, leaves_qty,               leaves_qty)         \
    H(Fixed<2>,         CumQty,                Fixed2, cum_qty,                  cum_qty)            \
    H(Value<char>,      Side,                  Char,   side,                     side)               \
    H(Value<int64_t>,   TransactTime,          Int,    transact_time,            transact_time)      \
    H(Text<16>,         OrderId,               Text,   order_id,                 order_id)           \
    H(Text<10>,         ClOrdId,               Text,   cl_ord_id,                cl_ord_id)          \
    X(Fixed<4>,         FrozenTradeValue,      Fixed4, frozen_trade_value)                           \
    X(Fixed<4>,         FrozenFee,             Fixed4, frozen_fee)                                   \
    H(Text<32>,         ExecId,                Text,   exec_id,                  exec_id)            \
    X(Text<32>,         ConfirmExecId,         Text,   confirm_exec_id)                              \
    H(Fixed<4>,         LastPx,                Fixed4, last_px,                  last_px)            \
    H(Fixed<2>,         LastQty,               Fixed2, last_qty,                 last_qty)           \
    H(Fixed<4>,         TotalValueTraded,      Fixed4, total_value_traded,       total_value_traded) \
    X(Value<uint8_t>,   EtfTradeReportType,    Int,    etf_trade_report_type)                        \
    H(Value<char>,      CashMargin,            Char,   cash_margin,              cash_margin)        \
    X(Value<int64_t>,   MaturityDate,          Int,    maturity_date)                                \
    H(Value<int64_t>,   OrigClOrdNo,           Int,    orig_cl_ord_no,           orig_cl_ord_no)     \
    H(Value<int64_t>,   ParentClOrdNo,         Int,    parent_cl_ord_no,         parent_cl_ord_no)   \
    X(Value<int32_t>,   RejectReasonCode,      Int,    reject_reason_code)                           \
    X(BuiltText,        OrdRejReason,          Text,   ord_rej_reason)                               \
    H(Value<uint16_t>,  OpuId,                 Int,    opu_id,                   opu_id)             \
    X(Value<int64_t>,   EtfReportComponentNum, Int,    etf_report_component_num)

// Accessor, print form and field of the cash auction report read as a margin return.
#define ZOR_RSP_ROWS_ZORRtnMarginOrderMsg(H, R, N, X)                                                         \
    H(Text<16>,         CustId,                Text,   cust_id,                  cust_id)                      \
    H(Text<16>,         FundAccountId,         Text,   fund_account_id,          fund_account_id)              \
    H(Text<12>,         AccountId,             Text,   account_id,               account_id)                   \
    H(Text<8>,          SecurityId,            Text,   security_id,              security_id)                  \
    H(Fixed<4>,         Price,                 Fixed4, price,                    price)                        \
    H(Fixed<2>,         OrderQty,              Fixed2, order_qty,                order_qty)                    \
    H(Value<char>,      Side,                  Char,   side,                     side)                         \
    H(Value<uint16_t>,  MarketId,              Int,    market_id,                market_id)                    \
    H(Value<int64_t>,   ClOrdNo,               Int,    cl_ord_no,                client_order_no)              \
    H(Value<uint8_t>,   BusinessType,          Int,    business_type,            business_type)                \
    H(Value<int64_t>,   TransactTime,          Int,    transact_time,            transact_time)                \
    H(Value<uint64_t>,  BatchClOrdNo,          Int,    batch_cl_ord_no,          batch_cl_ord_no)              \
    X(Value<uint8_t>,   OrdStatus,             Int,    ord_status)                                             \
    X(Value<uint8_t>,   OrdSign,               Int,    ord_sign)                                               \
    H(Fixed<2>,         LeavesQty,             Fixed2, leaves_qty,               leaves_qty)                   \
    H(Fixed<2>,         CumQty,                Fixed2, cum_qty,                  cum_qty)                      \
    H(Text<16>,         OrderId,               Text,   order_id,                 order_id)                     \
    H(Text<10>,         ClOrdId,               Text,   cl_ord_id,                cl_ord_id)                    \
    X(Fixed<4>,         FrozenTradeValue,      Fixed4, frozen_trade_value)                                     \
    X(Fixed<4>,         FrozenFee,             Fixed4, frozen_fee)                                             \
    H(Text<32>,         ExecId,                Text,   exec_id,                  exec_id)                      \
    H(Fixed<4>,         LastPx,                Fixed4, last_px,                  last_px)                      \
    H(Fixed<2>,         LastQty,               Fixed2, last_qty,                 last_qty)                     \
    H(Fixed<4>,         TotalValueTraded,      Fixed4, total_value_traded,       total_value_traded)           \
    H(Value<char>,      CashMargin,            Char,   cash_margin,              cash_margin)                  \
    H(Value<int64_t>,   OrigClOrdNo,           Int,    orig_cl_ord_no,           orig_cl_ord_no)               \
    X(Value<int32_t>,   RejectReasonCode,      Int,    reject_reason_code)                                     \
    X(BuiltText,        OrdRejReason,          Text,   ord_rej_reason)                                         \
    H(Fixed<4>,         NetTotalValueTraded,   Fixed4, net_total_value_traded,   net_total_value_traded)
// clang-format on

// The cash return's public side. Its inner interface is the empty return (tag 0) that
// NewMessage starts from; Deserialize moves the object to the converter the bytes' tag names.
class ZORRtnCashAuctionOrderMsgImpl final : public ZORRtnCashAuctionOrderMsg {
public:
    class Impl : public msg::ResponseInner<msg::kByteForm> {
    public:
        // The converter's tag: the first byte of its byte form (0: the empty return).
        virtual uint8_t GetTag() { return 0; }
        ZOR_RSP_INNER(ZOR_RSP_ROWS_ZORRtnCashAuctionOrderMsg)
    };
    ZOR_RSP_IMPL(ZORRtnCashAuctionOrderMsg, ZOR_RSP_ROWS_ZORRtnCashAuctionOrderMsg)

    ZORSerializedMsg Serialize() const override { return inner->Serialize(); }
    // Bytes of the current converter's tag go to that converter; bytes of another tag with a
    // byte form replace wire message and converter (the old ones are deleted only once the new
    // ones hold the copy). Anything else changes nothing.
    bool Deserialize(const ZORSerializedMsg& bytes) override;
};

ZOR_RSP_IMPL_CLASS(ZORRtnMarginOrderMsg, ZOR_RSP_ROWS_ZORRtnMarginOrderMsg, kNoByteForm)

namespace rtn {

// ---- Rules of the order returns (sources, response_sources.h)

// Order status: a report about a cancel of an earlier order (its number, field kOrig, is not 0)
// maps with the reject code in view; any other report by exec_type and order_status alone.
template <size_t kOrig>
struct CancelRuleStatus {
    template <class Kind, class View, class Buffer>
    static uint8_t Answer(View& view, Buffer&) {
        using L = typename View::WireLayout;
        const char exec_type = view.template ReadHead<L::k_exec_type>();
        const uint8_t status = view.template ReadHead<L::k_order_status>();
        if (view.template ReadHead<kOrig>() == 0) return MapOrdStatus(exec_type, status);
        return MapOrdStatusWithReject(exec_type, status,
                                      view.template ReadHead<L::k_reject_reason_code>());
    }
};

// Order sign: 1 for a report about a cancel, else 0.
template <size_t kOrig>
struct CancelRuleSign {
    template <class Kind, class View, class Buffer>
    static uint8_t Answer(View& view, Buffer&) {
        return view.template ReadHead<kOrig>() != 0 ? 1 : 0;
    }
};

// Order status by exec_type and order_status alone.
struct MappedStatus {
    template <class Kind, class View, class Buffer>
    static uint8_t Answer(View& view, Buffer&) {
        using L = typename View::WireLayout;
        return MapOrdStatus(view.template ReadHead<L::k_exec_type>(),
                            view.template ReadHead<L::k_order_status>());
    }
};

// The public error id of the reject code, and its text (ReturnView).
struct RejectCode {
    template <class Kind, class View, class Buffer>
    static int32_t Answer(View& view, Buffer&) {
        return view.RejectCode();
    }
};
struct RejectText {
    template <class Kind, class View, class Buffer>
    static const char* Answer(View& view, Buffer&) {
        return view.RejectText();
    }
};

// An acknowledgement's ETF trade report type: 0 for an ETF creation or redemption, else 255.
struct AckEtfTradeReportType {
    template <class Kind, class View, class Buffer>
    static uint8_t Answer(View& view, Buffer&) {
        using L = typename View::WireLayout;
        return view.template ReadHead<L::k_business_type>() == kEtfBusinessType ? 0 : 255;
    }
    static constexpr uint8_t kEtfBusinessType = 12;
};

// The converter base of both order returns: the reject rules over the report's reject code and
// the first 5 characters of its ord_rej_reason (the reject text).
template <class Derived, class PublicImpl, class Sources>
class ReturnView : public msg::SourcedView<Derived, PublicImpl, Sources> {
    using Base = msg::SourcedView<Derived, PublicImpl, Sources>;

public:
    using Base::Base;

    // RejectCodeToErrorId of the reject code and text; refreshes the reject text.
    int32_t RejectCode() {
        using L = typename Base::WireLayout;
        const char* text = reject_text_.Assign(this->template ReadHead<L::k_ord_rej_reason>());
        return RejectCodeToErrorId(this->template ReadHead<L::k_reject_reason_code>(), text);
    }
    // The text of the reject code in the return's market (an ETF report's: its record's), or
    // the exchange's reject text framed by the fallback words where the table has none.
    const char* RejectText() {
        using L = typename Base::WireLayout;
        return msg::OrderStatusText(
            ord_rej_reason_, this->template ReadHead<L::k_reject_reason_code>(),
            this->template ReadHead<L::k_ord_rej_reason>(), this->GetMarketId());
    }

private:
    msg::TextBuffer<5> reject_text_;
    std::string ord_rej_reason_;
};

// A kept cash return: the tag byte, then the report's whole frame, whose body length sits at
// bytes 13-16.
inline constexpr uint32_t kTagSize = 1;
inline constexpr uint32_t kReturnFrameOverhead = kTagSize + vob::VobMsgHeader::kFrameOverhead;
inline constexpr uint8_t kLastTagWithByteForm = 5;

// Whether `bytes` hold one tag byte and one whole frame.
inline bool IsReturnFrame(const ZORSerializedMsg& bytes) {
    if (bytes.data == nullptr || bytes.size < kReturnFrameOverhead) return false;
    const uint64_t body =
        vob::LoadBE<uint32_t>(bytes.data + kTagSize + vob::VobMsgHeader::kBodyLengthOffset);
    return body + kReturnFrameOverhead == bytes.size;
}

// A cash converter: its tag and its tagged byte form (tags 1 to 5; the repo and after-hours
// converters have none).
template <class Derived, class Sources>
class CashReturnView : public ReturnView<Derived, ZORRtnCashAuctionOrderMsgImpl, Sources> {
    using Base = ReturnView<Derived, ZORRtnCashAuctionOrderMsgImpl, Sources>;

public:
    static constexpr uint8_t kTag = Sources::kTag;
    static constexpr bool kByteForm = kTag <= kLastTagWithByteForm;

    using Base::Base;

    uint8_t GetTag() override { return kTag; }

    // The tag and the frame as this view delivers it (an ETF report cut to the record of the
    // walk, else whole), in a buffer of the converter's that grows by what it lacks plus what it
    // had, so like reports settle on one buffer.
    ZORSerializedMsg Serialize() override {
        if constexpr (!kByteForm) {
            return {};
        } else {
            ZORSerializedMsg frame = Base::Serialize();
            if (frame.data == nullptr) return {};
            if (frame.size == 0) frame = {this->wire_->Size(), this->wire_->Data()};
            if (frame.size > UINT32_MAX - kTagSize) return {};
            const uint32_t size = frame.size + kTagSize;
            if (capacity_ < size) {
                const uint64_t grown = uint64_t{size} + capacity_;
                capacity_ = grown > UINT32_MAX ? size : static_cast<uint32_t>(grown);
                serialized_.reset(new char[capacity_]);
            }
            serialized_[0] = static_cast<char>(kTag);
            std::memcpy(serialized_.get() + kTagSize, frame.data, frame.size);
            length_ = size;
            return {length_, serialized_.get()};
        }
    }
    // A copy of the frame behind the tag becomes the report (an ETF report then shows its first
    // record). The tag itself is the public side's business.
    bool Deserialize(const ZORSerializedMsg& bytes) override {
        if constexpr (!kByteForm) {
            return false;
        } else {
            if (!IsReturnFrame(bytes)) return false;
            return Base::Deserialize({bytes.size - kTagSize, bytes.data + kTagSize});
        }
    }

private:
    std::unique_ptr<char[]> serialized_;
    uint32_t length_ = 0;
    uint32_t capacity_ = 0;
};

// A margin converter: no tag, no byte form.
template <class Derived, class Sources>
using MarginReturnView = ReturnView<Derived, ZORRtnMarginOrderMsgImpl, Sources>;

// ---- The differences of the converters

using CashReport_v8 = vob::VobMsgCashAuctionTradeER_v8;
using EtfReport_v8 = vob::VobMsgETFRedemptionTradeER_v8;
using Ack_v8 = vob::VobMsgOrderStatusAck_v8;
using RepoReport_v8 = vob::VobMsgRepoAuctionTradeER_v8;
using TibReport_v8 = vob::VobMsgTibAfterHourAuctionTradeER_v8;
using BondReport_v8 = vob::VobMsgBondDistributionTradeER_v8;
using CreditReport_v8 = vob::VobMsgCreditTradeER_v8;
using RepayReport_v8 = vob::VobMsgMarginRepayTradeER_v8;
using Unit_v8 = vob::VobMsgConstituentStockUnit_v8;

// Cash: what every converter answers unless its row below says otherwise (tag 1 answers just
// this): the cancel rule keyed on the earlier order's number at kOrig, the reject rules, and
// the fields the report never carries.
template <class W, size_t kOrig = W::Layout::k_orig_cl_ord_no>
struct CashReport {
    using Wire = W;
    using OrdStatus = CancelRuleStatus<kOrig>;
    using OrdSign = CancelRuleSign<kOrig>;
    using FrozenTradeValue = msg::None;
    using FrozenFee = msg::None;
    using ConfirmExecId = msg::None;
    using EtfTradeReportType = msg::Constant<255>;
    using MaturityDate = msg::None;
    using RejectReasonCode = RejectCode;
    using OrdRejReason = RejectText;
    using EtfReportComponentNum = msg::None;
};
// Cash Mapping: the order the report's kOrig names.
template <class W, size_t kOrig = W::Layout::k_orig_cl_ord_no>
struct CashMapping : CashReport<W, kOrig> {
    using ClOrdNo = msg::Field<kOrig>;
    using OrdStatus = MappedStatus;
    using OrdSign = msg::None;
    using OrderId = msg::None;
    using ClOrdId = msg::None;
    using ExecId = msg::None;
    using LastPx = msg::None;
    using LastQty = msg::None;
    using TotalValueTraded = msg::None;
    using OrigClOrdNo = msg::None;
    using RejectReasonCode = msg::None;
    using OrdRejReason = msg::None;
    using OpuId = msg::None;
};

struct CashTag1 : CashReport<CashReport_v8> {
    static constexpr uint8_t kTag = 1;
};
struct CashTag2 : CashMapping<CashReport_v8> {
    static constexpr uint8_t kTag = 2;
};
struct CashTag3 : CashReport<EtfReport_v8> {
    static constexpr uint8_t kTag = 3;
    using SecurityId = msg::RecordField<Unit_v8::k_security_id>;
    using MarketId = msg::RecordField<Unit_v8::k_market_id>;
    using LastPx = msg::RecordField<Unit_v8::k_price>;
    using LastQty = msg::RecordField<Unit_v8::k_qty>;
    using TotalValueTraded = msg::RecordField<Unit_v8::k_amt>;
    using EtfTradeReportType = msg::RecordField<Unit_v8::k_etf_trade_report_type>;
    using OrdStatus = MappedStatus;
    using OrdSign = msg::None;
    using CashMargin = msg::Blank;
    using ParentClOrdNo = msg::None;
    using EtfReportComponentNum = msg::Field<Wire::Layout::k_etf_report_component_num>;
};
struct CashTag4 : CashReport<Ack_v8, Ack_v8::Layout::k_orig_cli_ord_no> {
    static constexpr uint8_t kTag = 4;
    using OrigClOrdNo = msg::Field<Wire::Layout::k_orig_cli_ord_no>;
    using FrozenTradeValue = msg::Field<Wire::Layout::k_frozen_trade_value>;
    using FrozenFee = msg::Field<Wire::Layout::k_frozen_fee>;
    using ExecId = msg::None;
    using ConfirmExecId = msg::Field<Wire::Layout::k_exec_id>;
    using LastPx = msg::None;
    using LastQty = msg::None;
    using TotalValueTraded = msg::None;
    using EtfTradeReportType = AckEtfTradeReportType;
    using CashMargin = msg::Blank;
};
struct CashTag5 : CashMapping<Ack_v8, Ack_v8::Layout::k_orig_cli_ord_no> {
    static constexpr uint8_t kTag = 5;
    using ClOrdId = msg::Field<Wire::Layout::k_orig_cl_ord_id>;
    using ConfirmExecId = msg::Field<Wire::Layout::k_exec_id>;
    using CashMargin = msg::Blank;
};
struct CashTag6 : CashReport<RepoReport_v8> {
    static constexpr uint8_t kTag = 6;
    using BatchClOrdNo = msg::None;
    using CashMargin = msg::Blank;
    using MaturityDate = msg::Field<Wire::Layout::k_maturity_date>;
    using ParentClOrdNo = msg::None;
};
struct CashTag7 : CashMapping<RepoReport_v8> {
    static constexpr uint8_t kTag = 7;
    using BatchClOrdNo = msg::None;
    using ExecId = msg::Field<Wire::Layout::k_exec_id>;
    using CashMargin = msg::Blank;
    using MaturityDate = msg::Field<Wire::Layout::k_maturity_date>;
    using ParentClOrdNo = msg::None;
};
struct CashTag8 : CashReport<TibReport_v8> {
    static constexpr uint8_t kTag = 8;
    using BatchClOrdNo = msg::None;
    using ParentClOrdNo = msg::None;
};
struct CashTag9 : CashMapping<TibReport_v8> {
    static constexpr uint8_t kTag = 9;
    using BatchClOrdNo = msg::None;
    using ExecId = msg::Field<Wire::Layout::k_exec_id>;
    using ParentClOrdNo = msg::None;
};

// Margin: what every converter answers unless its row below says otherwise (the converter over
// the cash auction report answers just this): the order's own status, the reject rules, no
// frozen amounts.
template <class W>
struct MarginReport {
    using Wire = W;
    using OrdStatus = MappedStatus;
    using OrdSign = msg::None;
    using FrozenTradeValue = msg::None;
    using FrozenFee = msg::None;
    using RejectReasonCode = RejectCode;
    using OrdRejReason = RejectText;
};
// The reports the cancel rule applies to, keyed on the earlier order's number at kOrig.
template <class W, size_t kOrig = W::Layout::k_orig_cl_ord_no>
struct MarginCancelReport : MarginReport<W> {
    using OrdStatus = CancelRuleStatus<kOrig>;
    using OrdSign = CancelRuleSign<kOrig>;
};
// Margin Mapping: the order the report's kOrig names. Unlike the cash one over the
// acknowledgement, no cl_ord_id at all.
template <class W, size_t kOrig = W::Layout::k_orig_cl_ord_no>
struct MarginMapping : MarginReport<W> {
    using ClOrdNo = msg::Field<kOrig>;
    using OrderId = msg::None;
    using ClOrdId = msg::None;
    using ExecId = msg::None;
    using LastPx = msg::None;
    using LastQty = msg::None;
    using TotalValueTraded = msg::None;
    using NetTotalValueTraded = msg::None;
    using OrigClOrdNo = msg::None;
    using RejectReasonCode = msg::None;
    using OrdRejReason = msg::None;
};

struct MarginOverBond : MarginCancelReport<BondReport_v8> {
    using BatchClOrdNo = msg::None;
    using NetTotalValueTraded = msg::None;
    using CashMargin = msg::Blank;
};
struct MarginOverCash : MarginReport<CashReport_v8> {};
struct MarginOverCredit : MarginReport<CreditReport_v8> {
    using BatchClOrdNo = msg::None;
    using NetTotalValueTraded = msg::None;
};
struct MarginOverRepay : MarginReport<RepayReport_v8> {
    using BatchClOrdNo = msg::None;
    using NetTotalValueTraded = msg::None;
};
struct MarginOverAck : MarginCancelReport<Ack_v8, Ack_v8::Layout::k_orig_cli_ord_no> {
    using FrozenTradeValue = msg::Field<Wire::Layout::k_frozen_trade_value>;
    using FrozenFee = msg::Field<Wire::Layout::k_frozen_fee>;
    using ExecId = msg::None;
    using LastPx = msg::None;
    using LastQty = msg::None;
    using TotalValueTraded = msg::None;
    using NetTotalValueTraded = msg::None;
    using CashMargin = msg::Blank;
    using OrigClOrdNo = msg::Field<Wire::Layout::k_orig_cli_ord_no>;
};
struct MarginOverTib : MarginCancelReport<TibReport_v8> {
    using BatchClOrdNo = msg::None;
    using NetTotalValueTraded = msg::None;
};
struct MarginMappingOverBond : MarginMapping<BondReport_v8> {
    using BatchClOrdNo = msg::None;
    using CashMargin = msg::Blank;
};
struct MarginMappingOverCash : MarginMapping<CashReport_v8> {};
struct MarginMappingOverCredit : MarginMapping<CreditReport_v8> {
    using BatchClOrdNo = msg::None;
};
struct MarginMappingOverRepay : MarginMapping<RepayReport_v8> {
    using BatchClOrdNo = msg::None;
};
struct MarginMappingOverAck : MarginMapping<Ack_v8, Ack_v8::Layout::k_orig_cli_ord_no> {
    using CashMargin = msg::Blank;
};
struct MarginMappingOverTib : MarginMapping<TibReport_v8> {
    using BatchClOrdNo = msg::None;
};

}  // namespace rtn

// clang-format off
// The converters: class, then its row of differences above.
#define ZOR_RTN_CASH_CONVERTERS(C)                                                         \
    C(ZORRtnCashAuctionOrderMsg_VobMsgCashAuctionTradeER_v8,                 CashTag1)     \
    C(ZORRtnCashAuctionOrderMsg_Mapping_VobMsgCashAuctionTradeER_v8,         CashTag2)     \
    C(ZORRtnCashAuctionOrderMsg_VobMsgETFRedemptionTradeER_v8,               CashTag3)     \
    C(ZORRtnCashAuctionOrderMsg_VobMsgOrderStatusAck_v8,                     CashTag4)     \
    C(ZORRtnCashAuctionOrderMsg_Mapping_VobMsgOrderStatusAck_v8,             CashTag5)     \
    C(ZORRtnCashAuctionOrderMsg_VobMsgRepoAuctionTradeER_v8,                 CashTag6)     \
    C(ZORRtnCashAuctionOrderMsg_Mapping_VobMsgRepoAuctionTradeER_v8,         CashTag7)     \
    C(ZORRtnCashAuctionOrderMsg_VobMsgTibAfterHourAuctionTradeER_v8,         CashTag8)     \
    C(ZORRtnCashAuctionOrderMsg_Mapping_VobMsgTibAfterHourAuctionTradeER_v8, CashTag9)

#define ZOR_RTN_MARGIN_CONVERTERS(C)                                                                    \
    C(ZORRtnMarginOrderMsg_VobMsgBondDistributionTradeER_v8,            MarginOverBond)                 \
    C(ZORRtnMarginOrderMsg_VobMsgCashAuctionTradeER_v8,                 MarginOverCash)                 \
    C(ZORRtnMarginOrderMsg_VobMsgCreditTradeER_v8,                      MarginOverCredit)               \
    C(ZORRtnMarginOrderMsg_VobMsgMarginRepayTradeER_v8,                 MarginOverRepay)                \
    C(ZORRtnMarginOrderMsg_VobMsgOrderStatusAck_v8,                     MarginOverAck)                  \
    C(ZORRtnMarginOrderMsg_VobMsgTibAfterHourAuctionTradeER_v8,         MarginOverTib)                  \
    C(ZORRtnMarginOrderMsg_Mapping_VobMsgBondDistributionTradeER_v8,    MarginMappingOverBond)          \
    C(ZORRtnMarginOrderMsg_Mapping_VobMsgCashAuctionTradeER_v8,         MarginMappingOverCash)          \
    C(ZORRtnMarginOrderMsg_Mapping_VobMsgCreditTradeER_v8,              MarginMappingOverCredit)        \
    C(ZORRtnMarginOrderMsg_Mapping_VobMsgMarginRepayTradeER_v8,         MarginMappingOverRepay)         \
    C(ZORRtnMarginOrderMsg_Mapping_VobMsgOrderStatusAck_v8,             MarginMappingOverAck)           \
    C(ZORRtnMarginOrderMsg_Mapping_VobMsgTibAfterHourAuctionTradeER_v8, MarginMappingOverTib)

#define ZOR_RTN_CASH_CONVERTER(Name, Sources)                               \
    class Name final : public rtn::CashReturnView<Name, rtn::Sources> {     \
    public:                                                                 \
        using CashReturnView::CashReturnView;                               \
        ZOR_RSP_SOURCED_READS(ZOR_RSP_ROWS_ZORRtnCashAuctionOrderMsg)       \
    };
#define ZOR_RTN_MARGIN_CONVERTER(Name, Sources)                             \
    class Name final : public rtn::MarginReturnView<Name, rtn::Sources> {   \
    public:                                                                 \
        using ReturnView::ReturnView;                                       \
        ZOR_RSP_SOURCED_READS(ZOR_RSP_ROWS_ZORRtnMarginOrderMsg)            \
    };
// clang-format on

ZOR_RTN_CASH_CONVERTERS(ZOR_RTN_CASH_CONVERTER)
ZOR_RTN_MARGIN_CONVERTERS(ZOR_RTN_MARGIN_CONVERTER)

}  // namespace zovuv_ori
}  // namespace zor
