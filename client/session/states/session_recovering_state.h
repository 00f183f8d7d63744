#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/session/states/session_state.h"

namespace zor {
namespace zovuv_ori {

class RecoveringStrategyFactory;

// The state of a session that lost its gateway connection: id 3, "Recovering". It runs the
// recovery of the negotiated session version and hands it the connection's events and
// messages until the gateway's sync answer brings the session back to Established.
class SessionRecoveringState : public api::SessionState {
public:
    // The recovery procedure of one session version. Any non-zero result gives the session up.
    class RecoveringStrategy {
    public:
        virtual ~RecoveringStrategy() = default;
        // One message of the main connection (never the sync answer, which the state keeps).
        virtual int32_t HandleMessage(SessionRecoveringState* state, uint16_t msg_ver,
                                      uint32_t msg_type, const char* data, uint32_t len) = 0;
        // Starts a recovery: 0 when a reconnect attempt is under way.
        virtual int32_t DoStrategy(SessionRecoveringState* state) = 0;
        // One event of the main connection.
        virtual int32_t HandleEvent(SessionRecoveringState* state, api::Connection::EventType type,
                                    const std::string& what) = 0;
    };

    SessionRecoveringState();
    ~SessionRecoveringState() override;

    int32_t Establish(const std::vector<api::Location>& locations, uint32_t max_try_times,
                      uint32_t max_try_interval_milli, uint32_t connect_timeout_milli,
                      uint32_t heartbeat_milli, api::UserInfo& user_info) override;
    // Ends the recovery in Closed. The connections are closed too: a reconnect of the recovery
    // would otherwise come up with no session, and every later login's connect would find it.
    int32_t Close() override;
    using SessionState::Send;
    int32_t Send(const char* data, uint32_t len) override;
    int32_t Recover() override;
    // On the connection's event thread: the listener hears 2 "Recovering"; after the pause the
    // strategy of the negotiated version starts, or the session is closed.
    int32_t DoRecover() override;
    uint8_t GetStateId() override { return api::kSessionRecovering; }
    void OnEvent(api::Connection::EventType type, const std::string& what) override;
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;

    std::unique_ptr<RecoveringStrategyFactory> strategy_factory;
    // The strategy of the current recovery, owned by the factory; null until the first
    // recovery, then never cleared.
    std::atomic<RecoveringStrategy*> strategy{nullptr};

private:
    // A strategy's non-zero result: the connection is closed and the session with it.
    void GiveUp(int32_t result, bool with_line);
};

}  // namespace zovuv_ori
}  // namespace zor
