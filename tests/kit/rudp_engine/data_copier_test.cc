// The data-copy thread's buffer rules over a kernel socket's real transmit buffers, and the
// running engine turning a sent frame into a history record.
#include "kit/rudp_engine/data_copier.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/rudp_engine/stack_udp_socket.h"
#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/recording_engine.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/rudp_test_config.h"
#include "tests/support/udp_peer.h"

namespace tuk_impl {
namespace rudp {
namespace data_copier_test {

using testing::OpenLoopback;
using testing::SocketProps;

struct Record {
    HistoryMessage history;
    std::string frame;
    uint32_t total, length;
};

// Reads and frees every record in the ring.
std::vector<Record> DrainRecords(ContinueMemory* memory) {
    std::vector<Record> out;
    while (char* r = memory->PeekRecord()) {
        Record rec;
        std::memcpy(&rec.total, r, 4);
        std::memcpy(&rec.length, r + 4, 4);
        std::memcpy(&rec.history, r + 8, sizeof rec.history);
        rec.frame.assign(r + 8 + sizeof(HistoryMessage), rec.length - sizeof(HistoryMessage));
        out.push_back(rec);
        memory->ConsumeRecord(r);
    }
    return out;
}

class DataCopierTest : public ::testing::Test {
protected:
    void Open(uint32_t buffers) {
        queue_.reset(DataCopyQueue::Create("history_queue", 2 * buffers, sizeof(DataCopy)));
        socket_ = OpenLoopback(SocketProps(buffers, 16, 100));
        ASSERT_TRUE(queue_ && socket_);
        socket_->RegisterQueue(queue_.get());
        sockaddr_in peer{};
        ASSERT_EQ(socket_->InitTxRingBuf(peer, 0), 0);
        memory_.reset(ContinueMemory::Create(1 << 16, 4096, 0));
        copier_ =
            std::make_unique<DataCopier>(queue_.get(), memory_.get(), socket_.get(), &running_);
    }
    void SetUp() override { Open(8); }

    // A transmit buffer of 100 payload bytes, as NewBuffer hands it out.
    pkt_buf* Alloc() {
        char* p = socket_->AllocMemory(100, 0);
        EXPECT_TRUE(socket_->tx_area_begin_ < p && p < socket_->tx_area_end_);
        return PktFromPayload(p, false);
    }
    // What the engine does before it sends: the history through the link, the frame.
    static void Fill(pkt_buf* b, uint64_t conn_id, char pattern) {
        HistoryMessage* h = LoadHistoryLink(b);
        ASSERT_NE(h, nullptr);
        h->conn_id = conn_id;
        h->peer_data_port = 0x1234;
        std::memset(RudpHeaderOf(b), pattern, 128);
    }
    uint32_t InUse() { return socket_->tx_in_use_.load(); }

