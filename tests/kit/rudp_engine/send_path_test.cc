// The send path over kernel sockets on 127.0.0.1, checked by a raw receiver that plays the
// peer: the frames of every size, lite and warm-up frames, the window, the engine's own
// buffers (in place, zero copy, heap), the refusals, and waiting for the handshake.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kit/rudp_engine/error_info.h"
#include "kit/rudp_engine/stack_udp_socket.h"
#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/loopback_engines.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/heap_count.h"
#include "tests/support/rudp_frames.h"
#include "tests/support/udp_peer.h"

namespace tuk_impl {
namespace rudp {
namespace send_path_test {

using testing::EnginePtr;
using testing::Eventually;
using testing::Impl;
using testing::LogRecorder;
using testing::RecordingHandler;
namespace frames = zor_test::rudp;

constexpr uint64_t kPeerId = 0x123456789;

// An engine connected to a raw peer; `data_` receives what the engine sends.
class SendPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = testing::StartEngine(h_, false);
        ASSERT_NE(engine_, nullptr);
        ep_ = testing::ConnectToRawPeer(engine_, h_, ctrl_, data_, kPeerId);
        ASSERT_NE(ep_, nullptr);
    }

    // The next frame first sent from the data port; retransmissions leave from the control
    // port and are passed over.
    frames::DataFrameView NextFrame() {
        frames::DataFrameView v;
        const uint16_t port = Impl(engine_)->data_port_;
        auto d = data_.ReceiveMatching(
            [port](const zor_test::Datagram& g) { return g.from_port == port; },
            testing::ScaledMs(2000));
        EXPECT_TRUE(d);
        if (d) {
            last_ = d->bytes;
            EXPECT_TRUE(frames::ParseDataFrame(d->bytes, &v));
        }
        return v;
    }
    uint32_t Sent() { return __atomic_load_n(&ep_->now_send_sqn, __ATOMIC_RELAXED); }
    StackUdpSocket* socket() { return static_cast<StackUdpSocket*>(Impl(engine_)->data_socket_); }

    RecordingHandler h_;
    zor_test::UdpPeer ctrl_, data_;
    EnginePtr engine_;
    EndpointImpl* ep_ = nullptr;
    std::string last_;
};

std::string Pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return s;
}

TEST_F(SendPathTest, MessagesGoOutAsOneFrameOrNumberedFragments) {
    struct Case {
        uint32_t len;
        std::vector<uint32_t> pieces;  // payload bytes per frame
    };
    const std::vector<Case> cases = {
        {0, {0}}, {1, {1}}, {1444, {1444}}, {1445, {1444, 1}}, {4000, {1444, 1444, 1112}}};
    uint32_t seq = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        const std::string message = Pattern(c.len, static_cast<int>(c.len));
        ASSERT_EQ(ep_->send_msg(message.data(), c.len), 0);
        std::string joined;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const frames::DataFrameView f = NextFrame();
            EXPECT_EQ(f.frame_type, 4u);
            EXPECT_EQ(f.peer_conn_id, kPeerId);
            EXPECT_EQ(f.frag_flag, c.pieces.size() == 1 ? 0u : c.pieces.size() - i);
            EXPECT_EQ(f.msg_len, c.pieces[i] + 28);
            EXPECT_EQ(f.seq, ++seq);
            EXPECT_EQ(last_.size(), c.pieces[i] + 28u);
            joined += f.payload;
        }
        EXPECT_EQ(joined, message);
    }
    EXPECT_EQ(Sent(), seq);
}

