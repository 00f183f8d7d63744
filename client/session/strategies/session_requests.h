#pragma once

// What every login, recovery and additional customer login sends and reads the same way: the
// session messages built from the login data, the send that counts and logs them, and the
// customer-login answer turned into a result.

#include <cstdint>
#include <string>
#include <string_view>

#include "client/session/log_sink.h"
#include "client/session/user_info.h"

namespace zor {
namespace vob {
class ExternalMessageBase;
class VobMsgCustLoginReq_v8;
class VobMsgCustLoginResp_v8;
class VobMsgLogin;
class VobMsgSync;
}  // namespace vob

namespace api {
class SessionState;
}  // namespace api

namespace zovuv_ori {

// The client version the gateway and session logins name.
constexpr const char* kClientVersion = "ZovuvOri_V2.2.2.4";
// The message type of the customer login, named by the gateway's rejection of it.
constexpr uint32_t kCustLoginType = 8000013;

// A text of the login data as it goes on the wire: up to its first NUL.
std::string_view LoginText(const std::string& text);

// Sends `message` on the state's main connection. 0 once sent: tx_session_msg_nr is counted and
// `log_prefix` with the print form (credentials masked) logged at info level. Otherwise
// `fail_text` at error level and the connection's result (-1 without a connection).
int32_t SendSessionMessage(api::SessionState* state, vob::ExternalMessageBase& message,
                           const char* fail_text, const char* log_prefix = "Send message: ");

// "Receive message: " and the print form.
void LogReceived(api::LogLevel level, vob::ExternalMessageBase& message);

// The gateway login: the user, the raw SHA-256 of every byte of the gateway password, the
// heartbeat in whole seconds and the client version.
void FillGatewayLogin(vob::VobMsgLogin& message, const api::UserInfo& user_info,
                      uint32_t heartbeat_milli);

// The customer login of `user_info`: the id by login mode, the password through the installed
// customer-password transform, branch, order way, feature code, time stamp and extra data.
void FillCustLogin(vob::VobMsgCustLoginReq_v8& message, const api::UserInfo& user_info);

// The session sync of a login: from the beginning (one record 0, 0xFFFFFFFF) in restart mode,
// else without a record.
void FillLoginSync(vob::VobMsgSync& message, const api::UserInfo& user_info);

// The result a customer-login answer carries: its permisson_error_code widened (0 accepted).
// An answer cut before that field refuses the customer (kCustLoginFail): read there it would
// say 0.
int32_t CustLoginAnswerCode(vob::VobMsgCustLoginResp_v8& answer);

// The result of a rejected customer login: the mapped reject code, never 0 (kCustLoginFail
// when the code maps to 0).
int32_t CustLoginRejectCode(uint16_t reject_reason_code);

}  // namespace zovuv_ori
}  // namespace zor
