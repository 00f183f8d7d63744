#pragma once

// The cash order request: one converter per business type over the wire order of that type,
// and the fast form that writes the FPGA record straight into a send slot.
//
// Beside its wire message every converter keeps the order summary (OrderCacheEntry, 98 bytes)
// that the TE order mode copies into its order ring to answer a rejected order. The auction
// converter also keeps the order as the 127-byte FPGA record (QReqNewOrder), so the FPGA order
// mode sends it without converting anything.
//
// What the converters do differently; a no-op setter does nothing and its getter gives ' ', 0
// or 0.0 whatever the wire field holds (the builder presets order_type 'a'):
//
//   accessor       1 auction   2 repo   12 ETF    14 rights issue   97 after-hours
//   Side           wire        wire     wire      no-op: follows    wire
//                                                 SetMarketId
//   Price          wire        wire     no-op     no-op             wire
//   OrderType      wire        no-op    no-op     no-op             no-op
//   BatchClOrdNo   wire        no-op    wire      no-op             no-op
//   OpuId          wire        no-op    no-op     no-op             no-op
//   byte form      frame       none     frame,    none              none
//                                       summary
//                                       kept
//   FPGA record    kept        -        -         -                 -
//
// A setter that writes a wire field the summary has writes the summary too, in every converter.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "client/messages/fast/fast_request.h"
#include "client/messages/framework/request.h"
#include "client/messages/framework/wire_fields.h"
#include "client/messages/framework/wire_request.h"
#include "client/messages/records/fpga_records.h"
#include "client/messages/records/order_cache_entry.h"
#include "client/messages/requests/order_converter.h"
#include "client/messages/requests/order_rules.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/etf_redemption_order.h"
#include "client/wire/orders/issue_orders.h"
#include "client/wire/orders/repo_auction_order.h"
#include "client/wire/orders/tib_after_hour_order.h"
#include "zor_zovuv_ori/zor_req_cash_order_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, wire field, and for the auction converter the field of its FPGA record.
#define ZOR_REQ_ROWS_ZORReqCashAuctionOrderMsg_VobMsgCashAuctionOrder_v8(F, M) \
    M(Text<16>,         CustId,        cust_id,         cust_id)              \
    M(Text<16>,         FundAccountId, fund_account_id, fund_account_id)      \
    M(Text<10>,         BranchId,      branch_id,       branch_id)            \
    M(Text<12>,         AccountId,     account_id,      account_id)           \
    F(DigestPassword,   Password,      password)                              \
    M(Text<8>,          SecurityId,    security_id,     security_id)          \
    M(Value<uint16_t>,  MarketId,      market_id,       market_id)            \
    M(Value<char>,      Side,          side,            side)                 \
    M(Quantity,         OrderQty,      order_qty,       order_qty)            \
    M(Price,            Price,         price,           price)                \
    M(Value<char>,      OrderType,     order_type,      order_type)           \
    M(Value<uint64_t>,  BatchClOrdNo,  batch_cl_ord_no, batch_cl_ord_no)      \
    M(Value<uint16_t>,  OpuId,         opu_id,          opu_id)

// What the other four converters all write.
#define ZOR_CASH_ORDER_SHARED_ROWS(F)                          \
    F(Text<16>,         CustId,        cust_id)                \
    F(Text<16>,         FundAccountId, fund_account_id)        \
    F(Text<10>,         BranchId,      branch_id)              \
    F(Text<12>,         AccountId,     account_id)             \
    F(DigestPassword,   Password,      password)               \
    F(Text<8>,          SecurityId,    security_id)            \
    F(Value<uint16_t>,  MarketId,      market_id)              \
    F(Quantity,         OrderQty,      order_qty)

#define ZOR_REQ_ROWS_ZORReqCashAuctionOrderMsg_VobMsgRepoAuctionOrder_v8(F, M) \
    ZOR_CASH_ORDER_SHARED_ROWS(F)                                             \
    F(Value<char>,      Side,          side)                                  \
    F(Price,            Price,         price) \
    F(NoOp<char>, OrderType, none) \
    F(NoOp<uint64_t>, BatchClOrdNo, none) \
    F(NoOp<uint16_t>, OpuId, none)
#define ZOR_REQ_ROWS_ZORReqCashAuctionOrderMsg_VobMsgETFRedemptionOrder_v8(F, M) \
    ZOR_CASH_ORDER_SHARED_ROWS(F)                                               \
    F(Value<char>,      Side,          side)                                    \
    F(Value<uint64_t>,  BatchClOrdNo,  batch_cl_ord_no) \
    F(NoOp<double>, Price, none) \
    F(NoOp<char>, OrderType, none) \
    F(NoOp<uint16_t>, OpuId, none)
#define ZOR_REQ_ROWS_ZORReqCashAuctionOrderMsg_VobMsgRightsIssueOrder_v8(F, M) \
    ZOR_CASH_ORDER_SHARED_ROWS(F) \
    F(NoOp<char>, Side, none) \
    F(NoOp<double>, Price, none) \
    F(NoOp<char>, OrderType, none) \
    F(NoOp<uint64_t>, BatchClOrdNo, none) \
    F(NoOp<uint16_t>, OpuId, none)
