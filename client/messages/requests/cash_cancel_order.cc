/*
 * Makes cash cancel requests, over a heap wire message or as the fast form bound to an api, and
 * passes deletion to the shared request helper.
 */
#include "client/messages/requests/cash_cancel_order.h"

#include <memory>

namespace zor {
namespace zovuv_ori {

ZORReqCashCancelOrderMsg::~ZORReqCashCancelOrderMsg() = default;

ZORReqCashCancelOrderMsg* ZORReqCashCancelOrderMsg::NewMessage() {
    auto wire = std::make_unique<vob::VobMsgCancelOrder_v8>();
    wire->SetMarketId(0);
    // The unique_ptr still owns the wire during this line, so a throw frees it; release() must
    // come afterwards.
    auto* request = new ZORReqCashCancelOrderMsgImpl(wire.get());
    wire.release();
    return request;
}

ZORReqCashCancelOrderMsg* ZORReqCashCancelOrderMsg::NewMessageFast(ZORZovuvORI* api) {
    return msg::NewFastMessage<ZORReqCashCancelOrderMsg_Fast>(api);
}

void ZORReqCashCancelOrderMsg::DeleteMessage(ZORReqCashCancelOrderMsg* msg) {
    msg::DeleteRequest(msg);
}

}  // namespace zovuv_ori
}  // namespace zor
