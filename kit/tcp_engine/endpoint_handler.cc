/*
 * Shares one heap-allocated counter among the copies of a handle; the handle whose decrement takes
 * it from 1 to 0 calls Close(0) on the endpoint. Destruction and assignment give up the old share
 * through Drop, which leaves a counter cell that reached 0 to its caller to free or refill. A null
 * counter marks a handle that owns no share.
 */
#include "kit/tcp_engine/endpoint_handler.h"

#include <utility>

#include "kit/tcp_engine/endpoint.h"

namespace tuk_impl {
namespace io_engine {

EndpointHandler::EndpointHandler(Endpoint* endpoint)
    : endpoint_(endpoint), count_(new std::atomic<int32_t>(1)) {}

EndpointHandler::EndpointHandler(const EndpointHandler& other)
    : endpoint_(other.endpoint_), count_(other.count_) {
    if (count_) count_->fetch_add(1, std::memory_order_relaxed);
}

EndpointHandler::EndpointHandler(EndpointHandler&& other) noexcept
    : endpoint_(other.endpoint_), count_(other.count_) {
    // The share moves over uncounted; `other` keeps its endpoint pointer, but its own Drop now
    // does nothing.
    other.count_ = nullptr;
}

EndpointHandler::~EndpointHandler() {
    if (Drop()) delete count_;
}

bool EndpointHandler::Drop() {
    // acq_rel: the closing handle sees every use made through the other copies.
    if (!count_ || count_->fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    if (endpoint_) endpoint_->Close(0);
    return true;
}

EndpointHandler& EndpointHandler::operator=(const EndpointHandler& other) {
    if (this == &other || count_ == other.count_) {
        endpoint_ = other.endpoint_;
        return *this;
    }
    if (other.count_) other.count_->fetch_add(1, std::memory_order_relaxed);
    if (Drop()) delete count_;
    endpoint_ = other.endpoint_;
    count_ = other.count_;
    return *this;
}

EndpointHandler& EndpointHandler::operator=(EndpointHandler&& other) noexcept {
    if (this == &other) return *this;
    if (Drop()) delete count_;
    endpoint_ = other.endpoint_;
    count_ = other.count_;
    other.count_ = nullptr;
    return *this;
}

EndpointHandler& EndpointHandler::operator=(Endpoint* endpoint) {
    if (Drop()) {
        // The count reached 0 here, so no other handle reads this cell and relaxed is enough.
        count_->store(1, std::memory_order_relaxed);
    } else {
        count_ = new std::atomic<int32_t>(1);
    }
    endpoint_ = endpoint;
    return *this;
}

}  // namespace io_engine
}  // namespace tuk_impl
