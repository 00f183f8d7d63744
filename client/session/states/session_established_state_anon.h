#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/session/states/session_state.h"

namespace zor {
namespace zovuv_ori {

// The logged-in session of an anonymous login: id 2, "Established". Send goes through the
// gateway connection; a disconnect starts the recovery; a gateway logout or Close ends the
// session.
class SessionEstablishedStateAnon : public api::SessionState {
public:
    // Refused (kIsEstablished): an anonymous session logs no further customer in.
    int32_t Establish(const std::vector<api::Location>& locations, uint32_t max_try_times,
                      uint32_t max_try_interval_milli, uint32_t connect_timeout_milli,
                      uint32_t heartbeat_milli, api::UserInfo& user_info) override;
    int32_t Close() override;
    // The order path: one call into the connection and one counter, nothing more.
    using SessionState::Send;
    int32_t Send(const char* data, uint32_t len) override;
    int32_t Recover() override;
    uint8_t GetStateId() override { return api::kSessionEstablished; }
    void OnEvent(api::Connection::EventType type, const std::string& what) override;
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;

protected:
    // The rows both Established states share: a disconnect starts the recovery, a connect
    // failure or an unknown type forces Failure.
    void HandleEvent(api::Connection::EventType type, const std::string& what);
    // A gateway logout ends the session; a token push is kept for recovery.
    void OnLogout(const char* data, uint32_t len);
    void OnToken(const char* data, uint32_t len);
    void PassOn(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len);
};

}  // namespace zovuv_ori
}  // namespace zor
