/*
 * Takes one anonymous login try from a new connection to the strategy that finishes the login. The
 * login thread sends the version offer and waits on g_session_negotiation_flag, while the
 * connection's threads set that flag from OnMessage and OnEvent. An answer stores
 * context->session_version before the flag, because RunStrategy picks the strategy by that version
 * once the wait and the version query are over. From then on the flag holds -1, which sends login
 * answers and logouts on to the strategy.
 */
#include "client/session/states/session_establishing_state_anon.h"

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/strategies/anon_establishing_strategy_factory.h"
#include "client/session/session_message_handler.h"
#include "client/session/strategies/session_requests.h"
#include "client/session/states/session_state_context.h"
#include "client/session/states/session_state_support.h"
#include "client/session/session_version.h"
#include "client/session/transport/stale_connection_event.h"
#include "client/session/strategies/wait_flag.h"
#include "client/session/wire_values.h"
#include "client/wire/session_login_messages.h"

namespace zor {
namespace zovuv_ori {
namespace {

using api::LogLevel;

constexpr int32_t kWaiting = 0;
constexpr int32_t kNegotiated = 1;
// Negotiated as 1.0.0 by a logout; also set once the strategy is chosen, from when on the
// login answers and logouts are the strategy's.
constexpr int32_t kStrategyTakes = -1;
// Set by a logout with session status 1 or by a connection event during the wait; the try then
// returns -4, not this value.
constexpr int32_t kRefused = -2;
// The result of a refused negotiation.
constexpr int32_t kNegotiationRefused = -4;
// Sequentially consistent stores are full fences; the loads too.
constexpr auto kOrder = std::memory_order_seq_cst;

}  // namespace

SessionEstablishingStateAnon::SessionEstablishingStateAnon()
    : strategy_factory(std::make_unique<AnonEstablishingStrategyFactory>()) {}

SessionEstablishingStateAnon::~SessionEstablishingStateAnon() = default;

int32_t SessionEstablishingStateAnon::DoSessionNegotiation(api::UserInfo&,
                                                           uint32_t heartbeat_milli) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "DoSessionNegotiation");
    // Reset before the login goes out: a -1 or -2 left by the previous try would end the wait at
    // once, and a reset after the send could wipe out an answer that had already arrived.
    g_session_negotiation_flag.store(kWaiting, kOrder);
    vob::VobMsgLogin login;
    login.SetHeartBtInt(api::WireHeartBtInt(heartbeat_milli));
    login.SetDefaultAppVerId(kSessionVersion150, 5);
    if (SendSessionMessage(this, login, "Send vob login msg fail!") != 0) {
        return kNegotiationRefused;
    }
    // Ends with the answer, an event, the session leaving Establishing, or a gateway that
    // stays silent.
    const int32_t flag = api::WaitFlag(g_session_negotiation_flag, *this, api::WaitMode::kSpin);
    switch (flag) {
        case kNegotiated:
            ZOR_SESSION_LOG(LogLevel::kInfo,
                            "The Session Version Negotiation Success And To finished.");
            break;
        // During this wait -1 can come only from the logout branch of OnMessage, since RunStrategy
        // stores it later on this same thread.
        case kStrategyTakes:
            ZOR_SESSION_LOG(LogLevel::kInfo, "The Session Version Negotiation Ended.");
            break;
        case kRefused:
            return kNegotiationRefused;
        case api::kWaitLeftState:
            return ZORErrorCode::kEstablishFailure;
        case api::kWaitTimedOut:
            ZOR_SESSION_LOG(LogLevel::kInfo,
                            "Stop waiting for g_session_negotiation_flag: the "
                            "gateway did not answer");
            return kNegotiationRefused;
        default:
            ZOR_SESSION_LOG(LogLevel::kError,
                            "Unknown g_session_negotiation_flag value:" + std::to_string(flag));
            return ZORErrorCode::kFailure;
    }
    return QueryVersion(version_query_flag);
}

// Only kFailure becomes 0. A refusal (-4), a session that left Establishing and other non-zero
// results of the query's send pass through and end the try.
int32_t SessionEstablishingStateAnon::NegotiateTry(api::UserInfo& user_info,
                                                   uint32_t heartbeat_milli) {
    const int32_t result = DoSessionNegotiation(user_info, heartbeat_milli);
    // A flag it does not know was logged; the try goes on.
    return result == ZORErrorCode::kFailure ? 0 : result;
}

