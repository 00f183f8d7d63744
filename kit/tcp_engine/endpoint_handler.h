#pragma once

#include <atomic>
#include <cstdint>

#include "kit/tcp_engine/face_types.h"

namespace tuk_impl {
namespace io_engine {

// A counted handle to an endpoint: copies share one count, and the handle that drops it to 0
// closes the endpoint (reason 0). A moved-from handle holds no count and drops nothing.
class EndpointHandler {
public:
    EndpointHandler() = default;
    // Starts a count of 1.
    EndpointHandler(Endpoint* endpoint);  // NOLINT: a handle converts from its pointer
    EndpointHandler(const EndpointHandler& other);
    EndpointHandler(EndpointHandler&& other) noexcept;
    ~EndpointHandler();
    EndpointHandler& operator=(const EndpointHandler& other);
    EndpointHandler& operator=(EndpointHandler&& other) noexcept;
    // Drops the old endpoint, then holds this one with a count of 1 (reusing the old count
    // cell when it reached 0).
    EndpointHandler& operator=(Endpoint* endpoint);

    Endpoint* get() const { return endpoint_; }
    Endpoint* operator->() const { return endpoint_; }

    friend bool operator==(const EndpointHandler& a, const EndpointHandler& b) {
        return a.endpoint_ == b.endpoint_;
    }
    friend bool operator!=(const EndpointHandler& a, const EndpointHandler& b) {
        return a.endpoint_ != b.endpoint_;
    }
    friend bool operator==(const EndpointHandler& a, const Endpoint* b) { return a.endpoint_ == b; }
    friend bool operator!=(const EndpointHandler& a, const Endpoint* b) { return a.endpoint_ != b; }

private:
    // Drops this handle's share and closes at 0. True when the count reached 0; the cell is
    // then left for the caller, which frees or reuses it.
    bool Drop();

    Endpoint* endpoint_ = nullptr;
    std::atomic<int32_t>* count_ = nullptr;
};

}  // namespace io_engine
}  // namespace tuk_impl
