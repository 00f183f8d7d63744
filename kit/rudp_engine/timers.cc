// The manager thread's history and timer phases: sent frames become retransmission timers,
// and due deadlines fire. Both count what they handle in work_count_.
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
            return nullptr;  // retransmission timers live in retrans_timers_
    }
}

void UdpEngineImpl::ScheduleLocked(Timer* t, uint64_t deadline) {
    timer_schedule_[deadline].push_back(t);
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
        auto outer = retrans_timers_.find(t->conn_id);
        if (outer != retrans_timers_.end()) {
            auto inner = outer->second.find(t->seq);
            if (inner != outer->second.end() && inner->second == t) outer->second.erase(inner);
            if (outer->second.empty()) retrans_timers_.erase(outer);
        }
    } else if (std::map<uint64_t, Timer*>* kind = KindMap(t->type)) {
        auto it = kind->find(t->conn_id);
        if (it != kind->end() && it->second == t) kind->erase(it);
    }
    std::free(t->history_rec);
    delete t;
}

void UdpEngineImpl::ForgetConnectionLocked(uint64_t conn_id) {
    // The timers themselves stay scheduled: each finds no connection when it falls due and
    // ends then.
    pending_acks_.erase(conn_id);
    retrans_timers_.erase(conn_id);
}

void UdpEngineImpl::FreeTimers() {
    // Every timer is in exactly one schedule list; the maps only point at them.
    for (auto& entry : timer_schedule_) {
        for (Timer* t : entry.second) {
            std::free(t->history_rec);
            delete t;
        }
    }
    timer_schedule_.clear();
    for (auto* kind : {&reconnect_timers_, &close_timers_, &delete_timers_, &heartbeat_timers_,
                       &heartbeat_timeout_timers_})
        kind->clear();
    retrans_timers_.clear();
    pending_acks_.clear();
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
            } else if (char* copy = static_cast<char*>(std::malloc(len))) {
                Timer* t = NewTimer(kTimerRetrans, h.conn_id);
                if (!t) {
                    std::free(copy);
                } else {
                    std::memcpy(copy, payload, len);
                    t->history_rec = copy;
                    t->history_len = len;
                    t->interval_us = retrans_timeout_us_;
                    t->seq = seq;
                    Timer*& slot = retrans_timers_[h.conn_id][seq];
                    if (slot) slot->active = 0;  // the number came round again
                    slot = t;
                    ScheduleLocked(t, MonotonicNs() + uint64_t{retrans_timeout_us_} * kNsPerUs);
                    Bump(process_history_nr);
                }
            }
        }
        history_memory_->ConsumeRecord(record);
        ++work_count_;
    }
    UnlockTimers();
}

void UdpEngineImpl::ProcessTimer(uint16_t count) {
    LockTimers();
    RaiseTo(timer_tree_max_size, timer_schedule_.size());
    while (count > 0 && !timer_schedule_.empty()) {
        --count;
        const uint64_t now = MonotonicNs();
        auto due = timer_schedule_.begin();
        if (now < due->first) break;
        const uint64_t deadline = due->first;
        // Taken out first: a timer re-armed while the list is walked lands in a new list.
        std::vector<Timer*> list = std::move(due->second);
        timer_schedule_.erase(due);
        RaiseTo(timer_list_max_size, list.size());
        for (Timer* t : list) {
            if (!t->active) {
                std::free(t->history_rec);
                delete t;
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
    }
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

bool UdpEngineImpl::FireTimer(Timer* t, Connection* c, uint64_t deadline, uint64_t now) {
    const uint32_t state = c->state.load(std::memory_order_acquire);
    const long id = static_cast<long>(t->conn_id);
    switch (t->type) {
        case kTimerRetrans: {
            // A connection the application is closing still delivers what it sent.
            if (state != kEstablished && state != kClosing) {
                EndTimerLocked(t);
                Bump(drop_retrans_timer_nr);
                break;
            }
            HistoryMessage h;
            std::memcpy(&h, t->history_rec, sizeof h);
            const char* frame = t->history_rec + sizeof h;
            const uint32_t held = t->history_len - static_cast<uint32_t>(sizeof h);
            uint32_t len = h.lite_len ? h.lite_len : ReadU32(frame + 20);
            if (len > held) len = held;  // never past the copy
            sockaddr_in to;
            std::memset(&to, 0, sizeof to);
            to.sin_family = AF_INET;
            to.sin_port = h.peer_data_port;
            to.sin_addr.s_addr = h.peer_data_ip;
            // From the control socket to the peer's data port, with the frame's first number.
            IUdpSocket* socket = c->ctrl_socket;
            socket->LockCtrlSend();
            socket->CtrlUnsafeSend(frame, len, to);
            socket->UnlockCtrlSend();
            t->interval_us = static_cast<uint32_t>(
                std::min<uint64_t>(uint64_t{t->interval_us} * 2, retrans_threshold_us_));
            ScheduleLocked(t, now + uint64_t{t->interval_us} * kNsPerUs);
            Bump(process_retrans_timer_nr);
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
            ScheduleLocked(t, now + heartbeat_inv_us_ * kNsPerUs);
            break;
        }
        case kTimerHeartbeatTimeout: {
            Bump(process_heartbeat_timeout_timer_nr);
            const uint64_t timeout_ns = c->heartbeat_timeout_us * kNsPerUs;
            if (state == kClosing) {  // the application closed it: no events any more
                ScheduleLocked(t, now + timeout_ns);
                break;
            }
            if (state != kEstablished) {
                EndTimerLocked(t);
                break;
            }
            const uint64_t last = __atomic_load_n(&c->last_heartbeat_ns, __ATOMIC_RELAXED);
            if (last < deadline && deadline - last >= timeout_ns) {
                TIMER_LOG(kWarn,
                          "connection <%ld> heartbeat timeout, last_recv_hbt <%ld>, deadline "
                          "<%ld>",
                          id, static_cast<long>(last), static_cast<long>(deadline));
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
            // Due when the silence since the last heartbeat reaches the timeout: a peer gone
            // is noticed after the timeout, not up to twice that.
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
