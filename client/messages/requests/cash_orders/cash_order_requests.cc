/*
 * Builds the cash order request that matches a business type. Each case picks the converter class
 * for that type and passes a lambda that writes the type's fixed fields straight to the wire
 * order, not through the converter's setters. The caller then fills in the rest through the common
 * interface, whichever converter it got.
 */
#include "client/messages/requests/cash_orders/cash_order_requests.h"

#include "client/messages/framework/new_request.h"
#include "zor_zovuv_ori/zor_constants.h"

namespace zor {
namespace zovuv_ori {

ZORReqCashAuctionOrderMsg::~ZORReqCashAuctionOrderMsg() = default;

// The wire order of the business type with what the type fixes, in the converter of the type.
ZORReqCashAuctionOrderMsg* ZORReqCashAuctionOrderMsg::NewMessage(uint8_t business_type) {
    using Type = ZORBusinessTypeConst;
    // The type is fixed for the life of the request, since the interface rows have no business
    // type setter. A value without a case, such as 3, gives nullptr, so callers must check the
    // result.
    switch (business_type) {
        case Type::kCashAuction:
            return msg::NewRequest<ZORReqCashAuctionOrderMsg_VobMsgCashAuctionOrder_v8>(
                [](auto& wire) {
                    wire.SetBusinessType(Type::kCashAuction);
                    // Cash margin has no accessor row, so a caller could not supply it later.
                    wire.SetCashMargin('1');
                });
        case Type::kRepoAuction:
            return msg::NewRequest<ZORReqCashAuctionOrderMsg_VobMsgRepoAuctionOrder_v8>(
                [](auto& wire) {
                    wire.SetBusinessType(Type::kRepoAuction);
                    // SetOrderType is a no-op on the repo converter, which makes this preset the
                    // only setter path for the field.
                    wire.SetOrderType(ZOROrderTypeConst::kFixedNew);
                });
        case Type::kETFRealTimePurchaseRedemption:
            return msg::NewRequest<ZORReqCashAuctionOrderMsg_VobMsgETFRedemptionOrder_v8>(
                [](auto& wire) {
                    wire.SetBusinessType(Type::kETFRealTimePurchaseRedemption);
                    // Price and order type both have no-op setters here, so their values must be
                    // in place before the caller gets the request.
                    wire.SetPrice(0);
                    wire.SetOrderType(ZOROrderTypeConst::kFixedNew);
                });
        case Type::kRightsIssue:
            return msg::NewRequest<ZORReqCashAuctionOrderMsg_VobMsgRightsIssueOrder_v8>(
                [](auto& wire) {
                    wire.SetBusinessType(Type::kRightsIssue);
                    wire.SetBranchId("", 0);
                    wire.SetPassword("", 0);
                    wire.SetOrderType(ZOROrderTypeConst::kFixedNew);
                });
        case Type::kTibAfterHour:
            return msg::NewRequest<ZORReqCashAuctionOrderMsg_VobMsgTibAfterHourAuctionOrder_v8>(
                [](auto& wire) {
                    wire.SetBusinessType(Type::kTibAfterHour);
                    wire.SetOrderType(ZOROrderTypeConst::kFixedNew);
                    wire.SetCashMargin('1');
                });
        default:
            return nullptr;
    }
}

ZORReqCashAuctionOrderMsg* ZORReqCashAuctionOrderMsg::NewMessageFast(ZORZovuvORI* api) {
    // Takes no business type: the fast form shares the accessor rows of the auction converter.
    return msg::NewFastMessage<ZORReqCashAuctionOrderMsg_Fast>(api);
}

void ZORReqCashAuctionOrderMsg::DeleteMessage(ZORReqCashAuctionOrderMsg* msg) {
    msg::DeleteRequest(msg);
}

}  // namespace zovuv_ori
}  // namespace zor
