// The manager thread's history and timer phases: sent frames become retransmission timers,
// and due deadlines fire. Both count what they handle in work_count_.
//
// Heartbeats and the watch for silence have a schedule of their own, every due one of it fired
// each turn before the rest: a deep window's thousands of retransmission deadlines never hold
// a heartbeat back. A heartbeat is re-armed from its deadline, so a late turn does not delay the
// next one. Silence is the peer's: no datagram of any kind from it (its data, resends, acks,
// heartbeats; but a copy of a frame already received, which shows only that the peer missed
// its ack) for the heartbeat timeout; before it is told, both sockets are read empty.
//
// A frame's first retransmission interval follows the round trip measured on its connection
// (RFC 6298's smoothed time and variation, from acks of frames sent once, timed from when the
// sender put the frame on the wire), RetransTimeoutMicro at least; each resend doubles it, up
// to RetransThresholdMicro. A variation that rose falls back slowly, so a calm stretch does not
// leave the next slow round trip outside the timeout. A timeout also doubles the interval of
// the frames sent after it, until a frame sent once is acknowledged (TCP's back-off): Karn's
// rule takes no sample from a resent frame, and without it a path slower than the round trips
// measured so far would have every next frame resent too, and never be measured. (No guess at
// which copy an ack answers: a peer that holds its acks, as a gateway reading slowly does, has
// round trips of any length, and a guess measured from the first copy sends the timeout to its
// cap.)
//
// At most kResendsInFlight of a connection's frames are resent and not yet acknowledged;
// frames due beyond that wait in order for an acknowledgement to let them go, so a stalled peer
// is not flooded when it comes back and a peer that keeps up gets each frame about once.
//
// A frame the sender held (past the send limit, send_path.cc) reaches the history unsent: its
// timer waits in its connection's held queue, and it is sent from the history, as a first send
// timed from then, as soon as the acks bring it within the send limit of the oldest frame not
// acknowledged. The limit is the peer's reorder window (kHeldBeyond), or the congestion window
// when smaller: as TCP's, halved when the acks show a frame lost, widened by one for each
// window of frames acknowledged. So however deep the window, no more is in flight than the
// peer keeps.
//
// Every timer structure is guarded by timer_lock_. The ack thread arms reconnect and close
// timers, the manager thread everything else; ProcessHistory and ProcessTimer hold the lock
// for their whole call, so what they arm goes through the *Locked helpers.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kit/rudp_engine/control_messages.h"
#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/engine_clock.h"
#include "kit/rudp_engine/events.h"
#include "kit/rudp_engine/pkt_buf.h"
#include "kit/rudp_engine/rudp_log.h"
#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {

using log::kError;
using log::kInfo;
using log::kWarn;

// Timer log lines carry the name of the phase that fires them.
#define TIMER_LOG(level, ...) TUK_RUDP_LOG_AS(level, kLogSourceEngine, "ProcessTimer", __VA_ARGS__)

namespace {

constexpr uint64_t kNsPerUs = 1000;

uint32_t ReadU32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// When a frame recorded at `recorded_us` (the low 32 bits of the monotonic µs) left, read
// `now`: now itself when the record does not say (0, or older than a minute, which it cannot
// be). At the recorded microsecond, none of the reader's own nanoseconds added: frames recorded
// in one microsecond keep one deadline, in the order they were sent, and are resent lowest first.
uint64_t SentAt(uint32_t recorded_us, uint64_t now) {
    if (recorded_us == 0) return now;
    const uint64_t now_us = now / kNsPerUs;
    const uint64_t ago_us = static_cast<uint32_t>(now_us) - recorded_us;
    return ago_us * kNsPerUs <= std::min<uint64_t>(now, 60000000000ULL)
               ? (now_us - ago_us) * kNsPerUs
               : now;
}

}  // namespace

Timer* UdpEngineImpl::NewTimer(uint32_t type, uint64_t conn_id) {
    Timer* t = new (std::nothrow) Timer();
    if (!t) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "alloc timer of connection <%ld> failed",
                     static_cast<long>(conn_id));
        return nullptr;
    }
    t->type = type;
    t->conn_id = conn_id;
    return t;
}

std::map<uint64_t, Timer*>* UdpEngineImpl::KindMap(uint32_t type) {
    switch (type) {
        case kTimerReconnect:
            return &reconnect_timers_;
        case kTimerClose:
            return &close_timers_;
        case kTimerDelete:
            return &delete_timers_;
        case kTimerHeartbeat:
            return &heartbeat_timers_;
        case kTimerHeartbeatTimeout:
            return &heartbeat_timeout_timers_;
        default:
            return nullptr;  // retransmission timers live in retrans_
    }
}

