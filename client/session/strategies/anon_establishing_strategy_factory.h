#pragma once

#include <map>
#include <memory>
#include <string>

#include "client/session/states/session_establishing_state_anon.h"

namespace zor {
namespace zovuv_ori {

// One anonymous login strategy per session version, for the life of the anonymous
// establishing state. 1.4.0 and 1.6.0 have no strategy of their own.
class AnonEstablishingStrategyFactory {
public:
    using Strategy = SessionEstablishingStateAnon::AnonConnectionStrategy;

    AnonEstablishingStrategyFactory();
    virtual ~AnonEstablishingStrategyFactory();
    AnonEstablishingStrategyFactory(const AnonEstablishingStrategyFactory&) = delete;
    AnonEstablishingStrategyFactory& operator=(const AnonEstablishingStrategyFactory&) = delete;

    // The strategy of `version` (exact match), else the 1.0.0 one with a warning; never null.
    // Still owned by the factory.
    Strategy* CreatStrategy(std::string version);

    std::map<std::string, std::unique_ptr<Strategy>> strategies;
};

}  // namespace zovuv_ori
}  // namespace zor
