// Data frames from the data socket, on the receive thread: in-order delivery, reordering,
// reassembly and acknowledgement.
//
// A frame found for a connection stamps it with the time (last_data_ns): data and resends
// prove the peer alive as its heartbeats do. A copy of a frame the connection already has does
// not: it shows only that the peer missed the ack, and two ends that hear nothing of each
// other but their resends (the acks and heartbeats lost) would keep each other alive for ever.
//
// Frames carry sequence numbers that wrap at 2^32, so a frame is placed by its distance
// d = seq - expected (mod 2^32): 0 is the next one, below the 8192-frame window it is early
// and kept in the reorder ring, from 2^31 on it is behind (a duplicate), and anything else is
// beyond the window and left to the sender's retransmission. Every frame kept, delivered or
// seen again is acknowledged; the ack command goes out before the frame is delivered, so the
// peer's close may come while it is: its end of stream waits for the turn to end.
//
// Lite frames share the sender's numbers with data frames and take the same road: kept before
// the connection is accepted, held when early, taken in their turn. The road sees every frame
// as a 28-byte data-frame header and its payload apart; a lite frame's header is made up on
// the stack with the lite word as its type, so a held copy still names its kind.
//
// A connection holds a reorder ring only while frames wait in it, and a reassembly buffer only
// while a message is being joined: both come from spares this thread keeps and go back to them
// when empty, so memory follows what is in flight, not the number of connection records.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/engine_clock.h"
#include "kit/rudp_engine/pkt_buf.h"
#include "kit/rudp_engine/rudp_log.h"
#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {

using log::kError;
using log::kInfo;
using log::kWarn;

#define RECV_LOG(level, ...) TUK_RUDP_LOG_AS(level, kLogSourceEngine, "RecvThreadMain", __VA_ARGS__)