void UdpEngineImpl::ScheduleLocked(Timer* t, uint64_t deadline) {
    (IsHeartbeatKind(t->type) ? heartbeat_schedule_ : timer_schedule_)[deadline].push_back(t);
}

void UdpEngineImpl::ArmLocked(Timer* t, uint64_t deadline) {
    if (!t) return;
    if (std::map<uint64_t, Timer*>* kind = KindMap(t->type)) {
        Timer*& slot = (*kind)[t->conn_id];
        // One timer per connection and kind: one it replaces is left to the schedule to free.
        if (slot && slot != t) slot->active = 0;
        slot = t;
    }
    ScheduleLocked(t, deadline);
}

bool UdpEngineImpl::CancelLocked(uint32_t type, uint64_t conn_id) {
    std::map<uint64_t, Timer*>* kind = KindMap(type);
    if (!kind) return false;
    auto it = kind->find(conn_id);
    if (it == kind->end()) return false;
    it->second->active = 0;
    kind->erase(it);
    return true;
}

void UdpEngineImpl::EndTimerLocked(Timer* t) {
    if (t->type == kTimerRetrans) {
        auto outer = retrans_.find(t->conn_id);
        if (outer != retrans_.end()) {
            RetransState& st = outer->second;
            auto inner = st.timers.find(t->seq);
            if (inner != st.timers.end() && inner->second == t) st.timers.erase(inner);
            LeaveResendsLocked(st, t);
            // Ended with its connection gone or closed: what was measured goes with the last.
            if (st.timers.empty() && st.waiting.empty()) retrans_.erase(outer);
        }
    } else if (std::map<uint64_t, Timer*>* kind = KindMap(t->type)) {
        auto it = kind->find(t->conn_id);
        if (it != kind->end() && it->second == t) kind->erase(it);
    }
    std::free(t->history_rec);
    delete t;
}

namespace {

void FreeTimer(Timer* t) {
    std::free(t->history_rec);
    delete t;
}

// Frees the frames waiting for a resend (no schedule holds them): `n` of them.
template <class Waiting>
size_t FreeWaiting(Waiting& waiting) {
    const size_t n = waiting.size();
    for (auto& entry : waiting) FreeTimer(entry.second);
    waiting.clear();
    return n;
}

// The same for a queue of a connection that stays: they are forgotten by number too, so that
// what is left of the connection holds none of them.
template <class Waiting>
size_t DropWaiting(UdpEngineImpl::RetransState& st, Waiting& waiting) {
    for (auto& entry : waiting) {
        auto it = st.timers.find(entry.first);
        if (it != st.timers.end() && it->second == entry.second) st.timers.erase(it);
    }
    return FreeWaiting(waiting);
}

}  // namespace

void UdpEngineImpl::ForgetConnectionLocked(uint64_t conn_id) {
    // The scheduled timers stay: each finds no connection when it falls due and ends then.
    pending_acks_.erase(conn_id);
    auto it = retrans_.find(conn_id);
    if (it == retrans_.end()) return;
    FreeWaiting(it->second.waiting);
    FreeWaiting(it->second.held);
    retrans_.erase(it);
}

void UdpEngineImpl::FreeTimers() {
    // Every timer is in exactly one schedule list or waiting queue; the maps only point at them.
    for (auto* schedule : {&timer_schedule_, &heartbeat_schedule_}) {
        for (auto& entry : *schedule) {
            for (Timer* t : entry.second) FreeTimer(t);
        }
        schedule->clear();
    }
    for (auto& entry : retrans_) {
        FreeWaiting(entry.second.waiting);
        FreeWaiting(entry.second.held);
    }
    for (auto* kind : {&reconnect_timers_, &close_timers_, &delete_timers_, &heartbeat_timers_,
                       &heartbeat_timeout_timers_})
        kind->clear();
    retrans_.clear();
    pending_acks_.clear();
}

void UdpEngineImpl::MeasureRoundTrip(RetransState& st, uint64_t sample_us) {
    const uint64_t r = std::max<uint64_t>(1, std::min<uint64_t>(sample_us, UINT32_MAX));
    uint64_t srtt = st.srtt_us, rttvar = st.rttvar_us;
    if (srtt == 0) {
        srtt = r;
        rttvar = r / 2;
    } else {
        const uint64_t delta = srtt > r ? srtt - r : r - srtt;
        // Up at RFC 6298's gain, down at a quarter of it.
        rttvar = delta > rttvar ? (3 * rttvar + delta) / 4 : rttvar - (rttvar - delta) / 16;
        srtt = (7 * srtt + r) / 8;
    }
    st.backoff = 0;
    st.srtt_us = static_cast<uint32_t>(std::max<uint64_t>(srtt, 1));
    st.rttvar_us = static_cast<uint32_t>(rttvar);
    const uint64_t rto = srtt + 4 * rttvar;
    st.rto_us = static_cast<uint32_t>(
        std::min<uint64_t>(std::max<uint64_t>(rto, retrans_timeout_us_),
                           std::max<uint64_t>(retrans_threshold_us_, retrans_timeout_us_)));
}

