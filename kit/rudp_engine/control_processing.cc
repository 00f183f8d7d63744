// Connection set-up and tear-down: Connect on application threads, the commands on the ack
// thread, the control messages on the manager thread.
//
// Opening: Connect builds the connection (SyncSend) and queues a connect command; the ack
// thread sends sync and arms the reconnect timer. The passive engine answers sync_ack and
// keeps only a half-open entry (ids and addresses, in a table of fixed size); the sync_ack
// establishes the active side, which heartbeats at once. When the peer shows it got the
// answer, by a heartbeat or a data frame (kept, not dropped), the passive engine makes the
// connection (SyncRecv) with its buffers and hands it to its accept handler. A handshake whose
// peer never completes it is dropped at its handshake timeout, or earlier, oldest first, when
// the table is full; the application never hears of it. Both sides then heartbeat.
//
// Closing: Close posts a close command. Frames the application already sent are first
// acknowledged (resent as usual), for at most the connection's heartbeat timeout; then the
// close timer repeats the close message and destroys the connection. The peer that receives
// it raises EventEndOfStream and destroys its side at once.
#include <arpa/inet.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kit/rudp_engine/control_messages.h"
#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/engine_clock.h"
#include "kit/rudp_engine/error_info.h"
#include "kit/rudp_engine/events.h"
#include "kit/rudp_engine/rudp_log.h"
#include "kit/rudp_engine/socket_factory.h"
#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {

using log::kDebug;
using log::kError;
using log::kInfo;
using log::kWarn;

#define CTRL_LOG(level, ...) \
    TUK_RUDP_LOG_AS(level, kLogSourceEngine, "ProcessCtrlMessage", __VA_ARGS__)
#define CMD_LOG(level, ...) TUK_RUDP_LOG_AS(level, kLogSourceEngine, "ProcessCommand", __VA_ARGS__)

namespace {

constexpr uint64_t kNsPerUs = 1000;

std::string IpText(uint32_t ip) {
    char text[20] = {0};
    inet_ntop(AF_INET, &ip, text, sizeof text);
    return text;
}

// The peer's data address followed by the 8-byte slot for its MAC, as InitTxRingBuf wants it.
struct PeerDataAddress {
    sockaddr_in addr;
    uint8_t mac[8];
};
static_assert(offsetof(PeerDataAddress, mac) == sizeof(sockaddr_in), "the MAC follows the address");

// `mac` (8 bytes) gets what the socket resolved for the address.
int PrepareDataSocket(IUdpSocket* socket, uint32_t ip, uint16_t port, uint8_t* mac,
                      uint64_t peer_conn_id) {
    PeerDataAddress peer;
    std::memset(&peer, 0, sizeof peer);
    peer.addr.sin_family = AF_INET;
    peer.addr.sin_port = port;
    peer.addr.sin_addr.s_addr = ip;
    std::memcpy(peer.mac, mac, sizeof peer.mac);
    if (socket->InitTxRingBuf(peer.addr, peer_conn_id) != 0) return 1;
    std::memcpy(mac, peer.mac, sizeof peer.mac);
    return 0;
}

constexpr uint64_t kHalfOpenReportNs = 1000000000;  // at most one drop warning a second

}  // namespace

int UdpEngineImpl::SendCtrl(IUdpSocket* socket, const void* msg, uint32_t len, uint32_t ip,
                            uint16_t port) {
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = port;
    to.sin_addr.s_addr = ip;
    // The manager and ack threads share the control socket.
    socket->LockCtrlSend();
    const int ret = socket->CtrlUnsafeSend(static_cast<const char*>(msg), len, to);
    socket->UnlockCtrlSend();
    return ret;
}

void UdpEngineImpl::ApplyConnectBag(Connection* c, EndpointImpl* ep, Property& bag) {
    if (bag.HasValue("EventHandler"))
        c->event_handler = bag.GetValue("EventHandler", Pointer(c->event_handler));
    if (bag.HasValue("MessageHandler"))
        c->message_handler = bag.GetValue("MessageHandler", Pointer(c->message_handler));
    ep->threshold_num = static_cast<uint32_t>(bag.GetValue("ThresholdNum", 512));
}

void UdpEngineImpl::ReserveControlRoom(uint32_t window) {
    if (window <= control_room_window_) return;
    control_room_window_ = window;
    const uint64_t datagrams = uint64_t{window} + kControlRoomMargin;
    ctrl_socket_->ReserveReceiveRoom(
        static_cast<uint32_t>(std::min<uint64_t>(datagrams, UINT32_MAX)));
}

void UdpEngineImpl::RaiseEvent(Connection* c, Event& ev) {
    if (c->event_handler) c->event_handler->OnEvent(PublicEndpoint(c->endpoint), &ev);
}

bool UdpEngineImpl::Drained(Connection* c) {
    EndpointImpl* ep = c->endpoint;
    if (!ep) return true;
    // The socket moves now_send_sqn with relaxed atomic stores; acks move acked_sqn.
    return ep->acked_sqn.load(std::memory_order_acquire) ==
           __atomic_load_n(&ep->now_send_sqn, __ATOMIC_ACQUIRE);
}

void UdpEngineImpl::CountEstablished(Connection* c) {
    // Held by the caller: it cannot be destroyed before it is counted. Counted before the
    // application hears of it, so its first sends find the threads polling.
    if (c->counted) return;
    c->counted = 1;
    established_nr_.fetch_add(1, std::memory_order_relaxed);
}

UdpEngineImpl::DestroyTry UdpEngineImpl::TryDestroy(uint64_t conn_id, int* refs,
                                                    uint64_t* peer_id) {
    for (bool again = true;; again = false) {
        if (DestroyConnDataStructure(conn_id)) return DestroyTry::kDestroyed;
        Connection* held = FindConnection(conn_id);
        if (!held) return DestroyTry::kGone;
        // The turn before the count: a turn seen over has given its reference back.
        const uint32_t turn = held->recv_turn.load(std::memory_order_acquire);
        *refs = held->ref_count.load(std::memory_order_acquire) - 1;
        *peer_id = held->peer_conn_id;
        ReleaseConnection(held);
        // Referenced by the receive thread delivering its frames: destroyed once that is over.
        if (HoldForTurn(conn_id, turn, false)) return DestroyTry::kHeld;
        if (*refs != 0 || !again) return DestroyTry::kReferenced;  // else let go of meanwhile
    }
}

