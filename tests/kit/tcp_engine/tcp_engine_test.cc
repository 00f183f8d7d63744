/*
 * Starts real engines, through TcpEngine::Create or through TcpEngineImpl::Init, and checks what
 * their settings turn into: header capacity, sharing by name, low-latency flags and the error text
 * of a failure. Create hands out a counted reference that Destroy gives back, while the tests that
 * call Init look straight at the engine's queues and fields. Checks that must change the network
 * namespace or the default thread attributes do so in a child process, whose exit code carries the
 * verdict: 0 passes and 77 skips.
 */
#include "kit/tcp_engine/tcp_engine.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/error_info.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "tests/kit/foundation/fresh_process.h"
#include "tests/kit/tcp_engine/live_engine.h"
#include "tests/support/child.h"

namespace tuk_impl {
namespace io_engine {
namespace tcp_engine_test {

using test::Attach;
using test::EventLog;
using test::SocketPair;
using test::TestEngineProperty;

// The capacity is the request rounded up to a power of two, with two as the floor: 0 and 1 both
// give 2, 3 gives 4, and 8193, one past a power, doubles to 16384.
TEST(TcpEngineTest, CapacityIsAPowerOfTwoOfAtLeastTwo) {
    const std::vector<std::pair<unsigned, uint32_t>> cases = {{0, 2}, {1, 2},       {2, 2},
                                                              {3, 4}, {8192, 8192}, {8193, 16384}};
    for (const auto& c : cases) {
        Property p;
        p.SetValue("MaxConnections", c.first);
        EXPECT_EQ(EndpointCapacity(p), c.second) << c.first;
    }
    // A property without the setting falls back to 8192, unlike an explicit 0, which gives 2.
    EXPECT_EQ(EndpointCapacity(Property()), 8192u);
    TcpEngineImpl engine;
    Property p = TestEngineProperty();
    p.SetValue("MaxConnections", 3u);
    ASSERT_EQ(engine.Init(p), 0);
    // A request for 3 connections makes 4 headers. Slot count and fill level agree because no
    // connection has taken a header yet.
    EXPECT_EQ(engine.free_header_queue->count(), 4u);
    EXPECT_EQ(engine.free_header_queue->Size(), 4u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(engine.header_array) % getpagesize(), 0u);
    EXPECT_STREQ(engine.recycle_queue->header()->name, "recycle endpoints queue");
    EXPECT_STREQ(engine.blank_header->tx_queue->header()->name, "blank tx message queue");
    EXPECT_TRUE(engine.blank_header->tx_queue->closed());
    EXPECT_EQ(engine.blank_header->tx_queue->Size(), 2u);
}

// The count goes 1, 2, back to 1, up to 2 with the third Create, and then to 0. Reading impl after
// the first Destroy is valid only because the second user still holds a reference.
TEST(TcpEngineTest, NamedEnginesAreSharedUntilTheLastDestroy) {
    Property p = TestEngineProperty();
    p.SetValue("Name", "shared-by-two");
    TcpEngine* first = TcpEngine::Create(p);
    ASSERT_NE(first, nullptr);
    Property other = p;
    other.SetValue("MaxConnections", 64u);  // not read again
    TcpEngine* second = TcpEngine::Create(other);
    EXPECT_EQ(second, first);
    auto* impl = static_cast<TcpEngineImpl*>(first);
    EXPECT_EQ(impl->ref_count, 2u);
    // The first Create fixed the capacity; had the second property been applied, 64 would show
    // here.
    EXPECT_EQ(impl->capacity, 16u);
    TcpEngine::Destroy(first);
    EXPECT_EQ(impl->ref_count, 1u);
    EXPECT_NE(impl->drive_engine, nullptr) << "still running for the other user";
    TcpEngine* third = TcpEngine::Create(p);
    EXPECT_EQ(third, first);
    TcpEngine::Destroy(third);
    // This drops the last reference, so first, second, third and impl must not be dereferenced
    // from here on.
    TcpEngine::Destroy(second);
    // Gone: the name makes a new engine.
    TcpEngine* fresh = TcpEngine::Create(p);
    ASSERT_NE(fresh, nullptr);
    // The new engine could land at the old address, so a count of 1, not a different pointer,
    // shows that it was newly made.
    EXPECT_EQ(static_cast<TcpEngineImpl*>(fresh)->ref_count, 1u);
    TcpEngine::Destroy(fresh);
}

TEST(TcpEngineTest, UnnamedEnginesAreIndependent) {
    TcpEngine* a = TcpEngine::Create(TestEngineProperty());
    TcpEngine* b = TcpEngine::Create(TestEngineProperty());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    TcpEngine::Destroy(a);
    // Engine a is already gone, so b can serve this message only if the two share nothing that a
    // took down with it.
    Message* m = b->NewMessage(100);
    EXPECT_EQ(m->capacity, 100u);
    b->DeleteMessage(m);
    TcpEngine::Destroy(b);
}

TEST(TcpEngineTest, NoStackForTheAddressNoEngine) {
    Property p = TestEngineProperty();
    p.SetValue("MessageIp", "192.0.2.1");  // held by no interface
    p.SetValue("Name", "never-made");
    EXPECT_EQ(TcpEngine::Create(p), nullptr);
    // Stack type 2 means that no stack serves the address, and 0 is the answer for loopback.
    EXPECT_EQ(TcpEngine::GetStackType("192.0.2.1"), 2);
    EXPECT_EQ(TcpEngine::GetStackType("127.0.0.1"), 0);
}

TEST(TcpEngineTest, AFailedCreateSaysWhyNotAnOlderError) {
    // Plants a stale text, so the match below can only come from the failed Create having written
    // its own reason.
    SetErrorInfo("an older error");
    Property p = TestEngineProperty();
    p.SetValue("MessageIp", "192.0.2.1");  // held by no interface
    EXPECT_EQ(TcpEngine::Create(p), nullptr);
    EXPECT_STREQ(TcpEngine::GetLastError(), "no socket stack for message ip <192.0.2.1>");
}

TEST(TcpEngineTest, WithOnlyLoopbackUpThereIsNoStack) {
    // Leaving the network namespace cannot simply be undone, so a child does it and the other
    // tests keep their interfaces. Exit code 77 means that unshare was refused, and 1 that some
    // other stack type was reported.
    const zor_test::ChildResult r = zor_test::RunInChild([] {
        if (unshare(CLONE_NEWNET) != 0) return 77;  // a fresh namespace: loopback only, down
        return TcpEngine::GetStackType("") == 2 ? 0 : 1;
    });
    if (r.exit_code == 77) GTEST_SKIP() << "no network namespace";
    EXPECT_EQ(r.exit_code, 0);
}

// More engine threads than the system gives ("TxThreadNum" far too large, say): Create
// fails with the reason instead of ending the process. Here every new thread asks for a stack
// no machine can map, so the first thread the engine starts already fails.
TEST(TcpEngineTest, ThreadsTheSystemRefusesFailCreateCleanly) {
    // The default thread attributes apply to the whole process, so they are changed in a child,
    // where no other test starts threads.
    const zor_test::ChildResult r = zor_test::RunInChild([] {
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        if (pthread_attr_setstacksize(&huge, size_t{1} << 46) != 0 ||
            pthread_setattr_default_np(&huge) != 0) {
            return 77;
        }
        // Checks the premise first: unless a plain thread fails under these attributes, Create has
        // no reason to fail and the test would prove nothing.
        try {
            std::thread probe([] {});
            probe.join();
            return 77;  // the system gave it anyway
        } catch (const std::system_error&) {
        }
        Property p = TestEngineProperty();
        p.SetValue("TxThreadNum", 4);
        TcpEngine* engine = TcpEngine::Create(p);
        if (engine) return 1;
        const std::string error = TcpEngine::GetLastError();
        // Searching from position 0 makes this a prefix test, as the text after the bracket varies
        // with the system. Code 1 means that an engine was made after all, 2 that the reason was
        // wrong.
        return error.rfind("start engine thread failed <", 0) == 0 ? 0 : 2;
    });
    if (r.exit_code == 77) GTEST_SKIP() << "thread stacks of 64 TiB can be had here";
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Low-latency modes and the resident times an endpoint without its own gets from them.
TEST(TcpEngineTest, LowLatencyFromPropertyOrEnvironment) {
    struct Case {
        const char* name;
        const char* property;  // "on", "off" or null: absent
        const char* env;       // the variable's value, or null: unset
        // 1 is on, 0 is off, and 0xFF remains when neither the property nor the variable decides.
        // The property wins over the variable: ll1 is on despite "no", and ll2 is off despite
        // "yes".
        uint8_t flag;
        uint32_t resident;
    };
    const std::vector<Case> cases = {
        {"ll1", "on", "no", 1, 1000000},     {"ll2", "off", "yes", 0, 0},
        {"ll3", nullptr, "yes", 1, 1000000}, {"ll4", nullptr, "no", 0, 0},
        {"ll5", nullptr, "", 0, 0},          {"ll6", nullptr, nullptr, 0xFF, 1000},
        {"", nullptr, "Y", 1, 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.property ? c.property : "-") + " " +
                     (c.env ? c.env : "-"));
        // The engine's name prefixes the variable, as in ll1_TCP_TX_LOW_LATENCY; an engine with an
        // empty name reads TCP_TX_LOW_LATENCY without the underscore.
        const std::string var = std::string(c.name) + (*c.name ? "_" : "") + "TCP_TX_LOW_LATENCY";
        if (c.env) {
            setenv(var.c_str(), c.env, 1);
        } else {
            unsetenv(var.c_str());
        }
        Property p;
        p.SetValue("Name", c.name);
        p.SetValue("MaxConnections", 4u);
        p.SetValue("RxMemoryPoolSize", 4u);
        p.SetValue("IsRxLowLatency", false);
        // Set only when the case names a value, since an explicit false counts as a decision and
        // would hide the variable.
        if (c.property) p.SetValue("IsTxLowLatency", std::string(c.property) == "on");
        TcpEngineImpl engine;
        ASSERT_EQ(engine.Init(p), 0);
        // Init has already settled the mode, so the endpoint attached below still gets its
        // resident time from it with the variable gone.
        unsetenv(var.c_str());
        EXPECT_EQ(engine.tx_low_latency, c.flag);
        EXPECT_EQ(engine.rx_low_latency, 0);
        EventLog events;
        SocketPair pair;
        // The empty property gives no resident times, so the endpoint takes the engine's: 1000000
        // when on, 0 when off and 1000 when undecided.
        TcpEndpoint* ep = Attach(&engine, pair.server, Property(), &events);
        ASSERT_NE(ep, nullptr);
        EXPECT_EQ(ep->hdr()->tx_min_resident_micro.load(), c.resident);
        EXPECT_EQ(ep->hdr()->rx_min_resident_micro.load(), 0u);
        engine.Exit();
    }
}

TEST(TcpEngineTest, LowUtilizationTurnsLowLatencyOff) {
    // The variable overrides even the explicit true of both properties. A process of its own keeps
    // it away from the other tests.
    ZOR_FRESH_PROCESS({{"KJ_PERFORMANCE", "LowUtilization"}});
    Property p = TestEngineProperty();
    p.SetValue("IsTxLowLatency", true);
    p.SetValue("IsRxLowLatency", true);
    TcpEngine* e = TcpEngine::Create(p);
    ASSERT_NE(e, nullptr);
    auto* engine = static_cast<TcpEngineImpl*>(e);
    EXPECT_EQ(engine->tx_low_latency, 0);
    EXPECT_EQ(engine->rx_low_latency, 0);
    EventLog events;
    SocketPair pair;
    TcpEndpoint* ep = Attach(engine, pair.server, Property(), &events);
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(ep->hdr()->tx_min_resident_micro.load(), 0u);
    TcpEngine::Destroy(e);
}

TEST(TcpEngineTest, ErrorTextBelongsToTheFailingThread) {
    TcpEngine* e = TcpEngine::Create(TestEngineProperty());
    ASSERT_NE(e, nullptr);
    SetErrorInfo("");
    std::thread failing([e] {
        // Only the port is given, so the address in the message has nothing before its colon.
        Property bad;
        bad.SetValue("RemotePort", static_cast<unsigned short>(1));
        EXPECT_EQ(e->Connect(bad), nullptr);
        EXPECT_STREQ(TcpEngine::GetLastError(), "remote address <:1> is invalid");
    });
    // Joining first makes sure the failure has happened before this thread looks at its own text,
    // which must still be the one it set.
    failing.join();
    EXPECT_STREQ(TcpEngine::GetLastError(), "");
    TcpEngine::Destroy(e);
}

}  // namespace tcp_engine_test
}  // namespace io_engine
}  // namespace tuk_impl
