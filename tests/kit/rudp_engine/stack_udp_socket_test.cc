/*
 * Exercises the kernel UDP socket of the engine over loopback, mostly by looking straight at its
 * buffers, state words and counters. A transmit buffer goes from the free ring to a caller, is
 * announced on the data-copy queue, gets its sequence number at the send, and is counted in
 * tx_in_use_ until RecycleRingBuf takes it back. The tests play the engine and the data-copy
 * thread themselves: they fill headers, pop entries and reset states. A queue must be registered
 * and InitTxRingBuf called before the area serves buffers; until then AllocMemory falls back to
 * the heap. The receiving side is checked against a plain UDP peer or against other sockets of the
 * same class.
 */
#include "kit/rudp_engine/stack_udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/rudp_engine/error_info.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/heap_count.h"
#include "tests/support/rudp_frames.h"
#include "tests/support/udp_peer.h"

namespace tuk_impl {
namespace rudp {
namespace stack_udp_socket_test {

using testing::BoundPort;
using testing::LogRecorder;
using testing::OpenLoopback;
using testing::SocketProps;

// Takes an explicit length because frames hold zero bytes, at which a string built from the bare
// pointer would end.
std::string Bytes(const char* p, size_t n) { return std::string(p, n); }

// Addresses a transmit buffer to `port` on loopback, as the engine does before it sends.
void AddressTo(pkt_buf* b, uint16_t port) {
    // Both fields are in network byte order: inet_addr already returns it, the port needs htons.
    b->ip_dst = inet_addr("127.0.0.1");
    b->udp_dst_port = htons(port);
}

sockaddr_in LoopbackTo(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    return a;
}

TEST(StackUdpSocketInitTest, OpensBoundAndUnboundSocketsOnLoopback) {
    auto s = OpenLoopback(Property());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetTxRingBufNum(), 4096u);
    EXPECT_EQ(s->GetRxRingBufNum(), 4096u);
    EXPECT_EQ(s->ring_buffer_size_, 2048u);
    // The share of buffers AllocMemory may have out at once: 70 percent of 4096 is 2867.2, cut to
    // 2867.
    EXPECT_EQ(s->tx_real_num_, 2867u);
    EXPECT_EQ(s->tx_batch_, 32u);
    EXPECT_EQ(s->rx_batch_, 32u);
    EXPECT_EQ(s->nic_name_, "lo");
    EXPECT_NE(fcntl(s->fd_, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(s->local_addr_.sin_family, AF_INET);
    EXPECT_EQ(s->local_addr_.sin_addr.s_addr, inet_addr("127.0.0.1"));
    EXPECT_EQ(s->tx_area_end_ - s->tx_area_begin_, 4096 * 2048);
    // A fresh buffer's state word is nothing but its index, with no flag set. First, second and
    // last are looked at, each 2048 bytes times its index into the area.
    for (uint32_t i : {0u, 1u, 4095u}) {
        auto* b = reinterpret_cast<pkt_buf*>(s->tx_area_begin_ + size_t{i} * 2048);
        EXPECT_EQ(LoadState(b), i);
    }

    // With the last argument true the socket is opened but not bound: the local address stays zero
    // and the kernel reports port 0 until something is sent.
    auto unbound = OpenLoopback(Property(), true);
    const char zero[sizeof(sockaddr_in)] = {0};
    EXPECT_EQ(std::memcmp(&unbound->local_addr_, zero, sizeof zero), 0);
    EXPECT_EQ(BoundPort(unbound->fd_), 0);
}

// OpenDriver succeeds but leaves a descriptor that is no socket.
class NotASocket : public StackUdpSocket {
public:
    // GetNicInfo still runs, so the address is accepted and Init goes on with a valid descriptor.
    // The first step that needs a real socket, setting SO_SNDBUF, is then the one that fails.
    int OpenDriver(std::string& ip) override {
        if (GetNicInfo(ip) != 0) return 1;
        fd_ = open("/dev/null", O_RDONLY);
        return 0;
    }
};

// An Init error reads as the failing step followed by the system's text in angle brackets. Three
// steps are made to fail in turn: opening the driver, binding, and setting an option.
TEST(StackUdpSocketInitTest, EachFailingStepNamesItselfAndTheSystemError) {
    std::string error;
    Property props;
    StackUdpSocket foreign;
    EXPECT_EQ(foreign.Init("10.255.255.1", 0, props, error, false), 1);
    EXPECT_EQ(error.rfind("open driver failed <", 0), 0u) << error;
    EXPECT_EQ(error.back(), '>');

    auto first = OpenLoopback(Property());
    StackUdpSocket clash;
    // `first` has to stay open here, since its bound port is what makes the second bind fail.
    EXPECT_EQ(clash.Init("127.0.0.1", BoundPort(first->fd_), props, error, false), 1);
    EXPECT_EQ(error, "socket bind addr failed <Address already in use>");
    EXPECT_EQ(errno, EADDRINUSE);  // which moves the engine on from a port it drew

    NotASocket odd;
    EXPECT_EQ(odd.Init("127.0.0.1", 0, props, error, false), 1);
    EXPECT_EQ(error, "set socket SO_SNDBUF option failed <Socket operation on non-socket>");

    // The error string is written only on failure.
    error = "untouched";
    auto fine = std::make_unique<StackUdpSocket>();
    EXPECT_EQ(fine->Init("127.0.0.1", 0, props, error, false), 0);
    EXPECT_EQ(error, "untouched");
}

TEST(StackUdpSocketInitTest, SizesThatDoNotFitAreRefusedAndSmallBuffersRaised) {
    struct Case {
        uint32_t ring_size, tx_num, rx_num;
        int ratio;
        const char* error;
    };
    // In the third row 2^20 x 4096 is 2^32, which also wraps to 0 in 32 bits. Its transmit side is
    // only 2^20 x 16, or 16 MiB, and passes, so the message names the receive ring.
    const Case cases[] = {
        {2048, 70000, 16, 70, "invalid socket property <TxRingBufferNum 70000 is above 65536>"},
        // 65536 x 65536 wraps to 0 in 32 bits.
        {65536, 65536, 16, 70,
         "invalid socket property <RingBufferSize 65536 x TxRingBufferNum 65536 is too large>"},
        {1 << 20, 16, 4096, 70,
         "invalid socket property <RingBufferSize 1048576 x RxRingBufferNum 4096 is too large>"},
        {2048, 16, 16, -1, "invalid socket property <TxRealRingBufferRatio -1 is out of range>"},
    };
    for (const Case& c : cases) {
        Property p = SocketProps(c.tx_num, c.rx_num, c.ratio);
        p.SetValue("RingBufferSize", c.ring_size);
        StackUdpSocket s;
        std::string error;
        EXPECT_EQ(s.Init("127.0.0.1", 0, p, error, false), 1) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(s.fd_, -1);  // refused before anything was opened
    }

    // The recorder is set up before the socket is opened because the line it looks for is logged
    // during Init. A buffer size that is too small is raised with a log line, where one that is
    // too large is an error.
    LogRecorder log;
    Property p = SocketProps(4);
    p.SetValue("RingBufferSize", 1000u);
    auto s = OpenLoopback(p);
    EXPECT_EQ(s->ring_buffer_size_, 2048u);
    EXPECT_TRUE(log.Saw("RingBufferSize 1000 is below 1540, using 2048"));
}

// A data socket with 8 transmit buffers (at most 5 handed out by AllocMemory) and the
// engine's data-copy queue.
class StackUdpSocketTest : public ::testing::Test {
protected:
    void SetUp() override { Open(SocketProps(8)); }

    // Can be called again by a test that needs other sizes; it replaces both the queue and the
    // socket. The peer is all zero, so a test that sends from an area buffer addresses it first.
    void Open(Property props) {
        queue_.reset(DataCopyQueue::Create("history_queue", 64, sizeof(DataCopy)));
        socket_ = OpenLoopback(props);
        ASSERT_TRUE(socket_ && queue_);
        socket_->RegisterQueue(queue_.get());
        sockaddr_in peer{};
        ASSERT_EQ(socket_->InitTxRingBuf(peer, 0), 0);
    }

    // The lower bound is strict because a payload follows its headers and so cannot sit on the
    // first byte of the area. GetPrivateBuf returns the start of a buffer instead, which is why
    // its test compares with <=.
    bool InArea(const char* p) { return socket_->tx_area_begin_ < p && p < socket_->tx_area_end_; }

    // The oldest announced buffer, taken off the queue.
    DataCopy TakeEntry() {
        DataCopy e{};
        EXPECT_EQ(queue_->Pop(&e), 0);
        return e;
    }

    // Declared before socket_ so that it is destroyed after it: the socket is given only a raw
    // pointer to the queue.
    std::unique_ptr<DataCopyQueue> queue_;
    std::unique_ptr<StackUdpSocket> socket_;
};

TEST_F(StackUdpSocketTest, AllocMemoryHandsOutAreaHeapOrNothing) {
    for (bool lite : {false, true}) {
        SCOPED_TRACE(lite ? "lite" : "data");
        // 1444 is the largest payload an area buffer takes, for both kinds. The frame length adds
        // 42 bytes of lower headers and the reliable-UDP header: 1444 + 42 + 28 = 1514 for data,
        // 1444 + 42 + 8 = 1494 for lite.
        char* p = socket_->AllocMemory(1444, lite);
        ASSERT_TRUE(InArea(p));
        pkt_buf* b = PktFromPayload(p, lite);
        EXPECT_EQ(b->frame_len, lite ? 1494 : 1514);
        EXPECT_EQ(LoadState(b) & ~kStateIndexMask, kStateFromArea);
        EXPECT_EQ(socket_->lite_bufs_.contains(reinterpret_cast<uint64_t>(p)), lite);
        // Its entry names the reliable-UDP header and the buffer's latest generation; the
        // buffer points at its own record, which outlives the queue slot.
        DataCopy* entry = queue_->ElementAt(0);
        ASSERT_NE(entry, nullptr);
        // The announced length leaves the 42 lower bytes out: 1444 + 28 = 1472 for data, 1444 + 8
        // = 1452 for lite. The reliable-UDP header starts 68 bytes into the buffer for both kinds,
        // so the payload starts at 96 or at 76.
        EXPECT_EQ(entry->len, lite ? 1452u : 1472u);
        EXPECT_EQ(entry->data, reinterpret_cast<uint64_t>(b) + 68);
        const TxBufMeta& meta = socket_->tx_meta_[LoadState(b) & kStateIndexMask];
        EXPECT_EQ(uint64_t{b->history}, reinterpret_cast<uint64_t>(&meta.history));
        EXPECT_EQ(entry->generation, meta.generation.load());
        EXPECT_EQ(entry->generation, 1u);
        // Takes the entry off so that ElementAt(0) shows the next pass its own. The buffer itself
        // stays out: after both passes tx_in_use_ is 2.
        queue_->UnsafeDrop();
    }
    EXPECT_EQ(socket_->tx_in_use_.load(), 2u);

    // One byte more than an area buffer takes, so the heap serves it, although the limit is far
    // from reached.
    char* heap = socket_->AllocMemory(1445, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_FALSE(InArea(heap));
    pkt_buf* hb = PktFromPayload(heap, false);
    EXPECT_EQ(LoadState(hb), 0x14000000u);
    EXPECT_EQ(uint64_t{hb->history}, 0u);
    // The checksum seed field of a heap buffer holds the payload size it was allocated for.
    EXPECT_EQ(uint32_t{hb->ip_sum_seed}, 1445u);  // its capacity
    EXPECT_TRUE(socket_->private_bufs_.contains(reinterpret_cast<uint64_t>(heap)));
    EXPECT_EQ(socket_->tx_in_use_.load(), 2u);
    EXPECT_EQ(queue_->ElementAt(0), nullptr);  // heap buffers are not announced
    FreeHeapBuf(heap, false);

    LogRecorder log;
    // Empties the error text first, so that what is read below can only come from the refused
    // call.
    SetErrorInfo("");
    // An oversized lite request is refused outright, where a data request of the same size went to
    // the heap above.
    EXPECT_EQ(socket_->AllocMemory(1445, 1), nullptr);
    const char* text = "The size of alloc Lite Memory must <= 1444, now alloc size is 1445";
    EXPECT_STREQ(GetErrorInfo(), text);
    EXPECT_TRUE(log.Saw(text));
}

TEST_F(StackUdpSocketTest, TheLimitSendsAllocMemoryToTheHeapButNotGetPrivateBuf) {
    // Data and lite buffers count against the same limit: 70 percent of 8 is 5.6, cut to 5. The
    // sixth request goes to the heap although three area buffers are still free.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(InArea(socket_->AllocMemory(10, i % 2)));
    char* heap = socket_->AllocMemory(10, 0);
    EXPECT_FALSE(InArea(heap));
    FreeHeapBuf(heap, false);
    HistoryMessage history{};
    history.conn_id = 42;
    sockaddr_in dest{};
    char* own = socket_->GetPrivateBuf(history, 10, dest, 0);
    EXPECT_TRUE(socket_->tx_area_begin_ <= own && own < socket_->tx_area_end_);
    EXPECT_EQ(socket_->tx_in_use_.load(), 6u);
    // The queue is first in, first out and the heap buffer announced nothing, so the entry after
    // these five is the one from GetPrivateBuf.
    for (int i = 0; i < 5; ++i) TakeEntry();
    const DataCopy e = TakeEntry();
    EXPECT_EQ(e.history.conn_id, 42u);  // GetPrivateBuf announces a copy of the caller's record
    EXPECT_EQ(e.data, reinterpret_cast<uint64_t>(own) + 68);
    // The from-area flag marks buffers handed out by AllocMemory. One from GetPrivateBuf lies in
    // the area too but goes without it, and its history travels in the queue entry.
    EXPECT_EQ(LoadState(reinterpret_cast<pkt_buf*>(own)) & kStateFromArea, 0u);
}

TEST_F(StackUdpSocketTest, RatioZeroServesEverythingFromTheHeap) {
    // Zero percent of 8 buffers gives a limit of 0, so even the first request is past it. The ring
    // is built all the same.
    Open(SocketProps(8, 16, 0));
    for (bool lite : {false, true}) {
        char* p = socket_->AllocMemory(10, lite);
        EXPECT_FALSE(InArea(p));
        EXPECT_EQ(LoadState(PktFromPayload(p, lite)), kHeapBufState);
        FreeHeapBuf(p, lite);
    }
}

TEST(StackUdpSocketRingTest, WithoutTheRingBuffersComeFromTheHeap) {
    auto s = OpenLoopback(SocketProps(8));
    char* p = s->AllocMemory(10, 0);  // no connection yet: no free ring
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(LoadState(PktFromPayload(p, false)), kHeapBufState);
    FreeHeapBuf(p, false);
    HistoryMessage h{};
    sockaddr_in dest{};
    // GetPrivateBuf has no heap to fall back on: without a free ring it returns null.
    EXPECT_EQ(s->GetPrivateBuf(h, 10, dest, 0), nullptr);
    StackUdpSocket fresh;  // not initialised: no area to build a ring from
    EXPECT_EQ(fresh.InitTxRingBuf(dest, 0), 1);
}

TEST(StackUdpSocketRingTest, DefaultRingIsBuiltOnceAndLimitsAt2867) {
    // Nothing is popped in this test, so the queue must have room for all 2867 entries that the
    // loop announces.
    std::unique_ptr<DataCopyQueue> queue(DataCopyQueue::Create("history_queue", 8192, 40));
    auto s = OpenLoopback(Property());
    s->RegisterQueue(queue.get());
    sockaddr_in peer{};
    ASSERT_EQ(s->InitTxRingBuf(peer, 1), 0);
    FreeTxQueue* ring = s->free_tx_queue_;
    EXPECT_EQ(ring->count(), 8192u);
    // Later connections on the socket share the ring made for the first. Building it anew would
    // offer buffers again that are already out.
    EXPECT_EQ(s->InitTxRingBuf(peer, 2), 0);
    EXPECT_EQ(s->free_tx_queue_, ring);
    for (int i = 0; i < 2867; ++i) ASSERT_NE(s->AllocMemory(8, 0), nullptr);
    char* next = s->AllocMemory(8, 0);
    EXPECT_EQ(LoadState(PktFromPayload(next, false)), kHeapBufState);
    FreeHeapBuf(next, false);
}

TEST_F(StackUdpSocketTest, ZeroCopySendsPutTheNextSequenceNumberIntoTheFrame) {
    zor_test::UdpPeer peer;
    for (bool lite : {false, true}) {
        SCOPED_TRACE(lite ? "lite" : "data");
        const uint32_t header = lite ? 8 : 28;
        // The sequence number is the last four bytes of either header: offset 24 of 28 for data, 4
        // of 8 for lite.
        const size_t seq_at = lite ? 4 : 24;
        std::vector<std::string> sent;
        uint32_t seq = 41;
        // The send raises the caller's counter first and then writes it into the frame: from 41,
        // mode 2 sends 42 and mode 0 sends 43.
        for (int mode : {2, 0}) {
            char* p = socket_->AllocMemory(100, lite);
            pkt_buf* b = PktFromPayload(p, lite);
            AddressTo(b, peer.port());
            std::memset(RudpHeaderOf(b), 0x5a, header);
            for (int i = 0; i < 100; ++i) p[i] = static_cast<char>(i);
            socket_->SendZeroCopy(b, 100, seq, mode, lite);
            EXPECT_EQ(seq, mode == 2 ? 42u : 43u);
            EXPECT_EQ(b->frame_len, 100 + (lite ? 50 : 70));
            EXPECT_EQ(LoadState(b) & ~kStateIndexMask, kStateFromArea | kStateSending | kStateSent);
            auto d = peer.Receive(testing::ScaledMs(1000));
            ASSERT_TRUE(d);
            // The datagram starts at the reliable-UDP header. The 42 bytes of lower headers in the
            // buffer are not sent, though frame_len counts them.
            ASSERT_EQ(d->bytes.size(), 100u + header);
            EXPECT_EQ(zor_test::rudp::GetU32(d->bytes, seq_at), seq);
            EXPECT_EQ(d->bytes, Bytes(RudpHeaderOf(b), 100 + header));
            EXPECT_EQ(d->from_port, BoundPort(socket_->fd_));
            std::string without_seq = d->bytes;
            // Blanks the sequence number, the one field in which the two modes' frames must
            // differ, so that the rest can be compared.
            without_seq.replace(seq_at, 4, 4, '\0');
            sent.push_back(without_seq);
        }
        EXPECT_EQ(sent[0], sent[1]);  // modes 2 and 0 send the same bytes
    }
}

TEST_F(StackUdpSocketTest, SendPrivateCopiesIntoAnAnnouncedBufferOfItsOwn) {
    zor_test::UdpPeer peer;
    sockaddr_in dest = LoopbackTo(peer.port());
    struct Case {
        int lite;
        std::string header, frame;
    };
    const Case cases[] = {
        // The engine's header for the message; the socket numbers it.
        {0, zor_test::rudp::DataFrame(0x77, 0, 0, "hello").substr(0, 28),
         zor_test::rudp::DataFrame(0x77, 0, 10, "hello")},
        {1, zor_test::rudp::LiteFrame(0x77, 0, ""), zor_test::rudp::LiteFrame(0x77, 11, "hello")},
    };
    // The counter runs on across both kinds: from 9, the data frame gets 10 and the lite frame 11,
    // as the expected frames above say.
    uint32_t seq = 9;
    for (const Case& c : cases) {
        HistoryMessage history{};
        history.conn_id = 5;
        // A lite record carries the length of header and payload, 8 + 5 = 13; a data record
        // carries 0.
        history.lite_len = c.lite ? 13 : 0;
        socket_->SendPrivate("hello", 5, seq, history, c.header.data(), dest, c.lite);
        auto d = peer.Receive(testing::ScaledMs(1000));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->bytes, c.frame);
        const DataCopy e = TakeEntry();
        EXPECT_EQ(e.len, 5u + c.header.size());
        EXPECT_EQ(e.history.conn_id, 5u);
        EXPECT_EQ(e.history.lite_len, c.lite ? 13 : 0);
        auto* b = reinterpret_cast<pkt_buf*>(e.data - 68);
        EXPECT_EQ(LoadState(b) & ~kStateIndexMask, kStateSending | kStateSent);
        EXPECT_EQ(Bytes(RudpHeaderOf(b), e.len), c.frame);
    }
    EXPECT_EQ(seq, 11u);
    // Sending does not give the buffers back. Both stay in use, holding what a retransmission
    // would need, until they are recycled.
    EXPECT_EQ(socket_->tx_in_use_.load(), 2u);
}

TEST_F(StackUdpSocketTest, InPlaceSendKeepsACopyForRetransmission) {
    zor_test::UdpPeer peer;
    uint32_t seq = 0;
    // Two rounds: a copy from the area while under the limit, then (limit reached) one taken
    // regardless of it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        while (queue_->Size()) TakeEntry();
        char* p = socket_->AllocMemory(50, 0);
        ASSERT_TRUE(InArea(p));
        if (round == 1) {
            // Round 0 left its buffer and the copy in use, and this round's own buffer makes
            // three. Two more reach the limit of 5, so the copy made by the send is the sixth of
            // 8.
            while (socket_->tx_in_use_.load() < socket_->tx_real_num_) {
                ASSERT_NE(socket_->AllocMemory(1, 0), nullptr);
            }
        }
        pkt_buf* b = PktFromPayload(p, false);
        while (queue_->Size()) TakeEntry();
        // What the engine writes before an in-place send.
        HistoryMessage h{};
        h.conn_id = 9 + round;
        // Written through the pointer in the buffer to its own record, from which the copy's
        // history is taken.
        std::memcpy(reinterpret_cast<void*>(b->history), &h, sizeof h);
        std::string frame = zor_test::rudp::DataFrame(0x77, 0, 0, std::string(50, 'p'));
        std::memcpy(RudpHeaderOf(b), frame.data(), frame.size());
        AddressTo(b, peer.port());
        OrState(b, kStateInPlace);
        const uint32_t in_use = socket_->tx_in_use_.load();

        socket_->SendLoopMemZeroCopy(b, 50, seq, 0);
        EXPECT_EQ(seq, round + 1u);
        auto d = peer.Receive(testing::ScaledMs(1000));
        ASSERT_TRUE(d);
        EXPECT_EQ(zor_test::rudp::GetU32(d->bytes, 24), seq);
        // The application's buffer: started, never marked complete, so it stays theirs.
        EXPECT_EQ(LoadState(b) & (kStateSending | kStateSentMask), kStateSending);

        const DataCopy e = TakeEntry();
        auto* copy = reinterpret_cast<pkt_buf*>(e.data - 68);
        EXPECT_NE(copy, b);
        EXPECT_EQ(e.len, 78u);
        EXPECT_EQ(Bytes(RudpHeaderOf(copy), 78), d->bytes);
        EXPECT_EQ(copy->frame_len, b->frame_len);
        EXPECT_EQ(LoadState(copy) & (kStateSending | kStateSent), kStateSending | kStateSent);
        // Where the history lies depends on how the copy was obtained. Under the limit it is an
        // AllocMemory buffer with the from-area flag and a record of its own; past the limit it
        // carries no flag and the queue entry holds the history.
        const HistoryMessage* kept =
            round == 0 ? reinterpret_cast<HistoryMessage*>(copy->history) : &e.history;
        EXPECT_EQ(kept->conn_id, 9u + round);
        EXPECT_EQ((LoadState(copy) & kStateFromArea) != 0, round == 0);
        EXPECT_EQ(socket_->tx_in_use_.load(), in_use + 1);
    }
}

// An application's lite buffer sent in place again and again, the copies recycled as the
// data-copy thread recycles them: each copy's buffer comes round several times, both under the
// limit and past it, and nothing is allocated.
TEST_F(StackUdpSocketTest, InPlaceSendsOfAHeldLiteBufferAllocateNothing) {
    if (!zor_test::HeapCount::Available()) GTEST_SKIP() << "no allocation hook in this build";
    zor_test::UdpPeer peer;
    char* p = socket_->AllocMemory(100, 1);
    ASSERT_TRUE(InArea(p));
    pkt_buf* b = PktFromPayload(p, true);
    AddressTo(b, peer.port());
    OrState(b, kStateInPlace);
    std::vector<char*> held;  // up to the limit in the second half
    uint32_t seq = 0;
    uint64_t allocations = 0;
    for (int i = 0; i < 40; ++i) {
        // From here the application's buffer and four held ones fill the limit of 5, so the copies
        // of the last 20 sends come from the three buffers that remain.
        if (i == 20) {
            while (socket_->tx_in_use_.load() < socket_->tx_real_num_) {
                held.push_back(socket_->AllocMemory(100, 1));
            }
        }
        while (queue_->Size()) TakeEntry();
        {
            // The count covers the send alone; the peer's receive and the test's own vectors may
            // allocate.
            zor_test::HeapCount count;
            socket_->SendLoopMemZeroCopy(b, 100, seq, 1);
            allocations += count.Allocations();
        }
        ASSERT_TRUE(peer.Receive(testing::ScaledMs(1000)));
        const DataCopy e = TakeEntry();
        auto* copy = reinterpret_cast<pkt_buf*>(e.data - kPktRudpOffset);
        // RecycleRingBuf leaves the state word as it is, so the flags are dropped first, down to
        // the index. This happens before the buffer is back in the ring, where it can be handed
        // out again.
        StoreState(copy, LoadState(copy) & kStateIndexMask);
        socket_->RecycleRingBuf(copy);
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(seq, 40u);
    for (char* h : held) {
        pkt_buf* hb = PktFromPayload(h, true);
        StoreState(hb, LoadState(hb) & kStateIndexMask);
        socket_->RecycleRingBuf(hb);
    }
}

TEST_F(StackUdpSocketTest, OverlongFramesAreRefused) {
    LogRecorder log;
    char* p = socket_->AllocMemory(100, 0);
    pkt_buf* b = PktFromPayload(p, false);
    uint32_t seq = 3;
    // One byte above the limit. All three ways to send must refuse before they number the frame: a
    // number spent on a frame that never leaves would be a gap in the sequence.
    socket_->SendZeroCopy(b, 1445, seq, 2, 0);
    socket_->SendLoopMemZeroCopy(b, 5000, seq, 0);
    HistoryMessage h{};
    sockaddr_in dest{};
    socket_->SendPrivate(p, 1445, seq, h, p, dest, 0);
    EXPECT_EQ(seq, 3u);
    EXPECT_EQ(LoadState(b) & kStateSending, 0u);
    EXPECT_TRUE(log.Saw("frame payload 1445 is above 1444"));
}

TEST(StackUdpSocketReceiveTest, OneDatagramPerPollCutToTheBufferSize) {
    auto s = OpenLoopback(SocketProps(4));
    const uint16_t port = BoundPort(s->fd_);
    zor_test::UdpPeer peer;
    // The sentinel and the odd starting values show that a poll that finds nothing leaves all its
    // outputs as they were.
    char sentinel = 0;
    char* data = &sentinel;
    uint32_t len = 77, ip = 7;
    uint16_t from = 7;
    EXPECT_EQ(s->Receive(data, len, ip, from), 1);
    EXPECT_EQ(s->Receive(data, len), 1);
    peer.SendTo(port, "");
    usleep(2000);
    EXPECT_EQ(s->Receive(data, len, ip, from), 1);  // an empty datagram counts as none
    EXPECT_EQ(data, &sentinel);
    EXPECT_EQ(len, 77u);
    EXPECT_EQ(ip, 7u);

    // Only the first 2048 of the 3000 bytes fit the receive buffer. The kernel discards the other
    // 952, so the next poll returns "abc" and not the rest of this datagram.
    peer.SendTo(port, std::string(3000, 'x'));
    peer.SendTo(port, "abc");
    usleep(2000);
    ASSERT_EQ(s->Receive(data, len, ip, from), 0);
    EXPECT_EQ(data, s->rx_buf_);
    EXPECT_EQ(len, 2048u);
    EXPECT_EQ(ip, inet_addr("127.0.0.1"));
    // Address and port are both handed out in network byte order, so callers convert the port with
    // ntohs.
    EXPECT_EQ(from, htons(peer.port()));
    ASSERT_EQ(s->Receive(data, len), 0);
    EXPECT_EQ(Bytes(data, len), "abc");
    EXPECT_EQ(data[3], 0);  // the buffer is cleared before each receive
    // All of it: what the longer datagram left behind the short one is gone too.
    EXPECT_EQ(std::string(data + 3, 2045), std::string(2045, '\0'));
}

TEST(StackUdpSocketReceiveTest, ControlSendsReportEmptyOrFailedSends) {
    auto s = OpenLoopback(SocketProps(4));
    zor_test::UdpPeer peer;
    sockaddr_in to = LoopbackTo(peer.port());
    EXPECT_EQ(s->CtrlUnsafeSend("", 0, to), 1);
    EXPECT_EQ(s->CtrlUnsafeSend("hello", 5, to), 0);
    // Skips empty datagrams: the zero-length send above reports 1, yet an empty datagram may still
    // reach the peer.
    auto d = peer.ReceiveMatching([](const zor_test::Datagram& x) { return !x.bytes.empty(); },
                                  testing::ScaledMs(1000));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes, "hello");
    sockaddr_in nowhere{};
    nowhere.sin_family = AF_INET;  // port 0 cannot be sent to
    EXPECT_EQ(s->CtrlUnsafeSend("x", 1, nowhere), 1);
}

// Acks leave from the unbound ack socket (a port of the kernel's choosing, not the control
// port) and retransmissions from the control socket to the peer's data port. Receiving sockets
// take datagrams from any source: the connection id inside identifies the sender.
TEST(StackUdpSocketReceiveTest, AcksFromTheAckSocketAndResendsFromTheControlSocketArrive) {
    auto ctrl = OpenLoopback(SocketProps(4));
    auto ack = OpenLoopback(SocketProps(4), true);
    // Sends nothing here. It is open so that the last check can tell the control port from the
    // data port.
    auto data = OpenLoopback(SocketProps(4));
    auto peer_ctrl = OpenLoopback(SocketProps(4));
    auto peer_data = OpenLoopback(SocketProps(4));
    const uint16_t ctrl_port = BoundPort(ctrl->fd_);

    sockaddr_in to_peer_ctrl = LoopbackTo(BoundPort(peer_ctrl->fd_));
    const std::string ack_msg = zor_test::rudp::AckFrame(0x99, 5);
    ASSERT_EQ(ack->CtrlUnsafeSend(ack_msg.data(), ack_msg.size(), to_peer_ctrl), 0);
    sockaddr_in to_peer_data = LoopbackTo(BoundPort(peer_data->fd_));
    const std::string resend = zor_test::rudp::DataFrame(0x99, 0, 5, "again");
    ASSERT_EQ(ctrl->CtrlUnsafeSend(resend.data(), resend.size(), to_peer_data), 0);
    usleep(2000);

    char* p = nullptr;
    uint32_t len = 0, ip = 0;
    uint16_t port = 0;
    ASSERT_EQ(peer_ctrl->Receive(p, len, ip, port), 0);
    EXPECT_EQ(Bytes(p, len), ack_msg);
    EXPECT_NE(ntohs(port), ctrl_port);
    EXPECT_EQ(ntohs(port), BoundPort(ack->fd_));
    ASSERT_EQ(peer_data->Receive(p, len, ip, port), 0);
    EXPECT_EQ(Bytes(p, len), resend);
    EXPECT_EQ(ntohs(port), ctrl_port);
    EXPECT_NE(ntohs(port), BoundPort(data->fd_));
}

// Linux reports twice the size that was asked for, since it adds room for its own bookkeeping. If
// the call fails the result is 0.
uint32_t ReceiveBufferOf(int fd) {
    int size = 0;
    socklen_t len = sizeof size;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len);
    return static_cast<uint32_t>(size);
}
uint32_t SystemReceiveLimit() {
    FILE* f = std::fopen("/proc/sys/net/core/rmem_max", "r");
    // Used when the file cannot be opened or holds no number.
    unsigned long limit = 212992;
    if (f) {
        if (std::fscanf(f, "%lu", &limit) != 1) limit = 212992;
        std::fclose(f);
    }
    return static_cast<uint32_t>(limit);
}

// What the kernel dropped for want of room is counted, in the socket's indicators too; room
// asked for a window of datagrams takes them, as far as the system allows.
TEST(StackUdpSocketReceiveTest, DropsAreCountedAndRoomForAWindowTakesThem) {
    auto r = OpenLoopback(SocketProps(16, 1));  // 2 KiB asked: a handful of datagrams fit
    ASSERT_TRUE(r);
    zor_test::UdpPeer sender;
    const uint16_t port = BoundPort(r->fd_);
    const std::string ack = zor_test::rudp::AckFrame(1, 2);
    const auto burst = [&](int n) {
        for (int i = 0; i < n; ++i) sender.SendTo(port, ack);
    };
    // Reads until a poll finds nothing and returns how many datagrams there were. Only the count
    // matters, so the contents are not looked at.
    const auto drain = [&] {
        char* data = nullptr;
        uint32_t len = 0;
        int n = 0;
        while (r->Receive(data, len) == 0) ++n;
        return n;
    };
    EXPECT_EQ(r->ReceiveDrops(), 0u);
    // Nobody reads during the burst, so the buffer overflows. What is read afterwards and what is
    // counted as dropped must add up to 200.
    burst(200);
    const int kept = drain();
    EXPECT_LT(kept, 200);
    EXPECT_EQ(r->ReceiveDrops(), static_cast<uint64_t>(200 - kept));
    boost::property_tree::ptree node;
    r->GetFdIndicator(node);
    EXPECT_EQ(node.get<uint64_t>("receive_drop_nr"), static_cast<uint64_t>(200 - kept));

    // Room for 512: the buffer grows to what the kernel grants (twice the size asked, within
    // twice net.core.rmem_max), never shrinks, and a burst of 128 fits whole.
    const uint32_t before = ReceiveBufferOf(r->fd_);
    r->ReserveReceiveRoom(512);
    const uint32_t after = ReceiveBufferOf(r->fd_);
    EXPECT_GE(after, std::min<uint64_t>(2ull * 512 * StackUdpSocket::kReceiveRoomPerDatagram,
                                        2ull * SystemReceiveLimit()));
    EXPECT_GT(after, before);
    r->ReserveReceiveRoom(8);
    EXPECT_EQ(ReceiveBufferOf(r->fd_), after);
    // The drop counter runs over the socket's whole life, so the second burst is judged by its
    // change.
    const uint64_t dropped = r->ReceiveDrops();
    burst(128);
    EXPECT_EQ(drain(), 128);
    EXPECT_EQ(r->ReceiveDrops(), dropped);
}

TEST_F(StackUdpSocketTest, RecycleClearsTheUsedAreaAndRequeues) {
    struct Case {
        uint32_t payload;  // sets frame_len
        uint32_t flags;
        size_t cleared;
    };
    const Case cases[] = {
        {100, 0, 128},               // frame_len 170 - 42
        {100, kStateInPlace, 1444},  // filled in place: a fixed 1444
        {0, 0, 28},                  // an empty data frame: its header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cleared);
        char* p = socket_->AllocMemory(c.payload, 0);
        pkt_buf* b = PktFromPayload(p, false);
        // Fills everything from the reliable-UDP header to the end of the buffer, 2048 - 68 = 1980
        // bytes, so that any byte not cleared shows.
        std::memset(RudpHeaderOf(b), 0xAA, socket_->ring_buffer_size_ - 68);
        OrState(b, c.flags);
        const uint32_t state = LoadState(b);
        const uint32_t in_use = socket_->tx_in_use_.load();
        socket_->RecycleRingBuf(b);
        const char* area = RudpHeaderOf(b);
        EXPECT_EQ(std::string(area, c.cleared), std::string(c.cleared, '\0'));
        // The first byte past the cleared part keeps its filler, which pins the length exactly:
        // clearing more than was used would fail here.
        EXPECT_EQ(static_cast<unsigned char>(area[c.cleared]), 0xAAu);
        EXPECT_EQ(LoadState(b), state);  // resetting it is the caller's part
        EXPECT_EQ(socket_->tx_in_use_.load(), in_use - 1);
        StoreState(b, state & kStateIndexMask);
    }
    // A frame length below the lower headers clears nothing.
    char* p = socket_->AllocMemory(10, 0);
    pkt_buf* b = PktFromPayload(p, false);
    std::memset(RudpHeaderOf(b), 0xAA, 8);
    // Less than the 42 bytes of lower headers: 20 - 42 is below zero and would become a huge
    // length if taken as unsigned.
    b->frame_len = 20;
    socket_->RecycleRingBuf(b);
    EXPECT_EQ(static_cast<unsigned char>(RudpHeaderOf(b)[0]), 0xAAu);

    LogRecorder log;
    // Too large for the area, so it comes from the heap. Recycling it is logged and refused
    // without touching the in-use count, and it remains the test's to free.
    char* heap = socket_->AllocMemory(2000, 0);
    const uint32_t in_use = socket_->tx_in_use_.load();
    socket_->RecycleRingBuf(PktFromPayload(heap, false));
    EXPECT_EQ(socket_->tx_in_use_.load(), in_use);
    EXPECT_TRUE(log.Saw("is not a transmit buffer of this socket"));
    FreeHeapBuf(heap, false);
}

TEST(StackUdpSocketCloseTest, AreaIsFreedOnlyWhenNoBufferIsOut) {
    std::unique_ptr<DataCopyQueue> queue(DataCopyQueue::Create("history_queue", 16, 40));
    auto s = OpenLoopback(SocketProps(4));
    s->RegisterQueue(queue.get());
    sockaddr_in peer{};
    s->InitTxRingBuf(peer, 0);
    // One of 4 buffers, under the limit of 2, so it lies in the area. Close still succeeds and
    // forgets the area, but must leave the memory in place while this buffer is out.
    char* held = s->AllocMemory(10, 0);
    EXPECT_EQ(s->Close(), 0);
    EXPECT_EQ(s->fd_, -1);
    EXPECT_EQ(s->rx_buf_, nullptr);
    EXPECT_EQ(s->tx_area_begin_, nullptr);
    std::memset(held, 1, 10);  // still the application's to use (ASan would object otherwise)
    EXPECT_NE(s->Close(), 0);  // nothing left to close
    char* data = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(s->Receive(data, len), 1);

    auto idle = OpenLoopback(SocketProps(4));
    EXPECT_EQ(idle->Close(), 0);  // nothing out: the area is freed (LeakSanitizer checks)
}

}  // namespace stack_udp_socket_test
}  // namespace rudp
}  // namespace tuk_impl