void UdpEngineImpl::DestroyOrDelay(uint64_t conn_id) {
    int refs = 0;
    uint64_t peer_id = 0;
    switch (TryDestroy(conn_id, &refs, &peer_id)) {
        case DestroyTry::kDestroyed:
            LockTimers();
            ForgetConnectionLocked(conn_id);
            UnlockTimers();
            return;
        case DestroyTry::kGone:
        case DestroyTry::kHeld:
            return;
        case DestroyTry::kReferenced:
            break;
    }
    CTRL_LOG(kInfo, "Destroy Connection <%ld, %ld> failed ref <%d>, start delete timer",
             static_cast<long>(conn_id), static_cast<long>(peer_id), refs);
    Arm(NewTimer(kTimerDelete, conn_id), MonotonicNs() + uint64_t{delete_timeout_us_} * kNsPerUs);
}

void UdpEngineImpl::EndOfStream(Connection* c, uint64_t conn_id) {
    // Read after the close made the connection Closed, both sequentially consistent with the
    // receive thread's mark and its read of the state: a turn that began before shows odd
    // here, one that begins later finds the connection closed and delivers nothing.
    const uint32_t turn = c->recv_turn.load(std::memory_order_seq_cst);
    if (HoldForTurn(conn_id, turn, true)) {
        CTRL_LOG(kInfo, "connection <%ld> ends once its frames being delivered are",
                 static_cast<long>(conn_id));
        ReleaseConnection(c);
        return;
    }
    // No room to remember it: the turn's end is awaited here instead.
    while ((turn & 1) && c->recv_turn.load(std::memory_order_acquire) == turn &&
           running_.load(std::memory_order_acquire))
        _mm_pause();
    RaiseEndOfStream(c, conn_id);
}

bool UdpEngineImpl::HoldForTurn(uint64_t conn_id, uint32_t turn, bool end_of_stream) {
    if (!(turn & 1)) return false;
    try {
        held_.push_back({conn_id, turn, end_of_stream});
    } catch (...) {
        return false;
    }
    return true;
}

void UdpEngineImpl::FinishHeld() {
    for (size_t i = 0; i < held_.size();) {
        const HeldForTurn held = held_[i];
        Connection* c = FindConnection(held.conn_id);
        if (c && c->recv_turn.load(std::memory_order_acquire) == held.turn) {
            ReleaseConnection(c);
            ++i;
            continue;
        }
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
        if (!c) continue;  // gone another way
        ++work_count_;
        // The turn is over, its deliveries seen by the acquire above.
        if (held.end_of_stream) {
            RaiseEndOfStream(c, held.conn_id);
        } else {
            ReleaseConnection(c);
            DestroyOrDelay(held.conn_id);
        }
    }
}

void UdpEngineImpl::RaiseEndOfStream(Connection* c, uint64_t conn_id) {
    EventEndOfStream event;
    RaiseEvent(c, event);
    CTRL_LOG(kInfo, "nodify application connection <%ld, %ld> is closed",
             static_cast<long>(conn_id), static_cast<long>(c->peer_conn_id));
    ReleaseConnection(c);
    DestroyOrDelay(conn_id);
}

void UdpEngineImpl::AcceptConnection(Connection* c) {
    if (c->state.load(std::memory_order_acquire) != kSyncRecv) return;
    EndpointImpl* ep = c->endpoint;
    const long id = static_cast<long>(c->conn_id.load(std::memory_order_relaxed));
    const long peer_id = static_cast<long>(c->peer_conn_id);
    HandOut(c);
    CountEstablished(c);
    Property bag;
    accept_handler_->OnConnect(PublicEndpoint(ep), bag);
    ApplyConnectBag(c, ep, bag);
    ReserveControlRoom(ep->threshold_num);
    uint32_t expected = kSyncRecv;
    // The handler may have closed it already.
    if (!c->state.compare_exchange_strong(expected, kEstablished, std::memory_order_acq_rel)) {
        CTRL_LOG(kInfo, "connection <%ld> was closed while it was accepted", id);
        return;
    }
    CTRL_LOG(kInfo, "nodify application connection <%ld, %ld> is available", id, peer_id);
    const uint64_t now = MonotonicNs();
    const uint64_t hb_deadline = now + heartbeat_inv_us_ * kNsPerUs;
    // The peer is established already: silence counts from now. This replaces the handshake
    // timeout.
    const uint64_t timeout_deadline = now + c->heartbeat_timeout_us * kNsPerUs;
    const uint64_t conn_id = c->conn_id.load(std::memory_order_relaxed);
    LockTimers();
    ArmLocked(NewTimer(kTimerHeartbeat, conn_id), hb_deadline);
    ArmLocked(NewTimer(kTimerHeartbeatTimeout, conn_id), timeout_deadline);
    UnlockTimers();
    CTRL_LOG(kInfo, "Connection <%ld, %ld> create heartbeat_timer now <%ld>, deadline <%ld>", id,
             peer_id, static_cast<long>(now), static_cast<long>(hb_deadline));
    CTRL_LOG(kInfo,
             "Connection <%ld, %ld> create heartbeat_timeout_timer now <%ld>, deadline <%ld>", id,
             peer_id, static_cast<long>(now), static_cast<long>(timeout_deadline));
    __atomic_store_n(&c->last_heard_ns, MonotonicNs(), __ATOMIC_RELAXED);
}

void UdpEngineImpl::AcceptRequested() {
    if (!accept_pending_.load(std::memory_order_relaxed) ||
        !accept_pending_.exchange(0, std::memory_order_acquire))
        return;
    std::vector<uint64_t> ids;
    while (accept_lock_.exchange(1, std::memory_order_acquire) != 0) {
    }
    ids.swap(accept_requests_);
    accept_lock_.store(0, std::memory_order_release);
    for (uint64_t id : ids) {
        Connection* c = FindConnection(id);
        if (!c) continue;
        AcceptConnection(c);
        ReleaseConnection(c);
        ++work_count_;
    }
}

