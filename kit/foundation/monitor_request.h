#pragma once

#include <cstdint>
#include <string>

#include <boost/function.hpp>
#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/monitor_sinker.h"

namespace tuk_impl {

// A request function fills the request (id, url, input tree, value) and returns true when it
// produced one. The function-object form has no context.
using RequestFunction = bool (*)(void* context, uint64_t& request_id, std::string& url,
                                 boost::property_tree::ptree& input, int& value);
using RequestFunctor = boost::function<bool(uint64_t& request_id, std::string& url,
                                            boost::property_tree::ptree& input, int& value)>;

// An event function fills the event tree and returns true when it produced one.
using EventFunction = bool (*)(void* context, boost::property_tree::ptree& event);
using EventFunctor = boost::function<bool(boost::property_tree::ptree& event)>;

// One record of the monitor's request queue. Heap copies in `payload` and `context` belong to
// the record: the monitor thread frees them after handling it, a producer whose push failed
// frees them itself.
struct MonitorRequest {
    enum Kind : int32_t {
        kFunctionObject = 0,   // payload: heap RequestFunctor (requests) or EventFunctor (events)
        kFunctionPointer = 1,  // payload: the function; context: its first argument
        kData = 2,             // payload: heap url (requests) or null; context: heap tree
    };

    IMonitorSinker::Type type;
    int32_t kind;
    int32_t value;
    uint64_t request_id;
    void* payload;
    void* context;
};
static_assert(sizeof(MonitorRequest) == 40, "the queue stride is 64");

// Frees the heap copies `request` owns and clears its pointers.
void ReleaseMonitorRequest(MonitorRequest& request);

}  // namespace tuk_impl
