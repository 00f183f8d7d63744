#include "client/core/business/te_order_mode.h"

#include <string>

#include "client/core/business/business_send.h"
#include "client/core/business/request_frame.h"
#include "client/messages/requests/cash_cancel_order.h"
#include "client/messages/requests/cash_orders/cash_order_requests.h"
#include "client/wire/orders/cash_auction_order.h"

namespace zor {
namespace zovuv_ori {

TEOrderModeImpl::TEOrderModeImpl() = default;

TEOrderModeImpl::~TEOrderModeImpl() { cancel_map_.DeleteAll(); }

int32_t TEOrderModeImpl::Init(GeneralInitParam* param) {
    param_ = param;
    return 0;
}

ZORErrorCodeType TEOrderModeImpl::ReqCashAuctionOrder(ZORReqCashAuctionOrderMsg* msg,
                                                      int64_t request_id) {
    using namespace sender_detail;
    using api::LogLevel;
    if (msg == nullptr) return ZORErrorCode::kNullPointerError;
    auto* request = static_cast<ZORReqCashAuctionOrderMsgBase*>(msg);
    vob::ExternalMessageBase* wire = request->GetWireMsg();
    // A fast request has no gateway message: it goes out only on the FPGA path.
    if (wire == nullptr) return ZORErrorCode::kNullPointerError;
    const auto prefix = [&] { return LinePrefix(GetInstanceId(), msg->GetCustId()); };

    Write(LogLevel::kDebug,
          [&] { return prefix() + "Message from client: " + OrNull(request->ToString()); });
    // Checked before a number is reserved, so a refused order leaves the counter as it was.
    if (RefuseFlagged(*request, prefix)) return ZORErrorCode::kBasicFieldsError;
    // The acknowledgement of a cash order reaches the application only from a cash gateway.
    uint8_t family = 0;
    if (OtherFamily(param_, RequestFamily::kCash, &family)) {
        return RefuseOtherFamily(*param_, family, "ZORReqCashAuctionOrderMsg", request_id,
                                 prefix());
    }
    const uint32_t n = order_count_.fetch_add(1, std::memory_order_relaxed);
    const uint64_t seq = (static_cast<uint64_t>(GetSeqIdPrefix()) << 32) | n;
    zovuv_ori_key_.store(seq, std::memory_order_seq_cst);
    SaveEntryTimePoint(seq);
    Write(LogLevel::kDebug, [&] {
        return prefix() + "zovuv_ori_key_: " + std::to_string(seq) +
               " request_id: " + std::to_string(request_id);
    });

    const int32_t instance_id = GetInstanceId();
    if (request->m_instance_id != instance_id) {
        Write(LogLevel::kDebug, [&] {
            return prefix() + "instance_id: " + std::to_string(instance_id) +
                   " m_instance_id: " + std::to_string(request->m_instance_id);
        });
        request->m_instance_id = instance_id;
        request->SetOrderWay(GetOrderWay());
        request->SetClientFeatureCode(GetClientFeatureCode());
    }
    request->SetClientSeqId(static_cast<int64_t>(seq));
    request->SetClientOrderTime(CurrentTimeStamp());

    char* summary = request->order_summary;
    // The business type the order was made with, which its summary gets from no setter: a
    // rejected order is answered with it. Every order message starts with the same head.
    fast::Put<fast::OrderCacheEntry::business_type>(
        summary, vob::VobMsgCashAuctionOrder_v8(wire->Data(), wire->Size()).GetBusinessType());
    fast::Put<fast::OrderCacheEntry::request_id>(summary, request_id);
    fast::Put<fast::OrderCacheEntry::client_seq_id>(summary, static_cast<int64_t>(seq));
    const uint32_t slot = n % kRingCapacity;
    ring_.Write(slot, summary);
    last_write_offset_.store(slot * kEntrySize, std::memory_order_relaxed);
    orders_written_.fetch_add(1, std::memory_order_relaxed);
    SaveSendTimePoint(seq);

    const ZORErrorCodeType result = Send(wire->Data(), wire->Size());
    if (result != ZORErrorCode::kSuccess) {
        // The ring entry stays: nothing reads it unless an answer with its number arrives.
        // A burst fills the send queue while the connection stays up: one warning a second.
        WarnRefusedSend(param_, result, "ZORReqCashAuctionOrderMsg", request_id, prefix);
        return result;
    }
    Write(LogLevel::kDebug, [&] { return prefix() + "Send message: " + OrNull(wire->ToString()); });
    return ZORErrorCode::kSuccess;
}

ZORErrorCodeType TEOrderModeImpl::ReqCashCancelOrder(ZORReqCashCancelOrderMsg* msg,
                                                     int64_t request_id) {
    if (msg == nullptr) return ZORErrorCode::kNullPointerError;
    SendPlan plan;
    plan.map = &cancel_map_;
    plan.cache_name = RequestCacheName(RequestCache::kCashCancelOrder);
    plan.time = true;
    plan.order_way = true;
    plan.family = RequestFamily::kCash;
    plan.cancel = true;
    plan.name = "ZORReqCashCancelOrderMsg";
    return SendRequest(*this, zovuv_ori_key_, plan, msg, request_id);
}

bool TEOrderModeImpl::FindOrderMessageCache(uint64_t client_seq_id, char* record) {
    answers_looked_up_.fetch_add(1, std::memory_order_relaxed);
    const uint32_t slot = OrderMessageCacheSlot(client_seq_id);
    last_read_offset_.store(slot * kEntrySize, std::memory_order_relaxed);
    if (!ring_.Read(slot, record)) return false;
    const auto held =
        static_cast<uint64_t>(fast::Get<fast::OrderCacheEntry::client_seq_id>(record));
    return held == client_seq_id;
}

}  // namespace zovuv_ori
}  // namespace zor