void UdpEngineImpl::LeaveResendsLocked(RetransState& st, Timer* t) {
    if (t->resend == kInFlight || t->resend == kGranted) {
        if (st.resending > 0) --st.resending;
        if (st.probing && t->seq == st.probe_seq) st.probing = false;
    } else if (t->resend == kWaiting || t->resend == kHeld) {
        auto& queue = t->resend == kWaiting ? st.waiting : st.held;
        auto it = queue.find(t->seq);
        if (it != queue.end() && it->second == t) queue.erase(it);
    }
    t->resend = kFirstSend;
}

void UdpEngineImpl::LeaveHeld(Connection* c, uint32_t n) {
    // Release: a sender that sees the count fall finds the frames sent before it.
    if (n != 0 && c->endpoint) c->endpoint->held_frame_nr.fetch_sub(n, std::memory_order_release);
}

bool UdpEngineImpl::HoldLocked(RetransState& st, Timer* t, uint64_t now) {
    Connection* c = FindConnection(t->conn_id);
    if (!c) return false;
    const uint32_t state = c->state.load(std::memory_order_acquire);
    const bool sends = state == kEstablished || state == kClosing;
    if (sends) {
        t->resend = kHeld;
        st.held[t->seq] = t;
        SendHeldLocked(st, c, now);
    } else {
        LeaveHeld(c, 1);
    }
    ReleaseConnection(c);
    return sends;
}

void UdpEngineImpl::SendHeldLocked(RetransState& st, Connection* c, uint64_t now) {
    EndpointImpl* ep = c->endpoint;
    if (!ep) return;
    const uint32_t limit = std::min(st.cwnd, kHeldBeyond);
    // A window below the least limit never reaches it: its senders' line is left alone.
    if (ep->threshold_num >= kLeastSendLimit &&
        ep->send_limit.load(std::memory_order_relaxed) != limit)
        ep->send_limit.store(limit, std::memory_order_relaxed);
    const uint32_t state = c->state.load(std::memory_order_acquire);
    // A connection that no longer sends drops them with its other timers.
    if (st.held.empty() || (state != kEstablished && state != kClosing)) return;
    const uint32_t acked = ep->acked_sqn.load(std::memory_order_acquire);
    uint32_t sent = 0;
    while (!st.held.empty()) {
        Timer* t = st.held.begin()->second;
        if (SeqBefore()(acked + limit, t->seq)) break;
        st.held.erase(st.held.begin());
        t->resend = kFirstSend;
        SendCopyOf(t, c->ctrl_socket);
        // Its round trip and first interval run from here, as a frame's that just left.
        t->armed_ns = now;
        t->interval_us = RetransTimeoutOf(st);
        ScheduleLocked(t, now + uint64_t{t->interval_us} * kNsPerUs);
        ++sent;
    }
    LeaveHeld(c, sent);
}

UdpEngineImpl::Verdict UdpEngineImpl::VerdictOf(const RetransState& st, const Timer* t,
                                                uint64_t now) const {
    if (st.acked_first && SeqBefore()(t->seq, st.highest_first)) return Verdict::kLost;
    const uint64_t timeout_ns = uint64_t{RetransTimeoutOf(st)} * kNsPerUs;
    // The probe answered, and no frame sent once acknowledged since it went: a frame that left
    // before it is lost when no such ack follows the answer within a timeout (the answer may
    // be the ack of the probe's first copy, the next frame's ack then close behind). Those that
    // left after the probe may be in flight still.
    if (st.probe_answered_ns != 0 && st.progress_ns < st.probe_ns && t->armed_ns < st.probe_ns)
        return now - st.probe_answered_ns >= timeout_ns ? Verdict::kLost : Verdict::kLate;
    if (st.acked_first && now - st.progress_ns < timeout_ns) return Verdict::kLate;
    return Verdict::kProbe;
}

