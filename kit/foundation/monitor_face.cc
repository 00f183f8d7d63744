/*
 * Forwards the public tuk interface to the monitor in tuk_impl, handing arguments and result codes
 * through unchanged. Options and channels cross the border as pointers, without a copy: options
 * are reinterpreted as the monitor's own type, which the compile-time checks below keep possible,
 * and channels are cast down to the class they were made as. The one piece of work done here is
 * the default interval of public options, read from the environment once and then shared by every
 * construction.
 */
#include "kit/foundation/monitor_face.h"

#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include <boost/lexical_cast.hpp>

#include "kit/foundation/monitor.h"

namespace tuk {

namespace {

// Separate from the constant of the same name in monitor.cc; a change has to be made in both, or
// public and internal options start from different defaults.
constexpr uint32_t kDefaultIntervalMilli = 3000;

// The public options are handed to the monitor as its own options: the two must agree field
// for field.
using Impl = tuk_impl::MonitorOps;
// Equal size and alignment alone are not enough: two fields could trade places and leave both the
// same. The checks on types and offsets that follow cover that.
static_assert(sizeof(MonitorOps) == sizeof(Impl) && alignof(MonitorOps) == alignof(Impl),
              "public and monitor options differ in size");
// Compares the fields by name, so a type changed in one struct only stops the build instead of
// letting the monitor read a field wrongly.
static_assert(
    std::is_same<decltype(MonitorOps::is_collection_indicator),
                 decltype(Impl::is_collection_indicator)>::value &&
        std::is_same<decltype(MonitorOps::collection_interval_milli),
                     decltype(Impl::collection_interval_milli)>::value &&
        std::is_same<decltype(MonitorOps::collector), decltype(Impl::collector)>::value &&
        std::is_same<decltype(MonitorOps::query_handler), decltype(Impl::query_handler)>::value,
    "public and monitor options differ in a field's type");
// Both are non-standard-layout only through boost::function; GCC lays them out the same way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(MonitorOps, is_collection_indicator) ==
                      offsetof(Impl, is_collection_indicator) &&
                  offsetof(MonitorOps, collection_interval_milli) ==
                      offsetof(Impl, collection_interval_milli) &&
                  offsetof(MonitorOps, collector) == offsetof(Impl, collector) &&
                  offsetof(MonitorOps, query_handler) == offsetof(Impl, query_handler),
              "public and monitor options differ in a field's place");
#pragma GCC diagnostic pop

// No copy is made: the monitor reads the caller's object in place. A null pointer stays null,
// which lets RegisterObject answer it with a null channel.
Impl* ToImpl(MonitorOps* ops) { return reinterpret_cast<Impl*>(ops); }

tuk_impl::EventChannel* ToImpl(EventChannel* channel) {
    // A downcast without a run-time check. It holds because the public class has a protected
    // constructor and RegisterObject returns the monitor's derived channel.
    return static_cast<tuk_impl::EventChannel*>(channel);
}

// The public options' own reading of the variable, apart from the monitor's: read once, when
// the first public options are made, with no log line for a bad value.
uint32_t IntervalFromEnvironment() {
    // Set by the first caller while others wait; changing the variable later in the process has no
    // effect.
    static const uint32_t interval = [] {
        const char* text = getenv("TUK_MONITOR_INTERVAL_MILLI");
        if (!text) return kDefaultIntervalMilli;
        try {
            // The text "500" gives 500; "5s" is no whole number, throws and ends in the default.
            return tuk_impl::ParseMonitorInterval(text);
        } catch (const boost::bad_lexical_cast&) {
            return kDefaultIntervalMilli;
        }
    }();
    return interval;
}

}  // namespace

MonitorOps::MonitorOps()
    : is_collection_indicator(false), collection_interval_milli(IntervalFromEnvironment()) {}

int EventChannel::PushEvent(const boost::property_tree::ptree& event) {
    // The cast selects the derived class's PushEvent, which hides this one; called without it, the
    // function would call itself.
    return ToImpl(this)->PushEvent(event);
}

int EventChannel::PushEvent(const EventFunctor& make_event) {
    return ToImpl(this)->PushEvent(make_event);
}

int EventChannel::PushEvent(EventFunction make_event, void* context) {
    return ToImpl(this)->PushEvent(make_event, context);
}

int Monitor::Start() { return tuk_impl::Monitor::Start(); }

int Monitor::Stop() { return tuk_impl::Monitor::Stop(); }

EventChannel* Monitor::RegisterObject(const std::string& class_name, const std::string& object_name,
                                      MonitorOps* ops, const std::string& unused1,
                                      const std::string& unused2) {
    // The result converts from the monitor's channel to its public base, the reverse of the cast
    // in ToImpl for channels. The monitor keeps the channel, so the caller must not delete it.
    return tuk_impl::Monitor::RegisterObject(class_name, object_name, ToImpl(ops), unused1,
                                             unused2);
}

int Monitor::UnregisterObject(const std::string& class_name, const std::string& object_name,
                              const std::string& unused1, const std::string& unused2) {
    return tuk_impl::Monitor::UnregisterObject(class_name, object_name, unused1, unused2);
}

int Monitor::PluginSinker(IMonitorSinker* sinker) {
    return tuk_impl::Monitor::PluginSinker(sinker);
}

int Monitor::PlugoutSinker(IMonitorSinker* sinker) {
    return tuk_impl::Monitor::PlugoutSinker(sinker);
}

int Monitor::SubmitRequest(IMonitorSinker::Type type, RequestFunction make_request, void* context) {
    // The context is passed as a bare pointer and used later on the monitor thread, so it must
    // outlive the request, not just this call.
    return tuk_impl::Monitor::SubmitRequest(type, make_request, context);
}

int Monitor::SubmitRequest(RequestFunction make_request, void* context) {
    return tuk_impl::Monitor::SubmitRequest(make_request, context);
}

int Monitor::SubmitRequest(IMonitorSinker::Type type, const RequestFunctor& make_request) {
    return tuk_impl::Monitor::SubmitRequest(type, make_request);
}

int Monitor::SubmitRequest(const RequestFunctor& make_request) {
    return tuk_impl::Monitor::SubmitRequest(make_request);
}

int Monitor::SubmitRequest(IMonitorSinker::Type type, uint64_t request_id, const std::string& url,
                           const boost::property_tree::ptree& input, int value) {
    return tuk_impl::Monitor::SubmitRequest(type, request_id, url, input, value);
}

int Monitor::SubmitRequest(uint64_t request_id, const std::string& url,
                           const boost::property_tree::ptree& input, int value) {
    return tuk_impl::Monitor::SubmitRequest(request_id, url, input, value);
}

int Monitor::ChangeCollectionInterval(const std::string& class_name, unsigned int milli) {
    return tuk_impl::Monitor::ChangeCollectionInterval(class_name, milli);
}

int Monitor::EnableCollection(const std::string& class_name, const std::string& object_name,
                              unsigned int on) {
    return tuk_impl::Monitor::EnableCollection(class_name, object_name, on);
}

}  // namespace tuk
