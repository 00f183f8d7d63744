#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/kit/rudp_efvi/efvi_rig.h"

namespace tuk_impl {
namespace rudp {
namespace testing {
namespace efvi_transmit_concurrency_test {

TEST(EfviTransmitConcurrencyTest, OverTheStandIn) {
    RunOver("ok81", "EfviTransmitConcurrencyChild.*", {{"EFVI_STANDIN_CTPIO", "0"}});
    RunOver("ok81", "EfviTransmitConcurrencyChild.*", {{"EFVI_STANDIN_CTPIO", "1"}});
}

// Mode 2 takes the socket's send lock: two threads sharing one counter send frames that each
// carry a number of their own, and the wire sees them in the order of their numbers.
TEST(EfviTransmitConcurrencyChild, ModeTwoNumbersEachFrameOnce) {
    ZOR_CHILD_ONLY();
    TxRig rig;
    ASSERT_NE(rig.s, nullptr);
    constexpr int kPerThread = 40;
    std::vector<pkt_buf*> bufs[2];
    for (auto& v : bufs)
        for (int i = 0; i < kPerThread; ++i) v.push_back(rig.EngineBuffer(64, false));
    uint32_t seq = 0;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            for (pkt_buf* b : bufs[t]) rig.s->SendZeroCopy(b, 64, seq, 2, 0);
        });
    std::thread poller([&] {
        while (ready.load() < 3) rig.s->DoTxEventPoll();
    });
    for (auto& th : threads) th.join();
    ready.store(3);
    poller.join();
    rig.s->DoTxEventPoll();  // what the poller left
    std::vector<uint32_t> wire;
    for (int i = 0; i < 2 * kPerThread; ++i) {
        auto got = rig.peer.Receive(2000);
        ASSERT_TRUE(got) << i;
        uint32_t n = 0;
        std::memcpy(&n, got->bytes.data() + 24, 4);
        wire.push_back(n);
    }
    std::vector<uint32_t> want(2 * kPerThread);
    for (uint32_t i = 0; i < want.size(); ++i) want[i] = i + 1;
    EXPECT_EQ(wire, want);
    EXPECT_EQ(seq, 2u * kPerThread);
    EXPECT_EQ(Stats().bad_frames, 0u);
}

}  // namespace efvi_transmit_concurrency_test
}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
