#pragma once

// The anonymous login strategies, one per session version. Each step sends one session message
// and spins on its wait flag (0 waiting, 1 done, -1 failed, -2 ended by a logout); every write
// to a flag is a sequentially consistent store (a full fence) and so is every load. A wait also
// ends once the session leaves Establishing (kEstablishFailure).

#include <atomic>
#include <cstdint>
#include <string>

#include "client/session/states/session_establishing_state_anon.h"

namespace zor {
namespace zovuv_ori {

// The steps and handlers of every version; a version picks its steps and the message types it
// takes.
class AnonConnectionStrategyBase : public SessionEstablishingStateAnon::AnonConnectionStrategy {
public:
    int32_t HandleMessage(SessionEstablishingStateAnon* state, uint16_t msg_ver, uint32_t msg_type,
                          const char* data, uint32_t len) override;
    int32_t DoStrategy(SessionEstablishingStateAnon* state, api::UserInfo& user_info,
                       uint32_t heartbeat_milli) override;
    int32_t HandleEvent(SessionEstablishingStateAnon* state, api::Connection::EventType type,
                        const std::string& what) override;

    std::atomic<int32_t> g_vob_login_flag{0};
    std::atomic<int32_t> g_vob_config_info_flag{0};  // 1.5.0
    std::atomic<int32_t> g_vob_sync_flag{0};
    std::atomic<int32_t> g_cust_login_flag{0};
    std::atomic<int32_t> g_sync_biz_flag{0};         // 1.2.0 on
    std::atomic<int32_t> g_subscript_flag{0};        // 1.1.0 on
    std::atomic<int32_t> g_subscribe_token_flag{0};  // 1.2.0 on
    // The code of a refused customer login; written before the flag that releases the wait.
    std::atomic<int32_t> cust_login_result{0};
    // Switch of the last configuration answer (1.5.0); kept between attempts.
    std::atomic<bool> is_supported_function_flag{false};

protected:
    enum class Version { k100, k110, k120, k150 };
    explicit AnonConnectionStrategyBase(Version version) : version_(version) {}

private:
    int32_t SessionLogin(SessionEstablishingStateAnon* state, uint32_t heartbeat_milli);
    int32_t ConfigInfo(SessionEstablishingStateAnon* state);
    int32_t Sync(SessionEstablishingStateAnon* state);
    int32_t SubToken(SessionEstablishingStateAnon* state);
    int32_t CustLogin(SessionEstablishingStateAnon* state, api::UserInfo& user_info);
    int32_t AnonySync(SessionEstablishingStateAnon* state);
    int32_t Subscript(SessionEstablishingStateAnon* state, api::UserInfo& user_info);
    void SetAllWaits(int32_t login_value, int32_t other_value);
    bool AtLeast(Version version) const { return version_ >= version; }

    const Version version_;
};

// Session login, sync, customer login.
class AnonConnectionStrategyImpl_V100 final : public AnonConnectionStrategyBase {
public:
    AnonConnectionStrategyImpl_V100() : AnonConnectionStrategyBase(Version::k100) {}
};

// Adds the subscription last.
class AnonConnectionStrategyImpl_V110 final : public AnonConnectionStrategyBase {
public:
    AnonConnectionStrategyImpl_V110() : AnonConnectionStrategyBase(Version::k110) {}
};

// Session login, sync, token, customer login, the anonymous sync in restart mode,
// subscription.
class AnonConnectionStrategyImpl_V120 final : public AnonConnectionStrategyBase {
public:
    AnonConnectionStrategyImpl_V120() : AnonConnectionStrategyBase(Version::k120) {}
};

// Adds the configuration info and the function flag after the session login.
class AnonConnectionStrategyImpl_V150 final : public AnonConnectionStrategyBase {
public:
    AnonConnectionStrategyImpl_V150() : AnonConnectionStrategyBase(Version::k150) {}
};

}  // namespace zovuv_ori
}  // namespace zor
