#pragma once

#include <mutex>
#include <set>

#include "kit/tcp_engine/face_types.h"

namespace tuk_impl {
namespace io_engine {

struct RegisterInfo {
    std::mutex mutex;
    std::set<const Endpoint*> endpoints;
};

// The process-wide record of live endpoint objects, so operations called with a stale
// pointer can refuse it.
class EndpointRegister {
public:
    // Created on first use, destroyed at exit.
    static RegisterInfo& GetInstance();
    static void RegisterEndpoint(const Endpoint* endpoint);
    static void UnregisterEndpoint(const Endpoint* endpoint);
    // 0 when registered, 1 when not.
    static int VerifyEndpoint(const Endpoint* endpoint);
};

}  // namespace io_engine
}  // namespace tuk_impl
