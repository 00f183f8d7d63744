// A burst deeper than the peer's reorder window, between two engines on 127.0.0.1, while the
// peer's receive thread stands still in its handler: the sender puts no more than its send limit
// on the wire and holds the rest, numbered; once the peer goes on, every message arrives once
// and in order, none lands beyond the peer's reorder window, and nothing stays held.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/loopback_engines.h"
#include "tests/kit/rudp_engine/recording_handler.h"

namespace tuk_impl {
namespace rudp {
namespace held_frames_concurrency_test {

using testing::Eventually;
using testing::Impl;
using testing::RecordingHandler;
using testing::ScaledMs;

std::string Numbered(uint32_t i) {
    std::string m(100, static_cast<char>('a' + i % 26));
    std::memcpy(&m[0], &i, sizeof i);
    return m;
}

TEST(HeldFramesConcurrency, ABurstBeyondThePeersWindowArrivesOnceInOrder) {
    constexpr uint32_t kMessages = UdpEngineImpl::kHeldBeyond + 2000;
    const auto patient = [](Property& p) {
        testing::PatientConnects(p);
        p.SetValue("HeartbeatTimeoutMicro", static_cast<unsigned long>(ScaledMs(20000)) * 1000);
    };

    // The peer stands still in its handler at the first message until let go; its socket
    // holds what it can meanwhile (as much as net.core.rmem_max allows).
    RecordingHandler peer_h;
    peer_h.keep_messages = false;
    std::mutex mutex;
    std::condition_variable let_go;
    bool going = false;
    std::vector<uint32_t> order;  // the receive thread's, read once all arrived
    order.reserve(kMessages);
    peer_h.on_message = [&](EndpointImpl*, const char* data, int len) {
        if (order.empty()) {
            std::unique_lock<std::mutex> lock(mutex);
            let_go.wait_for(lock, std::chrono::milliseconds(ScaledMs(30000)),
                            [&] { return going; });
        }
        uint32_t i = UINT32_MAX;
        if (len >= static_cast<int>(sizeof i)) std::memcpy(&i, data, sizeof i);
        order.push_back(i);
    };
    testing::EnginePtr peer = testing::StartEngine(peer_h, true, [&](Property& p) {
        patient(p);
        p.SetValue("RxRingBufferNum", 4096u);
    });
    ASSERT_TRUE(peer);
    struct LetGo {
        std::mutex& mutex;
        std::condition_variable& let_go;
        bool& going;
        void operator()() {
            {
                std::lock_guard<std::mutex> lock(mutex);
                going = true;
            }
            let_go.notify_all();
        }
        ~LetGo() { (*this)(); }
    } go{mutex, let_go, going};

    RecordingHandler client_h;
    client_h.keep_messages = false;
    client_h.on_connect = [](EndpointImpl*, Property& bag) {
        bag.SetValue("ThresholdNum", static_cast<int>(kMessages + 1000));
    };
    testing::EnginePtr client = testing::StartEngine(client_h, false, [&](Property& p) {
        patient(p);
        p.SetValue("TxRingBufferNum", 1024u);
        p.SetValue("HistoryMsgPoolSize", 8 << 20);
    });
    ASSERT_TRUE(client);
    EndpointImpl* ep = testing::ConnectTo(client, Impl(peer)->ctrl_port_);
    ASSERT_NE(ep, nullptr);
    ASSERT_TRUE(client_h.WaitConnects(1));
    ASSERT_TRUE(peer_h.WaitConnects(1));

    for (uint32_t i = 0; i < kMessages; ++i) {
        const std::string m = Numbered(i);
        ASSERT_EQ(ep->send_msg(m.data(), static_cast<unsigned>(m.size())), 0) << i;
    }
    // What left is the send limit past the oldest frame not acknowledged; the rest is held.
    const auto on_the_wire = [&] {
        return __atomic_load_n(&ep->now_send_sqn, __ATOMIC_RELAXED) - ep->held_frame_nr.load() -
               ep->acked_sqn.load();
    };
    EXPECT_TRUE(Eventually([&] { return on_the_wire() == ep->send_limit.load(); }))
        << on_the_wire() << " on the wire, " << ep->held_frame_nr.load() << " held";
    EXPECT_GE(ep->held_frame_nr.load(), kMessages - UdpEngineImpl::kHeldBeyond - 1);

    go();
    ASSERT_TRUE(peer_h.WaitUntil([&] { return peer_h.message_count() == kMessages; }, 60000))
        << peer_h.message_count() << " of " << kMessages;
    for (uint32_t i = 0; i < kMessages; ++i) ASSERT_EQ(order[i], i);
    EXPECT_EQ(Read(Impl(peer)->receive_out_window_msg_nr), 0u);
    EXPECT_TRUE(Eventually([&] {
        return ep->held_frame_nr.load() == 0 &&
               ep->acked_sqn.load() == __atomic_load_n(&ep->now_send_sqn, __ATOMIC_RELAXED);
    }));
}

}  // namespace held_frames_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
