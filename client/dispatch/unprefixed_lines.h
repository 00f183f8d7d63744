#pragma once

// The lines of the deliveries that write theirs without the "[instance id] [cust_id]" prefix:
// the pushes about the platforms and the risk limits, two query answers, most transfer answers
// and the business rejections.

#include <cstdint>
#include <string>
#include <string_view>

#include "client/dispatch/message_handler_ext.h"
#include "client/session/log_sink.h"
#include "client/wire/external_message_base.h"
#include "zor_zovuv_ori/zor_rsp_error_info.h"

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

inline std::string_view OrNullText(const char* text) { return text != nullptr ? text : "(null)"; }
inline std::string_view OrNullText(std::string_view text) { return text; }

// At debug level, after a response: "error_id: ", " error_data: ", " Message to client: " and
// the text `print()` returns, which runs only when the line is written.
template <class Print>
void LogAnswerUnprefixed(const ZORRspErrorInfo& error, Print&& print) {
    if (!MessageHandlerExt::DebugEnabled()) return;
    std::string line = "error_id: " + std::to_string(error.error_id) + " error_data: ";
    line.append(OrNullText(error.GetErrorMsg()));
    line.append(" Message to client: ");
    line.append(OrNullText(print()));
    api::Log(api::LogLevel::kDebug, line);
}

// At warning level: "Cannot Find ", `what`, ", ClientSeqId: " and the number.
inline void LogCannotFindUnprefixed(std::string_view what, int64_t client_seq_id) {
    if (!api::LogEnabled(api::LogLevel::kWarning)) return;
    std::string line = "Cannot Find ";
    line.append(what);
    line.append(", ClientSeqId: ");
    line.append(std::to_string(client_seq_id));
    api::Log(api::LogLevel::kWarning, line);
}

}  // namespace dispatch
}  // namespace zovuv_ori
}  // namespace zor
