// The endpoint's sends and its Close, on application threads.
//
// A message becomes one data frame, or fragments of at most 1444 bytes, each numbered by the
// data socket as it leaves. The common path copies the payload once into a transmit buffer
// whose headers it fills; a buffer from NewBuffer is sent without a copy, in place (it stays
// the application's) or handed over (zero-copy sends). Every reliable frame reaches the
// history for retransmission through the data-copy thread, off this path.
//
// A deep window may accept far more frames than the peer takes beyond the first it misses (its
// reorder window) or its socket holds: a frame that would lie send_limit or more past the
// oldest unacknowledged one, or that follows a frame still held, is numbered and copied to the
// history but not transmitted; the manager thread sends it from there as the acks come. The
// call answers 0 all the same: what it accepted reaches the peer.
#include "kit/rudp_engine/send_path.h"

#include <arpa/inet.h>
#include <immintrin.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <boost/thread/thread.hpp>

#include "kit/rudp_engine/command.h"
#include "kit/rudp_engine/connection.h"
#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/engine_clock.h"
#include "kit/rudp_engine/error_info.h"
#include "kit/rudp_engine/pkt_buf.h"
#include "kit/rudp_engine/rudp_log.h"
#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {

using log::kError;
using log::kInfo;
using log::kWarn;

