#pragma once

// The user login strategies, one per session version. 1.5.0 runs the shared login steps; the
// older versions carry their own copies of the steps they use, with their own flags: the
// gateway-login, token and sync waits spin without yielding, the subscription and customer
// waits yield. Every wait also ends once the session leaves Establishing (kEstablishFailure).

#include <atomic>
#include <cstdint>
#include <string>

#include "client/session/strategies/session_base_function.h"
#include "client/session/states/session_establishing_state_user.h"

namespace zor {
namespace zovuv_ori {

// What the 1.0.0, 1.1.0 and 1.2.0 logins share: the flags (0 no outcome, 1 answered, -1 failed
// by a logout or a connection event, -2 the token wait ended by a logout) and the steps.
// Sequentially consistent stores and loads: a handler stores the flag after what it releases.
class UserConnectionStrategyLegacy : public SessionEstablishingStateUser::UserConnectionStrategy {
public:
    int32_t HandleMessage(SessionEstablishingStateUser* state, uint16_t msg_ver, uint32_t msg_type,
                          const char* data, uint32_t len) override;
    int32_t HandleEvent(SessionEstablishingStateUser* state, api::Connection::EventType type,
                        const std::string& what) override;

    std::atomic<int32_t> g_vob_login_flag{0};
    std::atomic<int32_t> g_vob_sync_flag{0};
    std::atomic<int32_t> g_cust_login_flag{0};
    std::atomic<int32_t> g_subscript_flag{0};  // 1.1.0 on
    std::atomic<int32_t> cust_login_result{0};
    std::atomic<int32_t> g_subscribe_token_flag{0};  // 1.2.0 on

protected:
    // The messages a version takes beyond the gateway login, logout, sync, function codes,
    // rejection and customer answer; every other type is a business message.
    enum Handles : unsigned {
        kSubscription = 1u << 0,  // 8000023
        kToken = 1u << 1,         // 32, 34
    };
    explicit UserConnectionStrategyLegacy(unsigned handles) : handles_(handles) {}

    void ClearFlags();
    int32_t GatewayLogin(SessionEstablishingStateUser* state, api::UserInfo& user_info,
                         uint32_t heartbeat_milli);
    int32_t SubToken(SessionEstablishingStateUser* state);
    int32_t Subscript(SessionEstablishingStateUser* state, api::UserInfo& user_info);
    int32_t Sync(SessionEstablishingStateUser* state, api::UserInfo& user_info);
    int32_t CustLogin(SessionEstablishingStateUser* state, api::UserInfo& user_info);

private:
    void FailWaits(int32_t token_value);

    const unsigned handles_;
};

// Gateway login, sync, customer login.
class UserConnectionStrategyImpl_V100 final : public UserConnectionStrategyLegacy {
public:
    UserConnectionStrategyImpl_V100() : UserConnectionStrategyLegacy(0) {}
    int32_t DoStrategy(SessionEstablishingStateUser* state, api::UserInfo& user_info,
                       uint32_t heartbeat_milli) override;
};

// Adds the subscription before the sync.
class UserConnectionStrategyImpl_V110 final : public UserConnectionStrategyLegacy {
public:
    UserConnectionStrategyImpl_V110() : UserConnectionStrategyLegacy(kSubscription) {}
    int32_t DoStrategy(SessionEstablishingStateUser* state, api::UserInfo& user_info,
                       uint32_t heartbeat_milli) override;
};

// Adds the session token, kept for recovery, before the subscription.
class UserConnectionStrategyImpl_V120 final : public UserConnectionStrategyLegacy {
public:
    UserConnectionStrategyImpl_V120() : UserConnectionStrategyLegacy(kSubscription | kToken) {}
    int32_t DoStrategy(SessionEstablishingStateUser* state, api::UserInfo& user_info,
                       uint32_t heartbeat_milli) override;
};

// The 1.5.0 login over the shared steps, with configuration info, the function flag and the
// hardware channel.
class UserConnectionStrategyImpl_V150 final
    : public SessionEstablishingStateUser::UserConnectionStrategy {
public:
    explicit UserConnectionStrategyImpl_V150(
        SessionBaseFunction<SessionEstablishingStateUser>* base_function)
        : base_function(base_function) {}

    int32_t DoStrategy(SessionEstablishingStateUser* state, api::UserInfo& user_info,
                       uint32_t heartbeat_milli) override;
    int32_t HandleMessage(SessionEstablishingStateUser* state, uint16_t msg_ver, uint32_t msg_type,
                          const char* data, uint32_t len) override;
    int32_t HandleEvent(SessionEstablishingStateUser* state, api::Connection::EventType type,
                        const std::string& what) override;

    SessionBaseFunction<SessionEstablishingStateUser>* base_function;  // the factory's

private:
    // After the customer login: the FPGA channel when the login asks for it and the gateway
    // runs the FPGA order path.
    int32_t HardChannel(SessionEstablishingStateUser* state, api::UserInfo& user_info);
};

}  // namespace zovuv_ori
}  // namespace zor
