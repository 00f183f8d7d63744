#include "kit/rudp_engine/stack_udp_socket.h"

#include <arpa/inet.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/udp_peer.h"

namespace tuk_impl {
namespace rudp {
namespace stack_udp_socket_concurrency_test {

// Senders on several threads share one socket and one sequence counter, as the endpoints of
// one engine do; a follower thread plays the data-copy thread, which takes each announced
// buffer, waits for its transmission, reads the frame and recycles it.
TEST(StackUdpSocketConcurrencyTest, SendersNumberFramesOnceAndBuffersComeBack) {
    constexpr int kSenders = 4, kPerSender = 150;
    constexpr uint32_t kTotal = kSenders * kPerSender;
    std::unique_ptr<DataCopyQueue> queue(DataCopyQueue::Create("history_queue", 128, 40));
    auto socket = testing::OpenLoopback(testing::SocketProps(32, 16, 100));
    ASSERT_TRUE(socket && queue);
    socket->RegisterQueue(queue.get());
    sockaddr_in none{};
    ASSERT_EQ(socket->InitTxRingBuf(none, 0), 0);
    zor_test::UdpPeer sink;  // never read: datagrams beyond its buffer are dropped

    uint32_t seq = 0;
    std::vector<int> seen(kTotal + 1, 0);
    std::thread follower([&] {
        for (uint32_t taken = 0; taken < kTotal;) {
            DataCopy* entry = queue->ElementAt(0);
            if (!entry) {
                sched_yield();
                continue;
            }
            auto* b = reinterpret_cast<pkt_buf*>(entry->data - kPktRudpOffset);
            queue->UnsafeDrop();
            ++taken;
            uint32_t state;
            while (!((state = LoadState(b)) & kStateSentMask)) sched_yield();
            uint32_t frame_seq;
            std::memcpy(&frame_seq, reinterpret_cast<char*>(b) + kPktDataSeqOffset, 4);
            if (frame_seq <= kTotal) ++seen[frame_seq];
            StoreState(b, state & kStateIndexMask);
            socket->RecycleRingBuf(b);
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < kPerSender;) {
                char* p = socket->AllocMemory(64, 0);
                pkt_buf* b = PktFromPayload(p, false);
                if (LoadState(b) & kStateHeapMask) {  // all out for the moment
                    socket->private_bufs_.erase_if_find(reinterpret_cast<uint64_t>(p));
                    FreeHeapBuf(p, false);
                    sched_yield();
                    continue;
                }
                b->ip_dst = inet_addr("127.0.0.1");
                b->udp_dst_port = htons(sink.port());
                std::memset(p, 'm', 64);
                socket->SendZeroCopy(b, 64, seq, 2, 0);
                ++i;
            }
        });
    }
    for (auto& th : senders) th.join();
    follower.join();
    EXPECT_EQ(seq, kTotal);
    int once = 0;
    for (uint32_t s = 1; s <= kTotal; ++s) once += seen[s] == 1;
    EXPECT_EQ(once, static_cast<int>(kTotal));
    EXPECT_EQ(socket->tx_in_use_.load(), 0u);
}

}  // namespace stack_udp_socket_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