#define ZOR_REQ_ROWS_ZORReqCashAuctionOrderMsg_VobMsgTibAfterHourAuctionOrder_v8(F, M) \
    ZOR_CASH_ORDER_SHARED_ROWS(F)                                                     \
    F(Value<char>,      Side,          side)                                          \
    F(Price,            Price,         price) \
    F(NoOp<char>, OrderType, none) \
    F(NoOp<uint64_t>, BatchClOrdNo, none) \
    F(NoOp<uint16_t>, OpuId, none)
// Every form prints the same fields, read through the getters.
#define ZOR_PRINT_ZORReqCashAuctionOrderMsg(P)                                         \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)                   \
    P(Text, branch_id, BranchId) P(Text, account_id, AccountId)                        \
    P(Masked, password, Password) P(Text, security_id, SecurityId)                     \
    P(Int, market_id, MarketId) P(Char, side, Side) P(Fixed2, order_qty, OrderQty)     \
    P(Fixed4, price, Price) P(Char, order_type, OrderType)                             \
    P(Int, batch_cl_ord_no, BatchClOrdNo) P(Int, opu_id, OpuId)
// clang-format on

// What the request path calls on every cash order, converters and fast form alike.
class ZORReqCashAuctionOrderMsgBase : public msg::Request<ZORReqCashAuctionOrderMsg> {
public:
    // The order summary (fast::OrderCacheEntry): zero at first, then what the setters wrote.
    // The TE order mode writes request_id and client_seq_id before it copies the summary. The
    // fast form never writes it.
    char order_summary[fast::OrderCacheEntry::kSize] = {};

    ZOR_REQUEST_PRINT("ZORReqCashAuctionOrderMsg", ZOR_PRINT_ZORReqCashAuctionOrderMsg)
};

namespace cash_orders {

ZOR_MSG_FIELD_PROBE(batch_cl_ord_no)

// The wire field a summary field is kept from; kNone where the wire message has none.
inline constexpr size_t kNone = ~size_t{0};
template <class L>
constexpr size_t BatchClOrdNoField() {
    if constexpr (Has_batch_cl_ord_no<L>::value) {
        return L::k_batch_cl_ord_no;
    } else {
        return kNone;
    }
}

// What Serialize and Deserialize do.
enum class ByteForm {
    kFrame,             // the wire frame; Deserialize refreshes the summary from it
    kFrameKeepSummary,  // the wire frame; Deserialize leaves the summary as it was
    kNone,              // {0, null} and false
};

// A converter over the wire order `Wire`, keeping the summary in step with it.
template <class Derived, class Wire, ByteForm Form, class Record = void>
class Converter : public msg::OrderConverter<Derived, Wire, ZORReqCashAuctionOrderMsgBase, Record> {
    using Engine = msg::OrderConverter<Derived, Wire, ZORReqCashAuctionOrderMsgBase, Record>;
    using L = typename Wire::Layout;
    using E = fast::OrderCacheEntry;

public:
    explicit Converter(Wire* wire) : Engine(wire) {}

    ZORSerializedMsg Serialize() override {
        if constexpr (Form == ByteForm::kNone) {
            return {};
        } else {
            return Engine::Serialize();
        }
    }
    bool Deserialize(const ZORSerializedMsg& bytes) override {
        if constexpr (Form == ByteForm::kNone) {
            return false;
        } else {
            return Engine::Deserialize(bytes);
        }
    }

    void SetClientSeqId(int64_t value) override {
        Engine::SetClientSeqId(value);
        fast::Put<E::client_seq_id>(this->order_summary, value);
    }

    // After an accessor wrote wire field K: the same value into the summary, where it has it.
    template <size_t K, class V>
    void OnWritten(const V& stored) {
        char* s = this->order_summary;
        if constexpr (K == L::k_cust_id) {
            fast::Put<E::cust_id>(s, stored);
        } else if constexpr (K == L::k_account_id) {
            fast::Put<E::account_id>(s, stored);
        } else if constexpr (K == L::k_fund_account_id) {
            fast::Put<E::fund_account_id>(s, stored);
        } else if constexpr (K == L::k_security_id) {
            fast::Put<E::security_id>(s, stored);
        } else if constexpr (K == L::k_market_id) {
            fast::Put<E::market_id>(s, stored);
        } else if constexpr (K == L::k_price) {
            fast::Put<E::price>(s, stored);
        } else if constexpr (K == L::k_order_qty) {
            fast::Put<E::order_qty>(s, stored);
        } else if constexpr (K == L::k_side) {
            fast::Put<E::side>(s, stored);
        } else if constexpr (K == L::k_order_type) {
            fast::Put<E::order_type>(s, stored);
        } else if constexpr (K == BatchClOrdNoField<L>()) {
            fast::Put<E::batch_cl_ord_no>(s, stored);
        }
        Engine::template OnWritten<K>(stored);
    }

