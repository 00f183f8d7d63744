/*
 * Creates the margin cancel and the external repayment, each with its presets already written into
 * the wire message.
 */
#include "client/messages/requests/margin_orders/margin_cancel_repay_requests.h"

#include "client/messages/framework/new_request.h"

namespace zor {
namespace zovuv_ori {

namespace {

struct MarketZero {
    void operator()(vob::VobMsgCancelOrder_v8& wire) const { wire.SetMarketId(0); }
};

}  // namespace

ZOR_DEFINE_WIRE_REQUEST(ZORReqMarginCancelOrderMsg, MarketZero{})

ZORReqMarginExtRepayMsg::~ZORReqMarginExtRepayMsg() = default;

ZORReqMarginExtRepayMsg* ZORReqMarginExtRepayMsg::NewMessage() {
    // The length 3 counts the letters of "CNY" without the terminator; the application can still
    // replace this default through SetCurrency.
    return msg::NewRequest<ZORReqMarginExtRepayMsg_VobMsgExtRepay_v8>(
        [](vob::VobMsgExtRepay_v8& wire) { wire.SetCurrency("CNY", 3); });
}

void ZORReqMarginExtRepayMsg::DeleteMessage(ZORReqMarginExtRepayMsg* msg) {
    msg::DeleteRequest(msg);
}

}  // namespace zovuv_ori
}  // namespace zor
