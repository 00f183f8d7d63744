/*
 * Keeps a session's current state in one atomic pointer and routes connection events and messages
 * to the state it points to. Ordinary changes go through a compare-and-swap, so of two threads
 * leaving the same state only one wins; Init, ForceState and ClearState overwrite without
 * comparing. The pointer changes first and the reason follows, so a reader in between can still
 * get the reason of an earlier entry. The token pair has its own mutex and takes no part in state
 * changes.
 */
#include "client/session/states/session_state_context.h"

namespace zor {
namespace api {

void SessionStateContext::OnEvent(Connection::EventType type, const std::string& what) {
    // Loaded once, so that the null check and the call use the same pointer even when another
    // thread swaps states in between. With no current state the event is dropped.
    SessionState* state = GetCurrentState();
    if (state != nullptr) state->OnEvent(type, what);
}

void SessionStateContext::OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                    uint32_t len) {
    SessionState* state = GetCurrentState();
    if (state != nullptr) state->OnMessage(msg_ver, msg_type, data, len);
}

int32_t SessionStateContext::Init(SessionState* state, const std::string& reason) {
    // Release: a thread that finds the state finds it bound.
    current_state.store(state, std::memory_order_release);
    if (state != nullptr) state->set_reason(reason);
    return 0;
}

bool SessionStateContext::SetState(SessionState* expected, SessionState* target,
                                   const std::string& reason) {
    // Acquire and release on success: what the leaving state wrote before the change is seen
    // by whoever finds the new state.
    SessionState* seen = expected;
    // The strong form does not fail spuriously, so false means that another state really was
    // current and a caller needs no retry loop.
    if (!current_state.compare_exchange_strong(seen, target, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
        return false;
    }
    if (target != nullptr) target->set_reason(reason);
    return true;
}

void SessionStateContext::ForceState(SessionState* target, const std::string& reason) {
    current_state.store(target, std::memory_order_release);
    if (target != nullptr) target->set_reason(reason);
}

SessionState* SessionStateContext::GetCurrentState() {
    return current_state.load(std::memory_order_acquire);
}

std::string SessionStateContext::GetCurrentReason() {
    SessionState* state = GetCurrentState();
    return state != nullptr ? state->reason() : std::string();
}

void SessionStateContext::ClearState() { current_state.store(nullptr, std::memory_order_release); }

void SessionStateContext::SetToken(const char* token_msg, uint32_t token_len,
                                   const char* signature, uint32_t signature_len) {
    std::lock_guard<std::mutex> lock(token_mutex_);
    // A null pointer gives an empty string whatever length came with it. Assigning by length keeps
    // zero bytes inside the token.
    token_msg_.assign(token_msg != nullptr ? token_msg : "", token_msg != nullptr ? token_len : 0);
    signature_.assign(signature != nullptr ? signature : "",
                      signature != nullptr ? signature_len : 0);
}

void SessionStateContext::GetToken(std::string& token_msg, std::string& signature) const {
    std::lock_guard<std::mutex> lock(token_mutex_);
    token_msg = token_msg_;
    signature = signature_;
}

}  // namespace api
}  // namespace zor
