// The execution reports: each report becomes its family's plain return and, for a report that
// also names an earlier order (orig_cl_ord_no not 0), a Mapping return under that order's
// number. Reports are not de-duplicated: after a recovery the gateway may resend reports the
// application has already seen.

#include <cstdint>

#include "client/dispatch/dispatch_table.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/dispatch/order_returns_delivery.h"
#include "client/messages/returns/order_returns.h"
#include "client/wire/orders/etf_redemption_report_message.h"
#include "client/wire/orders/execution_report_messages.h"

namespace zor {
namespace zovuv_ori {

namespace {

using dispatch::CashReturns;
using dispatch::DeliverReturns;
using dispatch::Journal;
using dispatch::MarginReturns;

// The receive line and the report's position, once per report whatever its family. No length
// check: a short report stores what its bytes hold (0 for the missing fields).
template <class Wire>
void Receive(MessageHandlerExt& h, Wire& wire) {
    h.LogReceive(wire.GetCustId(), wire);
    h.StoreReportPosition(wire.GetPartition(), wire.GetIndex());
}

// The plain return, and the Mapping return under orig_cl_ord_no when that is not 0: Mapping
// first when kMappingFirst; the second return only when the two numbers differ.
template <class Family, class Plain, class Mapping, bool kMappingFirst, class Wire>
void DeliverReport(MessageHandlerExt& h, Wire& wire) {
    const int64_t orig = wire.GetOrigClOrdNo();
    if (orig == 0) {
        DeliverReturns<Family, Plain>(h, wire, Family::kPlainKind, Journal::kBefore);
        return;
    }
    const bool differ = wire.GetClientOrderNo() != orig;
    if constexpr (kMappingFirst) {
        DeliverReturns<Family, Mapping>(h, wire, Family::kMappingKind, Journal::kBefore);
        if (differ) DeliverReturns<Family, Plain>(h, wire, Family::kPlainKind, Journal::kBefore);
    } else {
        DeliverReturns<Family, Plain>(h, wire, Family::kPlainKind, Journal::kBefore);
        if (differ) {
            DeliverReturns<Family, Mapping>(h, wire, Family::kMappingKind, Journal::kBefore);
        }
    }
}

}  // namespace

void DealVobMsgCashAuctionTradeER_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    vob::VobMsgCashAuctionTradeER_v8 wire(data, len);
    Receive(h, wire);
    if (h.IsMarginFamily()) {
        DeliverReport<MarginReturns, ZORRtnMarginOrderMsg_VobMsgCashAuctionTradeER_v8,
                      ZORRtnMarginOrderMsg_Mapping_VobMsgCashAuctionTradeER_v8, false>(h, wire);
    } else {
        DeliverReport<CashReturns, ZORRtnCashAuctionOrderMsg_VobMsgCashAuctionTradeER_v8,
                      ZORRtnCashAuctionOrderMsg_Mapping_VobMsgCashAuctionTradeER_v8, true>(h,
                                                                                          wire);
    }
}
ZOR_DISPATCH_ROW(2001015, DealVobMsgCashAuctionTradeER_v8)

void DealVobMsgTibAfterHourAuctionTradeER_v8(MessageHandlerExt& h, const char* data,
                                             uint32_t len) {
    vob::VobMsgTibAfterHourAuctionTradeER_v8 wire(data, len);
    Receive(h, wire);
    if (h.IsMarginFamily()) {
        DeliverReport<MarginReturns, ZORRtnMarginOrderMsg_VobMsgTibAfterHourAuctionTradeER_v8,
                      ZORRtnMarginOrderMsg_Mapping_VobMsgTibAfterHourAuctionTradeER_v8, false>(
            h, wire);
    } else {
        DeliverReport<CashReturns, ZORRtnCashAuctionOrderMsg_VobMsgTibAfterHourAuctionTradeER_v8,
                      ZORRtnCashAuctionOrderMsg_Mapping_VobMsgTibAfterHourAuctionTradeER_v8,
                      false>(h, wire);
    }
}
ZOR_DISPATCH_ROW(2097015, DealVobMsgTibAfterHourAuctionTradeER_v8)

void DealVobMsgRepoAuctionTradeER_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    vob::VobMsgRepoAuctionTradeER_v8 wire(data, len);
    Receive(h, wire);
    DeliverReport<CashReturns, ZORRtnCashAuctionOrderMsg_VobMsgRepoAuctionTradeER_v8,
                  ZORRtnCashAuctionOrderMsg_Mapping_VobMsgRepoAuctionTradeER_v8, false>(h, wire);
}
ZOR_DISPATCH_ROW(2002015, DealVobMsgRepoAuctionTradeER_v8)

// One return per constituent record present (the count word is the peer's claim and is never
// trusted beyond the bytes), one for a report without records; orig_cl_ord_no is not read.
void DealVobMsgETFRedemptionTradeER_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    vob::VobMsgETFRedemptionTradeER_v8 wire(data, len);
    Receive(h, wire);
    DeliverReturns<CashReturns, ZORRtnCashAuctionOrderMsg_VobMsgETFRedemptionTradeER_v8>(
        h, wire, CashReturns::kPlainKind, Journal::kNone);
}
ZOR_DISPATCH_ROW(2012015, DealVobMsgETFRedemptionTradeER_v8)

void DealVobMsgBondDistributionTradeER_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    vob::VobMsgBondDistributionTradeER_v8 wire(data, len);
    Receive(h, wire);
    DeliverReport<MarginReturns, ZORRtnMarginOrderMsg_VobMsgBondDistributionTradeER_v8,
                  ZORRtnMarginOrderMsg_Mapping_VobMsgBondDistributionTradeER_v8, false>(h, wire);
}
ZOR_DISPATCH_ROW(2003015, DealVobMsgBondDistributionTradeER_v8)

void DealVobMsgCreditTradeER_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    vob::VobMsgCreditTradeER_v8 wire(data, len);
    Receive(h, wire);
    DeliverReport<MarginReturns, ZORRtnMarginOrderMsg_VobMsgCreditTradeER_v8,
                  ZORRtnMarginOrderMsg_Mapping_VobMsgCreditTradeER_v8, false>(h, wire);
}
ZOR_DISPATCH_ROW(2099015, DealVobMsgCreditTradeER_v8)

void DealVobMsgMarginRepayTradeER_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    vob::VobMsgMarginRepayTradeER_v8 wire(data, len);
    Receive(h, wire);
    DeliverReport<MarginReturns, ZORRtnMarginOrderMsg_VobMsgMarginRepayTradeER_v8,
                  ZORRtnMarginOrderMsg_Mapping_VobMsgMarginRepayTradeER_v8, false>(h, wire);
}
ZOR_DISPATCH_ROW(2101015, DealVobMsgMarginRepayTradeER_v8)

}  // namespace zovuv_ori
}  // namespace zor
