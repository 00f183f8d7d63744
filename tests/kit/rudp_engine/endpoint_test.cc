#include "kit/rudp_engine/endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>

#include "kit/rudp_engine/connection.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"

namespace tuk_impl {
namespace rudp {
namespace endpoint_test {

using testing::TestEngine;

TEST(EndpointTest, FreshRecordAndAccessorsWithoutAnEngine) {
    EndpointImpl ep;
    EXPECT_EQ(ep.expected_sqn, 1u);
    EXPECT_EQ(ep.threshold_num, 512u);
    EXPECT_EQ(ep.now_send_sqn, 0u);
    EXPECT_EQ(ep.acked_sqn.load(), 0u);
    // The receive side and the send side sit on different cache lines.
    EXPECT_GE(reinterpret_cast<char*>(&ep.connection) - reinterpret_cast<char*>(&ep), 64);

    ep.conn_id = 0x1234567890ull;
    ep.peer_data_ip = inet_addr("10.1.2.3");
    ep.peer_data_port = htons(4242);
    Endpoint& face = ep;
    EXPECT_EQ(face.EndpointId(), 0x1234567890ull);
    EXPECT_EQ(face.remote_ip(), "10.1.2.3");
    EXPECT_EQ(face.remote_data_port(), 4242);
    EXPECT_EQ(face.local_ip(), "");
    EXPECT_EQ(face.local_ctrl_port(), 0);
    EXPECT_EQ(face.local_data_port(), 0);
    EXPECT_EQ(face.remote_ctrl_port(), 0);
}

class EndpointWithEngineTest : public ::testing::Test {
protected:
    EndpointWithEngineTest() : engine_(new TestEngine) {
        engine_->ctrl_ip_ = "127.0.0.1";
        engine_->ctrl_port_ = 40001;
        engine_->data_port_ = 40002;
        ep_.engine = engine_.get();
        ep_.conn_id = 5 * kConnTableSize + 77;  // home slot 77
    }

    std::unique_ptr<Connection> Live(uint64_t id, uint16_t port) {
        auto c = std::make_unique<Connection>();
        c->conn_id = id;
        c->in_use = 1;
        c->peer_ctrl_port = htons(port);
        return c;
    }

    std::unique_ptr<TestEngine> engine_;
    EndpointImpl ep_;
};

TEST_F(EndpointWithEngineTest, LocalAddressIsTheEngines) {
    Endpoint& face = ep_;
    EXPECT_EQ(&face.local_ip(), &engine_->ctrl_ip_);
    EXPECT_EQ(face.local_ctrl_port(), 40001);
    EXPECT_EQ(face.local_data_port(), 40002);
}

TEST_F(EndpointWithEngineTest, RemoteControlPortProbesFromTheHomeSlot) {
    auto other = Live(77, 1000);  // same home slot, another connection
    auto mine = Live(ep_.conn_id, 5555);
    engine_->conn_table_[77] = other.get();
    engine_->conn_table_[78] = mine.get();
    engine_->max_probe_.store(1);  // as the build that placed it a slot on
    EXPECT_EQ(ep_.remote_ctrl_port(), 5555);
    EXPECT_EQ(mine->ref_count.load(), 0);  // the reference taken to read it is given back
    EXPECT_EQ(mine->lock.state(), 0);

    // Destroyed: its record reads not in use with id 0.
    mine->conn_id = 0;
    mine->in_use = 0;
    EXPECT_EQ(ep_.remote_ctrl_port(), 0);
    // A destroyed record before ours is probed past, as every lookup does.
    other->in_use = 0;
    other->conn_id = 0;
    mine->conn_id = ep_.conn_id;
    mine->in_use = 1;
    EXPECT_EQ(ep_.remote_ctrl_port(), 5555);
    // Never further than any record was placed from its home slot.
    engine_->max_probe_.store(0);
    EXPECT_EQ(ep_.remote_ctrl_port(), 0);
    // An empty home slot: not found.
    engine_->conn_table_[77] = nullptr;
    EXPECT_EQ(ep_.remote_ctrl_port(), 0);
}

TEST_F(EndpointWithEngineTest, RemoteControlPortStopsAfterOneRoundOfAFullTable) {
    auto other = Live(1, 1000);
    for (auto& slot : engine_->conn_table_) slot = other.get();
    EXPECT_EQ(ep_.remote_ctrl_port(), 0);
}

}  // namespace endpoint_test
}  // namespace rudp
}  // namespace tuk_impl
