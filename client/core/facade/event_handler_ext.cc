/*
 * Turns session event types into application callbacks. OnEvent runs Deliver as a guarded delivery
 * under mute, then logs the event; Deliver picks the callback and, for logins, asks the proxy
 * client which customers to announce. Init must have set both pointers first, since without them
 * events are logged but reach no one.
 */
#include "client/core/facade/event_handler_ext.h"

#include "client/core/facade/proxy_client.h"
#include "client/session/log_sink.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor {
namespace zovuv_ori {

namespace {

// The line is printed from the session client's copy of the answer: the application may be
// reading the object it gets at the same time.
void CallOnLogin(ZORQuantHandler* handler,
                 const SessionClientOriginal::CustomerAnnouncement& customer) {
    ZOR_SESSION_LOG(api::LogLevel::kInfo, "Call OnLogin, desc: " + customer.print);
    if (handler != nullptr) handler->OnLogin(customer.info);
}

}  // namespace

// Always returns 0; BusinessFacade calls it before ProxyClient::Init and ignores the result.
int32_t EventHandlerExt::Init(ZORQuantHandler* handler, ProxyClient* proxy_client) {
    handler_ = handler;
    proxy_client_ = proxy_client;
    return 0;
}

void EventHandlerExt::OnEvent(uint8_t event_type, const std::string& desc) {
    dispatch::DeliverGuarded(mute, [&] { Deliver(event_type, desc); });
    // Uses the arguments alone, and also records event types for which Deliver has no callback.
    ZOR_SESSION_LOG(api::LogLevel::kDebug,
                    "event_type: " + std::to_string(event_type) + " what: " + desc);
}

void EventHandlerExt::Deliver(uint8_t event_type, const std::string& desc) {
    switch (event_type) {
        case kEstablished: {
            // A first login announces the latest customer only; kReestablished below goes through
            // all of them.
            const SessionClientOriginal::CustomerAnnouncement customer =
                proxy_client_ != nullptr ? proxy_client_->AnnounceLatestCustomer()
                                         : SessionClientOriginal::CustomerAnnouncement{};
            if (customer.info != nullptr) {
                CallOnLogin(handler_, customer);
            } else {
                ZOR_SESSION_LOG(api::LogLevel::kWarning,
                                "No customer to call OnLogin with, desc: " + desc);
            }
            break;
        }
        case kRecovering:
            ZOR_SESSION_LOG(api::LogLevel::kInfo, "Call OnRecovering, desc: " + desc);
            // The pointer belongs to desc, which the caller of OnEvent owns, so an application
            // that needs the text later must copy it.
            if (handler_ != nullptr) handler_->OnRecovering(desc.c_str());
            break;
        case kClose:
            ZOR_SESSION_LOG(api::LogLevel::kInfo, "Call OnLogout, desc: " + desc);
            if (handler_ != nullptr) handler_->OnLogout(desc.c_str());
            break;
        case kReestablished:
            if (proxy_client_ != nullptr) {
                for (const auto& customer : proxy_client_->AnnounceAllCustomers()) {
                    // Checked before each customer: with three customers and a release inside the
                    // first OnLogin, the other two get no call.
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