    std::atomic<bool> running_{true};
    std::unique_ptr<DataCopyQueue> queue_;
    std::unique_ptr<StackUdpSocket> socket_;
    std::unique_ptr<ContinueMemory> memory_;
    std::unique_ptr<DataCopier> copier_;
};

TEST_F(DataCopierTest, BufferRules) {
    struct Case {
        const char* name;
        uint32_t bits;
        size_t records;  // after one walk
        bool recycled;
        int64_t visits;  // -1: no longer pending
    };
    const std::vector<Case> cases = {
        {"sent and complete", kStateSending | kStateSent, 1, true, -1},
        {"sent, not yet complete", kStateSending, 1, false, 1},
        {"warm-up, complete", kStateWarm | kStateSending | kStateSent, 0, true, -1},
        {"warm-up, not complete", kStateWarm | kStateSending, 0, false, 2},
        {"given back unsent", kStateReturned, 0, true, -1},
        {"sent in place", kStateInPlace | kStateSending, 0, false, -1},
        {"not sent yet", 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        pkt_buf* b = Alloc();
        const uint32_t index = LoadState(b) & kStateIndexMask;
        const uint32_t in_use = InUse();
        EXPECT_EQ(copier_->Take(32), 1u) << c.name;
        Fill(b, 77, 'x');
        OrState(b, c.bits);
        copier_->Walk();
        const std::vector<Record> records = DrainRecords(memory_.get());
        ASSERT_EQ(records.size(), c.records) << c.name;
        if (c.records) {
            EXPECT_EQ(records[0].history.conn_id, 77u) << c.name;
            EXPECT_EQ(records[0].history.peer_data_port, 0x1234) << c.name;
            EXPECT_EQ(records[0].frame, std::string(128, 'x')) << c.name;
            EXPECT_EQ(records[0].length, 128u + 24) << c.name;
            EXPECT_EQ(records[0].total, (128u + 31) / 8 * 8 + 8) << c.name;
        }
        EXPECT_EQ(InUse(), c.recycled ? in_use - 1 : in_use) << c.name;
        if (c.recycled) {
            EXPECT_EQ(LoadState(b), index) << c.name;  // flags cleared
        }
        EXPECT_EQ(copier_->VisitsOf(b), c.visits) << c.name;
        // Leave nothing pending for the next case.
        if (c.visits >= 0) {
            OrState(b, kStateSending | kStateSent | kStateWarm);
            copier_->Walk();
            DrainRecords(memory_.get());
        }
        ASSERT_EQ(copier_->pending(), 0u) << c.name;
    }
}

TEST_F(DataCopierTest, AFrameIsRecordedOnceAndRecycledWhenComplete) {
    pkt_buf* b = Alloc();
    copier_->Take(32);
    Fill(b, 5, 'y');
    OrState(b, kStateSending);
    copier_->Walk();
    copier_->Walk();
    EXPECT_EQ(copier_->VisitsOf(b), 2);
    OrState(b, kStateSent);
    copier_->Walk();
    EXPECT_EQ(DrainRecords(memory_.get()).size(), 1u);
    EXPECT_EQ(copier_->pending(), 0u);
    EXPECT_EQ(InUse(), 0u);
}

TEST_F(DataCopierTest, TheHistoryIsReadWhenTheRecordIsWritten) {
    // The entry is taken before the engine fills its HistoryMessage, as happens when the
    // copier is quicker than the sender.
    pkt_buf* b = Alloc();
    ASSERT_EQ(copier_->Take(32), 1u);
    Fill(b, 4242, 'z');
    OrState(b, kStateSending | kStateSent);
    copier_->Walk();
    const std::vector<Record> records = DrainRecords(memory_.get());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].history.conn_id, 4242u);
}

TEST_F(DataCopierTest, TakeIsLimitedPerCall) {
    for (int i = 0; i < 5; ++i) Alloc();
    EXPECT_EQ(copier_->Take(3), 3u);
    EXPECT_EQ(copier_->pending(), 3u);
    EXPECT_EQ(copier_->Take(3), 2u);
    EXPECT_EQ(copier_->Take(3), 0u);
    running_.store(false);
    Alloc();
    EXPECT_EQ(copier_->Take(3), 0u);  // a stopped engine takes nothing more
}

TEST_F(DataCopierTest, ABufferRecycledAtOnceAndHandedOutAgainIsRecordedOnceForItsNewUse) {
    Open(1);  // one buffer: the socket must hand the same one out again
    pkt_buf* b = Alloc();
    ASSERT_EQ(copier_->Take(32), 1u);
    // Sent in place, then DeleteBuffer recycles it before the copier looked at it again.
    Fill(b, 1, 'a');
    OrState(b, kStateInPlace | kStateSending);
    StoreState(b, LoadState(b) & kStateIndexMask);
    socket_->RecycleRingBuf(b);
    // Handed out again and sent before the copier took the new entry.
    ASSERT_EQ(Alloc(), b);
    Fill(b, 2, 'b');
    OrState(b, kStateSending | kStateSent);
    copier_->Walk();  // the old element must not claim the new send
    EXPECT_TRUE(DrainRecords(memory_.get()).empty());
    EXPECT_EQ(InUse(), 1u);
    copier_->Take(32);
    copier_->Walk();
    const std::vector<Record> records = DrainRecords(memory_.get());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].history.conn_id, 2u);
    EXPECT_EQ(records[0].frame[0], 'b');
    EXPECT_EQ(InUse(), 0u);
    EXPECT_EQ(copier_->pending(), 0u);

