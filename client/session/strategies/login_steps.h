#pragma once

// What the login steps of every strategy do alike: a step sends one session message, waits for
// its flag and turns the value the flag took into one logged line and a result; and the answers
// and events their handlers read alike.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "client/session/transport/connection.h"
#include "client/session/log_sink.h"
#include "client/session/strategies/session_requests.h"
#include "client/session/user_info.h"
#include "client/session/strategies/wait_flag.h"

namespace zor {
namespace api {
class SessionStateContext;
}  // namespace api

namespace zovuv_ori {

// One ending of a step: the value of its flag, the line logged and the step's result.
struct StepOutcome {
    int32_t flag;
    api::LogLevel level;
    const char* text;
    int32_t result;
};

// The result of a step whose wait ended with `flag`: the listed outcome; kEstablishFailure,
// with a line naming the flag, once the session left the state; kVobLoginFail, with such a
// line, when the gateway did not answer (the login then tries the next location, as after a
// refused session login); else kFailure with an "Unknown" line (a blank after "value:" where
// `spaced`).
int32_t EndStep(int32_t flag, const char* flag_name, bool spaced,
                std::initializer_list<StepOutcome> outcomes);

// Sends `message` on the main connection; once sent, waits for `flag` in `mode` and returns
// `end` of its value. A failed send is the step's result.
template <class End>
int32_t SendAndWait(api::SessionState* state, vob::ExternalMessageBase& message,
                    const char* fail_text, const char* log_prefix, const std::atomic<int32_t>& flag,
                    api::WaitMode mode, End end) {
    const int32_t sent = SendSessionMessage(state, message, fail_text, log_prefix);
    if (sent != 0) return sent;
    return end(api::WaitFlag(flag, *state, mode));
}

// The user login steps: the shared steps and the older strategies differ only in the flag and
// the wait mode.
int32_t GatewayLoginStep(api::SessionState* state, const api::UserInfo& user_info,
                         uint32_t heartbeat_milli, const std::atomic<int32_t>& flag,
                         api::WaitMode mode);
int32_t SubTokenStep(api::SessionState* state, const std::atomic<int32_t>& flag,
                     api::WaitMode mode);
int32_t SubscriptStep(api::SessionState* state, const api::UserInfo& user_info,
                      const std::atomic<int32_t>& flag, api::WaitMode mode);
int32_t SyncStep(api::SessionState* state, const api::UserInfo& user_info,
                 const std::atomic<int32_t>& flag, api::WaitMode mode);
// An answered login is the code the handler stored in `result`.
int32_t CustLoginStep(api::SessionState* state, const api::UserInfo& user_info,
                      const std::atomic<int32_t>& flag, const std::atomic<int32_t>& result,
                      api::WaitMode mode);

// Sends the context's function flag (0 without a context); the gateway does not answer it.
int32_t SendFunctionFlag(api::SessionState* state);

// A session token (32), logged and kept whole in `context` (when there is one): the token and
// its signature may hold zero bytes.
void KeepSessionToken(api::SessionStateContext* context, const char* data, uint32_t len);

// The answer to the token subscription (34), logged: true when the gateway subscribed.
bool TokenSubscribed(const char* data, uint32_t len);

// A gateway rejection (8000006), logged: true with the result of a refused customer login in
// `result` when it rejects one; else a debug line, `where` then the rejected type.
bool RejectsCustLogin(const char* data, uint32_t len, const char* where, int32_t* result);
// `where` of the user logins, the shared steps and the older strategies alike.
constexpr const char* kUserRejectionWhere =
    "[SessionEstablishingStateUser.OnMessage.VobMsgBizRejection_v8] ";

// An event the strategy does not take: an error line; -1.
int32_t UnhandledEvent(api::Connection::EventType type, const std::string& what);

}  // namespace zovuv_ori
}  // namespace zor
