#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/session/states/session_state.h"

namespace zor {
namespace zovuv_ori {

// The session before its first login: id 0, "Init". Establish starts the login; nothing is
// sent and every event and message is dropped.
class SessionInitState : public api::SessionState {
public:
    int32_t Establish(const std::vector<api::Location>& locations, uint32_t max_try_times,
                      uint32_t max_try_interval_milli, uint32_t connect_timeout_milli,
                      uint32_t heartbeat_milli, api::UserInfo& user_info) override;
    int32_t Close() override;
    using SessionState::Send;
    int32_t Send(const char* data, uint32_t len) override;
    int32_t Recover() override;
    uint8_t GetStateId() override { return api::kSessionInit; }
    void OnEvent(api::Connection::EventType type, const std::string& what) override;
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;
};

// Establish from `from` (Init or Closed): the change to Establishing and its login loop, on
// the calling thread; the current state's Establish when another thread changed the state
// first.
int32_t BeginEstablish(api::SessionState& from, const std::vector<api::Location>& locations,
                       uint32_t max_try_times, uint32_t max_try_interval_milli,
                       uint32_t connect_timeout_milli, uint32_t heartbeat_milli,
                       api::UserInfo& user_info);

}  // namespace zovuv_ori
}  // namespace zor
