/*
 * Brings a dropped session back on a new connection by sending the kept token, and refuses at once
 * for the versions without one. DoStrategy starts a series of connect attempts over the gateway
 * locations, and connection events drive it from there: a disconnect or a failed attempt leads to
 * the next try, and an established connection sends the token. The gateway's login answer then
 * leads to a sync built from the last index of each partition. In 1.5.0 a configuration query
 * comes first, and where the FPGA channel has to come back, it is connected before the sync goes
 * out. The attempt count runs through the whole series.
 */
#include "client/session/strategies/recovering_strategy.h"

#include <chrono>
#include <map>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/log_sink.h"
#include "client/session/strategies/login_steps.h"
#include "client/session/session_message_handler.h"
#include "client/session/strategies/session_requests.h"
#include "client/session/states/session_state_context.h"
#include "client/session/transport/stale_connection_event.h"
#include "client/session/strategies/wait_flag.h"
#include "client/session/wire_values.h"
#include "client/wire/config_info_messages.h"
#include "client/wire/registration_messages.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/sync_messages.h"
#include "client/wire/token_messages.h"

namespace zor {
namespace zovuv_ori {
namespace {

using api::LogLevel;
using Clock = std::chrono::steady_clock;

// A fixed limit of 5 seconds for the FPGA channel; the gateway connects take theirs from the
// context.
constexpr uint32_t kFpgaConnectTimeoutMilli = 5000;

std::string N(int64_t value) { return std::to_string(value); }

// Relaxed order is enough because the counter publishes no other data; the increment itself is
// still atomic.
void Count(std::atomic<uint32_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

void CountSession(SessionRecoveringState* state) {
    if (state->context != nullptr) Count(state->context->rx_session_msg_nr);
}

// True while this very state object is the context's current one. Without a context it is false,
// so a series then stops before its first connect.
bool Current(SessionRecoveringState* state) {
    return state->context != nullptr && state->context->GetCurrentState() == state;
}

}  // namespace

// --- 1.0.0, 1.1.0 ---------------------------------------------------------------------------

int32_t RecoveringStrategyImpl_V100::HandleMessage(SessionRecoveringState* state, uint16_t,
                                                   uint32_t msg_type, const char* data,
                                                   uint32_t len) {
    // These versions have no token to recover with, so a logout is just counted and logged, and
    // every message type returns 0.
    if (msg_type == 4) {
        CountSession(state);
        vob::VobMsgLogout message(data, len);
        LogReceived(LogLevel::kInfo, message);
    }
    return 0;
}

// Fails before any connect is tried, so no reconnect series ever starts in these versions.
int32_t RecoveringStrategyImpl_V100::DoStrategy(SessionRecoveringState*) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Not support recovery.");
    return ZORErrorCode::kFailure;
}

int32_t RecoveringStrategyImpl_V100::HandleEvent(SessionRecoveringState*,
                                                 api::Connection::EventType, const std::string&) {
    return 0;
}

// --- The reconnect series and the token ---------------------------------------------------

int32_t TokenRecoveringStrategy::DoStrategy(SessionRecoveringState* state) {
    // The count is reset here and not in DoRecoveryConnect, because HandleEvent calls that
    // function again after each lost attempt. A reset there would make the series endless.
    try_count = 0;
    return DoRecoveryConnect(state);
}

// Returns 0 when a connect is under way or the session has left Recovering, and kConnectionError
// once the attempts are used up. A started connect reports its end later, through HandleEvent.
int32_t TokenRecoveringStrategy::DoRecoveryConnect(SessionRecoveringState* state) {
    ZOR_SESSION_LOG(LogLevel::kInfo, "Connet Try times : " + N(try_count));
    api::SessionStateContext* context = state->context;
    // The settings are read again on each entry, so a change in the context takes effect at the
    // next attempt. Without a context the members keep their values.
    if (context != nullptr) {
        max_try_times = context->max_try_times;
        connect_timeout_milli = context->connect_timeout_milli;
        try_interval_milli = context->max_try_interval_milli;
        locations = context->locations;
    }
    // Nowhere to go: the series ends as if every attempt had failed.
    if (locations.empty()) {
        // Returning here also keeps the modulo in the loop from dividing by zero.
        ZOR_SESSION_LOG(LogLevel::kInfo, "Recovery has no gateway location");
        ZOR_SESSION_LOG(LogLevel::kInfo, "Over maximum connection : " + N(max_try_times));
        return ZORErrorCode::kConnectionError;
    }
    // With max_try_times 3, attempts run at counts 0, 1 and 2. If the third one starts and is lost
    // later, the function is entered again with count 3, skips the loop and ends the series.
    while (try_count < max_try_times) {
        // Taken before the connect, so that the interval runs from start to start: with an
        // interval of 3000 ms and a connect refused after 1000 ms, the pause below lasts 2000 ms.
        const Clock::time_point start = Clock::now();
        // A Close of the application ended the recovery: no connect may outlive it.
        if (!Current(state)) {
            ZOR_SESSION_LOG(LogLevel::kInfo, "Recovery stopped: the session left Recovering");
            return 0;
        }
        // The locations are taken in turn: with three of them, counts 0 to 4 pick entries 0, 1, 2,
        // 0, 1.
        const api::Location& location = locations[try_count % locations.size()];
        ZOR_SESSION_LOG(LogLevel::kInfo, "start establishing a connection, remote endpoint [" +
                                             location.ip + ":" + N(location.port) + "]");
        // Counted before the outcome is known, so a refused connect and one lost later both use up
        // a try, and the next entry moves on to the next location.
        ++try_count;
        api::Connection::ConnectParam param;
        param.remote_ip = location.ip;
        param.remote_port = location.port;
        param.connect_timeout_milli = connect_timeout_milli;
        // A missing connection counts as a refused attempt, so it too runs through the pause and
        // the count.
        const int32_t result =
            state->connection != nullptr ? state->connection->AsyncConnect(param) : -1;
        // Zero means only that the connect has started. The loop must end here, or a second
        // attempt would run beside this one.
        if (result == 0) {
            ZOR_SESSION_LOG(LogLevel::kInfo, "DoRecover Connecting!");
            return 0;
        }
        if (!api::PauseUntil(start + std::chrono::milliseconds(try_interval_milli), *state)) {
            ZOR_SESSION_LOG(LogLevel::kInfo, "Recovery stopped: the session left Recovering");
            return 0;
        }
    }
    ZOR_SESSION_LOG(LogLevel::kInfo, "Over maximum connection : " + N(max_try_times));
    return ZORErrorCode::kConnectionError;
}

int32_t TokenRecoveringStrategy::HandleEvent(SessionRecoveringState* state,
                                             api::Connection::EventType type,
                                             const std::string& what) {
    switch (static_cast<int>(type)) {
        case 4:  // the disconnect that follows does the work
        case 6:
            return 0;
        case 1:
        case 2:
        case 5: {
            // A second disconnect of the same drop, or the end of an attempt a later one
            // overtook, must not start another series beside the attempt under way.
            if (const char* reason = api::StaleConnectionEventReason(state->connection, type)) {
                ZOR_SESSION_LOG(LogLevel::kInfo,
                                "Recovery ignores EventType[" + N(type) + "]: " + reason);
                return 0;
            }
            // This pause runs from the event, not from the start of the attempt as in the loop,
            // and uses the interval that the last DoRecoveryConnect read. It holds up the calling
            // thread until the deadline or until the session leaves the state.
            const auto deadline = Clock::now() + std::chrono::milliseconds(try_interval_milli);
            if (!api::PauseUntil(deadline, *state)) return 0;
            return DoRecoveryConnect(state);
        }
        case 3: {
            vob::VobMsgTokenRecoveryMsg message;
            std::string token;
            std::string signature;
            if (state->context != nullptr) state->context->GetToken(token, signature);
            // The kept bytes whole: a token may hold zero bytes.
            message.SetTokenMsg(token.data(), static_cast<uint32_t>(token.size()));
            message.SetSignature(signature.data(), static_cast<uint32_t>(signature.size()));
            const int32_t sent =
                SendSessionMessage(state, message, "Send token recovery msg fail!");
            // Without a connection there is nothing to close and no disconnect would follow, so
            // the failed send is returned as the result.
            if (sent == 0 || state->connection == nullptr) return sent;
            // The token did not go on this connection: this attempt ends, not the recovery. A
            // gateway coming back may reset what it has just accepted, and the transport then
            // refuses the send while its status still reads Connected, the drop not handled
            // yet; a connection that stays up but takes nothing would bring no event at all.
            // So it is closed here whatever it reads: one disconnect, this close's or the
            // drop's, starts the next attempt (a second one of the same drop finds that attempt
            // under way and is dropped), and a connection that never sends uses the count up.
            ZOR_SESSION_LOG(LogLevel::kInfo,
                            "Token recovery not sent (" + N(sent) +
                                "): this attempt ends, the next follows its disconnect");
            state->connection->Close();
            // Zero although the send failed, because the series goes on; the disconnect brings
            // control back to the reconnect cases above.
            return 0;
        }
        default:
            return UnhandledEvent(type, what);
    }
}

void TokenRecoveringStrategy::SendRecoverySync(SessionRecoveringState* state) {
    // A copy: dispatch updates the table on this same thread as reports arrive.
    std::map<uint32_t, uint32_t> partitions;
    // Without a handler the table stays empty and the sync goes out with no partition entries.
    if (state->message_handler != nullptr)
        partitions = state->message_handler->partition_last_index;
    vob::VobMsgSync message;
    uint32_t i = 0;
    // Each pass adds an entry and then fills it, so `i` must keep step with the number added. A
    // table of {2: 40, 5: 7} gives entry 0 for partition 2 with the wire form of 40, and entry 1
    // for partition 5 with that of 7.
    for (const auto& [partition, index] : partitions) {
        message.AddNoPartitionArray();
        // The table's partitions come from an 8-bit field.
        message.SetPartition(i, static_cast<uint8_t>(partition));
        message.SetIndex(i, api::WireSyncIndex(index));
        ++i;
    }
    SendSessionMessage(state, message, "Send vob sync msg fail!");
}

int32_t TokenRecoveringStrategy::OnLogout(SessionRecoveringState* state, const char* data,
                                          uint32_t len) {
    CountSession(state);
    vob::VobMsgLogout message(data, len);
    LogReceived(LogLevel::kInfo, message);
    // Status 1 ends this connection but not the recovery: the disconnect of the close starts the
    // next attempt. Any other status gives kFailure, with no close from here.
    if (message.GetSessionStatus() == 1) {
        if (state->connection != nullptr) state->connection->Close();
        return 0;
    }
    ZOR_SESSION_LOG(LogLevel::kInfo, "Token recovery failed, Close");
    return ZORErrorCode::kFailure;
}

void TokenRecoveringStrategy::PassOn(SessionRecoveringState* state, uint16_t msg_ver,
                                     uint32_t msg_type, const char* data, uint32_t len) {
    // Counted as a business message, apart from the session messages that CountSession counts, and
    // counted even when there is no handler to take it.
    if (state->context != nullptr) Count(state->context->rx_business_msg_nr);
    ZOR_SESSION_LOG(LogLevel::kInfo, "Receive message: " + N(msg_type));
    if (state->message_handler != nullptr) {
        state->message_handler->OnMessage(msg_ver, msg_type, data, len);
    }
}

// --- 1.2.0, 1.3.0 ---------------------------------------------------------------------------

int32_t RecoveringStrategyImpl_V120::HandleMessage(SessionRecoveringState* state, uint16_t msg_ver,
                                                   uint32_t msg_type, const char* data,
                                                   uint32_t len) {
    switch (msg_type) {
        // The login answer follows the token. These versions have nothing else to set up, so the
        // sync goes out straight away.
        case 3: {
            CountSession(state);
            vob::VobMsgLogin message(data, len);
            LogReceived(LogLevel::kInfo, message);
            SendRecoverySync(state);
            return 0;
        }
        case 4:
            return OnLogout(state, data, len);
        default:
            PassOn(state, msg_ver, msg_type, data, len);
            return 0;
    }
}

int32_t RecoveringStrategyImpl_V120::HandleEvent(SessionRecoveringState* state,
                                                 api::Connection::EventType type,
                                                 const std::string& what) {
    // The debug line is all this version adds; the events themselves are handled as in the base
    // class.
    ZOR_SESSION_LOG(LogLevel::kDebug, "HandleEvent.");
    return TokenRecoveringStrategy::HandleEvent(state, type, what);
}

// --- 1.5.0 ----------------------------------------------------------------------------------

int32_t RecoveringStrategyImpl_V150::HandleMessage(SessionRecoveringState* state, uint16_t msg_ver,
                                                   uint32_t msg_type, const char* data,
                                                   uint32_t len) {
    switch (msg_type) {
        case 3: {
            CountSession(state);
            vob::VobMsgLogin message(data, len);
            LogReceived(LogLevel::kInfo, message);
            // The sync is held back here, since the configuration answer decides whether the FPGA
            // channel must be up before it. OnConfigInfo carries on from there.
            vob::VobMsgReqVobConfigInfo_v8 query;
            SendSessionMessage(state, query, "Send req vob config info msg fail!",
                               "Send  message: ");
            return 0;
        }
        case 4:
            return OnLogout(state, data, len);
        case 8100025:
            CountSession(state);
            OnConfigInfo(state, data, len);
            return 0;
        case 39: {
            CountSession(state);
            vob::VobMsgHardwareConnectionRegisterResult message(data, len);
            LogReceived(LogLevel::kInfo, message);
            // An answer cut before reason_code admits nothing.
            if (!message.HasReasonCode() || message.GetReasonCode() != 0) return -1;
            // The sync goes out only once the channel is up. After a failed connect nothing more
            // is sent: ConnectFPGA has closed the main connection, whose disconnect starts the
            // next attempt, or the session has already left the state.
            if (ConnectFPGA(state)) {
                if (state->context != nullptr) {
                    state->context->fpga_connected.store(1, std::memory_order_seq_cst);
                }
                SendRecoverySync(state);
            }
            return 0;
        }
        default:
            PassOn(state, msg_ver, msg_type, data, len);
            return 0;
    }
}

// Ends in one of three ways: it asks to register the hardware connection and leaves the rest to
// message 39, it connects the FPGA channel and syncs at once, or it syncs without the channel.
void RecoveringStrategyImpl_V150::OnConfigInfo(SessionRecoveringState* state, const char* data,
                                               uint32_t len) {
    vob::VobMsgVobConfigInfoResult_v8 message(data, len);
    LogReceived(LogLevel::kInfo, message);
    api::SessionStateContext* context = state->context;
    const bool fpga_mode = message.GetIsFpgaMode() != 0;
    if (context != nullptr) context->is_fpga_mode.store(fpga_mode, std::memory_order_seq_cst);
    // Sent before the paths part, so the gateway has the function flag ahead of the register
    // request or the sync.
    if (message.GetIsSupportedFunctionFlag() != 0) SendFunctionFlag(state);
    // The FPGA channel comes back only where it was up before the drop.
    const bool had_fpga =
        context != nullptr && context->fpga_connected.load(std::memory_order_seq_cst) == 1;
    if (had_fpga && fpga_mode) {
        // A gateway with this limit has to admit the channel first, so neither the connect nor the
        // sync may happen before its answer.
        if (message.GetIsSupportedFpgaUpperLimit() != 0) {
            // Its answer (39) goes on.
            vob::VobMsgHardwareConnectionRegister request;
            SendSessionMessage(state, request, "Send hardware connection register msg fail!",
                               "Send  message: ");
            return;
        }
        if (ConnectFPGA(state)) SendRecoverySync(state);
        return;
    }
    ZOR_SESSION_LOG(LogLevel::kInfo, "Recoverying is_fpga_mode : false");
    // Also reached when the gateway is in FPGA mode but the channel was not up before the drop:
    // is_fpga_mode is then true while fpga_connected becomes 0. The store comes after the read
    // above, which needs the value from before the drop.
    if (context != nullptr) context->fpga_connected.store(0, std::memory_order_seq_cst);
    SendRecoverySync(state);
}

// True only when the channel is up and the session is still in Recovering; both callers send the
// sync on true alone.
bool RecoveringStrategyImpl_V150::ConnectFPGA(SessionRecoveringState* state) {
    api::SessionStateContext* context = state->context;
    api::Connection::ConnectParam param;
    if (context != nullptr) {
        param.remote_ip = context->fpga_ip;
        param.remote_port = context->fpga_port;
    }
    param.connect_timeout_milli = kFpgaConnectTimeoutMilli;
    ZOR_SESSION_LOG(LogLevel::kInfo, "start establishing a fpga connection, remote endpoint [" +
                                         param.remote_ip + ":" + N(param.remote_port) + "]");
    api::Connection* fpga = state->fpga_connection;
    // Unlike the gateway's AsyncConnect, this call gives its final outcome directly, so the caller
    // can go on to the sync. A missing FPGA connection takes the same path as a failed connect.
    const int32_t result = fpga != nullptr ? fpga->Connect(param) : ZORErrorCode::kFailure;
    if (result != 0) {
        ZOR_SESSION_LOG(LogLevel::kInfo, "Connect FPGA fail!");
        // Its disconnect starts the next series.
        if (state->connection != nullptr) state->connection->Close();
        return false;
    }
    ZOR_SESSION_LOG(LogLevel::kInfo, "Connect FPGA success!");
    // A Close of the application while the connect ran: no channel may outlive the session.
    if (!Current(state)) {
        // The pointer cannot be null here, since a null one gave kFailure above and returned. The
        // main connection is left alone, as the session has already moved on.
        fpga->Close();
        return false;
    }
    return true;
}

}  // namespace zovuv_ori
}  // namespace zor