UdpEngineImpl::HalfOpenTake UdpEngineImpl::TakeHalfOpen(uint64_t conn_id, const sockaddr_in& from,
                                                        Via via, bool completing, HalfOpen* out) {
    if (half_open_count_.load(std::memory_order_acquire) == 0) return HalfOpenTake::kNone;
    const int slot = via == Via::kControl ? kCompletingOnManager : kCompletingOnReceive;
    LockHalfOpen();
    const HalfOpen* h = half_open_.FindById(conn_id);
    HalfOpenTake result = HalfOpenTake::kNone;
    if (h) {
        // Ids run in sequence: anyone else could complete a handshake whose id they guessed,
        // each completion making a whole connection. Control messages come from the peer's
        // control address; data frames from its data address, or its control address, from
        // which the peer resends them.
        const auto at = [&](uint32_t ip, uint16_t port) {
            return ip == from.sin_addr.s_addr && port == from.sin_port;
        };
        const bool peer = at(h->peer_ip, h->peer_ctrl_port) ||
                          (via == Via::kData && at(h->peer_data_ip, h->peer_data_port));
        result = peer ? HalfOpenTake::kTaken : HalfOpenTake::kStranger;
    }
    if (result == HalfOpenTake::kTaken) {
        // Marked before the count falls: a thread that reads the lower count, and so skips the
        // lock, sees the mark; a sync from the peer finds it until the map holds the pair.
        if (completing) {
            completing_peer_[slot].addr_key = PeerAddrKey(h->peer_ip, h->peer_ctrl_port);
            completing_peer_[slot].conn_id = h->peer_conn_id;
            completing_[slot].store(conn_id, std::memory_order_release);
        }
        half_open_.Take(conn_id, out);
        half_open_count_.store(half_open_.size(), std::memory_order_release);
    }
    UnlockHalfOpen();
    return result;
}

Connection* UdpEngineImpl::AwaitCompletion(uint64_t conn_id) {
    // 0 marks a thread completing nothing, and names no connection.
    if (conn_id == 0) return nullptr;
    for (std::atomic<uint64_t>& other : completing_)
        while (other.load(std::memory_order_acquire) == conn_id) _mm_pause();
    // Made meanwhile, or just before this thread looked at the table.
    return FindConnection(conn_id);
}

Connection* UdpEngineImpl::CompleteHandshake(uint64_t conn_id, const sockaddr_in& from, Via via,
                                             const char* what, HalfOpenTake* taken) {
    HalfOpen h;
    const HalfOpenTake result = TakeHalfOpen(conn_id, from, via, true, &h);
    if (taken) *taken = result;
    switch (result) {
        case HalfOpenTake::kNone:
            return AwaitCompletion(conn_id);
        case HalfOpenTake::kStranger:
            TUK_RUDP_LOG(kWarn, kLogSourceEngine,
                         "connection <%ld> ignores %s message from <%s:%d>, not its peer",
                         static_cast<long>(conn_id), what, IpText(from.sin_addr.s_addr).c_str(),
                         ntohs(from.sin_port));
            return nullptr;
        case HalfOpenTake::kTaken:
            break;
    }
    const int slot = via == Via::kControl ? kCompletingOnManager : kCompletingOnReceive;
    // Outside the half-open lock, which the other thread spins on: the map takes a mutex and
    // may allocate. Until the mark below is cleared, a repeated sync finds the mark instead.
    const bool mapped =
        SetConnInfo(h.peer_conn_id, PeerAddrKey(h.peer_ip, h.peer_ctrl_port), conn_id);
    // Not the application's until it is accepted.
    EndpointImpl* ep = mapped ? NewEndpoint(false) : nullptr;
    Connection* c = nullptr;
    if (ep) {
        ep->peer_data_ip = h.peer_data_ip;
        ep->peer_data_port = h.peer_data_port;
        std::memcpy(ep->peer_data_mac, h.peer_data_mac, sizeof ep->peer_data_mac);
        ep->conn_id = conn_id;
        ep->peer_conn_id = h.peer_conn_id;
        ep->data_socket = data_socket_;
        // The peer knows the id already: the record is whole before anyone can find it.
        c = BuildConnDataStructure(conn_id, [&](Connection* fresh) {
            fresh->passive = 1;
            fresh->ctrl_socket = ctrl_socket_;
            fresh->data_socket = data_socket_;
            fresh->ack_socket = ack_socket_;
            fresh->peer_conn_id = h.peer_conn_id;
            fresh->peer_ip = h.peer_ip;
            fresh->peer_ctrl_port = h.peer_ctrl_port;
            fresh->event_handler = event_handler_;
            fresh->message_handler = message_handler_;
            fresh->endpoint = ep;
            ep->connection = fresh;
            // Data that follows is kept until the connection is accepted.
            fresh->state.store(kSyncRecv, std::memory_order_relaxed);
        });
    }
    if (!c) {
        delete ep;
        if (mapped)
            ClearConnInfoOf(h.peer_conn_id, PeerAddrKey(h.peer_ip, h.peer_ctrl_port), conn_id);
    }
    // Found in the table from here, or never: a thread that waited for it looks again.
    completing_[slot].store(0, std::memory_order_release);
    if (!c) {
        TUK_RUDP_LOG(kError, kLogSourceEngine,
                     "connection <%ld, %ld> completed its handshake but cannot be made",
                     static_cast<long>(conn_id), static_cast<long>(h.peer_conn_id));
        return nullptr;
    }
    TUK_RUDP_LOG(kInfo, kLogSourceEngine,
                 "create and init connection success, local conneciton id <%ld>, remote "
                 "connection id <%ld>",
                 static_cast<long>(conn_id), static_cast<long>(h.peer_conn_id));
    return FindConnection(conn_id);
}

Connection* UdpEngineImpl::CompleteLiteHandshake(uint64_t lite_id, const sockaddr_in& from) {
    lite_id &= kLiteIdMask;
    uint64_t id = 0;
    if (half_open_count_.load(std::memory_order_acquire) != 0) {
        LockHalfOpen();
        const HalfOpen* h = half_open_.FindByLiteId(lite_id);
        if (h) id = h->conn_id;
        UnlockHalfOpen();
    }
    if (id != 0) return CompleteHandshake(id, from, Via::kData, "lite");
    // Perhaps the other thread took it meanwhile and is making the connection now.
    for (std::atomic<uint64_t>& other : completing_) {
        const uint64_t making = other.load(std::memory_order_acquire);
        if (making != 0 && (making & kLiteIdMask) == lite_id) return AwaitCompletion(making);
    }
    return FindConnectionByLiteId(lite_id);
}

