#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "client/session/states/session_establishing_state.h"

namespace zor {
namespace zovuv_ori {

class UserEstablishingStrategyFactory;

// The establishing state of a gateway-user login: id 1, "Establishing". It connects to a
// gateway location, negotiates the session version and hands the rest of the login to the
// strategy of that version; while one runs, the connection's messages and events go to it.
class SessionEstablishingStateUser : public SessionEstablishingState {
public:
    // The login procedure of one session version.
    class UserConnectionStrategy {
    public:
        virtual ~UserConnectionStrategy() = default;
        // Runs the login on the calling thread: 0 once the gateway user and the customer are
        // logged in, else a result code.
        virtual int32_t DoStrategy(SessionEstablishingStateUser* state, api::UserInfo& user_info,
                                   uint32_t heartbeat_milli) = 0;
        // One message of the main connection; 0.
        virtual int32_t HandleMessage(SessionEstablishingStateUser* state, uint16_t msg_ver,
                                      uint32_t msg_type, const char* data, uint32_t len) = 0;
        // One event of the main connection: 0 when it failed the pending waits, else -1.
        virtual int32_t HandleEvent(SessionEstablishingStateUser* state,
                                    api::Connection::EventType type, const std::string& what) = 0;
    };

    SessionEstablishingStateUser();
    ~SessionEstablishingStateUser() override;

    void OnEvent(api::Connection::EventType type, const std::string& what) override;
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;

    // Offers 1.5.0 and waits for the gateway's answer (yielding), then the version query:
    // true when a version was negotiated.
    bool DoSessionNegotiation(uint32_t heartbeat_milli);

    // One strategy per session version, for the life of the state.
    std::unique_ptr<UserEstablishingStrategyFactory> strategy_factory;
    // The strategy of the latest try, owned by the factory; null until the first is chosen.
    // Read by the connection's threads, so published with release and read with acquire.
    std::atomic<UserConnectionStrategy*> strategy{nullptr};
    // Negotiation: 0 waiting, 1 negotiated, -1 failed.
    std::atomic<int32_t> g_session_negotiation_flag{0};
    // 1 once a version-query answer has arrived; never cleared.
    std::atomic<int32_t> version_query_flag{0};

protected:
    int32_t NegotiateTry(api::UserInfo& user_info, uint32_t heartbeat_milli) override;
    int32_t RunStrategy(api::UserInfo& user_info, uint32_t heartbeat_milli) override;
    void DumpMore(std::string& dump, const api::UserInfo& user_info) override;
};

}  // namespace zovuv_ori
}  // namespace zor
