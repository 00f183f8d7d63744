#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tuk_impl {
namespace rudp {

// Control messages between two engines' control addresses: one UDP datagram each, integers in
// the host's little-endian order, IPv4 addresses and ports in network order exactly as the
// sockets use them. The id at offset 8 is the receiving engine's id of the connection, except
// in sync, where the receiver has none yet and it carries the sender's. Padding is zero.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "messages are laid out little-endian");

enum ControlType : uint32_t {
    kCtrlSync = 0,
    kCtrlClose = 1,
    kCtrlSyncAck = 2,
    kCtrlAck = 3,
    kCtrlData = 4,  // a data frame: never valid on the control address
    kCtrlHeartbeat = 5,
};

// Active side to passive side: opens a connection.
struct SyncMsg {
    uint32_t type = kCtrlSync;
    uint32_t pad0 = 0;
    uint64_t conn_id = 0;  // the sender's
    uint32_t data_ip = 0;  // the sender's data address
    uint16_t data_port = 0;
    uint16_t pad1 = 0;
};
static_assert(offsetof(SyncMsg, conn_id) == 8 && offsetof(SyncMsg, data_ip) == 16 &&
              offsetof(SyncMsg, data_port) == 20 && sizeof(SyncMsg) == 24);

// Either side: ends a connection. 17 bytes on the wire, one trailing zero byte.
struct CloseMsg {
    uint32_t type = kCtrlClose;
    uint32_t pad0 = 0;
    uint64_t conn_id = 0;  // the receiver's (the sender's peer_conn_id)
    uint8_t pad1 = 0;
};
static_assert(offsetof(CloseMsg, conn_id) == 8 && offsetof(CloseMsg, pad1) == 16);

// Passive side to active side: answers a sync.
struct SyncAckMsg {
    uint32_t type = kCtrlSyncAck;
    uint32_t pad0 = 0;
    uint64_t conn_id = 0;       // the receiver's, copied from the sync
    uint64_t peer_conn_id = 0;  // the sender's own
    uint32_t data_ip = 0;       // the sender's data address
    uint16_t data_port = 0;
    uint16_t pad1 = 0;
};
static_assert(offsetof(SyncAckMsg, peer_conn_id) == 16 && offsetof(SyncAckMsg, data_ip) == 24 &&
              offsetof(SyncAckMsg, data_port) == 28 && sizeof(SyncAckMsg) == 32);

// From the receiver of a data frame to its sender, for one sequence number. 20 bytes.
struct AckMsg {
    uint32_t type = kCtrlAck;
    uint32_t pad0 = 0;
    uint64_t conn_id = 0;  // the receiver's (the data sender's own)
    uint32_t seq = 0;
};
static_assert(offsetof(AckMsg, seq) == 16);

// Either side, while established.
struct HeartbeatMsg {
    uint32_t type = kCtrlHeartbeat;
    uint32_t pad0 = 0;
    uint64_t conn_id = 0;         // the receiver's
    uint64_t sender_conn_id = 0;  // the sender's own; not read
};
static_assert(offsetof(HeartbeatMsg, sender_conn_id) == 16 && sizeof(HeartbeatMsg) == 24);

// Bytes each message takes on the wire.
constexpr uint32_t kSyncLen = 24;
constexpr uint32_t kCloseLen = 17;
constexpr uint32_t kSyncAckLen = 32;
constexpr uint32_t kAckLen = 20;
constexpr uint32_t kHeartbeatLen = 24;

// The fewest bytes a received message of `type` needs for the fields the engine reads; 0 for
// a type that is not a control message (data frames included).
constexpr uint32_t ControlMinLength(uint32_t type) {
    switch (type) {
        case kCtrlSync:
            return kSyncLen;
        case kCtrlClose:
            return 16;  // the trailing byte is not read
        case kCtrlSyncAck:
            return kSyncAckLen;
        case kCtrlAck:
            return kAckLen;
        case kCtrlHeartbeat:
            return 16;  // the sender's id is not read
        default:
            return 0;
    }
}

// True when the datagram is a control message the engine acts on: a known type and at least
// the bytes its fields need. Anything else is dropped unread.
inline bool IsControlMessage(const char* data, uint32_t len) {
    if (!data || len < 4) return false;
    uint32_t type;
    std::memcpy(&type, data, sizeof type);
    const uint32_t need = ControlMinLength(type);
    return need != 0 && len >= need;
}

// The received bytes as message M; fields beyond `len` read as zero.
template <class M>
M ReadControl(const char* data, uint32_t len) {
    // Value-initialised: padding and fields past `len` read as zero.
    M m{};
    std::memcpy(static_cast<void*>(&m), data, len < sizeof m ? len : sizeof m);
    return m;
}

// Identifies the sender of a control message: (IPv4 << 16) | port, both as received.
inline uint64_t PeerAddrKey(uint32_t ip, uint16_t port) { return (uint64_t{ip} << 16) | port; }

}  // namespace rudp
}  // namespace tuk_impl