void UdpEngineImpl::ExpireHalfOpen(uint64_t now, uint32_t limit) {
    ReportHalfOpenDrops(now);
    if (half_open_count_.load(std::memory_order_relaxed) == 0) return;
    for (uint32_t i = 0; i < limit; ++i) {
        HalfOpen h;
        LockHalfOpen();
        const bool expired = half_open_.TakeExpired(now, &h);
        if (expired) half_open_count_.store(half_open_.size(), std::memory_order_release);
        UnlockHalfOpen();
        if (!expired) return;
        // The peer never showed it got the answer to its sync (or it was never there).
        TUK_RUDP_LOG_AS(kInfo, kLogSourceEngine, "ProcessTimer",
                        "connection <%ld> is dropped: the peer did not complete the handshake",
                        static_cast<long>(h.conn_id));
        ++work_count_;
    }
}

void UdpEngineImpl::ReportHalfOpenDrops(uint64_t now) {
    if (half_open_unreported_ == 0) return;
    // `now` may be the start of a turn whose syncs reported later: never taken as a second on.
    if (half_open_reported_ns_ != 0 && now < half_open_reported_ns_ + kHalfOpenReportNs) return;
    CTRL_LOG(kWarn,
             "half-open handshakes at their limit <%u>: <%lu> dropped, the oldest first, since "
             "the last report",
             half_open_.capacity(), static_cast<unsigned long>(half_open_unreported_));
    half_open_unreported_ = 0;
    half_open_reported_ns_ = now;
}

Endpoint* UdpEngineImpl::Connect(Property& props) {
    const std::string remote_ip = props.GetValue("RemoteIp", "");
    // Range-checked before narrowing: 70000 must not quietly become port 4464.
    const int wanted_port = props.GetValue("RemotePort", 0);
    const uint16_t remote_port =
        wanted_port > 0 && wanted_port <= 65535 ? static_cast<uint16_t>(wanted_port) : 0;
    in_addr peer_ip;
    if (remote_ip.empty() || remote_port == 0 ||
        inet_pton(AF_INET, remote_ip.c_str(), &peer_ip) != 1) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "invalid remote address");
        SetErrorInfo("invalid remote address");
        return nullptr;
    }
    if (!running_.load(std::memory_order_acquire)) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "engine is stopped");
        SetErrorInfo("engine is stopped");
        return nullptr;
    }
    if (stack_type_ != kStackKernel &&
        (ctrl_socket_->GetDestMac(remote_ip) != 0 || ack_socket_->GetDestMac(remote_ip) != 0)) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "cannot find route or arp info to <%s>",
                     remote_ip.c_str());
        SetErrorInfo("cannot find route or arp info to " + remote_ip);
        return nullptr;
    }

    Connection* c = BuildConnDataStructure();
    EndpointImpl* ep = c ? NewEndpoint() : nullptr;
    if (!ep) {
        if (c) DestroyConnDataStructure(c->conn_id.load(std::memory_order_relaxed));
        SetErrorInfo("build connection failed");
        return nullptr;
    }
    const uint64_t id = c->conn_id.load(std::memory_order_relaxed);
    c->ctrl_socket = ctrl_socket_;
    c->ack_socket = ack_socket_;
    c->data_socket = data_socket_;
    c->peer_ip = peer_ip.s_addr;
    c->peer_ctrl_port = htons(remote_port);
    c->message_handler = props.GetValue("MessageHandler", Pointer(message_handler_));
    c->connect_handler = props.GetValue("ConnectHandler", Pointer(connect_handler_));
    c->event_handler = props.GetValue("EventHandler", Pointer(event_handler_));
    // The engine key of the same name, for this connect alone: a caller with a connect timeout
    // of its own gives it here.
    const unsigned long reconnect_timeout_us =
        props.GetValue("ReconnectTimeoutMicro", static_cast<unsigned long>(reconnect_timeout_us_));
    // Likewise the heartbeat timeout: a session whose peer counts as gone after a silence of
    // its own gives it here (0 keeps the engine's). It also bounds a close's wait for
    // acknowledgements.
    const unsigned long heartbeat_timeout_us = props.GetValue("HeartbeatTimeoutMicro", 0UL);
    if (heartbeat_timeout_us != 0) c->heartbeat_timeout_us = heartbeat_timeout_us;
    ep->conn_id = id;
    // Linked before the command is posted: an OnConnect that sends at once finds them.
    ep->connection = c;
    ep->data_socket = data_socket_;
    c->endpoint = ep;
    c->state.store(kSyncSend, std::memory_order_release);
    TUK_RUDP_LOG(kInfo, kLogSourceEngine,
                 "create connection <%ld, 0> success, local address <%s:%d>, peer address "
                 "<%s:%d>",
                 static_cast<long>(id), ctrl_ip_.c_str(), ctrl_port_, remote_ip.c_str(),
                 remote_port);

    Command* cmd = AllocCommand(kCmdConnect);
    if (!cmd) {  // stopped meanwhile: the caller never sees this connection
        __atomic_store_n(&c->notify_closed, 0, __ATOMIC_RELAXED);
        DestroyConnDataStructure(id);
        SetErrorInfo("engine is stopped");
        return nullptr;
    }
    // Before the command runs: events may reach the application before this call returns.
    HandOut(c);
    cmd->conn_id = id;
    cmd->reconnect_timeout_us =
        static_cast<uint32_t>(std::min<unsigned long>(reconnect_timeout_us, UINT32_MAX));
    PostCommand(cmd);
    TUK_RUDP_LOG(kInfo, kLogSourceEngine,
                 "connection <%ld, 0> post request connect command success", static_cast<long>(id));
    return ep;
}

