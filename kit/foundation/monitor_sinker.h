#pragma once

#include <cstdint>

#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/export.h"

namespace tuk {

// Output interface of the monitor service. Every call arrives on the monitor thread while it
// holds its registry lock, so an implementation must not call back into RegisterObject,
// UnregisterObject or PlugoutSinker. `data` is valid only during the call.
class ZOR_API IMonitorSinker {
public:
    enum Type : int32_t {
        kIndicator = 0,  // a class snapshot; sequence is the snapshot number
        kEvent = 1,      // an event; sequence is 0
        kQuery = 2,      // an answer to a request; sequence is the request id
    };

    virtual ~IMonitorSinker();
    virtual void Receive(Type type, uint64_t sequence, const boost::property_tree::ptree& data);
};

}  // namespace tuk

namespace tuk_impl {
using IMonitorSinker = tuk::IMonitorSinker;
}  // namespace tuk_impl
