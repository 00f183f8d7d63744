/*
 * Builds one login strategy object per supported session version up front, then answers each
 * lookup with a borrowed pointer into that map, so repeated lookups of a version share one object
 * and its state.
 */
#include "client/session/strategies/user_establishing_strategy_factory.h"

#include "client/session/log_sink.h"
#include "client/session/session_version.h"
#include "client/session/strategies/user_connection_strategy.h"

namespace zor {
namespace zovuv_ori {

UserEstablishingStrategyFactory::UserEstablishingStrategyFactory()
    : base_function(std::make_unique<SessionBaseFunction<SessionEstablishingStateUser>>()) {
    strategies[kSessionVersion100] = std::make_unique<UserConnectionStrategyImpl_V100>();
    strategies[kSessionVersion110] = std::make_unique<UserConnectionStrategyImpl_V110>();
    strategies[kSessionVersion120] = std::make_unique<UserConnectionStrategyImpl_V120>();
    // A separate object: 1.2.0 and 1.3.0 sessions never share flags.
    strategies[kSessionVersion130] = std::make_unique<UserConnectionStrategyImpl_V120>();
    // Borrows the steps as a raw pointer; the initializer list has already created them when this
    // body runs.
    strategies[kSessionVersion150] =
        std::make_unique<UserConnectionStrategyImpl_V150>(base_function.get());
}

// Members die in reverse declaration order, which alone would destroy base_function before
// strategies.
UserEstablishingStrategyFactory::~UserEstablishingStrategyFactory() {
    // The strategies first: the 1.5.0 one refers to the steps.
    strategies.clear();
    base_function.reset();
}

UserEstablishingStrategyFactory::Strategy* UserEstablishingStrategyFactory::CreatStrategy(
    std::string version) {
    // Unlike operator[], find adds no null entry for an unknown version.
    auto it = strategies.find(version);
    if (it != strategies.end()) return it->second.get();
    ZOR_SESSION_LOG(api::LogLevel::kWarning,
                    "Unkonw Session Version: " + version + ", Use Session Default Version V1.0.0!");
    // The constructor's 1.0.0 entry must stay in the map, or at() throws.
    return strategies.at(kSessionVersion100).get();
}

}  // namespace zovuv_ori
}  // namespace zor
