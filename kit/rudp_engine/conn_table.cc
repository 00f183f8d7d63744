// The connection table: 131072 slots of record pointers, found by linear probing from an id's
// home slot. Builds may run on an application thread (Connect) and the manager thread
// (passive open) at once: a slot is claimed with a compare-and-swap of its pointer, and a
// record is complete and in use before it becomes visible, so no probe ever takes a record
// being built for a free one. Records not in use stay in their slots as tombstones until a
// newer record displaces them; lookups probe past them, so a connection placed beyond a
// destroyed record stays reachable. No record lies further from its home slot than
// max_probe_, so a lookup stops there instead of walking a table full of tombstones.
//
// Destroyed records wait in free_conns_ and serve the next connections: their number follows the
// peak of live connections, and a record is never freed while an endpoint may point to it. A
// record is small: its receive buffers are held only while they hold frames (receive_path.cc),
// so the records of closed connections, which live on for the close messages, hold none.
// A record taken for reuse hands the slot it may still stand in to vacant_, a record never in
// use, and is renewed under its write lock, as lookups may still hold it.
#include <cstdlib>
#include <functional>
#include <new>
#include <set>

#include "kit/rudp_engine/cache_aligned.h"
#include "kit/rudp_engine/control_messages.h"
#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/events.h"
#include "kit/rudp_engine/pkt_buf.h"
#include "kit/rudp_engine/rudp_log.h"
#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {

using log::kError;
using log::kInfo;

namespace {

// Everything a build leaves as it was at allocation, but the lock and the id.
void RenewRecord(Connection* c) {
    c->ref_count.store(0, std::memory_order_relaxed);
    c->first_heartbeat = 1;
    __atomic_store_n(&c->notify_closed, 1, __ATOMIC_RELAXED);
    c->app_knows = 0;
    c->passive = 0;
    c->peer_seen.store(0, std::memory_order_relaxed);
    c->state.store(kConnNone, std::memory_order_relaxed);
    c->peer_conn_id = 0;
    c->peer_ip = 0;
    c->peer_ctrl_port = 0;
    c->endpoint = nullptr;
    c->ctrl_socket = nullptr;
    c->data_socket = nullptr;
    c->ack_socket = nullptr;
    c->connect_handler = nullptr;
    c->event_handler = nullptr;
    FreeReceiveBuffers(c);
    c->message_handler = nullptr;
    __atomic_store_n(&c->last_heard_ns, 0, __ATOMIC_RELAXED);
    c->last_data_ns.store(0, std::memory_order_relaxed);
    c->heartbeat_timeout_us = 0;
}

}  // namespace

uint32_t UdpEngineImpl::ProbeSpan() const {
    const uint32_t span = max_probe_.load(std::memory_order_acquire) + 1;
    return span < kConnTableSize ? span : kConnTableSize;
}

uint64_t UdpEngineImpl::NewConnId() {
    // Acq_rel: ids are unique across threads; nothing else travels with the counter. An id
    // whose low 28 bits are 0 is passed over: lite frames for it would read as data frames.
    uint64_t id;
    do {
        id = next_conn_id_.fetch_add(1, std::memory_order_acq_rel) + 1;
    } while ((id & kLiteIdMask) == 0);
    return id;
}

Connection* UdpEngineImpl::BuildConnDataStructure(uint64_t conn_id,
                                                  const std::function<void(Connection*)>& fill) {
    Connection* fresh = nullptr;
    LockLive();
    if (!free_conns_.empty()) {
        fresh = free_conns_.back();
        free_conns_.pop_back();
    }
    UnlockLive();
    const bool reused = fresh != nullptr;
    if (!reused) {
        fresh = cache_aligned_new<Connection>();
        if (!fresh) {
            TUK_RUDP_LOG(kError, kLogSourceEngine, "alloc connection record failed");
            return nullptr;
        }
    }
    const uint64_t id = conn_id != 0 ? conn_id : NewConnId();
    if (reused) {
        // Out of its old slot (unless a build took that slot meanwhile); readers that hold it
        // still are waited for.
        Connection* self = fresh;
        conn_table_[fresh->slot].compare_exchange_strong(self, &vacant_, std::memory_order_acq_rel);
        fresh->lock.lock_w();
    }
    RenewRecord(fresh);
    fresh->heartbeat_timeout_us = heartbeat_timeout_us_;
    fresh->conn_id.store(id, std::memory_order_relaxed);
    fresh->in_use = 1;
    // Whole before a reader that still held the reused record, or one that finds it placed,
    // reads it.
    if (fill) fill(fresh);
    if (reused) fresh->lock.unlock_w();

    uint64_t slot = id & kConnTableMask;
    bool placed = false;
    uint32_t step = 0;
    while (step < kConnTableSize && !placed) {
        Connection* cur = conn_table_[slot].load(std::memory_order_acquire);
        if (!cur) {
            // Release: whoever loads the pointer sees the record whole.
            placed =
                conn_table_[slot].compare_exchange_strong(cur, fresh, std::memory_order_acq_rel);
            continue;  // lost the race: look at what the other builder put there
        }
        // The write lock keeps destroy and other builders off while the record is judged.
        cur->lock.lock_w();
        if (!cur->in_use) {
            // A copy: a lost exchange writes the slot's new record into it, and the lock to
            // release is still this one's.
            Connection* expected = cur;
            placed = conn_table_[slot].compare_exchange_strong(expected, fresh,
                                                                std::memory_order_acq_rel);
            cur->lock.unlock_w();
            continue;
        }
        cur->lock.unlock_w();
        slot = (slot + 1) & kConnTableMask;
        ++step;
    }
    if (!placed) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "connection table is full, conn_id <%ld>",
                     static_cast<long>(id));
        fresh->lock.lock_w();
        fresh->in_use = 0;
        fresh->conn_id.store(0, std::memory_order_relaxed);
        fresh->lock.unlock_w();
        LockLive();
        if (reused) free_conns_.push_back(fresh);
        UnlockLive();
        if (!reused) delete fresh;
        return nullptr;
    }
    fresh->slot = static_cast<uint32_t>(slot);
    // Before anyone can learn the id: a lookup for it probes at least this far.
    uint32_t widest = max_probe_.load(std::memory_order_relaxed);
    while (step > widest &&
           !max_probe_.compare_exchange_weak(widest, step, std::memory_order_acq_rel)) {
    }

    LockLive();
    live_conns_.insert(fresh);
    if (!reused) all_conns_.push_back(fresh);
    UnlockLive();
    TUK_RUDP_LOG(kInfo, kLogSourceEngine,
                 "build connection structrue: hash_index <%d>, conn_id <%ld>",
                 static_cast<int>(slot), static_cast<long>(id));
    return fresh;
}

