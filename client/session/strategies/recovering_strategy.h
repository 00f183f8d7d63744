#pragma once

// The recovery strategies, one per session version. From 1.2.0 on a recovery reconnects to the
// gateway locations, presents the session token kept from the login and sends a sync of the
// last index received per report partition; 1.5.0 also brings the FPGA channel back. The
// gateway's sync answer is the Recovering state's own.

#include <cstdint>
#include <string>
#include <vector>

#include "client/session/states/session_recovering_state.h"
#include "client/session/user_info.h"

namespace zor {
namespace zovuv_ori {

// 1.0.0 and 1.1.0 sessions cannot be recovered: the session is closed.
class RecoveringStrategyImpl_V100 final : public SessionRecoveringState::RecoveringStrategy {
public:
    int32_t HandleMessage(SessionRecoveringState* state, uint16_t msg_ver, uint32_t msg_type,
                          const char* data, uint32_t len) override;
    int32_t DoStrategy(SessionRecoveringState* state) override;
    int32_t HandleEvent(SessionRecoveringState* state, api::Connection::EventType type,
                        const std::string& what) override;
};

// The reconnect series and the token recovery of 1.2.0 on. DoStrategy and HandleEvent run on
// the connection's event thread, which alone touches the members; the pauses between attempts
// spin that thread, and end early once the session has left Recovering.
class TokenRecoveringStrategy : public SessionRecoveringState::RecoveringStrategy {
public:
    int32_t DoStrategy(SessionRecoveringState* state) override;
    int32_t HandleEvent(SessionRecoveringState* state, api::Connection::EventType type,
                        const std::string& what) override;

    uint32_t try_count = 0;  // attempts of this recovery, over all its series
    uint32_t max_try_times = 5;
    uint32_t connect_timeout_milli = 5000;
    uint32_t try_interval_milli = 5000;
    std::vector<api::Location> locations;

protected:
    // One series of attempts: 0 once an attempt is under way (its outcome comes as event 3 or
    // 1), kConnectionError once the attempts are used up.
    int32_t DoRecoveryConnect(SessionRecoveringState* state);
    // The sync of a recovery: one record per partition, ascending. A failed send is logged;
    // the recovery then waits for the next event.
    void SendRecoverySync(SessionRecoveringState* state);
    // A VobMsgLogout: status 1 closes the connection (its disconnect starts the next series),
    // any other ends the recovery with -1.
    int32_t OnLogout(SessionRecoveringState* state, const char* data, uint32_t len);
    // Any other message: a business message, passed on.
    void PassOn(SessionRecoveringState* state, uint16_t msg_ver, uint32_t msg_type,
                const char* data, uint32_t len);
};

// The gateway's login answer to the token is followed by the sync.
class RecoveringStrategyImpl_V120 final : public TokenRecoveringStrategy {
public:
    int32_t HandleMessage(SessionRecoveringState* state, uint16_t msg_ver, uint32_t msg_type,
                          const char* data, uint32_t len) override;
    int32_t HandleEvent(SessionRecoveringState* state, api::Connection::EventType type,
                        const std::string& what) override;
};

// After the gateway's login answer: the configuration query, the function flag when supported
// and, where the FPGA channel was up before the drop, the hardware registration (when the
// gateway limits hardware connections) and the FPGA connect; then the sync. The FPGA connect
// blocks the thread that delivers the main connection's messages (over TCP the duplex actor,
// which serves no other socket of the session meanwhile) for at most its connect timeout.
class RecoveringStrategyImpl_V150 final : public TokenRecoveringStrategy {
public:
    int32_t HandleMessage(SessionRecoveringState* state, uint16_t msg_ver, uint32_t msg_type,
                          const char* data, uint32_t len) override;

private:
    void OnConfigInfo(SessionRecoveringState* state, const char* data, uint32_t len);
    // The synchronous FPGA connect to the address kept from the login: true when connected;
    // on failure the main connection is closed so that its disconnect starts the next series.
    bool ConnectFPGA(SessionRecoveringState* state);
};

}  // namespace zovuv_ori
}  // namespace zor