void UdpEngineImpl::PumpResendsLocked(RetransState& st, Connection* c, uint64_t now) {
    while (st.resending < kResendsInFlight && !st.waiting.empty()) {
        Timer* t = st.waiting.begin()->second;
        const Verdict verdict = VerdictOf(st, t, now);
        // One probe at a time, and none while resends are out, whose acks tell first; but the
        // probe is always the lowest frame due, since the peer takes nothing far beyond the
        // first it misses (the one it replaces goes on as a resend). Those after it are probes
        // too (no lower number is waiting).
        if (verdict == Verdict::kProbe &&
            (st.probing ? !SeqBefore()(t->seq, st.probe_seq) : st.resending != 0))
            return;
        st.waiting.erase(st.waiting.begin());
        if (verdict == Verdict::kLate) {
            t->resend = kFirstSend;
            ScheduleLocked(t, now + uint64_t{RetransTimeoutOf(st)} * kNsPerUs);
            continue;
        }
        if (verdict == Verdict::kProbe) {
            BackOff(st);
            st.probing = true;
            st.probe_seq = t->seq;
            st.probe_ns = now;
            st.probe_answered_ns = 0;
        } else {
            LostLocked(st, t, now);
        }
        ++st.resending;
        if (c) {
            t->resend = kInFlight;
            Resend(t, c, now, RetransTimeoutOf(st));
        } else {
            t->resend = kGranted;
            ScheduleLocked(t, now);
        }
    }
}

void UdpEngineImpl::AckedLocked(Connection* c, uint32_t seq, uint32_t acked) {
    const uint64_t now = MonotonicNs();
    const uint64_t conn_id = c->conn_id.load(std::memory_order_relaxed);
    RetransState& st = retrans_[conn_id];
    auto inner = st.timers.find(seq);
    Timer* t = inner != st.timers.end() ? inner->second : nullptr;
    // Numbered but never sent, yet acknowledged (a peer that makes numbers up): no longer held.
    const bool held = t && t->resend == kHeld;
    // Which copy of a resent frame this acknowledges is unknown: no measurement (Karn).
    // Acknowledged before its timer existed, or as first sent: the peer is taking the frames
    // as they were first sent. Measured first: the frames it shows lost are resent with what
    // it measured.
    const bool first_copy = !t || !t->resent_once;
    if (t && first_copy && !held && now > t->armed_ns)
        MeasureRoundTrip(st, (now - t->armed_ns) / kNsPerUs);
    if (first_copy) {
        st.backoff = 0;
        if (!st.acked_first || SeqBefore()(st.highest_first, seq)) st.highest_first = seq;
        st.acked_first = true;
        st.progress_ns = now;
        if (st.cwnd < kHeldBeyond && ++st.window_acks >= st.cwnd) {
            ++st.cwnd;
            st.window_acks = 0;
        }
        // Frames before it still unacknowledged, sent long enough before it that they cannot
        // merely have arrived in another order, arrived not at all: each resent now, while
        // there is room, rather than a timeout later. (When it left is known once its history
        // record was read.)
        const uint32_t last = seq - kLaterAcksForLoss;
        uint32_t next = SeqBefore()(st.fast_next, acked + 1) ? acked + 1 : st.fast_next;
        for (; t && !SeqBefore()(last, next) && SeqBefore()(last, seq); ++next) {
            auto lost = st.timers.find(next);
            if (lost == st.timers.end()) continue;
            Timer* u = lost->second;
            // Those after it left later still: looked at again with a later ack.
            if (u->armed_ns + kReorderWindowNs > t->armed_ns) break;
            if (u->resend != kFirstSend || st.resending >= kResendsInFlight) continue;
            ++st.resending;
            u->resend = kInFlight;
            LostLocked(st, u, now);
            SendAgain(u, ctrl_socket_, RetransTimeoutOf(st));
            // Its entry in the schedule, when it comes, moves it to its new deadline.
            u->moved_to_ns = now + uint64_t{u->interval_us} * kNsPerUs;
        }
        st.fast_next = next;
    }
    if (st.probing && seq == st.probe_seq) {
        st.probing = false;
        st.probe_answered_ns = now;
    }
    if (!t) {
        // Not timed yet: the history phase will find the ack here.
        pending_acks_[conn_id].insert(seq);
    } else {
        st.timers.erase(inner);
        const bool queued = held || t->resend == kWaiting;
        LeaveResendsLocked(st, t);
        if (queued) {
            FreeTimer(t);  // no schedule holds it
        } else {
            t->active = 0;  // its schedule frees it
        }
        if (held) LeaveHeld(c, 1);
        PumpResendsLocked(st, nullptr, now);
    }
    SendHeldLocked(st, c, now);
}

