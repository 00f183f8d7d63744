/*
 * Builds the whole table of login strategies up front and answers each lookup from it, so repeated
 * lookups of one version return the same object together with the wait flags it holds.
 */
#include "client/session/strategies/anon_establishing_strategy_factory.h"

#include "client/session/strategies/anon_connection_strategy.h"
#include "client/session/log_sink.h"
#include "client/session/session_version.h"

namespace zor {
namespace zovuv_ori {

AnonEstablishingStrategyFactory::AnonEstablishingStrategyFactory() {
    strategies[kSessionVersion100] = std::make_unique<AnonConnectionStrategyImpl_V100>();
    strategies[kSessionVersion110] = std::make_unique<AnonConnectionStrategyImpl_V110>();
    strategies[kSessionVersion120] = std::make_unique<AnonConnectionStrategyImpl_V120>();
    // A separate object: 1.2.0 and 1.3.0 sessions never share flags.
    strategies[kSessionVersion130] = std::make_unique<AnonConnectionStrategyImpl_V120>();
    strategies[kSessionVersion150] = std::make_unique<AnonConnectionStrategyImpl_V150>();
}

AnonEstablishingStrategyFactory::~AnonEstablishingStrategyFactory() = default;

AnonEstablishingStrategyFactory::Strategy* AnonEstablishingStrategyFactory::CreatStrategy(
    std::string version) {
    // A version without an entry, such as 1.4.0, drops to the warning and gets the 1.0.0 steps.
    auto it = strategies.find(version);
    if (it != strategies.end()) return it->second.get();
    ZOR_SESSION_LOG(api::LogLevel::kWarning,
                    "Unkonw Session Version: " + version + ", Use Session Default Version V1.0.0.");
    // at() would throw on a missing key instead of adding a null entry, so the constructor must
    // keep its 1.0.0 line.
    return strategies.at(kSessionVersion100).get();
}

}  // namespace zovuv_ori
}  // namespace zor
