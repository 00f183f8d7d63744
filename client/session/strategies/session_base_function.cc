/*
 * Runs the request and answer steps of a session login, with one atomic outcome flag per step. A
 * step sends its request and waits on its flag; HandleMessageHelper stores the outcome when the
 * answer arrives, and a logout or a lost connection fails the flags together. The FPGA part
 * depends on call order: the customer login supplies the account ids and feature code, the account
 * query sends them and brings back the endpoint, and ConnectFPGA dials that endpoint. Strings and
 * lists shared between steps and handlers are guarded by data_mutex_, the rest is atomic.
 */
#include "client/session/strategies/session_base_function.h"

#include <algorithm>
#include <string_view>

#include "client/errors/gateway_code_mapping.h"
#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/log_sink.h"
#include "client/session/strategies/login_steps.h"
#include "client/session/states/session_establishing_state_user.h"
#include "client/session/session_message_handler.h"
#include "client/session/strategies/session_requests.h"
#include "client/session/states/session_state_context.h"
#include "client/session/wire_values.h"
#include "client/wire/config_info_messages.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/fpga_account_messages.h"
#include "client/wire/fpga_security_messages.h"
#include "client/wire/func_code_messages.h"
#include "client/wire/registration_messages.h"
#include "client/wire/session_login_messages.h"