void UdpEngineImpl::LostLocked(RetransState& st, const Timer* lost, uint64_t now) {
    // One loss of the peer's socket overflowing takes many frames with it: once a round.
    if (lost->armed_ns <= st.halved_ns) return;
    st.cwnd = std::max(st.cwnd / 2, kLeastSendLimit);
    st.window_acks = 0;
    st.halved_ns = now;
}

void UdpEngineImpl::AskSocketsRead(uint64_t now) {
    if (now > read_mark_asked_.load(std::memory_order_relaxed))
        read_mark_asked_.store(now, std::memory_order_release);
}

bool UdpEngineImpl::SocketsReadSince(uint64_t since) const {
    return ctrl_read_ns_ >= since && read_mark_.load(std::memory_order_acquire) >= since;
}

void UdpEngineImpl::ProcessHistory(uint16_t count) {
    LockTimers();
    for (uint16_t i = 0; i < count; ++i) {
        char* record = history_memory_->PeekRecord();
        if (!record) break;
        const uint32_t len = ContinueMemory::LengthOf(record);
        const char* payload = record + ContinueMemory::kRecordHeaderSize;
        HistoryMessage h;
        const bool whole = len >= sizeof h + kLiteHeaderLen;
        if (whole) std::memcpy(&h, payload, sizeof h);
        const char* frame = payload + sizeof h;
        const uint32_t frame_len = whole ? len - static_cast<uint32_t>(sizeof h) : 0;
        // Only the data-copy thread writes records; a frame too short for its sequence number
        // would be its fault, and is passed over rather than read past.
        if (!whole || (h.lite_len == 0 && frame_len < kDataHeaderLen)) {
            TUK_RUDP_LOG_AS(kError, kLogSourceEngine, "ProcessHistory",
                            "history record of %u bytes is too short", len);
        } else {
            const uint32_t seq = ReadU32(frame + (h.lite_len ? 4 : 24));
            auto acked = pending_acks_.find(h.conn_id);
            if (acked != pending_acks_.end() && acked->second.erase(seq) != 0) {
                // Acknowledged before its timer existed: none is needed.
                if (acked->second.empty()) pending_acks_.erase(acked);
                Bump(drop_history_nr);
                if (h.held != 0) {
                    if (Connection* c = FindConnection(h.conn_id)) {
                        LeaveHeld(c, 1);
                        ReleaseConnection(c);
                    }
                }
            } else if (char* copy = static_cast<char*>(std::malloc(len))) {
                Timer* t = NewTimer(kTimerRetrans, h.conn_id);
                if (!t) {
                    std::free(copy);
                } else {
                    std::memcpy(copy, payload, len);
                    const uint64_t now = MonotonicNs();
                    RetransState& st = retrans_[h.conn_id];
                    t->history_rec = copy;
                    t->history_len = len;
                    t->interval_us = RetransTimeoutOf(st);
                    t->seq = seq;
                    t->armed_ns = SentAt(h.recorded_us, now);
                    Timer*& slot = st.timers[seq];
                    if (slot) {  // the number came round again
                        const bool queued = slot->resend == kWaiting || slot->resend == kHeld;
                        LeaveResendsLocked(st, slot);
                        if (queued)
                            FreeTimer(slot);
                        else
                            slot->active = 0;
                    }
                    slot = t;
                    // Due a timeout after it left, however late its record is read; a held
                    // one once it has left.
                    if (h.held == 0 || !HoldLocked(st, t, now))
                        ScheduleLocked(t, t->armed_ns + uint64_t{t->interval_us} * kNsPerUs);
                    Bump(process_history_nr);
                }
            }
        }
        history_memory_->ConsumeRecord(record);
        ++work_count_;
    }
    UnlockTimers();
}

void UdpEngineImpl::FireDueLocked(std::map<uint64_t, std::vector<Timer*>>& schedule, uint32_t count,
                                  uint64_t until) {
    while (count > 0 && !schedule.empty()) {
        --count;
        const uint64_t now = MonotonicNs();
        auto due = schedule.begin();
        if (std::min(now, until) < due->first) break;
        const uint64_t deadline = due->first;
        // Taken out first: a timer re-armed while the list is walked lands in a new list.
        std::vector<Timer*> list = std::move(due->second);
        schedule.erase(due);
        RaiseTo(timer_list_max_size, list.size());
        for (Timer* t : list) {
            if (!t->active) {
                FreeTimer(t);
                continue;
            }
            Connection* c = FindConnection(t->conn_id);
            if (!c) {
                EndTimerLocked(t);
                continue;
            }
            if (FireTimer(t, c, deadline, now)) ReleaseConnection(c);
        }
        ++work_count_;
        // A deadline may have cost a batch of resends: a heartbeat due meanwhile goes first.
        if (&schedule != &heartbeat_schedule_) FireHeartbeatsLocked();
    }
}