    // After Deserialize loaded a frame: the summary from the new frame (client_seq_id stays).
    void OnDeserialized() {
        if constexpr (Form == ByteForm::kFrame) {
            const Wire& w = *this->wire_;
            char* s = this->order_summary;
            fast::Put<E::cust_id>(s, w.template Get<L::k_cust_id>());
            fast::Put<E::account_id>(s, w.template Get<L::k_account_id>());
            fast::Put<E::fund_account_id>(s, w.template Get<L::k_fund_account_id>());
            fast::Put<E::security_id>(s, w.template Get<L::k_security_id>());
            fast::Put<E::market_id>(s, w.template Get<L::k_market_id>());
            fast::Put<E::price>(s, w.template Get<L::k_price>());
            fast::Put<E::order_qty>(s, w.template Get<L::k_order_qty>());
            fast::Put<E::side>(s, w.template Get<L::k_side>());
            fast::Put<E::business_type>(s, w.template Get<L::k_business_type>());
            fast::Put<E::order_type>(s, w.template Get<L::k_order_type>());
            if constexpr (Has_batch_cl_ord_no<L>::value) {
                fast::Put<E::batch_cl_ord_no>(s, w.template Get<L::k_batch_cl_ord_no>());
            }
        }
    }
};

}  // namespace cash_orders

// Business type 1; keeps the FPGA record.
class ZORReqCashAuctionOrderMsg_VobMsgCashAuctionOrder_v8 final
    : public cash_orders::Converter<ZORReqCashAuctionOrderMsg_VobMsgCashAuctionOrder_v8,
                                    vob::VobMsgCashAuctionOrder_v8, cash_orders::ByteForm::kFrame,
                                    fast::QReqNewOrder> {
public:
    using Converter::Converter;
    ZOR_REQUEST_ACCESSORS(ZOR_REQ_ROWS_ZORReqCashAuctionOrderMsg_VobMsgCashAuctionOrder_v8)
};

// Business type 2. Its summary is kept like the others', so a rejected repo order is answered
// with the order's fields.
class ZORReqCashAuctionOrderMsg_VobMsgRepoAuctionOrder_v8 final
    : public cash_orders::Converter<ZORReqCashAuctionOrderMsg_VobMsgRepoAuctionOrder_v8,
                                    vob::VobMsgRepoAuctionOrder_v8, cash_orders::ByteForm::kNone> {
public:
    using Converter::Converter;
    ZOR_REQUEST_ACCESSORS(ZOR_REQ_ROWS_ZORReqCashAuctionOrderMsg_VobMsgRepoAuctionOrder_v8)
};

// Business type 12.
class ZORReqCashAuctionOrderMsg_VobMsgETFRedemptionOrder_v8 final
    : public cash_orders::Converter<ZORReqCashAuctionOrderMsg_VobMsgETFRedemptionOrder_v8,
                                    vob::VobMsgETFRedemptionOrder_v8,
                                    cash_orders::ByteForm::kFrameKeepSummary> {
public:
    using Converter::Converter;
    ZOR_REQUEST_ACCESSORS(ZOR_REQ_ROWS_ZORReqCashAuctionOrderMsg_VobMsgETFRedemptionOrder_v8)
};

// Business type 14: SetMarketId also writes the side the market gives (GetSide stays ' ').
class ZORReqCashAuctionOrderMsg_VobMsgRightsIssueOrder_v8 final
    : public cash_orders::Converter<ZORReqCashAuctionOrderMsg_VobMsgRightsIssueOrder_v8,
                                    vob::VobMsgRightsIssueOrder_v8, cash_orders::ByteForm::kNone> {
public:
    using Converter::Converter;
    ZOR_REQUEST_ACCESSORS(ZOR_REQ_ROWS_ZORReqCashAuctionOrderMsg_VobMsgRightsIssueOrder_v8)
};

// Business type 97.
class ZORReqCashAuctionOrderMsg_VobMsgTibAfterHourAuctionOrder_v8 final
    : public cash_orders::Converter<ZORReqCashAuctionOrderMsg_VobMsgTibAfterHourAuctionOrder_v8,
                                    vob::VobMsgTibAfterHourAuctionOrder_v8,
                                    cash_orders::ByteForm::kNone> {
public:
    using Converter::Converter;
    ZOR_REQUEST_ACCESSORS(ZOR_REQ_ROWS_ZORReqCashAuctionOrderMsg_VobMsgTibAfterHourAuctionOrder_v8)
};

// What NewMessageFast makes: the auction order's record in a send slot, written by the same
// rows; no password, no byte form, no summary. Its getters give the texts it was given, cut to
// the field's width and without trailing white space, and the record's numbers.
class ZORReqCashAuctionOrderMsg_Fast final
    : public msg::FastRequest<ZORReqCashAuctionOrderMsg_Fast, fast::QReqNewOrder,
                              ZORReqCashAuctionOrderMsgBase, 4> {
public:
    static constexpr const char* kRangeBit0Text = msg::kOrderQtyRangeText;
    ZOR_FAST_ACCESSORS(ZOR_REQ_ROWS_ZORReqCashAuctionOrderMsg_VobMsgCashAuctionOrder_v8)
};

}  // namespace zovuv_ori
}  // namespace zor
