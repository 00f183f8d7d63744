#include <arpa/inet.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kit/rudp_engine/error_info.h"
#include "tests/kit/rudp_efvi/efvi_rig.h"
#include "tests/support/heap_count.h"

namespace tuk_impl {
namespace rudp {
namespace testing {
namespace efvi_transmit_test {

TEST(EfviTransmitTest, OverTheStandIn) { RunOver("ok81", "EfviTransmitChild.*"); }
TEST(EfviTransmitTest, CtpioFallbackFromTheTable) {
    RunOver("nofallback", "EfviTransmitChild.BackPressureIsRetried");
}

// The stand-in refuses what an adapter would not take, and a process that made such a fault
// fails as the stand-in unloads, even where no test reads its counters.
TEST(EfviTransmitTest, TheStandInCatchesWhatAnAdapterWouldNotTake) {
    RunOver("ok81", "EfviStandinChild.*", {{"EFVI_STANDIN_EXPECT_FAULTS", "1"}});
    const zor_test::ChildResult r =
        zor_test::RunSelf("EfviStandinChild.*", {{"LD_LIBRARY_PATH", StandinDir("ok81")}});
    EXPECT_EQ(r.exit_code, 86) << r.out << r.err;
    EXPECT_NE(r.err.find("efvi stand-in: 6 faults"), std::string::npos) << r.err;
}

uint16_t Net16(const char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return ntohs(v);
}

// RFC 1071 over the stored header, written apart from the socket's incremental form.
uint16_t Rfc1071(const unsigned char* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

TEST(EfviTransmitTest, ChecksumMatchesRfc1071) {
    std::mt19937 rng(1071);
    for (int i = 0; i < 500; ++i) {
        alignas(64) unsigned char buf[128] = {0};
        auto* b = reinterpret_cast<pkt_buf*>(buf);
        const uint32_t src = rng(), dst = rng();
        const uint16_t total = static_cast<uint16_t>(20 + 8 + rng() % 1473);
        buf[40] = 0x45;
        buf[46] = 0x40;
        buf[48] = 64;
        buf[49] = 17;
        const uint16_t total_be = htons(total);
        std::memcpy(buf + 42, &total_be, 2);
        std::memcpy(buf + 52, &src, 4);
        std::memcpy(buf + 56, &dst, 4);
        const uint16_t want = Rfc1071(buf + 40, 20);
        const uint16_t got = EfviIpChecksum(EfviIpSumSeed(src), b);
        std::memcpy(buf + 50, &got, 2);
        EXPECT_EQ(Net16(reinterpret_cast<char*>(buf) + 50), want) << i;
        EXPECT_EQ(Rfc1071(buf + 40, 20), 0) << i;
    }
}

TEST(EfviTransmitChild, FrameSizesAndHeaders) {
    ZOR_CHILD_ONLY();
    TxRig rig;
    ASSERT_NE(rig.s, nullptr);
    EXPECT_EQ(rig.dest.mac[5], 0x01);  // filled from the ARP cache
    struct Case {
        bool lite;
        bool zero_copy;  // else copied in by SendPrivate
        uint32_t len;
        uint32_t frame, total, udp;
    };
    const Case cases[] = {
        {true, true, 100, 150, 136, 116},   {false, true, 100, 170, 156, 136},
        {true, false, 100, 150, 136, 116},  {false, false, 100, 170, 156, 136},
        {false, true, 1444, 1514, 1500, 1480}, {false, false, 0, 70, 56, 36},
    };
    uint32_t seq = 0;
    const EfviStandinStats before = Stats();
    for (const Case& c : cases) {
        const std::string name = std::string(c.lite ? "lite " : "data ") +
                                 (c.zero_copy ? "zero copy " : "private ") + std::to_string(c.len);
        pkt_buf* b = nullptr;
        if (c.zero_copy) {
            b = rig.EngineBuffer(c.len, c.lite);
            rig.s->SendZeroCopy(b, c.len, seq, 2, c.lite);
        } else {
            const std::string payload(c.len, 'p');
            char header[28] = {4};
            HistoryMessage h{};
            rig.s->SendPrivate(payload.data(), c.len, seq, h, header, rig.dest.addr, c.lite);
        }
        rig.s->DoTxEventPoll();  // the adapter reads the frame as its completion is reaped
        auto got = rig.peer.Receive(2000);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(got->bytes.size(), c.udp - 8) << name;
        uint32_t wire_seq = 0;
        std::memcpy(&wire_seq, got->bytes.data() + (c.lite ? 4 : 24), 4);
        EXPECT_EQ(wire_seq, seq) << name;
        if (b) {
            const char* p = reinterpret_cast<const char*>(b);
            EXPECT_EQ(b->frame_len, c.frame) << name;
            EXPECT_EQ(Net16(p + 42), c.total) << name;
            EXPECT_EQ(Net16(p + 64), c.udp) << name;
            EXPECT_EQ(Net16(p + 60), ntohs(rig.s->local_addr_.sin_port)) << name;
            EXPECT_TRUE(LoadState(b) & kStateSending) << name;
            EXPECT_TRUE(LoadState(b) & kStateSent) << name;  // the reaped completion
        }
    }
    const EfviStandinStats after = Stats();
    EXPECT_EQ(after.bad_frames, before.bad_frames);
    EXPECT_EQ(after.tx_frames - before.tx_frames, 6u);
    EXPECT_EQ(seq, 6u);
    EXPECT_EQ(Stats().completions - before.completions, 6u);
}

// Each row breaks one frame the way a faulty socket would and sees it refused or counted.
TEST(EfviStandinChild, FaultsAreRefusedOrCounted) {
    ZOR_CHILD_ONLY();
    TxRig rig;
    ASSERT_NE(rig.s, nullptr);
    EfviUdpSocket& s = *rig.s;
    uint32_t seq = 0;
    const auto send = [&](pkt_buf* b) { s.SendZeroCopy(b, 100, seq, 2, 0); };
    const uint8_t other[6] = {0x02, 0, 0, 0, 0, 0x77};
    struct Case {
        const char* name;
        std::function<void(pkt_buf*)> send;  // up to the reaping of the completion
        uint64_t EfviStandinStats::*counter;
        char arrives;  // the first payload byte the peer sees, or 0 for nothing
    };
    const Case cases[] = {
        {"the buffer's own address",
         [&](pkt_buf* b) {
             b->dma_addr = reinterpret_cast<uint64_t>(b) + 26;
             send(b);
         },
         &EfviStandinStats::bad_frames, 0},
        {"a frame into the next page",
         [&](pkt_buf* b) {
             b->dma_addr += 4096 - 26 - 100;
             send(b);
         },
         &EfviStandinStats::bad_frames, 0},
        {"a source MAC not the interface's",
         [&](pkt_buf* b) {
             std::memcpy(b->eth_src, other, 6);
             send(b);
         },
         &EfviStandinStats::bad_frames, 0},
        {"a destination MAC not the neighbour's",
         [&](pkt_buf* b) {
             std::memcpy(b->eth_dst, other, 6);
             send(b);
         },
         &EfviStandinStats::bad_frames, 0},
        {"rewritten before the completion is reaped",
         [&](pkt_buf* b) {
             send(b);
             reinterpret_cast<char*>(b)[kPktDataPayloadOffset] = 'w';
         },
         &EfviStandinStats::tx_rewritten, 'w'},
        // The aborted CTPIO send goes out from the descriptor, which is not what CTPIO wrote.
        {"a fallback unlike its CTPIO frame",
         [&](pkt_buf* b) {
             send(b);
             s.DoTxEventPoll();
             ASSERT_TRUE(rig.peer.Receive(2000));
             std::string frame(reinterpret_cast<char*>(b) + 26, b->frame_len);
             frame[kPktDataPayloadOffset - 26] = 'c';
             iovec iov{frame.data(), frame.size()};
             s.transmit_ctpio_(s.tx_vi_, frame.size(), &iov, 1, 64);
             s.ctpio_fallback_(s.tx_vi_, b->dma_addr, b->frame_len, LoadState(b) & 0xFFFF);
         },
         &EfviStandinStats::ctpio_mismatch, 'a'},
    };
    SetKnob("CTPIO_ABORT", 1);
    for (const Case& c : cases) {
        pkt_buf* b = rig.EngineBuffer(100, false, 'a');
        const EfviStandinStats before = Stats();
        c.send(b);
        s.DoTxEventPoll();
        const EfviStandinStats after = Stats();
        EXPECT_EQ(after.*c.counter - before.*c.counter, 1u) << c.name;
        auto got = rig.peer.Receive(c.arrives ? 2000 : 10);
        if (c.arrives) {
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(got->bytes[kPktDataPayloadOffset - kPktRudpOffset], c.arrives) << c.name;
        } else {
            EXPECT_FALSE(got) << c.name;
        }
    }
}

TEST(EfviTransmitChild, AllocationLimits) {
    ZOR_CHILD_ONLY();
    TxRig rig;
    ASSERT_NE(rig.s, nullptr);
    EfviUdpSocket& s = *rig.s;
    ASSERT_EQ(s.tx_real_num_, 716u);  // 70% of 1024
    std::vector<std::pair<char*, bool>> heap;
    for (uint32_t i = 0; i < 716; ++i) {
        char* p = s.AllocMemory(64, i % 2);
        ASSERT_EQ(LoadState(PktFromPayload(p, i % 2)) & kStateHeap, 0u) << i;
    }
    char* over = s.AllocMemory(64, 0);
    EXPECT_EQ(LoadState(PktFromPayload(over, false)), kHeapBufState);
    heap.emplace_back(over, false);
    // The copying paths still take area buffers until all are out.
    HistoryMessage h{};
    for (uint32_t i = 716; i < 1024; ++i) {
        char* b = s.GetPrivateBuf(h, 64, rig.dest.addr, 0);
        ASSERT_TRUE(b >= s.tx_area_begin_ && b < s.tx_area_end_) << i;
    }
    EXPECT_EQ(s.tx_in_use_.load(), 1024u);
    // Sizes: a lite buffer above 1444 is refused; a data one comes from the heap.
    SetErrorInfo("");
    EXPECT_EQ(s.AllocMemory(1445, 1), nullptr);
    EXPECT_STREQ(GetErrorInfo(), "The size of alloc Lite Memory must <= 1444, now alloc size is 1445");
    char* big = s.AllocMemory(1445, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(LoadState(PktFromPayload(big, false)), kHeapBufState);
    heap.emplace_back(big, false);
    EXPECT_EQ(s.AllocMemory(1048577, 0), nullptr);
    for (auto& [p, lite] : heap) {
        s.private_bufs_.erase_if_find(reinterpret_cast<uint64_t>(p));
        FreeHeapBuf(p, lite);
    }
}

TEST(EfviTransmitChild, RecycleClearsTheUsedArea) {
    ZOR_CHILD_ONLY();
    TxRig rig;
    ASSERT_NE(rig.s, nullptr);
    struct Case {
        uint32_t len;
        uint32_t extra_state;
        uint32_t cleared;
    };
    const Case cases[] = {{1000, 0, 1028}, {1000, kStateInPlace, 1444}, {10, 0, 38}};
    for (const Case& c : cases) {
        pkt_buf* b = rig.EngineBuffer(c.len, false);
        char* area = RudpHeaderOf(b);
        std::memset(area, 0xAB, kPktRudpArea);
        OrState(b, c.extra_state);
        const uint32_t in_use = rig.s->tx_in_use_.load();
        rig.s->RecycleRingBuf(b);
        EXPECT_EQ(rig.s->tx_in_use_.load(), in_use - 1);
        EXPECT_EQ(area[c.cleared - 1], 0) << c.len;
        EXPECT_EQ(static_cast<unsigned char>(area[c.cleared]), 0xAB) << c.len;
        StoreState(b, LoadState(b) & kStateIndexMask);
    }
}

TEST(EfviTransmitChild, ControlFramesAndPeerRecords) {
    ZOR_CHILD_ONLY();
    TxRig rig;
    ASSERT_NE(rig.s, nullptr);
    EfviUdpSocket& s = *rig.s;
    const EfviStandinStats before = Stats();
    // No ARP entry: nothing leaves.
    sockaddr_in nowhere = rig.dest.addr;
    nowhere.sin_addr.s_addr = inet_addr("127.0.0.2");
    SetErrorInfo("");
    EXPECT_EQ(s.CtrlUnsafeSend("sync", 4, nowhere), -1);
    EXPECT_STREQ(GetErrorInfo(), "get mac_addr failed");
    EXPECT_EQ(s.CtrlUnsafeSend("huge", 2048 - 68 + 1, rig.dest.addr), -1);
    EXPECT_EQ(Stats().tx_frames, before.tx_frames);
    // A queue one deep: every control send reaps the completion of the one before.
    SetKnob("TXQ_DEPTH", 1);
    for (int i = 0; i < 5; ++i) {
        const std::string msg = "control " + std::to_string(i);
        EXPECT_EQ(s.CtrlUnsafeSend(msg.data(), static_cast<uint32_t>(msg.size()), rig.dest.addr),
                  0);
        auto got = rig.peer.Receive(2000);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->bytes, msg);
    }
    SetKnob("TXQ_DEPTH", 512);
    EXPECT_EQ(s.tx_next_index_, 5u);
    EXPECT_EQ(Stats().bad_frames, before.bad_frames);

    // A later peer only gets its MAC: the templates stay as they are.
    auto* first = reinterpret_cast<char*>(s.tx_area_);
    first[48] = 7;  // TTL
    TxRig::Peer other{};
    other.addr = rig.dest.addr;
    EXPECT_EQ(s.InitTxRingBuf(other.addr, 2), 0);
    EXPECT_EQ(other.mac[0], 0x02);
    EXPECT_EQ(first[48], 7);
    other = TxRig::Peer{};
    other.addr = nowhere;
    EXPECT_EQ(s.InitTxRingBuf(other.addr, 3), 1);
}

// An application's buffer sent in place while the buffers AllocMemory may hand out are all out:
// the copy kept for resends comes from the rest of the area, and the send allocates no more
// than below the limit (the stand-in keeps copies of what it is given), the frame whole.
TEST(EfviTransmitChild, AnInPlaceSendPastTheLimitAllocatesNothingMore) {
    ZOR_CHILD_ONLY();
    if (!zor_test::HeapCount::Available()) GTEST_SKIP() << "no allocation hook in this build";
    TxRig rig;
    ASSERT_NE(rig.s, nullptr);
    pkt_buf* own = rig.EngineBuffer(100, true, 'q');
    uint32_t seq = 0;
    // Sends `own` once: its allocations, and the frame the peer got is checked.
    const auto send = [&]() -> uint64_t {
        uint64_t allocations = 0;
        {
            zor_test::HeapCount count;
            rig.s->SendLoopMemZeroCopy(own, 100, seq, 1);
            allocations = count.Allocations();
        }
        rig.s->DoTxEventPoll();
        auto got = rig.peer.Receive(2000);
        EXPECT_TRUE(got);
        if (got) EXPECT_EQ(got->bytes.substr(8), std::string(100, 'q'));
        return allocations;
    };
    send();  // the stand-in's own copies grow to their size
    const uint64_t below = send();
    std::vector<char*> held;
    for (;;) {
        char* p = rig.s->AllocMemory(100, 1);
        ASSERT_NE(p, nullptr);
        held.push_back(p);
        if (LoadState(PktFromPayload(p, true)) & kStateHeap) break;  // the limit is reached
    }
    const uint32_t in_use = rig.s->tx_in_use_.load();
    EXPECT_EQ(send(), below);
    EXPECT_EQ(rig.s->tx_in_use_.load(), in_use + 1);  // the copy, from the area
    for (char* p : held) {
        if (LoadState(PktFromPayload(p, true)) & kStateHeap) {
            rig.s->private_bufs_.erase_if_find(reinterpret_cast<uint64_t>(p));
            rig.s->lite_bufs_.erase_if_find(reinterpret_cast<uint64_t>(p));
            FreeHeapBuf(p, true);
        }
    }
}

TEST(EfviTransmitChild, BackPressureIsRetried) {
    ZOR_CHILD_ONLY();
    for (long ctpio : {1L, 0L}) {
        std::string lo = "127.0.0.1";
        EfviPtr loader(cache_aligned_new<EfviUdpSocket>());
        ASSERT_EQ(loader->OpenDriver(lo), 0);
        SetKnob("CTPIO", ctpio);
        TxRig rig;
        ASSERT_NE(rig.s, nullptr);
        ASSERT_EQ(rig.s->ctpio_enabled_, ctpio != 0);
        SetKnob("TXQ_DEPTH", 2);
        const EfviStandinStats before = Stats();
        // Without CTPIO a sender only retries: completions come from the data-copy thread,
        // here a poller that reaps nothing until the stand-in has refused a transmit, so the
        // queue is full whatever the machine's load (a sender slower than the poller would
        // never fill it).
        std::atomic<bool> stop{false};
        std::thread poller([&] {
            while (!stop.load() && Stats().tx_eagain == before.tx_eagain) std::this_thread::yield();
            while (!stop.load()) rig.s->DoTxEventPoll();
        });
        uint32_t seq = 0;
        HistoryMessage h{};
        char header[28] = {4};
        for (int i = 0; i < 16; ++i) {
            if (i % 2) {
                pkt_buf* b = rig.EngineBuffer(200, false, static_cast<char>('a' + i));
                rig.s->SendZeroCopy(b, 200, seq, 2, 0);
            } else {
                const std::string m(300, static_cast<char>('a' + i));
                rig.s->SendPrivate(m.data(), 300, seq, h, header, rig.dest.addr, 0);
            }
        }
        // The copy of an application's buffer carries the descriptor.
        pkt_buf* own = rig.EngineBuffer(100, true, 'z');
        rig.s->SendLoopMemZeroCopy(own, 100, seq, 1);
        stop = true;
        poller.join();
        rig.s->DoTxEventPoll();  // what the poller left
        SetKnob("TXQ_DEPTH", 512);
        for (int i = 0; i < 17; ++i) {
            auto got = rig.peer.Receive(2000);
            ASSERT_TRUE(got) << ctpio << " frame " << i;
            uint32_t wire_seq = 0;
            std::memcpy(&wire_seq, got->bytes.data() + (i < 16 ? 24 : 4), 4);
            EXPECT_EQ(wire_seq, static_cast<uint32_t>(i + 1)) << ctpio;
        }
        EXPECT_FALSE(rig.peer.Receive(50)) << "a frame went out twice";
        const EfviStandinStats after = Stats();
        EXPECT_GT(after.tx_eagain, before.tx_eagain) << ctpio;
        EXPECT_EQ(after.tx_frames - before.tx_frames, 17u) << ctpio;
        EXPECT_EQ(after.bad_frames, before.bad_frames) << ctpio;
        EXPECT_EQ(after.ctpio_mismatch, before.ctpio_mismatch) << ctpio;
        if (ctpio) {
            EXPECT_GT(after.ctpio_offers - before.ctpio_offers, 17u);
        }
        SetKnob("CTPIO", 0);
    }
}

}  // namespace efvi_transmit_test
}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
