#pragma once

// The receive line of the deliveries that write theirs without the "[instance id] [cust_id]"
// prefix: the pushes about the platforms and the risk limits, and two query answers.

#include <string>

#include "client/dispatch/message_handler_ext.h"
#include "client/session/log_sink.h"
#include "client/wire/external_message_base.h"

namespace zor {
namespace zovuv_ori {
namespace dispatch {

// At debug level: "Receive message: " and the message's print form ("(null)" when none).
inline void LogReceiveUnprefixed(vob::ExternalMessageBase& wire) {
    if (!MessageHandlerExt::DebugEnabled()) return;
    const char* text = wire.ToString();
    api::Log(api::LogLevel::kDebug,
             std::string("Receive message: ") + (text != nullptr ? text : "(null)"));
}

}  // namespace dispatch
}  // namespace zovuv_ori
}  // namespace zor
