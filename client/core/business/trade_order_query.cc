#include "client/core/business/trade_order_query.h"

#include "client/core/business/request_frame.h"
#include "client/dispatch/dispatch_services.h"
#include "client/messages/requests/cash_queries/trade_order_query.h"
#include "zor_zovuv_ori/zor_constants.h"

namespace zor {
namespace zovuv_ori {

namespace {

// Kept, no time field, stamped with the feature code only. `family`: whom the dispatch gives
// the answer (the enhanced query's serves both families).
SendPlan TradeQueryPlan(api::SaveMessageMap* map, RequestFamily family) {
    SendPlan plan;
    plan.map = map;
    plan.family = family;
    plan.name = "ZORReqCashTradeOrderQueryMsg";
    plan.cache_name = RequestCacheName(RequestCache::kCashTradeQuery);
    return plan;
}

ZORReqCashTradeOrderQueryMsgImpl* Forms(ZORReqCashTradeOrderQueryMsg* request) {
    return static_cast<ZORReqCashTradeOrderQueryMsgImpl*>(request);
}

}  // namespace

TradeOrderQuery::~TradeOrderQuery() { save_map_.DeleteAll(); }

ZORErrorCodeType TradeOrderQueryImpl::ReqCashTradeOrderQuery(ZORReqCashTradeOrderQueryMsg* request,
                                                             int64_t request_id) {
    if (request == nullptr) return ZORErrorCode::kNullPointerError;
    // The business type is read from the plain form, which every setter writes first.
    vob::ExternalMessageBase* wire =
        request->GetBusinessType() == ZORBusinessTypeConst::kETFRealTimePurchaseRedemption
            ? static_cast<vob::ExternalMessageBase*>(Forms(request)->GetETFWireMsg())
            : Forms(request)->GetWireMsg();
    return SendRequest(*this, zovuv_ori_key_, TradeQueryPlan(&save_map_, RequestFamily::kAny),
                       request, request_id, wire);
}

ZORErrorCodeType ETFTradeOrderQueryImpl::ReqCashTradeOrderQuery(
    ZORReqCashTradeOrderQueryMsg* request, int64_t request_id) {
    if (request == nullptr) return ZORErrorCode::kNullPointerError;
    return SendRequest(*this, zovuv_ori_key_, TradeQueryPlan(&save_map_, RequestFamily::kCash),
                       request, request_id, Forms(request)->GetEnhanceWireMsg());
}

}  // namespace zovuv_ori
}  // namespace zor
