#include "zor_zovuv_ori/zor_api.h"

#include <exception>

#include "client/core/business/entry_time.h"
#include "client/core/context/context.h"
#include "client/core/log/client_log.h"
#include "client/instrumentation/latency_service.h"

// The exported front: each operation is one call on the instance's Context, counted as a call in
// flight (Context::Call) where it reaches the instance's parts. Nothing thrown below leaves an
// exported function: it is logged and the operation fails.

namespace zor {
namespace zovuv_ori {

namespace {

void LogEscaped(const char* operation, const char* what) noexcept {
    try {
        if (what != nullptr) {
            ZOR_LOG_ERROR << operation << ": Catch runtime_error. what: " << what;
        } else {
            ZOR_LOG_ERROR << operation << ": Catch known exception.";
        }
    } catch (...) {
    }
}

template <class Result, class Body>
Result Guarded(const char* operation, Result failed, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        LogEscaped(operation, e.what());
    } catch (...) {
        LogEscaped(operation, nullptr);
    }
    return failed;
}

// A counted call of `context`'s operation.
template <class Result, class Body>
Result Counted(const char* operation, Context* context, Result failed, Body&& body) noexcept {
    return Guarded(operation, failed, [&] {
        const Context::Call call(*context);
        return body(*context);
    });
}

constexpr ZORErrorCodeType kFailed = ZORErrorCode::kFailure;

}  // namespace

ZORErrorCodeType ZORZovuvORI::Init(const ZORProperties* properties) {
    return Guarded("Init", kFailed, [&] { return Context::Init(properties); });
}

ZORErrorCodeType ZORZovuvORI::Stop() {
    return Guarded("Stop", kFailed, [] { return Context::Stop(); });
}

const char* ZORZovuvORI::GetClientFeatureCode(const ClientFeatureCode* code) {
    return Guarded("GetClientFeatureCode", "", [&] { return Context::GetClientFeatureCode(code); });
}

// Context's constructor catches what its steps throw; only its own memory can fail here.
ZORZovuvORI::ZORZovuvORI(const ZORQuantHandler* handler, const ZORProperties* properties)
    : context_(new Context(handler, properties)) {}

ZORZovuvORI::~ZORZovuvORI() {
    // A fork's child leaves the object to the process's end: its parts would wait for the
    // parent's threads, and their close would end the parent's session.
    if (Context::InForkedChild()) return;
    Guarded("~ZORZovuvORI", 0, [&] {
        Context::Destroy(context_);
        return 0;
    });
}

ZORErrorCodeType ZORZovuvORI::Login(const ZORLoginProperty* property) {
    return Counted("Login", context_, kFailed, [&](Context& c) { return c.Login(property); });
}
ZORErrorCodeType ZORZovuvORI::Logout() {
    return Counted("Logout", context_, kFailed, [](Context& c) { return c.Logout(); });
}
// Not counted: it waits for the calls in flight.
ZORErrorCodeType ZORZovuvORI::Release() {
    return Guarded("Release", kFailed, [&] { return context_->Release(); });
}
const ZORCustomerInfo* ZORZovuvORI::GetCustomerInfo(const char* cust_id) const {
    return Counted("GetCustomerInfo", context_, static_cast<const ZORCustomerInfo*>(nullptr),
                   [&](Context& c) { return c.GetCustomerInfo(cust_id); });
}
const char* ZORZovuvORI::GetVersion() const {
    return Counted("GetVersion", context_, "", [](Context& c) { return c.GetVersion(); });
}
int32_t ZORZovuvORI::GetInstanceId() const { return context_->GetInstanceId(); }
const ZORConnectionInfo* ZORZovuvORI::GetConnectionInfo() const {
    return Counted("GetConnectionInfo", context_, static_cast<const ZORConnectionInfo*>(nullptr),
                   [](Context& c) { return c.GetConnectionInfo(); });
}
ZORErrorCodeType ZORZovuvORI::ReqSubsPlatFormState(int64_t request_id) {
    return Counted("ReqSubsPlatFormState", context_, kFailed,
                   [&](Context& c) { return c.ReqSubsPlatFormState(request_id); });
}

ZORErrorCodeType ZORZovuvORI::ReqCashAuctionOrderFast(const ZORReqCashAuctionOrderMsg* msg,
                                                      int64_t request_id) {
    if (api::Latency::Instance().IsEnabled()) TakeEntryTime();
    return Counted("ReqCashAuctionOrderFast", context_, kFailed,
                   [&](Context& c) { return c.ReqCashAuctionOrderFast(msg, request_id); });
}

ZORErrorCodeType ZORZovuvORI::ReqCashCancelOrderFast(const ZORReqCashCancelOrderMsg* msg,
                                                     int64_t request_id) {
    if (api::Latency::Instance().IsEnabled()) TakeEntryTime();
    return Counted("ReqCashCancelOrderFast", context_, kFailed,
                   [&](Context& c) { return c.ReqCashCancelOrderFast(msg, request_id); });
}

#define ZOR_DEFINE_API_REQUEST(Method, Class, kind, counters, timed)                  \
    ZORErrorCodeType ZORZovuvORI::Method(const Class* msg, int64_t request_id) {      \
        return Counted(#Method, context_, kFailed,                                    \
                       [&](Context& c) { return c.Method(msg, request_id); });        \
    }
ZOR_PROXY_REQUESTS(ZOR_DEFINE_API_REQUEST)
#undef ZOR_DEFINE_API_REQUEST

}  // namespace zovuv_ori
}  // namespace zor
