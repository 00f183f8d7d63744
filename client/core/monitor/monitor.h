#pragma once

#include <atomic>
#include <cstdint>

namespace zor {
namespace api {
class Connection;
class SessionStateContext;
}  // namespace api

namespace zovuv_ori {

class MessageHandlerExt;
class ProxyClient;
struct FpgaReplyCounters;

// What the context hands the monitor object once the business facade exists. The pointers
// are borrowed and must outlive the monitor object.
struct MonitorInitRecord {
    static constexpr uint8_t kLogFileSinker = 1;  // any other kind: the console

    uint8_t is_enable_indicator = 1;
    int32_t collect_interval_milli = 3000;
    uint8_t sinker_kind = kLogFileSinker;
    int32_t instance_id = 0;
    api::Connection* main_connection = nullptr;
    api::SessionStateContext* session_state_context = nullptr;
    ProxyClient* proxy_client = nullptr;
    MessageHandlerExt* message_handler = nullptr;
};

// One client instance as an object of the kit's monitor service: every collection interval
// the service's thread takes a snapshot of the instance's counters.
class Monitor {
public:
    virtual ~Monitor() = default;
    virtual int32_t Init(const MonitorInitRecord& record) = 0;

    // Set by the context after Init when the instance has an FPGA channel; atomic because the
    // monitor thread may already be collecting.
    std::atomic<FpgaReplyCounters*> fpga_message_handler{nullptr};
    std::atomic<api::Connection*> fpga_connection{nullptr};
    bool is_enable_indicator = true;
    int32_t collect_interval_milli = 3000;
    int32_t instance_id = 0;
    api::Connection* main_connection = nullptr;
};

}  // namespace zovuv_ori
}  // namespace zor
