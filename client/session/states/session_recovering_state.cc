/*
 * Tries to bring a session back on the thread that calls DoRecover, while the connection's threads
 * feed events and messages to the same strategy. A message of type 6 completes the recovery by
 * moving the session to Established; a non-zero result from the strategy goes through GiveUp,
 * which closes the session. Application calls and both kinds of thread can compete to leave this
 * state, so each change goes through SetState, and whoever loses acts on the state that is current
 * by then.
 */
#include "client/session/states/session_recovering_state.h"

#include <chrono>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/strategies/recovering_strategy_factory.h"
#include "client/session/session_event_handler.h"
#include "client/session/strategies/session_requests.h"
#include "client/session/states/session_state_context.h"
#include "client/session/states/session_state_support.h"
#include "client/session/strategies/wait_flag.h"
#include "client/wire/session_login_messages.h"

namespace zor {
namespace zovuv_ori {

using api::LogLevel;

SessionRecoveringState::SessionRecoveringState()
    : strategy_factory(std::make_unique<RecoveringStrategyFactory>()) {}

SessionRecoveringState::~SessionRecoveringState() = default;

int32_t SessionRecoveringState::Establish(const std::vector<api::Location>&, uint32_t, uint32_t,
                                          uint32_t, uint32_t, api::UserInfo&) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Establish");
    return ZORErrorCode::kIsRecovering;
}

int32_t SessionRecoveringState::Close() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Close");
    api::SessionState* closed = StateOf(*this, api::kSessionClosed);
    if (context == nullptr || closed == nullptr) return ZORErrorCode::kFailure;
    if (context->SetState(this, closed, "Close")) {
        // The recovery stops at its next look at the state; what it has connected meanwhile
        // goes, side by side as the Closing state's. A connect still under way ends in Closed,
        // which closes it.
        api::Connection::CloseAfterSends(connection, fpga_connection);
        return 0;
    }
    // Another thread changed the state first, for example to Established on a message of type 6.
    // The Close is passed on to that state, so the application's request is not lost.
    api::SessionState* current = context->GetCurrentState();
    return current != nullptr ? current->Close() : ZORErrorCode::kFailure;
}

// The data is not queued; the caller has to send it again once the session is established.
int32_t SessionRecoveringState::Send(const char*, uint32_t) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Send");
    return ZORErrorCode::kIsRecovering;
}

int32_t SessionRecoveringState::Recover() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Recover");
    return ZORErrorCode::kIsRecovering;
}

// Publishes the strategy before the pause, so events and messages that arrive meanwhile already
// reach it. A 0 does not prove that the session is back: it is also returned when the session left
// Recovering during the pause.
int32_t SessionRecoveringState::DoRecover() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "DoRecover");
    Tell(*this, api::SessionEventHandler::kRecovering, "Recovering");
    RecoveringStrategy* chosen = strategy_factory->CreatStrategy(context->session_version);
    // Release: the receiving thread that finds the strategy finds it whole.
    strategy.store(chosen, std::memory_order_release);
    // Spaces the recovery from what went before: with an interval of 3000 the strategy starts 3
    // seconds after this line, unless the session leaves Recovering sooner.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(context->max_try_interval_milli);
    // No GiveUp here: whoever changed the state already decides what becomes of the session.
    if (!api::PauseUntil(deadline, *this)) {
        ZOR_SESSION_LOG(LogLevel::kInfo, "DoRecover stopped: the session left Recovering");
        return 0;
    }
    const int32_t result = chosen->DoStrategy(this);
    if (result != 0) GiveUp(result, true);
    return result;
}

// One failure can arrive here twice, from DoRecover and from OnEvent or OnMessage. The call whose
// SetState succeeds runs DoClose; the other finds the state changed and calls Close on the current
// one.
void SessionRecoveringState::GiveUp(int32_t result, bool with_line) {
    if (with_line) ZOR_SESSION_LOG(LogLevel::kInfo, "DoRecover fail. Error code: " + std::to_string(result));
    if (connection != nullptr) connection->Close();
    api::SessionState* closing = StateOf(*this, api::kSessionClosing);
    if (closing != nullptr && context->SetState(this, closing, "DoRecover:Closing")) {
        closing->DoClose();
        return;
    }
    api::SessionState* current = context->GetCurrentState();
    if (current != nullptr) current->Close();
}

void SessionRecoveringState::OnEvent(api::Connection::EventType type, const std::string& what) {
    LogOnEvent(LogLevel::kDebug, type, what);
    RecoveringStrategy* current = strategy.load(std::memory_order_acquire);
    // Until the first DoRecover has chosen a strategy, events are logged and dropped.
    if (current == nullptr) return;
    const int32_t result = current->HandleEvent(this, type, what);
    if (result != 0) GiveUp(result, true);
}

void SessionRecoveringState::OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                       uint32_t len) {
    LogOnMessage(LogLevel::kDebug, msg_ver, msg_type);
    RecoveringStrategy* current = strategy.load(std::memory_order_acquire);
    // Checked ahead of the strategy, so this message completes the recovery whether or not a
    // strategy has been chosen, and HandleMessage does not see it.
    if (msg_type == 6) {
        ZOR_SESSION_LOG(LogLevel::kInfo, "Receive message:VobMsgSyncFinish ");
        api::SessionState* established = StateOf(*this, api::kSessionEstablished);
        if (established != nullptr && context->SetState(this, established, "Established")) {
            Tell(*this, api::SessionEventHandler::kReestablished, "Established");
            return;
        }
        if (connection != nullptr) connection->Close();
        // A Close of the application came first: the session is closed, not failed.
        if (LeftForClose(*this)) return;
        FailSwap("DoRecover Failure. what: ", api::kSessionEstablished);
        return;
    }
    // With no strategy to judge it, a logout closes the session directly and other messages are
    // dropped.
    if (current == nullptr) {
        if (msg_type != 4) return;
        vob::VobMsgLogout message(data, len);
        LogReceived(LogLevel::kInfo, message);
        context->rx_session_msg_nr.fetch_add(1, std::memory_order_relaxed);
        api::SessionState* closed = StateOf(*this, api::kSessionClosed);
        if (closed != nullptr && context->SetState(this, closed, "Receive VobMsgLogout, Close")) {
            return;
        }
        api::SessionState* now = context->GetCurrentState();
        if (now != nullptr) now->Close();
        return;
    }
    const int32_t result = current->HandleMessage(this, msg_ver, msg_type, data, len);
    // Passes false, so a failure found in a message leaves out the error-code line that DoRecover
    // and OnEvent have written.
    if (result != 0) GiveUp(result, false);
}

}  // namespace zovuv_ori
}  // namespace zor