TEST_F(SendPathTest, LiteFramesCarryTheShortIdWord) {
    const std::string message = Pattern(127, 3);
    ASSERT_EQ(ep_->SendLiteMsg(message.data(), 127), 0);
    auto d = data_.ReceiveMatching(
        [&](const zor_test::Datagram& g) { return g.from_port == Impl(engine_)->data_port_; },
        testing::ScaledMs(2000));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->bytes.size(), 135u);  // a UDP length of 143
    frames::LiteFrameView v;
    ASSERT_TRUE(frames::ParseLiteFrame(d->bytes, &v));
    EXPECT_EQ(v.lite_word, 0x34567894u);  // the top 4 bits of the low word are lost
    EXPECT_EQ(v.seq, 1u);
    EXPECT_EQ(v.payload, message);
    // A lite buffer of the engine, sent without a copy.
    char* buf = engine_->NewLiteBuffer(10);
    ASSERT_NE(buf, nullptr);
    std::memcpy(buf, "zero copy!", 10);
    ASSERT_EQ(ep_->send_lite_msg_zero_copy_unsafe(buf, 10), 0);
    d = data_.ReceiveMatching(
        [&](const zor_test::Datagram& g) { return g.from_port == Impl(engine_)->data_port_; },
        testing::ScaledMs(2000));
    ASSERT_TRUE(d && frames::ParseLiteFrame(d->bytes, &v));
    EXPECT_EQ(v.seq, 2u);
    EXPECT_EQ(v.payload, "zero copy!");
    // A lite message is never split.
    const std::string big(1445, 'b');
    EXPECT_EQ(ep_->SendLiteMsg(big.data(), 1445), 1);
    EXPECT_STREQ(UdpEngine::GetLastError(),
                 "The size of alloc Lite Memory must <= 1444, now alloc size is 1445");
    EXPECT_EQ(Sent(), 2u);
}

TEST_F(SendPathTest, AWarmUpFrameGoesToThePeerOutsideTheSequence) {
    UdpEngineImpl* e = Impl(engine_);
    ep_->SendWarm();
    const frames::DataFrameView warm = NextFrame();
    EXPECT_EQ(warm.frame_type, 5u);
    EXPECT_EQ(last_.size(), 92u);
    EXPECT_EQ(Sent(), 0u);
    // Only the next reliable frame reaches the history.
    ASSERT_EQ(ep_->send_msg("x", 1), 0);
    EXPECT_EQ(NextFrame().seq, 1u);
    EXPECT_TRUE(
        Eventually([&] { return Read(e->process_history_nr) + Read(e->drop_history_nr) >= 1; }));
    usleep(20000);
    EXPECT_EQ(Read(e->process_history_nr) + Read(e->drop_history_nr), 1u);
}

TEST_F(SendPathTest, TheWindowRefusesWhatItCannotHold) {
    const char* text = "window";
    ep_->now_send_sqn = 600;  // threshold 512
    ep_->acked_sqn.store(87);
    EXPECT_EQ(ep_->send_msg(text, 6), 5);
    EXPECT_STREQ(UdpEngine::GetLastError(),
                 "Send Wouldblock,please increase the ThresholdNum or check code.");
    EXPECT_EQ(Sent(), 600u);
    ep_->acked_sqn.store(88);
    EXPECT_EQ(ep_->send_msg(text, 6), 0);
    EXPECT_EQ(NextFrame().seq, 601u);
    // Checked once per call: a message of several fragments may pass the limit.
    ep_->acked_sqn.store(89);
    const std::string three(3000, 't');
    EXPECT_EQ(ep_->send_msg(three.data(), 3000), 0);
    EXPECT_EQ(Sent(), 604u);
}