void UdpEngineImpl::ProcessCommand(Command* cmd) {
    const long id = static_cast<long>(cmd->conn_id);
    switch (cmd->type) {
        case kCmdConnect: {
            Connection* c = FindConnection(cmd->conn_id);
            if (!c) return;
            // Closed before the command ran: nothing is sent and no timer runs on.
            if (c->state.load(std::memory_order_acquire) != kSyncSend) {
                ReleaseConnection(c);
                return;
            }
            SyncMsg sync;
            sync.conn_id = cmd->conn_id;
            sync.data_ip = inet_addr(data_ip_.c_str());
            sync.data_port = htons(data_port_);
            const int ret =
                SendCtrl(c->ctrl_socket, &sync, kSyncLen, c->peer_ip, c->peer_ctrl_port);
            CMD_LOG(kInfo,
                    "connection <%ld, 0> send request connect message, with local data address "
                    "<%s:%d>, ret <%d>",
                    id, data_ip_.c_str(), data_port_, ret);
            if (Timer* t = NewTimer(kTimerReconnect, cmd->conn_id)) {
                t->remaining_tries = reconnect_times_;
                t->interval_us = cmd->reconnect_timeout_us;
                Arm(t, MonotonicNs() + uint64_t{t->interval_us} * kNsPerUs);
            }
            CMD_LOG(kInfo, "connection <%ld> start reconnect timer, retry reconnect <{%d}> times",
                    id, reconnect_times_);
            Bump(process_reconnect_cmd_nr);
            ReleaseConnection(c);
            return;
        }
        case kCmdAck: {
            Connection* c = FindConnection(cmd->conn_id);
            if (!c) return;
            AckMsg ack;
            ack.conn_id = c->peer_conn_id;
            ack.seq = cmd->seq;
            sockaddr_in to;
            std::memset(&to, 0, sizeof to);
            to.sin_family = AF_INET;
            to.sin_port = c->peer_ctrl_port;
            to.sin_addr.s_addr = c->peer_ip;
            // Only this thread sends on the ack socket: no flag.
            c->ack_socket->CtrlUnsafeSend(reinterpret_cast<const char*>(&ack), kAckLen, to);
            if (EndpointImpl* ep = c->endpoint)
                ep->ack_consume_nr.store(ep->ack_consume_nr.load(std::memory_order_relaxed) + 1,
                                         std::memory_order_relaxed);
            Bump(process_ack_cmd_nr);
            ReleaseConnection(c);
            return;
        }
        case kCmdClose: {
            // Frames the application sent before it closed are acknowledged first: the close
            // timer holds the close message back until they are, or the heartbeat timeout
            // has passed.
            bool drain = false;
            uint64_t drain_us = heartbeat_timeout_us_;
            if (Connection* c = FindConnection(cmd->conn_id)) {
                drain_us = c->heartbeat_timeout_us;
                uint32_t expected = kClosing;
                if (c->state.load(std::memory_order_acquire) == kClosing) {
                    drain = !Drained(c);
                    if (!drain)
                        c->state.compare_exchange_strong(expected, kClosed,
                                                         std::memory_order_acq_rel);
                }
                ReleaseConnection(c);
            }
            if (drain) {
                if (Timer* t = NewTimer(kTimerClose, cmd->conn_id)) {
                    t->peer_conn_id = cmd->close.peer_conn_id;
                    t->peer_ip = cmd->close.peer_ip;
                    t->peer_ctrl_port = cmd->close.peer_ctrl_port;
                    t->remaining_closes = close_times_;
                    t->draining = 1;
                    const uint64_t now = MonotonicNs();
                    t->drain_until = now + drain_us * kNsPerUs;
                    Arm(t, now + DrainPollUs() * kNsPerUs);
                }
                CMD_LOG(kInfo,
                        "connection <%ld> waits for the acknowledgement of what it sent before "
                        "it sends close msg",
                        id);
                Bump(process_close_cmd_nr);
                return;
            }
            // The command carries all it needs: the connection may be gone already.
            if (cmd->close.peer_conn_id != 0) {
                CloseMsg close;
                close.conn_id = cmd->close.peer_conn_id;
                SendCtrl(ctrl_socket_, &close, kCloseLen, cmd->close.peer_ip,
                         cmd->close.peer_ctrl_port);
                Bump(api_send_close_times);
                CMD_LOG(kInfo, "Connection <%ld> send close msg", id);
            } else {
                // The peer never answered the connect: it has no id to close.
                CMD_LOG(kInfo, "Connection <%ld> has no peer connection, no close msg", id);
            }
            if (Timer* t = NewTimer(kTimerClose, cmd->conn_id)) {
                t->peer_conn_id = cmd->close.peer_conn_id;
                t->peer_ip = cmd->close.peer_ip;
                t->peer_ctrl_port = cmd->close.peer_ctrl_port;
                t->remaining_closes = close_times_;
                Arm(t, MonotonicNs() + uint64_t{close_timeout_us_} * kNsPerUs);
            }
            CMD_LOG(kInfo, "connection <%ld> start close timer, send close message <{%d}> times",
                    id, close_times_);
            Bump(process_close_cmd_nr);
            return;
        }
        default:
            CMD_LOG(kError, "unknown command type <%u>", cmd->type);
            return;
    }
}

