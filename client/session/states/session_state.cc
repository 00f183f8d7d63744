/*
 * Supplies what a concrete state inherits when it does not override an optional operation, and the
 * plumbing the states share. The inherited operations write a debug line and change nothing, and
 * except for FPGASend those with a result answer 0, so a caller takes the step as done. Bind lends
 * a state its collaborators and Unbind drops them; nothing is freed, because a state owns only its
 * reason. FailSwap uses two of them, the context and the factory, to push the session into
 * Failure.
 */
#include "client/session/states/session_state.h"

#include "client/session/log_sink.h"
#include "client/session/states/session_state_context.h"

namespace zor {
namespace api {

int32_t SessionState::DoEstablish(const std::vector<Location>&, uint32_t, uint32_t, uint32_t,
                                  uint32_t, UserInfo&) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "DoEstablish");
    return 0;
}

int32_t SessionState::DoClose() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "DoClose");
    return 0;
}

int32_t SessionState::Send(Message*) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Send");
    return 0;
}

// Answers -1 where the other defaults answer 0: a state without an override has sent nothing, and
// the caller has to learn that from the result.
int32_t SessionState::FPGASend(const char*, uint32_t) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "FPGA Send");
    return -1;
}

int32_t SessionState::DoRecover() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "DoRecover");
    return 0;
}

void SessionState::OnFPGAEvent(Connection::EventType type, const std::string& what) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "OnEvent|Connection EventType: " +
                                          std::to_string(static_cast<unsigned>(type)) +
                                          "|what: " + what);
}

void SessionState::OnFPGAMessage(uint16_t msg_ver, uint32_t msg_type, const char*, uint32_t) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "OnMessage|msg_ver: " + std::to_string(msg_ver) +
                                          "|msg_type: " + std::to_string(msg_type));
}

// The qualified call bypasses virtual dispatch, so a state that overrides OnFPGAEvent still only
// logs the events of the mock connection.
void SessionState::OnMockConnectEvent(Connection::EventType type, const std::string& what) {
    SessionState::OnFPGAEvent(type, what);
}

void SessionState::OnMockConnectMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                        uint32_t len) {
    SessionState::OnFPGAMessage(msg_ver, msg_type, data, len);
}

// Leaves fpga_connection and fpga_message_handler alone, as does Unbind; a factory that has an
// FPGA channel sets those two itself.
int32_t SessionState::Bind(SessionStateContext* context_in, SessionStateFactory* factory_in,
                           Connection* connection_in, SessionMessageHandler* message_handler_in,
                           SessionEventHandler* event_handler_in) {
    context = context_in;
    factory = factory_in;
    connection = connection_in;
    message_handler = message_handler_in;
    event_handler = event_handler_in;
    return 0;
}

void SessionState::Unbind() {
    context = nullptr;
    factory = nullptr;
    connection = nullptr;
    message_handler = nullptr;
    event_handler = nullptr;
}

void SessionState::FailSwap(const std::string& prefix, uint8_t target_id) {
    // Read for the log text only. Another thread may have changed the state again since the swap
    // failed, so the printed id can differ from the one that defeated it.
    SessionState* current = context != nullptr ? context->GetCurrentState() : nullptr;
    // The current id is printed as a number; with no current state there is none to print.
    std::string actual = current != nullptr ? std::to_string(current->GetStateId()) : "(null)";
    ZOR_SESSION_LOG(LogLevel::kError, prefix + "Set State[" + std::to_string(target_id) +
                                          "] Failure, Except State[" +
                                          std::to_string(GetStateId()) + "] but Actual State[" +
                                          actual + "]");
    SessionState* failure = factory != nullptr ? factory->GetState(kSessionFailure) : nullptr;
    // Without a context or a factory the error line is the only effect, and the current state
    // stays as it is.
    if (context != nullptr && failure != nullptr) {
        context->ForceState(failure, kUnknownErrorReason);
    }
}

std::string SessionState::reason() const {
    std::lock_guard<std::mutex> lock(reason_mutex_);
    return reason_;
}

void SessionState::set_reason(const std::string& reason) {
    std::lock_guard<std::mutex> lock(reason_mutex_);
    reason_ = reason;
}

}  // namespace api
}  // namespace zor
