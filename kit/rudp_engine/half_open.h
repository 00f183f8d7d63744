#pragma once

#include <cstdint>
#include <vector>

namespace tuk_impl {
namespace rudp {

// A peer's sync that was answered and whose peer has not yet shown it got the answer: what
// the answer, its repeat and the connection made at completion need, and nothing more. The
// connection's record, endpoint and buffers are made only when the handshake completes.
struct HalfOpen {
    uint64_t conn_id = 0;       // the id the answer gave the peer
    uint64_t peer_conn_id = 0;  // the peer's id, from its sync
    uint64_t deadline_ns = 0;   // CLOCK_MONOTONIC; dropped once it has passed
    uint32_t peer_ip = 0;       // peer control address, network order
    uint16_t peer_ctrl_port = 0;
    uint16_t peer_data_port = 0;  // from the sync, network order
    uint32_t peer_data_ip = 0;
    uint8_t peer_data_mac[8] = {};  // as the data socket resolved it
};

// The half-open handshakes of one engine: a fixed number of entries, all allocated when the
// table is made, so a flood of syncs costs nothing beyond them. Found by this engine's id and
// by the peer's (address key, id); kept in arrival order, which is also deadline order since
// every entry waits equally long. When the table is full the oldest entry makes room.
// Not thread-safe: the engine guards it.
class HalfOpenTable {
public:
    explicit HalfOpenTable(uint32_t capacity);

    uint32_t capacity() const { return static_cast<uint32_t>(nodes_.size()); }
    uint32_t size() const { return size_; }
    // The most entries ever held at once.
    uint32_t high_water() const { return high_water_; }

    // Null when absent. The pointer is good until the table next changes.
    const HalfOpen* FindById(uint64_t conn_id) const;
    const HalfOpen* FindByPeer(uint64_t peer_addr_key, uint64_t peer_conn_id) const;
    // By the low 28 bits of the id, as a lite frame names it.
    const HalfOpen* FindByLiteId(uint64_t lite_id) const;
    // Adds `h`, whose ids must not be in the table already. When the table is full the oldest
    // entry goes first, copied to `dropped`: true then.
    bool Insert(const HalfOpen& h, HalfOpen* dropped);
    // Removes the entry of `conn_id`, copied to `out`; false when absent.
    bool Take(uint64_t conn_id, HalfOpen* out);
    // Removes the oldest entry when its deadline is at or before `now_ns`.
    bool TakeExpired(uint64_t now_ns, HalfOpen* out);

private:
    static constexpr int32_t kNone = -1;
    struct Node {
        HalfOpen h;
        int32_t older = kNone, newer = kNone;  // arrival order
        int32_t next_by_id = kNone;            // chains of the two indexes
        int32_t next_by_peer = kNone;
    };

    uint64_t IdBucket(uint64_t conn_id) const { return conn_id & mask_; }
    uint64_t PeerBucket(uint64_t peer_addr_key, uint64_t peer_conn_id) const;
    void Remove(int32_t i);
    static void Unchain(std::vector<int32_t>& buckets, uint64_t bucket, std::vector<Node>& nodes,
                        int32_t i, int32_t Node::*next);

    std::vector<Node> nodes_;
    std::vector<int32_t> by_id_;    // bucket -> first node
    std::vector<int32_t> by_peer_;  // bucket -> first node
    uint64_t mask_ = 0;             // buckets - 1
    int32_t free_ = kNone;          // chained through next_by_id
    int32_t oldest_ = kNone, newest_ = kNone;
    uint32_t size_ = 0;
    uint32_t high_water_ = 0;
};

}  // namespace rudp
}  // namespace tuk_impl
