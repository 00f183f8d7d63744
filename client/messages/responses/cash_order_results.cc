/*
 * Creates the trade-order result, loads frames into it, and works out a few order and trade fields
 * that are not plain copies of a record field. A new trade result starts on the bare inner object;
 * Deserialize checks the frame length, reads the type, then reloads the current view or swaps in a
 * freshly loaded one. The enhanced form's reject getters share reject_text_, which
 * GetRejectReasonCode fills for GetOrdRejReason.
 */
#include "client/messages/responses/cash_order_results.h"

#include "client/errors/error_message.h"
#include "client/errors/gateway_code_mapping.h"
#include "client/messages/framework/order_status_text.h"
#include "client/wire/codec.h"

namespace zor {
namespace zovuv_ori {

ZORRspCashOrderQueryResultMsg::~ZORRspCashOrderQueryResultMsg() = default;
ZORRspCashTradeOrderQueryResultMsg::~ZORRspCashTradeOrderQueryResultMsg() = default;
ZORRspCashOrderFlowQueryResultMsg::~ZORRspCashOrderFlowQueryResultMsg() = default;

ZOR_RSP_FACTORY(ZORRspCashOrderQueryResultMsg,
                ZORRspCashOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8)

ZORRspCashTradeOrderQueryResultMsg* ZORRspCashTradeOrderQueryResultMsg::NewMessage() {
    // The unique_ptr frees the inner object if creating the message throws; release gives up that
    // ownership once the message holds it.
    auto inner = std::make_unique<ZORRspCashTradeOrderQueryResultMsgImpl::Impl>();
    auto* msg = new ZORRspCashTradeOrderQueryResultMsgImpl(inner.get());
    inner.release();
    return msg;
}
void ZORRspCashTradeOrderQueryResultMsg::DeleteMessage(ZORRspCashTradeOrderQueryResultMsg* msg) {
    msg::DeleteResponse<ZORRspCashTradeOrderQueryResultMsgImpl>(msg);
}

bool ZORRspCashTradeOrderQueryResultMsgImpl::Deserialize(const ZORSerializedMsg& bytes) {
    using vob::VobMsgHeader;
    if (bytes.data == nullptr || bytes.size < VobMsgHeader::kFrameOverhead) return false;
    // Summed in 64 bits: in 32 bits a body length of 0xFFFFFFFF would wrap to the overhead minus
    // one.
    const uint64_t frame =
        uint64_t{vob::LoadBE<uint32_t>(bytes.data + VobMsgHeader::kBodyLengthOffset)} +
        VobMsgHeader::kFrameOverhead;
    // Exact match, so a truncated frame and one with trailing bytes are both refused.
    if (frame != bytes.size) return false;
    const uint32_t type = vob::LoadBE<uint32_t>(bytes.data);
    // The bare inner object has tag 0, so a first 3100003 frame goes on to the switch; a second
    // one matches here and reloads the same view.
    if (type == inner->GetTag()) return inner->Deserialize(bytes);
    msg::OwnedView<Impl> form;
    switch (type) {
        case vob::VobMsgExtQueryResultTradeOrder_v8::kMsgType:
            form = msg::NewView<
                ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrder_v8>();
            break;
        case vob::VobMsgETFQueryResultTradeOrder_v8::kMsgType:
            form = msg::NewView<
                ZORRspCashTradeOrderQueryResultMsg_VobMsgETFQueryResultTradeOrder_v8>();
            break;
        case vob::VobMsgExtQueryResultTradeOrderEnhanceEx_v8::kMsgType:
            form = msg::NewView<
                ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrderEnhanceEx_v8>();
            break;
        default:
            return false;
    }
    // Loaded before the old view is deleted: on failure form frees the new view and inner stays as
    // it was.
    if (!form->Deserialize(bytes)) return false;
    msg::DeleteView()(inner);
    inner = form.release();
    return true;
}

uint8_t ZORRspCashOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8::GetOrdSign() {
    return Record<RecordLayout::k_orig_cl_ord_no>() != 0 ? 1 : 0;
}

const char* ZORRspCashOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8::GetOrderStatusInfo() {
    if (RecordIndex() >= RecordCount()) return "";
    return msg::OrderStatusText(order_status_info_, Record<RecordLayout::k_reject_reason_code>(),
                                Record<RecordLayout::k_ord_rej_reason>(),
                                Record<RecordLayout::k_market_id>());
}

int32_t ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrderEnhanceEx_v8::
    GetRejectReasonCode() {
    // Comes before the range check, so reject_text_ is rewritten on each call, even off the
    // records.
    reject_text_.Assign(Record<RecordLayout::k_ord_rej_reason>());
    if (RecordIndex() >= RecordCount()) return 0;
    return RejectCodeToErrorId(Record<RecordLayout::k_reject_reason_code>(), reject_text_.c_str());
}

const char*
ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrderEnhanceEx_v8::GetOrdRejReason() {
    if (RecordIndex() >= RecordCount()) return "";
    const auto market = static_cast<int16_t>(GetMarketId());
    // Must run before reject_text_ is read below, since this call fills it.
    const int32_t id = GetRejectReasonCode();
    return GetErrorMessage(reject_text_.c_str(), id, market);
}

}  // namespace zovuv_ori
}  // namespace zor
