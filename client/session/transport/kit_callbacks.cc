#include "client/session/transport/kit_callbacks.h"

#include <thread>

#include "client/session/transport/udp_connection_impl.h"

namespace zor {
namespace api {
namespace impl {
namespace {

// The handlers whose call the thread is making, if any.
thread_local const KitCallbacks* t_in_call = nullptr;

}  // namespace

// One engine call, counted for as long as it may use the connection.
class KitCallbacks::Call {
public:
    explicit Call(KitCallbacks* callbacks) : callbacks_(callbacks), previous_(t_in_call) {
        callbacks_->calls_.fetch_add(1, std::memory_order_seq_cst);
        owner_ = callbacks_->owner_.load(std::memory_order_seq_cst);
        t_in_call = callbacks_;
    }
    ~Call() {
        t_in_call = previous_;
        // Release: Detach's waiter sees everything this call did to the connection.
        callbacks_->calls_.fetch_sub(1, std::memory_order_release);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Null once the connection is gone: the call does nothing.
    UDPConnectionImpl* owner() const { return owner_; }

private:
    KitCallbacks* callbacks_;
    const KitCallbacks* previous_;
    UDPConnectionImpl* owner_;
};

void KitCallbacks::OnEvent(tuk::rudp::Endpoint* ep, tuk::rudp::Event* ev) {
    Call call(this);
    if (UDPConnectionImpl* owner = call.owner()) owner->OnEvent(ep, ev);
}

void KitCallbacks::OnConnect(tuk::rudp::Endpoint* ep, tuk::Property& props) {
    Call call(this);
    if (UDPConnectionImpl* owner = call.owner()) owner->OnConnect(ep, props);
}

void KitCallbacks::OnMessage(tuk::rudp::Endpoint* ep, void* data, int len) {
    Call call(this);
    if (UDPConnectionImpl* owner = call.owner()) owner->OnMessage(ep, data, len);
}

void KitCallbacks::Detach() {
    owner_.store(nullptr, std::memory_order_seq_cst);
    const int own = t_in_call == this ? 1 : 0;
    while (calls_.load(std::memory_order_seq_cst) > own) std::this_thread::yield();
}

}  // namespace impl
}  // namespace api
}  // namespace zor
