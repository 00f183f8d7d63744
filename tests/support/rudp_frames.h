#pragma once

#include <cstdint>
#include <string>

// Reliable-UDP datagrams written by hand from the protocol's field tables, for tests that
// play the peer engine. Integers are little-endian; IPv4 addresses and ports are taken and
// given in network order, exactly as they travel.
namespace zor_test {
namespace rudp {

enum ControlType : uint32_t {
    kSync = 0,
    kClose = 1,
    kSyncAck = 2,
    kAck = 3,
    kDataType = 4,
    kHeartbeat = 5,
};

// Control messages. `conn_id` is the receiver's id of the connection, except in sync, where it
// is the sender's own.
std::string SyncFrame(uint64_t conn_id, uint32_t data_ip, uint16_t data_port);  // 24 bytes
std::string CloseFrame(uint64_t conn_id);                                       // 17 bytes
std::string SyncAckFrame(uint64_t conn_id, uint64_t peer_conn_id, uint32_t data_ip,
                         uint16_t data_port);                           // 32 bytes
std::string AckFrame(uint64_t conn_id, uint32_t seq);                   // 20 bytes
std::string HeartbeatFrame(uint64_t conn_id, uint64_t sender_conn_id);  // 24 bytes

struct ControlMessage {
    uint32_t type = 0;
    uint64_t conn_id = 0;
    uint64_t peer_conn_id = 0;    // sync_ack
    uint64_t sender_conn_id = 0;  // heartbeat
    uint32_t data_ip = 0;         // sync, sync_ack
    uint16_t data_port = 0;       // sync, sync_ack
    uint32_t seq = 0;             // ack
};
// False for an unknown type or bytes shorter than the type's layout.
bool ParseControl(const std::string& bytes, ControlMessage* out);

// Data frame: 28-byte header (type 4, reserved word 0, peer_conn_id, frag_flag, msg_len =
// payload + 28, seq), then the payload. A warm-up frame has type 5.
std::string DataFrame(uint64_t peer_conn_id, uint32_t frag_flag, uint32_t seq,
                      const std::string& payload, uint32_t frame_type = kDataType);
// Lite frame: ((low 32 bits of peer_conn_id) << 4 | 4) and seq, then the payload.
std::string LiteFrame(uint64_t peer_conn_id, uint32_t seq, const std::string& payload);

struct DataFrameView {
    uint32_t frame_type = 0;
    uint64_t peer_conn_id = 0;
    uint32_t frag_flag = 0;
    uint32_t msg_len = 0;
    uint32_t seq = 0;
    std::string payload;
};
// False when shorter than the header.
bool ParseDataFrame(const std::string& bytes, DataFrameView* out);

struct LiteFrameView {
    uint32_t lite_word = 0;
    uint32_t seq = 0;
    std::string payload;
};
bool ParseLiteFrame(const std::string& bytes, LiteFrameView* out);

// Little-endian reads and writes at an offset.
void PutU16(std::string* bytes, size_t at, uint16_t v);
void PutU32(std::string* bytes, size_t at, uint32_t v);
void PutU64(std::string* bytes, size_t at, uint64_t v);
uint16_t GetU16(const std::string& bytes, size_t at);
uint32_t GetU32(const std::string& bytes, size_t at);
uint64_t GetU64(const std::string& bytes, size_t at);

}  // namespace rudp
}  // namespace zor_test
