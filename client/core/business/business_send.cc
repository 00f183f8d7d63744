/*
 * Passes request bytes to whichever session state is current, looking it up anew on each call, so
 * a change of state takes effect from the next send.
 */
#include "client/core/business/business_send.h"

#include "client/session/states/session_state_context.h"

namespace zor {
namespace zovuv_ori {

ZORErrorCodeType BusinessSend::Send(const char* data, uint32_t size) {
    api::SessionState* state = context_ != nullptr ? context_->GetCurrentState() : nullptr;
    if (state == nullptr) return ZORErrorCode::kNotSuccessfullyConstructed;
    return state->Send(data, size);
}

ZORErrorCodeType BusinessSend::FPGASend(const char* data, uint32_t size) {
    api::SessionState* state = context_ != nullptr ? context_->GetCurrentState() : nullptr;
    if (state == nullptr) return ZORErrorCode::kNotSuccessfullyConstructed;
    return state->FPGASend(data, size);
}

// Any state other than established counts as down, even if it holds a connection.
bool BusinessSend::ConnectionUp() const {
    api::SessionState* state = context_ != nullptr ? context_->GetCurrentState() : nullptr;
    if (state == nullptr || state->GetStateId() != api::kSessionEstablished) return false;
    // The pointer is tested first because the status is read through it; the acquire load also
    // shows what was written before a release store of that status.
    return state->connection != nullptr &&
           state->connection->status.load(std::memory_order_acquire) ==
               api::Connection::kStatusConnected;
}

}  // namespace zovuv_ori
}  // namespace zor
