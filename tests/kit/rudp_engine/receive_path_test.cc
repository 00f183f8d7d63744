// The receive thread's frame handling, fed frame by frame over fake sockets: in-order
// delivery, the reorder ring and its window, duplicates, reassembly and its bound, lite and
// warm-up frames, sequence numbers across the 32-bit wrap, and malformed frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/fake_socket.h"
#include "tests/kit/rudp_engine/recording_engine.h"
#include "tests/kit/rudp_engine/recording_handler.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/rudp_frames.h"

namespace tuk_impl {
namespace rudp {
namespace receive_path_test {

using testing::LogRecorder;
using testing::RecordingEngine;
using testing::RecordingHandler;
namespace frames = zor_test::rudp;

constexpr uint64_t kPeerId = 77;

class ReceivePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.reset();
        handler_ = std::make_unique<RecordingHandler>();
        engine_ = testing::MakeRecordingEngine(testing::FakeEngineBag());
        // As a test peer reads lite frames; they are recorded among the messages, marked.
        engine_->SetLiteObserver(handler_.get());
        ep_ = testing::AddEstablished(*engine_, kPeerId, handler_.get(), handler_.get());
    }

    // A data frame for this connection; `frag` 0 for a whole message.
    std::string Frame(uint32_t seq, const std::string& payload, uint32_t frag = 0) {
        return frames::DataFrame(ep_->conn_id, frag, seq, payload);
    }
    // A whole message as a lite frame or as a data frame.
    std::string Message(bool lite, uint32_t seq, const std::string& payload) {
        return lite ? frames::LiteFrame(ep_->conn_id, seq, payload) : Frame(seq, payload);
    }
    void Feed(std::string bytes) {
        engine_->UdpEngineImpl::HandleDataFrame(&bytes[0], static_cast<uint32_t>(bytes.size()),
                                                ep_->peer_data_ip, ep_->peer_data_port);
    }
    // The sequence numbers acknowledged since the last call, in posting order.
    std::vector<uint32_t> Acks() {
        uint32_t empty = 0;
        engine_->AckManagerTurn(empty);
        std::vector<uint32_t> seqs;
        std::lock_guard<std::mutex> lock(engine_->mutex);
        for (const Command& c : engine_->commands) {
            EXPECT_EQ(c.type, kCmdAck);
            EXPECT_EQ(c.conn_id, ep_->conn_id);
            seqs.push_back(c.seq);
        }
        engine_->commands.clear();
        return seqs;
    }
    // What the connection's receivers were given: the handler the data frames' messages, the
    // observer the lite frames' payloads.
    std::vector<std::string> Received(bool lite) {
        std::vector<std::string> out;
        for (const auto& m : handler_->messages()) {
            EXPECT_EQ(m.ep, ep_);
            if (m.lite == lite) out.push_back(m.bytes);
        }
        return out;
    }
    std::vector<std::string> Delivered() { return Received(false); }
    std::vector<std::string> ShownLite() { return Received(true); }

