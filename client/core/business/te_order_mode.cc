#include "client/core/business/te_order_mode.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "client/core/business/business_send.h"
#include "client/core/business/request_frame.h"
#include "client/messages/requests/cash_cancel_order.h"
#include "client/messages/requests/cash_orders/cash_order_requests.h"
#include "client/wire/orders/cash_auction_order.h"

namespace zor {
namespace zovuv_ori {

namespace {
std::atomic<uint32_t> g_ring_slots_for_test{0};
}  // namespace

uint32_t TEOrderModeImpl::RingSlots() {
    const uint32_t slots = g_ring_slots_for_test.load(std::memory_order_relaxed);
    return slots != 0 ? slots : kRingCapacity;
}

void TEOrderModeImpl::SetRingSlotsForTest(uint32_t slots) {
    g_ring_slots_for_test.store(std::min(slots, kRingCapacity), std::memory_order_relaxed);
}

TEOrderModeImpl::TEOrderModeImpl(uint32_t ring_slots)
    : ring_slots_(ring_slots), ring_(ring_slots), displaced_(ring_slots) {}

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
    // The number and, in the same step, the refusals counted so far.
    const uint64_t numbers = numbers_.fetch_add(1, std::memory_order_relaxed);
    const auto n = static_cast<uint32_t>(numbers);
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
    const uint32_t slot = n % ring_slots_;
    const uint32_t ordinal = n - static_cast<uint32_t>(numbers >> 32);
    Taken taken;
    Take(slot, ordinal, summary, &taken);
    last_write_offset_.store(slot * kEntrySize, std::memory_order_relaxed);
    orders_written_.fetch_add(1, std::memory_order_relaxed);
    SaveSendTimePoint(seq);

    const ZORErrorCodeType result = Send(wire->Data(), wire->Size());
    if (result != ZORErrorCode::kSuccess) {
        // Nothing was sent, so no answer will name this number: its slot goes back.
        numbers_.fetch_add(kRefusal, std::memory_order_relaxed);
        GiveBack(slot, seq, taken);
        // A burst fills the send queue while the connection stays up: one warning a second.
        WarnRefusedSend(param_, result, "ZORReqCashAuctionOrderMsg", request_id, prefix);
        return result;
    }
    // The order went, a step of the ring: records beside it that aged out go, refusals or not.
    displaced_.Age(ordinal);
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

void TEOrderModeImpl::Take(uint32_t slot, uint32_t ordinal, const char* summary, Taken* taken) {
    const uint32_t entered = ring_.Enter(slot);
    taken->tag = ring_.tag(slot);
    taken->kept = false;
    // Fewer than a ring of accepted orders since the order whose record the slot holds (its
    // ordinal ahead of ours reads as young too): its answer may still come, so the record goes
    // beside the ring before it is overwritten, and a lookup meanwhile waits for the turn.
    const bool young = taken->tag != 0 && static_cast<int32_t>(ordinal - (taken->tag - 1)) <
                                              static_cast<int32_t>(ring_slots_);
    bool lost = false;
    if (young) {
        ring_.Load(slot, taken->record);
        taken->kept = displaced_.Keep(taken->record, taken->tag - 1, ordinal);
        lost = !taken->kept;
    }
    ring_.Store(slot, summary);
    ring_.set_tag(slot, TagOf(ordinal));
    ring_.Leave(slot, entered);
    if (lost && api::LogEnabled(api::LogLevel::kWarning)) {
        const auto seq = fast::Get<fast::OrderCacheEntry::client_seq_id>(taken->record);
        api::Log(api::LogLevel::kWarning,
                 "[" + std::to_string(GetInstanceId()) +
                     "] No memory to keep the record of order " + std::to_string(seq) +
                     " beside the order ring: its answer will not be found");
    }
}

void TEOrderModeImpl::GiveBack(uint32_t slot, uint64_t seq, const Taken& taken) {
    char held[kEntrySize];
    const uint32_t entered = ring_.Enter(slot);
    ring_.Load(slot, held);
    if (static_cast<uint64_t>(fast::Get<fast::OrderCacheEntry::client_seq_id>(held)) == seq) {
        if (taken.kept) {
            // Back into the ring before it leaves the side, both within the turn: a lookup
            // finds it in one place or the other.
            ring_.Store(slot, taken.record);
            displaced_.Drop(static_cast<uint64_t>(
                fast::Get<fast::OrderCacheEntry::client_seq_id>(taken.record)));
        }
        // Otherwise the slot held no order still answered: it holds none now either.
        ring_.set_tag(slot, taken.kept ? taken.tag : 0);
    } else {
        // A later send has taken the slot since, and may have moved this record beside it.
        displaced_.Drop(seq);
    }
    ring_.Leave(slot, entered);
}

bool TEOrderModeImpl::FindOrderMessageCache(uint64_t client_seq_id, char* record) {
    answers_looked_up_.fetch_add(1, std::memory_order_relaxed);
    const uint32_t slot = static_cast<uint32_t>(client_seq_id) % ring_slots_;
    last_read_offset_.store(slot * kEntrySize, std::memory_order_relaxed);
    for (;;) {
        const uint32_t version = ring_.Snapshot(slot, record);
        if (version != 0 && static_cast<uint64_t>(fast::Get<fast::OrderCacheEntry::client_seq_id>(
                                record)) == client_seq_id) {
            return true;
        }
        if (displaced_.Find(client_seq_id, record)) return true;
        // A sender's turn on the slot since the copy may have moved the record from one place
        // to the other: look again. Without one, neither holds it.
        if (ring_.Version(slot) == version) return false;
    }
}

}  // namespace zovuv_ori
}  // namespace zor
