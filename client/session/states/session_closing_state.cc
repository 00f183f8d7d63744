/*
 * Takes a session from closing to closed. The state that starts the close first makes this one
 * current, then calls DoClose or DoCloseAfterSends; both shut the connections and end in
 * EnterClosed.
 */
#include "client/session/states/session_closing_state.h"

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/session_event_handler.h"
#include "client/session/session_message_handler.h"
#include "client/session/states/session_state_context.h"
#include "client/session/states/session_state_support.h"

namespace zor {
namespace zovuv_ori {

using api::LogLevel;

int32_t SessionClosingState::Establish(const std::vector<api::Location>&, uint32_t, uint32_t,
                                       uint32_t, uint32_t, api::UserInfo&) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Establish");
    return ZORErrorCode::kIsClosing;
}

int32_t SessionClosingState::Close() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Close");
    // The close under way does the work; a second caller is turned away without waiting for it.
    return ZORErrorCode::kIsClosing;
}

int32_t SessionClosingState::DoClose() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "DoClose");
    if (connection != nullptr) connection->CloseGivingUp();
    if (fpga_connection != nullptr) fpga_connection->CloseGivingUp();
    return EnterClosed();
}

// Used for the application's own close: earlier sends get a bounded time to leave, where DoClose
// gives them up.
int32_t SessionClosingState::DoCloseAfterSends() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "DoClose");
    // Both channels wait side by side: the bound holds once.
    api::Connection::CloseAfterSends(connection, fpga_connection);
    return EnterClosed();
}

int32_t SessionClosingState::EnterClosed() {
    api::SessionState* closed = StateOf(*this, api::kSessionClosed);
    // The swap works only while this state is current, so a caller that loses it tells the
    // listener nothing. kClose goes out once Closed is in place.
    if (context != nullptr && closed != nullptr && context->SetState(this, closed, "Close")) {
        Tell(*this, api::SessionEventHandler::kClose, "Close");
        return 0;
    }
    FailSwap("DoClose Failure. what: ", api::kSessionClosed);
    return ZORErrorCode::kFailure;
}

int32_t SessionClosingState::Send(const char*, uint32_t) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Send");
    return ZORErrorCode::kIsClosing;
}

int32_t SessionClosingState::Recover() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Recover");
    return ZORErrorCode::kIsClosing;
}

// Only logged: a disconnect during the close must not start a recovery, as it would in the
// established state.
void SessionClosingState::OnEvent(api::Connection::EventType type, const std::string& what) {
    LogOnEvent(LogLevel::kDebug, type, what);
}

void SessionClosingState::OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                    uint32_t len) {
    LogOnMessage(LogLevel::kDebug, msg_ver, msg_type);
    // Messages that arrive before the connection is down still reach the handler, but are not
    // added to the context's counters here.
    if (message_handler != nullptr) message_handler->OnMessage(msg_ver, msg_type, data, len);
}

}  // namespace zovuv_ori
}  // namespace zor
