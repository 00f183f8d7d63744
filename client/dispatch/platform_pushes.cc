// The platform-state subscription's answer, the platform-state pushes that follow it, and the
// risk-control warnings. None is matched to a kept request, counted, journalled as a typed
// record or timed; their lines carry no instance and customer prefix.

#include <cstdint>
#include <string>

#include "client/dispatch/dispatch_table.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/dispatch/unprefixed_lines.h"
#include "client/errors/gateway_code_mapping.h"
#include "client/errors/rsp_error_info_impl.h"
#include "client/messages/framework/response.h"
#include "client/messages/returns/push_returns.h"
#include "client/session/log_sink.h"
#include "client/wire/platform_state_messages.h"
#include "client/wire/risk_control_messages.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor {
namespace zovuv_ori {

namespace {

using api::LogLevel;

// At debug level: " Message to client: " and the text `print()` gives.
template <class Print>
void LogToClient(Print&& print) {
    if (!MessageHandlerExt::DebugEnabled()) return;
    const char* text = print();
    api::Log(LogLevel::kDebug,
             std::string(" Message to client: ") + (text != nullptr ? text : "(null)"));
}

}  // namespace

// The error comes first in this callback, and the code follows the reject rule on its low 16
// bits (a non-zero code c gives 300000 + c), with no reject text.
void DealVobMsgPlatformStateSubscribeResult_v8(MessageHandlerExt& h, const char* data,
                                               uint32_t len) {
    vob::VobMsgPlatformStateSubscribeResult_v8 wire(data, len);
    dispatch::LogReceiveUnprefixed(wire);
    const auto code = static_cast<uint16_t>(static_cast<uint32_t>(wire.GetUnifyErrorCode()));
    const ZORRspErrorInfoImpl error(RejectCodeToErrorId(code, ""));
    ZORQuantHandler* app = h.handler();
    if (app == nullptr) return;
    app->OnRspSubsPlatFormState(&error, wire.GetClientSeqId());
    if (MessageHandlerExt::DebugEnabled()) {
        const char* text = error.GetErrorMsg();
        api::Log(LogLevel::kDebug, "error_id: " + std::to_string(error.error_id) +
                                       " error_data: " + (text != nullptr ? text : "(null)") +
                                       " Message to client platform state subscribe result.");
    }
}
ZOR_DISPATCH_ROW(8100037, DealVobMsgPlatformStateSubscribeResult_v8)

// One callback per (market, platform) record present; a push without records gives one with
// zeros.
void DealVobMsgPlatformStatePush_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    vob::VobMsgPlatformStatePush_v8 wire(data, len);
    dispatch::LogReceiveUnprefixed(wire);
    ZORQuantHandler* app = h.handler();
    if (app == nullptr) return;
    ZORRtnPlatFormStatePushResultMsgImpl push(&wire);
    msg::WalkResult(push, 0, [&](bool) {
        app->OnRtnPlatFormStatePushResult(&push);
        LogToClient([&] { return push.ToString(); });
    });
}
ZOR_DISPATCH_ROW(8100038, DealVobMsgPlatformStatePush_v8)

void DealVobMsgRiskControlWarning_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    vob::VobMsgRiskControlWarning_v8 wire(data, len);
    dispatch::LogReceiveUnprefixed(wire);
    ZORQuantHandler* app = h.handler();
    if (app == nullptr) return;
    ZORRtnCashRiskControlWarningMsg_VobMsgRiskControlWarning_v8 view(&wire);
    ZORRtnCashRiskControlWarningMsgImpl warning(&view);
    app->OnRtnCashRiskControlWarning(&warning);
    LogToClient([&] { return view.ToString(); });
}
ZOR_DISPATCH_ROW(8000041, DealVobMsgRiskControlWarning_v8)

}  // namespace zovuv_ori
}  // namespace zor
