#include "zor_zovuv_ori/zor_api.h"

#include "client/core/business/entry_time.h"
#include "client/core/context/context.h"
#include "client/instrumentation/latency_service.h"

// The exported front: each operation is one call on the instance's Context.

namespace zor {
namespace zovuv_ori {

ZORErrorCodeType ZORZovuvORI::Init(const ZORProperties* properties) {
    return Context::Init(properties);
}

ZORErrorCodeType ZORZovuvORI::Stop() { return Context::Stop(); }

const char* ZORZovuvORI::GetClientFeatureCode(const ClientFeatureCode* code) {
    return Context::GetClientFeatureCode(code);
}

ZORZovuvORI::ZORZovuvORI(const ZORQuantHandler* handler, const ZORProperties* properties)
    : context_(new Context(handler, properties)) {}

ZORZovuvORI::~ZORZovuvORI() { delete context_; }

ZORErrorCodeType ZORZovuvORI::Login(const ZORLoginProperty* property) {
    return context_->Login(property);
}
ZORErrorCodeType ZORZovuvORI::Logout() { return context_->Logout(); }
ZORErrorCodeType ZORZovuvORI::Release() { return context_->Release(); }
const ZORCustomerInfo* ZORZovuvORI::GetCustomerInfo(const char* cust_id) const {
    return context_->GetCustomerInfo(cust_id);
}
const char* ZORZovuvORI::GetVersion() const { return context_->GetVersion(); }
int32_t ZORZovuvORI::GetInstanceId() const { return context_->GetInstanceId(); }
const ZORConnectionInfo* ZORZovuvORI::GetConnectionInfo() const {
    return context_->GetConnectionInfo();
}
ZORErrorCodeType ZORZovuvORI::ReqSubsPlatFormState(int64_t request_id) {
    return context_->ReqSubsPlatFormState(request_id);
}

ZORErrorCodeType ZORZovuvORI::ReqCashAuctionOrderFast(const ZORReqCashAuctionOrderMsg* msg,
                                                      int64_t request_id) {
    if (api::Latency::Instance().IsEnabled()) TakeEntryTime();
    return context_->ReqCashAuctionOrderFast(msg, request_id);
}

ZORErrorCodeType ZORZovuvORI::ReqCashCancelOrderFast(const ZORReqCashCancelOrderMsg* msg,
                                                     int64_t request_id) {
    if (api::Latency::Instance().IsEnabled()) TakeEntryTime();
    return context_->ReqCashCancelOrderFast(msg, request_id);
}

#define ZOR_DEFINE_API_REQUEST(Method, Class, kind, counters, timed)                  \
    ZORErrorCodeType ZORZovuvORI::Method(const Class* msg, int64_t request_id) {      \
        return context_->Method(msg, request_id);                                     \
    }
ZOR_PROXY_REQUESTS(ZOR_DEFINE_API_REQUEST)
#undef ZOR_DEFINE_API_REQUEST

}  // namespace zovuv_ori
}  // namespace zor
