#pragma once

#include <map>
#include <memory>
#include <string>

#include "client/session/states/session_recovering_state.h"

namespace zor {
namespace zovuv_ori {

// One recovery strategy per session version, for the life of the Recovering state. 1.4.0 and
// 1.6.0 have none of their own.
class RecoveringStrategyFactory {
public:
    using Strategy = SessionRecoveringState::RecoveringStrategy;

    RecoveringStrategyFactory();
    virtual ~RecoveringStrategyFactory();
    RecoveringStrategyFactory(const RecoveringStrategyFactory&) = delete;
    RecoveringStrategyFactory& operator=(const RecoveringStrategyFactory&) = delete;

    // The strategy of `version` (exact match), else the 1.0.0 one, which gives the session up;
    // never null. Still owned by the factory.
    Strategy* CreatStrategy(std::string version);

    std::map<std::string, std::unique_ptr<Strategy>> strategies;
};

}  // namespace zovuv_ori
}  // namespace zor
