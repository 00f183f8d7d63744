#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tuk_impl {
namespace rudp {

// Sizes of the reliable-UDP frames. A full data frame is an IPv4 packet of
// 1444 + 28 + 8 + 20 = 1500 bytes, the Ethernet MTU.
constexpr uint32_t kMaxFramePayload = 1444;
constexpr uint32_t kDataHeaderLen = 28;
constexpr uint32_t kLiteHeaderLen = 8;

// The first word of a frame on the data port. A data frame's is 4 and a warm-up frame's 5; a
// lite frame's is the low 28 bits of the receiver's connection id shifted left by 4, OR 4, so
// an id whose low 28 bits are 0 is never issued: its lite word would read as a data frame.
constexpr uint32_t kDataFrameType = 4;
constexpr uint32_t kWarmFrameType = 5;
constexpr uint64_t kLiteIdMask = 0x0FFFFFFF;
inline uint32_t LiteWord(uint64_t peer_conn_id) {
    return (static_cast<uint32_t>(peer_conn_id) << 4) | kDataFrameType;
}
inline bool IsLiteWord(uint32_t word) {
    return (word & 0xF) == kDataFrameType && word != kDataFrameType;
}

// Data-frame header fields, by offset.
constexpr uint32_t kFrameConnIdOffset = 8;
constexpr uint32_t kFrameFragOffset = 16;
constexpr uint32_t kFrameMsgLenOffset = 20;
constexpr uint32_t kFrameSeqOffset = 24;
constexpr uint32_t kLiteSeqOffset = 4;

// A transmit buffer: a 26-byte prefix, then a whole Ethernet frame, so that the ef_vi socket
// can hand the frame to the adapter unchanged. The engine and the application hold only the
// payload address and reach the rest at fixed distances back from it. The fields are
// unaligned: read them through this packed layout or memcpy, and `state` only through
// LoadState/StoreState/OrState.
struct __attribute__((packed)) pkt_buf {
    uint16_t frame_len;    // Ethernet frame: payload + 70 (data), payload + 50 (lite)
    uint32_t ip_sum_seed;  // partial IPv4 header checksum (ef_vi socket)
    uint64_t history;      // address of this buffer's HistoryMessage; 0 for heap buffers
    // ip_sum_seed of a heap buffer holds its payload capacity instead: the ef_vi socket never
    // sends heap buffers, and the send path checks lengths against it.
    uint32_t state;     // bits 0-15 index in the transmit area, 16-31 the flags below
    uint64_t dma_addr;  // adapter address of the frame (ef_vi socket)
    uint8_t eth_dst[6];
    uint8_t eth_src[6];
    uint16_t eth_type;
    uint8_t ip_header[16];
    uint32_t ip_dst;  // network order
    uint16_t udp_src_port;
    uint16_t udp_dst_port;  // network order
    uint16_t udp_len;       // network order
    uint16_t udp_check;
    // The reliable-UDP header follows at 68, the payload at 96 (data) or 76 (lite).
};
static_assert(offsetof(pkt_buf, ip_sum_seed) == 2);
static_assert(offsetof(pkt_buf, history) == 6);
static_assert(offsetof(pkt_buf, state) == 14);
static_assert(offsetof(pkt_buf, dma_addr) == 18);
static_assert(offsetof(pkt_buf, eth_dst) == 26);
static_assert(offsetof(pkt_buf, ip_header) == 40);
static_assert(offsetof(pkt_buf, ip_dst) == 56);
static_assert(offsetof(pkt_buf, udp_src_port) == 60);
static_assert(offsetof(pkt_buf, udp_dst_port) == 62);
static_assert(sizeof(pkt_buf) == 68);

constexpr uint32_t kPktRudpOffset = 68;
constexpr uint32_t kPktDataPayloadOffset = kPktRudpOffset + kDataHeaderLen;  // 96
constexpr uint32_t kPktLitePayloadOffset = kPktRudpOffset + kLiteHeaderLen;  // 76
constexpr uint32_t kPktDataSeqOffset = kPktRudpOffset + 24;                  // 92
constexpr uint32_t kPktLiteSeqOffset = kPktRudpOffset + 4;                   // 72
// frame_len = payload + this
constexpr uint32_t kDataFrameOverhead = 70;
constexpr uint32_t kLiteFrameOverhead = 50;
// Ethernet, IPv4 and UDP headers before the reliable-UDP header: frame_len minus this is the
// reliable-UDP header and payload.
constexpr uint32_t kPktLowerHeaders = 42;
// Room a buffer needs for the largest frame: 68 + 28 + 1444.
constexpr uint32_t kMinRingBufferSize = kPktDataPayloadOffset + kMaxFramePayload;  // 1540
// The largest reliable-UDP header with its payload, cleared when a buffer enters the ring.
constexpr uint32_t kPktRudpArea = kMinRingBufferSize - kPktRudpOffset;  // 1472

// State flags. Each two-bit group is tested as a whole; the first bit of it is the one set.
constexpr uint32_t kStateIndexMask = 0xFFFF;
constexpr uint32_t kStateReturned = 1u << 16;  // DeleteBuffer: given back by the application
constexpr uint32_t kStateReturnedMask = 3u << 16;
constexpr uint32_t kStateInPlace = 1u << 18;  // filled in place and sent; stays the app's
constexpr uint32_t kStateInPlaceMask = 3u << 18;
constexpr uint32_t kStateSent = 1u << 20;  // transmission complete
constexpr uint32_t kStateSentMask = 3u << 20;
constexpr uint32_t kStateHeapByCopy = 1u << 22;  // heap buffer sent by copy
constexpr uint32_t kStateHeapByCopyMask = 3u << 22;
constexpr uint32_t kStateSending = 1u << 24;  // transmission started
constexpr uint32_t kStateSendingMask = 3u << 24;
constexpr uint32_t kStateFromArea = 1u << 26;  // handed out from the transmit area
constexpr uint32_t kStateFromAreaMask = 3u << 26;
constexpr uint32_t kStateHeap = 1u << 28;  // heap buffer
constexpr uint32_t kStateHeapMask = 3u << 28;
constexpr uint32_t kStateWarm = 1u << 30;  // warm-up frame: never kept for retransmission
constexpr uint32_t kStateWarmMask = 3u << 30;
// A heap buffer's whole state word when it is handed out.
constexpr uint32_t kHeapBufState = kStateFromArea | kStateHeap;  // 0x14000000

// The state word is written by the buffer's current owner (the sending thread, the socket,
// the application giving it back) and read meanwhile by the data-copy thread, so it is never
// updated by two threads at once: a load and a store suffice, with no locked instruction at
// this unaligned offset. Release on store publishes the frame bytes written before it; acquire
// on load makes them visible to the reader.
inline uint32_t* StateWord(pkt_buf* b) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(b) + offsetof(pkt_buf, state));
}
inline uint32_t LoadState(pkt_buf* b) { return __atomic_load_n(StateWord(b), __ATOMIC_ACQUIRE); }
inline void StoreState(pkt_buf* b, uint32_t v) {
    __atomic_store_n(StateWord(b), v, __ATOMIC_RELEASE);
}
inline void OrState(pkt_buf* b, uint32_t bits) { StoreState(b, LoadState(b) | bits); }
inline void AndState(pkt_buf* b, uint32_t bits) { StoreState(b, LoadState(b) & bits); }