namespace {

// The receiver joins fragments in a buffer of this size: a longer message could never arrive.
constexpr uint32_t kMaxMessageLen = kReassemblyBufSize;
// Engine buffers with these bits are sent by copy all the same: heap buffers, and heap
// buffers already on their way by copy.
constexpr uint32_t kRefusedMask = kStateHeapByCopyMask | kStateHeapMask;  // 0x30c00000
// The UDP length is the payload plus these.
constexpr uint32_t kDataUdpOverhead = 8 + kDataHeaderLen;
constexpr uint32_t kLiteUdpOverhead = 8 + kLiteHeaderLen;
constexpr uint32_t kWarmPayload = 64;
// Spins before a waiting sender starts to sleep between looks.
constexpr int kWaitSpins = 1000;

const char kReusedText[] = "Connection was reused, the endpoint's connect id not equal connect id.";
const char kNotEstablishedText[] = "connection status is not Established";
const char kWouldBlockText[] = "Send Wouldblock,please increase the ThresholdNum or check code.";
const char kNoBufferText[] = "no transmit buffer for the frame";

void LockSend(EndpointImpl* ep) {
    while (ep->send_lock.exchange(1, std::memory_order_acquire) != 0) {
    }
}
void UnlockSend(EndpointImpl* ep) { ep->send_lock.store(0, std::memory_order_release); }

// The peer's data address and the slot for its MAC behind it, as the socket reads them.
struct PeerDataAddress {
    sockaddr_in addr;
    uint8_t mac[8];
};

void Put32(char* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
void Put64(char* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// When the frame leaves, for its round trip (HistoryMessage::recorded_us): stamped here, just
// before the send, since the data-copy thread may read the buffer long after.
uint32_t SendStamp() { return static_cast<uint32_t>(MonotonicNs() / 1000); }

// The reliable-UDP header in front of a payload of `len` bytes.
void WriteRudpHeader(char* at, EndpointImpl* ep, uint32_t len, uint32_t frag_flag, bool lite) {
    if (lite) {
        Put32(at, LiteWord(ep->peer_conn_id));
        return;
    }
    Put32(at, kDataFrameType);  // the reserved word behind it is left as it is
    Put64(at + kFrameConnIdOffset, ep->peer_conn_id);
    Put32(at + kFrameFragOffset, frag_flag);
    Put32(at + kFrameMsgLenOffset, len + kDataHeaderLen);
}

// Where the frame goes and what it is: the HistoryMessage through the buffer's link, the
// addresses and the headers. The payload is the caller's.
void FillHeaders(pkt_buf* b, EndpointImpl* ep, uint32_t len, uint32_t frag_flag, bool lite) {
    if (HistoryMessage* h = LoadHistoryLink(b)) {
        h->conn_id = ep->conn_id;
        h->recorded_us = SendStamp();
        h->lite_len = lite ? static_cast<uint16_t>(len + kLiteHeaderLen) : 0;
        h->peer_data_port = ep->peer_data_port;
        h->peer_data_ip = ep->peer_data_ip;
    }
    std::memcpy(b->eth_dst, ep->peer_data_mac, sizeof b->eth_dst);
    b->ip_dst = ep->peer_data_ip;
    b->udp_dst_port = ep->peer_data_port;
    b->udp_len = htons(static_cast<uint16_t>(len + (lite ? kLiteUdpOverhead : kDataUdpOverhead)));
    b->udp_check = 0;
    WriteRudpHeader(RudpHeaderOf(b), ep, len, frag_flag, lite);
}

// A transmit-area buffer whose payload is `data`: inside the area, at the payload offset of
// its kind. Anything else the send path treats as the caller's own memory.
pkt_buf* AreaBuffer(IUdpSocket* socket, const char* data, bool lite) {
    const char* begin = socket->tx_area_begin_;
    if (!(begin < data && data < socket->tx_area_end_)) return nullptr;
    const size_t from_start = static_cast<size_t>(data - begin);
    const uint32_t offset = PayloadOffset(lite);
    if (from_start < offset || (from_start - offset) % socket->ring_buffer_size_ != 0)
        return nullptr;
    return PktFromPayload(const_cast<char*>(data), lite);
}

bool IsHeapBuffer(IUdpSocket* socket, const char* data) {
    return socket->private_bufs_.contains(reinterpret_cast<uint64_t>(data));
}

// Gives a heap buffer the send path took from the socket back to the heap.
void DropHeapBuffer(IUdpSocket* socket, char* payload, bool lite) {
    const uint64_t address = reinterpret_cast<uint64_t>(payload);
    socket->private_bufs_.erase_if_find(uint64_t{address});
    // Forgotten as lite too: the address may come back from the heap as a data buffer.
    socket->lite_bufs_.erase_if_find(uint64_t{address});
    FreeHeapBuf(payload, lite);
}

// The first entry checks: 0, or 1 with the thread's error text set.
int CheckConnection(EndpointImpl* ep) {
    UdpEngineImpl* engine = ep->engine;
    Connection* c = ep->connection;
    if (!engine || !c || c->conn_id.load(std::memory_order_acquire) != ep->conn_id) {
        SetErrorInfo(kReusedText);
        return 1;
    }
    if (!engine->running_.load(std::memory_order_acquire)) {
        SetErrorInfo("engine is stopped");
        return 1;
    }
    // The record may be destroyed and serve another connection at any time: its state is
    // this connection's only if the id still reads the same after it.
    if (c->state.load(std::memory_order_acquire) == kEstablished) {
        if (c->conn_id.load(std::memory_order_acquire) == ep->conn_id) return 0;
        SetErrorInfo(kReusedText);
        return 1;
    }
    // Held by reference while waiting, so the record is not destroyed under the wait. The
    // lookup fails once the record serves another connection.
    Connection* held = engine->FindConnection(ep->conn_id);
    if (!held) {
        SetErrorInfo(kReusedText);
        return 1;
    }
    const int rc = WaitUtilEstabulish(held);
    UdpEngineImpl::ReleaseConnection(held);
    return rc;
}

// Whether the next frame is held rather than sent (above), from what is in flight: frames
// numbered and not acknowledged in order.
bool HoldsNext(EndpointImpl* ep, uint32_t in_flight) {
    // Acquire: the frames the manager thread sent before it took its count down left first.
    return in_flight >= ep->send_limit.load(std::memory_order_relaxed) ||
           ep->held_frame_nr.load(std::memory_order_acquire) != 0;
}

uint32_t InFlight(EndpointImpl* ep) {
    // The socket moves now_send_sqn with relaxed atomic stores; acks move acked_sqn.
    return __atomic_load_n(&ep->now_send_sqn, __ATOMIC_RELAXED) -
           ep->acked_sqn.load(std::memory_order_acquire);
}

// What becomes of the next frame: sent, held, or refused (5 with the text set, after polling
// transmit completions) while the window is full.
enum class Room { kSend, kHold, kFull };
Room RoomFor(EndpointImpl* ep) {
    const uint32_t in_flight = InFlight(ep);
    if (in_flight > ep->threshold_num) {
        ep->data_socket->DoTxEventPoll();
        SetErrorInfo(kWouldBlockText);
        return Room::kFull;
    }
    return HoldsNext(ep, in_flight) ? Room::kHold : Room::kSend;
}

int RefuseLength(const char* what, unsigned len, unsigned limit) {
    char text[128];
    std::snprintf(text, sizeof text, "%s of %u bytes is above %u", what, len, limit);
    SetErrorInfo(text);
    TUK_RUDP_LOG(kError, kLogSourceEngine, "%s", text);
    return 1;
}

// One frame held (above): numbered, and copied by the socket into a transmit buffer of its own
// that goes to the history untransmitted.
// False when nothing was numbered: the send is refused, as one that had no buffer.
template <bool kLite>
bool HoldFrame(const char* data, unsigned len, EndpointImpl* ep, unsigned frag_flag) {
    // Counted first: the manager thread takes it away only once it has the frame.
    ep->held_frame_nr.fetch_add(1, std::memory_order_relaxed);
    if (PrivateFrame<kLite>(data, len, ep, frag_flag, true)) return true;
    ep->held_frame_nr.fetch_sub(1, std::memory_order_relaxed);
    SetErrorInfo(kNoBufferText);
    return false;
}

bool HoldCopy(EndpointImpl* ep, const char* data, uint32_t len, uint32_t frag_flag, bool lite) {
    return lite ? HoldFrame<true>(data, len, ep, frag_flag)
                : HoldFrame<false>(data, len, ep, frag_flag);
}

// One frame by copy: into a transmit buffer, or through the socket's own copy when the
// socket served a heap buffer; held instead with `hold`.
int SendCopy(EndpointImpl* ep, const char* data, uint32_t len, uint32_t frag_flag, bool lite,
             bool hold) {
    if (hold) return HoldCopy(ep, data, len, frag_flag, lite) ? 0 : 1;
    auto by_own_copy = [&] {
        if (lite)
            SendPrivate<true>(data, len, ep, frag_flag);
        else
            SendPrivate<false>(data, len, ep, frag_flag);
    };
    // Past the limit a buffer would come from the heap only to be freed below: a stall of
    // the recycling would cost every send two allocations.
    if (len <= kMaxFramePayload && ep->data_socket->FrameBufferFromHeap()) {
        by_own_copy();
        return 0;
    }
    UdpEngineImpl* engine = ep->engine;
    char* payload = lite ? engine->NewLiteBuffer(len) : engine->NewBuffer(len);
    if (!payload) return 1;
    pkt_buf* b = PktFromPayload(payload, lite);
    if (LoadState(b) & kStateHeapMask) {
        by_own_copy();
        DropHeapBuffer(ep->data_socket, payload, lite);
        return 0;
    }
    FillHeaders(b, ep, len, frag_flag, lite);
    std::memcpy(payload, data, len);
    ep->data_socket->SendZeroCopy(b, len, ep->now_send_sqn, 2, lite ? 1 : 0);
    return 0;
}

// In place: the application's own transmit buffer leaves as it is and stays the
// application's; the socket keeps a copy of the frame for the history. Held, only that copy is
// made, and the buffer is left as a sent one is.
int SendInPlace(EndpointImpl* ep, pkt_buf* b, uint32_t len, bool lite, bool hold) {
    if (len > kMaxFramePayload)
        return RefuseLength("message in a send buffer", len, kMaxFramePayload);
    if (hold) {
        if (!HoldCopy(ep, PayloadOf(b, lite), len, 0, lite)) return 1;  // still the caller's
        OrState(b, kStateInPlace | kStateSending);
        return 0;
    }
    OrState(b, kStateInPlace);
    FillHeaders(b, ep, len, 0, lite);
    ep->data_socket->SendLoopMemZeroCopy(b, len, ep->now_send_sqn, lite ? 1 : 0);
    return 0;
}

}  // namespace

template <bool kLite>
void SendPrivate(const char* data, unsigned len, EndpointImpl* ep, unsigned frag_flag) {
    PrivateFrame<kLite>(data, len, ep, frag_flag, false);
}

template void SendPrivate<false>(const char*, unsigned, EndpointImpl*, unsigned);
template void SendPrivate<true>(const char*, unsigned, EndpointImpl*, unsigned);

template <bool kLite>
bool PrivateFrame(const char* data, unsigned len, EndpointImpl* ep, unsigned frag_flag, bool hold) {
    HistoryMessage history;
    std::memset(&history, 0, sizeof history);
    history.conn_id = ep->conn_id;
    history.lite_len = kLite ? static_cast<uint16_t>(len + kLiteHeaderLen) : 0;
    history.held = hold ? 1 : 0;
    history.peer_data_port = ep->peer_data_port;
    history.peer_data_ip = ep->peer_data_ip;
    history.recorded_us = SendStamp();
    char header[kDataHeaderLen];
    std::memset(header, 0, sizeof header);
    WriteRudpHeader(header, ep, len, frag_flag, kLite);
    PeerDataAddress to;
    std::memset(&to, 0, sizeof to);
    to.addr.sin_family = AF_INET;
    to.addr.sin_port = ep->peer_data_port;
    to.addr.sin_addr.s_addr = ep->peer_data_ip;
    std::memcpy(to.mac, ep->peer_data_mac, sizeof to.mac);
    if (hold)
        return ep->data_socket->HoldPrivate(data, len, ep->now_send_sqn, history, header, to.addr,
                                            kLite ? 1 : 0);
    ep->data_socket->SendPrivate(data, len, ep->now_send_sqn, history, header, to.addr,
                                 kLite ? 1 : 0);
    return false;
}

template bool PrivateFrame<false>(const char*, unsigned, EndpointImpl*, unsigned, bool);
template bool PrivateFrame<true>(const char*, unsigned, EndpointImpl*, unsigned, bool);

int WaitUtilEstabulish(Connection* connection) {
    UdpEngineImpl* engine = connection->endpoint ? connection->endpoint->engine : nullptr;
    // The manager thread makes connections established: waiting on it, from inside a
    // handler, would wait for ever.
    const bool on_manager =
        engine && engine->manager_thread_.get_id() == boost::this_thread::get_id();
    bool logged = false;
    for (int turn = 0;; ++turn) {
        const uint32_t state = connection->state.load(std::memory_order_acquire);
        if (state == kEstablished) return 0;
        const bool connecting = state == kSyncSend || state == kSyncRecv;
        if (!connecting || on_manager ||
            (engine && !engine->running_.load(std::memory_order_acquire)))
            break;
        // Once, not on every turn: a connect may take seconds.
        if (!logged) {
            TUK_RUDP_LOG(kWarn, kLogSourceEngine, "conneciton <%ld> is connecting ...",
                         static_cast<long>(connection->conn_id.load(std::memory_order_relaxed)));
            logged = true;
        }
        if (turn < kWaitSpins)
            _mm_pause();
        else
            usleep(20);
    }
    SetErrorInfo(kNotEstablishedText);
    return 1;
}

int Endpoint::send_msg(const char* data, unsigned len) {
    EndpointImpl* ep = impl();
    // Waiting for the handshake happens before the lock, so a Close is never held up by it.
    if (CheckConnection(ep) != 0) return 1;
    LockSend(ep);
    const int rc = multi_send_msg(data, len);
    UnlockSend(ep);
    return rc;
}

int Endpoint::multi_send_msg(const char* data, unsigned len) {
    EndpointImpl* ep = impl();
    if (CheckConnection(ep) != 0) return 1;
    if (len > kMaxMessageLen) return RefuseLength("message", len, kMaxMessageLen);
    const Room room = RoomFor(ep);
    if (room == Room::kFull) return 5;
    const bool hold = room == Room::kHold;
    IUdpSocket* socket = ep->data_socket;
    if (pkt_buf* b = AreaBuffer(socket, data, false)) {
        if (!(LoadState(b) & kRefusedMask)) return SendInPlace(ep, b, len, false, hold);
    }
    if (len <= kMaxFramePayload) return SendCopy(ep, data, len, 0, false, hold);
    const uint32_t count = (len + kMaxFramePayload - 1) / kMaxFramePayload;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = i * kMaxFramePayload;
        const uint32_t n = len - at < kMaxFramePayload ? len - at : kMaxFramePayload;
        // Fragments already sent stay sent. Each is held or not by where it lies.
        if (SendCopy(ep, data + at, n, count - i, false, HoldsNext(ep, InFlight(ep))) != 0)
            return 1;
    }
    return 0;
}

int Endpoint::SendLiteMsg(const char* data, unsigned len) {
    EndpointImpl* ep = impl();
    if (CheckConnection(ep) != 0) return 1;
    LockSend(ep);
    int rc;
    const Room room = RoomFor(ep);
    if (room == Room::kFull) {
        rc = 5;
    } else if (pkt_buf* b = AreaBuffer(ep->data_socket, data, true);
               b && !(LoadState(b) & kRefusedMask)) {
        rc = SendInPlace(ep, b, len, true, room == Room::kHold);
    } else {
        // A lite message is never split; NewLiteBuffer refuses one above 1444, held or not.
        rc = SendCopy(ep, data, len, 0, true, room == Room::kHold && len <= kMaxFramePayload);
    }
    UnlockSend(ep);
    return rc;
}

namespace {

int ZeroCopySend(EndpointImpl* ep, const char* buf, unsigned len, int mode, bool lite) {
    if (CheckConnection(ep) != 0) return 1;
    IUdpSocket* socket = ep->data_socket;
    if (IsHeapBuffer(socket, buf)) {
        pkt_buf* b = PktFromPayload(const_cast<char*>(buf), lite);
        // Never read past what was allocated.
        if (len > b->ip_sum_seed)
            return RefuseLength("message in a send buffer", len, b->ip_sum_seed);
        OrState(b, kStateHeapByCopy);
        Endpoint* face = ep;
        const int rc = lite ? face->SendLiteMsg(buf, len) : face->send_msg(buf, len);
        if (rc == 5) return 5;  // nothing sent: still the caller's
        DropHeapBuffer(socket, const_cast<char*>(buf), lite);
        return rc;
    }
    pkt_buf* b = AreaBuffer(socket, buf, lite);
    if (!b || !(LoadState(b) & kStateFromAreaMask)) {
        SetErrorInfo("not a send buffer of this engine");
        TUK_RUDP_LOG(kError, kLogSourceEngine, "%p is not a send buffer of this engine",
                     static_cast<const void*>(buf));
        return 1;
    }
    if (len > kMaxFramePayload)
        return RefuseLength("message in a send buffer", len, kMaxFramePayload);
    const Room room = RoomFor(ep);
    if (room == Room::kFull) return 5;
    if (room == Room::kHold) {
        // Its copy is held; the buffer goes back as one returned unsent, which the data-copy
        // thread recycles.
        if (!HoldCopy(ep, buf, len, 0, lite)) return 1;  // still the caller's
        OrState(b, kStateReturned);
        return 0;
    }
    // Handed over: from here the data-copy thread recycles it after transmission.
    AndState(b, ~kStateFromAreaMask);
    FillHeaders(b, ep, len, 0, lite);
    socket->SendZeroCopy(b, len, ep->now_send_sqn, mode, lite ? 1 : 0);
    return 0;
}

}  // namespace

int Endpoint::send_msg_zero_copy_safe(const char* buf, unsigned len) {
    return ZeroCopySend(impl(), buf, len, 1, false);
}

int Endpoint::send_msg_zero_copy_unsafe(const char* buf, unsigned len) {
    return ZeroCopySend(impl(), buf, len, 0, false);
}

int Endpoint::send_lite_msg_zero_copy_safe(const char* buf, unsigned len) {
    return ZeroCopySend(impl(), buf, len, 1, true);
}

int Endpoint::send_lite_msg_zero_copy_unsafe(const char* buf, unsigned len) {
    return ZeroCopySend(impl(), buf, len, 0, true);
}

void Endpoint::SendWarm() {
    EndpointImpl* ep = impl();
    UdpEngineImpl* engine = ep->engine;
    if (!engine) return;
    char* payload = engine->NewBuffer(kWarmPayload);
    if (!payload) return;
    pkt_buf* b = PktFromPayload(payload, false);
    if (LoadState(b) & kStateHeapMask) {
        DropHeapBuffer(ep->data_socket, payload, false);
        return;
    }
    // The frame goes to this connection's peer, whatever the buffer held before; with no peer
    // known yet it goes nowhere.
    if (ep->peer_data_ip == 0 || ep->peer_data_port == 0) {
        engine->DeleteBuffer(payload);
        return;
    }
    std::memcpy(b->eth_dst, ep->peer_data_mac, sizeof b->eth_dst);
    b->ip_dst = ep->peer_data_ip;
    b->udp_dst_port = ep->peer_data_port;
    b->udp_len = htons(static_cast<uint16_t>(kWarmPayload + kDataUdpOverhead));
    b->udp_check = 0;
    Put32(RudpHeaderOf(b), kWarmFrameType);
    OrState(b, kStateWarm);
    uint32_t counter = 0;  // warm-up frames never take the endpoint's numbers
    ep->data_socket->SendZeroCopy(b, kWarmPayload, counter, 2, 0);
}

int64_t Endpoint::Unacknowledged() {
    EndpointImpl* ep = impl();
    UdpEngineImpl* engine = ep->engine;
    Connection* c = engine ? engine->FindConnection(ep->conn_id) : nullptr;
    if (!c) return -1;
    const uint32_t state = c->state.load(std::memory_order_acquire);
    int64_t frames = -1;
    if (state == kEstablished || state == kClosing) {
        // The socket moves now_send_sqn with relaxed atomic stores; acks move acked_sqn.
        frames = static_cast<uint32_t>(__atomic_load_n(&ep->now_send_sqn, __ATOMIC_ACQUIRE) -
                                       ep->acked_sqn.load(std::memory_order_acquire));
    }
    UdpEngineImpl::ReleaseConnection(c);
    return frames;
}

int64_t Endpoint::Unconfirmed() {
    EndpointImpl* ep = impl();
    UdpEngineImpl* engine = ep->engine;
    Connection* c = engine ? engine->FindConnection(ep->conn_id) : nullptr;
    if (!c) return -1;
    const int64_t frames = static_cast<uint32_t>(__atomic_load_n(&ep->now_send_sqn, __ATOMIC_ACQUIRE) -
                                                 ep->acked_sqn.load(std::memory_order_acquire));
    UdpEngineImpl::ReleaseConnection(c);
    return frames;
}

uint64_t Endpoint::LastHeardNs() {
    EndpointImpl* ep = impl();
    UdpEngineImpl* engine = ep->engine;
    Connection* c = engine ? engine->FindConnection(ep->conn_id) : nullptr;
    if (!c) return 0;
    const uint64_t heard = LastHeard(c);
    UdpEngineImpl::ReleaseConnection(c);
    return heard;
}

void Endpoint::Close(int reason) {
    EndpointImpl* ep = impl();
    UdpEngineImpl* engine = ep->engine;
    Connection* c = engine ? engine->FindConnection(ep->conn_id) : nullptr;
    if (!c) {
        TUK_RUDP_LOG(kWarn, kLogSourceEngine, "connection <%ld> is not exsit",
                     static_cast<long>(ep->conn_id));
        return;
    }
    LockSend(ep);
    uint32_t state = c->state.load(std::memory_order_acquire);
    // An established connection first has what it sent acknowledged (Closing); the close
    // command holds the close message back meanwhile. A connect still under way ends here
    // too: a sync_ack that comes later finds the connection closed, and the close timer
    // destroys it.
    bool closing = false;
    while (state == kEstablished || state == kSyncSend || state == kSyncRecv) {
        const uint32_t next = state == kEstablished ? kClosing : kClosed;
        if (c->state.compare_exchange_weak(state, next, std::memory_order_acq_rel)) {
            closing = true;
            break;
        }
    }
    if (closing && reason == 1) __atomic_store_n(&c->notify_closed, 0, __ATOMIC_RELAXED);
    UnlockSend(ep);
    if (closing) {
        if (Command* cmd = engine->AllocCloseCommand()) {
            cmd->conn_id = ep->conn_id;
            cmd->close.peer_conn_id = __atomic_load_n(&c->peer_conn_id, __ATOMIC_RELAXED);
            cmd->close.peer_ip = c->peer_ip;
            cmd->close.peer_ctrl_port = c->peer_ctrl_port;
            engine->PostCommand(cmd);
            TUK_RUDP_LOG(kInfo, kLogSourceEngine, "Connection <%ld> post request close comamnd",
                         static_cast<long>(ep->conn_id));
        }
    } else {
        TUK_RUDP_LOG(kWarn, kLogSourceEngine, "connection <%ld> has been closed",
                     static_cast<long>(ep->conn_id));
    }
    UdpEngineImpl::ReleaseConnection(c);
}

}  // namespace rudp
}  // namespace tuk_impl