void UdpEngineImpl::ProcessCtrlMessage(const char* message, uint32_t len,
                                       const sockaddr_in& sender) {
    uint32_t type;
    std::memcpy(&type, message, sizeof type);
    const uint32_t from_ip = sender.sin_addr.s_addr;
    const uint16_t from_port = sender.sin_port;
    const std::string from_text = IpText(from_ip);

    // Close and heartbeat are taken only from the peer's control address, the address the
    // connection was made with: anyone else could end or keep alive a connection whose id
    // they guessed. Acks leave from the peer's unbound ack socket and are not filtered.
    auto from_peer = [&](Connection* c, const char* what) {
        if (c->peer_ip == from_ip && c->peer_ctrl_port == from_port) return true;
        CTRL_LOG(kWarn, "connection <%ld> ignores %s message from <%s:%d>, not its peer",
                 static_cast<long>(c->conn_id.load(std::memory_order_relaxed)), what,
                 from_text.c_str(), ntohs(from_port));
        return false;
    };

    switch (type) {
        case kCtrlSync: {
            const SyncMsg m = ReadControl<SyncMsg>(message, len);
            const long peer_id = static_cast<long>(m.conn_id);
            CTRL_LOG(kInfo,
                     "rudp_engine receive sync message from peer address <%s:%d>, "
                     "local_connection id <0>, remote_connection id <%ld> ",
                     from_text.c_str(), ntohs(from_port), peer_id);
            if (m.conn_id == 0) {
                CTRL_LOG(kWarn, "sync message without connection id from <%s:%d> is dropped",
                         from_text.c_str(), ntohs(from_port));
                return;
            }
            auto answer = [&](uint64_t id) {
                SyncAckMsg ack;
                ack.conn_id = m.conn_id;
                ack.peer_conn_id = id;
                ack.data_ip = inet_addr(data_ip_.c_str());
                ack.data_port = htons(data_port_);
                const int ret = SendCtrl(ctrl_socket_, &ack, kSyncAckLen, from_ip, from_port);
                CTRL_LOG(kInfo,
                         "connection <%ld> send sync_ack message, peer_addr<%s:%d>, ret <%d>",
                         static_cast<long>(id), from_text.c_str(), ntohs(from_port), ret);
            };
            const uint64_t key = PeerAddrKey(from_ip, from_port);
            // A handshake completing meanwhile leaves the table with its mark set under the
            // lock, and is in the map before the mark is cleared: the table and the marks are
            // read under the lock, the map after them.
            LockHalfOpen();
            const HalfOpen* waiting = half_open_.FindByPeer(key, m.conn_id);
            const uint64_t waiting_id = waiting ? waiting->conn_id : 0;
            uint64_t known = 0;
            for (int i = 0; i < 2 && waiting_id == 0 && known == 0; ++i) {
                const uint64_t id = completing_[i].load(std::memory_order_acquire);
                if (id != 0 && completing_peer_[i].addr_key == key &&
                    completing_peer_[i].conn_id == m.conn_id)
                    known = id;
            }
            UnlockHalfOpen();
            if (waiting_id == 0 && known == 0) known = GetConnInfo(m.conn_id, key);
            if (known != 0) {
                Connection* c = FindConnection(known);
                // Its handshake may be completing on the receive thread this moment.
                if (!c) c = AwaitCompletion(known);
                if (!c) {
                    CTRL_LOG(kWarn, "can not find valid connection, id <%ld>",
                             static_cast<long>(known));
                    return;
                }
                const uint32_t state = c->state.load(std::memory_order_acquire);
                if (state != kEstablished && state != kSyncRecv) {
                    CTRL_LOG(kWarn, "connection <%ld> state is not Established",
                             static_cast<long>(known));
                    ReleaseConnection(c);
                    return;
                }
                answer(known);
                ReleaseConnection(c);
                Bump(process_sync_nr);
                return;
            }
            if (waiting_id != 0) {
                // Answered again, the same way: the peer resends its sync when the answer was
                // lost.
                answer(waiting_id);
                Bump(process_sync_nr);
                return;
            }
            // An engine that accepts nothing keeps nothing.
            if (!accept_handler_) {
                CTRL_LOG(kWarn,
                         "refuse sync message from peer address <%s:%d>, remote_connection id "
                         "<%ld>: no accept handler",
                         from_text.c_str(), ntohs(from_port), peer_id);
                return;
            }
            if (stack_type_ != kStackKernel && (ctrl_socket_->GetDestMac(from_text) != 0 ||
                                                data_socket_->GetDestMac(from_text) != 0 ||
                                                ack_socket_->GetDestMac(from_text) != 0)) {
                CTRL_LOG(kError, "cannot find route or arp info to <%s>", from_text.c_str());
                return;
            }
            HalfOpen h;
            h.peer_conn_id = m.conn_id;
            h.peer_ip = from_ip;
            h.peer_ctrl_port = from_port;
            h.peer_data_ip = m.data_ip;
            h.peer_data_port = m.data_port;
            if (PrepareDataSocket(data_socket_, h.peer_data_ip, h.peer_data_port, h.peer_data_mac,
                                  h.peer_conn_id) != 0) {
                // Not answered: the peer's next sync starts afresh.
                CTRL_LOG(kError, "data socket cannot reach <%s:%d>", IpText(h.peer_data_ip).c_str(),
                         ntohs(h.peer_data_port));
                return;
            }
            h.conn_id = NewConnId();
            // The peer resends its sync for up to its connect attempts; whatever it does, a
            // peer that never completes the handshake is dropped after this.
            const uint64_t now = MonotonicNs();
            // In 64 bits: the product of the settings may pass 32 bits (over 71 minutes), and a
            // wrapped one would drop a patient peer at once. Capped far beyond any session.
            const uint64_t waiting_us = uint64_t{reconnect_times_} * reconnect_timeout_us_ +
                                        std::min<uint64_t>(heartbeat_timeout_us_, UINT32_MAX);
            h.deadline_ns = now + waiting_us * kNsPerUs;
            HalfOpen dropped;
            // Before the answer leaves: the peer's next message finds it.
            LockHalfOpen();
            const bool full = half_open_.Insert(h, &dropped);
            half_open_count_.store(half_open_.size(), std::memory_order_release);
            UnlockHalfOpen();
            if (full) {
                Bump(half_open_drop_nr_);
                ++half_open_unreported_;
                ReportHalfOpenDrops(now);
            }
            answer(h.conn_id);
            CTRL_LOG(kInfo,
                     "Connection <%ld, %ld> waits for the peer to complete the handshake, now "
                     "<%ld>, deadline <%ld>",
                     static_cast<long>(h.conn_id), peer_id, static_cast<long>(now),
                     static_cast<long>(h.deadline_ns));
            Bump(process_sync_nr);
            return;
        }

        case kCtrlSyncAck: {
            const SyncAckMsg m = ReadControl<SyncAckMsg>(message, len);
            const long id = static_cast<long>(m.conn_id);
            const long peer_id = static_cast<long>(m.peer_conn_id);
            CTRL_LOG(kInfo,
                     "rudp_engnine receive sync_ack message from peer address <%s:%d> "
                     "local_connection id <%ld> remote_connection_id <%ld>",
                     from_text.c_str(), ntohs(from_port), id, peer_id);
            Connection* c = FindConnection(m.conn_id);
            if (!c) {
                CTRL_LOG(kError, "cannot find conneciton <%ld> in hash map", id);
                return;
            }
            if (c->state.load(std::memory_order_acquire) != kSyncSend) {
                CTRL_LOG(kWarn, "connection <%ld> state is not SyncSend", id);
                ReleaseConnection(c);
                return;
            }
            EndpointImpl* ep = c->endpoint;
            c->data_socket = data_socket_;
            // A Close racing the handshake reads it for its close command.
            __atomic_store_n(&c->peer_conn_id, m.peer_conn_id, __ATOMIC_RELAXED);
            ep->peer_conn_id = m.peer_conn_id;
            ep->peer_data_port = m.data_port;
            ep->peer_data_ip = m.data_ip;
            if (stack_type_ != kStackKernel && data_socket_->GetDestMac(IpText(m.data_ip)) != 0) {
                CTRL_LOG(kError, "cannot find route or arp info to <%s>",
                         IpText(m.data_ip).c_str());
                ReleaseConnection(c);
                return;
            }
            CTRL_LOG(kInfo,
                     "create and init connection success, local conneciton id <%ld>, remote "
                     "connection id <%ld>",
                     id, peer_id);
            if (PrepareDataSocket(data_socket_, ep->peer_data_ip, ep->peer_data_port,
                                  ep->peer_data_mac, m.peer_conn_id) != 0) {
                CTRL_LOG(kError, "data socket cannot reach <%s:%d>", IpText(m.data_ip).c_str(),
                         ntohs(m.data_port));
                ReleaseConnection(c);
                return;
            }
            // The handshake's last leg, before the application hears of the connection: the
            // peer hands it to its own application as soon as this arrives. Data the peer
            // sends meanwhile is kept until this side is established.
            HeartbeatMsg hb;
            hb.conn_id = m.peer_conn_id;
            hb.sender_conn_id = m.conn_id;
            SendCtrl(c->ctrl_socket, &hb, kHeartbeatLen, c->peer_ip, c->peer_ctrl_port);
            CountEstablished(c);
            // Without a connect handler the connection is established all the same.
            if (c->connect_handler) {
                Property bag;
                c->connect_handler->OnConnect(PublicEndpoint(ep), bag);
                ApplyConnectBag(c, ep, bag);
            }
            ReserveControlRoom(ep->threshold_num);
            uint32_t expected = kSyncSend;
            if (!c->state.compare_exchange_strong(expected, kEstablished,
                                                  std::memory_order_acq_rel)) {
                CTRL_LOG(kInfo, "connection <%ld> was closed while it was connected", id);
                ReleaseConnection(c);
                return;
            }
            CTRL_LOG(kInfo, "nodify application connection <%ld, %ld> is available", id, peer_id);
            const uint64_t now = MonotonicNs();
            const uint64_t hb_deadline = now + heartbeat_inv_us_ * kNsPerUs;
            const uint64_t timeout_deadline = now + c->heartbeat_timeout_us * kNsPerUs;
            LockTimers();
            const bool stopped = CancelLocked(kTimerReconnect, m.conn_id);
            ArmLocked(NewTimer(kTimerHeartbeat, m.conn_id), hb_deadline);
            ArmLocked(NewTimer(kTimerHeartbeatTimeout, m.conn_id), timeout_deadline);
            UnlockTimers();
            if (stopped) CTRL_LOG(kInfo, "connection <%ld> stop connect timer", id);
            CTRL_LOG(kInfo,
                     "Connection <%ld, %ld> create heartbeat_timer now <%ld>, deadline <%ld>", id,
                     peer_id, static_cast<long>(now), static_cast<long>(hb_deadline));
            CTRL_LOG(kInfo,
                     "Connection <%ld, %ld> create heartbeat_timeout_timer now <%ld>, deadline "
                     "<%ld>",
                     id, peer_id, static_cast<long>(now), static_cast<long>(timeout_deadline));
            __atomic_store_n(&c->last_heard_ns, MonotonicNs(), __ATOMIC_RELAXED);
            Bump(process_sync_ack_nr);
            ReleaseConnection(c);
            return;
        }

        case kCtrlAck: {
            const AckMsg m = ReadControl<AckMsg>(message, len);
            Connection* c = FindConnection(m.conn_id);
            if (!c) {
                CTRL_LOG(kWarn,
                         "cannot find conneciton <%ld> in hash map, maybe conneciton is invalid",
                         static_cast<long>(m.conn_id));
                return;
            }
            // A closing connection still takes the acks of what it sent.
            const uint32_t state = c->state.load(std::memory_order_acquire);
            if (state != kEstablished && state != kClosing) {
                CTRL_LOG(kWarn, "connection <%ld, %ld> state is not Established",
                         static_cast<long>(m.conn_id), static_cast<long>(c->peer_conn_id));
                ReleaseConnection(c);
                return;
            }
            EndpointImpl* ep = c->endpoint;
            // Sequence numbers wrap: distances are taken modulo 2^32. Acks at or before
            // acked_sqn, repeats of early ones and acks of numbers never sent change nothing,
            // so neither early_acks nor pending_acks_ grows from them.
            const uint32_t acked = ep->acked_sqn.load(std::memory_order_relaxed);
            const uint32_t sent = __atomic_load_n(&ep->now_send_sqn, __ATOMIC_RELAXED);
            const uint32_t ahead = m.seq - acked;
            bool fresh = ahead != 0 && ahead <= sent - acked;
            if (fresh) {
                if (ahead == 1) {
                    uint32_t next = m.seq;
                    while (ep->early_acks.erase(next + 1) != 0) ++next;
                    // Release: senders read it to open the window.
                    ep->acked_sqn.store(next, std::memory_order_release);
                } else {
                    fresh = ep->early_acks.insert(m.seq).second;
                }
            } else if (ahead != 0 && ahead < 0x80000000u) {
                CTRL_LOG(kDebug, "connection <%ld> ack <%u> is beyond sent <%u>",
                         static_cast<long>(m.conn_id), m.seq, sent);
            }
            // Any ack, a repeated one too, shows the peer alive; acks come by the thousand, so
            // the coarse clock, which never takes the stamp back.
            const uint64_t heard = CoarseMonotonicNs();
            if (heard > __atomic_load_n(&c->last_heard_ns, __ATOMIC_RELAXED))
                __atomic_store_n(&c->last_heard_ns, heard, __ATOMIC_RELAXED);
            const uint32_t in_order = ep->acked_sqn.load(std::memory_order_relaxed);
            if (fresh) {
                LockTimers();
                AckedLocked(c, m.seq, in_order);
                UnlockTimers();
            }
            ReleaseConnection(c);
            Bump(process_ack_nr);
            return;
        }

        case kCtrlHeartbeat: {
            const HeartbeatMsg m = ReadControl<HeartbeatMsg>(message, len);
            Connection* c = FindConnection(m.conn_id);
            // No connection yet: perhaps the last leg of a half-open handshake.
            HalfOpenTake taken = HalfOpenTake::kNone;
            if (!c) c = CompleteHandshake(m.conn_id, sender, Via::kControl, "heartbeat", &taken);
            if (!c) {
                if (taken != HalfOpenTake::kNone) return;  // not its peer, or not made
                CTRL_LOG(kWarn,
                         "cannot find conneciton <%ld> in hash map, maybe conneciton is invalid",
                         static_cast<long>(m.conn_id));
                return;
            }
            if (!from_peer(c, "heartbeat")) {
                ReleaseConnection(c);
                return;
            }
            // The peer got the answer to its sync: the handshake is complete.
            if (c->state.load(std::memory_order_acquire) == kSyncRecv) AcceptConnection(c);
            const uint32_t state = c->state.load(std::memory_order_acquire);
            if (state != kEstablished && state != kClosing) {
                CTRL_LOG(kWarn, "connection <%ld, %ld> state is not Established",
                         static_cast<long>(m.conn_id), static_cast<long>(c->peer_conn_id));
                ReleaseConnection(c);
                return;
            }
            const uint64_t now = MonotonicNs();
            __atomic_store_n(&c->last_heard_ns, now, __ATOMIC_RELAXED);
            CTRL_LOG(kDebug, "Connection <%ld, %ld> receive heartbeat now <%ld>",
                     static_cast<long>(m.conn_id), static_cast<long>(c->peer_conn_id),
                     static_cast<long>(now));
            if (c->first_heartbeat) {
                // The passive side's first timeout allowed for the peer's connect attempts;
                // from now on silence is measured from the peer's last datagram.
                const uint64_t deadline = now + c->heartbeat_timeout_us * kNsPerUs;
                Arm(NewTimer(kTimerHeartbeatTimeout, m.conn_id), deadline);
                CTRL_LOG(kInfo,
                         "Connection <%ld, %ld> reset heartbeat_timeout_timer now <%ld>, deadline "
                         "<%ld>",
                         static_cast<long>(m.conn_id), static_cast<long>(c->peer_conn_id),
                         static_cast<long>(now), static_cast<long>(deadline));
                c->first_heartbeat = 0;
            }
            Bump(process_hbt_nr);
            ReleaseConnection(c);
            return;
        }

        case kCtrlClose: {
            const CloseMsg m = ReadControl<CloseMsg>(message, len);
            const long id = static_cast<long>(m.conn_id);
            CTRL_LOG(kInfo,
                     "rudp_engine receive close message from peer address <%s:%d>, connection "
                     "id <%ld>",
                     from_text.c_str(), ntohs(from_port), id);
            Connection* c = FindConnection(m.conn_id);
            if (!c) {
                HalfOpen h;
                switch (TakeHalfOpen(m.conn_id, sender, Via::kControl, false, &h)) {
                    case HalfOpenTake::kTaken:
                        // Closed before it was completed: it goes unheard of.
                        CTRL_LOG(kInfo, "connection <%ld, %ld> is closed before it was accepted",
                                 id, static_cast<long>(h.peer_conn_id));
                        Bump(process_close_nr);
                        return;
                    case HalfOpenTake::kStranger:
                        CTRL_LOG(kWarn,
                                 "connection <%ld> ignores close message from <%s:%d>, not its "
                                 "peer",
                                 id, from_text.c_str(), ntohs(from_port));
                        return;
                    case HalfOpenTake::kNone:
                        // Perhaps being completed on the receive thread this moment.
                        c = AwaitCompletion(m.conn_id);
                        break;
                }
            }
            if (!c) {
                CTRL_LOG(kWarn,
                         "cannot find conneciton <%ld> in hash map, maybe conneciton is invalid",
                         id);
                return;
            }
            const long peer_id = static_cast<long>(c->peer_conn_id);
            if (!from_peer(c, "close")) {
                ReleaseConnection(c);
                return;
            }
            if (c->state.load(std::memory_order_acquire) == kSyncRecv) {
                // Data frames came first: the application takes the connection, then its end.
                if (c->peer_seen.load(std::memory_order_acquire)) AcceptConnection(c);
                uint32_t waiting = kSyncRecv;
                if (c->state.compare_exchange_strong(waiting, kClosed, std::memory_order_acq_rel)) {
                    // Closed before the application heard of it: it goes unheard of.
                    CTRL_LOG(kInfo, "connection <%ld, %ld> is closed before it was accepted", id,
                             peer_id);
                    ReleaseConnection(c);
                    DestroyOrDelay(m.conn_id);
                    Bump(process_close_nr);
                    return;
                }
            }
            uint32_t expected = kEstablished;
            // Against a Close of the application racing this one. Sequentially consistent
            // with the receive thread's mark of its turn: see EndOfStream.
            if (!c->state.compare_exchange_strong(expected, kClosed, std::memory_order_seq_cst)) {
                expected = kClosing;
                if (c->state.compare_exchange_strong(expected, kClosed,
                                                     std::memory_order_acq_rel)) {
                    // Nothing more will be acknowledged: the close timer goes on at once.
                    CTRL_LOG(kInfo,
                             "connection <%ld, %ld> is closed by the peer while it waits for "
                             "acknowledgements",
                             id, peer_id);
                } else {
                    CTRL_LOG(kWarn, "connection <%ld, %ld> state is not Established", id, peer_id);
                }
                ReleaseConnection(c);
                return;
            }
            EndOfStream(c, m.conn_id);
            Bump(process_close_nr);
            return;
        }

        default:
            return;  // the manager passes known types only
    }
}

}  // namespace rudp
}  // namespace tuk_impl
