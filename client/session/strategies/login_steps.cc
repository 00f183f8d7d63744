/*
 * Sends the login messages and turns the value each wait ends with into a result code. The steps
 * share one path: fill a message, pass it to SendAndWait, and let a lambda hand the final flag
 * value to EndStep with the outcomes of that step. They only read the flags and the customer login
 * code, which the message handlers must store. The functions after the steps parse answers for
 * those handlers, and they report what they read without touching a flag themselves.
 */
#include "client/session/strategies/login_steps.h"

#include <string>
#include <string_view>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/states/session_state.h"
#include "client/session/states/session_state_context.h"
#include "client/session/wire_values.h"
#include "client/wire/biz_rejection_message.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/registration_messages.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/sync_messages.h"
#include "client/wire/token_messages.h"

namespace zor {
namespace zovuv_ori {
namespace {

using api::LogLevel;

// The values a handler stores to end a wait; 0 keeps it waiting. Only SubTokenStep lists
// kTokenLogout among its outcomes.
constexpr int32_t kAnswered = 1;
constexpr int32_t kFailed = -1;
constexpr int32_t kTokenLogout = -2;

}  // namespace

int32_t EndStep(int32_t flag, const char* flag_name, bool spaced,
                std::initializer_list<StepOutcome> outcomes) {
    // The listed outcomes are tried first and the first match wins, so a step that listed one of
    // the general endings below would replace its line and result.
    for (const StepOutcome& outcome : outcomes) {
        if (outcome.flag != flag) continue;
        ZOR_SESSION_LOG(outcome.level, outcome.text);
        return outcome.result;
    }
    if (flag == api::kWaitLeftState) {
        ZOR_SESSION_LOG(LogLevel::kInfo, std::string("Stop waiting for ") + flag_name +
                                             ": the session left the Establishing state");
        return ZORErrorCode::kEstablishFailure;
    }
    // The same code that SubTokenStep gives for a logout, so a caller cannot tell the two apart by
    // the result, only by the log.
    if (flag == api::kWaitTimedOut) {
        ZOR_SESSION_LOG(LogLevel::kInfo, std::string("Stop waiting for ") + flag_name +
                                             ": the gateway did not answer");
        return ZORErrorCode::kVobLoginFail;
    }
    // With a value of 7 that matched nothing above, the line ends in "value:7", or in "value: 7"
    // where `spaced` is set.
    ZOR_SESSION_LOG(LogLevel::kError, std::string("Unknown ") + flag_name +
                                          (spaced ? " value: " : " value:") + std::to_string(flag));
    return ZORErrorCode::kFailure;
}

int32_t GatewayLoginStep(api::SessionState* state, const api::UserInfo& user_info,
                         uint32_t heartbeat_milli, const std::atomic<int32_t>& flag,
                         api::WaitMode mode) {
    vob::VobMsgLogin message;
    FillGatewayLogin(message, user_info, heartbeat_milli);
    return SendAndWait(state, message, "Send vob login msg fail!", "Send message: ", flag, mode,
                       [](int32_t value) {
                           // A flag of -1 gives kEstablishFailure, the same result as leaving the
                           // state, while an unanswered wait gives kVobLoginFail from EndStep.
                           return EndStep(value, "g_vob_login_flag", false,
                                          {{kAnswered, LogLevel::kInfo, "Vob login success!", 0},
                                           {kFailed, LogLevel::kInfo, "Vob login fail!",
                                            ZORErrorCode::kEstablishFailure}});
                       });
}

int32_t SubTokenStep(api::SessionState* state, const std::atomic<int32_t>& flag,
                     api::WaitMode mode) {
    vob::VobMsgReqSubscTokenMsg message;
    message.SetTokenRetentionFlag(1);
    return SendAndWait(
        state, message, "Send subscribe token msg fail!", "Send  message: ", flag, mode,
        [](int32_t value) {
            // The only step with three outcomes of its own: a refusal is an error line and
            // kFailure, while a logout during the wait is an ordinary info line and kVobLoginFail.
            return EndStep(
                value, "g_subscribe_token_flag", false,
                {{kAnswered, LogLevel::kInfo, "subscribe token success!", 0},
                 {kFailed, LogLevel::kError, "subscribe token fail!", ZORErrorCode::kFailure},
                 {kTokenLogout, LogLevel::kInfo, "Receive VobMsgLogout, stop subscribe token. ",
                  ZORErrorCode::kVobLoginFail}});
        });
}

int32_t SubscriptStep(api::SessionState* state, const api::UserInfo& user_info,
                      const std::atomic<int32_t>& flag, api::WaitMode mode) {
    vob::VobMsgSubscriptMsg_v8 message;
    message.SetMultiChannelFlag(user_info.multi_channel_flag);
    return SendAndWait(state, message, "Send cust subscript msg fail!", "Send message: ", flag,
                       mode, [](int32_t value) {
                           // Here -1 becomes kConnectionError, where the session login and sync
                           // steps give kEstablishFailure for the same flag value.
                           return EndStep(value, "g_subscript_flag", true,
                                          {{kAnswered, LogLevel::kInfo, "Subscript success!", 0},
                                           {kFailed, LogLevel::kInfo, "Subscript fail!",
                                            ZORErrorCode::kConnectionError}});
                       });
}

int32_t SyncStep(api::SessionState* state, const api::UserInfo& user_info,
                 const std::atomic<int32_t>& flag, api::WaitMode mode) {
    vob::VobMsgSync message;
    // The login form of the sync, filled from the user info; a token recovery fills the same
    // message type from its partition table instead.
    FillLoginSync(message, user_info);
    return SendAndWait(
        state, message, "Send vob sync msg fail!", "Send message: ", flag, mode, [](int32_t value) {
            return EndStep(
                value, "g_vob_sync_flag", false,
                {{kAnswered, LogLevel::kInfo, "Vob sync success!", 0},
                 {kFailed, LogLevel::kInfo, "Vob sync fail!", ZORErrorCode::kEstablishFailure}});
        });
}

int32_t CustLoginStep(api::SessionState* state, const api::UserInfo& user_info,
                      const std::atomic<int32_t>& flag, const std::atomic<int32_t>& result,
                      api::WaitMode mode) {
    vob::VobMsgCustLoginReq_v8 message;
    FillCustLogin(message, user_info);
    // The lambda takes `result` by reference because the code arrives during the wait; a copy made
    // here would hold the value from before the answer. The reference stays valid, since
    // SendAndWait calls the lambda before this function returns.
    return SendAndWait(state, message, "Send cust login msg fail!", "Send message: ", flag, mode,
                       [&result](int32_t value) {
                           // Read after the wait: the handler stores it before the flag.
                           const int32_t code = result.load(std::memory_order_seq_cst);
                           // The flag value 1 says that an answer came, not that the login was
                           // accepted. With flag 1 and code 0 the step logs success and returns 0;
                           // with flag 1 and any other code it logs a failure and returns that
                           // code. With flag -1 the stored code is ignored and the result is
                           // kCustLoginFail.
                           return EndStep(
                               value, "g_cust_login_flag", true,
                               {{kAnswered, LogLevel::kInfo,
                                 code == 0 ? "Cust login success!" : "Cust login fail!", code},
                                {kFailed, LogLevel::kInfo,
                                 "Receive VobMsgLogout or connection error, stop cust login!",
                                 ZORErrorCode::kCustLoginFail}});
                       });
}

int32_t SendFunctionFlag(api::SessionState* state) {
    vob::VobMsgFunctionFlagRegister message;
    api::SessionStateContext* context = state != nullptr ? state->context : nullptr;
    // A null state and a null context both end in flag 0. The result returned below covers the
    // send alone, as there is no flag to wait for.
    message.SetFunctionFlag(api::WireFunctionFlag(context != nullptr ? context->function_flag : 0));
    return SendSessionMessage(state, message, "Send vob function_flag register msg fail!");
}

void KeepSessionToken(api::SessionStateContext* context, const char* data, uint32_t len) {
    vob::VobMsgTokenMsg message(data, len);
    LogReceived(LogLevel::kInfo, message);
    const std::string_view token = message.GetTokenMsg();
    const std::string_view signature = message.GetSignature();
    // The views own no bytes, so SetToken has to run while the message and the received data are
    // still alive. The sizes are passed explicitly because a length taken from a terminator would
    // cut a token at its first zero byte.
    if (context != nullptr) {
        context->SetToken(token.data(), static_cast<uint32_t>(token.size()), signature.data(),
                          static_cast<uint32_t>(signature.size()));
    }
}

bool TokenSubscribed(const char* data, uint32_t len) {
    vob::VobMsgReqSubscTokenResultMsg message(data, len);
    LogReceived(LogLevel::kInfo, message);
    // Any nonzero value counts as subscribed, not just 1.
    return message.GetSubscRet() != 0;
}

bool RejectsCustLogin(const char* data, uint32_t len, const char* where, int32_t* result) {
    vob::VobMsgBizRejection_v8 message(data, len);
    ZOR_SESSION_LOG(LogLevel::kInfo, message.ToString());
    const uint32_t rejected = message.GetMsgType();
    // A rejection can name other message types too. For those `*result` is left untouched, so a
    // caller may read it only after a true return.
    if (rejected != kCustLoginType) {
        ZOR_SESSION_LOG(LogLevel::kDebug,
                        std::string(where) + "unknown msg_type:" + std::to_string(rejected));
        return false;
    }
    *result = CustLoginRejectCode(message.GetRejectReasonCode());
    return true;
}

// The type is logged as its number, and the -1 becomes the result of the calling handler, as in
// the default case of TokenRecoveringStrategy::HandleEvent.
int32_t UnhandledEvent(api::Connection::EventType type, const std::string& what) {
    ZOR_SESSION_LOG(LogLevel::kError, "OnEvent Failure. what: Connection EventType[" +
                                          std::to_string(static_cast<int64_t>(type)) +
                                          "] Description[" + what + "]");
    return -1;
}

}  // namespace zovuv_ori
}  // namespace zor
