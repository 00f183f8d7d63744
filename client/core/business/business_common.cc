/*
 * Turns the sender table into methods that share one path: each packs its row's rule bits into a
 * SendPlan and hands it to SendRequest with the row's save map and the common key. The dispatch
 * reaches the same maps through GetMessageCache. The cash trade-order query goes instead to a
 * strategy chosen once in the constructor, and the platform-state subscription builds its own
 * message and sends it directly.
 */
#include "client/core/business/business_common.h"

#include <string>

#include "client/core/business/request_frame.h"
#include "client/messages/requests/cash_orders/cash_order_requests.h"
#include "client/messages/requests/cash_queries/cash_query_requests.h"
#include "client/messages/requests/info_queries/info_query_requests.h"
#include "client/messages/requests/margin_orders/margin_cancel_repay_requests.h"
#include "client/messages/requests/margin_orders/margin_order_requests.h"
#include "client/messages/requests/margin_queries/margin_query_requests.h"
#include "client/messages/requests/transfers/transfer_requests.h"
#include "client/session/log_sink.h"
#include "client/wire/platform_state_messages.h"

namespace zor {
namespace zovuv_ori {

namespace {

// Order-flow queries stay kept after their answer (an answer may come twice under one number),
// so only this many of the newest are kept: each query beyond them deletes the oldest sent.
constexpr int32_t kOrderFlowQueriesKept = 4096;

SendPlan MakePlan(api::SaveMessageMap* map, uint32_t slot, uint32_t rules, const char* name) {
    using namespace sender_rule;
    SendPlan plan;
    plan.name = name;
    // A row with neither family bit gets kAny; if both were set, kCash would win because it is
    // tested first.
    plan.family = (rules & kCash) != 0     ? RequestFamily::kCash
                  : (rules & kMargin) != 0 ? RequestFamily::kMargin
                                           : RequestFamily::kAny;
    plan.cancel = (rules & kCancel) != 0;
    plan.map = map;
    // Slots count from 1 and caches from 0, so slot 18 is named after cache 17. Slot 0 has a null
    // map, which keeps the subtraction from wrapping.
    if (map != nullptr) plan.cache_name = RequestCacheName(static_cast<RequestCache>(slot - 1));
    plan.time = (rules & kTime) != 0;
    plan.order_way = (rules & kOF) != 0;
    plan.silent = (rules & kSilent) != 0;
    // This bit switches something off: a row with rules kF, which is 0, still gets its prefix.
    plan.prefix = (rules & kNoPrefix) == 0;
    plan.time_points = (rules & kTimePoints) != 0;
    return plan;
}

}  // namespace

BusinessCommon::BusinessCommon(uint8_t mode, GeneralInitParam* param)
    : BusinessClientFixture(param) {
    // The strategy does not exist yet at this point. The call works because this cache lives in
    // save_maps_; asking for kCashTradeQuery here would go through a null pointer.
    GetMessageCache(RequestCache::kCashOrderFlowQuery)->SetLimit(kOrderFlowQueriesKept);
    if (mode == 1) {
        trade_order_query_ = std::make_unique<ETFTradeOrderQueryImpl>(param);
    } else {
        trade_order_query_ = std::make_unique<TradeOrderQueryImpl>(param);
    }
}

BusinessCommon::~BusinessCommon() {
    // The strategy borrows the same param, so it goes first, before the maps are emptied and the
    // pointer is cleared.
    trade_order_query_.reset();
    for (auto& map : save_maps_) map.DeleteAll();
    param_ = nullptr;
}

api::SaveMessageMap* BusinessCommon::GetSaveMap(uint32_t slot) {
    // Slots 1 to 18 have a map; slot 0 and 19 upwards give null, which MakePlan takes as a request
    // that is not kept.
    return slot != 0 && slot < kSaveSlots ? &save_maps_[slot] : nullptr;
}

api::SaveMessageMap* BusinessCommon::GetMessageCache(RequestCache cache) {
    if (cache == RequestCache::kCashTradeQuery) return trade_order_query_->GetMessageCache();
    // Adding one turns a cache number back into its slot, the reverse of the step in MakePlan, so
    // both must change together.
    return GetSaveMap(static_cast<uint32_t>(cache) + 1);
}

#define ZOR_DEFINE_SENDER(Method, Class, slot, rules)                                              \
    ZORErrorCodeType BusinessCommon::Method(Class* msg, int64_t request_id) {                      \
        using namespace sender_rule;                                                               \
        return SendRequest(*this, zovuv_ori_key_, MakePlan(GetSaveMap(slot), slot, rules, #Class), \
                           msg, request_id);                                                       \
    }
ZOR_BUSINESS_SENDERS(ZOR_DEFINE_SENDER)
#undef ZOR_DEFINE_SENDER

ZORErrorCodeType BusinessCommon::ReqCashTradeOrderQuery(ZORReqCashTradeOrderQueryMsg* msg,
                                                        int64_t request_id) {
    return trade_order_query_->ReqCashTradeOrderQuery(msg, request_id);
}

ZORErrorCodeType BusinessCommon::ReqSubsPlatFormState(int64_t request_id) {
    vob::VobMsgPlatformStatusSubscribe_v8 message;
    message.SetClientSeqId(request_id);
    const ZORErrorCodeType result = Send(message.Data(), message.Size());
    // The level is checked before the text is built, and a failed send leaves no line here, only
    // its code.
    if (result == ZORErrorCode::kSuccess && api::LogEnabled(api::LogLevel::kInfo)) {
        api::Log(api::LogLevel::kInfo, std::string("Send message: ") + message.ToString());
    }
    return result;
}

}  // namespace zovuv_ori
}  // namespace zor
