/*
 * Logs further customers in over an already established gateway session and handles the traffic of
 * the FPGA channel beside it. Establish sends a request and then waits on an atomic flag, which
 * the message and event callbacks set; the callbacks store the result and the account ids before
 * the flag, so a waiter that sees the flag finds them complete. Each flag is cleared before its
 * request is sent. Event type 5 on either connection also closes the other one, so that gateway
 * and FPGA channel go down and are recovered together.
 */
#include "client/session/states/session_established_state_user.h"

#include <algorithm>
#include <chrono>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/session_event_handler.h"
#include "client/session/session_message_handler.h"
#include "client/session/strategies/session_requests.h"
#include "client/session/states/session_state_context.h"
#include "client/session/states/session_state_support.h"
#include "client/session/transport/stale_connection_event.h"
#include "client/session/transport/udp_connection_impl.h"
#include "client/session/strategies/wait_flag.h"
#include "client/wire/biz_rejection_message.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/fpga_account_messages.h"

namespace zor {
namespace zovuv_ori {
namespace {

using api::LogLevel;

// Values the callbacks store in the two wait flags. They share one switch with the wait's own
// codes, kWaitLeftState and kWaitTimedOut, so all four must stay distinct.
constexpr int32_t kAnswered = 1;
constexpr int32_t kAborted = -1;
constexpr auto kOrder = std::memory_order_seq_cst;

std::string N(int64_t value) { return std::to_string(value); }

// A gateway that answers nothing for a heartbeat timeout (three intervals) is taken as gone.
std::chrono::steady_clock::time_point AnswerDeadline(uint32_t heartbeat_milli) {
    return std::chrono::steady_clock::now() +
           std::chrono::milliseconds(api::LoginAnswerTimeoutMilli(heartbeat_milli));
}

}  // namespace

// Returns a copy taken under the lock, because OnCustomerAnswer may replace the list while a
// caller is still walking through it.
std::vector<std::string> SessionEstablishedStateUser::account_ids() const {
    std::lock_guard<std::mutex> lock(accounts_mutex_);
    return account_ids_;
}

// Holds cust_login_mutex_ for the whole exchange, the FPGA query included: there is one flag and
// one result for all logins, so two at a time would take each other's answers. No branch here
// changes the session's state, so a refused customer leaves the session as it was.
int32_t SessionEstablishedStateUser::Establish(const std::vector<api::Location>&, uint32_t,
                                               uint32_t, uint32_t, uint32_t heartbeat_milli,
                                               api::UserInfo& user_info) {
    std::lock_guard<std::mutex> serial(cust_login_mutex_);
    ZOR_SESSION_LOG(LogLevel::kVerbose, "Establish");
    // Must come before the send. Cleared afterwards, it could wipe out an answer that arrived at
    // once, and the wait would run on to its deadline.
    g_cust_login_flag.store(0, kOrder);
    cust_login_result.store(0, kOrder);

    vob::VobMsgCustLoginReq_v8 message;
    FillCustLogin(message, user_info);
    const int32_t sent = SendSessionMessage(this, message, "Send cust login msg fail!");
    if (sent != 0) return sent;

    // Also ends once the session leaves Established (the events that would abort the wait
    // then reach another state), and when a live gateway leaves the login unanswered.
    const int32_t flag = api::WaitFlagUntil(g_cust_login_flag, *this, api::WaitMode::kYield,
                                            AnswerDeadline(heartbeat_milli));
    // A refusal by the gateway returns the gateway's own code, while an abort, a state change and
    // a timeout all return kCustLoginFail and differ only in the log line.
    switch (flag) {
        case kAnswered: {
            const int32_t result = cust_login_result.load(kOrder);
            if (result != 0) {
                ZOR_SESSION_LOG(LogLevel::kInfo, "Cust login fail!");
                return result;
            }
            ZOR_SESSION_LOG(LogLevel::kInfo, "Cust login success!");
            // Outside FPGA mode, or with the channel down, the login succeeds without the query.
            // When the query is made and fails, Establish fails too, although the customer was
            // accepted and account_ids_ already holds the new ids.
            if (context->is_fpga_mode.load(kOrder) && context->fpga_connected.load(kOrder) == 1) {
                const int32_t queried = QueryFpgaAccounts(user_info, heartbeat_milli);
                if (queried != 0) return queried;
            }
            Tell(*this, api::SessionEventHandler::kEstablished, "Established");
            return 0;
        }
        case kAborted:
            ZOR_SESSION_LOG(LogLevel::kInfo,
                            "Receive VobMsgLogout or connection error, stop cust login!");
            return ZORErrorCode::kCustLoginFail;
        case api::kWaitLeftState:
            ZOR_SESSION_LOG(LogLevel::kInfo,
                            "Stop cust login: the session left the Established state");
            return ZORErrorCode::kCustLoginFail;
        case api::kWaitTimedOut:
            ZOR_SESSION_LOG(LogLevel::kInfo, "Stop cust login: no answer from the gateway");
            return ZORErrorCode::kCustLoginFail;
        default:
            ZOR_SESSION_LOG(LogLevel::kError, "Unknown g_cust_login_flag value: " + N(flag));
            return ZORErrorCode::kFailure;
    }
}

// Asks for the accounts of the last accepted customer answer in one message and waits for the
// reply. The deadline is taken after the send, so the query has a full timeout of its own: with
// heartbeat_milli at 1000 the login and the query may take up to 3000 ms each, 6000 ms together.
int32_t SessionEstablishedStateUser::QueryFpgaAccounts(api::UserInfo& user_info,
                                                       uint32_t heartbeat_milli) {
    // Cleared for each query: the answer of an earlier login must not end this wait.
    g_fpga_query_flag.store(0, kOrder);
    vob::VobMsgFPGAAccountInfoQuery_v8 query;
    const std::vector<std::string> ids = account_ids();
    for (uint32_t i = 0; i < ids.size(); ++i) {
        // The entry has to be appended before SetAccountId can fill it by index: three ids give
        // entries 0, 1 and 2. Without ids the query goes out with no entry.
        query.AddFPGAAcountIdArray();
        vob::VobFPGAAcountIdArray_v8::SetAccountId(query, i, ids[i].data(),
                                                   static_cast<uint32_t>(ids[i].size()));
    }
    const std::string_view feature_code = LoginText(user_info.client_feature_code);
    query.SetClientFeatureCode(feature_code.data(), static_cast<uint32_t>(feature_code.size()));
    const int32_t sent = SendSessionMessage(this, query, "Send fpga account info query msg fail!");
    if (sent != 0) return sent;
    const int32_t flag = api::WaitFlagUntil(g_fpga_query_flag, *this, api::WaitMode::kSpin,
                                            AnswerDeadline(heartbeat_milli));
    switch (flag) {
        case kAnswered:
            ZOR_SESSION_LOG(LogLevel::kInfo, "Query FPGA account info success!");
            return 0;
        // Every way of ending without an answer gives kEstablishFailure here, not the
        // kCustLoginFail of the login step.
        case kAborted:
        case api::kWaitLeftState:
        case api::kWaitTimedOut:
            ZOR_SESSION_LOG(LogLevel::kInfo,
                            "Receive VobMsgLogout or connection error, query fpga account info "
                            "failure!");
            return ZORErrorCode::kEstablishFailure;
        default:
            ZOR_SESSION_LOG(LogLevel::kError, "Unknown g_fpga_query_flag value: " + N(flag));
            return ZORErrorCode::kFailure;
    }
}

int32_t SessionEstablishedStateUser::FPGASend(const char* data, uint32_t len) {
    ZOR_SESSION_LOG(LogLevel::kVerbose, "FPGASend");
    if (fpga_connection == nullptr) return ZORErrorCode::kFailure;
    // The FPGA channel is a reliable-UDP connection: one frame, sent without fragmenting.
    auto* udp = dynamic_cast<api::impl::UDPConnectionImpl*>(fpga_connection);
    // The cast gives null for any other kind of connection, which then uses its ordinary Send.
    const int32_t result = udp != nullptr ? udp->SendLite(data, len) : fpga_connection->Send(data, len);
    if (result == 0) context->tx_business_msg_nr.fetch_add(1, std::memory_order_relaxed);
    return result;
}

// Ends a pending customer login before HandleEvent acts on the event, so the waiter normally sees
// the abort rather than the state change. The stale check protects only the flag and the FPGA
// channel; HandleEvent gets the event in either case. The FPGA query's flag is not set here: a
// waiting query ends through OnFPGAEvent, a state change or its deadline.
void SessionEstablishedStateUser::OnEvent(api::Connection::EventType type,
                                          const std::string& what) {
    LogOnEvent(LogLevel::kDebug, type, what);
    if (!api::IsStaleConnectionEvent(connection, type)) {
        switch (static_cast<int>(type)) {
            // The one type that leaves a pending login waiting.
            case 3:
                break;
            case 5:
                g_cust_login_flag.store(kAborted, kOrder);
                // The channel comes back with the session's recovery.
                if (context->fpga_connected.load(kOrder) == 1 && fpga_connection != nullptr) {
                    fpga_connection->CloseGivingUp();
                }
                break;
            default:  // 1, 2, 4, 6 and the unknown types
                g_cust_login_flag.store(kAborted, kOrder);
                break;
        }
    }
    HandleEvent(type, what);
}

void SessionEstablishedStateUser::OnMessage(uint16_t msg_ver, uint32_t msg_type,
                                            const char* data, uint32_t len) {
    LogOnMessage(LogLevel::kDebug, msg_ver, msg_type);
    switch (msg_type) {
        case 4:
            // Set before OnLogout ends the session, so that a waiting login stops because of the
            // logout.
            g_cust_login_flag.store(kAborted, kOrder);
            OnLogout(data, len);
            return;
        case 32:
            OnToken(data, len);
            return;
        case 3100061: {
            vob::VobMsgFPGAAccountInfoQueryResult_v8 message(data, len);
            LogReceived(LogLevel::kInfo, message);
            if (message_handler != nullptr) {
                message_handler->OnMessage(msg_ver, msg_type, data, len);
            }
            // Set after the handler has run, so the application has the account data before
            // Establish returns. The arrival of the answer alone completes the query.
            g_fpga_query_flag.store(kAnswered, kOrder);
            return;
        }
        case 8000006: {
            vob::VobMsgBizRejection_v8 message(data, len);
            ZOR_SESSION_LOG(LogLevel::kInfo, message.ToString());
            context->rx_session_msg_nr.fetch_add(1, std::memory_order_relaxed);
            // A rejected customer login is consumed here and reaches the application as the return
            // value of Establish. Rejections of other message types go to the message handler.
            if (message.GetMsgType() == kCustLoginType) {
                // Never 0: a rejection is never a login.
                cust_login_result.store(CustLoginRejectCode(message.GetRejectReasonCode()),
                                        kOrder);
                g_cust_login_flag.store(kAnswered, kOrder);
                return;
            }
            ZOR_SESSION_LOG(LogLevel::kDebug,
                            "[SessionEstablishedStateUser.OnMessage.VobMsgBizRejection_v8] "
                            "msg_type:" +
                                N(message.GetMsgType()));
            if (message_handler != nullptr) {
                message_handler->OnMessage(msg_ver, msg_type, data, len);
            }
            return;
        }
        case 8000014:
            OnCustomerAnswer(msg_ver, msg_type, data, len);
            return;
        default:
            PassOn(msg_ver, msg_type, data, len);
            return;
    }
}

// Takes the gateway's answer to a customer login. A refusal leaves account_ids_ untouched and is
// not handed to the message handler, but it still sets the flag, so the waiting Establish returns
// the code.
void SessionEstablishedStateUser::OnCustomerAnswer(uint16_t msg_ver, uint32_t msg_type,
                                                   const char* data, uint32_t len) {
    context->rx_session_msg_nr.fetch_add(1, std::memory_order_relaxed);
    vob::VobMsgCustLoginResp_v8 message(data, len);
    LogReceived(LogLevel::kInfo, message);
    // An answer cut before its code refuses the customer rather than reading as 0.
    const int32_t code = CustLoginAnswerCode(message);
    cust_login_result.store(code, kOrder);
    if (code == 0) {
        // The counts are the peer's claim: only records the bytes hold are read.
        std::vector<std::string> ids;
        // With 5 units claimed and 2 present in the bytes, 2 are read.
        const uint32_t funds =
            std::min(message.GetFundAccountUnitCount(), message.GetFundAccountUnitPresentCount());
        for (uint32_t i = 0; i < funds; ++i) {
            const uint32_t accounts =
                std::min(message.GetAccountUnitCount(i), message.GetAccountUnitPresentCount(i));
            // The ids of all fund units go into one flat list: a unit with accounts A and B
            // followed by one with C gives A, B, C.
            for (uint32_t j = 0; j < accounts; ++j) ids.emplace_back(message.GetAccountId(i, j));
        }
        {
            // The list is built outside the lock and only moved in under it. It replaces the
            // earlier customer's ids instead of adding to them.
            std::lock_guard<std::mutex> lock(accounts_mutex_);
            account_ids_ = std::move(ids);
        }
        if (message_handler != nullptr) message_handler->OnMessage(msg_ver, msg_type, data, len);
    }
    // Has to stay last. Once the flag reads 1, Establish may go on to QueryFpgaAccounts, which
    // reads account_ids() and would otherwise send the previous customer's ids.
    g_cust_login_flag.store(kAnswered, kOrder);
}

void SessionEstablishedStateUser::OnFPGAEvent(api::Connection::EventType type,
                                              const std::string& what) {
    ZOR_SESSION_LOG(LogLevel::kInfo, "OnEvent|Connection EventType: " +
                                         N(static_cast<unsigned>(type)) + "|what: " + what);
    // The end of an earlier FPGA connection must not end the session's.
    if (api::IsStaleConnectionEvent(fpga_connection, type)) return;
    // Types 1, 2, 4 and 6 fail a pending query and leave the session running, 3 is only logged,
    // and 5 takes the gateway connection down as well.
    switch (static_cast<int>(type)) {
        case 1:
        case 2:
            ZOR_SESSION_LOG(LogLevel::kWarning, "OnFPGAEvent Failure. what: " + EventText(type, what));
            g_fpga_query_flag.store(kAborted, kOrder);
            return;
        case 3:
            ZOR_SESSION_LOG(LogLevel::kInfo, "OnFPGAEvent. what: " + EventText(type, what));
            return;
        case 4:
        case 6:
            g_fpga_query_flag.store(kAborted, kOrder);
            return;
        case 5:
            g_fpga_query_flag.store(kAborted, kOrder);
            // The gateway connection's disconnect then recovers the whole session.
            if (connection != nullptr) connection->CloseGivingUp();
            return;
        default:
            ZOR_SESSION_LOG(LogLevel::kError, "OnEvent Failure. what: " + EventText(type, what));
            // A pending query gets no abort value here; its wait ends because the session leaves
            // Established.
            ForceFailure(*this);
            return;
    }
}

// Passes every FPGA message on without looking at its type. It counts as business traffic, not as
// a session message, even when no handler is set.
void SessionEstablishedStateUser::OnFPGAMessage(uint16_t msg_ver, uint32_t msg_type,
                                                const char* data, uint32_t len) {
    LogOnMessage(LogLevel::kDebug, msg_ver, msg_type);
    context->rx_business_msg_nr.fetch_add(1, std::memory_order_relaxed);
    if (fpga_message_handler != nullptr) {
        fpga_message_handler->OnMessage(msg_ver, msg_type, data, len);
    }
}

}  // namespace zovuv_ori
}  // namespace zor
