/*
 * Answers each call on a failed session with a log line and kFailure, and drops events and
 * messages once they are logged. Nothing here touches the connection or changes the state, so this
 * code offers no way out of Failure.
 */
#include "client/session/states/session_failure_state.h"

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/states/session_state_support.h"

namespace zor {
namespace zovuv_ori {

using api::LogLevel;

int32_t SessionFailureState::Establish(const std::vector<api::Location>&, uint32_t, uint32_t,
                                       uint32_t, uint32_t, api::UserInfo&) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Establish");
    return ZORErrorCode::kFailure;
}

int32_t SessionFailureState::Close() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Close");
    return ZORErrorCode::kFailure;
}

int32_t SessionFailureState::Send(const char*, uint32_t) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Send");
    return ZORErrorCode::kFailure;
}

int32_t SessionFailureState::Recover() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Recover");
    return ZORErrorCode::kFailure;
}

void SessionFailureState::OnEvent(api::Connection::EventType type, const std::string& what) {
    LogOnEvent(LogLevel::kDebug, type, what);
}

// The content is left unparsed, and rx_session_msg_nr does not count the message.
void SessionFailureState::OnMessage(uint16_t msg_ver, uint32_t msg_type, const char*, uint32_t) {
    LogOnMessage(LogLevel::kDebug, msg_ver, msg_type);
}

}  // namespace zovuv_ori
}  // namespace zor
