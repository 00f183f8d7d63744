/*
 * Builds one strategy object for each of five session versions up front and hands out raw pointers
 * to them by version string.
 */
#include "client/session/strategies/recovering_strategy_factory.h"

#include "client/session/log_sink.h"
#include "client/session/strategies/recovering_strategy.h"
#include "client/session/session_version.h"

namespace zor {
namespace zovuv_ori {

RecoveringStrategyFactory::RecoveringStrategyFactory() {
    // Each version owns its own object, so 1.2.0 and 1.3.0 share code but not attempt counters.
    strategies[kSessionVersion100] = std::make_unique<RecoveringStrategyImpl_V100>();
    strategies[kSessionVersion110] = std::make_unique<RecoveringStrategyImpl_V100>();
    strategies[kSessionVersion120] = std::make_unique<RecoveringStrategyImpl_V120>();
    strategies[kSessionVersion130] = std::make_unique<RecoveringStrategyImpl_V120>();
    strategies[kSessionVersion150] = std::make_unique<RecoveringStrategyImpl_V150>();
}

RecoveringStrategyFactory::~RecoveringStrategyFactory() = default;

RecoveringStrategyFactory::Strategy* RecoveringStrategyFactory::CreatStrategy(std::string version) {
    auto it = strategies.find(version);
    if (it != strategies.end()) return it->second.get();
    ZOR_SESSION_LOG(api::LogLevel::kInfo, "Unkonw Session Version :" + version);
    // The constructor must keep filling the 1.0.0 entry, because at() throws on a missing key.
    return strategies.at(kSessionVersion100).get();
}

}  // namespace zovuv_ori
}  // namespace zor
