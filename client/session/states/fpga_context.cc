/*
 * Looks up the session's current state anew for each FPGA event or message, holding it in a local
 * so that the null check and the call use the same state; without one, the input is dropped.
 */
#include "client/session/states/fpga_context.h"

#include "client/session/states/session_state.h"
#include "client/session/states/session_state_context.h"

namespace zor {
namespace zovuv_ori {

void FPGAContext::OnEvent(api::Connection::EventType type, const std::string& what) {
    api::SessionState* state = context->GetCurrentState();
    if (state != nullptr) state->OnFPGAEvent(type, what);
}

void FPGAContext::OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) {
    api::SessionState* state = context->GetCurrentState();
    if (state != nullptr) state->OnFPGAMessage(msg_ver, msg_type, data, len);
}

}  // namespace zovuv_ori
}  // namespace zor
