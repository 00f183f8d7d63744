/*
 * Builds and parses the reliable-UDP datagrams byte by byte, so the layout depends on neither
 * struct padding nor, for integers, the host's byte order. A control message starts as a zeroed
 * string of its type's size with the type at byte 0 and the connection id at byte 8; its builder
 * adds the remaining fields, and ParseControl reads them back from the same offsets. Data and lite
 * frames are a fixed header with the payload appended. An offset changed in a builder has to
 * change in its parser too.
 */
#include "tests/support/rudp_frames.h"

namespace zor_test {
namespace rudp {

namespace rudp_frames {

// Overwrites sizeof(T) bytes in place, lowest first: a uint16_t 0x1234 becomes 34 12. The string
// must already reach past `at + sizeof(T)`, since nothing here grows it.
template <typename T>
void Put(std::string* bytes, size_t at, T v) {
    for (size_t i = 0; i < sizeof(T); ++i) (*bytes)[at + i] = static_cast<char>(v >> (8 * i));
}

template <typename T>
T Get(const std::string& bytes, size_t at) {
    T v = 0;
    // The step through unsigned char matters where char is signed: a byte such as 0x88 would
    // otherwise be sign-extended and set all the higher bits of `v`.
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<T>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

// Addresses and ports keep their network byte order: their bytes go out as they are in memory.
void PutRaw32(std::string* bytes, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        (*bytes)[at + i] = static_cast<char>(reinterpret_cast<const unsigned char*>(&v)[i]);
}
void PutRaw16(std::string* bytes, size_t at, uint16_t v) {
    for (size_t i = 0; i < 2; ++i)
        (*bytes)[at + i] = static_cast<char>(reinterpret_cast<const unsigned char*>(&v)[i]);
}
uint32_t GetRaw32(const std::string& bytes, size_t at) {
    uint32_t v;
    for (size_t i = 0; i < 4; ++i) reinterpret_cast<unsigned char*>(&v)[i] = bytes[at + i];
    return v;
}
uint16_t GetRaw16(const std::string& bytes, size_t at) {
    uint16_t v;
    for (size_t i = 0; i < 2; ++i) reinterpret_cast<unsigned char*>(&v)[i] = bytes[at + i];
    return v;
}

// The full length of a control message, trailing padding included: a sync is 4 type + 4 zero + 8
// id + 4 address + 2 port + 2 zero = 24. Zero means there is no control layout for the type, which
// is also the answer for kDataType.
size_t ControlSize(uint32_t type) {
    switch (type) {
        case kSync:
        case kHeartbeat:
            return 24;
        case kClose:
            return 17;
        case kSyncAck:
            return 32;
        case kAck:
            return 20;
        default:
            return 0;
    }
}

// Bytes 4 to 7 and whatever the builders leave unwritten stay zero from the fill. `type` must be
// one that ControlSize knows, as the writes run up to byte 15.
std::string Control(uint32_t type, uint64_t conn_id) {
    std::string bytes(ControlSize(type), '\0');
    PutU32(&bytes, 0, type);
    PutU64(&bytes, 8, conn_id);
    return bytes;
}

}  // namespace rudp_frames

void PutU16(std::string* b, size_t at, uint16_t v) { rudp_frames::Put(b, at, v); }
void PutU32(std::string* b, size_t at, uint32_t v) { rudp_frames::Put(b, at, v); }
void PutU64(std::string* b, size_t at, uint64_t v) { rudp_frames::Put(b, at, v); }
uint16_t GetU16(const std::string& b, size_t at) { return rudp_frames::Get<uint16_t>(b, at); }
uint32_t GetU32(const std::string& b, size_t at) { return rudp_frames::Get<uint32_t>(b, at); }
uint64_t GetU64(const std::string& b, size_t at) { return rudp_frames::Get<uint64_t>(b, at); }

std::string SyncFrame(uint64_t conn_id, uint32_t data_ip, uint16_t data_port) {
    std::string b = rudp_frames::Control(kSync, conn_id);
    rudp_frames::PutRaw32(&b, 16, data_ip);
    rudp_frames::PutRaw16(&b, 20, data_port);
    return b;
}

std::string CloseFrame(uint64_t conn_id) { return rudp_frames::Control(kClose, conn_id); }

std::string SyncAckFrame(uint64_t conn_id, uint64_t peer_conn_id, uint32_t data_ip,
                         uint16_t data_port) {
    std::string b = rudp_frames::Control(kSyncAck, conn_id);
    PutU64(&b, 16, peer_conn_id);
    rudp_frames::PutRaw32(&b, 24, data_ip);
    rudp_frames::PutRaw16(&b, 28, data_port);
    return b;
}

std::string AckFrame(uint64_t conn_id, uint32_t seq) {
    std::string b = rudp_frames::Control(kAck, conn_id);
    PutU32(&b, 16, seq);
    return b;
}

std::string HeartbeatFrame(uint64_t conn_id, uint64_t sender_conn_id) {
    std::string b = rudp_frames::Control(kHeartbeat, conn_id);
    PutU64(&b, 16, sender_conn_id);
    return b;
}

bool ParseControl(const std::string& bytes, ControlMessage* out) {
    if (bytes.size() < 4) return false;
    const uint32_t type = GetU32(bytes, 0);
    const size_t size = rudp_frames::ControlSize(type);
    // Longer input is accepted and its tail ignored. The smallest layout is 17 bytes, so passing
    // this check also covers the id at bytes 8 to 15. `*out` is untouched on failure and reset on
    // success, so no field survives from an earlier parse.
    if (size == 0 || bytes.size() < size) return false;
    *out = ControlMessage();
    out->type = type;
    out->conn_id = GetU64(bytes, 8);
    if (type == kSync) {
        out->data_ip = rudp_frames::GetRaw32(bytes, 16);
        out->data_port = rudp_frames::GetRaw16(bytes, 20);
    } else if (type == kSyncAck) {
        out->peer_conn_id = GetU64(bytes, 16);
        out->data_ip = rudp_frames::GetRaw32(bytes, 24);
        out->data_port = rudp_frames::GetRaw16(bytes, 28);
    } else if (type == kAck) {
        out->seq = GetU32(bytes, 16);
    } else if (type == kHeartbeat) {
        out->sender_conn_id = GetU64(bytes, 16);
    }
    return true;
}

std::string DataFrame(uint64_t peer_conn_id, uint32_t frag_flag, uint32_t seq,
                      const std::string& payload, uint32_t frame_type) {
    std::string b(28, '\0');
    PutU32(&b, 0, frame_type);
    PutU64(&b, 8, peer_conn_id);
    PutU32(&b, 16, frag_flag);
    // The length counts the header: a payload of 2 bytes gives 30, sent as 1e 00 00 00.
    PutU32(&b, 20, static_cast<uint32_t>(payload.size() + 28));
    PutU32(&b, 24, seq);
    return b + payload;
}

std::string LiteFrame(uint64_t peer_conn_id, uint32_t seq, const std::string& payload) {
    std::string b(8, '\0');
    // The shift binds tighter than the or. An id of 0x123456789 is cut to 0x23456789, shifted to
    // 0x34567890 and tagged to 0x34567894.
    PutU32(&b, 0, static_cast<uint32_t>(peer_conn_id) << 4 | 4u);
    PutU32(&b, 4, seq);
    return b + payload;
}

// Checks the length alone: the type and msg_len are handed over as found, and the payload is
// whatever follows byte 28, whatever msg_len says. Exactly 28 bytes give an empty payload.
bool ParseDataFrame(const std::string& bytes, DataFrameView* out) {
    if (bytes.size() < 28) return false;
    out->frame_type = GetU32(bytes, 0);
    out->peer_conn_id = GetU64(bytes, 8);
    out->frag_flag = GetU32(bytes, 16);
    out->msg_len = GetU32(bytes, 20);
    out->seq = GetU32(bytes, 24);
    out->payload = bytes.substr(28);
    return true;
}

// The tag in the low four bits of lite_word is left for the caller to check.
bool ParseLiteFrame(const std::string& bytes, LiteFrameView* out) {
    if (bytes.size() < 8) return false;
    out->lite_word = GetU32(bytes, 0);
    out->seq = GetU32(bytes, 4);
    out->payload = bytes.substr(8);
    return true;
}

}  // namespace rudp
}  // namespace zor_test
