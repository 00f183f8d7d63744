/*
 * Runs the session while it is logged in: sends go straight to the connection, and received
 * messages are either handled here (logout and token) or passed to the message handler. Close,
 * logout and disconnect each leave through context->SetState, which succeeds only if this state is
 * still current. The winner then starts the new state's work, and a loser turns to whichever state
 * is current, so that events arriving together do not each run their own shutdown or recovery.
 */
#include "client/session/states/session_established_state_anon.h"

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/session_message_handler.h"
#include "client/session/strategies/session_requests.h"
#include "client/session/states/session_state_context.h"
#include "client/session/states/session_state_support.h"
#include "client/session/transport/stale_connection_event.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/token_messages.h"

namespace zor {
namespace zovuv_ori {

using api::LogLevel;

int32_t SessionEstablishedStateAnon::Establish(const std::vector<api::Location>&, uint32_t,
                                               uint32_t, uint32_t, uint32_t, api::UserInfo&) {
    ZOR_SESSION_LOG(LogLevel::kVerbose, "Establish");
    return ZORErrorCode::kIsEstablished;
}

int32_t SessionEstablishedStateAnon::Close() {
    ZOR_SESSION_LOG(LogLevel::kVerbose, "Close");
    api::SessionState* closing = StateOf(*this, api::kSessionClosing);
    if (context == nullptr || closing == nullptr) return ZORErrorCode::kFailure;
    // The application's close: what it sent goes first.
    if (context->SetState(this, closing, "Closing")) return closing->DoCloseAfterSends();
    // Another thread moved the session first, so its state answers: Closing returns kIsClosing,
    // Closed returns 0.
    api::SessionState* current = context->GetCurrentState();
    return current != nullptr ? current->Close() : ZORErrorCode::kFailure;
}

int32_t SessionEstablishedStateAnon::Send(const char* data, uint32_t len) {
    ZOR_SESSION_LOG(LogLevel::kVerbose, "Send");
    // Only a send the connection accepts with 0 is counted; an error code goes back to the caller
    // unchanged.
    const int32_t result = connection->Send(data, len);
    // A monitor counter: relaxed, it orders nothing.
    if (result == 0) context->tx_business_msg_nr.fetch_add(1, std::memory_order_relaxed);
    return result;
}

int32_t SessionEstablishedStateAnon::Recover() {
    ZOR_SESSION_LOG(LogLevel::kVerbose, "Recover");
    return ZORErrorCode::kIsEstablished;
}

void SessionEstablishedStateAnon::OnEvent(api::Connection::EventType type,
                                          const std::string& what) {
    LogOnEvent(LogLevel::kDebug, type, what);
    HandleEvent(type, what);
}

void SessionEstablishedStateAnon::HandleEvent(api::Connection::EventType type,
                                              const std::string& what) {
    // The end of an earlier connection must not end this one.
    if (const char* reason = api::StaleConnectionEventReason(connection, type)) {
        ZOR_SESSION_LOG(LogLevel::kInfo, "Ignore " + EventText(type, what) + ": " + reason);
        return;
    }
    switch (static_cast<int>(type)) {
        case 3:
            ZOR_SESSION_LOG(LogLevel::kWarning,
                            "OnEvent Warnning. what: " + EventText(type, what));
            return;
        case 4:
        case 6:
            return;  // the disconnect that follows does the work
        case 5: {
            api::SessionState* recovering = StateOf(*this, api::kSessionRecovering);
            if (recovering == nullptr) return;
            // The swap comes before DoRecover, so requests from other threads already meet the
            // recovering state while it works.
            if (context->SetState(this, recovering, what)) {
                recovering->DoRecover();
                return;
            }
            // If a close won the swap, Recover on Closing or Closed only returns an error code, so
            // this disconnect does not revive the session.
            api::SessionState* current = context->GetCurrentState();
            if (current != nullptr) current->Recover();
            return;
        }
        // Event numbers without a case of their own, for example 7, go to ForceFailure and not to
        // recovery.
        default:  // 1, 2, 0 and above 6
            ZOR_SESSION_LOG(LogLevel::kError, "OnEvent Failure. what: " + EventText(type, what));
            ForceFailure(*this);
            return;
    }
}

void SessionEstablishedStateAnon::OnMessage(uint16_t msg_ver, uint32_t msg_type,
                                            const char* data, uint32_t len) {
    LogOnMessage(LogLevel::kDebug, msg_ver, msg_type);
    // Types 4 and 32 stay with the session and count in rx_session_msg_nr; the rest go to PassOn
    // and count as business messages.
    switch (msg_type) {
        case 4:
            OnLogout(data, len);
            return;
        case 32:
            OnToken(data, len);
            return;
        default:
            PassOn(msg_ver, msg_type, data, len);
            return;
    }
}

void SessionEstablishedStateAnon::OnLogout(const char* data, uint32_t len) {
    vob::VobMsgLogout message(data, len);
    LogReceived(LogLevel::kDebug, message);
    context->rx_session_msg_nr.fetch_add(1, std::memory_order_relaxed);
    // The gateway ended the session: it takes nothing more, so the close waits for nothing.
    api::SessionState* closing = StateOf(*this, api::kSessionClosing);
    if (context != nullptr && closing != nullptr && context->SetState(this, closing, "Closing")) {
        closing->DoClose();
        return;
    }
    // Another change of state came first. If it was the application's close, Closing just answers
    // kIsClosing and the logout changes nothing more.
    api::SessionState* current = context != nullptr ? context->GetCurrentState() : nullptr;
    if (current != nullptr) current->Close();
}

// The token goes into the context, which the states share, and the message is not passed to the
// message handler.
void SessionEstablishedStateAnon::OnToken(const char* data, uint32_t len) {
    vob::VobMsgTokenMsg message(data, len);
    LogReceived(LogLevel::kInfo, message);
    // Whole: the token and its signature may hold zero bytes.
    const std::string_view token = message.GetTokenMsg();
    const std::string_view signature = message.GetSignature();
    context->SetToken(token.data(), static_cast<uint32_t>(token.size()), signature.data(),
                      static_cast<uint32_t>(signature.size()));
    context->rx_session_msg_nr.fetch_add(1, std::memory_order_relaxed);
}

void SessionEstablishedStateAnon::PassOn(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                         uint32_t len) {
    // Counted before the handler runs, and also when there is none: the number is of messages
    // received, not handled.
    context->rx_business_msg_nr.fetch_add(1, std::memory_order_relaxed);
    if (message_handler != nullptr) message_handler->OnMessage(msg_ver, msg_type, data, len);
}

}  // namespace zovuv_ori
}  // namespace zor