namespace {

constexpr uint32_t kBehind = 0x80000000u;  // distances from here on lie behind expected

uint32_t Read32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
uint64_t Read64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void Put32(char* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// The connection has frame `seq` already: delivered, or waiting in its reorder ring.
bool HasFrame(const Connection* c, uint32_t seq) {
    const EndpointImpl* ep = c->endpoint;
    if (!ep) return false;
    const uint32_t distance = seq - ep->expected_sqn;
    if (distance >= kBehind) return true;
    if (distance == 0 || distance >= kReorderRingSize || !c->reorder_ring) return false;
    const char* slot = c->reorder_ring[seq & kReorderMask];
    return slot && Read32(slot + kFrameSeqOffset) == seq;
}

// The socket's receive buffer is refilled after every frame, whatever became of it.
struct RefillOnExit {
    IUdpSocket* socket;
    ~RefillOnExit() { socket->CheckAndRefillRxRingBuf(); }
};

// A turn of this thread on a found connection: marked (recv_turn odd) before its state is
// read, so that a peer's close either finds the mark and holds its end of stream until the
// turn is over, or is seen by that read. On the way out the reference goes first: a close
// waiting for the turn then finds the connection free to destroy.
class TurnMark {
public:
    explicit TurnMark(Connection* c) : c_(c), n_(c->recv_turn.load(std::memory_order_relaxed) + 1) {
        c_->recv_turn.store(n_, std::memory_order_seq_cst);
    }
    ~TurnMark() {
        UdpEngineImpl::ReleaseConnection(c_);
        // Still the record's: records are never freed while the engine runs.
        c_->recv_turn.store(n_ + 1, std::memory_order_release);
    }
    TurnMark(const TurnMark&) = delete;
    TurnMark& operator=(const TurnMark&) = delete;

private:
    Connection* const c_;
    const uint32_t n_;
};

}  // namespace

void UdpEngineImpl::DropMalformed(const char* why, uint32_t len) {
    Bump(malformed_frame_nr_);
    RECV_LOG(kWarn, "data frame of %u bytes dropped: %s", len, why);
}

void UdpEngineImpl::PostAck(EndpointImpl* ep, uint64_t conn_id, uint32_t seq) {
    Command* cmd = AllocAckCommand();
    if (!cmd) return;  // stopped
    cmd->conn_id = conn_id;
    cmd->seq = seq;
    PostCommand(cmd);
    // Only this thread counts it: a plain store, no locked instruction.
    ep->ack_post_nr.store(ep->ack_post_nr.load(std::memory_order_relaxed) + 1,
                          std::memory_order_relaxed);
}

void UdpEngineImpl::HandleDataFrame(char* data, uint32_t len, uint32_t src_ip, uint16_t src_port) {
    RefillOnExit refill{data_socket_};
    __builtin_prefetch(data + kDataHeaderLen);
    if (len < sizeof(uint32_t)) {
        DropMalformed("shorter than its type", len);
        return;
    }
    const uint32_t type = Read32(data);
    // The header the road reads, and the message behind it.
    const char* header = data;
    const char* payload = data + kDataHeaderLen;
    char lite_header[kDataHeaderLen];
    Connection* c = nullptr;
    const auto from = [&] {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = src_ip;
        at.sin_port = src_port;
        return at;
    };
    if (type == kDataFrameType) {
        // Every field read below lies within the frame, and the message within its bytes.
        if (len < kDataHeaderLen) {
            DropMalformed("shorter than the data header", len);
            return;
        }
        const uint32_t msg_len = Read32(data + kFrameMsgLenOffset);
        if (msg_len < kDataHeaderLen || msg_len > len) {
            DropMalformed("msg_len outside the frame", len);
            return;
        }
        const uint64_t id = Read64(data + kFrameConnIdOffset);
        c = FindConnection(id);
        // Perhaps the id of a half-open handshake: the peer got the answer to its sync.
        if (!c) c = CompleteHandshake(id, from(), Via::kData, "data");
    } else if (IsLiteWord(type) && len >= kLiteHeaderLen) {
        std::memset(lite_header, 0, sizeof lite_header);
        Put32(lite_header, type);
        Put32(lite_header + kFrameMsgLenOffset, len - kLiteHeaderLen + kDataHeaderLen);
        Put32(lite_header + kFrameSeqOffset, Read32(data + kLiteSeqOffset));
        header = lite_header;
        payload = data + kLiteHeaderLen;
        c = FindConnectionByLiteId(type >> 4);
        if (!c) c = CompleteLiteHandshake(type >> 4, from());
    } else {
        return;  // warm-up frames and anything else
    }
    if (!c) return;
    // Whatever becomes of a frame new to the connection, the peer sent it: it is alive.
    if (!HasFrame(c, Read32(header + kFrameSeqOffset)))
        c->last_data_ns.store(CoarseMonotonicNs(), std::memory_order_relaxed);
    // Held across delivery: the connection cannot be destroyed under OnMessage, nor its end
    // of stream raised.
    const TurnMark turn(c);
    const uint32_t state = c->state.load(std::memory_order_seq_cst);
    // Frames of a connection being handed to the application: an answered one from a peer's
    // sync, or one of ours whose answer arrived and whose OnConnect is running. Kept.
    if (state == kSyncRecv ||
        (state == kSyncSend && __atomic_load_n(&c->peer_conn_id, __ATOMIC_RELAXED))) {
        KeepUntilAccepted(c, header, payload);
        // Kept or not, the frame shows the peer got the answer to its sync.
        if (state == kSyncRecv) RequestAccept(c);
        return;
    }
    if (state != kEstablished) {
        RECV_LOG(kWarn, "connection <%ld> state <%d> is not Established",
                 static_cast<long>(c->conn_id.load(std::memory_order_relaxed)),
                 static_cast<int>(state));
        return;
    }
    ReceiveInOrder(c, c->endpoint, header, payload, Read32(header + kFrameSeqOffset));
}

void UdpEngineImpl::ReceiveInOrder(Connection* c, EndpointImpl* ep, const char* header,
                                   const char* payload, uint32_t seq) {
    const uint64_t id = c->conn_id.load(std::memory_order_relaxed);
    const uint32_t expected = ep->expected_sqn;
    const uint32_t distance = seq - expected;
    if (distance == 0) {
        PostAck(ep, id, seq);
        DeliverFrame(c, ep, header, payload);
        Bump(deliver_order_msg_nr);
        ep->expected_sqn = expected + 1;
        // Nothing held, the common case: no ring to look at.
        if (!c->reorder_ring) return;
        // A copy kept before the connection was accepted is stale now.
        char*& own = c->reorder_ring[seq & kReorderMask];
        if (own && Read32(own + kFrameSeqOffset) == seq) {
            std::free(own);
            own = nullptr;
            --c->reorder_held;
        }
        DrainReorderRing(c, ep);
        return;
    }
    if (HasFrame(c, seq)) {
        // Delivered or held before: the earlier ack may have been lost.
        PostAck(ep, id, seq);
        Bump(receive_duplicate_msg_nr);
        return;
    }
    if (distance >= kReorderRingSize) {
        Bump(receive_out_window_msg_nr);  // not acknowledged: the sender resends it later
        return;
    }
    if (!HoldFrame(c, header, payload, seq)) {
        // Not acknowledged either: the sender's resend gets another chance.
        RECV_LOG(kError, "connection <%ld> cannot keep frame <%u> of %u bytes",
                 static_cast<long>(id), seq, Read32(header + kFrameMsgLenOffset));
        return;
    }
    PostAck(ep, id, seq);
    Bump(receive_out_order_msg_nr);
}

char** UdpEngineImpl::RingOf(Connection* c) {
    if (c->reorder_ring) return c->reorder_ring;
    char** ring = nullptr;
    if (!spare_rings_.empty()) {
        ring = spare_rings_.back();
        spare_rings_.pop_back();
    } else {
        ring = static_cast<char**>(std::calloc(kReorderRingSize, sizeof(char*)));
    }
    c->reorder_ring = ring;
    return ring;
}

void UdpEngineImpl::GiveBackRingIfEmpty(Connection* c) {
    char** ring = c->reorder_ring;
    if (!ring || c->reorder_held != 0) return;
    c->reorder_ring = nullptr;
    // Within the capacity reserved at Init: no allocation here.
    if (spare_rings_.size() < kSpareReceiveBuffers)
        spare_rings_.push_back(ring);
    else
        std::free(ring);
}

bool UdpEngineImpl::HoldFrame(Connection* c, const char* header, const char* payload,
                              uint32_t seq) {
    const uint32_t len = Read32(header + kFrameMsgLenOffset);
    char** ring = RingOf(c);
    char* copy = ring ? static_cast<char*>(std::malloc(len)) : nullptr;
    if (!copy) {
        GiveBackRingIfEmpty(c);
        return false;
    }
    std::memcpy(copy, header, kDataHeaderLen);
    std::memcpy(copy + kDataHeaderLen, payload, len - kDataHeaderLen);
    char*& slot = ring[seq & kReorderMask];
    // Within the window every slot belongs to one number; a frame of another would be stale.
    if (slot)
        std::free(slot);
    else
        ++c->reorder_held;
    slot = copy;
    return true;
}

char* UdpEngineImpl::ReassemblyOf(Connection* c) {
    if (c->reassembly_buf) return c->reassembly_buf;
    char* buf = nullptr;
    if (!spare_reassembly_.empty()) {
        buf = spare_reassembly_.back();
        spare_reassembly_.pop_back();
    } else {
        buf = static_cast<char*>(std::malloc(kReassemblyBufSize));
    }
    c->reassembly_buf = buf;
    return buf;
}

void UdpEngineImpl::GiveBackReassembly(Connection* c) {
    char* buf = c->reassembly_buf;
    if (!buf) return;
    c->reassembly_buf = nullptr;
    c->reassembly_len = 0;
    if (spare_reassembly_.size() < kSpareReceiveBuffers)
        spare_reassembly_.push_back(buf);
    else
        std::free(buf);
}

void UdpEngineImpl::DrainReorderRing(Connection* c, EndpointImpl* ep) {
    char** ring = c->reorder_ring;
    if (!ring) return;
    uint32_t next = ep->expected_sqn;
    for (;;) {
        char*& slot = ring[next & kReorderMask];
        if (!slot || Read32(slot + kFrameSeqOffset) != next) break;
        char* held = slot;
        slot = nullptr;
        --c->reorder_held;
        DeliverFrame(c, ep, held, held + kDataHeaderLen);
        std::free(held);
        Bump(deliver_history_msg_nr);
        ep->expected_sqn = ++next;
    }
    GiveBackRingIfEmpty(c);
}

void UdpEngineImpl::KeepUntilAccepted(Connection* c, const char* header, const char* payload) {
    EndpointImpl* ep = c->endpoint;
    const uint64_t id = c->conn_id.load(std::memory_order_relaxed);
    const uint32_t seq = Read32(header + kFrameSeqOffset);
    // Not acknowledged yet: only the application's connection takes data. The sender resends
    // what is not kept.
    if (seq - ep->expected_sqn >= kReorderRingSize) {
        Bump(receive_out_window_msg_nr);
        return;
    }
    if (c->reorder_ring) {
        const char* slot = c->reorder_ring[seq & kReorderMask];
        if (slot && Read32(slot + kFrameSeqOffset) == seq) {
            Bump(receive_duplicate_msg_nr);
            return;
        }
    }
    if (!HoldFrame(c, header, payload, seq)) {
        RECV_LOG(kError, "connection <%ld> cannot keep frame <%u> of %u bytes",
                 static_cast<long>(id), seq, Read32(header + kFrameMsgLenOffset));
        return;
    }
    Bump(receive_out_order_msg_nr);
    auto kept =
        std::find_if(kept_.begin(), kept_.end(), [id](const Kept& k) { return k.conn_id == id; });
    if (kept == kept_.end()) {
        kept_.push_back({id, {}});
        kept = kept_.end() - 1;
        RECV_LOG(kInfo, "connection <%ld> keeps data frames until it is accepted",
                 static_cast<long>(id));
    }
    kept->seqs.push_back(seq);
}

void UdpEngineImpl::RequestAccept(Connection* c) {
    const uint64_t id = c->conn_id.load(std::memory_order_relaxed);
    if (!c->passive || c->peer_seen.exchange(1, std::memory_order_acq_rel) != 0) return;
    while (accept_lock_.exchange(1, std::memory_order_acquire) != 0) {
    }
    accept_requests_.push_back(id);
    accept_lock_.store(0, std::memory_order_release);
    accept_pending_.store(1, std::memory_order_release);
}

void UdpEngineImpl::DeliverKept() {
    for (auto it = kept_.begin(); it != kept_.end();) {
        Connection* c = FindConnection(it->conn_id);
        if (!c) {  // gone, and what it kept with it
            it = kept_.erase(it);
            continue;
        }
        const TurnMark turn(c);
        const uint32_t state = c->state.load(std::memory_order_seq_cst);
        if (state == kSyncRecv || state == kSyncSend) {
            ++it;
            continue;
        }
        // Accepted: what was kept is taken now. Otherwise it closed first: nothing was
        // acknowledged, and the ring goes with the connection.
        if (state == kEstablished) {
            EndpointImpl* ep = c->endpoint;
            for (uint32_t seq : it->seqs) PostAck(ep, it->conn_id, seq);
            DrainReorderRing(c, ep);
        }
        it = kept_.erase(it);
    }
}

void UdpEngineImpl::DeliverFrame(Connection* c, EndpointImpl* ep, const char* header,
                                 const char* payload) {
    const uint32_t len = Read32(header + kFrameMsgLenOffset) - kDataHeaderLen;
    if (Read32(header) != kDataFrameType) {
        // A lite frame: nothing for the application, its payload for a test peer.
        if (lite_observer_) lite_observer_->OnLite(PublicEndpoint(ep), payload, len);
        return;
    }
    const uint32_t frag_flag = Read32(header + kFrameFragOffset);
    tuk::rudp::MessageHandler* handler = c->message_handler;
    if (frag_flag == 0) {
        if (handler)
            handler->OnMessage(PublicEndpoint(ep), const_cast<char*>(payload),
                               static_cast<int>(len));
        return;
    }
    if (c->reassembly_dropping) {
        if (frag_flag == 1) c->reassembly_dropping = 0;
        return;
    }
    char* const joined = ReassemblyOf(c);
    if (!joined) {
        RECV_LOG(kError, "connection <%ld> cannot join a message: no memory for it",
                 static_cast<long>(c->conn_id.load(std::memory_order_relaxed)));
        c->reassembly_dropping = frag_flag != 1;
        return;
    }
    if (uint64_t{c->reassembly_len} + len > kReassemblyBufSize) {
        // Never cut: the whole message goes, its remaining fragments with it.
        DropMalformed("message above the reassembly buffer", c->reassembly_len + len);
        c->reassembly_dropping = frag_flag != 1;
        GiveBackReassembly(c);
        return;
    }
    std::memcpy(joined + c->reassembly_len, payload, len);
    c->reassembly_len += len;
    if (frag_flag != 1) return;
    const uint32_t whole = c->reassembly_len;
    if (handler) handler->OnMessage(PublicEndpoint(ep), joined, static_cast<int>(whole));
    GiveBackReassembly(c);
}

}  // namespace rudp
}  // namespace tuk_impl
