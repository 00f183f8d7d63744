#pragma once

#include <map>
#include <memory>
#include <string>

#include "client/session/strategies/session_base_function.h"
#include "client/session/states/session_establishing_state_user.h"

namespace zor {
namespace zovuv_ori {

// One user login strategy per session version, and the login steps the 1.5.0 strategy runs,
// for the life of the user establishing state. 1.4.0 and 1.6.0 have no strategy of their own.
class UserEstablishingStrategyFactory {
public:
    using Strategy = SessionEstablishingStateUser::UserConnectionStrategy;

    UserEstablishingStrategyFactory();
    virtual ~UserEstablishingStrategyFactory();
    UserEstablishingStrategyFactory(const UserEstablishingStrategyFactory&) = delete;
    UserEstablishingStrategyFactory& operator=(const UserEstablishingStrategyFactory&) = delete;

    // The strategy of `version` (exact match), else the 1.0.0 one with a warning; never null.
    // Still owned by the factory.
    Strategy* CreatStrategy(std::string version);

    std::map<std::string, std::unique_ptr<Strategy>> strategies;
    std::unique_ptr<SessionBaseFunction<SessionEstablishingStateUser>> base_function;
};

}  // namespace zovuv_ori
}  // namespace zor