namespace zor {
namespace zovuv_ori {
namespace {

using api::LogLevel;

constexpr uint32_t kFpgaConnectTimeoutMilli = 5000;
// Every wait of the shared steps gives the processor up between looks.
constexpr api::WaitMode kWait = api::WaitMode::kYield;

std::string N(int64_t value) { return std::to_string(value); }

uint32_t Length(std::string_view text) { return static_cast<uint32_t>(text.size()); }

// Accepts null, so a message that arrives without a context is handled but not counted. Relaxed
// order is enough because the count publishes no other data.
void Count(std::atomic<uint32_t>* counter) {
    if (counter != nullptr) counter->fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Puts the nine step flags and cust_login_result back to kNoOutcome. The mode flags, the FPGA
// endpoint, the account ids and the feature code keep their values.
template <class T>
void SessionBaseFunction<T>::ClearFlags() {
    for (std::atomic<int32_t>* flag :
         {&g_vob_login_flag, &g_vob_sync_flag, &g_subscript_flag, &g_cust_login_flag,
          &cust_login_result, &g_subscribe_token_flag, &g_req_vob_info_flag,
          &g_fpga_account_info_query_flag, &g_fpga_security_info_query_flag,
          &g_fpga_connect_limits_flag}) {
        flag->store(kNoOutcome, std::memory_order_seq_cst);
    }
}

// Returns a copy made under the lock, since OnAccountTable may overwrite the string while a caller
// is still using the result.
template <class T>
std::string SessionBaseFunction<T>::fpga_ip() const {
    std::lock_guard<std::mutex> lock(data_mutex_);
    return fpga_ip_;
}

template <class T>
uint16_t SessionBaseFunction<T>::fpga_port() const {
    std::lock_guard<std::mutex> lock(data_mutex_);
    return fpga_port_;
}

// The list is empty until OnCustomerAnswer has accepted a customer, and each later accepted answer
// replaces it whole.
template <class T>
std::vector<std::string> SessionBaseFunction<T>::account_ids() const {
    std::lock_guard<std::mutex> lock(data_mutex_);
    return account_ids_;
}

template <class T>
std::string SessionBaseFunction<T>::client_feature_code() const {
    std::lock_guard<std::mutex> lock(data_mutex_);
    return client_feature_code_;
}

// The flag handed over here is answered by message 3 and failed by a logout or a connection event.
template <class T>
int32_t SessionBaseFunction<T>::VobMsgLogin(T* state, api::UserInfo& user_info,
                                            uint32_t heartbeat_milli) {
    return GatewayLoginStep(state, user_info, heartbeat_milli, g_vob_login_flag, kWait);
}

// Ended by message 8100025, whose mode flags are stored ahead of g_req_vob_info_flag, so they are
// already current when this returns 0. A logout or lost connection gives kFailure.
template <class T>
int32_t SessionBaseFunction<T>::RqeVobConfig(T* state, api::UserInfo&) {
    vob::VobMsgReqVobConfigInfo_v8 message;
    return SendAndWait(
        state, message, "Send req vob config info msg fail!",
        "Send  message: ", g_req_vob_info_flag, kWait, [](int32_t flag) {
            return EndStep(
                flag, "g_req_vob_info_flag", false,
                {{kAnswered, LogLevel::kInfo, "req vob config info success!", 0},
                 {kFailed, LogLevel::kError, "req vob config info fail!", ZORErrorCode::kFailure}});
        });
}

// Two messages can end this step: 32, after the token has been handled, and 34, which may also
// report a refusal. A logout has its own value, kTokenLogout, so the step can tell it from other
// failures.
template <class T>
int32_t SessionBaseFunction<T>::SubToken(T* state) {
    return SubTokenStep(state, g_subscribe_token_flag, kWait);
}

template <class T>
int32_t SessionBaseFunction<T>::Subscript(T* state, api::UserInfo& user_info) {
    return SubscriptStep(state, user_info, g_subscript_flag, kWait);
}

template <class T>
int32_t SessionBaseFunction<T>::VobFunctionFlag(T* state) {
    return SendFunctionFlag(state);
}

template <class T>
int32_t SessionBaseFunction<T>::SendSyncFunc(T* state, api::UserInfo& user_info) {
    return SyncStep(state, user_info, g_vob_sync_flag, kWait);
}

template <class T>
int32_t SessionBaseFunction<T>::CustLogin(T* state, api::UserInfo& user_info) {
    {
        // Kept for FPGAQueryAccountInfo, which sends the code again. The lock must be released
        // before the step starts waiting: OnCustomerAnswer takes the same mutex before it sets the
        // flag, so holding it here would keep the answer from ever ending the wait.
        std::lock_guard<std::mutex> lock(data_mutex_);
        client_feature_code_.assign(LoginText(user_info.client_feature_code));
    }
    return CustLoginStep(state, user_info, g_cust_login_flag, cust_login_result, kWait);
}

// Call it after CustLogin has succeeded, since the ids and the feature code come from there.
// OnAccountTable ends the wait.
template <class T>
int32_t SessionBaseFunction<T>::FPGAQueryAccountInfo(T* state) {
    vob::VobMsgFPGAAccountInfoQuery_v8 message;
    std::vector<std::string> ids;
    std::string feature_code;
    {
        // Copies are taken so that the lock is free during the wait; OnAccountTable needs it to
        // store the endpoint.
        std::lock_guard<std::mutex> lock(data_mutex_);
        ids = account_ids_;
        feature_code = client_feature_code_;
    }
    // A record has to be added before its field can be set, and i is the index of the one just
    // added. Ids "A" and "B" become records 0 and 1; an empty list sends no records.
    for (uint32_t i = 0; i < ids.size(); ++i) {
        message.AddFPGAAcountIdArray();
        vob::VobFPGAAcountIdArray_v8::SetAccountId(message, i, ids[i].data(), Length(ids[i]));
    }
    message.SetClientFeatureCode(feature_code.data(), Length(feature_code));
    return SendAndWait(
        state, message, "Send fpga account info query msg fail!",
        "Send message: ", g_fpga_account_info_query_flag, kWait, [](int32_t flag) {
            // Having no FPGA account is not an error: it returns 0 just as an answered query does,
            // so the return value alone does not tell whether an endpoint was received.
            return EndStep(
                flag, "g_fpga_account_info_query_flag", true,
                {{kAnswered, LogLevel::kInfo, "Query FPGA account info success!", 0},
                 {kNoFpgaAccount, LogLevel::kWarning,
                  "Query FPGA account info: no FPGA account, login without the hard channel!", 0},
                 {kFailed, LogLevel::kInfo,
                  "Receive VobMsgLogout or connection error, query fpga account info failure!",
                  ZORErrorCode::kEstablishFailure}});
        });
}

// The handler is given the answer, message 3100060, before the flag is set, so it has already
// processed the security data when this returns 0.
template <class T>
int32_t SessionBaseFunction<T>::FPGAQuerySecurityInfo(T* state) {
    vob::VobMsgFPGASecurityInfoQuery_v8 message;
    return SendAndWait(
        state, message, "Send fpga security info query msg fail!",
        "Send message: ", g_fpga_security_info_query_flag, kWait, [](int32_t flag) {
            return EndStep(
                flag, "g_fpga_security_info_query_flag", true,
                {{kAnswered, LogLevel::kInfo, "Query FPGA security info success!", 0},
                 {kFailed, LogLevel::kInfo,
                  "Receive VobMsgLogout or connection error, query fpga security info failure!",
                  ZORErrorCode::kEstablishFailure}});
        });
}

// Reaching the connection limit also returns 0, so that the login can go on. Only a logout or a
// connection event yields kEstablishFailure.
template <class T>
int32_t SessionBaseFunction<T>::FPGARegisterConnect(T* state) {
    vob::VobMsgHardwareConnectionRegister message;
    return SendAndWait(
        state, message, "Send hardware connection register msg fail!",
        "Send message: ", g_fpga_connect_limits_flag, kWait, [](int32_t flag) {
            return EndStep(
                flag, "g_fpga_connect_limits_flag", true,
                {{kAnswered, LogLevel::kInfo, "Hardware connection register success!", 0},
                 {kLimitReached, LogLevel::kInfo, "Hardware connections outride limit!", 0},
                 {kFailed, LogLevel::kInfo,
                  "Receive VobMsgLogout or connection error, hardware connection register "
                  "failure!",
                  ZORErrorCode::kEstablishFailure}});
        });
}

// Blocks for the connect and uses the endpoint that OnAccountTable stored, so the account query
// has to be answered first.
template <class T>
int32_t SessionBaseFunction<T>::ConnectFPGA(T* state) {
    api::Connection::ConnectParam param;
    param.remote_ip = fpga_ip();
    param.remote_port = fpga_port();
    param.connect_timeout_milli = kFpgaConnectTimeoutMilli;
    ZOR_SESSION_LOG(LogLevel::kInfo, "start establishing a fpga connection, remote endpoint [" +
                                         param.remote_ip + ":" + N(param.remote_port) + "]");
    api::Connection* fpga = state != nullptr ? state->fpga_connection : nullptr;
    // A null state or a missing FPGA connection takes the same failure path as a refused connect,
    // and is logged alike.
    const int32_t result = fpga != nullptr ? fpga->Connect(param) : ZORErrorCode::kFailure;
    ZOR_SESSION_LOG(LogLevel::kInfo, result == 0 ? "Connect FPGA success!" : "Connect FPGA fail!");
    return result;
}

// Turns each incoming message into a step outcome, a forwarded message or both. A null state is
// tolerated: flags are still set, but nothing is counted or forwarded. The result is 0 for every
// message type.
template <class T>
int32_t SessionBaseFunction<T>::HandleMessageHelper(T* state, uint16_t msg_ver, uint32_t msg_type,
                                                    const char* data, uint32_t len) {
    api::SessionStateContext* context = state != nullptr ? state->context : nullptr;
    api::SessionMessageHandler* handler = state != nullptr ? state->message_handler : nullptr;
    std::atomic<uint32_t>* session_counter =
        context != nullptr ? &context->rx_session_msg_nr : nullptr;
    auto pass_on = [&] {
        if (handler != nullptr) handler->OnMessage(msg_ver, msg_type, data, len);
    };
    // Every store below is sequentially consistent: the flag, stored last, releases the step
    // together with everything written before it.
    constexpr auto kOrder = std::memory_order_seq_cst;

    switch (msg_type) {
        case 3: {
            vob::VobMsgLogin message(data, len);
            LogReceived(LogLevel::kInfo, message);
            g_vob_login_flag.store(kAnswered, kOrder);
            break;
        }
        // Like message 3, a logout is left out of the session counter.
        case 4: {
            vob::VobMsgLogout message(data, len);
            LogReceived(LogLevel::kInfo, message);
            is_fpga_mode.store(false, kOrder);
            is_supported_function_flag.store(false, kOrder);
            // A logout may come in place of whichever answer is awaited, so every step flag is
            // failed, not just one. The token flag follows separately because it needs its own
            // value.
            for (std::atomic<int32_t>* flag :
                 {&g_vob_login_flag, &g_vob_sync_flag, &g_subscript_flag, &g_cust_login_flag,
                  &g_req_vob_info_flag, &g_fpga_account_info_query_flag,
                  &g_fpga_security_info_query_flag, &g_fpga_connect_limits_flag}) {
                flag->store(kFailed, kOrder);
            }
            g_subscribe_token_flag.store(kTokenLogout, kOrder);
            break;
        }
        case 6:
            Count(session_counter);
            g_vob_sync_flag.store(kAnswered, kOrder);
            break;
        case 9: {
            vob::VobMsgPushFuncCodeList message(data, len);
            LogReceived(LogLevel::kInfo, message);
            Count(session_counter);
            break;
        }
        case 32:
            Count(session_counter);
            // Done before the flag is stored, so that the released token step sees its effects.
            KeepSessionToken(context, data, len);
            g_subscribe_token_flag.store(kAnswered, kOrder);
            break;
        case 34:
            Count(session_counter);
            g_subscribe_token_flag.store(TokenSubscribed(data, len) ? kAnswered : kFailed, kOrder);
            break;
        case 39: {
            Count(session_counter);
            vob::VobMsgHardwareConnectionRegisterResult message(data, len);
            LogReceived(LogLevel::kDebug, message);
            // An answer cut before reason_code admits nothing.
            const bool admitted = message.HasReasonCode() && message.GetReasonCode() == 0;
            // Every non-zero reason counts as the limit: reason 0 stores kAnswered, reason 3
            // stores kLimitReached, and so does an answer without a reason.
            g_fpga_connect_limits_flag.store(admitted ? kAnswered : kLimitReached, kOrder);
            break;
        }
        case 3100060: {
            Count(session_counter);
            vob::VobMsgFPGASecurityInfoQueryResult_v8 message(data, len);
            LogReceived(LogLevel::kDebug, message);
            pass_on();
            g_fpga_security_info_query_flag.store(kAnswered, kOrder);
            break;
        }
        case 3100061:
            Count(session_counter);
            OnAccountTable(state, msg_ver, msg_type, data, len);
            break;
        case 8000006: {
            Count(session_counter);
            int32_t result = 0;
            // A rejection that does not concern the customer login leaves the flag alone, and the
            // step keeps waiting. Otherwise the result goes in before the flag, because the step
            // reads it once released.
            if (!RejectsCustLogin(data, len, kUserRejectionWhere, &result)) break;
            cust_login_result.store(result, kOrder);
            g_cust_login_flag.store(kAnswered, kOrder);
            break;
        }
        case 8000014:
            Count(session_counter);
            OnCustomerAnswer(state, msg_ver, msg_type, data, len);
            break;
        case 8000023:
            Count(session_counter);
            g_subscript_flag.store(kAnswered, kOrder);
            pass_on();
            break;
        case 8100025: {
            Count(session_counter);
            vob::VobMsgVobConfigInfoResult_v8 message(data, len);
            LogReceived(LogLevel::kInfo, message);
            // Any non-zero value switches FPGA mode on here, whereas OnAccountTable accepts
            // exactly 1.
            const bool fpga_mode = message.GetIsFpgaMode() != 0;
            is_fpga_mode.store(fpga_mode, kOrder);
            is_supported_fpga_upper_limit.store(message.GetIsSupportedFpgaUpperLimit() != 0,
                                                kOrder);
            is_supported_function_flag.store(message.GetIsSupportedFunctionFlag() != 0, kOrder);
            if (context != nullptr) context->is_fpga_mode.store(fpga_mode, kOrder);
            g_req_vob_info_flag.store(kAnswered, kOrder);
            pass_on();
            break;
        }
        default:
            // Types without a case of their own count as business messages and go to the handler
            // unread.
            if (context != nullptr) Count(&context->rx_business_msg_nr);
            pass_on();
            break;
    }
    return 0;
}

// Stores the endpoint in the members and the context, then forwards the table, and sets the flag
// last. A released query step can therefore go straight on to ConnectFPGA.
template <class T>
void SessionBaseFunction<T>::OnAccountTable(T* state, uint16_t msg_ver, uint32_t msg_type,
                                            const char* data, uint32_t len) {
    vob::VobMsgFPGAAccountInfoQueryResult_v8 message(data, len);
    LogReceived(LogLevel::kInfo, message);
    if (message.GetIsFpgaMode() != 1) {
        // The customer has no FPGA account: the waiting query ends and the login goes on
        // without the hard channel.
        ZOR_SESSION_LOG(LogLevel::kInfo, "No FPGA Account!");
        // The endpoint members are left untouched on this path, and the handler does not see the
        // table.
        g_fpga_account_info_query_flag.store(kNoFpgaAccount, std::memory_order_seq_cst);
        return;
    }
    // The endpoint is the first account's when it is tagged, else the table's own.
    const bool tagged = message.GetFPGAAccountInfoArrayCount() > 0 &&
                        vob::VobFPGAAccountInfoArray_v8::GetFpgaTag(message, 0) != 0;
    const std::string ip(tagged ? vob::VobFPGAAccountInfoArray_v8::GetFpgaIp(message, 0)
                                : message.GetFpgaIp());
    const uint16_t port =
        tagged ? vob::VobFPGAAccountInfoArray_v8::GetFpgaPort(message, 0) : message.GetFpgaPort();
    {
        std::lock_guard<std::mutex> lock(data_mutex_);
        fpga_ip_ = ip;
        fpga_port_ = port;
    }
    api::SessionStateContext* context = state != nullptr ? state->context : nullptr;
    if (context != nullptr) {
        context->fpga_ip = ip;
        context->fpga_port = port;
    }
    // An untagged table still supplies the endpoint above but is not forwarded.
    if (tagged && state != nullptr && state->message_handler != nullptr) {
        state->message_handler->OnMessage(msg_ver, msg_type, data, len);
    }
    g_fpga_account_info_query_flag.store(kAnswered, std::memory_order_seq_cst);
}

// Stores the verdict in cust_login_result and sets the flag to kAnswered even for a refusal, so
// the step must look at the code, not just the flag. Ids are replaced and the handler called only
// when the code is 0.
template <class T>
void SessionBaseFunction<T>::OnCustomerAnswer(T* state, uint16_t msg_ver, uint32_t msg_type,
                                              const char* data, uint32_t len) {
    vob::VobMsgCustLoginResp_v8 message(data, len);
    LogReceived(LogLevel::kInfo, message);
    // An answer cut before the code refuses the customer rather than reading as 0.
    const int32_t code = CustLoginAnswerCode(message);
    cust_login_result.store(code, std::memory_order_seq_cst);
    if (code == 0) {
        // The counts are the peer's claim: only records the bytes hold are read.
        std::vector<std::string> ids;
        // With 5 units claimed and 2 present in the bytes, the loop runs twice; the same bound
        // applies to the accounts inside each unit.
        const uint32_t funds =
            std::min(message.GetFundAccountUnitCount(), message.GetFundAccountUnitPresentCount());
        for (uint32_t i = 0; i < funds; ++i) {
            const uint32_t accounts =
                std::min(message.GetAccountUnitCount(i), message.GetAccountUnitPresentCount(i));
            // The nesting is flattened in order: a first unit with accounts a and b and a second
            // with c give a, b, c, the order in which the account query sends them.
            for (uint32_t j = 0; j < accounts; ++j) ids.emplace_back(message.GetAccountId(i, j));
        }
        {
            // The list is built outside the lock and moved in, so readers are held up only briefly
            // and never see it half filled.
            std::lock_guard<std::mutex> lock(data_mutex_);
            account_ids_ = std::move(ids);
        }
        if (state != nullptr && state->message_handler != nullptr) {
            state->message_handler->OnMessage(msg_ver, msg_type, data, len);
        }
    }
    g_cust_login_flag.store(kAnswered, std::memory_order_seq_cst);
}

// Fails every step flag when the connection is lost, whichever step is waiting. The state argument
// is unused.
template <class T>
int32_t SessionBaseFunction<T>::HandleEventHelper(T*, api::Connection::EventType type,
                                                  const std::string& what) {
    // As a number: 2 is no connection event of ours, yet it fails the steps too.
    switch (static_cast<int>(type)) {
        case 1:  // connect failed
        case 2:
        case 4:  // error before a disconnect
        case 5:  // disconnected
            // The mode flags are cleared before the step flags, so a step released by the failure
            // no longer finds the old modes.
            is_fpga_mode.store(false, std::memory_order_seq_cst);
            is_supported_fpga_upper_limit.store(false, std::memory_order_seq_cst);
            is_supported_function_flag.store(false, std::memory_order_seq_cst);
            // Here the token flag gets plain kFailed, unlike on a logout. cust_login_result is
            // left alone, as g_cust_login_flag already carries the failure.
            for (std::atomic<int32_t>* flag :
                 {&g_vob_login_flag, &g_vob_sync_flag, &g_cust_login_flag, &g_subscript_flag,
                  &g_subscribe_token_flag, &g_req_vob_info_flag, &g_fpga_account_info_query_flag,
                  &g_fpga_security_info_query_flag, &g_fpga_connect_limits_flag}) {
                flag->store(kFailed, std::memory_order_seq_cst);
            }
            return 0;
        default:
            // Everything else lands here, including event 3, a successful connect.
            return UnhandledEvent(type, what);
    }
}

// The member templates are defined in this source file, so other files can link only against the
// instantiation named here. Another state type needs its own line.
template class SessionBaseFunction<SessionEstablishingStateUser>;

}  // namespace zovuv_ori
}  // namespace zor