TEST_F(SendPathTest, BuffersFromTheEngineTravelWithoutACopy) {
    UdpEngineImpl* e = Impl(engine_);
    // In place: the buffer stays the application's and can go again.
    char* own = engine_->NewBuffer(100);
    ASSERT_NE(own, nullptr);
    std::memset(own, 'p', 100);
    ASSERT_EQ(ep_->send_msg(own, 100), 0);
    ASSERT_EQ(ep_->send_msg(own, 100), 0);
    for (uint32_t seq : {1u, 2u}) {
        const frames::DataFrameView f = NextFrame();
        EXPECT_EQ(f.seq, seq);
        EXPECT_EQ(f.payload, std::string(100, 'p'));
    }
    engine_->DeleteBuffer(own);
    // Handed over: sent once, then recycled by the engine.
    char* given = engine_->NewBuffer(50);
    std::memset(given, 'g', 50);
    ASSERT_EQ(ep_->send_msg_zero_copy_safe(given, 50), 0);
    EXPECT_EQ(NextFrame().payload, std::string(50, 'g'));
    // Given back unsent.
    engine_->DeleteBuffer(engine_->NewBuffer(10));
    EXPECT_TRUE(Eventually([&] { return socket()->tx_in_use_.load() == 0; }));
    // A heap buffer (above one frame) goes by copy, in fragments, and is freed.
    const std::string long_message = Pattern(3000, 9);
    char* heap = engine_->NewBuffer(3000);
    ASSERT_FALSE(socket()->tx_area_begin_ < heap && heap < socket()->tx_area_end_);
    std::memcpy(heap, long_message.data(), 3000);
    ASSERT_EQ(ep_->send_msg_zero_copy_unsafe(heap, 3000), 0);
    EXPECT_FALSE(socket()->private_bufs_.contains(reinterpret_cast<uint64_t>(heap)));
    std::string joined;
    for (uint32_t frag : {3u, 2u, 1u}) {
        const frames::DataFrameView f = NextFrame();
        EXPECT_EQ(f.frag_flag, frag);
        joined += f.payload;
    }
    EXPECT_EQ(joined, long_message);
    EXPECT_EQ(Sent(), 6u);
    EXPECT_TRUE(
        Eventually([&] { return Read(e->process_history_nr) + Read(e->drop_history_nr) == 6; }));
}

// With the application holding every buffer the limit allows (or the recycling stalled), a
// message still goes by copy into the socket's own buffers, whole, and costs no allocation: a
// frame, a lite frame, fragments. Over the kernel socket only: the ef_vi stand-in keeps copies
// of what it is given.
TEST_F(SendPathTest, CopiesPastTheBufferLimitAllocateNothing) {
    if (!zor_test::HeapCount::Available()) GTEST_SKIP() << "no allocation hook in this build";
    IUdpSocket* socket = Impl(engine_)->data_socket_;
    if (!dynamic_cast<StackUdpSocket*>(socket)) GTEST_SKIP() << "not the kernel socket";
    std::vector<char*> held;
    while (!socket->FrameBufferFromHeap()) {
        held.push_back(engine_->NewBuffer(10));
        ASSERT_TRUE(socket->tx_area_begin_ < held.back() && held.back() < socket->tx_area_end_);
    }
    struct Case {
        uint32_t len;
        bool lite;
        uint32_t frames;
    };
    const Case cases[] = {{100, false, 1}, {100, true, 1}, {3000, false, 3}};
    uint32_t seq = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.len << (c.lite ? " lite" : ""));
        const std::string message = Pattern(c.len, static_cast<int>(c.len) + c.lite);
        uint64_t allocations = 0;
        int rc;
        {
            zor_test::HeapCount count;
            rc = c.lite ? ep_->SendLiteMsg(message.data(), c.len)
                        : ep_->send_msg(message.data(), c.len);
            allocations = count.Allocations();
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(allocations, 0u);
        std::string joined;
        for (uint32_t i = 0; i < c.frames; ++i) {
            ++seq;
            if (c.lite) {
                auto d = data_.ReceiveMatching(
                    [&](const zor_test::Datagram& g) {
                        return g.from_port == Impl(engine_)->data_port_;
                    },
                    testing::ScaledMs(2000));
                frames::LiteFrameView v;
                ASSERT_TRUE(d && frames::ParseLiteFrame(d->bytes, &v));
                EXPECT_EQ(v.seq, seq);
                joined += v.payload;
            } else {
                const frames::DataFrameView f = NextFrame();
                EXPECT_EQ(f.seq, seq);
                joined += f.payload;
            }
        }
        EXPECT_EQ(joined, message);
    }
    EXPECT_EQ(Sent(), seq);
    for (char* h : held) engine_->DeleteBuffer(h);
    EXPECT_TRUE(Eventually([&] { return !socket->FrameBufferFromHeap(); }));
}

