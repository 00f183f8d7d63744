#pragma once

#include <cstdint>
#include <string>

#include <boost/function.hpp>
#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/monitor_face.h"
#include "kit/foundation/monitor_request.h"
#include "kit/foundation/monitor_sinker.h"

namespace tuk_impl {

class MPSCQueue;

// Options of one monitored object. The public options class has the same fields in the same
// order and is passed through unchanged.
struct MonitorOps {
    // Interval from TUK_MONITOR_INTERVAL_MILLI (looked up once per process), else 3000.
    MonitorOps();

    bool is_collection_indicator;
    uint32_t collection_interval_milli;
    boost::function<bool(boost::property_tree::ptree&)> collector;
    boost::function<bool(int value, const boost::property_tree::ptree& input,
                         boost::property_tree::ptree& result)>
        query_handler;
};

// Reads a TUK_MONITOR_INTERVAL_MILLI text: a decimal 32-bit signed integer, whose 32 bits
// become the interval ("-1" gives 4294967295). Throws boost::bad_lexical_cast otherwise.
uint32_t ParseMonitorInterval(const std::string& text);

// Posts events of one monitored object. They go to the current service: the one the object
// was registered with, or the one a restart put in its place. The public channel is this same
// object (an empty base at the same address).
class EventChannel : public tuk::EventChannel {
public:
    explicit EventChannel(MPSCQueue* queue) : queue_(queue) {}

    // 8 without a monitor service; else the queue's answer: 0 queued, 7 full, 5 gave up.
    int PushEvent(EventFunction make_event, void* context);
    int PushEvent(const EventFunctor& make_event);
    int PushEvent(const boost::property_tree::ptree& event);

    // The queue of the service the channel was made with.
    MPSCQueue* queue() const { return queue_; }

private:
    MPSCQueue* queue_;
};

// The process-wide monitor service. One thread, "tuk-monitor", collects class snapshots at
// their intervals and hands them, with answers to requests and events, to plugged sinkers.
class Monitor {
public:
    // Counted: the thread ends when Stop brings the count back to 0.
    static int Start();
    static int Stop();

    // Starts the service when there is none. Returns the object's channel (the first
    // registration's channel and options win; the class takes the latest interval), or null
    // when `ops` is null or no service could be made.
    static EventChannel* RegisterObject(const std::string& class_name,
                                        const std::string& object_name, MonitorOps* ops,
                                        const std::string& unused1, const std::string& unused2);
    // 0 removed; 1 removed from its class but missing from the name index; 8 no service, class
    // or object.
    static int UnregisterObject(const std::string& class_name, const std::string& object_name,
                                const std::string& unused1, const std::string& unused2);

    // 0 plugged in; 1 the monitor thread is not running; 8 no service or null sinker.
    static int PluginSinker(IMonitorSinker* sinker);
    // 0 removed, or the thread is not running (the sinker then stays); 1 not plugged in, no
    // service or null sinker.
    static int PlugoutSinker(IMonitorSinker* sinker);

    // Accepted and without effect: intervals and switches change through "cfg" requests.
    static int ChangeCollectionInterval(const std::string& class_name, uint32_t milli);
    static int EnableCollection(const std::string& class_name, const std::string& object_name,
                                uint32_t on);

    // Queue a request for the monitor thread; the forms without a type use kQuery. 8 without
    // a service, 6 for a request function with type kEvent, else the queue's 0 / 7 / 5.
    static int SubmitRequest(IMonitorSinker::Type type, RequestFunction make_request,
                             void* context);
    static int SubmitRequest(RequestFunction make_request, void* context);
    static int SubmitRequest(IMonitorSinker::Type type, const RequestFunctor& make_request);
    static int SubmitRequest(const RequestFunctor& make_request);
    static int SubmitRequest(IMonitorSinker::Type type, uint64_t request_id, const std::string& url,
                             const boost::property_tree::ptree& input, int value);
    static int SubmitRequest(uint64_t request_id, const std::string& url,
                             const boost::property_tree::ptree& input, int value);
};

}  // namespace tuk_impl