int32_t SessionEstablishingStateAnon::RunStrategy(api::UserInfo& user_info,
                                                  uint32_t heartbeat_milli) {
    AnonConnectionStrategy* chosen = strategy_factory->CreatStrategy(context->session_version);
    // Release: the connection's threads that find it find it whole.
    strategy.store(chosen, std::memory_order_release);
    // Must come before DoStrategy. With the flag still at 1, OnMessage would take the strategy's
    // login answer for another negotiation answer and overwrite session_version, and would drop a
    // logout after counting it.
    g_session_negotiation_flag.store(kStrategyTakes, kOrder);
    return chosen->DoStrategy(this, user_info, heartbeat_milli);
}

void SessionEstablishingStateAnon::OnMessage(uint16_t msg_ver, uint32_t msg_type,
                                             const char* data, uint32_t len) {
    LogOnMessage(LogLevel::kDebug, msg_ver, msg_type);
    AnonConnectionStrategy* current = strategy.load(std::memory_order_acquire);
    auto to_strategy = [&] {
        if (current != nullptr) current->HandleMessage(this, msg_ver, msg_type, data, len);
    };
    const int32_t flag = g_session_negotiation_flag.load(kOrder);
    if (msg_type == 3) {
        vob::VobMsgLogin answer(data, len);
        LogReceived(LogLevel::kInfo, answer);
        if (flag == kStrategyTakes) {
            to_strategy();
            return;
        }
        context->rx_session_msg_nr.fetch_add(1, std::memory_order_relaxed);
        const std::string version(answer.GetDefaultAppVerId());
        // Compared character by character: "1.0.0" sorts before "1.2.0" and gets the line, "1.5.0"
        // does not. The negotiation succeeds either way.
        if (version.compare(kSessionVersion120) < 0) {
            ZOR_SESSION_LOG(LogLevel::kInfo, "Not support session keeping function");
        }
        // Written before the flag that releases the negotiation.
        context->session_version = version;
        ZOR_SESSION_LOG(LogLevel::kInfo, "SessionVersion: " + version);
        g_session_negotiation_flag.store(kNegotiated, kOrder);
        return;
    }
    if (msg_type == 4) {
        vob::VobMsgLogout logout(data, len);
        LogReceived(LogLevel::kInfo, logout);
        if (flag == kStrategyTakes) {
            to_strategy();
            return;
        }
        context->rx_session_msg_nr.fetch_add(1, std::memory_order_relaxed);
        // Once the negotiation is decided, a logout no longer changes the version or the flag:
        // after an event has set -2, for example, it is counted and dropped here.
        if (flag != kWaiting) return;
        if (logout.GetSessionStatus() == 1) {
            // The gateway refuses the session.
            connection->Close();
            g_session_negotiation_flag.store(kRefused, kOrder);
        } else {
            // An old gateway answers the negotiation with a logout.
            context->session_version = kSessionVersion100;
            // Using -1 rather than 1 makes a login answer or logout that follows go to the
            // strategy instead of being read as part of the negotiation.
            g_session_negotiation_flag.store(kStrategyTakes, kOrder);
        }
        return;
    }
    // Tried in each phase, so a version answer that comes after its wait has ended is still taken
    // here and does not reach the strategy.
    if (TakeVersionAnswer(msg_ver, msg_type, data, len, version_query_flag)) return;
    to_strategy();
}

void SessionEstablishingStateAnon::OnEvent(api::Connection::EventType type,
                                           const std::string& what) {
    LogOnEvent(LogLevel::kDebug, type, what);
    // The check and what the event does, as one against the start of the next try.
    std::lock_guard<std::mutex> lock(event_mutex_);
    if (IgnoreStaleEvent(type, what)) return;
    // While the answer is pending, an event costs at most this try: the four types listed end the
    // wait as refused, others are ignored, and the session is not forced into Failure.
    if (g_session_negotiation_flag.load(kOrder) == kWaiting) {
        switch (static_cast<int>(type)) {
            case 1:
            case 2:
            case 4:
            case 5:
                g_session_negotiation_flag.store(kRefused, kOrder);
                return;
            default:
                return;
        }
    }
    AnonConnectionStrategy* current = strategy.load(std::memory_order_acquire);
    if (current != nullptr && current->HandleEvent(this, type, what) != 0) ForceFailure(*this);
}

}  // namespace zovuv_ori
}  // namespace zor
