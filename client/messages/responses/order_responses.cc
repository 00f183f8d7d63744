/*
 * Copies what is known of a refused order or cancel into the acknowledgement a response view
 * holds, so that the view's getters have something to answer with. Three sources feed it: a saved
 * cash order entry, a cancel request, or a margin order request, whose message type picks the
 * class its bytes are read with. Texts pass through SetText together with their lengths, while
 * numbers go straight to the setters. The transact time is taken from the rejection, not from the
 * request.
 */
#include "client/messages/responses/order_responses.h"

#include <string_view>

#include "client/messages/records/order_cache_entry.h"
#include "client/wire/orders/bond_distribution_order.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/credit_orders.h"
#include "client/wire/orders/issue_orders.h"
#include "client/wire/orders/margin_no_trade.h"
#include "client/wire/orders/swap_putback_order.h"
#include "client/wire/orders/tib_after_hour_order.h"

namespace zor {
namespace zovuv_ori {

ZORRspCashAuctionOrderMsg::~ZORRspCashAuctionOrderMsg() = default;
ZORRspCashCancelOrderMsg::~ZORRspCashCancelOrderMsg() = default;
ZORRspMarginOrderMsg::~ZORRspMarginOrderMsg() = default;
ZORRspMarginCancelOrderMsg::~ZORRspMarginCancelOrderMsg() = default;

// Only the two cash answers get a factory, in step with the header, which declares them kByteForm
// and the margin answers kNoByteForm.
ZOR_RSP_FACTORY(ZORRspCashAuctionOrderMsg, ZORRspCashAuctionOrderMsg_VobMsgOrderStatusAck_v8)
ZOR_RSP_FACTORY(ZORRspCashCancelOrderMsg, ZORRspCashCancelOrderMsg_VobMsgOrderStatusAck_v8)

namespace {

// The setter comes in as a member pointer, so one helper serves all the text fields. The length is
// passed explicitly because a string_view need not end in NUL.
void SetText(vob::VobMsgOrderStatusAck_v8& ack,
             void (vob::VobMsgOrderStatusAck_v8::*set)(const char*, uint32_t),
             std::string_view text) {
    (ack.*set)(text.data(), static_cast<uint32_t>(text.size()));
}

void FillCancel(vob::VobMsgOrderStatusAck_v8& ack, const vob::VobMsgCancelOrder_v8& request,
                const vob::VobMsgBizRejection_v8& rejection) {
    using Ack = vob::VobMsgOrderStatusAck_v8;
    SetText(ack, &Ack::SetCustId, request.GetCustId());
    SetText(ack, &Ack::SetAccountId, request.GetAccountId());
    SetText(ack, &Ack::SetFundAccountId, request.GetFundAccountId());
    // This is the number of the order being cancelled. The cancel's own order number is not
    // written, so cl_ord_no keeps the acknowledgement's default.
    ack.SetOrigCliOrdNo(request.GetOrigCliOrdNo());
    ack.SetBatchClOrdNo(request.GetBatchClOrdNo());
    ack.SetTransactTime(rejection.GetTransactTime());
}

// The fields every margin order carries, read over the request's bytes as the message its type
// names, whatever class holds them.
template <class Order, bool kBatch>
void FillOrder(vob::VobMsgOrderStatusAck_v8& ack, const vob::ExternalMessageBase& request,
               const vob::VobMsgBizRejection_v8& rejection) {
    using Ack = vob::VobMsgOrderStatusAck_v8;
    // Order must match the request's message type, since its getters read the bytes by Order's own
    // layout; the switch in FillOrderRequest's caller chain guarantees that by pairing each
    // kMsgType with its class.
    const Order order(request.Data(), request.Size());
    SetText(ack, &Ack::SetCustId, order.GetCustId());
    SetText(ack, &Ack::SetAccountId, order.GetAccountId());
    SetText(ack, &Ack::SetFundAccountId, order.GetFundAccountId());
    SetText(ack, &Ack::SetSecurityId, order.GetSecurityId());
    ack.SetMarketId(order.GetMarketId());
    ack.SetPrice(order.GetPrice());
    ack.SetOrderQty(order.GetOrderQty());
    ack.SetSide(order.GetSide());
    ack.SetBusinessType(order.GetBusinessType());
    ack.SetOrdType(order.GetOrderType());
    // With kBatch false the call is discarded at compile time, so an Order class without
    // GetBatchClOrdNo can still be used here.
    if constexpr (kBatch) ack.SetBatchClOrdNo(order.GetBatchClOrdNo());
    ack.SetTransactTime(rejection.GetTransactTime());
}

}  // namespace

void ZORRspCashAuctionOrderMsg_VobMsgOrderStatusAck_v8::FillFromSavedOrder(
    const char* entry, const vob::VobMsgBizRejection_v8& rejection) {
    using E = fast::OrderCacheEntry;
    using Ack = vob::VobMsgOrderStatusAck_v8;
    // Without a saved entry the order fields keep their defaults, and the answer carries just the
    // time set below.
    if (entry != nullptr) {
        SetText(*wire_, &Ack::SetCustId, fast::Bytes<E::cust_id>(entry));
        SetText(*wire_, &Ack::SetAccountId, fast::Bytes<E::account_id>(entry));
        SetText(*wire_, &Ack::SetFundAccountId, fast::Bytes<E::fund_account_id>(entry));
        SetText(*wire_, &Ack::SetSecurityId, fast::Bytes<E::security_id>(entry));
        wire_->SetMarketId(fast::Get<E::market_id>(entry));
        wire_->SetPrice(fast::Get<E::price>(entry));
        wire_->SetOrderQty(fast::Get<E::order_qty>(entry));
        wire_->SetSide(fast::Get<E::side>(entry));
        wire_->SetBusinessType(fast::Get<E::business_type>(entry));
        wire_->SetOrdType(fast::Get<E::order_type>(entry));
        wire_->SetBatchClOrdNo(fast::Get<E::batch_cl_ord_no>(entry));
    }
    wire_->SetTransactTime(rejection.GetTransactTime());
}

void ZORRspCashCancelOrderMsg_VobMsgOrderStatusAck_v8::FillFromCancelRequest(
    const vob::VobMsgCancelOrder_v8& request, const vob::VobMsgBizRejection_v8& rejection) {
    FillCancel(*wire_, request, rejection);
}

// Same fill as the cash cancel, as both answers share one row table and one wire message.
void ZORRspMarginCancelOrderMsg_VobMsgOrderStatusAck_v8::FillFromCancelRequest(
    const vob::VobMsgCancelOrder_v8& request, const vob::VobMsgBizRejection_v8& rejection) {
    FillCancel(*wire_, request, rejection);
}

// A further order type needs its own case here and a class with the ten getters FillOrder calls by
// name.
void ZORRspMarginOrderMsg_VobMsgOrderStatusAck_v8::FillFromOrderRequest(
    const vob::ExternalMessageBase& request, const vob::VobMsgBizRejection_v8& rejection) {
    switch (request.MsgType()) {
        case vob::VobMsgCashAuctionOrder_v8::kMsgType:
            return FillOrder<vob::VobMsgCashAuctionOrder_v8, true>(*wire_, request, rejection);
        case vob::VobMsgBondDistributionOrder_v8::kMsgType:
            return FillOrder<vob::VobMsgBondDistributionOrder_v8, false>(*wire_, request,
                                                                         rejection);
        case vob::VobMsgIssueOrder_v8::kMsgType:
            return FillOrder<vob::VobMsgIssueOrder_v8, false>(*wire_, request, rejection);
        case vob::VobMsgRightsIssueOrder_v8::kMsgType:
            return FillOrder<vob::VobMsgRightsIssueOrder_v8, false>(*wire_, request, rejection);
        case vob::VobMsgSwapPutbackOrder_v8::kMsgType:
            return FillOrder<vob::VobMsgSwapPutbackOrder_v8, false>(*wire_, request, rejection);
        case vob::VobMsgTibAfterHourAuctionOrder_v8::kMsgType:
            return FillOrder<vob::VobMsgTibAfterHourAuctionOrder_v8, false>(*wire_, request,
                                                                            rejection);
        case vob::VobMsgCreditOrder_v8::kMsgType:
            return FillOrder<vob::VobMsgCreditOrder_v8, false>(*wire_, request, rejection);
        case vob::VobMsgMarginNoTrade_v8::kMsgType:
            return FillOrder<vob::VobMsgMarginNoTrade_v8, false>(*wire_, request, rejection);
        case vob::VobMsgMarginRepayOrder_v8::kMsgType:
            return FillOrder<vob::VobMsgMarginRepayOrder_v8, false>(*wire_, request, rejection);
        // Leaves even the transact time unset, unlike a null entry in FillFromSavedOrder.
        default:
            return;
    }
}

}  // namespace zovuv_ori
}  // namespace zor
