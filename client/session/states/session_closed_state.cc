/*
 * Answers for a session with no login: sending and recovering are refused, and Establish hands the
 * work to BeginEstablish. Events matter only when a connection comes up late, after the session
 * has closed; that connection is closed again.
 */
#include "client/session/states/session_closed_state.h"

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/states/session_init_state.h"
#include "client/session/states/session_state_context.h"
#include "client/session/states/session_state_support.h"

namespace zor {
namespace zovuv_ori {

using api::LogLevel;

int32_t SessionClosedState::Establish(const std::vector<api::Location>& locations,
                                      uint32_t max_try_times, uint32_t max_try_interval_milli,
                                      uint32_t connect_timeout_milli, uint32_t heartbeat_milli,
                                      api::UserInfo& user_info) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Establish");
    return BeginEstablish(*this, locations, max_try_times, max_try_interval_milli,
                          connect_timeout_milli, heartbeat_milli, user_info);
}

int32_t SessionClosedState::Close() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Close");
    // Zero, not an error: closing a session that is already closed counts as success.
    return 0;
}

int32_t SessionClosedState::Send(const char*, uint32_t) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Send");
    return ZORErrorCode::kSessionNotExist;
}

int32_t SessionClosedState::Recover() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Recover");
    return ZORErrorCode::kSessionNotExist;
}

void SessionClosedState::OnEvent(api::Connection::EventType type, const std::string& what) {
    LogOnEvent(LogLevel::kDebug, type, what);
    if (type != api::Connection::kConnected || connection == nullptr) return;
    // Only while still current: a new login may already have moved the session on.
    if (context == nullptr || context->GetCurrentState() != this) return;
    // The event may be handled after the connection has gone down again, so its status is read now
    // and only a live connection is closed.
    if (connection->status.load(std::memory_order_acquire) == api::Connection::kStatusConnected) {
        ZOR_SESSION_LOG(LogLevel::kInfo, "Connected while the session is closed, Close");
        connection->Close();
    }
}

// Messages are dropped after logging; unlike the closing state, this one does not call the message
// handler.
void SessionClosedState::OnMessage(uint16_t msg_ver, uint32_t msg_type, const char*, uint32_t) {
    LogOnMessage(LogLevel::kDebug, msg_ver, msg_type);
}

}  // namespace zovuv_ori
}  // namespace zor
