// A sender hands transmit buffers to the kernel socket while the data-copy thread follows
// them: engine-owned buffers it records and recycles, buffers sent in place and given back at
// once it leaves to their owner. Every send becomes exactly one history record, with the
// HistoryMessage the sender wrote, and every buffer comes back.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include "kit/rudp_engine/stack_udp_socket.h"
#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/recording_engine.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/rudp_test_config.h"
#include "tests/support/udp_peer.h"

namespace tuk_impl {
namespace rudp {
namespace data_copier_concurrency_test {

TEST(DataCopierConcurrencyTest, EverySendIsRecordedOnceAndEveryBufferReturns) {
    zor_test::UdpPeer sink;
    Property props = zor_test::SmallEngineProperty();
    props.SetValue("TxRingBufferNum", 16u);
    // The test reads the history records itself.
    auto engine = std::make_unique<testing::HistoryKeepingEngine>();
    ASSERT_EQ(engine->Init(props), 0) << UdpEngine::GetLastError();
    UdpEngineImpl* e = engine.get();
    auto* socket = static_cast<StackUdpSocket*>(e->data_socket_);
    sockaddr_in to{};
    ASSERT_EQ(socket->InitTxRingBuf(to, 0), 0);
    engine->Start(Property());

    constexpr uint64_t kSends = 1500;
    std::atomic<uint64_t> sent{0};
    std::thread sender([&] {
        uint32_t seq = 0;
        for (uint64_t i = 1; i <= kSends;) {
            char* payload = engine->NewBuffer(100);
            pkt_buf* b = PktFromPayload(payload, false);
            if (LoadState(b) & kStateHeapMask) {  // all area buffers out: wait for one
                engine->DeleteBuffer(payload);
                std::this_thread::yield();
                continue;
            }
            LoadHistoryLink(b)->conn_id = i;
            b->ip_dst = inet_addr("127.0.0.1");
            b->udp_dst_port = htons(sink.port());
            std::memset(payload, static_cast<int>(i), 100);
            if (i % 2) {
                socket->SendZeroCopy(b, 100, seq, 2, 0);  // the engine's from now on
            } else {
                OrState(b, kStateInPlace);  // sent in place, then given back at once
                socket->SendLoopMemZeroCopy(b, 100, seq, 0);
                engine->DeleteBuffer(payload);
            }
            sent.store(i);
            ++i;
        }
    });

    // This thread reads the history as the manager would.
    std::map<uint64_t, int> recorded;
    for (int spins = 0; spins < 40000 && recorded.size() < kSends; ++spins) {
        bool any = false;
        while (char* r = e->history_memory_->PeekRecord()) {
            HistoryMessage h;
            std::memcpy(&h, r + 8, sizeof h);
            ++recorded[h.conn_id];
            e->history_memory_->ConsumeRecord(r);
            any = true;
        }
        if (!any) usleep(200);
    }
    sender.join();
    ASSERT_EQ(recorded.size(), kSends);
    for (const auto& [id, times] : recorded) {
        ASSERT_EQ(times, 1) << id;
        ASSERT_GE(id, 1u);
        ASSERT_LE(id, kSends);
    }
    for (int i = 0; i < 2 * testing::ScaledMs(2000) && socket->tx_in_use_.load(); ++i) usleep(500);
    EXPECT_EQ(socket->tx_in_use_.load(), 0u);
    engine->Stop();
}

}  // namespace data_copier_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