    // The same when the stale entry is still queued when the buffer comes back: it is passed
    // over at once, and the socket's own copies (GetPrivateBuf) are followed the same way.
    b = Alloc();
    StoreState(b, LoadState(b) & kStateIndexMask);
    socket_->RecycleRingBuf(b);
    HistoryMessage h{};
    h.conn_id = 3;
    sockaddr_in dest{};
    ASSERT_EQ(reinterpret_cast<pkt_buf*>(socket_->GetPrivateBuf(h, 100, dest, 0)), b);
    std::memset(RudpHeaderOf(b), 'c', 128);
    OrState(b, kStateSending | kStateSent);
    EXPECT_EQ(copier_->Take(32), 2u);
    EXPECT_EQ(copier_->pending(), 1u);
    copier_->Walk();
    const std::vector<Record> again = DrainRecords(memory_.get());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].history.conn_id, 3u);
    EXPECT_EQ(InUse(), 0u);
}

TEST_F(DataCopierTest, AHeldBufferKeepsItsOwnHistoryAcrossQueueSlotReuse) {
    Open(4);  // eight queue slots: they come round while one buffer stays out
    pkt_buf* held = Alloc();
    ASSERT_EQ(copier_->Take(32), 1u);
    for (uint64_t k = 0; k < 20; ++k) {
        pkt_buf* b = Alloc();
        ASSERT_EQ(copier_->Take(32), 1u);
        Fill(b, 100 + k, 'y');
        // Meanwhile the holder's buffer gets its history written, as a send in place does.
        Fill(held, 1, 'h');
        OrState(b, kStateSending | kStateSent);
        copier_->Walk();
        const std::vector<Record> records = DrainRecords(memory_.get());
        ASSERT_EQ(records.size(), 1u) << k;
        EXPECT_EQ(records[0].history.conn_id, 100 + k) << k;
    }
    OrState(held, kStateSending | kStateSent);
    copier_->Walk();
    const std::vector<Record> records = DrainRecords(memory_.get());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].history.conn_id, 1u);
    EXPECT_EQ(records[0].frame[0], 'h');
    EXPECT_EQ(InUse(), 0u);
}

TEST(DataCopyThreadTest, ASentFrameBecomesAHistoryRecord) {
    zor_test::UdpPeer peer;
    auto engine = std::make_unique<testing::HistoryKeepingEngine>();
    Property props = zor_test::SmallEngineProperty();
    ASSERT_EQ(engine->Init(props), 0) << UdpEngine::GetLastError();
    UdpEngineImpl* e = engine.get();
    sockaddr_in to{};
    ASSERT_EQ(e->data_socket_->InitTxRingBuf(to, 0), 0);  // as the first connection does
    engine->Start(Property());

    char* payload = engine->NewBuffer(100);
    pkt_buf* b = PktFromPayload(payload, false);
    LoadHistoryLink(b)->conn_id = 99;
    b->ip_dst = inet_addr("127.0.0.1");
    b->udp_dst_port = htons(peer.port());
    std::memset(payload, 'q', 100);
    uint32_t seq = 0;
    e->data_socket_->SendZeroCopy(b, 100, seq, 2, 0);
    auto frame = peer.Receive(testing::ScaledMs(2000));
    ASSERT_TRUE(frame);
    std::vector<Record> records;
    for (int i = 0; i < 2 * testing::ScaledMs(2000) && records.empty(); ++i) {
        records = DrainRecords(e->history_memory_);
        if (records.empty()) usleep(500);
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].history.conn_id, 99u);
    EXPECT_EQ(records[0].frame, frame->bytes);
    for (int i = 0; i < 2 * testing::ScaledMs(2000) &&
                    static_cast<StackUdpSocket*>(e->data_socket_)->tx_in_use_.load();
         ++i)
        usleep(500);
    EXPECT_EQ(static_cast<StackUdpSocket*>(e->data_socket_)->tx_in_use_.load(), 0u);
    engine->Stop();
}

}  // namespace data_copier_test
}  // namespace rudp
}  // namespace tuk_impl
