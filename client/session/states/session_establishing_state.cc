/*
 * Logs the session in: DoEstablish goes through the gateway locations, connects, negotiates with
 * NegotiateTry, logs in with RunStrategy and then moves the session on to its next state. Close
 * may run on another thread at the same time, so each move goes through SetState with this state
 * as the expected one; the side whose swap fails looks at the state the session is in now and
 * reports or closes accordingly. Establish, Send and Recover are refused while the login runs.
 * QueryVersion and TakeVersionAnswer are the two ends of the version exchange, joined by a flag
 * the caller provides.
 */
#include "client/session/states/session_establishing_state.h"

#include <chrono>
#include <thread>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/session_event_handler.h"
#include "client/session/session_message_handler.h"
#include "client/session/strategies/session_requests.h"
#include "client/session/states/session_state_context.h"
#include "client/session/states/session_state_support.h"
#include "client/session/session_version.h"
#include "client/session/transport/stale_connection_event.h"
#include "client/session/strategies/wait_flag.h"
#include "client/wire/config_info_messages.h"
#include "client/wire/wire_message.h"

namespace zor {
namespace zovuv_ori {
namespace {

using api::LogLevel;
using Clock = std::chrono::steady_clock;

std::string N(int64_t value) { return std::to_string(value); }

}  // namespace

int32_t SessionEstablishingState::Establish(const std::vector<api::Location>&, uint32_t,
                                            uint32_t, uint32_t, uint32_t, api::UserInfo&) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Establish");
    return ZORErrorCode::kIsEstablishing;
}

// Competes with DoEstablish for the session. If the swap succeeds, this caller does the closing,
// and DoEstablish stops when it next finds itself no longer current. If the login was faster and
// the session is already Established, for example, the Close is passed to that state instead.
int32_t SessionEstablishingState::Close() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Close");
    api::SessionState* closing = StateOf(*this, api::kSessionClosing);
    if (context == nullptr || closing == nullptr) return ZORErrorCode::kFailure;
    if (context->SetState(this, closing, "Close")) return closing->DoCloseAfterSends();
    api::SessionState* current = context->GetCurrentState();
    return current != nullptr ? current->Close() : ZORErrorCode::kFailure;
}

int32_t SessionEstablishingState::Send(const char*, uint32_t) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Send");
    return ZORErrorCode::kIsEstablishing;
}

int32_t SessionEstablishingState::Recover() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Recover");
    return ZORErrorCode::kIsEstablishing;
}

// Only a snapshot: another thread can move the session on right after it. It serves to stop early,
// while SetState decides the real transitions.
bool SessionEstablishingState::Current() {
    return context != nullptr && context->GetCurrentState() == this;
}

// Returns true when the message was the version answer and needs no further handling. The handler
// runs before the flag is set, so once QueryVersion sees the flag the application already knows
// the version.
bool SessionEstablishingState::TakeVersionAnswer(uint16_t msg_ver, uint32_t msg_type,
                                                 const char* data, uint32_t len,
                                                 std::atomic<int32_t>& flag) {
    if (msg_type != 8100024) return false;
    context->rx_session_msg_nr.fetch_add(1, std::memory_order_relaxed);
    if (message_handler != nullptr) message_handler->OnMessage(msg_ver, msg_type, data, len);
    // Seq_cst like the other login flags: the waiting loop reads it with them.
    flag.store(1, std::memory_order_seq_cst);
    return true;
}

// Returns true when the caller has to drop the event. The reason text doubles as the decision:
// null means the event belongs to the present connection.
bool SessionEstablishingState::IgnoreStaleEvent(api::Connection::EventType type,
                                                const std::string& what) {
    // The end of an earlier connection must not end this try.
    const char* reason = api::StaleConnectionEventReason(connection, type);
    if (reason == nullptr) return false;
    ZOR_SESSION_LOG(api::LogLevel::kInfo, "Ignore " + EventText(type, what) + ": " + reason);
    return true;
}

