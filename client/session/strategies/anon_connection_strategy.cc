/*
 * Runs an anonymous login as a chain of request-and-wait steps and turns the gateway's answers
 * into the flags that end those waits. DoStrategy takes one step at a time and stops at the first
 * non-zero result, while HandleMessage and HandleEvent store the outcome in the flag of the step
 * concerned. The strategy's version decides which steps run and which message types are
 * recognised. A refusal's code travels beside the flags in cust_login_result and has to be stored
 * before the flag that ends the wait.
 */
#include "client/session/strategies/anon_connection_strategy.h"

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/log_sink.h"
#include "client/session/strategies/login_steps.h"
#include "client/session/session_message_handler.h"
#include "client/session/strategies/session_requests.h"
#include "client/session/states/session_state_context.h"
#include "client/session/strategies/wait_flag.h"
#include "client/session/wire_values.h"
#include "client/wire/anony_sync_messages.h"
#include "client/wire/config_info_messages.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/func_code_messages.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/sync_messages.h"
#include "client/wire/token_messages.h"

namespace zor {
namespace zovuv_ori {
namespace {

using api::LogLevel;

// The outcomes a wait can end with. 0 is what the flags are reset to before a login, so no outcome
// may use it.
constexpr int32_t kDone = 1;
constexpr int32_t kFailed = -1;
constexpr int32_t kLoggedOut = -2;
constexpr auto kOrder = std::memory_order_seq_cst;

std::string N(int64_t value) { return std::to_string(value); }

// Relaxed is enough: no other data is ordered by the counters, and an atomic add loses no count
// when threads add at once.
void Count(std::atomic<uint32_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

// A sequentially consistent store is a full fence: the spinning step sees the flag together
// with everything stored before it.
void Set(std::atomic<int32_t>& flag, int32_t value) { flag.store(value, kOrder); }

// Every anonymous step spins on its flag; an unknown value is logged as "value:N".
constexpr api::WaitMode kWait = api::WaitMode::kSpin;
constexpr bool kSpaced = false;

}  // namespace

// Writes the flags of all steps, so a caller need not know which step is waiting. The login flag
// has a value of its own because SessionLogin's table has no row for -2: a logout passes -1 for it
// and -2 for the others.
void AnonConnectionStrategyBase::SetAllWaits(int32_t login_value, int32_t other_value) {
    Set(g_vob_login_flag, login_value);
    for (std::atomic<int32_t>* flag :
         {&g_vob_config_info_flag, &g_vob_sync_flag, &g_cust_login_flag, &g_sync_biz_flag,
          &g_subscript_flag, &g_subscribe_token_flag}) {
        Set(*flag, other_value);
    }
}

// Below k110 the chain is session login, sync and customer login. At k120 with retransmit_mode 1
// it is session login, sync, token subscription, customer login, anonymous sync and subscription.
// From k150 the configuration request, and the function flag where the gateway supports it, come
// between session login and sync.
int32_t AnonConnectionStrategyBase::DoStrategy(SessionEstablishingStateAnon* state,
                                               api::UserInfo& user_info, uint32_t heartbeat_milli) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "DoLogin");
    // Must come before the first request, since an answer may arrive as soon as that is out and a
    // later reset would wipe it. It also removes outcomes left by an earlier login: a leftover -2
    // would end a step that has only just begun.
    SetAllWaits(0, 0);
    // 1.0.0 clears the stored code only when it is made.
    if (AtLeast(Version::k110)) Set(cust_login_result, 0);

