#pragma once

#include <atomic>

#include "kit/foundation/property.h"
#include "kit/rudp_engine/handlers.h"

namespace zor {
namespace api {
namespace impl {

class UDPConnectionImpl;

// The three handlers a reliable-UDP connection gives the engine, forwarding to it. The engine
// may already be inside a delivery when the connection closes its endpoint, and may reach for
// a handler of a closing connection a moment later still, so the handlers cannot be the
// connection itself: on destruction the connection detaches this object, which waits for a
// call under way, and the engine wrapper keeps it until the engine is stopped.
class KitCallbacks final : public tuk::rudp::EventHandler,
                           public tuk::rudp::ConnectHandler,
                           public tuk::rudp::MessageHandler {
public:
    explicit KitCallbacks(UDPConnectionImpl* owner) : owner_(owner) {}
    KitCallbacks(const KitCallbacks&) = delete;
    KitCallbacks& operator=(const KitCallbacks&) = delete;

    void OnEvent(tuk::rudp::Endpoint* ep, tuk::rudp::Event* ev) override;
    void OnConnect(tuk::rudp::Endpoint* ep, tuk::Property& props) override;
    void OnMessage(tuk::rudp::Endpoint* ep, void* data, int len) override;

    // Stops forwarding and returns once no call is inside the connection, but for one the
    // calling thread makes itself (a handler that destroys its own connection from a callback).
    void Detach();

private:
    class Call;

    // Sequentially consistent both: a call counts itself then reads the owner, Detach clears
    // the owner then reads the count, so one of the two always sees the other.
    std::atomic<UDPConnectionImpl*> owner_;
    std::atomic<int> calls_{0};
};

}  // namespace impl
}  // namespace api
}  // namespace zor
