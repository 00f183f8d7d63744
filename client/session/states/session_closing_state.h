#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/session/states/session_state.h"

namespace zor {
namespace zovuv_ori {

// The session while it closes: id 4, "Closing". DoClose closes the connections and ends in
// Closed; every request meanwhile is refused with kIsClosing, and what still arrives is handed
// to dispatch.
class SessionClosingState : public api::SessionState {
public:
    int32_t Establish(const std::vector<api::Location>& locations, uint32_t max_try_times,
                      uint32_t max_try_interval_milli, uint32_t connect_timeout_milli,
                      uint32_t heartbeat_milli, api::UserInfo& user_info) override;
    int32_t Close() override;
    int32_t DoClose() override;
    int32_t DoCloseAfterSends() override;
    using SessionState::Send;
    int32_t Send(const char* data, uint32_t len) override;
    int32_t Recover() override;
    uint8_t GetStateId() override { return api::kSessionClosing; }
    void OnEvent(api::Connection::EventType type, const std::string& what) override;
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;

private:
    // Closing to Closed, the listener told; Failure when another state is current.
    int32_t EnterClosed();
};

}  // namespace zovuv_ori
}  // namespace zor
