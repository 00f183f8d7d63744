#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "client/session/states/session_establishing_state.h"

namespace zor {
namespace zovuv_ori {

class AnonEstablishingStrategyFactory;

// The establishing state of an anonymous login (no gateway user): id 1, "Establishing". It
// connects to a gateway location, negotiates the session version and hands the rest of the
// login to the strategy of that version.
class SessionEstablishingStateAnon : public SessionEstablishingState {
public:
    // The anonymous login procedure of one session version.
    class AnonConnectionStrategy {
    public:
        virtual ~AnonConnectionStrategy() = default;
        // One message of the main connection; 0.
        virtual int32_t HandleMessage(SessionEstablishingStateAnon* state, uint16_t msg_ver,
                                      uint32_t msg_type, const char* data, uint32_t len) = 0;
        // Runs the login on the calling thread: 0 once logged in, else a result code.
        virtual int32_t DoStrategy(SessionEstablishingStateAnon* state, api::UserInfo& user_info,
                                   uint32_t heartbeat_milli) = 0;
        // One event of the main connection: 0 when taken, -1 for a type it does not expect.
        virtual int32_t HandleEvent(SessionEstablishingStateAnon* state,
                                    api::Connection::EventType type, const std::string& what) = 0;
    };

    SessionEstablishingStateAnon();
    ~SessionEstablishingStateAnon() override;

    void OnEvent(api::Connection::EventType type, const std::string& what) override;
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;

    // Offers 1.5.0 and spins for the gateway's answer, then the version query: 0 when
    // negotiated, -4 when refused, -1 for a flag it does not know, or the query's send result.
    int32_t DoSessionNegotiation(api::UserInfo& user_info, uint32_t heartbeat_milli);

    std::unique_ptr<AnonEstablishingStrategyFactory> strategy_factory;
    // The strategy of the latest try, owned by the factory; null until the first is chosen.
    std::atomic<AnonConnectionStrategy*> strategy{nullptr};
    // Negotiation: 0 waiting, 1 negotiated by a login answer, -1 negotiated as "1.0.0" by a
    // logout and also once the strategy is chosen, -2 refused.
    std::atomic<int32_t> g_session_negotiation_flag{0};
    // 1 once a version-query answer has arrived; never cleared.
    std::atomic<int32_t> version_query_flag{0};

protected:
    int32_t NegotiateTry(api::UserInfo& user_info, uint32_t heartbeat_milli) override;
    int32_t RunStrategy(api::UserInfo& user_info, uint32_t heartbeat_milli) override;
};

}  // namespace zovuv_ori
}  // namespace zor
