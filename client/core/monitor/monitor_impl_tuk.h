#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "client/core/monitor/monitor.h"
#include "kit/foundation/monitor_sinker.h"

namespace zor {
namespace zovuv_ori {

// The monitor object over tuk::Monitor: registered as "ZovuvORI_<id>" of class "ZORZovuvORI"
// with a sinker of its own.
class MonitorImplTuk final : public Monitor {
public:
    static constexpr const char* kClassName = "ZORZovuvORI";

    MonitorImplTuk() = default;
    // Returns only once no snapshot of this object runs or is still to come, so the parts
    // it reads may be freed right after.
    ~MonitorImplTuk() override;
    MonitorImplTuk(const MonitorImplTuk&) = delete;
    MonitorImplTuk& operator=(const MonitorImplTuk&) = delete;

    // Registers and plugs the sinker in; 0. A second call changes nothing.
    int32_t Init(const MonitorInitRecord& record) override;
    // The monitor thread's snapshot of the instance; true.
    bool Collect(boost::property_tree::ptree& tree);

    static std::string ObjectName(int32_t instance_id);

private:
    api::SessionStateContext* session_state_context_ = nullptr;
    ProxyClient* proxy_client_ = nullptr;
    MessageHandlerExt* message_handler_ = nullptr;
    std::unique_ptr<tuk::IMonitorSinker> sinker_;
};

}  // namespace zovuv_ori
}  // namespace zor
