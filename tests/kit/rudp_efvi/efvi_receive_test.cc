#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "kit/rudp_engine/error_info.h"
#include "tests/kit/rudp_efvi/efvi_rig.h"
#include "tests/support/udp_peer.h"

namespace tuk_impl {
namespace rudp {
namespace testing {
namespace efvi_receive_test {

TEST(EfviReceiveTest, OverTheStandIn) { RunOver("ok81", "EfviReceiveChild.*"); }
TEST(EfviReceiveTest, OverTheSevenFamily) {
    RunOver("ok7", "EfviReceiveChild.ReceivesWithReposting");
}

// Reads /proc/meminfo as a key and a number per line and skips the rest, such as a kB unit. A file
// that can't be read, or one without the key, counts as no huge pages.
bool HugePagesConfigured() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    long value = 0;
    while (in >> key >> value) {
        if (key == "HugePages_Total:") return value > 0;
        in.ignore(256, '\n');
    }
    return false;
}

TEST(EfviReceiveChild, InitSizesAndBatch) {
    ZOR_CHILD_ONLY();
    // edit changes the EfviProps settings before Init, and the defaults row replaces them
    // altogether. The numbers after rc are the expected buffer size, both ring sizes and the
    // transmit batch; they go unread when rc is 1.
    struct Case {
        const char* name;
        std::function<void(Property&)> edit;
        int rc;
        uint32_t size, rx, tx, tx_batch;
    };
    const Case cases[] = {
        {"defaults", [](Property& p) { p = Property(); }, 0, 2048, 4096, 4096, 32},
        {"sizes rounded", [](Property& p) {
             // Sizes go up to a power of two, with a floor of 1024 for the rings: 1500 becomes
             // 2048, 100 becomes 1024, 5000 becomes 8192 and a batch of 20 becomes 32.
             p.SetValue("RingBufferSize", 1500u);
             p.SetValue("RxRingBufferNum", 100u);
             p.SetValue("TxRingBufferNum", 5000u);
             p.SetValue("TxBantchCount", 20u);
         }, 0, 2048, 1024, 8192, 32},
        {"bigger buffers", [](Property& p) { p.SetValue("RingBufferSize", 3000u); }, 0, 4096,
         1024, 1024, 32},
        {"batch 0", [](Property& p) { p.SetValue("RxBantchCount", 0u); }, 0, 2048, 1024, 1024, 32},
        {"batch 12", [](Property& p) { p.SetValue("RxBantchCount", 12u); }, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LogRecorder log;
        Property p = EfviProps();
        c.edit(p);
        EfviPtr s(cache_aligned_new<EfviUdpSocket>());
        // A marker text, so that the failing batch case can show Init returned 1 without writing
        // an error; the reason is only in the log.
        std::string error = "untouched";
        const int rc = s->Init("127.0.0.1", zor_test::FreeUdpPort(), p, error, false);
        EXPECT_EQ(rc, c.rc) << c.name << " " << error;
        if (c.rc != 0) {
            EXPECT_EQ(error, "untouched") << c.name;
            EXPECT_TRUE(log.Saw("input property kRxBatchCount must be exactly divisible by 8"));
            continue;
        }
        EXPECT_EQ(s->ring_buffer_size_, c.size) << c.name;
        // For a power of two the count of trailing zeros is its logarithm: 2048 gives 11, so
        // shifting a buffer's offset right by 11 yields its index.
        EXPECT_EQ(s->tx_shift_, static_cast<uint32_t>(__builtin_ctz(c.size))) << c.name;
        EXPECT_EQ(s->rx_ring_buffer_num_, c.rx) << c.name;
        EXPECT_EQ(s->rx_mask_, c.rx - 1) << c.name;
        EXPECT_EQ(s->tx_ring_buffer_num_, c.tx) << c.name;
        // Integer arithmetic rounds down: 1024 buffers give 716 and 4096 give 2867.
        EXPECT_EQ(s->tx_real_num_, c.tx * 70 / 100) << c.name;
        EXPECT_EQ(s->tx_batch_, c.tx_batch) << c.name;
        EXPECT_EQ(s->rx_refill_index_, 512u) << c.name;
        // The buffers' adapter addresses are the registration's, not their own, and map back
        // to their frames; transmit buffers know their index.
        auto* rx1 = reinterpret_cast<pkt_buf*>(s->rx_area_ + c.size);
        EXPECT_NE(uint64_t{rx1->dma_addr}, reinterpret_cast<uint64_t>(rx1) + 26) << c.name;
        // Asking for 1514 bytes, a 14-byte Ethernet header and 1500 bytes of payload, checks the
        // mapping for a full frame and not just its first byte.
        EXPECT_EQ(HostOf(rx1->dma_addr, 1514), s->rx_area_ + c.size + 26) << c.name;
        auto* tx3 = reinterpret_cast<pkt_buf*>(s->tx_area_ + 3 * c.size);
        EXPECT_EQ(LoadState(tx3), 3u);
        EXPECT_NE(uint64_t{tx3->dma_addr}, reinterpret_cast<uint64_t>(tx3) + 26) << c.name;
        EXPECT_EQ(HostOf(tx3->dma_addr, 1514), reinterpret_cast<char*>(tx3) + 26) << c.name;
        // A failed huge page mapping is logged but doesn't fail Init. With huge pages configured
        // the mapping may go either way, so nothing is asserted then.
        if (!HugePagesConfigured()) {
            EXPECT_TRUE(log.Saw("create rx pkt_buff, mmap HugePage failed")) << c.name;
            EXPECT_TRUE(log.Saw("create tx pkt_buff, mmap HugePage failed")) << c.name;
        }
    }
    // 512 receive buffers posted per socket, whatever the ring holds.
    EXPECT_EQ(Stats().rx_posts, 512u * 4);
}

TEST(EfviReceiveChild, AreaHalvesUnderMemoryPressure) {
    ZOR_CHILD_ONLY();
    struct Case {
        long max_buffers;  // largest registration the adapter takes, in 2048-byte buffers
        int rc;
        uint32_t tx;
    };
    // The transmit area starts at 4096 buffers and halves until the registration fits: a limit of
    // 3000 gives 2048 and 2047 gives 1024. At 1000 even the receive area's 1024 buffers are too
    // many, so Init fails and the error names the receive ring.
    const Case cases[] = {{4096, 0, 4096}, {3000, 0, 2048}, {2047, 0, 1024}, {1000, 1, 0}};
    Property p = EfviProps();
    p.SetValue("TxRingBufferNum", 4096u);
    std::string lo = "127.0.0.1";
    EfviPtr first(cache_aligned_new<EfviUdpSocket>());
    ASSERT_EQ(first->OpenDriver(lo), 0);  // loads the stand-in, so its knobs can be set
    for (const Case& c : cases) {
        // The knob takes bytes, hence the factor of 2048, the buffer size EfviProps sets.
        SetKnob("MEMREG_MAX", c.max_buffers * 2048);
        EfviPtr s(cache_aligned_new<EfviUdpSocket>());
        std::string error;
        const int rc = s->Init("127.0.0.1", zor_test::FreeUdpPort(), p, error, false);
        EXPECT_EQ(rc, c.rc) << c.max_buffers << " " << error;
        if (rc == 0) {
            EXPECT_EQ(s->tx_ring_buffer_num_, c.tx);
            EXPECT_EQ(s->tx_mask_, c.tx - 1);
            EXPECT_EQ(s->tx_real_num_, c.tx * 70 / 100);
        } else {
            EXPECT_EQ(error, "register rx_ring buffer failed <Cannot allocate memory>");
        }
    }
    // Lifts the limit again, or later tests in this process could not register their areas.
    SetKnob("MEMREG_MAX", 0);
}

TEST(EfviReceiveChild, ReceivesWithReposting) {
    ZOR_CHILD_ONLY();
    Property p = EfviProps();
    EfviPtr s = OpenEfvi(p);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->filter_added_);
    const uint16_t port = ntohs(s->local_addr_.sin_port);
    zor_test::UdpPeer peer;
    char* data = nullptr;
    uint32_t len = 0, ip = 0;
    uint16_t from = 0;
    EXPECT_EQ(s->Receive(data, len, ip, from), 1);  // nothing yet
    // Taken after Init, so the 512 buffers posted there stay out of the differences below.
    const uint64_t posts0 = Stats().rx_posts;
    // Polls until one frame arrives, since delivery isn't immediate, then checks payload and
    // source. Address and port come back in network byte order. It returns false when the polls
    // run out, which the caller asserts on.
    auto receive = [&](const std::string& want) {
        for (int i = 0; i < 200000; ++i) {
            if (s->Receive(data, len, ip, from) == 0) {
                EXPECT_EQ(std::string(data, len), want);
                EXPECT_EQ(ip, htonl(INADDR_LOOPBACK));
                EXPECT_EQ(ntohs(from), peer.port());
                return true;
            }
        }
        return false;
    };
    // 32 frames are counted; the 33rd reposts 32 buffers and counts itself.
    for (int i = 1; i <= 33; ++i) {
        const std::string msg = "frame " + std::to_string(i);
        ASSERT_TRUE(peer.SendTo(port, msg));
        ASSERT_TRUE(receive(msg)) << i;
        if (i == 32) {
            EXPECT_EQ(s->rx_pending_, 32u);
        }
    }
    EXPECT_EQ(s->rx_pending_, 1u);
    EXPECT_EQ(Stats().rx_posts - posts0, 32u);
    // The 512 posted by Init plus the batch of 32.
    EXPECT_EQ(s->rx_refill_index_, 544u);
    // Idle: the largest multiple of 8 goes back.
    s->rx_pending_ = 13;
    // Of 13 pending buffers 8 go back and 5 stay, which brings the posts since the baseline to 32
    // + 8 = 40.
    s->OnIdle();
    EXPECT_EQ(s->rx_pending_, 5u);
    EXPECT_EQ(Stats().rx_posts - posts0, 40u);
    // Five is less than one group of 8, so this turn posts nothing.
    s->OnIdle();
    EXPECT_EQ(s->rx_pending_, 5u);
    // The refill step reposts a batch once the batch is pending.
    s->rx_pending_ = 32;
    // A full batch of 32 goes back at once: 40 + 32 = 72 posts.
    s->CheckAndRefillRxRingBuf();
    EXPECT_EQ(s->rx_pending_, 0u);
    EXPECT_EQ(Stats().rx_posts - posts0, 72u);
    // The form without source never reposts by itself.
    ASSERT_TRUE(peer.SendTo(port, "no source"));
    bool got = false;
    for (int i = 0; i < 200000 && !got; ++i) got = s->Receive(data, len) == 0;
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(data, len), "no source");
    // The refill above left zero pending, so this frame alone makes it 1.
    EXPECT_EQ(s->rx_pending_, 1u);
}

// With RxBantchCount 0 nothing is reposted per frame, and every buffer still comes back
// through OnIdle: the ring never runs dry.
TEST(EfviReceiveChild, BatchZeroRepostsThroughIdle) {
    ZOR_CHILD_ONLY();
    Property p = EfviProps();
    p.SetValue("RxBantchCount", 0u);
    EfviPtr s = OpenEfvi(p);
    ASSERT_NE(s, nullptr);
    const uint16_t port = ntohs(s->local_addr_.sin_port);
    zor_test::UdpPeer peer;
    char* data = nullptr;
    uint32_t len = 0, ip = 0;
    uint16_t from = 0;
    // Three rounds of the posted 512 and more, in bursts of 100 between idle turns.
    int received = 0;
    // Without reposting the 512 buffers would run out in the sixth burst, after 12 of its frames.
    // Each burst is drained before the next is sent, so no more than 100 frames are ever under
    // way.
    for (int burst = 0; burst < 16; ++burst) {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(peer.SendTo(port, "m"));
        int got = 0;
        for (int spin = 0; spin < 2000000 && got < 100; ++spin) {
            // Even bursts use the form that reports the source, odd ones the form without it
            // followed by the refill step, so both ways of receiving have to keep the ring filled.
            // The loop doesn't call OnIdle itself.
            const bool with_source = burst % 2 == 0;
            if ((with_source ? s->Receive(data, len, ip, from) : s->Receive(data, len)) == 0)
                ++got;
            if (!with_source) s->CheckAndRefillRxRingBuf();
        }
        ASSERT_EQ(got, 100) << "burst " << burst;
        received += got;
    }
    EXPECT_EQ(received, 1600);
}

TEST(EfviReceiveChild, LyingUdpLengthIsDropped) {
    ZOR_CHILD_ONLY();
    EfviPtr s = OpenEfvi(EfviProps());
    ASSERT_NE(s, nullptr);
    const uint16_t port = ntohs(s->local_addr_.sin_port);
    zor_test::UdpPeer peer;
    // One length below the 8-byte UDP header, one beyond the 2048-byte buffer and the largest a
    // 16-bit field can hold.
    for (long lie : {3L, 4000L, 65535L}) {
        SetKnob("RX_UDP_LEN", lie);
        ASSERT_TRUE(peer.SendTo(port, "hello"));
        const uint64_t frames = Stats().rx_frames;
        char* data = nullptr;
        uint32_t len = 0, ip = 0;
        uint16_t from = 0;
        for (int i = 0; i < 200000 && Stats().rx_frames == frames; ++i)
            EXPECT_EQ(s->Receive(data, len, ip, from), 1) << lie;
        EXPECT_EQ(Stats().rx_frames, frames + 1) << lie;
    }
    // Back to true lengths for the tests that follow in this process.
    SetKnob("RX_UDP_LEN", 0);
}

TEST(EfviReceiveChild, UnboundClashAndClose) {
    ZOR_CHILD_ONLY();
    EfviPtr ack = OpenEfvi(EfviProps(), "127.0.0.1", /*unbound=*/true);
    ASSERT_NE(ack, nullptr);
    // Taken while ack is open: its driver open is already counted here, its close is not. The last
    // check of this test allows for that.
    const EfviStandinStats before = Stats();
    EXPECT_FALSE(ack->filter_added_);
    EXPECT_EQ(ack->Close(), 0);
    EXPECT_EQ(ack->Close(), 0);  // a second Close does nothing
    EXPECT_EQ(ack->driver_handle_, -1);
    EXPECT_EQ(ack->rx_area_, nullptr);
    EXPECT_EQ(Stats().filters_added, before.filters_added);
    EXPECT_EQ(Stats().filters_deleted, before.filters_deleted);
    EXPECT_EQ(Stats().driver_closes, before.driver_closes + 1);

    // A port someone holds: the filter clashes with EEXIST, which moves the engine on.
    zor_test::UdpPeer holder;
    EfviPtr s(cache_aligned_new<EfviUdpSocket>());
    std::string error;
    // Cleared so that the EEXIST checked below can't be left over from an earlier call.
    errno = 0;
    Property props = EfviProps();
    EXPECT_EQ(s->Init("127.0.0.1", holder.port(), props, error, false), 1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(error, "add rx interface filter failed <File exists>");
    s.reset();
    EfviPtr bound = OpenEfvi(EfviProps());
    ASSERT_NE(bound, nullptr);
    bound.reset();
    // Only bound adds a filter: ack is unbound, and the clashing attempt isn't counted.
    EXPECT_EQ(Stats().filters_added, before.filters_added + 1);
    EXPECT_EQ(Stats().filters_deleted, before.filters_deleted + 1);
    const EfviStandinStats st = Stats();
    // Every handle opened since, and the unbound socket's, were closed.
    EXPECT_EQ(st.driver_opens - before.driver_opens + 1, st.driver_closes - before.driver_closes);
}

TEST(EfviReceiveChild, CtpioModeTable) {
    ZOR_CHILD_ONLY();
    struct Case {
        bool use;
        long capability;
        const char* env;  // TUK_RUDP_CTPIO_MODE; null: unset
        int key;          // CtpioMode; 0: unset
        bool enabled;
        int flags;
        uint32_t threshold;
    };
    // CTPIO needs both the property and the adapter's capability. A valid number in the
    // environment wins over the key: "1" over key 2 gives threshold 65535. A negative or
    // overflowing value leaves the key in force, and with neither set the result equals that of
    // mode 2. Key 7 gets the flags of mode 1 but keeps the threshold of 64.
    const Case cases[] = {
        {true, 0, nullptr, 0, false, 0x180, 64},
        {false, 1, nullptr, 0, false, 0x180, 64},
        {true, 1, nullptr, 0, true, 0x3000180, 64},
        {true, 1, nullptr, 1, true, 0x1000180, 65535},
        {true, 1, nullptr, 7, true, 0x1000180, 64},
        {true, 1, "1", 2, true, 0x1000180, 65535},
        {true, 1, "2", 1, true, 0x3000180, 64},
        {true, 1, "banana", 1, true, 0x1000180, 65535},  // not a number: the key holds
        {true, 1, "-2", 2, true, 0x3000180, 64},
        {true, 1, "99999999999999999999", 2, true, 0x3000180, 64},
    };
    std::string lo = "127.0.0.1";
    EfviPtr first(cache_aligned_new<EfviUdpSocket>());
    ASSERT_EQ(first->OpenDriver(lo), 0);
    for (const Case& c : cases) {
        const std::string name = std::string(c.env ? c.env : "-") + "/" + std::to_string(c.key);
        // Knob and environment are set before OpenEfvi, because the mode is settled while the
        // socket initialises.
        SetKnob("CTPIO", c.capability);
        if (c.env) {
            setenv("TUK_RUDP_CTPIO_MODE", c.env, 1);
        } else {
            unsetenv("TUK_RUDP_CTPIO_MODE");
        }
        Property p = EfviProps();
        p.SetValue("IsUseCtpioMode", c.use);
        if (c.key) p.SetValue("CtpioMode", c.key);
        LogRecorder log;
        EfviPtr s = OpenEfvi(p);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->ctpio_enabled_, c.enabled) << name;
        EXPECT_EQ(Stats().last_tx_flags, c.flags) << name;
        EXPECT_EQ(s->ctpio_threshold_, c.threshold) << name;
        EXPECT_TRUE(log.Saw(c.enabled ? "ctpio mode enabled" : "ctpio mode disabled")) << name;
        // Covers "banana" and "-2". The overflowing value starts with a digit, so its log line
        // isn't checked.
        if (c.env && !std::isdigit(static_cast<unsigned char>(c.env[0]))) {
            EXPECT_TRUE(log.Saw("is not a mode")) << name;
        }
    }
    // The environment belongs to the process, so a leftover mode would reach sockets opened by
    // later tests.
    unsetenv("TUK_RUDP_CTPIO_MODE");
    SetKnob("CTPIO", 0);
    EXPECT_EQ(Stats().last_ifindex, 1);  // lo
}

TEST(EfviReceiveChild, DestMacAndNicSwitch) {
    ZOR_CHILD_ONLY();
    EfviPtr s = OpenEfvi(EfviProps());
    ASSERT_NE(s, nullptr);
    SetErrorInfo("");
    MacAddress mac{};
    EXPECT_FALSE(s->FindDestMac(inet_addr("127.0.0.9"), &mac));
    EXPECT_STREQ(GetErrorInfo(), "get mac_addr failed");
    // The cache is keyed by the address in network byte order, as inet_addr returns it. With the
    // entry in place the lookup that just failed succeeds.
    s->arp_cache_[inet_addr("127.0.0.9")] = MacAddress{1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(s->FindDestMac(inet_addr("127.0.0.9"), &mac));
    EXPECT_EQ(mac[5], 6);
    EXPECT_FALSE(s->IsNicSwitch());
    s->real_nic_name_ = "eth7";  // as if a bond had another slave when the socket opened
    EXPECT_TRUE(s->IsNicSwitch());
    // Asked twice on purpose: the first call must not take over the new name and so hide the
    // switch from the next one.
    EXPECT_TRUE(s->IsNicSwitch());
}

}  // namespace efvi_receive_test
}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
