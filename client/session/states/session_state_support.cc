/*
 * Gives the concrete states their common log texts and null-tolerant ways to reach the listener,
 * the factory and the context. A state that lost a swap can ask LeftForClose whether a close
 * overtook it and, if not, enter Failure through ForceFailure. LoginAgainRefusal stands apart: it
 * needs only a state id and decides whether a repeated login may go ahead.
 */
#include "client/session/states/session_state_support.h"

#include "client/session/session_event_handler.h"
#include "client/session/states/session_state_context.h"
#include "zor_zovuv_ori/zor_error_code.h"

namespace zor {
namespace zovuv_ori {

std::string EventText(api::Connection::EventType type, const std::string& what) {
    return "Connection EventType[" + std::to_string(static_cast<unsigned>(type)) +
           "] Description[" + what + "]";
}

void LogOnEvent(api::LogLevel level, api::Connection::EventType type, const std::string& what) {
    ZOR_SESSION_LOG(level, "OnEvent|Connection EventType: " +
                               std::to_string(static_cast<unsigned>(type)) + "|what: " + what);
}

void LogOnMessage(api::LogLevel level, uint16_t msg_ver, uint32_t msg_type) {
    ZOR_SESSION_LOG(level, "OnMessage|msg_ver: " + std::to_string(msg_ver) +
                               "|msg_type: " + std::to_string(msg_type));
}

// The listener is called on the caller's thread, and no lock is taken here.
void Tell(api::SessionState& state, uint8_t code, const std::string& text) {
    if (state.event_handler != nullptr) state.event_handler->OnEvent(code, text);
}

void ForceFailure(api::SessionState& state) {
    api::SessionState* failure = StateOf(state, api::kSessionFailure);
    // Both are needed; without either the current state stays as it is. Unlike
    // SessionState::FailSwap this writes no log line, so a caller that wants one logs it itself.
    if (state.context != nullptr && failure != nullptr) {
        state.context->ForceState(failure, api::SessionState::kUnknownErrorReason);
    }
}

api::SessionState* StateOf(api::SessionState& state, uint8_t id) {
    return state.factory != nullptr ? state.factory->GetState(id) : nullptr;
}

bool LeftForClose(api::SessionState& state) {
    api::SessionState* current =
        state.context != nullptr ? state.context->GetCurrentState() : nullptr;
    // If `state` is still current, nothing overtook it, and if there is no current state, no close
    // can be read from it. Both answer false, so the caller treats its failed change as an error.
    if (current == nullptr || current == &state) return false;
    const uint8_t id = current->GetStateId();
    // Only ids 4 and 5 count as a close. A session that has meanwhile gone to Failure (6) answers
    // false.
    return id == api::kSessionClosing || id == api::kSessionClosed;
}

int32_t LoginAgainRefusal(uint8_t state_id) {
    using api::LogLevel;
    // Closed is the one id that answers 0. The default takes Failure together with any id that has
    // no case of its own, so a state added later is refused until it gets a case.
    switch (state_id) {
        case api::kSessionClosed:
            ZOR_SESSION_LOG(LogLevel::kInfo,
                            "Login: the session had closed (its recovery gave up, or the gateway "
                            "logged it out), logging in afresh");
            return 0;
        case api::kSessionRecovering:
            ZOR_SESSION_LOG(LogLevel::kWarning,
                            "Login refused: the session is recovering. Wait for OnLogin (it "
                            "recovered) or OnLogout (it gave up, then log in again)");
            return ZORErrorCode::kFailure;
        case api::kSessionEstablishing:
            ZOR_SESSION_LOG(LogLevel::kWarning,
                            "Login refused: another login of this object is under way");
            return ZORErrorCode::kFailure;
        case api::kSessionClosing:
            ZOR_SESSION_LOG(LogLevel::kWarning,
                            "Login refused: the session is closing. Log in again once OnLogout "
                            "came");
            return ZORErrorCode::kFailure;
        default:
            ZOR_SESSION_LOG(LogLevel::kError,
                            "Login refused: the session failed and takes no login again. Release "
                            "this object and make a new one");
            return ZORErrorCode::kFailure;
    }
}

}  // namespace zovuv_ori
}  // namespace zor
