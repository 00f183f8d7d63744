#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "kit/foundation/property.h"
#include "kit/foundation/variant_queue.h"
#include "kit/tcp_engine/handlers.h"
#include "kit/tcp_engine/tcp_engine.h"
#include "kit/tcp_engine/tx_message_pool.h"

namespace tuk_impl {
namespace verbs {
class ITcpStack;
class ITcpEndpoint;
}  // namespace verbs

namespace io_engine {

class DriveEngine;
class LocalPorts;
class TcpAcceptor;
class TcpEndpoint;
struct EndpointHeader;

// C, the endpoint capacity: "MaxConnections" (8192) rounded up to a power of two, at least 2.
// Every per-engine queue of headers and endpoints is this long.
uint32_t EndpointCapacity(const Property& p);

// The engine base: its name, its handlers and its transmit pool.
class IoEngineBase : public TcpEngine {
public:
    // Builds the transmit pool.
    IoEngineBase() = default;
    // Exit, then the pool goes with the object.
    ~IoEngineBase() { Exit(); }
    IoEngineBase(const IoEngineBase&) = delete;
    IoEngineBase& operator=(const IoEngineBase&) = delete;

    // Exit, then "Name", the handler pointers ("EventHandler", "AcceptHandler",
    // "ConnectHandler", "PreSendHandler", "PreRecvHandler"; null when absent) and the blank
    // handlers. Returns 0.
    int Init(const Property& p);
    // Deletes the blank handlers and clears the handler pointers; safe to repeat.
    void Exit();

    std::string name;
    uint32_t ref_count = 1;  // Create calls of a named engine not yet matched by Destroy
    EventHandler* default_event_handler = nullptr;
    AcceptHandler* default_accept_handler = nullptr;
    ConnectHandler* default_connect_handler = nullptr;
    TxMessagePool tx_message_pool;
    void* pre_send_handler = nullptr;
    void* pre_recv_handler = nullptr;
    EventHandler* blank_event_handler = nullptr;
    AcceptHandler* blank_accept_handler = nullptr;
    DecodeTemplate* blank_decode_template = nullptr;
    MessageHandler* blank_message_handler = nullptr;
    HeartbeatHandler* blank_heartbeat_handler = nullptr;
};

// One TCP engine: its socket stack, endpoint headers, actors and registries.
class TcpEngineImpl : public IoEngineBase {
public:
    using HeaderQueue =
        variant::QueueBase<EndpointHeader*, variant::VariantQueueHeader, variant::MPMCQueue>;
    using RecycleQueue =
        variant::QueueBase<TcpEndpoint*, variant::VariantQueueHeader, variant::MPMCQueue>;
    struct DestinationHash {
        size_t operator()(const std::pair<std::string, uint16_t>& d) const {
            return std::hash<std::string>()(d.first) * 31 + d.second;
        }
    };

    TcpEngineImpl();
    ~TcpEngineImpl();
    // Set once it holds the rate control (CreateTcpEngine), whose worker it lets go with it.
    bool holds_rate_control = false;
    TcpEngineImpl(const TcpEngineImpl&) = delete;
    TcpEngineImpl& operator=(const TcpEngineImpl&) = delete;

    // Stack for "MessageIp", base, queues and headers, optional local port pool, low-latency
    // flags, blank header, then the drive engine with every thread. 0; 1 when the stack or
    // the base cannot be made (or memory is short); else the drive engine's result.
    int Init(const Property& p);
    // Releases what Init built; safe on a partly built or released engine.
    void Exit();

    // The connect and accept entries; null with the error text set.
    TcpEndpoint* ToConnect(const Property& p);
    TcpAcceptor* ToAccept(const Property& p);

    // A free header with a new endpoint object on it; null when all C are in use.
    TcpEndpoint* CreateEndpoint();
    // The same, set up for a connect (socket bound) or for an accepted socket.
    TcpEndpoint* CreateEndpoint(const Property& p, EventHandler* event, ConnectHandler* connect);
    TcpEndpoint* CreateEndpoint(const Property& p, EventHandler* event,
                                verbs::ITcpEndpoint* accepted);
    TcpAcceptor* CreateAcceptor(const Property& p, EventHandler* event, AcceptHandler* accept);
    // Undoes an endpoint whose set-up failed: the object is recycled, the header freed.
    void DestroyCreatingEndpoint(TcpEndpoint* endpoint);
    void RegisterEndpoint(EndpointHeader* header);
    void UnregisterEndpoint(EndpointHeader* header);

    // Parks a destroyed endpoint object: it points at the blank header from now on and waits in
    // the recycle queue until C later objects have been destroyed, or until Exit.
    void RecycleEndpoint(TcpEndpoint* endpoint);
    // Stops callbacks for a header: closes its transmit queue, installs the blank handlers and
    // waits until no receive actor still runs the old ones.
    void UninstallHandler(EndpointHeader* header);
    // Queues a closed endpoint object for deletion on the control thread.
    void ToCloseEndpoint(TcpEndpoint* endpoint);
    // Forgets an acceptor's port.
    void ToCloseAcceptor(TcpAcceptor* acceptor);
    // Control thread: one closed endpoint object. 0 when it is gone, 1 to be asked again.
    int DestroyEndpoint(TcpEndpoint* endpoint);
    // Control thread: retires a finished header and frees it.
    void DestroyEndpoint(EndpointHeader* header);
    // Control thread: a header whose connect did not complete, with every object on it.
    void DestroyInproEndpoint(EndpointHeader* header, const std::string& remote_ip,
                              uint16_t remote_port);
    void CollectIndicator(std::string& out);

    verbs::ITcpStack* stack = nullptr;
    DriveEngine* drive_engine = nullptr;
    EndpointHeader* header_array = nullptr;
    RecycleQueue* recycle_queue = nullptr;     // "recycle endpoints queue"
    HeaderQueue* free_header_queue = nullptr;  // "endpoint header queue"
    uint8_t tx_low_latency = 0xFF;             // 0xFF unset, 0 off, 1 on
    uint8_t rx_low_latency = 0xFF;
    uint32_t rx_block_size = 8192;
    // "MaxMessageLength": the longest message a peer may announce; a longer one ends its
    // connection before any memory is set aside for it. 0 takes the default.
    static constexpr uint32_t kDefaultMaxMessageLength = 64u << 20;
    uint32_t max_message_length = kDefaultMaxMessageLength;
    uint32_t capacity = 0;  // C
    LocalPorts* local_ports = nullptr;
    EndpointHeader* blank_header = nullptr;
    std::mutex singleton_mutex;
    std::unordered_map<std::pair<std::string, uint16_t>, EndpointHeader*, DestinationHash>
        singleton_map;
    std::mutex acceptor_mutex;
    std::unordered_map<uint16_t, TcpAcceptor*> acceptor_map;
    std::mutex registry_mutex;
    std::unordered_set<EndpointHeader*> registered_headers;
};

// Builds and initialises one engine outside the registry; null when Init fails.
TcpEngineImpl* CreateTcpEngine(const Property& p);

}  // namespace io_engine
}  // namespace tuk_impl