void UdpEngineImpl::FireHeartbeatsLocked() {
    if (heartbeat_schedule_.empty()) return;
    const uint64_t now = MonotonicNs();
    if (heartbeat_schedule_.begin()->first <= now)
        FireDueLocked(heartbeat_schedule_, UINT32_MAX, now);
}

void UdpEngineImpl::ProcessTimer(uint16_t count) {
    LockTimers();
    RaiseTo(timer_tree_max_size, timer_schedule_.size() + heartbeat_schedule_.size());
    // Every heartbeat due when the phase began, however many retransmissions are due too, and
    // those due after each deadline. Those re-armed meanwhile wait for a later look.
    FireHeartbeatsLocked();
    FireDueLocked(timer_schedule_, count, UINT64_MAX);
    UnlockTimers();
}

void UdpEngineImpl::DestroyOrDelayLocked(uint64_t conn_id, uint64_t now, Timer* reuse) {
    int refs = 0;
    uint64_t peer_id = 0;
    const DestroyTry result = TryDestroy(conn_id, &refs, &peer_id);
    if (result != DestroyTry::kReferenced) {
        if (result == DestroyTry::kDestroyed) ForgetConnectionLocked(conn_id);
        // Gone by another way, or held for the receive turn: nothing left to retry here.
        if (reuse) EndTimerLocked(reuse);
        return;
    }
    const uint64_t deadline = now + uint64_t{delete_timeout_us_} * kNsPerUs;
    if (reuse) {
        TIMER_LOG(kWarn, "Destroy Connection <%ld> failed ref <%d>, continue start delete timer",
                  static_cast<long>(conn_id), refs);
        ScheduleLocked(reuse, deadline);
        return;
    }
    TIMER_LOG(kInfo, "Destroy Connection <%ld> failed ref <%d>, start delete timer",
              static_cast<long>(conn_id), refs);
    ArmLocked(NewTimer(kTimerDelete, conn_id), deadline);
}

void UdpEngineImpl::Resend(Timer* t, Connection* c, uint64_t now, uint32_t at_least_us) {
    SendAgain(t, c->ctrl_socket, at_least_us);
    t->moved_to_ns = 0;
    ScheduleLocked(t, now + uint64_t{t->interval_us} * kNsPerUs);
}

void UdpEngineImpl::SendCopyOf(const Timer* t, IUdpSocket* socket) {
    HistoryMessage h;
    std::memcpy(&h, t->history_rec, sizeof h);
    const char* frame = t->history_rec + sizeof h;
    const uint32_t kept = t->history_len - static_cast<uint32_t>(sizeof h);
    uint32_t len = h.lite_len ? h.lite_len : ReadU32(frame + 20);
    if (len > kept) len = kept;  // never past the copy
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = h.peer_data_port;
    to.sin_addr.s_addr = h.peer_data_ip;
    // From the control socket to the peer's data port, with the frame's first number.
    socket->LockCtrlSend();
    socket->CtrlUnsafeSend(frame, len, to);
    socket->UnlockCtrlSend();
}

void UdpEngineImpl::SendAgain(Timer* t, IUdpSocket* socket, uint32_t at_least_us) {
    SendCopyOf(t, socket);
    t->resent_once = 1;
    // Doubled, and never shorter than the round trip measured since its first interval began.
    t->interval_us = static_cast<uint32_t>(std::min<uint64_t>(
        std::max<uint64_t>(uint64_t{t->interval_us} * 2, at_least_us), retrans_threshold_us_));
    Bump(process_retrans_timer_nr);
}