TEST_F(SendPathTest, SendsThatCannotBeDoneAreRefused) {
    struct Case {
        const char* name;
        std::function<int()> send;
        std::string error;
    };
    char* heap = engine_->NewBuffer(2000);
    char* area = engine_->NewBuffer(100);
    const std::string huge(kReassemblyBufSize + 1, 'h');
    char local[16] = {0};
    const std::vector<Case> cases = {
        {"above 1 MiB", [&] { return ep_->send_msg(huge.data(), huge.size()); },
         "message of 1048577 bytes is above 1048576"},
        {"heap buffer overrun", [&] { return ep_->send_msg_zero_copy_safe(heap, 2001); },
         "message in a send buffer of 2001 bytes is above 2000"},
        {"area buffer overrun", [&] { return ep_->send_msg_zero_copy_safe(area, 1445); },
         "message in a send buffer of 1445 bytes is above 1444"},
        {"not an engine buffer", [&] { return ep_->send_msg_zero_copy_safe(local, 8); },
         "not a send buffer of this engine"},
        {"inside a buffer", [&] { return ep_->send_msg_zero_copy_safe(area + 8, 8); },
         "not a send buffer of this engine"},
    };
    for (const Case& c : cases) {
        SetErrorInfo("");
        EXPECT_EQ(c.send(), 1) << c.name;
        EXPECT_EQ(std::string(UdpEngine::GetLastError()), c.error) << c.name;
    }
    EXPECT_EQ(Sent(), 0u);
    engine_->DeleteBuffer(heap);
    engine_->DeleteBuffer(area);

    // Closed, then gone: the endpoint's record no longer carries its connection.
    ep_->Close(0);
    EXPECT_EQ(ep_->send_msg("x", 1), 1);
    EXPECT_STREQ(UdpEngine::GetLastError(), "connection status is not Established");
    ASSERT_TRUE(h_.WaitEvent(3));
    EXPECT_EQ(ep_->send_msg("x", 1), 1);
    EXPECT_STREQ(UdpEngine::GetLastError(),
                 "Connection was reused, the endpoint's connect id not equal connect id.");
    EXPECT_EQ(ep_->SendLiteMsg("x", 1), 1);
    EXPECT_EQ(Sent(), 0u);
}