// The handler may choose the time. Zero or a negative value is possible as far as this method
// goes; QueryVersion treats both as no waiting.
int32_t SessionEstablishingState::VersionWaitingSeconds() {
    return message_handler != nullptr ? message_handler->GetVersionWaitingTime()
                                      : api::SessionMessageHandler::kDefaultVersionWaitingTime;
}

// Builds the text DoEstablish logs before the first try. Both password fields are written as the
// mask instead of their values, and a new secret field would need the same.
std::string SessionEstablishingState::SettingsDump(const std::vector<api::Location>& locations,
                                                   uint32_t max_try_times,
                                                   uint32_t max_try_interval_milli,
                                                   uint32_t connect_timeout_milli,
                                                   uint32_t heartbeat_milli,
                                                   const api::UserInfo& user_info) {
    const std::string mask(vob::wire::kMask);
    std::string dump = std::string("Version:") + kDumpVersion + "\nlocations:";
    for (const api::Location& location : locations) {
        dump += "[" + location.ip + ":" + N(location.port) + "] ";
    }
    // The heartbeat timeout is widened to 64 bits before it is tripled: 2000000000 gives
    // 6000000000, where uint32_t would wrap to 1705032704.
    dump += "\nmax_try_times:" + N(max_try_times) +
            "\nmax_try_interval_milli:" + N(max_try_interval_milli) +
            "\nconnect_timeout_milli:" + N(connect_timeout_milli) +
            "\nheartbeat_milli:" + N(heartbeat_milli) +
            "\nget_version_waiting_time:" + N(VersionWaitingSeconds()) +
            "\nheartbeat_timeout_milli:" + N(3 * static_cast<int64_t>(heartbeat_milli)) +
            "\nvob_user:" + user_info.vob_user + "\nvob_password:" + mask +
            "\nuser_name:" + user_info.user_name + "\npassword:" + mask +
            "\nuser_type:" + N(user_info.user_type) + "\nuser_ext_data:" + user_info.user_ext_data +
            "\norder_way:" + user_info.order_way +
            "\nclient_feature_code:" + user_info.client_feature_code +
            "\nretransmit_mode:" + N(user_info.retransmit_mode) +
            "\nmulti_channel_flag:" + N(user_info.multi_channel_flag);
    DumpMore(dump, user_info);
    return dump;
}

