/*
 * Keeps half-open handshakes in a fixed pool of nodes that refer to each other by index, so no
 * call after construction allocates. A used node is on three lists at once, its id chain, its peer
 * chain and the arrival list from oldest_ to newest_, while an unused one is only on the free
 * list. Insert moves a node from the free list onto all three; Take, TakeExpired and an Insert
 * into a full table go through Remove, which reverses that.
 */
#include "kit/rudp_engine/half_open.h"

#include "kit/rudp_engine/control_messages.h"
#include "kit/rudp_engine/pkt_buf.h"

namespace tuk_impl {
namespace rudp {

// A capacity of 0 still gets one node, so a full table has an entry to evict. Capacity 5 gives 16
// buckets and a mask of 15.
HalfOpenTable::HalfOpenTable(uint32_t capacity) : nodes_(capacity == 0 ? 1 : capacity) {
    // At least twice the entries, as a power of two: chains stay short.
    uint64_t buckets = 2;
    while (buckets < 2 * uint64_t{capacity}) buckets <<= 1;
    mask_ = buckets - 1;
    by_id_.assign(buckets, kNone);
    by_peer_.assign(buckets, kNone);
    for (size_t i = 0; i < nodes_.size(); ++i)
        nodes_[i].next_by_id = i + 1 < nodes_.size() ? static_cast<int32_t>(i + 1) : kNone;
    free_ = 0;
}

uint64_t HalfOpenTable::PeerBucket(uint64_t peer_addr_key, uint64_t peer_conn_id) const {
    // Peer ids and ports may all share their low bits: mixed before masking.
    uint64_t x = peer_addr_key * 0x9E3779B97F4A7C15ULL ^ peer_conn_id;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 29;
    return x & mask_;
}

const HalfOpen* HalfOpenTable::FindById(uint64_t conn_id) const {
    for (int32_t i = by_id_[IdBucket(conn_id)]; i != kNone; i = nodes_[i].next_by_id)
        if (nodes_[i].h.conn_id == conn_id) return &nodes_[i].h;
    return nullptr;
}

const HalfOpen* HalfOpenTable::FindByLiteId(uint64_t lite_id) const {
    lite_id &= kLiteIdMask;
    // Buckets of fewer bits than the 28 of a lite id (every table the engine makes): an id and
    // its lite id share one.
    if ((mask_ & ~kLiteIdMask) == 0) {
        for (int32_t i = by_id_[IdBucket(lite_id)]; i != kNone; i = nodes_[i].next_by_id)
            if ((nodes_[i].h.conn_id & kLiteIdMask) == lite_id) return &nodes_[i].h;
        return nullptr;
    }
    // With more buckets than lite ids, the bucket depends on id bits that the lite id lacks, so
    // the arrival list is walked instead.
    for (int32_t i = oldest_; i != kNone; i = nodes_[i].newer)
        if ((nodes_[i].h.conn_id & kLiteIdMask) == lite_id) return &nodes_[i].h;
    return nullptr;
}

const HalfOpen* HalfOpenTable::FindByPeer(uint64_t peer_addr_key, uint64_t peer_conn_id) const {
    for (int32_t i = by_peer_[PeerBucket(peer_addr_key, peer_conn_id)]; i != kNone;
         i = nodes_[i].next_by_peer) {
        const HalfOpen& h = nodes_[i].h;
        if (h.peer_conn_id == peer_conn_id &&
            PeerAddrKey(h.peer_ip, h.peer_ctrl_port) == peer_addr_key)
            return &h;
    }
    return nullptr;
}

bool HalfOpenTable::Insert(const HalfOpen& h, HalfOpen* dropped) {
    bool made_room = false;
    if (free_ == kNone) {
        if (dropped) *dropped = nodes_[oldest_].h;
        // The evicted node becomes the head of the free list, so free_ is valid again below.
        Remove(oldest_);
        made_room = true;
    }
    const int32_t i = free_;
    Node& n = nodes_[i];
    // Until here next_by_id is the free-list link; it has to be read before the id chain reuses
    // the field.
    free_ = n.next_by_id;
    n.h = h;
    n.older = newest_;
    n.newer = kNone;
    if (newest_ != kNone)
        nodes_[newest_].newer = i;
    else
        oldest_ = i;
    newest_ = i;
    int32_t& id_head = by_id_[IdBucket(h.conn_id)];
    n.next_by_id = id_head;
    id_head = i;
    int32_t& peer_head =
        by_peer_[PeerBucket(PeerAddrKey(h.peer_ip, h.peer_ctrl_port), h.peer_conn_id)];
    n.next_by_peer = peer_head;
    peer_head = i;
    if (++size_ > high_water_) high_water_ = size_;
    return made_room;
}

bool HalfOpenTable::Take(uint64_t conn_id, HalfOpen* out) {
    for (int32_t i = by_id_[IdBucket(conn_id)]; i != kNone; i = nodes_[i].next_by_id) {
        if (nodes_[i].h.conn_id != conn_id) continue;
        if (out) *out = nodes_[i].h;
        Remove(i);
        return true;
    }
    return false;
}

bool HalfOpenTable::TakeExpired(uint64_t now_ns, HalfOpen* out) {
    // Looking at the head is enough because of the deadline order. One entry goes per call, so
    // draining means repeating until false.
    if (oldest_ == kNone || nodes_[oldest_].h.deadline_ns > now_ns) return false;
    if (out) *out = nodes_[oldest_].h;
    Remove(oldest_);
    return true;
}

void HalfOpenTable::Unchain(std::vector<int32_t>& buckets, uint64_t bucket,
                            std::vector<Node>& nodes, int32_t i, int32_t Node::*next) {
    // `link` addresses either the bucket head or a node's next field, so the first entry needs no
    // special case. Node i must be in this chain, as the loop has no end test.
    int32_t* link = &buckets[bucket];
    while (*link != i) link = &(nodes[*link].*next);
    *link = nodes[i].*next;
}

void HalfOpenTable::Remove(int32_t i) {
    Node& n = nodes_[i];
    // Both buckets are computed from the stored ids, so the unchaining comes before the node is
    // reset.
    Unchain(by_id_, IdBucket(n.h.conn_id), nodes_, i, &Node::next_by_id);
    Unchain(by_peer_, PeerBucket(PeerAddrKey(n.h.peer_ip, n.h.peer_ctrl_port), n.h.peer_conn_id),
            nodes_, i, &Node::next_by_peer);
    if (n.older != kNone)
        nodes_[n.older].newer = n.newer;
    else
        oldest_ = n.newer;
    if (n.newer != kNone)
        nodes_[n.newer].older = n.older;
    else
        newest_ = n.older;
    n = Node();
    n.next_by_id = free_;
    free_ = i;
    --size_;
}

}  // namespace rudp
}  // namespace tuk_impl