Connection* UdpEngineImpl::FindConnection(uint64_t conn_id) {
    if (conn_id == 0) return nullptr;
    uint64_t slot = conn_id & kConnTableMask;
    const uint32_t span = ProbeSpan();
    for (uint32_t step = 0; step < span; ++step, slot = (slot + 1) & kConnTableMask) {
        Connection* c = conn_table_[slot].load(std::memory_order_acquire);
        if (!c) return nullptr;
        c->lock.lock_r();
        if (c->conn_id.load(std::memory_order_relaxed) == conn_id) {
            // Taken under the read lock, so destroy (under the write lock) sees it.
            c->ref_count.fetch_add(1, std::memory_order_acq_rel);
            c->lock.unlock_r();
            return c;
        }
        c->lock.unlock_r();
    }
    return nullptr;
}

Connection* UdpEngineImpl::FindConnectionByLiteId(uint64_t lite_id) {
    lite_id &= kLiteIdMask;
    if (lite_id == 0) return nullptr;
    // The home slot's 17 bits lie within the 28.
    uint64_t slot = lite_id & kConnTableMask;
    const uint32_t span = ProbeSpan();
    for (uint32_t step = 0; step < span; ++step, slot = (slot + 1) & kConnTableMask) {
        Connection* c = conn_table_[slot].load(std::memory_order_acquire);
        if (!c) return nullptr;
        c->lock.lock_r();
        const uint64_t id = c->conn_id.load(std::memory_order_relaxed);
        if (id != 0 && (id & kLiteIdMask) == lite_id) {
            c->ref_count.fetch_add(1, std::memory_order_acq_rel);
            c->lock.unlock_r();
            return c;
        }
        c->lock.unlock_r();
    }
    return nullptr;
}

