/*
 * Runs the user login for the session versions 1.0.0, 1.1.0, 1.2.0 and 1.5.0 as a chain of steps
 * that stops at the first nonzero result. DoStrategy clears the flags and then blocks in one step
 * after another, while HandleMessage and HandleEvent, called from other threads, store the flags
 * those steps wait on. The three older versions share UserConnectionStrategyLegacy and differ in
 * the steps they call and in the message types they recognise. Version 1.5.0 keeps no flags of its
 * own: it drives the SessionBaseFunction it is given, forwards messages and events to it, and may
 * open the FPGA channel after the customer login.
 */
#include "client/session/strategies/user_connection_strategy.h"

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/log_sink.h"
#include "client/session/strategies/login_steps.h"
#include "client/session/session_message_handler.h"
#include "client/session/strategies/session_requests.h"
#include "client/session/states/session_state_context.h"
#include "client/session/strategies/wait_flag.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/func_code_messages.h"
#include "client/wire/session_login_messages.h"

namespace zor {
namespace zovuv_ori {
namespace {

using api::LogLevel;
using api::WaitMode;

// These match the values of the same names in SessionBaseFunction, which the 1.5.0 login uses; the
// legacy flags are separate objects.
constexpr int32_t kAnswered = 1;
constexpr int32_t kFailed = -1;
constexpr int32_t kTokenLogout = -2;
// Sequentially consistent stores (a full fence each) and loads: a waiting step sees a flag
// together with everything stored before it.
constexpr auto kOrder = std::memory_order_seq_cst;


// Relaxed is enough for these statistics, since no thread reads other data on the strength of a
// counter.
void Count(std::atomic<uint32_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

// --- The older logins ----------------------------------------------------------------------

void UserConnectionStrategyLegacy::ClearFlags() {
    // Runs before the first send of an attempt. A 1 left by an earlier attempt would look like an
    // answer already received, and clearing after a send could erase a real one.
    for (std::atomic<int32_t>* flag :
         {&g_vob_login_flag, &g_vob_sync_flag, &g_cust_login_flag, &g_subscript_flag,
          &cust_login_result, &g_subscribe_token_flag}) {
        flag->store(0, kOrder);
    }
}

int32_t UserConnectionStrategyLegacy::GatewayLogin(SessionEstablishingStateUser* state,
                                                   api::UserInfo& user_info,
                                                   uint32_t heartbeat_milli) {
    return GatewayLoginStep(state, user_info, heartbeat_milli, g_vob_login_flag, WaitMode::kSpin);
}

int32_t UserConnectionStrategyLegacy::SubToken(SessionEstablishingStateUser* state) {
    return SubTokenStep(state, g_subscribe_token_flag, WaitMode::kSpin);
}

int32_t UserConnectionStrategyLegacy::Subscript(SessionEstablishingStateUser* state,
                                                api::UserInfo& user_info) {
    return SubscriptStep(state, user_info, g_subscript_flag, WaitMode::kYield);
}

int32_t UserConnectionStrategyLegacy::Sync(SessionEstablishingStateUser* state,
                                           api::UserInfo& user_info) {
    return SyncStep(state, user_info, g_vob_sync_flag, WaitMode::kSpin);
}

int32_t UserConnectionStrategyLegacy::CustLogin(SessionEstablishingStateUser* state,
                                                api::UserInfo& user_info) {
    // Two atomics take part: the flag says that an outcome has arrived, the result says which one.
    // HandleMessage therefore stores the result before the flag.
    return CustLoginStep(state, user_info, g_cust_login_flag, cust_login_result, WaitMode::kYield);
}

// Stores a failure in the flags without asking which step is waiting, so flags already answered
// are overwritten too. The token flag takes its value from the caller: -2 after a logout, -1 after
// a connection event. cust_login_result is left as it was.
void UserConnectionStrategyLegacy::FailWaits(int32_t token_value) {
    for (std::atomic<int32_t>* flag :
         {&g_vob_login_flag, &g_vob_sync_flag, &g_cust_login_flag, &g_subscript_flag}) {
        flag->store(kFailed, kOrder);
    }
    g_subscribe_token_flag.store(token_value, kOrder);
}

int32_t UserConnectionStrategyLegacy::HandleMessage(SessionEstablishingStateUser* state,
                                                    uint16_t msg_ver, uint32_t msg_type,
                                                    const char* data, uint32_t len) {
    api::SessionStateContext* context = state->context;
    // Without a message handler the message is dropped here, but the flags and counters are still
    // updated.
    auto pass_on = [&] {
        if (state->message_handler != nullptr) {
            state->message_handler->OnMessage(msg_ver, msg_type, data, len);
        }
    };
    auto count_session = [&] {
        if (context != nullptr) Count(context->rx_session_msg_nr);
    };
    // Types a version does not take fall through to the last branch. With handles_ 0, as in
    // version 1.0.0, a message 8000023 is counted as business and passed on, and no flag changes.
    const bool subscription = (handles_ & kSubscription) != 0;
    const bool token = (handles_ & kToken) != 0;

    // Login and logout are logged but, unlike the other session messages below, not added to
    // rx_session_msg_nr.
    if (msg_type == 3) {
        vob::VobMsgLogin message(data, len);
        LogReceived(LogLevel::kInfo, message);
        g_vob_login_flag.store(kAnswered, kOrder);
    } else if (msg_type == 4) {
        vob::VobMsgLogout message(data, len);
        LogReceived(LogLevel::kInfo, message);
        FailWaits(kTokenLogout);
    } else if (msg_type == 6) {
        count_session();
        g_vob_sync_flag.store(kAnswered, kOrder);
    } else if (msg_type == 9) {
        // A function code list is only logged and counted; it ends no wait and does not reach the
        // message handler.
        vob::VobMsgPushFuncCodeList message(data, len);
        LogReceived(LogLevel::kInfo, message);
        count_session();
    } else if (msg_type == 8000006) {
        count_session();
        int32_t result = 0;
        // Only a rejection that concerns the customer login ends that wait. One for another
        // request is counted and goes no further, leaving the login waiting for its own answer.
        if (RejectsCustLogin(data, len, kUserRejectionWhere, &result)) {
            cust_login_result.store(result, kOrder);
            g_cust_login_flag.store(kAnswered, kOrder);
        }
    } else if (msg_type == 8000014) {
        count_session();
        vob::VobMsgCustLoginResp_v8 message(data, len);
        LogReceived(LogLevel::kInfo, message);
        // The order matters: the code is stored, an accepted answer is handed to the message
        // handler, and the flag comes last. The login thread therefore goes on only after
        // OnMessage has returned. A refused answer is not passed on, but it still sets the flag so
        // that the step can return the code.
        const int32_t code = CustLoginAnswerCode(message);
        cust_login_result.store(code, kOrder);
        if (code == 0) pass_on();
        g_cust_login_flag.store(kAnswered, kOrder);
    } else if (subscription && msg_type == 8000023) {
        count_session();
        g_subscript_flag.store(kAnswered, kOrder);
        pass_on();
    } else if (token && msg_type == 32) {
        count_session();
        // The token is handled before the flag is stored, so a login thread released by the flag
        // finds that work done.
        KeepSessionToken(context, data, len);
        g_subscribe_token_flag.store(kAnswered, kOrder);
    } else if (token && msg_type == 34) {
        count_session();
        // Types 32 and 34 end the same wait. Type 32 counts as answered, while 34 depends on its
        // content and gives 1 or -1.
        g_subscribe_token_flag.store(TokenSubscribed(data, len) ? kAnswered : kFailed, kOrder);
    } else {
        // What no branch above claims counts as business traffic, which may arrive while the login
        // is still running.
        if (context != nullptr) Count(context->rx_business_msg_nr);
        pass_on();
    }
    return 0;
}

int32_t UserConnectionStrategyLegacy::HandleEvent(SessionEstablishingStateUser*,
                                                  api::Connection::EventType type,
                                                  const std::string& what) {
    // As a number: 2 is no connection event of ours, yet it fails the waits too.
    switch (static_cast<int>(type)) {
        case 1:
        case 2:
        case 4:
        case 5:
            // A connection event gives the token flag -1 like the others, which keeps it distinct
            // from the -2 of a logout.
            FailWaits(kFailed);
            return 0;
        default:
            return UnhandledEvent(type, what);
    }
}

int32_t UserConnectionStrategyImpl_V100::DoStrategy(SessionEstablishingStateUser* state,
                                                    api::UserInfo& user_info,
                                                    uint32_t heartbeat_milli) {
    ClearFlags();
    // The first nonzero result skips the remaining steps and is returned. If Sync fails, for
    // example, CustLogin sends nothing and the caller gets Sync's code.
    int32_t result = GatewayLogin(state, user_info, heartbeat_milli);
    if (result == 0) result = Sync(state, user_info);
    if (result == 0) result = CustLogin(state, user_info);
    return result;
}

int32_t UserConnectionStrategyImpl_V110::DoStrategy(SessionEstablishingStateUser* state,
                                                    api::UserInfo& user_info,
                                                    uint32_t heartbeat_milli) {
    ClearFlags();
    int32_t result = GatewayLogin(state, user_info, heartbeat_milli);
    // The subscription answer 8000023 reaches g_subscript_flag only because this class is
    // constructed with kSubscription; without that bit the step would get no answer from
    // HandleMessage.
    if (result == 0) result = Subscript(state, user_info);
    if (result == 0) result = Sync(state, user_info);
    if (result == 0) result = CustLogin(state, user_info);
    return result;
}

int32_t UserConnectionStrategyImpl_V120::DoStrategy(SessionEstablishingStateUser* state,
                                                    api::UserInfo& user_info,
                                                    uint32_t heartbeat_milli) {
    ClearFlags();
    ZOR_SESSION_LOG(LogLevel::kInfo, "UserConnectionStrategyImpl_V120 DoStrategy");
    int32_t result = GatewayLogin(state, user_info, heartbeat_milli);
    // This step depends on the kToken bit in the same way: types 32 and 34 touch
    // g_subscribe_token_flag only when it is set.
    if (result == 0) result = SubToken(state);
    if (result == 0) result = Subscript(state, user_info);
    if (result == 0) result = Sync(state, user_info);
    if (result == 0) result = CustLogin(state, user_info);
    return result;
}

// --- 1.5.0 ---------------------------------------------------------------------------------

int32_t UserConnectionStrategyImpl_V150::DoStrategy(SessionEstablishingStateUser* state,
                                                    api::UserInfo& user_info,
                                                    uint32_t heartbeat_milli) {
    SessionBaseFunction<SessionEstablishingStateUser>& steps = *base_function;
    // The step object serves every login attempt of the session, so the previous attempt's flags
    // must go before the first message is sent.
    steps.ClearFlags();
    ZOR_SESSION_LOG(LogLevel::kInfo, "UserConnectionStrategyImpl_V150 DoStrategy");
    int32_t result = steps.VobMsgLogin(state, user_info, heartbeat_milli);
    if (result == 0) result = steps.RqeVobConfig(state, user_info);
    if (result == 0) result = steps.SubToken(state);
    if (result == 0) result = steps.Subscript(state, user_info);
    // The switch comes from the configuration-info answer, so it can be read only after
    // RqeVobConfig has succeeded. When it is off, the step is skipped and result stays 0.
    if (result == 0 && steps.is_supported_function_flag.load(kOrder)) {
        result = steps.VobFunctionFlag(state);
    }
    if (result == 0) result = steps.SendSyncFunc(state, user_info);
    if (result == 0) result = steps.CustLogin(state, user_info);
    // Comes after CustLogin because the hardware steps build on what it leaves behind, such as the
    // client feature code kept for the FPGA query.
    if (result == 0) result = HardChannel(state, user_info);
    return result;
}

// Has three kinds of outcome. It returns 0 with fpga_connected 1 when the channel is up, 0 with
// fpga_connected 0 when the login goes on without it, and nonzero when a hardware step fails,
// which fails the whole login although the customer was already accepted.
int32_t UserConnectionStrategyImpl_V150::HardChannel(SessionEstablishingStateUser* state,
                                                     api::UserInfo& user_info) {
    using Steps = SessionBaseFunction<SessionEstablishingStateUser>;
    Steps& steps = *base_function;
    api::SessionStateContext* context = state->context;
    // The shared way out for a login that stays valid without hardware: it resets fpga_connected,
    // so a 1 from an earlier login does not remain, and reports success.
    auto without_fpga = [&] {
        if (context != nullptr) context->fpga_connected.store(0, kOrder);
        return 0;
    };
    if (user_info.connect_channel != 1) return without_fpga();
    // Asking for the channel is not enough. If the gateway's configuration answer did not switch
    // FPGA mode on, the request is logged as a warning and the login still succeeds.
    if (!steps.is_fpga_mode.load(kOrder)) {
        ZOR_SESSION_LOG(LogLevel::kWarning, "Cannot use hard channel!");
        return without_fpga();
    }
    int32_t result = steps.FPGAQueryAccountInfo(state);
    if (result != 0) return result;
    // The gateway knows no FPGA account of the customer: logged in on the soft channel.
    if (steps.g_fpga_account_info_query_flag.load(kOrder) == Steps::kNoFpgaAccount) {
        return without_fpga();
    }
    result = steps.FPGAQuerySecurityInfo(state);
    if (result != 0) return result;
    // Unlike the fallbacks above, a missing connection object is an error: the channel was
    // requested and the gateway offers it, but there is nothing to connect with.
    if (state->fpga_connection == nullptr) {
        ZOR_SESSION_LOG(LogLevel::kInfo, "FPGA connect init failed. Check fpga_bind_ip_address.");
        return ZORErrorCode::kEstablishFailure;
    }
    // Registration is sent only to a gateway that announces the connection limit. Otherwise the
    // limit flag is not waited on, and the 0 from ClearFlags lets the test below fall through to
    // the connect.
    if (steps.is_supported_fpga_upper_limit.load(kOrder)) {
        result = steps.FPGARegisterConnect(state);
        if (result != 0) return result;
    }
    // The gateway's limit of hardware connections is reached: logged in without the channel.
    if (steps.g_fpga_connect_limits_flag.load(kOrder) == Steps::kLimitReached) {
        return without_fpga();
    }
    result = steps.ConnectFPGA(state);
    // Set only once the synchronous connect has returned 0. If it fails, the error goes back to
    // the caller and fpga_connected is not changed here.
    if (result == 0 && context != nullptr) context->fpga_connected.store(1, kOrder);
    return result;
}

int32_t UserConnectionStrategyImpl_V150::HandleMessage(SessionEstablishingStateUser* state,
                                                       uint16_t msg_ver, uint32_t msg_type,
                                                       const char* data, uint32_t len) {
    // The flags the 1.5.0 steps wait on live in base_function, so messages and events must go to
    // the same object that DoStrategy drives.
    return base_function->HandleMessageHelper(state, msg_ver, msg_type, data, len);
}

int32_t UserConnectionStrategyImpl_V150::HandleEvent(SessionEstablishingStateUser* state,
                                                     api::Connection::EventType type,
                                                     const std::string& what) {
    return base_function->HandleEventHelper(state, type, what);
}

}  // namespace zovuv_ori
}  // namespace zor