// Past the send limit of the oldest frame not acknowledged (the peer's reorder window, at first)
// a deep window holds what it takes, whichever way it is sent: the call answers 0, the frame is
// numbered in turn and not transmitted, and so is every frame after it while one is held; a
// message's fragments are held from where the limit falls. Each held frame leaves from the
// control socket, once, in the order of its number, as the acks let it go. The engine's buffers
// a held send took are the application's again (in place) or the engine's (handed over), as
// after any send.
TEST_F(SendPathTest, FramesPastTheSendLimitAreHeldAndLeaveInOrderAsAcksCome) {
    UdpEngineImpl* e = Impl(engine_);
    // Established once the window the connect gave is in place: a deep one from here.
    ASSERT_TRUE(Eventually([&] { return ep_->connection->state.load() == kEstablished; }));
    ep_->threshold_num = 20000;
    ASSERT_EQ(ep_->send_limit.load(), UdpEngineImpl::kHeldBeyond);
    // Two frames short of the limit, as if acknowledged up to `base`.
    const uint32_t base = 50;
    ep_->acked_sqn.store(base);
    ep_->now_send_sqn = base + UdpEngineImpl::kHeldBeyond - 2;
    const uint32_t first = ep_->now_send_sqn + 1;
    std::vector<std::string> want;  // the frames from `first` on, as the peer must get them
    const auto data = [&](uint32_t frag, const std::string& payload) {
        want.push_back(frames::DataFrame(kPeerId, frag, first + want.size(), payload));
    };
    const auto lite = [&](const std::string& payload) {
        want.push_back(frames::LiteFrame(kPeerId, first + want.size(), payload));
    };
    const auto filled = [&](bool is_lite, const std::string& payload) {
        char* b =
            is_lite ? engine_->NewLiteBuffer(payload.size()) : engine_->NewBuffer(payload.size());
        EXPECT_NE(b, nullptr);
        if (b) std::memcpy(b, payload.data(), payload.size());
        return b;
    };
    const std::string three = Pattern(3000, 1);
    const std::string two = Pattern(2000, 2);
    char* own = filled(false, "in place");
    char* own_lite = filled(true, "lite in place");
    char* heap = filled(false, two);
    ASSERT_FALSE(e->data_socket_->tx_area_begin_ < heap && heap < e->data_socket_->tx_area_end_);

    ASSERT_EQ(ep_->send_msg("copy", 4), 0);
    data(0, "copy");
    ASSERT_EQ(ep_->send_msg(three.data(), 3000), 0);  // the first fragment is the last within
    data(3, three.substr(0, 1444));
    data(2, three.substr(1444, 1444));
    data(1, three.substr(2888));
    const size_t direct = 2;
    ASSERT_EQ(ep_->send_msg(own, 8), 0);
    data(0, "in place");
    ASSERT_EQ(ep_->send_msg_zero_copy_safe(filled(false, "handed over"), 11), 0);
    data(0, "handed over");
    ASSERT_EQ(ep_->send_msg_zero_copy_unsafe(filled(false, "unsafe"), 6), 0);
    data(0, "unsafe");
    ASSERT_EQ(ep_->SendLiteMsg("lite copy", 9), 0);
    lite("lite copy");
    ASSERT_EQ(ep_->SendLiteMsg(own_lite, 13), 0);
    lite("lite in place");
    ASSERT_EQ(ep_->send_lite_msg_zero_copy_safe(filled(true, "lite handed over"), 16), 0);
    lite("lite handed over");
    ASSERT_EQ(ep_->send_msg_zero_copy_unsafe(heap, 2000), 0);
    data(2, two.substr(0, 1444));
    data(1, two.substr(1444));
    const size_t held = want.size() - direct;
    EXPECT_EQ(Sent(), first + want.size() - 1);
    EXPECT_EQ(ep_->held_frame_nr.load(), held);
    engine_->DeleteBuffer(own);
    engine_->DeleteBuffer(own_lite);

    // The manager thread holds them all until an ack lets one go.
    const auto waiting = [&] {
        e->LockTimers();
        auto it = e->retrans_.find(ep_->conn_id);
        const size_t n = it == e->retrans_.end() ? 0 : it->second.held.size();
        e->UnlockTimers();
        return n;
    };
    ASSERT_TRUE(Eventually([&] { return waiting() == held; })) << waiting();
    // The first copy of each frame, in the order they came, with the port each left from;
    // resends of frames nobody acknowledges come meanwhile and are passed over. One of a frame
    // sent at once may overtake its first copy, which another socket sent from another thread:
    // that one is looked for from the data port.
    std::vector<std::pair<std::string, uint16_t>> got;
    const auto receive_up_to = [&](size_t n) {
        while (got.size() < n) {
            auto d = data_.Receive(testing::ScaledMs(2000));
            if (!d) return false;
            const bool is_lite = frames::GetU32(d->bytes, 0) != frames::kDataType;
            const uint32_t seq = frames::GetU32(d->bytes, is_lite ? 4 : 24);
            const bool resent_early = seq - first < direct && d->from_port != e->data_port_;
            if (seq >= first + got.size() && !resent_early)
                got.emplace_back(d->bytes, d->from_port);
        }
        return true;
    };
    ASSERT_TRUE(receive_up_to(direct));
    ctrl_.SendTo(e->ctrl_port_, frames::AckFrame(ep_->EndpointId(), base + 1));
    ASSERT_TRUE(receive_up_to(direct + 1));
    EXPECT_TRUE(Eventually([&] { return waiting() == held - 1; }));
    EXPECT_EQ(waiting(), held - 1) << "one ack, one frame";
    for (uint32_t acked = base + 2; acked <= base + held; ++acked)
        ctrl_.SendTo(e->ctrl_port_, frames::AckFrame(ep_->EndpointId(), acked));
    ASSERT_TRUE(receive_up_to(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].first, want[i]);
        EXPECT_EQ(got[i].second, i < direct ? e->data_port_ : e->ctrl_port_);
    }
    EXPECT_TRUE(Eventually([&] { return ep_->held_frame_nr.load() == 0; }));
    // Every transmit buffer back with the socket (the kernel socket counts them).
    if (auto* stack = dynamic_cast<StackUdpSocket*>(e->data_socket_))
        EXPECT_TRUE(Eventually([&] { return stack->tx_in_use_.load() == 0; }));
}