    testing::FakeSockets fake_;
    std::unique_ptr<RecordingHandler> handler_;
    std::unique_ptr<RecordingEngine> engine_;
    EndpointImpl* ep_ = nullptr;
};

TEST_F(ReceivePathTest, FramesAreDeliveredOnceInOrderAndEveryKeptFrameAcknowledged) {
    struct Case {
        const char* name;
        uint32_t expected;  // expected_sqn before the first frame
        std::vector<uint32_t> arrive;
        std::vector<uint32_t> delivered;
        std::vector<uint32_t> acks;
        uint64_t in_order, from_ring, duplicates, early, beyond;
    };
    const uint32_t top = 0xFFFFFFFE;
    const std::vector<Case> cases = {
        {"in order", 1, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, 3, 0, 0, 0, 0},
        {"2, 3, 1", 1, {2, 3, 1}, {1, 2, 3}, {2, 3, 1}, 1, 2, 0, 2, 0},
        {"early frame twice",
         1,
         {5, 5, 1, 2, 3, 4},
         {1, 2, 3, 4, 5},
         {5, 5, 1, 2, 3, 4},
         4,
         1,
         1,
         1,
         0},
        {"repeat of a delivered frame", 1, {1, 1}, {1}, {1, 1}, 1, 0, 1, 0, 0},
        {"window edge", 1, {8192, 8193}, {}, {8192}, 0, 0, 0, 1, 1},
        {"across the wrap",
         top,
         {top + 1, 0, top, 1},
         {top, top + 1, 0, 1},
         {top + 1, 0, top, 1},
         2,
         2,
         0,
         2,
         0},
    };
    // Lite frames share the numbers, and are kept, acknowledged and taken alike.
    for (const bool lite : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lite ? ", lite" : ", data"));
            SetUp();
            ep_->expected_sqn = c.expected;
            for (uint32_t seq : c.arrive) Feed(Message(lite, seq, "m" + std::to_string(seq)));
            std::vector<std::string> want;
            for (uint32_t seq : c.delivered) want.push_back("m" + std::to_string(seq));
            EXPECT_EQ(Received(lite), want);
            EXPECT_TRUE(Received(!lite).empty());
            EXPECT_EQ(Acks(), c.acks);
            EXPECT_EQ(ep_->ack_post_nr.load(), c.acks.size());
            EXPECT_EQ(Read(engine_->deliver_order_msg_nr), c.in_order);
            EXPECT_EQ(Read(engine_->deliver_history_msg_nr), c.from_ring);
            EXPECT_EQ(Read(engine_->receive_duplicate_msg_nr), c.duplicates);
            EXPECT_EQ(Read(engine_->receive_out_order_msg_nr), c.early);
            EXPECT_EQ(Read(engine_->receive_out_window_msg_nr), c.beyond);
            EXPECT_EQ(ep_->connection->ref_count.load(), 0);
        }
}

TEST_F(ReceivePathTest, FragmentsAreJoinedIntoOneMessage) {
    const std::string a(1444, 'a'), b(1444, 'b'), c(112, 'c');
    // The first fragment arrives last.
    Feed(Frame(2, b, 2));
    Feed(Frame(3, c, 1));
    Feed(Frame(1, a, 3));
    Feed(Frame(4, "after", 0));
    EXPECT_EQ(Delivered(), (std::vector<std::string>{a + b + c, "after"}));
    EXPECT_EQ(ep_->connection->reassembly_len, 0u);
}

TEST_F(ReceivePathTest, AMessageBeyondTheReassemblyBufferIsDroppedWhole) {
    // Eleven fragments of 100 KiB: 1.1 MiB, more than the buffer takes.
    const std::string piece(100 * 1024, 'x');
    uint32_t seq = 1;
    for (uint32_t frag = 11; frag >= 1; --frag) Feed(Frame(seq++, piece, frag));
    Feed(Frame(seq++, "p1", 2));
    Feed(Frame(seq++, "p2", 1));
    Feed(Frame(seq++, "whole", 0));
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"p1p2", "whole"}));
    EXPECT_EQ(Read(engine_->malformed_frame_nr_), 1u);
    EXPECT_EQ(Acks().size(), 14u);  // dropped as a message, still received as frames
    // Exactly 1 MiB fits.
    const std::string big(kReassemblyBufSize / 16, 'y');
    for (uint32_t frag = 16; frag >= 1; --frag) Feed(Frame(seq++, big, frag));
    ASSERT_EQ(handler_->messages().size(), 3u);
    EXPECT_EQ(handler_->messages()[2].bytes.size(), kReassemblyBufSize);
}