inline uint32_t PayloadOffset(bool lite) {
    return lite ? kPktLitePayloadOffset : kPktDataPayloadOffset;
}
inline pkt_buf* PktFromPayload(char* payload, bool lite) {
    return reinterpret_cast<pkt_buf*>(payload - PayloadOffset(lite));
}
inline char* PayloadOf(pkt_buf* b, bool lite) {
    return reinterpret_cast<char*>(b) + PayloadOffset(lite);
}
inline char* RudpHeaderOf(pkt_buf* b) { return reinterpret_cast<char*>(b) + kPktRudpOffset; }

// Heap buffers come from aligned_alloc; whoever takes one back (after removing it from the
// socket's private_bufs_) frees it here.
inline void FreeHeapBuf(char* payload, bool lite) { std::free(PktFromPayload(payload, lite)); }

// Kept with every transmitted reliable frame for retransmission.
struct HistoryMessage {
    uint64_t conn_id;   // the sender's own connection id
    uint16_t lite_len;  // lite: header + payload; data: 0
    // 1: numbered but not transmitted, held past the send limit (send_path.cc); the manager
    // thread sends it from the history as the acks come.
    uint16_t held;
    uint16_t peer_data_port;  // network order
    uint16_t unused1;
    uint32_t peer_data_ip;  // network order
    // When the frame left: the low 32 bits of the monotonic clock in µs, stamped by the send
    // path just before it sends, else by the data-copy thread as it records the frame (0 where
    // unknown).
    uint32_t recorded_us;
};
static_assert(offsetof(HistoryMessage, lite_len) == 8);
static_assert(offsetof(HistoryMessage, peer_data_port) == 12);
static_assert(offsetof(HistoryMessage, peer_data_ip) == 16);
static_assert(offsetof(HistoryMessage, recorded_us) == 20);
static_assert(sizeof(HistoryMessage) == 24);

// The data-copy queue entry that announces a handed-out transmit buffer.
struct DataCopy {
    uint32_t len;         // reliable-UDP header + payload
    uint32_t generation;  // the buffer's announcement number (TxBufMeta), in the padding
    uint64_t data;        // address of the reliable-UDP header (buffer + 68)
    HistoryMessage history;
};
static_assert(offsetof(DataCopy, generation) == 4);
static_assert(offsetof(DataCopy, data) == 8);
static_assert(offsetof(DataCopy, history) == 16);
static_assert(sizeof(DataCopy) == 40);

// What the socket keeps for each transmit-area buffer, by its index. The buffer's `history`
// points at `history` here, never into a queue slot: a slot is reused once its entry is
// taken, while the application may hold the buffer across any number of later hand-outs.
// `generation` counts the buffer's announcements; the data-copy thread follows an entry only
// while its number is the buffer's latest, so a buffer recycled at once and handed out again
// is never taken for its older self.
struct TxBufMeta {
    HistoryMessage history;
    std::atomic<uint32_t> generation{0};
    uint32_t unused = 0;
};
static_assert(sizeof(TxBufMeta) == 32);

// The buffer's link to its HistoryMessage. The socket sets it at every announcement while
// other threads may read it: both sides go through these. Release on store: the record is
// whole for whoever sees the link.
inline uint64_t* HistoryWord(pkt_buf* b) {
    return reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(b) + offsetof(pkt_buf, history));
}
inline HistoryMessage* LoadHistoryLink(pkt_buf* b) {
    return reinterpret_cast<HistoryMessage*>(__atomic_load_n(HistoryWord(b), __ATOMIC_ACQUIRE));
}
inline void StoreHistoryLink(pkt_buf* b, HistoryMessage* h) {
    __atomic_store_n(HistoryWord(b), reinterpret_cast<uint64_t>(h), __ATOMIC_RELEASE);
}

}  // namespace rudp
}  // namespace tuk_impl
