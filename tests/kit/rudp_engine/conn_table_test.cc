// Building, finding and destroying connection records in the 131072-slot table, and the
// peer-connection map.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"

namespace tuk_impl {
namespace rudp {
namespace conn_table_test {

using testing::LogRecorder;

// An engine record without sockets or threads: the table works on its own.
class ConnTableTest : public ::testing::Test {
protected:
    void SetUp() override { engine_ = std::make_unique<UdpEngineImpl>(); }

    // Builds the connection that gets `id`.
    Connection* BuildWithId(uint64_t id) {
        engine_->next_conn_id_.store(id - 1);
        Connection* c = engine_->BuildConnDataStructure();
        EXPECT_NE(c, nullptr);
        EXPECT_EQ(c->conn_id.load(), id);
        return c;
    }

    int SlotOf(const Connection* c) {
        for (uint32_t i = 0; i < kConnTableSize; ++i)
            if (engine_->conn_table_[i].load() == c) return static_cast<int>(i);
        return -1;
    }

    bool Found(uint64_t id) {
        Connection* c = engine_->FindConnection(id);
        if (c) UdpEngineImpl::ReleaseConnection(c);
        return c != nullptr;
    }

    std::unique_ptr<UdpEngineImpl> engine_;
};

TEST_F(ConnTableTest, FreshRecord) {
    LogRecorder log;
    const uint64_t id = 7 * kConnTableSize + 5;
    Connection* c = BuildWithId(id);
    EXPECT_EQ(SlotOf(c), 5);
    EXPECT_EQ(c->in_use, 1);
    EXPECT_EQ(c->first_heartbeat, 1);
    EXPECT_EQ(c->notify_closed, 1);
    EXPECT_EQ(c->ref_count.load(), 0);
    EXPECT_EQ(c->state.load(), kConnNone);
    // Receive buffers come only when frames need them.
    EXPECT_EQ(c->reassembly_buf, nullptr);
    EXPECT_EQ(c->reorder_ring, nullptr);
    EXPECT_EQ(c->endpoint, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 64, 0u);
    EXPECT_EQ(engine_->live_conns_.count(c), 1u);
    EXPECT_EQ(engine_->next_conn_id_.load(), id);
    EXPECT_TRUE(log.Saw("build connection structrue: hash_index <5>, conn_id <" +
                        std::to_string(id) + ">"));
    // Ids come from the counter, one after the other.
    EXPECT_EQ(engine_->BuildConnDataStructure()->conn_id.load(), id + 1);
}

TEST_F(ConnTableTest, IdsWhoseLiteWordWouldReadAsADataFrameAreNeverIssued) {
    // 3 << 28 has its low 28 bits 0: its lite word would be 4, a data frame's type.
    const uint64_t skipped = uint64_t{3} << 28;
    engine_->next_conn_id_.store(skipped - 1);
    Connection* c = engine_->BuildConnDataStructure();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->conn_id.load(), skipped + 1);
    // A lite frame names the connection by those 28 bits.
    Connection* found = engine_->FindConnectionByLiteId((skipped + 1) & 0x0FFFFFFF);
    EXPECT_EQ(found, c);
    if (found) UdpEngineImpl::ReleaseConnection(found);
    EXPECT_EQ(engine_->FindConnectionByLiteId(0), nullptr);
    EXPECT_EQ(engine_->FindConnectionByLiteId(2), nullptr);
}

TEST_F(ConnTableTest, SharedHomeSlotsProbeOnAndWrap) {
    const uint64_t base = 1000 * kConnTableSize;
    Connection* a = BuildWithId(base + 3);
    Connection* b = BuildWithId(base + kConnTableSize + 3);  // same home slot
    EXPECT_EQ(SlotOf(a), 3);
    EXPECT_EQ(SlotOf(b), 4);
    Connection* last = BuildWithId(base + 2 * kConnTableSize - 1);  // home 131071
    Connection* wrapped = BuildWithId(base + 3 * kConnTableSize - 1);
    EXPECT_EQ(SlotOf(last), static_cast<int>(kConnTableSize - 1));
    EXPECT_EQ(SlotOf(wrapped), 0);
    for (uint64_t id : {base + 3, base + kConnTableSize + 3, base + 2 * kConnTableSize - 1,
                        base + 3 * kConnTableSize - 1})
        EXPECT_TRUE(Found(id)) << id;
    EXPECT_FALSE(Found(base + 4 * kConnTableSize + 3));  // probes to the empty slot 5
    EXPECT_FALSE(Found(0));
}

TEST_F(ConnTableTest, DestroyedRecordsStayAsTombstonesThatLookupsProbePast) {
    const uint64_t base = 2000 * kConnTableSize;
    Connection* a = BuildWithId(base + 9);
    BuildWithId(base + kConnTableSize + 9);  // slot 10
    ASSERT_TRUE(engine_->DestroyConnDataStructure(base + 9));
    EXPECT_FALSE(Found(base + 9));
    // The connection beyond the destroyed one is still reachable.
    EXPECT_TRUE(Found(base + kConnTableSize + 9));
    ASSERT_TRUE(engine_->DestroyConnDataStructure(base + kConnTableSize + 9));
    // A newer record displaces the tombstone; the old record stays allocated for whoever
    // still holds it.
    Connection* c = BuildWithId(base + 2 * kConnTableSize + 9);
    EXPECT_EQ(SlotOf(c), 9);
    EXPECT_EQ(SlotOf(a), -1);
    EXPECT_EQ(a->in_use, 0);
    EXPECT_EQ(a->conn_id.load(), 0u);
}

TEST_F(ConnTableTest, DestroyClearsTheRecordButKeepsWhatSendersStillRead) {
    LogRecorder log;
    Connection* c = BuildWithId(50);
    EndpointImpl* ep = engine_->NewEndpoint();
    ASSERT_NE(ep, nullptr);
    ep->conn_id = 50;
    ep->connection = c;
    c->endpoint = ep;
    c->peer_conn_id = 77;
    c->peer_ip = 0x0100007f;
    c->peer_ctrl_port = 0x4000;
    c->state.store(kEstablished);
    c->last_heard_ns = 99;
    // An early frame still held and a message half joined, as the receive thread leaves them.
    c->reorder_ring = static_cast<char**>(std::calloc(kReorderRingSize, sizeof(char*)));
    c->reorder_ring[3] = static_cast<char*>(std::malloc(40));
    c->reorder_held = 1;
    c->reassembly_buf = static_cast<char*>(std::malloc(kReassemblyBufSize));
    c->reassembly_len = 12;
    EXPECT_EQ(ep->remote_ctrl_port(), 0x40);

    ASSERT_TRUE(engine_->DestroyConnDataStructure(50));
    EXPECT_TRUE(log.Saw("Destroy conneciton <50, 77> succeess"));
    EXPECT_FALSE(Found(50));
    EXPECT_EQ(c->in_use, 0);
    EXPECT_EQ(c->conn_id.load(), 0u);
    EXPECT_EQ(c->peer_conn_id, 0u);
    EXPECT_EQ(c->peer_ip, 0u);
    EXPECT_EQ(c->peer_ctrl_port, 0);
    EXPECT_EQ(c->state.load(), kConnNone);
    EXPECT_EQ(c->endpoint, nullptr);
    // Freed with the connection, not kept for the record's next one (the leak checker sees
    // whether they were).
    EXPECT_EQ(c->reorder_ring, nullptr);
    EXPECT_EQ(c->reorder_held, 0u);
    EXPECT_EQ(c->reassembly_buf, nullptr);
    EXPECT_EQ(c->reassembly_len, 0u);
    EXPECT_EQ(c->last_heard_ns, 99u);
    EXPECT_EQ(engine_->live_conns_.count(c), 0u);
    // The endpoint the application holds sees a record no longer its own.
    EXPECT_NE(ep->connection->conn_id.load(), ep->conn_id);
    EXPECT_EQ(ep->remote_ctrl_port(), 0);
    EXPECT_FALSE(engine_->DestroyConnDataStructure(50));
    EXPECT_FALSE(engine_->DestroyConnDataStructure(0));
}

TEST_F(ConnTableTest, DestroyIsRefusedWhileReferenced) {
    Connection* c = BuildWithId(60);
    Connection* held = engine_->FindConnection(60);
    ASSERT_EQ(held, c);
    EXPECT_EQ(c->ref_count.load(), 1);
    EXPECT_FALSE(engine_->DestroyConnDataStructure(60));
    EXPECT_EQ(c->in_use, 1);
    EXPECT_TRUE(Found(60));
    UdpEngineImpl::ReleaseConnection(held);
    EXPECT_TRUE(engine_->DestroyConnDataStructure(60));
}

TEST_F(ConnTableTest, DestroyRaisesEpClosedOnlyWhenAskedAndAfterUnlocking) {
    struct Recorder : tuk::rudp::EventHandler {
        explicit Recorder(UdpEngineImpl* e) : engine(e) {}
        void OnEvent(tuk::rudp::Endpoint* ep, Event* ev) override {
            types.push_back(ev->type());
            whats.push_back(ev->what());
            endpoints.push_back(ep);
            // The record's lock is free again: a lookup and a build do not wait on it.
            Connection* c = engine->FindConnection(81);
            if (c) UdpEngineImpl::ReleaseConnection(c);
            engine->BuildConnDataStructure();
        }
        UdpEngineImpl* engine;
        std::vector<int> types;
        std::vector<std::string> whats;
        std::vector<tuk::rudp::Endpoint*> endpoints;
    } handler(engine_.get());
    struct Case {
        uint8_t notify;
        bool with_handler;
        bool raised;
    };
    uint64_t id = 80;
    for (const Case& k : std::vector<Case>{{1, true, true}, {0, true, false}, {1, false, false}}) {
        Connection* c = BuildWithId(id);
        EndpointImpl* ep = engine_->NewEndpoint();
        c->endpoint = ep;
        c->notify_closed = k.notify;
        c->event_handler = k.with_handler ? &handler : nullptr;
        handler.types.clear();
        ASSERT_TRUE(engine_->DestroyConnDataStructure(id));
        ASSERT_EQ(handler.types.size(), k.raised ? 1u : 0u) << int(k.notify) << k.with_handler;
        if (k.raised) {
            EXPECT_EQ(handler.types[0], 3);
            EXPECT_EQ(handler.whats[0], "endpoint is closed");
            EXPECT_EQ(handler.endpoints[0], PublicEndpoint(ep));
        }
        id += 10;
    }
}

TEST_F(ConnTableTest, PeerConnectionMap) {
    const uint64_t key = (uint64_t{0x0100007f} << 16) | 0x4000;
    EXPECT_EQ(engine_->GetConnInfo(5, key), 0u);
    engine_->SetConnInfo(5, key, 123);
    engine_->SetConnInfo(6, key, 124);
    EXPECT_EQ(engine_->GetConnInfo(5, key), 123u);
    EXPECT_EQ(engine_->GetConnInfo(key, 5), 0u);  // (peer id, key), not the other way
    EXPECT_EQ(engine_->GetConnInfo(5, key + 1), 0u);
    engine_->SetConnInfo(5, key, 125);  // replaces
    EXPECT_EQ(engine_->GetConnInfo(5, key), 125u);
    engine_->ClearConnInfo(5, key);
    EXPECT_EQ(engine_->GetConnInfo(5, key), 0u);
    EXPECT_EQ(engine_->GetConnInfo(6, key), 124u);
    engine_->ClearConnInfo(9, key + 7);  // nothing there: nothing happens
    EXPECT_EQ(engine_->GetConnInfo(9, key + 7), 0u);
}

TEST_F(ConnTableTest, EndpointsStartAsTheFaceSays) {
    EndpointImpl* ep = engine_->NewEndpoint();
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ep) % 64, 0u);
    EXPECT_EQ(ep->expected_sqn, 1u);
    EXPECT_EQ(ep->threshold_num, 512u);
    EXPECT_EQ(ep->now_send_sqn, 0u);
    EXPECT_EQ(ep->engine, engine_.get());
}

}  // namespace conn_table_test
}  // namespace rudp
}  // namespace tuk_impl