bool UdpEngineImpl::FireTimer(Timer* t, Connection* c, uint64_t deadline, uint64_t now) {
    const uint32_t state = c->state.load(std::memory_order_acquire);
    const long id = static_cast<long>(t->conn_id);
    switch (t->type) {
        case kTimerRetrans: {
            auto outer = retrans_.find(t->conn_id);
            RetransState* st = outer != retrans_.end() ? &outer->second : nullptr;
            // A connection the application is closing still delivers what it sent.
            if (state != kEstablished && state != kClosing) {
                // Those waiting or held go with it: nothing of the connection is sent now.
                if (st) {
                    Bump(drop_retrans_timer_nr, DropWaiting(*st, st->waiting));
                    const size_t held = DropWaiting(*st, st->held);
                    Bump(drop_retrans_timer_nr, held);
                    LeaveHeld(c, static_cast<uint32_t>(held));
                }
                EndTimerLocked(t);
                Bump(drop_retrans_timer_nr);
                break;
            }
            // Resent early: due at its own deadline.
            if (t->moved_to_ns > now) {
                ScheduleLocked(t, t->moved_to_ns);
                t->moved_to_ns = 0;
                break;
            }
            t->moved_to_ns = 0;
            if (!st || t->resend == kGranted) {
                if (st) t->resend = kInFlight;
                Resend(t, c, now, st ? RetransTimeoutOf(*st) : 0);
                break;
            }
            // The probe unanswered again: the peer still says nothing, it goes again alone,
            // unless a lower frame fell due meanwhile, which takes its place.
            if (t->resend == kInFlight && st->probing && t->seq == st->probe_seq &&
                !(st->acked_first && st->progress_ns > st->probe_ns) &&
                (st->waiting.empty() || !SeqBefore()(st->waiting.begin()->first, t->seq))) {
                BackOff(*st);
                Resend(t, c, now, RetransTimeoutOf(*st));
                break;
            }
            if (st->probing && t->seq == st->probe_seq) st->probing = false;
            // Due: a first send or a resend not acknowledged in its interval, which gives its
            // place up. It waits with the others, and the lowest of them are resent as far as
            // the acks show them lost.
            LeaveResendsLocked(*st, t);
            t->resend = kWaiting;
            st->waiting[t->seq] = t;
            PumpResendsLocked(*st, c, now);
            // What it found lost may have made the send limit smaller.
            SendHeldLocked(*st, c, now);
            break;
        }
        case kTimerReconnect: {
            if (state != kSyncSend) {
                EndTimerLocked(t);  // answered or closed meanwhile
                Bump(process_reconnect_timer_nr);
                break;
            }
            TIMER_LOG(kInfo, "connection <%ld> try request reconnect <{%d}> times", id,
                      t->remaining_tries);
            const uint16_t before = t->remaining_tries--;
            if (before != 1) {
                SyncMsg sync;
                sync.conn_id = t->conn_id;
                sync.data_ip = inet_addr(data_ip_.c_str());
                sync.data_port = htons(data_port_);
                const int ret =
                    SendCtrl(c->ctrl_socket, &sync, kSyncLen, c->peer_ip, c->peer_ctrl_port);
                TIMER_LOG(kInfo, "connection <%ld> send request connect message, ret <%d>", id,
                          ret);
                ScheduleLocked(t, now + uint64_t{t->interval_us} * kNsPerUs);
            } else {
                // Finished before anyone hears of it: a late sync_ack finds it no longer
                // connecting, and a Close from the handler finds nothing left to close.
                c->state.store(kClosed, std::memory_order_release);
                __atomic_store_n(&c->notify_closed, 0, __ATOMIC_RELAXED);
                EventConnectFail event;
                RaiseEvent(c, event);
                EndTimerLocked(t);
                if (Command* cmd = AllocCloseCommand()) {
                    cmd->conn_id = c->conn_id.load(std::memory_order_relaxed);
                    cmd->close.peer_conn_id = c->peer_conn_id;
                    cmd->close.peer_ip = c->peer_ip;
                    cmd->close.peer_ctrl_port = c->peer_ctrl_port;
                    PostCommand(cmd);
                    TIMER_LOG(kInfo, "connection <%ld> post request close command success", id);
                }
            }
            Bump(process_reconnect_timer_nr);
            break;
        }
        case kTimerClose: {
            if (t->draining) {
                if (state == kClosing && !Drained(c) && now < t->drain_until) {
                    ScheduleLocked(t, now + DrainPollUs() * kNsPerUs);
                    break;
                }
                // Acknowledged, given up on, or closed by the peer meanwhile: the close
                // message goes now, the first of CloseTimes.
                t->draining = 0;
                if (state == kClosing) {
                    if (!Drained(c)) {
                        EndpointImpl* ep = c->endpoint;
                        TIMER_LOG(kWarn,
                                  "connection <%ld> closes with frames up to <%u> not "
                                  "acknowledged, last acknowledged <%u>",
                                  id, __atomic_load_n(&ep->now_send_sqn, __ATOMIC_RELAXED),
                                  ep->acked_sqn.load(std::memory_order_relaxed));
                    }
                    uint32_t expected = kClosing;
                    c->state.compare_exchange_strong(expected, kClosed, std::memory_order_acq_rel);
                }
                if (t->peer_conn_id != 0) {
                    CloseMsg close;
                    close.conn_id = t->peer_conn_id;
                    SendCtrl(c->ctrl_socket, &close, kCloseLen, t->peer_ip, t->peer_ctrl_port);
                    Bump(api_send_close_times);
                }
                TIMER_LOG(kInfo, "Connection <%ld> send close msg", id);
                ScheduleLocked(t, now + uint64_t{close_timeout_us_} * kNsPerUs);
                break;
            }
            const uint16_t left = --t->remaining_closes;
            TIMER_LOG(kInfo, "connection <%ld> send close message <{%d}> times", id, left);
            Bump(process_close_timer_nr);
            if (left != 0) {
                // A peer that never answered the connect has no id to close.
                if (t->peer_conn_id != 0) {
                    CloseMsg close;
                    close.conn_id = t->peer_conn_id;
                    SendCtrl(c->ctrl_socket, &close, kCloseLen, t->peer_ip, t->peer_ctrl_port);
                    Bump(send_close_times);
                }
                ScheduleLocked(t, now + uint64_t{close_timeout_us_} * kNsPerUs);
                break;
            }
            const uint64_t conn_id = t->conn_id;
            EndTimerLocked(t);
            c->state.store(kClosed, std::memory_order_release);
            ReleaseConnection(c);
            DestroyOrDelayLocked(conn_id, now, nullptr);
            return false;
        }
        case kTimerDelete: {
            ReleaseConnection(c);
            Bump(process_delete_timer_nr);
            DestroyOrDelayLocked(t->conn_id, now, t);
            return false;
        }
        case kTimerHeartbeat: {
            Bump(process_heartbeat_timer_nr);
            // Kept up while a close waits for acknowledgements: the peer must not time out.
            if (state != kEstablished && state != kClosing) {
                EndTimerLocked(t);
                break;
            }
            HeartbeatMsg hb;
            hb.conn_id = c->peer_conn_id;
            hb.sender_conn_id = t->conn_id;
            SendCtrl(c->ctrl_socket, &hb, kHeartbeatLen, c->peer_ip, c->peer_ctrl_port);
            // From its deadline, not from now: a late turn does not push the next one back.
            // After a stall of several intervals the next one keeps the beat, one is enough.
            const uint64_t interval = std::max<uint64_t>(heartbeat_inv_us_ * kNsPerUs, 1);
            uint64_t next = deadline + interval;
            if (next <= now) next += ((now - next) / interval + 1) * interval;
            ScheduleLocked(t, next);
            break;
        }
        case kTimerHeartbeatTimeout: {
            Bump(process_heartbeat_timeout_timer_nr);
            const uint64_t timeout_ns = c->heartbeat_timeout_us * kNsPerUs;
            if (state == kClosing) {  // the application closed it: no events any more
                t->suspected_ns = 0;
                ScheduleLocked(t, now + timeout_ns);
                break;
            }
            if (state != kEstablished) {
                EndTimerLocked(t);
                break;
            }
            // While the sockets are being read, the silence judged is the one at the deadline
            // that found it.
            const uint64_t judged = t->suspected_ns != 0 ? t->judged_ns : deadline;
            const uint64_t last = LastHeard(c);
            const bool silent = last < judged && judged - last >= timeout_ns;
            if (silent && t->suspected_ns == 0) {
                // Silent by what was read so far: what the sockets already hold is read first.
                t->suspected_ns = now;
                t->judged_ns = deadline;
                AskSocketsRead(now);
                ScheduleLocked(t, now + kReadRecheckNs);
                break;
            }
            // Given up on after a further timeout: the receive thread may be held in a handler.
            if (silent && !SocketsReadSince(t->suspected_ns) &&
                now - t->suspected_ns < timeout_ns) {
                ScheduleLocked(t, now + kReadRecheckNs);
                break;
            }
            t->suspected_ns = 0;
            if (silent) {
                TIMER_LOG(kWarn,
                          "connection <%ld> heartbeat timeout, last_recv_hbt <%ld>, deadline "
                          "<%ld>",
                          id, static_cast<long>(last), static_cast<long>(judged));
                if (c->ctrl_socket->IsNicSwitch()) {
                    EventNicSwitch event;
                    RaiseEvent(c, event);
                } else {
                    EventHeartbeatTimeout event;
                    RaiseEvent(c, event);
                }
                // Told again after each further timeout of silence.
                ScheduleLocked(t, now + timeout_ns);
                break;
            }
            // Due when the silence since the peer's last datagram reaches the timeout: a peer
            // gone is noticed after the timeout, not up to twice that.
            ScheduleLocked(t, last + timeout_ns);
            break;
        }
        default:
            TIMER_LOG(kError, "timer of unknown type <%u>", t->type);
            EndTimerLocked(t);
            break;
    }
    return true;
}

}  // namespace rudp
}  // namespace tuk_impl
