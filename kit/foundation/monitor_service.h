#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "kit/foundation/monitor.h"
#include "kit/foundation/monitor_request.h"

namespace tuk_impl {

class MPSCQueue;
struct ObjectNode;
struct ClassNode;

using ClassTable = std::map<std::string, ClassNode>;

struct ClassNode {
    explicit ClassNode(boost::asio::io_context& io) : timer(io) {}

    bool enabled = false;
    uint32_t collection_interval_milli = 0;
    boost::asio::steady_timer timer;
    std::map<std::string, ObjectNode*> objects;
};

struct ObjectNode {
    ObjectNode(const MonitorOps& options, MPSCQueue* queue) : ops(options), channel(queue) {}

    MonitorOps ops;
    EventChannel channel;
    ClassTable* children = nullptr;  // hierarchical requests; nothing fills it
};

// The monitor's state. Everything below the registry mutex is touched only with it held; the
// monitor thread holds it for whole passes and lets go only while idle.
class MonitorService {
public:
    MonitorService();
    virtual ~MonitorService();
    MonitorService(const MonitorService&) = delete;
    MonitorService& operator=(const MonitorService&) = delete;

    // Releases the lock for 200 microseconds.
    virtual void ExIdle(boost::unique_lock<boost::mutex>& lock);

    void MonitorMain();
    // Runs at most one ready handler without blocking; true when one ran.
    bool RunIoService();
    // Arms the class timer one class interval from now.
    void SetupTimer(const std::string* class_name, ClassNode* node);
    void DoIndicatorCollection(const boost::system::error_code& error,
                               const std::string* class_name, ClassNode* node);
    // Handles one queued request or event and delivers its answer.
    void HandleRequest(MonitorRequest& request);
    // Answers a "heir", "flat" or "cfg" url. False when the url is not understood.
    bool ProcessRequest(const std::string& url, int value, const boost::property_tree::ptree& input,
                        boost::property_tree::ptree& answer);

    // Plug-in and plug-out mailboxes, taken in the idle step.
    void TakeMailboxes();

    std::atomic<bool> running{false};
    MPSCQueue* request_queue = nullptr;
    boost::thread thread;
    std::atomic<uint64_t> indicator_sequence{0};
    std::atomic<IMonitorSinker*> last_plugged_sinker{nullptr};
    std::atomic<IMonitorSinker*> pending_plugin_sinker{nullptr};
    std::atomic<IMonitorSinker*> pending_plugout_sinker{nullptr};
    std::atomic<bool> plugout_done{false};
    std::atomic<bool> plugout_not_found{false};
    std::vector<IMonitorSinker*> sinkers;
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    boost::system::error_code poll_error;
    boost::property_tree::ptree snapshot;
    std::vector<std::string> url_parts;
    std::vector<std::string> arg_parts;
    std::vector<std::string> item_parts;
    boost::mutex registry_mutex;
    boost::mutex plugin_mutex;
    ClassTable classes;
    std::map<std::string, std::map<std::string, ObjectNode*>> objects_by_name;
    std::atomic<uint64_t> invalid_query_count{0};
    std::atomic<uint64_t> invalid_event_count{0};
    std::atomic<uint64_t> delivery_failure_count{0};
    std::atomic<uint64_t> loop_failure_count{0};

    // Plug-outs in progress (0 or 1); under the registry mutex.
    uint32_t plugout_gate = 0;
    // Request handling scratch, emptied before each record.
    boost::property_tree::ptree request_output;
    boost::property_tree::ptree request_input;
    std::string request_url;
    // Every object node ever made; unregistered nodes stay so handed-out channels stay valid.
    std::vector<std::unique_ptr<ObjectNode>> object_store;

private:
    void Deliver(IMonitorSinker::Type type, uint64_t id, const boost::property_tree::ptree& tree,
                 bool handled);
};

// The running service; null until the first start, then never cleared.
extern std::atomic<MonitorService*> g_monitor_service;

// Debug log of the monitor: opened at most once per process, by the first start, when
// TUK_MONITOR_DEBUG_LOG_DIR is set. Writing without a log does nothing.
void OpenMonitorDebugLog();
void MonitorDebugLog(const char* function, int line, const std::string& message);
// "@ " + local time with microseconds + " " + function + " " + line + " | " + message.
std::string FormatMonitorDebugLine(const char* function, int line, const std::string& message);
// Diagnostic text of the exception being handled.
std::string MonitorDiagnostic();

}  // namespace tuk_impl