// The default window stays below the least send limit: however often the acks show frames lost
// (each loss would halve a deep window's limit), every frame it takes goes out at once from the
// data socket, and none is held.
TEST_F(SendPathTest, TheDefaultWindowSendsAllItTakesAtOnceWhateverIsLost) {
    UdpEngineImpl* e = Impl(engine_);
    ASSERT_TRUE(Eventually([&] { return ep_->connection->state.load() == kEstablished; }));
    ASSERT_EQ(ep_->threshold_num, 512u);
    // Rounds of a frame lost: the one after it acknowledged, it is resent once found lost;
    // then it is acknowledged too. Enough rounds to halve a limit of 8192 below 512.
    uint32_t seq = 0;
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(ep_->send_msg("lost", 4), 0);
        ASSERT_EQ(ep_->send_msg("next", 4), 0);
        seq += 2;
        ctrl_.SendTo(e->ctrl_port_, frames::AckFrame(ep_->EndpointId(), seq));
        const uint16_t ctrl_port = e->ctrl_port_;
        auto resent = data_.ReceiveMatching(
            [&](const zor_test::Datagram& d) {
                return d.from_port == ctrl_port && d.bytes.size() >= 28 &&
                       frames::GetU32(d.bytes, 24) == seq - 1;
            },
            testing::ScaledMs(2000));
        ASSERT_TRUE(resent) << round;
        ctrl_.SendTo(e->ctrl_port_, frames::AckFrame(ep_->EndpointId(), seq - 1));
        ASSERT_TRUE(Eventually([&] { return ep_->acked_sqn.load() == seq; }));
    }
    EXPECT_EQ(ep_->send_limit.load(), UdpEngineImpl::kHeldBeyond);
    uint32_t taken = 0;
    while (ep_->send_msg("x", 1) == 0) {
        ++taken;
        ASSERT_EQ(ep_->held_frame_nr.load(), 0u) << taken;
    }
    EXPECT_EQ(taken, ep_->threshold_num + 1);
    // The rounds' first copies may come after their resends (another socket, another thread):
    // the next frame from the data port is the first numbered past them.
    const uint16_t data_port = e->data_port_;
    auto next = data_.ReceiveMatching(
        [&](const zor_test::Datagram& d) {
            return d.from_port == data_port && d.bytes.size() >= 28 &&
                   frames::GetU32(d.bytes, 24) > seq;
        },
        testing::ScaledMs(2000));
    ASSERT_TRUE(next);
    EXPECT_EQ(frames::GetU32(next->bytes, 24), seq + 1);
}

TEST(SendWaitTest, ASendDuringTheHandshakeWaitsForItOnce) {
    RecordingHandler h;
    LogRecorder log;
    EnginePtr engine = testing::StartEngine(h, false);
    ASSERT_NE(engine, nullptr);
    zor_test::UdpPeer ctrl, data;
    EndpointImpl* ep = testing::ConnectTo(engine, ctrl.port());
    ASSERT_NE(ep, nullptr);
    // A send from OnConnect runs on the thread that makes the connection: it cannot wait.
    int from_handler = -1;
    std::string handler_error;
    h.on_connect = [&](EndpointImpl* e, Property&) {
        from_handler = e->send_msg("in handler", 10);
        handler_error = UdpEngine::GetLastError();
    };
    int rc = -1;
    std::thread sender([&] { rc = ep->send_msg("waited", 6); });
    auto sync = ctrl.ReceiveMatching(testing::OfType(0), testing::ScaledMs(2000));
    ASSERT_TRUE(sync);
    usleep(20000);
    ctrl.SendTo(Impl(engine)->ctrl_port_,
                frames::SyncAckFrame(ep->EndpointId(), kPeerId, htonl(INADDR_LOOPBACK),
                                     htons(data.port())));
    sender.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(from_handler, 1);
    EXPECT_EQ(handler_error, "connection status is not Established");
    auto d = data.Receive(testing::ScaledMs(2000));
    ASSERT_TRUE(d);
    frames::DataFrameView f;
    ASSERT_TRUE(frames::ParseDataFrame(d->bytes, &f));
    EXPECT_EQ(f.payload, "waited");
    int lines = 0;
    for (const auto& e : log.logger().entries())
        lines += e.detail.find("is connecting ...") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

}  // namespace send_path_test
}  // namespace rudp
}  // namespace tuk_impl