// Tries until a login succeeds, a step gives a final error, the session leaves Establishing or the
// tries run out. It returns 0 only after the swap to Established; when the tries run out it
// returns the code of the last one.
int32_t SessionEstablishingState::DoEstablish(const std::vector<api::Location>& locations,
                                              uint32_t max_try_times,
                                              uint32_t max_try_interval_milli,
                                              uint32_t connect_timeout_milli,
                                              uint32_t heartbeat_milli,
                                              api::UserInfo& user_info) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "DoEstablish");
    api::SessionState* closed = StateOf(*this, api::kSessionClosed);
    if (locations.empty()) {
        // Without a location the session goes straight to Closed and no connection is tried. If a
        // Close got there first the caller still reads kNullLocation; any other failed swap is
        // reported through FailSwap.
        if (closed != nullptr && context->SetState(this, closed, "Null locations")) {
            Tell(*this, api::SessionEventHandler::kClose, "Close");
            return ZORErrorCode::kNullLocation;
        }
        if (LeftForClose(*this)) return ZORErrorCode::kNullLocation;
        FailSwap("DoEstablish Failure. what: ", api::kSessionClosed);
        return ZORErrorCode::kFailure;
    }
    ZOR_SESSION_LOG(LogLevel::kInfo,
                    SettingsDump(locations, max_try_times, max_try_interval_milli,
                                 connect_timeout_milli, heartbeat_milli, user_info));

    // A gateway that accepts the connection and then sends nothing is given up after a
    // heartbeat timeout, whatever the transport does about the silence.
    context->answer_timeout_milli.store(api::LoginAnswerTimeoutMilli(heartbeat_milli),
                                        std::memory_order_relaxed);
    // With no try at all the login still failed: never 0.
    int32_t result = ZORErrorCode::kEstablishFailure;
    for (uint32_t i = 0; i < max_try_times; ++i) {
        const Clock::time_point start = Clock::now();
        // A Close or a Failure from another thread ends the loop; what is connected goes.
        if (!Current()) {
            ZOR_SESSION_LOG(LogLevel::kInfo, "DoEstablish stopped: the session left Establishing");
            connection->Close();
            return LeftResult(result);
        }
        // Tries are counted singly, not in rounds: 3 locations and 5 tries use indexes 0, 1, 2, 0,
        // 1, and with 2 tries the third location is never reached.
        const api::Location& location = locations[i % locations.size()];
        ZOR_SESSION_LOG(LogLevel::kInfo, "start establishing a connection, remote endpoint [" +
                                             location.ip + ":" + N(location.port) + "]");
        api::Connection::ConnectParam param;
        param.remote_ip = location.ip;
        param.remote_port = location.port;
        param.connect_timeout_milli = connect_timeout_milli;
        int32_t tried = connection->Connect(param);
        // Final: the session goes to Failure without another try. Any other non-zero code from
        // Connect just becomes this try's result.
        if (tried == ZORErrorCode::kFailure) {
            ForceFailure(*this);
            return ZORErrorCode::kFailure;
        }
        if (tried == 0) {
            // On the last try it is the check after the loop that ends it. The jump skips the
            // assignment to result, so the code of an earlier try is kept and not the 0 in tried.
            if (!Current()) continue;  // the loop's look ends it
            // An event of the previous connection that found the connection down finishes
            // before this try clears its flags; any event checked later finds it up (stale).
            { std::lock_guard<std::mutex> settled(event_mutex_); }
            // No code from the negotiation is final, not even kFailure: the connection is closed
            // and the next location gets its turn.
            tried = NegotiateTry(user_info, heartbeat_milli);
            // A try that ends leaves no connection behind: the next one connects afresh.
            if (tried != 0) connection->Close();
        }
        if (tried == 0) {
            // Four outcomes: 0 moves the session to Established, kFailure forces Failure,
            // kVobLoginFail goes on to the next try, and any other code closes the session without
            // trying further locations.
            tried = RunStrategy(user_info, heartbeat_milli);
            if (tried == 0) {
                api::SessionState* established = StateOf(*this, api::kSessionEstablished);
                if (established != nullptr &&
                    context->SetState(this, established, "Established")) {
                    // Kept for recovery; only a login that succeeded saves them.
                    context->max_try_times = max_try_times;
                    context->max_try_interval_milli = max_try_interval_milli;
                    context->connect_timeout_milli = connect_timeout_milli;
                    context->locations = locations;
                    Tell(*this, api::SessionEventHandler::kEstablished, "Established");
                    return 0;
                }
                // The login went through but the session had already moved on, so the logged-in
                // connection must not be left open.
                connection->Close();
                // A Close of the application overtook the login: closed, not failed.
                if (LeftForClose(*this)) return ZORErrorCode::kEstablishFailure;
                FailSwap("DoEstablish Failure. what: ", api::kSessionEstablished);
                return ZORErrorCode::kFailure;
            }
            if (tried == ZORErrorCode::kFailure) {
                connection->Close();
                ForceFailure(*this);
                return ZORErrorCode::kFailure;
            }
            if (tried != ZORErrorCode::kVobLoginFail) {
                ZOR_SESSION_LOG(LogLevel::kInfo, "DoLogin fail. Error code: " + N(tried));
                connection->Close();
                api::SessionState* closing = StateOf(*this, api::kSessionClosing);
                // Whoever wins the swap to Closing does the closing. When it is lost, the state
                // that took over decides below: Failure is reported as such, and any other state
                // is asked to close.
                if (closing != nullptr && context->SetState(this, closing, "Close")) {
                    closing->DoClose();
                    return tried;
                }
                api::SessionState* current = context->GetCurrentState();
                if (current == nullptr) return tried;
                // A step cut short by Failure (a heartbeat timeout, say) reports the Failure.
                if (current->GetStateId() == api::kSessionFailure) return ZORErrorCode::kFailure;
                current->Close();
                return tried;
            }
            connection->Close();  // -114: the next try
        }
        result = tried;
        // The pause is between tries: after the last one the failure is told at once.
        if (i + 1 < max_try_times) {
            // Counted from the start of the try, not from its end: with an interval of 3000 ms, a
            // try that took 1200 ms is followed by a pause of 1800 ms, and after one that took
            // 4000 ms the time has already passed.
            api::PauseUntil(start + std::chrono::milliseconds(max_try_interval_milli), *this);
        }
    }

    // The loop looks at the state only at the start of a try, so a move during the last one is
    // caught here, before the session is reported as given up.
    if (!Current()) {
        // Moved on from outside during the last try: nothing is left to close but the
        // connection.
        connection->Close();
        return LeftResult(result);
    }
    ZOR_SESSION_LOG(LogLevel::kInfo, "Establish Failure: gave up after " + N(max_try_times) +
                                         (max_try_times == 1 ? " try" : " tries") +
                                         ", the last result " + N(result));
    // The swap can still fail after the check above, when another thread moves the session in
    // between. A Close then keeps the last try's result, and anything else is a failure.
    if (closed != nullptr && context->SetState(this, closed, "Establish Failure")) {
        Tell(*this, api::SessionEventHandler::kClose, "Close");
        return result;
    }
    if (LeftForClose(*this)) return result;
    FailSwap("DoEstablish Failure. what: ", api::kSessionClosed);
    return ZORErrorCode::kFailure;
}

