#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "kit/foundation/property.h"
#include "kit/tcp_engine/endpoint.h"
#include "kit/tcp_engine/face_types.h"

namespace tuk_impl {
namespace verbs {
class ITcpEndpoint;
}

namespace io_engine {

struct EndpointHeader;
class AcceptHandler;

enum EndpointState : int32_t {
    kEpConnecting = 0,
    kEpEstablished = 1,
    kEpClosed = 2,    // by Close
    kEpShutdown = 3,  // by Shutdown or an error event
};

// The endpoint object a user holds, standing on a header. A singleton connection carries one
// object per connect request to its destination; all share the socket, queue and context.
// Not deleted through Endpoint: the engine recycles and frees it as a TcpEndpoint.
class TcpEndpoint final : public Endpoint {
public:
    // Registers the object in the endpoint register.
    explicit TcpEndpoint(EndpointHeader* on);
    // Unregisters it.
    ~TcpEndpoint();

    int Reconnect() override;
    int Reconnect(const std::string& ip, unsigned short port) override;

    // Set-up: transmit queue, receive message, membership, heartbeat timeout, handlers, token
    // bucket, property. 0, or 11 when no transmit queue could be made.
    int Init(const Property& p);
    // A connecting endpoint: also its bound socket. 0, 1 (no socket) or 11.
    int Init(const Property& p, EventHandler* event, ConnectHandler* connect);
    // An accepted socket. 0 or 11.
    int Init(const Property& p, EventHandler* event, verbs::ITcpEndpoint* accepted);
    // A further object on a singleton header; the caller holds the header's mutex.
    static TcpEndpoint* Duplicate(EndpointHeader* on, const Property& p, EventHandler* event,
                                  ConnectHandler* connect);
    // A socket on the engine's stack, bound to its local port; null with the error text set.
    verbs::ITcpEndpoint* CreateITcpEndpoint();

    // Connect completion of this object: 0 accepted, 1 refused (it was not connecting, or the
    // callback closed it).
    int OnConnect();
    // Connect completion of a connection: 0 when any object took it, else 1.
    static int OnConnect(EndpointHeader* on);
    int OnAccept(AcceptHandler* accept);
    // Completes the header from the merged property.
    void OnInitEnd();

    // Socket options present in `p` on the header's socket.
    int UpdateTcpProps(const Property& p);
    // kAll: every option, with defaults; else only those present. 0, or 1 when one was refused.
    template <bool kAll>
    static int UpdateTcpProps(verbs::ITcpEndpoint* socket, const Property& p);

    void OnEvent(Event* event);
    // Information: to every object still connecting or established.
    static void DeliverEvent(EndpointHeader* on, Event* event);
    // Warning: the same; 1 when no object is left open afterwards, else 0.
    static int DeliverWarnEvent(EndpointHeader* on, Event* event);
    // Error: closes the transmit queue and shuts each open object down, one event each.
    static void DeliverErrorEvent(EndpointHeader* on, Event* event);
    // Sends a heartbeat when the handler's period has passed; the control thread calls it
    // only while the transmit queue is empty.
    static void SendHeartbeatMsg(EndpointHeader* on);
    // Retires a finished header: queue, bucket, socket and port, receive message; then Reset.
    static void Exit(EndpointHeader* on);
    // Hands the object to the engine's recycling.
    static void Destroy(TcpEndpoint* endpoint);
    // Waits out a connect or event callback of this object under way, so its handlers may go
    // once Close returns; at once inside any such callback, which must not wait for itself.
    void AwaitCallbacks();

    EndpointHeader* hdr() const { return header.load(std::memory_order_acquire); }

    int32_t sub_index = 0;  // 1-based position among the header's objects
    void* private_ctx = nullptr;
    // Repointed to the engine's blank header when the object is recycled.
    std::atomic<EndpointHeader*> header;
    Property property;  // connect or accept property, overwritten by the callback's
    std::atomic<int32_t> state{kEpConnecting};
    // 1, plus one per callback or operation under way; destroyed only back at 1.
    std::atomic<int32_t> use_count{1};
    std::atomic<EventHandler*> event_handler{nullptr};
    ConnectHandler* connect_handler = nullptr;
    // Connect and event callbacks of this object under way.
    std::atomic<int32_t> callbacks_in_call{0};

private:
    // Waits until the old connection's two sides are released (or the object is closed).
    void AwaitTeardown();
};

}  // namespace io_engine
}  // namespace tuk_impl
