/*
 * Prints the platform-state message as text, one entry per field of the row macro, each value read
 * through its getter at the record the cursor stands on.
 */
#include "client/messages/returns/push_returns.h"

namespace zor {
namespace zovuv_ori {

ZORRtnCashRiskControlWarningMsg::~ZORRtnCashRiskControlWarningMsg() = default;
ZORRtnPlatFormStatePushResultMsg::~ZORRtnPlatFormStatePushResultMsg() = default;

const char* ZORRtnPlatFormStatePushResultMsgImpl::ToString() {
    msg::PrintForm form(print_, kPrintName);
#define ZOR_RTN_PLATFORM_PRINT(Camel, field) form.Int(#field, Get##Camel());
    ZOR_RTN_ROWS_ZORRtnPlatFormStatePushResultMsg(ZOR_RTN_PLATFORM_PRINT);
#undef ZOR_RTN_PLATFORM_PRINT
    return form.Finish();
}

}  // namespace zovuv_ori
}  // namespace zor