// Picks the code for a login that was stopped from outside. If the session is in Failure the
// answer is kFailure whatever the tries gave. Otherwise 0 and -1 become kEstablishFailure, while a
// more specific code such as -114 is kept.
int32_t SessionEstablishingState::LeftResult(int32_t result) {
    api::SessionState* current = context->GetCurrentState();
    if (current != nullptr && current->GetStateId() == api::kSessionFailure) {
        return ZORErrorCode::kFailure;
    }
    // A negotiation cut short reads -1; the session did not fail, the login was stopped.
    return result != 0 && result != ZORErrorCode::kFailure ? result
                                                           : ZORErrorCode::kEstablishFailure;
}

// Sees to it that the message handler gets a version result before the login goes on. Session
// versions above kSessionVersion120 are asked and given time to answer; older ones, and gateways
// that stay silent, lead to an empty result made here. Silence is therefore no error, whereas a
// failed send or a session that left Establishing is.
int32_t SessionEstablishingState::QueryVersion(const std::atomic<int32_t>& version_query_flag) {
    if (context->session_version.compare(kSessionVersion120) > 0) {
        vob::VobMsgVOBVersionQuery_v8 query;
        const int32_t sent = SendSessionMessage(this, query, "Send vob version query msg fail!");
        if (sent != 0) return sent;
        const int32_t seconds = VersionWaitingSeconds();
        // A setting of 5 waits up to 5000 ms. Zero or less puts the deadline at now, and the loop
        // still looks at the flag once before giving up.
        const auto deadline =
            Clock::now() + std::chrono::milliseconds(1000 * static_cast<int64_t>(seconds > 0 ? seconds : 0));
        // A later negotiation finds the flag still set: it neither waits nor hands on.
        for (;;) {
            // Checked before the state and the deadline, so an answer that arrived in the last
            // moment still counts and no empty result follows it.
            if (version_query_flag.load(std::memory_order_seq_cst) == 1) return 0;
            if (!Current()) return ZORErrorCode::kEstablishFailure;
            if (Clock::now() >= deadline) break;
            std::this_thread::yield();
        }
    }
    // The gateway gave no software version: dispatch takes the empty one.
    vob::VobMsgVOBVersionQueryResult_v8 empty;
    if (message_handler != nullptr) {
        message_handler->OnMessage(empty.MsgVersion(), empty.MsgType(), empty.Data(), empty.Size());
    }
    return 0;
}

}  // namespace zovuv_ori
}  // namespace zor