    int32_t result = SessionLogin(state, heartbeat_milli);
    if (result != 0) return result;
    if (AtLeast(Version::k150)) {
        result = ConfigInfo(state);
        if (result != 0) return result;
        // Already settled here: HandleMessage stores it before it sets the flag that ends
        // ConfigInfo. A gateway without support skips the step, and the login goes on.
        if (is_supported_function_flag.load(kOrder)) {
            result = SendFunctionFlag(state);
            if (result != 0) return result;
        }
    }
    result = Sync(state);
    if (result != 0) return result;
    if (AtLeast(Version::k120)) {
        result = SubToken(state);
        if (result != 0) return result;
    }
    result = CustLogin(state, user_info);
    // Two exits in one: a failed customer login returns its code, and below k110 the 0 of a
    // successful one ends the whole login, as no step follows.
    if (result != 0 || !AtLeast(Version::k110)) return result;
    if (AtLeast(Version::k120)) {
        // Only mode 1 asks for the replay. Any other value is logged and the login goes straight
        // on to the subscription.
        if (user_info.retransmit_mode == 1) {
            result = AnonySync(state);
            if (result != 0) return result;
        } else {
            ZOR_SESSION_LOG(LogLevel::kDebug, "Retransmit Mode : " + N(user_info.retransmit_mode));
        }
    }
    return Subscript(state, user_info);
}

int32_t AnonConnectionStrategyBase::SessionLogin(SessionEstablishingStateAnon* state,
                                                 uint32_t heartbeat_milli) {
    vob::VobMsgSessionLogin message;
    message.SetHeartBtInt(api::WireHeartBtInt(heartbeat_milli));
    // The length leaves out the terminating zero.
    message.SetDefaultAppVerId(
        kClientVersion, static_cast<uint32_t>(std::char_traits<char>::length(kClientVersion)));
    // Each row pairs a flag value with a log level, a text and the step's result, where 0 lets
    // DoStrategy go on. The flag is only ever ended with 1 or -1, so two rows cover it.
    return SendAndWait(state, message, "Send vob login msg fail!",
                       "Send message: ", g_vob_login_flag, kWait, [](int32_t flag) {
                           return EndStep(flag, "g_vob_login_flag", kSpaced,
                                          {{kDone, LogLevel::kInfo, "Vob login success!", 0},
                                           {kFailed, LogLevel::kInfo, "Vob login fail!",
                                            ZORErrorCode::kVobLoginFail}});
                       });
}

int32_t AnonConnectionStrategyBase::ConfigInfo(SessionEstablishingStateAnon* state) {
    vob::VobMsgReqVobConfigInfo_v8 message;
    return SendAndWait(state, message, "Send vob config info msg fail!",
                       "Send message: ", g_vob_config_info_flag, kWait, [](int32_t flag) {
                           return EndStep(
                               flag, "g_vob_config_info_flag", kSpaced,
                               {{kDone, LogLevel::kInfo, "Request Vob config info success!", 0},
                                {kFailed, LogLevel::kInfo, "Request Vob config info fail!",
                                 ZORErrorCode::kVobLoginFail},
                                {kLoggedOut, LogLevel::kInfo,
                                 "Receive VobMsgLogout, stop request Vob config info. ",
                                 ZORErrorCode::kVobLoginFail}});
                       });
}

// The result tells how the wait ended: a connection event stores -1 and gives kVobSyncFail, while
// a logout stores -2 and gives kVobLoginFail.
int32_t AnonConnectionStrategyBase::Sync(SessionEstablishingStateAnon* state) {
    vob::VobMsgSync message;
    return SendAndWait(
        state, message, "Send vob sync msg fail!", "Send message: ", g_vob_sync_flag, kWait,
        [](int32_t flag) {
            return EndStep(
                flag, "g_vob_sync_flag", kSpaced,
                {{kDone, LogLevel::kInfo, "Vob sync success!", 0},
                 {kFailed, LogLevel::kInfo, "Vob sync fail!", ZORErrorCode::kVobSyncFail},
                 {kLoggedOut, LogLevel::kInfo, "Receive VobMsgLogout, stop vob sync. ",
                  ZORErrorCode::kVobLoginFail}});
        });
}

// Two messages can end this wait: the token itself (type 32) ends it with success, and the answer
// to the subscription (type 34) ends it either way. Whichever comes first decides.
int32_t AnonConnectionStrategyBase::SubToken(SessionEstablishingStateAnon* state) {
    vob::VobMsgReqSubscTokenMsg message;
    message.SetTokenRetentionFlag(1);
    return SendAndWait(
        state, message, "Send subscribe token msg fail!", "Send  message: ", g_subscribe_token_flag,
        kWait, [](int32_t flag) {
            return EndStep(
                flag, "g_subscribe_token_flag", kSpaced,
                {{kDone, LogLevel::kInfo, "subscribe token success!", 0},
                 {kFailed, LogLevel::kError, "subscribe token fail!", ZORErrorCode::kFailure},
                 {kLoggedOut, LogLevel::kInfo, "Receive VobMsgLogout, stop subscribe token. ",
                  ZORErrorCode::kVobLoginFail}});
        });
}

// A refusal by the gateway ends the step with the code HandleMessage stored, so a stored 57 makes
// the login return 57. If the connection fails while the stored code is still 0, the step returns
// kCustLoginFail.
int32_t AnonConnectionStrategyBase::CustLogin(SessionEstablishingStateAnon* state,
                                              api::UserInfo& user_info) {
    vob::VobMsgCustLoginReq_v8 message;
    FillCustLogin(message, user_info);
    return SendAndWait(
        state, message, "Send cust login msg fail!", "Send message: ", g_cust_login_flag, kWait,
        [this](int32_t flag) {
            // A failed wait never yields 0: a connection event leaves no code behind.
            const int32_t stored = cust_login_result.load(kOrder);
            return EndStep(flag, "g_cust_login_flag", kSpaced,
                           {{kDone, LogLevel::kInfo, "Cust login success!", 0},
                            {kFailed, LogLevel::kInfo, "Cust login fail!",
                             stored != 0 ? stored : ZORErrorCode::kCustLoginFail},
                            {kLoggedOut, LogLevel::kInfo, "Receive VobMsgLogout, stop cust login. ",
                             ZORErrorCode::kVobLoginFail}});
        });
}

int32_t AnonConnectionStrategyBase::AnonySync(SessionEstablishingStateAnon* state) {
    vob::VobMsgAnonySync message;
    // From the beginning.
    message.AddNoPartitionArray();
    // Both setters address entry 0, the one just added, so the entry has to exist first.
    message.SetPartition(0, 0);
    message.SetIndex(0, api::WireSyncIndex(0xFFFFFFFFu));
    return SendAndWait(state, message, "Send sync biz msg fail!, restart fail!",
                       "Send message: ", g_sync_biz_flag, kWait, [this](int32_t flag) {
                           // This step runs only from k120, where the code is cleared when the
                           // login starts. It is non-zero here only if a refusal of the customer
                           // login has been stored since; otherwise a failed wait reports
                           // kConnectionError.
                           const int32_t stored = cust_login_result.load(kOrder);
                           return EndStep(flag, "g_sync_biz_flag", kSpaced,
                                          {{kDone, LogLevel::kInfo, "Annony sync finished !", 0},
                                           {kFailed, LogLevel::kInfo, "Annony sync fail!",
                                            stored != 0 ? stored : ZORErrorCode::kConnectionError},
                                           {kLoggedOut, LogLevel::kInfo,
                                            "Receive VobMsgLogout, stop Annony sync. ",
                                            ZORErrorCode::kVobLoginFail}});
                       });
}

int32_t AnonConnectionStrategyBase::Subscript(SessionEstablishingStateAnon* state,
                                              api::UserInfo& user_info) {
    vob::VobMsgSubscriptMsg_v8 message;
    message.SetMultiChannelFlag(user_info.multi_channel_flag);
    return SendAndWait(
        state, message, "Send cust subscript msg fail!", "Send message: ", g_subscript_flag, kWait,
        [this](int32_t flag) {
            // Below k120 a failed wait gives kConnectionError whatever code is stored. From k120 a
            // stored code takes precedence: 57 gives 57, and 0 leaves kConnectionError.
            int32_t failed = ZORErrorCode::kConnectionError;
            if (AtLeast(Version::k120)) {
                const int32_t stored = cust_login_result.load(kOrder);
                if (stored != 0) failed = stored;
            }
            return EndStep(flag, "g_subscript_flag", kSpaced,
                           {{kDone, LogLevel::kInfo, "Subscript success !", 0},
                            {kFailed, LogLevel::kInfo, "Subscript fail!", failed},
                            {kLoggedOut, LogLevel::kInfo, "Receive VobMsgLogout, stop Subscript. ",
                             ZORErrorCode::kVobLoginFail}});
        });
}

// Sorts the messages that arrive during the login: an answer to a step is counted as session
// traffic and sets that step's flag, and anything unrecognised goes to the message handler as
// business traffic. The result is 0 in every case, so a refusal reaches the login only through the
// flags and the stored code.
int32_t AnonConnectionStrategyBase::HandleMessage(SessionEstablishingStateAnon* state,
                                                  uint16_t msg_ver, uint32_t msg_type,
                                                  const char* data, uint32_t len) {
    api::SessionStateContext* context = state->context;
    auto pass_on = [&] {
        if (state->message_handler != nullptr) {
            state->message_handler->OnMessage(msg_ver, msg_type, data, len);
        }
    };
    auto count_session = [&] {
        if (context != nullptr) Count(context->rx_session_msg_nr);
    };
    // These gate the message types as well as the steps. A type from a later version falls through
    // to the last branch: at k110 a type 32 is counted as business traffic and passed on, and no
    // token is kept.
    const bool v110 = AtLeast(Version::k110);
    const bool v120 = AtLeast(Version::k120);
    const bool v150 = AtLeast(Version::k150);

    if (msg_type == 3) {
        count_session();
        vob::VobMsgLogin message(data, len);
        LogReceived(LogLevel::kInfo, message);
        Set(g_vob_login_flag, kDone);
    } else if (msg_type == 4) {
        count_session();
        vob::VobMsgLogout message(data, len);
        LogReceived(LogLevel::kInfo, message);
        // Cleared before the waits end, so a login released by the next line no longer finds the
        // support announced.
        if (v150) is_supported_function_flag.store(false, kOrder);
        SetAllWaits(kFailed, kLoggedOut);
    } else if (msg_type == 6) {
        // Only k110 leaves this answer out of the session count; the wait ends in either case.
        if (version_ != Version::k110) count_session();
        Set(g_vob_sync_flag, kDone);
    } else if (msg_type == 9) {
        count_session();
        // Informational: it is logged, but it ends no wait and is not passed on.
        vob::VobMsgPushFuncCodeList message(data, len);
        LogReceived(LogLevel::kInfo, message);
    } else if (msg_type == 8000006) {
        count_session();
        int32_t result = 0;
        // When this answers false the login is left alone: the message has been counted, no flag
        // changes, and it is not passed on.
        if (RejectsCustLogin(data, len,
                             "[SessionEstablishingStateAnon.OnMessage.VobMsgBizRejection_v8] ",
                             &result)) {
            // The code goes in before the flag. The waiting step loads it as soon as it sees the
            // flag, and in the reverse order it could find 0 and report kCustLoginFail instead of
            // the gateway's code.
            cust_login_result.store(result, kOrder);
            Set(g_cust_login_flag, kFailed);
        }
    } else if (msg_type == 8000014) {
        count_session();
        vob::VobMsgCustLoginResp_v8 message(data, len);
        LogReceived(LogLevel::kInfo, message);
        const int32_t code = CustLoginAnswerCode(message);
        if (code != 0) {
            cust_login_result.store(code, kOrder);
            Set(g_cust_login_flag, kFailed);
        } else {
            // Dispatch has the customer before the login goes on.
            pass_on();
            Set(g_cust_login_flag, kDone);
        }
    } else if (v120 && msg_type == 31) {
        count_session();
        vob::VobMsgAnonySyncFinish message(data, len);
        LogReceived(LogLevel::kInfo, message);
        Set(g_sync_biz_flag, kDone);
    } else if (v120 && msg_type == 32) {
        count_session();
        // Done before the flag is set, so the login does not go on until this call has returned.
        KeepSessionToken(context, data, len);
        Set(g_subscribe_token_flag, kDone);
    } else if (v120 && msg_type == 34) {
        count_session();
        Set(g_subscribe_token_flag, TokenSubscribed(data, len) ? kDone : kFailed);
    } else if (v110 && msg_type == 8000023) {
        count_session();
        // The flag first: the login may go on while dispatch still works on the answer.
        Set(g_subscript_flag, kDone);
        pass_on();
    } else if (v150 && msg_type == 8100025) {
        count_session();
        vob::VobMsgVobConfigInfoResult_v8 message(data, len);
        // Has to precede the flag below, because DoStrategy reads this value right after the wait
        // to decide on SendFunctionFlag.
        is_supported_function_flag.store(message.GetIsSupportedFunctionFlag() != 0, kOrder);
        LogReceived(LogLevel::kInfo, message);
        // Before the flag, unlike the subscription answer above: the handler has returned from the
        // configuration before the login takes its next step.
        pass_on();
        Set(g_vob_config_info_flag, kDone);
    } else {
        // Reached by types that have no branch at this version; they touch no flag, so a login
        // step keeps waiting while such messages pass through.
        if (context != nullptr) Count(context->rx_business_msg_nr);
        if (v110) ZOR_SESSION_LOG(LogLevel::kInfo, "Receive message: " + N(msg_type));
        pass_on();
    }
    return 0;
}

int32_t AnonConnectionStrategyBase::HandleEvent(SessionEstablishingStateAnon*,
                                                api::Connection::EventType type,
                                                const std::string& what) {
    // As a number: 2 is no connection event of ours, yet it fails the waits too.
    switch (static_cast<int>(type)) {
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:  // the heartbeat timeout fails them too
            if (version_ == Version::k150) is_supported_function_flag.store(false, kOrder);
            // Unlike a logout, this stores -1 everywhere, so the step that is waiting reports its
            // own failure: kVobSyncFail during the sync, or kConnectionError during a subscription
            // with no stored code.
            SetAllWaits(kFailed, kFailed);
            return 0;
        // Leaves the waits running, so the login goes on undisturbed.
        case 3:
            return 0;
        default:
            return UnhandledEvent(type, what);
    }
}

}  // namespace zovuv_ori
}  // namespace zor
