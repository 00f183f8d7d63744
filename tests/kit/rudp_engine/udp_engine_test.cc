/*
 * Checks how a UDP engine is destroyed and how it hands out and takes back send buffers. The
 * buffer tests share a fixture that plugs two loopback sockets into a test engine: ring counts are
 * read from the control socket, buffers come from the data socket. A buffer lies in the data
 * socket's area, or on the heap when it is too large or the area's limit is used up. What
 * DeleteBuffer does then depends on the address and on the packet's state word, so the tests read
 * that word and the in-use counter after the call.
 */
#include "kit/rudp_engine/udp_engine_impl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/rudp_engine/stack_udp_socket.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"

namespace tuk_impl {
namespace rudp {
namespace udp_engine_test {

using testing::LogRecorder;
using testing::OpenLoopback;
using testing::SocketProps;
using testing::TestEngine;

TEST(UdpEngineTest, DestroyStopsThenDeletes) {
    UdpEngine::Destroy(nullptr);
    struct Counting : TestEngine {
        explicit Counting(int* stops, bool* deleted) : stops_(stops), deleted_(deleted) {}
        ~Counting() override { *deleted_ = true; }
        void Stop() override { ++*stops_; }
        int* stops_;
        bool* deleted_;
    };
    // The results live outside the engine because Destroy deletes it, so its own members can't be
    // read afterwards.
    int stops = 0;
    bool deleted = false;
    UdpEngine::Destroy(new Counting(&stops, &deleted));
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(deleted);
}

// An engine whose data socket is a kernel socket on loopback with its free ring built.
class EngineBuffersTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue_.reset(DataCopyQueue::Create("history_queue", 64, sizeof(DataCopy)));
        ASSERT_TRUE(queue_);
        ctrl_ = OpenLoopback(SocketProps(8, 16));
        data_ = OpenLoopback(SocketProps(8, 32));
        ASSERT_TRUE(ctrl_ && data_);
        // The queue is lent as a raw pointer; the fixture keeps ownership.
        data_->RegisterQueue(queue_.get());
        sockaddr_in peer{};
        ASSERT_EQ(data_->InitTxRingBuf(peer, 0), 0);
        engine_.reset(new TestEngine);
        engine_->ctrl_socket_ = ctrl_.get();
        engine_->data_socket_ = data_.get();
    }

    // The sockets are the fixture's, not the engine's.
    void TearDown() override {
        engine_->ctrl_socket_ = nullptr;
        engine_->data_socket_ = nullptr;
    }

    // The flag must match the call that made the buffer, because the way from payload back to
    // packet depends on it.
    uint32_t StateOf(char* payload, bool lite) { return LoadState(PktFromPayload(payload, lite)); }

    // Members are destroyed in reverse order: the engine first, then the sockets, and the queue
    // last, so the queue outlives the data socket that was given its pointer.
    std::unique_ptr<DataCopyQueue> queue_;
    std::unique_ptr<StackUdpSocket> ctrl_, data_;
    std::unique_ptr<TestEngine> engine_;
};

TEST_F(EngineBuffersTest, RingCountsAreTheControlSockets) {
    EXPECT_EQ(engine_->GetTxRingBufNum(), 8u);
    EXPECT_EQ(engine_->GetRxRingBufNum(), 16u);
    engine_->ctrl_socket_ = nullptr;  // after Stop
    EXPECT_EQ(engine_->GetTxRingBufNum(), 0u);
    EXPECT_EQ(engine_->NewBuffer(10) != nullptr, true);  // buffers come from the data socket
}

TEST_F(EngineBuffersTest, DeleteUnsentBufferLeavesItToTheDataCopyThread) {
    for (bool lite : {false, true}) {
        char* p = lite ? engine_->NewLiteBuffer(100) : engine_->NewBuffer(100);
        ASSERT_NE(p, nullptr);
        ASSERT_GT(p, data_->tx_area_begin_);
        engine_->DeleteBuffer(p);
        EXPECT_EQ(StateOf(p, lite) & kStateReturned, kStateReturned) << lite;
    }
    // Both deleted buffers still count as in use: DeleteBuffer marked them returned but did not
    // put them back in the free ring.
    EXPECT_EQ(data_->tx_in_use_.load(), 2u);
}

TEST_F(EngineBuffersTest, DeleteBufferSentInPlaceRecyclesAtOnce) {
    for (bool lite : {false, true}) {
        char* p = lite ? engine_->NewLiteBuffer(100) : engine_->NewBuffer(100);
        pkt_buf* b = PktFromPayload(p, lite);
        const uint32_t index = LoadState(b) & kStateIndexMask;
        // The flags are set by hand in place of a real send from the area.
        OrState(b, kStateInPlace | kStateSending);
        engine_->DeleteBuffer(p);
        // Recycling strips the flags and leaves the bare index, so the slot is ready for its next
        // use.
        EXPECT_EQ(LoadState(b), index) << lite;
        EXPECT_EQ(data_->tx_in_use_.load(), 0u) << lite;
    }
}

TEST_F(EngineBuffersTest, DeleteHeapBufferFreesIt) {
    char* data = engine_->NewBuffer(1445);  // above a frame: from the heap
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(StateOf(data, false), kHeapBufState);
    engine_->DeleteBuffer(data);
    EXPECT_FALSE(data_->private_bufs_.contains(reinterpret_cast<uint64_t>(data)));

    // Once the area's limit (70% of 8 = 5) is out, lite buffers come from the heap too.
    for (int i = 0; i < 5; ++i) ASSERT_GT(engine_->NewLiteBuffer(10), data_->tx_area_begin_);
    char* lite = engine_->NewLiteBuffer(10);
    EXPECT_EQ(StateOf(lite, true), kHeapBufState);
    engine_->DeleteBuffer(lite);  // freed from its own start, 76 bytes back (ASan checks)
    EXPECT_FALSE(data_->private_bufs_.contains(reinterpret_cast<uint64_t>(lite)));
    EXPECT_FALSE(data_->lite_bufs_.contains(reinterpret_cast<uint64_t>(lite)));
}

TEST_F(EngineBuffersTest, DeleteOfSomethingElseTouchesNothing) {
    LogRecorder log;
    char* p = engine_->NewBuffer(100);
    pkt_buf* b = PktFromPayload(p, false);
    const uint32_t before = LoadState(b);
    engine_->DeleteBuffer(p + 8);  // inside the area, not a payload address
    EXPECT_EQ(LoadState(b), before);
    EXPECT_TRUE(log.Saw("is not a buffer of this engine"));
    char foreign[200] = {0};
    // Pointing 100 bytes into the array keeps a stray write in front of the payload inside memory
    // the test owns. Byte 18 (100 - 82) still being zero shows that nothing was written there.
    engine_->DeleteBuffer(foreign + 100);  // neither in the area nor handed out
    EXPECT_EQ(foreign[100 - 82], 0);
    engine_->DeleteBuffer(nullptr);
    engine_->data_socket_ = nullptr;  // after Stop
    // Without a data socket DeleteBuffer returns quietly, and NewBuffer answers null.
    engine_->DeleteBuffer(p);
    EXPECT_EQ(engine_->NewBuffer(10), nullptr);
}

}  // namespace udp_engine_test
}  // namespace rudp
}  // namespace tuk_impl
