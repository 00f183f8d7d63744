#pragma once

// What the concrete session states share: their log lines, the listener call, entering
// Failure, and telling a swap lost to a Close of the application.

#include <cstdint>
#include <string>

#include "client/session/transport/connection.h"
#include "client/session/log_sink.h"
#include "client/session/states/session_state.h"

namespace zor {
namespace zovuv_ori {

// "Connection EventType[t] Description[what]".
std::string EventText(api::Connection::EventType type, const std::string& what);
// "OnEvent|Connection EventType: t|what: what" and "OnMessage|msg_ver: v|msg_type: t".
void LogOnEvent(api::LogLevel level, api::Connection::EventType type, const std::string& what);
void LogOnMessage(api::LogLevel level, uint16_t msg_ver, uint32_t msg_type);

// The listener, when there is one.
void Tell(api::SessionState& state, uint8_t code, const std::string& text);

// Failure, from any state: final, and not told to the listener.
void ForceFailure(api::SessionState& state);

// `state`'s factory's state of `id`.
api::SessionState* StateOf(api::SessionState& state, uint8_t id);

// True when `state` is no longer current because the session is closing or closed: a Close of
// the application overtook the change `state` was about to make, which is then no error.
bool LeftForClose(api::SessionState& state);

// A Login of an object that is still logged in while its session, in state `state_id`, is not
// established: 0 when that state takes a new login as a new object's session does (Closed:
// the recovery gave up, or the gateway logged the session out), with an info line; otherwise
// kFailure, with a line that says why and what the application does instead.
int32_t LoginAgainRefusal(uint8_t state_id);

}  // namespace zovuv_ori
}  // namespace zor