bool UdpEngineImpl::DestroyConnDataStructure(uint64_t conn_id) {
    if (conn_id == 0) return false;
    uint64_t slot = conn_id & kConnTableMask;
    Connection* c = nullptr;
    const uint32_t span = ProbeSpan();
    for (uint32_t step = 0; step < span; ++step, slot = (slot + 1) & kConnTableMask) {
        Connection* cur = conn_table_[slot].load(std::memory_order_acquire);
        if (!cur) return false;
        cur->lock.lock_w();
        if (cur->conn_id.load(std::memory_order_relaxed) == conn_id) {
            c = cur;
            break;  // keeps the write lock
        }
        cur->lock.unlock_w();
    }
    if (!c) return false;

    EndpointImpl* const endpoint = c->endpoint;
    tuk::rudp::EventHandler* const handler = c->event_handler;
    const bool notify = __atomic_load_n(&c->notify_closed, __ATOMIC_RELAXED) != 0;
    if (c->ref_count.load(std::memory_order_acquire) != 0) {
        c->lock.unlock_w();
        return false;
    }
    TUK_RUDP_LOG(kInfo, kLogSourceEngine, "Destroy conneciton <%ld, %ld> succeess",
                 static_cast<long>(conn_id), static_cast<long>(c->peer_conn_id));
    // Out of the live set before its fields go, so the indicator walk never reads a record
    // being cleared.
    LockLive();
    live_conns_.erase(c);
    UnlockLive();
    // The id goes first: a sender that reads anything the record's next connection writes
    // then reads an id that is no longer its own.
    c->conn_id.store(0, std::memory_order_release);
    const bool passive = c->passive != 0;
    // A connection accepted from a peer's sync that the application was never handed: it
    // goes whole, endpoint included, and unheard of.
    const bool unheard = passive && !c->app_knows;
    const uint64_t peer_conn_id = c->peer_conn_id;
    const uint64_t peer_key = PeerAddrKey(c->peer_ip, c->peer_ctrl_port);
    // Cleared under the write lock, whose release publishes it to the next reader.
    c->in_use = 0;
    if (c->counted) {
        c->counted = 0;
        established_nr_.fetch_sub(1, std::memory_order_relaxed);
    }
    c->ref_count.store(0, std::memory_order_relaxed);
    c->state.store(kConnNone, std::memory_order_relaxed);
    c->peer_conn_id = 0;
    c->peer_ip = 0;
    c->peer_ctrl_port = 0;
    c->endpoint = nullptr;
    c->connect_handler = nullptr;
    c->event_handler = nullptr;
    c->message_handler = nullptr;
    FreeReceiveBuffers(c);
    c->lock.unlock_w();

    // The peer's sync may create a connection afresh from now on.
    if (passive) ClearConnInfoOf(peer_conn_id, peer_key, conn_id);
    LockLive();
    free_conns_.push_back(c);
    UnlockLive();
    if (unheard) {
        delete endpoint;
        return true;
    }
    // After unlocking: the handler may look the connection up or close other ones.
    if (handler && notify) {
        EventEpClosed event;
        handler->OnEvent(PublicEndpoint(endpoint), &event);
    }
    return true;
}

uint64_t UdpEngineImpl::GetConnInfo(uint64_t peer_conn_id, uint64_t peer_addr_key) {
    std::lock_guard<std::mutex> lock(conn_info_mutex_);
    auto outer = conn_info_.find(peer_addr_key);
    if (outer == conn_info_.end()) return 0;
    auto inner = outer->second.find(peer_conn_id);
    return inner == outer->second.end() ? 0 : inner->second;
}

bool UdpEngineImpl::SetConnInfo(uint64_t peer_conn_id, uint64_t peer_addr_key, uint64_t conn_id) {
    // Called on the engine's threads: an allocation failure must not end one.
    try {
        std::lock_guard<std::mutex> lock(conn_info_mutex_);
        conn_info_[peer_addr_key][peer_conn_id] = conn_id;
        return true;
    } catch (...) {
        return false;
    }
}

void UdpEngineImpl::ClearConnInfo(uint64_t peer_conn_id, uint64_t peer_addr_key) {
    std::lock_guard<std::mutex> lock(conn_info_mutex_);
    auto outer = conn_info_.find(peer_addr_key);
    if (outer == conn_info_.end()) return;
    outer->second.erase(peer_conn_id);
    // An address seen once is not kept for ever.
    if (outer->second.empty()) conn_info_.erase(outer);
}

void UdpEngineImpl::ClearConnInfoOf(uint64_t peer_conn_id, uint64_t peer_addr_key,
                                    uint64_t conn_id) {
    std::lock_guard<std::mutex> lock(conn_info_mutex_);
    auto outer = conn_info_.find(peer_addr_key);
    if (outer == conn_info_.end()) return;
    auto inner = outer->second.find(peer_conn_id);
    if (inner == outer->second.end() || inner->second != conn_id) return;
    outer->second.erase(inner);
    if (outer->second.empty()) conn_info_.erase(outer);
}

EndpointImpl* UdpEngineImpl::NewEndpoint(bool keep) {
    EndpointImpl* ep = cache_aligned_new<EndpointImpl>();
    if (!ep) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "alloc endpoint failed");
        return nullptr;
    }
    ep->engine = this;
    if (keep) {
        LockLive();
        all_endpoints_.push_back(ep);
        UnlockLive();
    }
    return ep;
}

void UdpEngineImpl::HandOut(Connection* c) {
    if (c->app_knows) return;
    c->app_knows = 1;
    // From here the application may hold the endpoint for as long as the engine lives.
    if (c->passive) {
        LockLive();
        all_endpoints_.push_back(c->endpoint);
        UnlockLive();
    }
}

void UdpEngineImpl::FreeConnections() {
    // The endpoints handed out, and those live connections the application never saw still
    // own: each freed once.
    std::set<EndpointImpl*> endpoints(all_endpoints_.begin(), all_endpoints_.end());
    for (Connection*& c : all_conns_) {
        if (c->in_use && c->passive && !c->app_knows && c->endpoint) endpoints.insert(c->endpoint);
        FreeReceiveBuffers(c);
        delete c;
    }
    all_conns_.clear();
    live_conns_.clear();
    free_conns_.clear();
    for (EndpointImpl* ep : endpoints) delete ep;
    all_endpoints_.clear();
    for (std::atomic<Connection*>& slot : conn_table_)
        slot.store(nullptr, std::memory_order_relaxed);
}

}  // namespace rudp
}  // namespace tuk_impl
