#include "client/core/facade/event_handler_ext.h"

#include "client/core/facade/proxy_client.h"
#include "client/messages/records/customer_info_impl.h"
#include "client/session/log_sink.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor {
namespace zovuv_ori {

namespace {

void CallOnLogin(ZORQuantHandler* handler, const ZORCustomerInfo* customer) {
    // Every cached customer is a ZORCustomerInfoImpl of the session client.
    ZOR_SESSION_LOG(api::LogLevel::kInfo,
                    std::string("Call OnLogin, desc: ") +
                        static_cast<const ZORCustomerInfoImpl*>(customer)->ToString());
    if (handler != nullptr) handler->OnLogin(customer);
}

}  // namespace

int32_t EventHandlerExt::Init(ZORQuantHandler* handler, ProxyClient* proxy_client) {
    handler_ = handler;
    proxy_client_ = proxy_client;
    return 0;
}

void EventHandlerExt::OnEvent(uint8_t event_type, const std::string& desc) {
    if (!mute.On()) dispatch::DeliverGuarded([&] { Deliver(event_type, desc); });
    ZOR_SESSION_LOG(api::LogLevel::kDebug,
                    "event_type: " + std::to_string(event_type) + " what: " + desc);
}

void EventHandlerExt::Deliver(uint8_t event_type, const std::string& desc) {
    switch (event_type) {
        case kEstablished: {
            const ZORCustomerInfo* customer =
                proxy_client_ != nullptr ? proxy_client_->GetCustomerInfo("") : nullptr;
            if (customer != nullptr) {
                CallOnLogin(handler_, customer);
            } else {
                ZOR_SESSION_LOG(api::LogLevel::kWarning,
                                "No customer to call OnLogin with, desc: " + desc);
            }
            break;
        }
        case kRecovering:
            ZOR_SESSION_LOG(api::LogLevel::kInfo, "Call OnRecovering, desc: " + desc);
            if (handler_ != nullptr) handler_->OnRecovering(desc.c_str());
            break;
        case kClose:
            ZOR_SESSION_LOG(api::LogLevel::kInfo, "Call OnLogout, desc: " + desc);
            if (handler_ != nullptr) handler_->OnLogout(desc.c_str());
            break;
        case kReestablished:
            if (proxy_client_ != nullptr) {
                for (const ZORCustomerInfo* customer : proxy_client_->GetAllCustomerInfo()) {
                    if (mute.On()) break;  // an OnLogin released the object
                    CallOnLogin(handler_, customer);
                }
            }
            break;
        default:
            break;
    }
}

}  // namespace zovuv_ori
}  // namespace zor
