// The half-open table against a plain model: a list in arrival order. Small capacities make
// the indexes' chains collide and the table drop its oldest entries all the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <random>

#include "kit/rudp_engine/control_messages.h"
#include "kit/rudp_engine/half_open.h"

namespace tuk_impl {
namespace rudp {
namespace half_open_test {

// Checks a HalfOpenTable from outside, with entries whose secondary fields are derived from a few
// arguments and compared field by field on the way out. One test walks a fixed script through a
// table of three and then a table of one. The other gives the same random inserts, takes and
// expiries to the table and to a std::list, and after each step looks up what the list holds both
// by connection id and by peer. The list's front is the entry the table must drop or expire next.
HalfOpen Entry(uint64_t id, uint64_t peer_id, uint32_t ip, uint16_t port, uint64_t deadline) {
    HalfOpen h;
    h.conn_id = id;
    h.peer_conn_id = peer_id;
    h.peer_ip = ip;
    h.peer_ctrl_port = port;
    h.peer_data_port = static_cast<uint16_t>(port + 1);
    h.peer_data_ip = ip + 1;
    h.peer_data_mac[0] = static_cast<uint8_t>(id);
    h.deadline_ns = deadline;
    return h;
}

// Compares just the fields Entry sets, so of the MAC only byte 0, which holds the low 8 bits of
// the id: ids 1 and 257 give the same byte and are told apart by conn_id.
bool Same(const HalfOpen& a, const HalfOpen& b) {
    return a.conn_id == b.conn_id && a.peer_conn_id == b.peer_conn_id && a.peer_ip == b.peer_ip &&
           a.peer_ctrl_port == b.peer_ctrl_port && a.peer_data_ip == b.peer_data_ip &&
           a.peer_data_port == b.peer_data_port && a.peer_data_mac[0] == b.peer_data_mac[0] &&
           a.deadline_ns == b.deadline_ns;
}

TEST(HalfOpenTableTest, FullTableDropsTheOldestAndKeepsTheRestFindable) {
    HalfOpenTable t(3);
    HalfOpen dropped;
    // Two peers at one address share peer id 7 with a third at another address.
    EXPECT_FALSE(t.Insert(Entry(1, 7, 10, 100, 50), &dropped));
    EXPECT_FALSE(t.Insert(Entry(2, 8, 10, 100, 60), &dropped));
    EXPECT_FALSE(t.Insert(Entry(3, 7, 11, 100, 70), &dropped));
    ASSERT_NE(t.FindByPeer(PeerAddrKey(11, 100), 7), nullptr);
    EXPECT_EQ(t.FindByPeer(PeerAddrKey(11, 100), 7)->conn_id, 3u);
    EXPECT_EQ(t.FindByPeer(PeerAddrKey(10, 100), 7)->conn_id, 1u);
    EXPECT_EQ(t.FindByPeer(PeerAddrKey(10, 101), 7), nullptr);

    // Taken from the middle: room without a drop, and the oldest is still the first to go.
    HalfOpen out;
    ASSERT_TRUE(t.Take(2, &out));
    EXPECT_TRUE(Same(out, Entry(2, 8, 10, 100, 60)));
    EXPECT_FALSE(t.Take(2, &out));
    EXPECT_FALSE(t.Insert(Entry(4, 9, 10, 100, 80), &dropped));
    // Ids 1, 3 and 4 fill the table here, so id 5 pushes out id 1. Peer id 9 is now used twice, at
    // ip 10 and ip 12, which are different peers.
    EXPECT_TRUE(t.Insert(Entry(5, 9, 12, 100, 90), &dropped));
    EXPECT_TRUE(Same(dropped, Entry(1, 7, 10, 100, 50)));
    EXPECT_EQ(t.FindById(1), nullptr);
    EXPECT_EQ(t.FindByPeer(PeerAddrKey(10, 100), 7), nullptr);
    EXPECT_EQ(t.size(), 3u);
    EXPECT_EQ(t.high_water(), 3u);

    // Expiry follows arrival: nothing before its deadline.
    EXPECT_FALSE(t.TakeExpired(69, &out));
    // Ids 3, 4 and 5 are left, with deadlines 70, 80 and 90. A call hands out one entry, so at 85
    // two calls succeed and the third stops at 90.
    ASSERT_TRUE(t.TakeExpired(85, &out));
    EXPECT_EQ(out.conn_id, 3u);
    ASSERT_TRUE(t.TakeExpired(85, &out));
    EXPECT_EQ(out.conn_id, 4u);
    EXPECT_FALSE(t.TakeExpired(85, &out));
    EXPECT_EQ(t.size(), 1u);

    HalfOpenTable one(1);
    EXPECT_FALSE(one.Insert(Entry(1, 1, 1, 1, 1), &dropped));
    EXPECT_TRUE(one.Insert(Entry(2, 2, 1, 1, 2), &dropped));
    EXPECT_EQ(dropped.conn_id, 1u);
    EXPECT_EQ(one.FindById(2)->peer_conn_id, 2u);
    EXPECT_EQ(one.capacity(), 1u);
}

TEST(HalfOpenTableTest, AgreesWithAModelOverRandomWork) {
    for (const uint32_t capacity : {1u, 2u, 5u, 16u}) {
        HalfOpenTable t(capacity);
        std::list<HalfOpen> model;  // oldest first
        // Seeding with the capacity makes a run repeat the same steps, so a failing step can be
        // reproduced.
        std::mt19937_64 rng(capacity);
        uint64_t next_id = 1, now = 0;
        for (int step = 0; step < 20000; ++step) {
            // Time never goes back and a deadline is now + 5, so deadlines rise or stay equal in
            // arrival order and the front is the first one due.
            now += rng() % 3;
            // Picks among the ids handed out so far, some of them gone already, so takes that miss
            // are covered too. While next_id is 1 the other branch avoids a modulo by zero.
            const uint64_t pick = next_id > 1 ? 1 + rng() % (next_id - 1) : 1;
            auto in_model = std::find_if(model.begin(), model.end(),
                                         [&](const HalfOpen& h) { return h.conn_id == pick; });
            HalfOpen out;
            switch (rng() % 4) {
                case 0:
                case 1: {
                    // Few addresses and peer ids: chains collide; a peer pair is never in the
                    // table twice, as the engine answers a repeat instead.
                    const uint32_t ip = static_cast<uint32_t>(rng() % 3);
                    const uint16_t port = static_cast<uint16_t>(rng() % 2);
                    uint64_t peer = rng() % 4;
                    while (t.FindByPeer(PeerAddrKey(ip, port), peer)) ++peer;
                    const HalfOpen h = Entry(next_id++, peer, ip, port, now + 5);
                    const bool full = model.size() == capacity;
                    HalfOpen dropped;
                    ASSERT_EQ(t.Insert(h, &dropped), full) << step;
                    if (full) {
                        ASSERT_TRUE(Same(dropped, model.front())) << step;
                        model.pop_front();
                    }
                    model.push_back(h);
                    break;
                }
                case 2:
                    ASSERT_EQ(t.Take(pick, &out), in_model != model.end()) << step;
                    if (in_model != model.end()) {
                        ASSERT_TRUE(Same(out, *in_model)) << step;
                        model.erase(in_model);
                    }
                    break;
                case 3: {
                    // A deadline equal to now counts as due.
                    const bool due = !model.empty() && model.front().deadline_ns <= now;
                    ASSERT_EQ(t.TakeExpired(now, &out), due) << step;
                    if (due) {
                        ASSERT_TRUE(Same(out, model.front())) << step;
                        model.pop_front();
                    }
                    break;
                }
            }
            ASSERT_EQ(t.size(), model.size()) << step;
            for (const HalfOpen& h : model) {
                const HalfOpen* by_id = t.FindById(h.conn_id);
                const HalfOpen* by_peer =
                    t.FindByPeer(PeerAddrKey(h.peer_ip, h.peer_ctrl_port), h.peer_conn_id);
                ASSERT_TRUE(by_id && Same(*by_id, h)) << step << " " << h.conn_id;
                // Equal pointers: both indexes must lead to the same stored entry, not to two
                // equal ones.
                ASSERT_EQ(by_peer, by_id) << step;
            }
        }
        EXPECT_EQ(t.high_water(), capacity);
    }
}

}  // namespace half_open_test
}  // namespace rudp
}  // namespace tuk_impl
