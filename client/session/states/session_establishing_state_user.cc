/*
 * Negotiates the session version for one try of a gateway-user login and then runs the strategy of
 * that version. The login thread sends the offer and waits on g_session_negotiation_flag, which
 * OnMessage and OnEvent set from the connection's threads. The flag decides who gets a login
 * answer or logout: the negotiation at 0, the strategy at 1, nobody at -1. session_version has to
 * be written before the flag turns 1, since the login thread reads it to choose the strategy.
 */
#include "client/session/states/session_establishing_state_user.h"

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/session_message_handler.h"
#include "client/session/strategies/session_requests.h"
#include "client/session/states/session_state_context.h"
#include "client/session/states/session_state_support.h"
#include "client/session/session_version.h"
#include "client/session/transport/stale_connection_event.h"
#include "client/session/strategies/user_establishing_strategy_factory.h"
#include "client/session/strategies/wait_flag.h"
#include "client/session/wire_values.h"
#include "client/wire/session_login_messages.h"

namespace zor {
namespace zovuv_ori {
namespace {

using api::LogLevel;

constexpr int32_t kWaiting = 0;
constexpr int32_t kNegotiated = 1;
// Ends the try for good: OnMessage and OnEvent leave this value alone until the next negotiation
// resets it to 0.
constexpr int32_t kFailed = -1;
constexpr auto kOrder = std::memory_order_seq_cst;

}  // namespace

SessionEstablishingStateUser::SessionEstablishingStateUser()
    : strategy_factory(std::make_unique<UserEstablishingStrategyFactory>()) {}

SessionEstablishingStateUser::~SessionEstablishingStateUser() = default;

// The leading line break starts a new line, so the text already in `dump` need not end with one.
void SessionEstablishingStateUser::DumpMore(std::string& dump, const api::UserInfo& user_info) {
    dump += "\nconnect_channel:" + std::to_string(user_info.connect_channel);
}

bool SessionEstablishingStateUser::DoSessionNegotiation(uint32_t heartbeat_milli) {
    // Cleared before the send, so that a fast answer is not overwritten. A 1 left from an earlier
    // try would end the wait at once, with the old session_version still in place.
    g_session_negotiation_flag.store(kWaiting, kOrder);
    ZOR_SESSION_LOG(LogLevel::kInfo, "DoSessionNegotiation");
    vob::VobMsgLogin login;
    login.SetHeartBtInt(api::WireHeartBtInt(heartbeat_milli));
    login.SetDefaultAppVerId(kSessionVersion150, 5);
    if (SendSessionMessage(this, login, "Send vob login msg fail!") != 0) return false;
    // Ends with the answer, an event, the session leaving Establishing, or a gateway that
    // stays silent.
    const int32_t flag = api::WaitFlag(g_session_negotiation_flag, *this, api::WaitMode::kYield);
    if (flag == api::kWaitTimedOut) {
        ZOR_SESSION_LOG(LogLevel::kInfo,
                        "Stop waiting for g_session_negotiation_flag: the gateway did not answer");
    }
    // Refusal, a lost connection, a session that left Establishing and a silent gateway all become
    // false here, and NegotiateTry reports them alike as kFailure.
    if (flag != kNegotiated) return false;
    // A query that could not be sent leaves the software version unknown; the login goes on.
    QueryVersion(version_query_flag);
    // The result of QueryVersion is dropped, even the kEstablishFailure it gives when the session
    // left Establishing during its wait, so this check decides whether a strategy may start.
    return Current();
}

int32_t SessionEstablishingStateUser::NegotiateTry(api::UserInfo&, uint32_t heartbeat_milli) {
    return DoSessionNegotiation(heartbeat_milli) ? 0 : ZORErrorCode::kFailure;
}

int32_t SessionEstablishingStateUser::RunStrategy(api::UserInfo& user_info,
                                                  uint32_t heartbeat_milli) {
    UserConnectionStrategy* chosen = strategy_factory->CreatStrategy(context->session_version);
    // Release: the connection's threads that find it find it whole.
    strategy.store(chosen, std::memory_order_release);
    // Runs after the store above because answers to the login's requests arrive through OnMessage,
    // which can pass them on only once the pointer is set.
    return chosen->DoStrategy(this, user_info, heartbeat_milli);
}

void SessionEstablishingStateUser::OnMessage(uint16_t msg_ver, uint32_t msg_type,
                                             const char* data, uint32_t len) {
    LogOnMessage(LogLevel::kDebug, msg_ver, msg_type);
    UserConnectionStrategy* current = strategy.load(std::memory_order_acquire);
    auto to_strategy = [&] {
        if (current != nullptr) current->HandleMessage(this, msg_ver, msg_type, data, len);
    };
    if (msg_type == 3 || msg_type == 4) {
        // Counted once here in every phase, before any handover, so a strategy that counted the
        // same login answer or logout again would make the number run ahead.
        context->rx_session_msg_nr.fetch_add(1, std::memory_order_relaxed);
        const int32_t flag = g_session_negotiation_flag.load(kOrder);
        if (msg_type == 3) {
            vob::VobMsgLogin answer(data, len);
            LogReceived(LogLevel::kInfo, answer);
            // A login answer that arrives with the flag at 1 belongs to the strategy's own login:
            // it skips this block, leaves session_version as negotiated and is handed on below.
            if (flag == kWaiting) {
                // Written before the flag that releases the negotiation.
                context->session_version = std::string(answer.GetDefaultAppVerId());
                ZOR_SESSION_LOG(LogLevel::kInfo, "SessionVersion: " + context->session_version);
                g_session_negotiation_flag.store(kNegotiated, kOrder);
                return;
            }
        } else {
            vob::VobMsgLogout logout(data, len);
            LogReceived(LogLevel::kInfo, logout);
            if (flag == kWaiting) {
                if (logout.GetSessionStatus() == 1) {
                    // The gateway refuses the session.
                    connection->Close();
                    g_session_negotiation_flag.store(kFailed, kOrder);
                } else {
                    // An old gateway answers the negotiation with a logout.
                    context->session_version = kSessionVersion100;
                    ZOR_SESSION_LOG(LogLevel::kInfo, "SessionVersion: " + context->session_version);
                    // Both kinds of answer end in 1, so the login goes on after this logout too,
                    // and session_version alone tells the strategies apart.
                    g_session_negotiation_flag.store(kNegotiated, kOrder);
                }
                return;
            }
        }
        // A flag of 0 has returned above, which leaves -1 for the other branch: a second logout
        // after a refusal, for example, is logged and dropped.
        if (flag == kNegotiated) {
            to_strategy();
        } else {
            ZOR_SESSION_LOG(LogLevel::kWarning, "Abnormal situation. g_session_negotiation_flag: " +
                                                    std::to_string(flag));
        }
        return;
    }
    if (TakeVersionAnswer(msg_ver, msg_type, data, len, version_query_flag)) return;
    to_strategy();
}

void SessionEstablishingStateUser::OnEvent(api::Connection::EventType type,
                                           const std::string& what) {
    LogOnEvent(LogLevel::kDebug, type, what);
    // The check and what the event does, as one against the start of the next try.
    std::lock_guard<std::mutex> lock(event_mutex_);
    if (IgnoreStaleEvent(type, what)) return;
    switch (static_cast<int>(type)) {
        case 1:
        case 2:
        case 4:
        case 5: {
            // The same event is handled by phase: at 0 it fails this try, at 1 it goes to the
            // strategy, and at -1 nothing is left to end.
            const int32_t flag = g_session_negotiation_flag.load(kOrder);
            if (flag == kWaiting) {
                g_session_negotiation_flag.store(kFailed, kOrder);
            } else if (flag == kNegotiated) {
                UserConnectionStrategy* current = strategy.load(std::memory_order_acquire);
                // 0 means the strategy failed its pending waits, so DoStrategy can return on the
                // login thread. Any other result means nobody took the event, and the whole
                // session fails.
                if (current != nullptr && current->HandleEvent(this, type, what) != 0) {
                    ForceFailure(*this);
                }
            }
            return;
        }
        // Listed so that it does not fall to the default branch, which would fail the session.
        case 3:
            return;
        // These do not depend on the flag: even during the negotiation they fail the session and
        // so end the login loop, not just the try.
        default:  // 0, 6 (heartbeat timeout) and above 6
            ZOR_SESSION_LOG(LogLevel::kError, "OnEvent Failure. what: " + EventText(type, what));
            ForceFailure(*this);
            return;
    }
}

}  // namespace zovuv_ori
}  // namespace zor
