#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "kit/rudp_engine/handlers.h"
#include "kit/rudp_engine/rw_lock.h"

namespace tuk_impl {
namespace rudp {

class IUdpSocket;
struct EndpointImpl;

// The connection table: a connection's record stands in the first slot from its home slot
// (its id AND kConnTableMask) that was empty or held a record not in use when it was built.
constexpr uint32_t kConnTableSize = 131072;
constexpr uint64_t kConnTableMask = kConnTableSize - 1;
// Frames received ahead of order wait here, indexed by sequence number AND kReorderMask.
constexpr uint32_t kReorderRingSize = 8192;
constexpr uint32_t kReorderMask = kReorderRingSize - 1;
// Fragments are joined into one message of at most this many bytes.
constexpr uint32_t kReassemblyBufSize = 1048576;

enum ConnState : uint32_t {
    kConnNone = 0,
    kSyncSend = 1,  // Connect built it and posted the connect command
    // Made once the peer of an answered sync showed it got the answer (a heartbeat or a data
    // frame); until then the sync holds only a half-open entry. Left when the accept handler
    // has it.
    kSyncRecv = 2,
    kEstablished = 3,
    kClosed = 4,
    // Closed by the application while frames it sent were not all acknowledged: they are
    // still resent and their acks taken, for at most the heartbeat timeout, before the close
    // message goes out.
    kClosing = 5,
};

// One connection's record. Never freed while its engine exists: endpoints the application
// holds may still point to it after it was destroyed (then not in use, conn_id 0). Destroyed
// records are reused for new connections, so their number follows the peak of live connections
// (a few hundred bytes each); a record stands in one table slot at a time.
// Ids are never issued twice, so conn_id is the record's generation: whoever reaches a record
// without the table (a sender through its endpoint) reads conn_id, then what it needs, then
// conn_id again, and trusts what it read only when both equal its own id.
struct alignas(64) Connection {
    RWLock<short> lock;
    // Users that found the connection by id and have not yet released it; destroy refuses
    // while it is not 0.
    std::atomic<uint8_t> ref_count{0};
    uint8_t in_use = 0;
    uint8_t first_heartbeat = 0;
    // When set, destroy raises EventEpClosed; Close with reason 1 clears it. Written by the
    // closing thread and read by destroy: through __atomic builtins.
    uint8_t notify_closed = 0;
    // Set once the application was handed the endpoint (Connect returned it, or the accept
    // handler's OnConnect got it). An endpoint never handed out goes with its connection.
    uint8_t app_knows = 0;
    // Made from a peer's completed handshake: its entry in the peer-connection map goes with it.
    uint8_t passive = 0;
    // Counted among the engine's established connections until destroyed.
    uint8_t counted = 0;
    // A data frame came for the answered, not yet accepted connection: the receive thread
    // keeps it and asks the manager thread to accept the connection. Written by the receive
    // thread, read by the manager thread.
    std::atomic<uint8_t> peer_seen{0};
    // Odd while the receive thread is in a turn on this record (frames found for it, perhaps
    // delivered). Written by the receive thread alone and never reset, so it runs on across
    // the record's connections: a peer's close that saw it odd holds its end of stream until
    // it changes.
    std::atomic<uint32_t> recv_turn{0};
    // When the receive thread last took a frame of this connection new to it from the data
    // socket (a data frame, lite frame or resend; not a copy of one it has), at the coarse
    // clock: the peer's sign of life beside last_heard_ns, written here alone so the two
    // threads never share the line for it.
    std::atomic<uint64_t> last_data_ns{0};
    // Senders read state and conn_id without the lock to refuse a destroyed or reused record.
    std::atomic<uint32_t> state{kConnNone};
    uint64_t peer_conn_id = 0;
    std::atomic<uint64_t> conn_id{0};  // 0 when not in use
    uint32_t peer_ip = 0;              // peer control address, network order
    uint16_t peer_ctrl_port = 0;       // network order
    EndpointImpl* endpoint = nullptr;
    IUdpSocket* ctrl_socket = nullptr;
    IUdpSocket* data_socket = nullptr;
    IUdpSocket* ack_socket = nullptr;
    tuk::rudp::ConnectHandler* connect_handler = nullptr;
    tuk::rudp::EventHandler* event_handler = nullptr;
    // The receive thread's buffers, held only while they hold something (records are many, and
    // closed ones live on for the close messages): kReorderRingSize slots while frames wait
    // ahead of order (reorder_held of them), and the reassembly buffer while a message is being
    // joined. Both come from the engine's spares on the receive thread and go back to them when
    // empty; one a destroyed record still held is freed with it.
    char** reorder_ring = nullptr;
    uint32_t reorder_held = 0;
    char* reassembly_buf = nullptr;
    uint32_t reassembly_len = 0;
    // Set when a message outgrew reassembly_buf: its remaining fragments are dropped, up to
    // and including its last one. Receive thread only.
    uint8_t reassembly_dropping = 0;
    tuk::rudp::MessageHandler* message_handler = nullptr;
    // When the manager thread last took a control message of the peer (heartbeat or ack),
    // CLOCK_MONOTONIC (an ack at the coarse clock); set at establishment. With last_data_ns it
    // tells how long the peer has been silent (LastHeard); read by the application's close
    // (LastHeardNs): __atomic builtins.
    uint64_t last_heard_ns = 0;
    // Silence from the peer after which the connection counts as lost, µs: the engine's
    // HeartbeatTimeoutMicro, or what the connect gave under the same key. Written before the
    // connection is found by the threads that read it.
    uint64_t heartbeat_timeout_us = 0;
    // The table slot the record was placed in; written by its builder.
    uint32_t slot = 0;
};

// The peer's last sign of life: any datagram of it either thread took.
inline uint64_t LastHeard(const Connection* c) {
    const uint64_t control = __atomic_load_n(&c->last_heard_ns, __ATOMIC_RELAXED);
    const uint64_t data = c->last_data_ns.load(std::memory_order_acquire);
    return control > data ? control : data;
}

// Early frames wait in the reorder ring as std::malloc'd copies until delivered; whatever a
// connection still held when it went (frames, the ring, a message half joined) is freed here,
// by whoever destroys it: no reference is held then, so the receive thread is not using them.
inline void FreeReceiveBuffers(Connection* c) {
    if (c->reorder_ring) {
        for (uint32_t i = 0; i < kReorderRingSize; ++i) std::free(c->reorder_ring[i]);
        std::free(c->reorder_ring);
        c->reorder_ring = nullptr;
    }
    c->reorder_held = 0;
    std::free(c->reassembly_buf);
    c->reassembly_buf = nullptr;
    c->reassembly_len = 0;
    c->reassembly_dropping = 0;
}

}  // namespace rudp
}  // namespace tuk_impl
