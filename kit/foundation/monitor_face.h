#pragma once

#include <cstdint>
#include <string>

#include <boost/function.hpp>
#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/export.h"
#include "kit/foundation/monitor_sinker.h"

// The monitor service as the kit's users see it: thin forwards to tuk_impl::Monitor.
namespace tuk {

// Options of one monitored object, field for field the monitor's own options, to which a
// pointer to it is passed on.
struct ZOR_API MonitorOps {
    // Not collecting, no functions; the interval from TUK_MONITOR_INTERVAL_MILLI as the first
    // construction in the process found it, else 3000. Writes no log.
    MonitorOps();

    bool is_collection_indicator;
    uint32_t collection_interval_milli;
    boost::function<bool(boost::property_tree::ptree&)> collector;
    boost::function<bool(int value, const boost::property_tree::ptree& input,
                         boost::property_tree::ptree& result)>
        query_handler;
};

// Posts the events of one monitored object. Made by Monitor::RegisterObject; the handle is the
// monitor's own channel object.
class ZOR_API EventChannel {
public:
    // An event function fills the event tree and returns true when it produced one.
    using EventFunction = bool (*)(void* context, boost::property_tree::ptree& event);
    using EventFunctor = boost::function<bool(boost::property_tree::ptree& event)>;

    // 8 without a monitor service; else 0 queued, 7 full, 5 gave up.
    int PushEvent(const boost::property_tree::ptree& event);
    int PushEvent(const EventFunctor& make_event);
    int PushEvent(EventFunction make_event, void* context);

protected:
    EventChannel() = default;
    ~EventChannel() = default;
};

class ZOR_API Monitor {
public:
    // A request function fills the request (id, url, input tree, value) and returns true when
    // it produced one.
    using RequestFunction = bool (*)(void* context, uint64_t& request_id, std::string& url,
                                     boost::property_tree::ptree& input, int& value);
    using RequestFunctor = boost::function<bool(uint64_t& request_id, std::string& url,
                                                boost::property_tree::ptree& input, int& value)>;

    static int Start();
    static int Stop();

    // The last two texts are passed on and not used.
    static EventChannel* RegisterObject(const std::string& class_name,
                                        const std::string& object_name, MonitorOps* ops,
                                        const std::string& unused1, const std::string& unused2);
    static int UnregisterObject(const std::string& class_name, const std::string& object_name,
                                const std::string& unused1, const std::string& unused2);

    // A sinker is called on the monitor thread with its registry locked: it must not call
    // RegisterObject, UnregisterObject or PlugoutSinker.
    static int PluginSinker(IMonitorSinker* sinker);
    static int PlugoutSinker(IMonitorSinker* sinker);

    // The forms without a type ask with kQuery.
    static int SubmitRequest(IMonitorSinker::Type type, RequestFunction make_request,
                             void* context);
    static int SubmitRequest(RequestFunction make_request, void* context);
    static int SubmitRequest(IMonitorSinker::Type type, const RequestFunctor& make_request);
    static int SubmitRequest(const RequestFunctor& make_request);
    static int SubmitRequest(IMonitorSinker::Type type, uint64_t request_id, const std::string& url,
                             const boost::property_tree::ptree& input, int value);
    static int SubmitRequest(uint64_t request_id, const std::string& url,
                             const boost::property_tree::ptree& input, int value);

    // 0; the monitor does nothing with them.
    static int ChangeCollectionInterval(const std::string& class_name, unsigned int milli);
    static int EnableCollection(const std::string& class_name, const std::string& object_name,
                                unsigned int on);
};

}  // namespace tuk