// A connection holds a reorder ring and a reassembly buffer only while frames are in them; the
// engine's spares serve the next connection that needs one (here another connection), so a
// record that receives in order, or is closed, holds neither.
TEST_F(ReceivePathTest, ReceiveBuffersAreHeldOnlyWhileInUseAndServeTheNextConnection) {
    Connection* c = ep_->connection;
    ASSERT_EQ(engine_->spare_rings_.size(), 1u);  // made at Init
    ASSERT_EQ(engine_->spare_reassembly_.size(), 1u);
    char** const ring = engine_->spare_rings_.back();
    char* const joining = engine_->spare_reassembly_.back();

    Feed(Frame(1, "in order"));
    EXPECT_EQ(c->reorder_ring, nullptr);
    Feed(Frame(3, "three"));
    Feed(Frame(4, "four"));
    EXPECT_EQ(c->reorder_ring, ring);
    EXPECT_EQ(c->reorder_held, 2u);
    EXPECT_TRUE(engine_->spare_rings_.empty());
    Feed(Frame(2, "two"));
    EXPECT_EQ(c->reorder_ring, nullptr);
    EXPECT_EQ(c->reorder_held, 0u);
    EXPECT_EQ(engine_->spare_rings_.size(), 1u);

    Feed(Frame(5, std::string(1444, 'a'), 2));
    EXPECT_EQ(c->reassembly_buf, joining);
    Feed(Frame(6, "end", 1));
    EXPECT_EQ(c->reassembly_buf, nullptr);
    EXPECT_EQ(engine_->spare_reassembly_.size(), 1u);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"in order", "two", "three", "four",
                                                     std::string(1444, 'a') + "end"}));

    // Another connection takes the same ones, and gives them back as it finishes.
    RecordingHandler other_handler;
    EndpointImpl* other = testing::AddEstablished(*engine_, kPeerId + 1, &other_handler,
                                                  &other_handler);
    std::string early = frames::DataFrame(other->conn_id, 0, 3, "three");
    engine_->UdpEngineImpl::HandleDataFrame(&early[0], static_cast<uint32_t>(early.size()),
                                            other->peer_data_ip, other->peer_data_port);
    EXPECT_EQ(other->connection->reorder_ring, ring);
    std::string part = frames::DataFrame(other->conn_id, 2, 1, "one-");
    engine_->UdpEngineImpl::HandleDataFrame(&part[0], static_cast<uint32_t>(part.size()),
                                            other->peer_data_ip, other->peer_data_port);
    EXPECT_EQ(other->connection->reassembly_buf, joining);
    EXPECT_EQ(other_handler.messages().size(), 0u);
    // Destroyed while both hold something: they go with it (the leak checker would see them
    // kept), and the spares stay empty.
    ASSERT_TRUE(engine_->DestroyConnDataStructure(other->conn_id));
    EXPECT_EQ(other->connection->reorder_ring, nullptr);
    EXPECT_EQ(other->connection->reassembly_buf, nullptr);
    EXPECT_TRUE(engine_->spare_rings_.empty());
    EXPECT_TRUE(engine_->spare_reassembly_.empty());
}

TEST_F(ReceivePathTest, LiteFramesTakeTheirTurnAmongDataFramesAndWarmUpFramesAreDropped) {
    Feed(frames::DataFrame(ep_->conn_id, 0, 1, std::string(64, '\0'), 5));  // warm-up
    Feed(frames::LiteFrame(ep_->conn_id, 2, "lite early"));
    Feed(Frame(1, "one"));
    Feed(frames::LiteFrame(ep_->conn_id, 4, std::string("lite\0after three", 16)));
    Feed(frames::LiteFrame(ep_->conn_id, 2, "lite resent"));
    Feed(Frame(3, "three"));
    Feed(frames::LiteFrame(ep_->conn_id, 4, "lite resent"));
    Feed(Frame(5, "five"));
    // Lite frames are for peers that read them: a test peer's observer sees each once, in its
    // turn among the data; the connection's handler only the data.
    std::vector<std::pair<bool, std::string>> got;
    for (const auto& m : handler_->messages()) got.emplace_back(m.lite, m.bytes);
    EXPECT_EQ(got, (std::vector<std::pair<bool, std::string>>{
                       {false, "one"},
                       {true, "lite early"},
                       {false, "three"},
                       {true, std::string("lite\0after three", 16)},
                       {false, "five"}}));
    EXPECT_EQ(Acks(), (std::vector<uint32_t>{2, 1, 4, 2, 3, 4, 5}));
    EXPECT_EQ(ep_->expected_sqn, 6u);
    EXPECT_EQ(ep_->connection->reorder_ring, nullptr);
    // Without an observer they still keep their place.
    SetUp();
    engine_->SetLiteObserver(nullptr);
    Feed(frames::LiteFrame(ep_->conn_id, 2, "lite"));
    Feed(Frame(1, "one"));
    Feed(Frame(3, "three"));
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"one", "three"}));
    EXPECT_TRUE(ShownLite().empty());
    EXPECT_EQ(Acks(), (std::vector<uint32_t>{2, 1, 3}));
}

