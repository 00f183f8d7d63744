#include <thread>

#include <gtest/gtest.h>

#include "kit/rudp_engine/socket_factory.h"
#include "kit/rudp_engine/udp_engine.h"
#include "tests/kit/rudp_efvi/efvi_rig.h"

namespace tuk_impl {
namespace rudp {
namespace testing {
namespace efvi_load_test {

// Counts entries, not occurrences: an entry holding the text twice adds one. It serves where Saw,
// a yes or no, can't show that a load ran just once.
int Count(LogRecorder& log, const std::string& text) {
    int n = 0;
    for (const auto& e : log.logger().entries())
        if (e.detail.find(text) != std::string::npos) ++n;
    return n;
}

// Each load outcome in a process of its own.
TEST(EfviLoadTest, EachOutcomeInItsOwnProcess) {
    struct Case {
        const char* variant;
        const char* child;
    };
    const Case cases[] = {
        {"ok81", "EfviLoadChild.Loads"},
        {"ok81", "EfviLoadChild.TwoThreadsLoadOnce"},
        {"ok7", "EfviLoadChild.Loads"},
        {"unmapped", "EfviLoadChild.VersionNotInMap"},
        {"v9", "EfviLoadChild.VersionRejected"},
        {"nofallback", "EfviLoadChild.OptionalSymbolMissing"},
        {"nomandatory", "EfviLoadChild.MandatorySymbolMissing"},
        {"absent", "EfviLoadChild.NoLibrary"},
    };
    for (const Case& c : cases) RunOver(c.variant, c.child);
}

TEST(EfviLoadTest, VersionMapAndFamilies) {
    EXPECT_EQ(g_efvi_ver_lib_map.size(), 14u);
    // at() throws on a missing key instead of inserting an empty entry, so a lost version fails
    // the test and leaves the global map unchanged.
    EXPECT_EQ(g_efvi_ver_lib_map.at("7.1.1.75"), "libciul.so.7.0.0.176");
    EXPECT_EQ(g_efvi_ver_lib_map.at("8.1.0.15"), "libciul.so.8.1.1.17");
    EXPECT_EQ(g_efvi_ver_lib_map.count("8.2.0.1"), 0u);
    // receive_init is signed so that -1 can mark a version without a family; accepted rows are
    // cast back to unsigned for the comparison.
    struct Row {
        const char* version;
        int receive_init;  // -1: rejected
        uint32_t fallback;
    };
    const Row rows[] = {
        {"7.1.2.141", 632, 1088}, {"7.0.0.176", 632, 1088}, {"8.1.1.17", 1024, 1112},
        {"8.0.2.51", 1016, 1088}, {"8.0.0.34", 1000, 1088}, {"201811-u1", 624, 1088},
        {"9.0", -1, 0},           {"8.2", -1, 0},           {"", -1, 0},
    };
    for (const Row& r : rows) {
        const efvi::EfviFamily* f = efvi::FindEfviFamily(r.version);
        // Rejected versions end here, since there is no family whose offsets could be read.
        if (r.receive_init < 0) {
            EXPECT_EQ(f, nullptr) << r.version;
            continue;
        }
        ASSERT_NE(f, nullptr) << r.version;
        EXPECT_EQ(f->receive_init, static_cast<uint32_t>(r.receive_init)) << r.version;
        EXPECT_EQ(f->ctpio_fallback, r.fallback) << r.version;
    }
}

TEST(EfviLoadChild, Loads) {
    ZOR_CHILD_ONLY();
    LogRecorder log;
    std::string lo = "127.0.0.1";
    EfviPtr a(cache_aligned_new<EfviUdpSocket>());
    EXPECT_EQ(a->driver_handle_, -1);
    EXPECT_EQ(a->rx_refill_index_, 512u);
    EXPECT_EQ(a->ctpio_threshold_, 64u);
    ASSERT_EQ(a->OpenDriver(lo), 0);
    EXPECT_EQ(EfviLoadState(), 1);
    EXPECT_GE(a->driver_handle_, 0);
    EXPECT_EQ(a->rx_vi_, &a->rx_vi_store_);
    EXPECT_EQ(a->real_nic_name_, "lo");
    EXPECT_STREQ(Stats().last_ifname, "lo");
    EXPECT_TRUE(log.Saw("Find onload version: "));
    // Checked before the second socket opens: the recorder keeps its lines, and b's OpenDriver
    // logs this one.
    EXPECT_FALSE(log.Saw("Efvi already Inited!"));
    EfviPtr b(cache_aligned_new<EfviUdpSocket>());
    ASSERT_EQ(b->OpenDriver(lo), 0);
    EXPECT_TRUE(log.Saw("Efvi already Inited!"));
    // Two successful opens but one load: b reused the library the first socket opened.
    EXPECT_EQ(Count(log, "Open driver: libciul.so."), 1);
    // An address no interface holds.
    std::string nobody = "192.0.2.1";
    EfviPtr c(cache_aligned_new<EfviUdpSocket>());
    // The library is loaded by now, so this 1 comes from the interface lookup, not from a failed
    // load.
    EXPECT_EQ(c->OpenDriver(nobody), 1);
    EXPECT_TRUE(log.Saw("GetNicInfo Failed!"));
    // The probe now finds ef_vi on loopback; closing gives every handle back.
    EXPECT_EQ(UdpEngine::GetStackType(lo), kStackEfvi);
    // The sockets go before the counts are read, as an open one still holds its driver handle.
    a.reset();
    b.reset();
    c.reset();
    const EfviStandinStats s = Stats();
    EXPECT_EQ(s.driver_opens, s.driver_closes);
}

TEST(EfviLoadChild, TwoThreadsLoadOnce) {
    ZOR_CHILD_ONLY();
    LogRecorder log;
    // Each thread writes its own slot and the joins come before the reads, so the codes need no
    // lock.
    int rc[2] = {-1, -1};
    EfviPtr s[2] = {EfviPtr(cache_aligned_new<EfviUdpSocket>()),
                    EfviPtr(cache_aligned_new<EfviUdpSocket>())};
    std::thread t[2];
    for (int i = 0; i < 2; ++i)
        t[i] = std::thread([&, i] {
            std::string lo = "127.0.0.1";
            rc[i] = s[i]->OpenDriver(lo);
        });
    for (auto& th : t) th.join();
    EXPECT_EQ(rc[0], 0);
    EXPECT_EQ(rc[1], 0);
    // Naming the full version works here because this child runs over ok81 alone.
    EXPECT_EQ(Count(log, "Open driver: libciul.so.8.1.1.17"), 1);
    // The other thread either waited on the load or came after it.
    EXPECT_EQ(Count(log, "Efvi init status is: 1!") + Count(log, "Efvi already Inited!"), 1);
}

TEST(EfviLoadChild, VersionNotInMap) {
    ZOR_CHILD_ONLY();
    LogRecorder log;
    std::string lo = "127.0.0.1";
    EfviPtr a(cache_aligned_new<EfviUdpSocket>());
    EXPECT_EQ(a->OpenDriver(lo), 1);
    EXPECT_TRUE(log.Saw("Find onload version: 8.2.0.1"));
    EXPECT_TRUE(log.Saw("Can't find version in version-lib map!"));
    EXPECT_TRUE(log.Saw("efvi_handle dlopen libciul.so failed!"));
    EXPECT_TRUE(log.Saw("InitEfviLib Failed!"));
    EXPECT_EQ(EfviLoadState(), -1);
    // Has to come before the second OpenDriver, which does log this line: a failed load stays at
    // -1, and the next open stops on that state.
    EXPECT_FALSE(log.Saw("Efiv status error!"));
    EXPECT_EQ(a->OpenDriver(lo), 1);
    EXPECT_TRUE(log.Saw("Efiv status error!"));
    // The probe falls back to kernel sockets; an "EFVI" engine is refused with the reason.
    EXPECT_EQ(UdpEngine::GetStackType(lo), kStackKernel);
    Property p = zor_test::SmallEngineProperty();
    p.SetValue("TransportType", "EFVI");
    UdpEngine* e = UdpEngine::Create(p);
    EXPECT_EQ(e, nullptr);
    // rfind from position 0 is a prefix test, which leaves the reason inside the angle brackets
    // open.
    EXPECT_EQ(std::string(UdpEngine::GetLastError()).rfind("create control socket, open driver failed <", 0), 0u)
        << UdpEngine::GetLastError();
}

TEST(EfviLoadChild, VersionRejected) {
    ZOR_CHILD_ONLY();
    LogRecorder log;
    std::string lo = "127.0.0.1";
    EfviPtr a(cache_aligned_new<EfviUdpSocket>());
    EXPECT_EQ(a->OpenDriver(lo), 1);
    EXPECT_EQ(EfviLoadState(), 1);  // loaded, but no socket accepts it
    EXPECT_TRUE(log.Saw("CheckEfviVersion Failed! version is: 9.0"));
    // The refusal comes before the socket has a receive interface, even though the library loaded.
    EXPECT_EQ(a->rx_vi_, nullptr);
    EXPECT_EQ(Stats().driver_opens, 0u);
}

TEST(EfviLoadChild, OptionalSymbolMissing) {
    ZOR_CHILD_ONLY();
    EfviPtr s = OpenEfvi(EfviProps());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(EfviLoadState(), 1);
    // The fallback comes from the interface's operation table instead.
    void* table_op = nullptr;
    std::memcpy(&table_op, s->tx_vi_->opaque + 1112, sizeof table_op);
    EXPECT_NE(table_op, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(s->ctpio_fallback_), table_op);
    // Without this check the test could pass on a library that still exports the symbol.
    EXPECT_EQ(dlsym(StandinHandle(), "ef_vi_transmit_ctpio_fallback"), nullptr);
}

TEST(EfviLoadChild, MandatorySymbolMissing) {
    ZOR_CHILD_ONLY();
    LogRecorder log;
    std::string lo = "127.0.0.1";
    EfviPtr a(cache_aligned_new<EfviUdpSocket>());
    EXPECT_EQ(a->OpenDriver(lo), 1);
    // One missing mandatory symbol fails the whole load, while the missing fallback above still
    // ends in state 1.
    EXPECT_EQ(EfviLoadState(), -1);
    EXPECT_TRUE(log.Saw("dlsym ef_vi_transmit_unbundle failed"));
    EXPECT_TRUE(log.Saw("InitEfviLib Failed!"));
}

TEST(EfviLoadChild, NoLibrary) {
    ZOR_CHILD_ONLY();
    LogRecorder log;
    std::string lo = "127.0.0.1";
    EfviPtr a(cache_aligned_new<EfviUdpSocket>());
    EXPECT_EQ(a->OpenDriver(lo), 1);
    EXPECT_TRUE(log.Saw("dlopen libonload.so failed!"));
    EXPECT_EQ(EfviLoadState(), -1);
    // A failed load doesn't stop the probe from answering: it names the kernel stack.
    EXPECT_EQ(UdpEngine::GetStackType(lo), kStackKernel);
}

}  // namespace efvi_load_test
}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
