/*
 * Chooses the converter and wire message of a margin order from its business type and writes the
 * type's fixed fields before the application gets the request. The converters have no accessor for
 * the business type, so an order of another type needs a new request. DeleteMessage ends the life
 * of a request made here.
 */
#include "client/messages/requests/margin_orders/margin_order_requests.h"

#include "client/messages/framework/new_request.h"
#include "zor_zovuv_ori/zor_constants.h"

namespace zor {
namespace zovuv_ori {

ZORReqMarginOrderMsg::~ZORReqMarginOrderMsg() = default;

// The wire order of the business type with what the type fixes, in the converter of the type.
ZORReqMarginOrderMsg* ZORReqMarginOrderMsg::NewMessage(uint8_t business_type) {
    using Type = ZORBusinessTypeConst;
    using OrderType = ZOROrderTypeConst;
    switch (business_type) {
        case Type::kCashAuction:
            return msg::NewRequest<ZORReqMarginOrderMsg_VobMsgCashAuctionOrder_v8>([](auto& wire) {
                wire.SetBusinessType(Type::kCashAuction);
                // No converter row reaches cash_margin, so the application cannot change it: '1'
                // here and for after-hours orders, '2' for margin trades, '3' for repayments.
                wire.SetCashMargin('1');
            });
        case Type::kBondDistribution:
            return msg::NewRequest<ZORReqMarginOrderMsg_VobMsgBondDistributionOrder_v8>(
                [](auto& wire) {
                    wire.SetBusinessType(Type::kBondDistribution);
                    // The converter's SetOrderType does nothing for this type, so the order type
                    // has to be written here.
                    wire.SetOrderType(OrderType::kFixedNew);
                });
        case Type::kIssue:
            return msg::NewRequest<ZORReqMarginOrderMsg_VobMsgIssueOrder_v8>([](auto& wire) {
                wire.SetBusinessType(Type::kIssue);
                wire.SetSide(ZORSideConst::kBuy);
                wire.SetOrderType(OrderType::kFixedNew);
            });
        case Type::kRightsIssue:
            // No side is preset, because it follows the market that the application sets later.
            return msg::NewRequest<ZORReqMarginOrderMsg_VobMsgRightsIssueOrder_v8>([](auto& wire) {
                wire.SetBusinessType(Type::kRightsIssue);
                // The branch starts empty but has a setter; the password has none in the
                // converter, so it stays empty.
                wire.SetBranchId("", 0);
                wire.SetPassword("", 0);
                wire.SetOrderType(OrderType::kFixedNew);
            });
        case Type::kSwapPutback:
            return msg::NewRequest<ZORReqMarginOrderMsg_VobMsgSwapPutbackOrder_v8>([](auto& wire) {
                wire.SetBusinessType(Type::kSwapPutback);
                wire.SetBranchId("", 0);
                wire.SetPassword("", 0);
                wire.SetOrderType(OrderType::kFixedNew);
            });
        case Type::kTibAfterHour:
            return msg::NewRequest<ZORReqMarginOrderMsg_VobMsgTibAfterHourAuctionOrder_v8>(
                [](auto& wire) {
                    wire.SetBusinessType(Type::kTibAfterHour);
                    wire.SetOrderType(OrderType::kFixedNew);
                    wire.SetCashMargin('1');
                });
        case Type::kMarginTrade:
            return msg::NewRequest<ZORReqMarginOrderMsg_VobMsgCreditOrder_v8>([](auto& wire) {
                wire.SetBusinessType(Type::kMarginTrade);
                wire.SetCashMargin('2');
            });
        case Type::kMarginNoTrade:
            return msg::NewRequest<ZORReqMarginOrderMsg_VobMsgMarginNoTrade_v8>([](auto& wire) {
                wire.SetBusinessType(Type::kMarginNoTrade);
                // Price and order type have no-op setters in this converter, so these values are
                // what the message keeps.
                wire.SetPrice(0);
                wire.SetOrderType('1');
                wire.SetCirculationType('0');
            });
        case Type::kMarginRepay:
            return msg::NewRequest<ZORReqMarginOrderMsg_VobMsgMarginRepayOrder_v8>([](auto& wire) {
                wire.SetBusinessType(Type::kMarginRepay);
                wire.SetCashMargin('3');
            });
        // A type without a converter, such as 12, gives null before anything is created, so the
        // caller must check the result.
        default:
            return nullptr;
    }
}

void ZORReqMarginOrderMsg::DeleteMessage(ZORReqMarginOrderMsg* msg) { msg::DeleteRequest(msg); }

}  // namespace zovuv_ori
}  // namespace zor