TEST_F(ReceivePathTest, FramesForAConnectionNotEstablishedAreNotAcknowledged) {
    LogRecorder log;
    Connection* c = ep_->connection;
    // Ours before the peer answered, and closed.
    const std::vector<std::pair<uint32_t, uint64_t>> cases = {{kSyncSend, 0}, {kClosed, kPeerId}};
    for (const bool lite : {false, true})
        for (const auto& [state, peer_id] : cases) {
            c->state.store(state);
            c->peer_conn_id = peer_id;
            Feed(Message(lite, 1, "early bird"));
            EXPECT_TRUE(Delivered().empty());
            EXPECT_TRUE(ShownLite().empty());
            EXPECT_TRUE(Acks().empty());
            EXPECT_TRUE(log.Saw("connection <" + std::to_string(ep_->conn_id) + "> state <" +
                                std::to_string(state) + "> is not Established"));
            EXPECT_EQ(c->ref_count.load(), 0);
            EXPECT_TRUE(engine_->kept_.empty());
        }
}

TEST_F(ReceivePathTest, FramesBeforeTheConnectionIsHandedOutAreKeptThenTakenInOrder) {
    // Answered from a peer's sync and not yet accepted; or ours, answered, while its OnConnect
    // runs. Data frames and lite frames alike.
    for (const bool lite : {false, true})
        for (const bool passive : {true, false}) {
            SCOPED_TRACE(std::string(passive ? "passive" : "active") +
                         (lite ? ", lite" : ", data"));
            SetUp();
            Connection* c = ep_->connection;
            c->passive = passive ? 1 : 0;
            c->state.store(passive ? kSyncRecv : kSyncSend);
            Feed(Message(lite, 2, "two"));
            Feed(Message(lite, 1, "one"));
            Feed(Message(lite, 2, "two"));  // resent: kept once
            // Kept, not yet taken: nothing delivered or acknowledged. Only the passive side asks
            // for the accept, once.
            EXPECT_TRUE(Delivered().empty());
            EXPECT_TRUE(ShownLite().empty());
            EXPECT_TRUE(Acks().empty());
            EXPECT_EQ(c->peer_seen.load(), passive ? 1 : 0);
            EXPECT_EQ(engine_->accept_requests_,
                      passive ? std::vector<uint64_t>{ep_->conn_id} : std::vector<uint64_t>{});
            EXPECT_EQ(c->ref_count.load(), 0);
            uint32_t idle = 0;
            engine_->RecvTurn(idle);  // still waiting
            EXPECT_TRUE(Delivered().empty());
            EXPECT_TRUE(ShownLite().empty());

            // Handed out: the next turn acknowledges what was kept and delivers it, ahead of
            // what follows.
            c->state.store(kEstablished);
            engine_->RecvTurn(idle);
            EXPECT_TRUE(engine_->kept_.empty());
            Feed(Message(lite, 3, "three"));
            EXPECT_EQ(Received(lite), (std::vector<std::string>{"one", "two", "three"}));
            EXPECT_TRUE(Received(!lite).empty());
            EXPECT_EQ(Acks(), (std::vector<uint32_t>{2, 1, 3}));
            EXPECT_EQ(ep_->expected_sqn, 4u);
        }
}

TEST_F(ReceivePathTest, MalformedFramesAreDroppedWithoutReadingPastThem) {
    std::string short_len = Frame(1, "abc");
    frames::PutU32(&short_len, 20, 27);  // msg_len below the header
    std::string long_len = Frame(1, "abc");
    frames::PutU32(&long_len, 20, 32);  // msg_len past the frame
    const std::vector<std::string> bad = {
        std::string("\x04\0", 2),
        Frame(1, "abc").substr(0, 27),
        short_len,
        long_len,
        frames::DataFrame(ep_->conn_id + 1, 0, 1, "unknown id"),
        frames::DataFrame(0, 0, 1, "no id"),
        frames::LiteFrame(ep_->conn_id + 1, 1, "unknown id"),
        std::string("\x14\0\0", 3),  // a lite word cut short
    };
    for (const std::string& b : bad) Feed(b);
    EXPECT_TRUE(Delivered().empty());
    EXPECT_TRUE(Acks().empty());
    EXPECT_EQ(Read(engine_->malformed_frame_nr_), 5u);
    EXPECT_EQ(ep_->expected_sqn, 1u);
    // A frame longer than its msg_len is read up to msg_len.
    std::string padded = Frame(1, "abc") + "trailing bytes";
    Feed(padded);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"abc"}));
}

}  // namespace receive_path_test
}  // namespace rudp
}  // namespace tuk_impl
