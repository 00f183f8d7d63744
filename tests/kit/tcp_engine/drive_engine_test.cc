/*
 * Runs a live engine on one end of a socket pair while the test plays the peer on the other end.
 * Tests set properties, start the engine, attach an endpoint and move bytes through the client
 * socket; they then read the endpoint header's status words and dispatch counts to see which side
 * is parked, blocked or released. The engine's threads change those words at their own pace, so
 * most checks poll with WaitFor. A check made without polling states that the value must already
 * be settled at that point. The first tests cover actor counts, thread names and CPU binding.
 */
#include "kit/tcp_engine/drive_engine.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/tcp_engine/control_actor.h"
#include "kit/tcp_engine/duplex_actor.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/recv_actor.h"
#include "kit/tcp_engine/send_actor.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "tests/kit/tcp_engine/live_engine.h"
#include "tests/support/cpus.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace io_engine {
namespace drive_engine_test {

using test::Attach;
using test::EventLog;
using test::Frame;
using test::LengthTemplate;
using test::ReadFor;
using test::RecordingHandler;
using test::SocketPair;
using test::TestEngineProperty;
using test::WaitFor;
using test::WriteAll;

// A failed Init is recorded with EXPECT because gtest's ASSERT macros need a function returning
// void. The caller gets the engine in either case and owns it.
std::unique_ptr<TcpEngineImpl> StartEngine(const Property& p) {
    auto engine = std::make_unique<TcpEngineImpl>();
    EXPECT_EQ(engine->Init(p), 0);
    return engine;
}

// The parameter is the value of UseDuplexIOActor: false runs separate send and receive actors,
// true runs one kind of actor for both directions.
class EchoTest : public ::testing::TestWithParam<bool> {};

TEST_P(EchoTest, FramedMessagesComeBackWhole) {
    RecordingHandler handler;
    handler.echo = true;
    LengthTemplate framing;
    EventLog events;
    Property p = TestEngineProperty();
    p.SetValue("UseDuplexIOActor", GetParam());
    auto engine = StartEngine(p);
    SocketPair pair;
    Property ep;
    ep.SetValue("MessageHandler", static_cast<void*>(&handler));
    ep.SetValue("DecodeTemplate", static_cast<void*>(&framing));
    ASSERT_NE(Attach(engine.get(), pair.server, ep, &events), nullptr);
    // All 50 frames go out as one run of bytes. A stream socket keeps no message boundaries, so
    // the count of 50 below depends on the framing template cutting them apart.
    std::string sent;
    for (int i = 0; i < 50; ++i) sent += Frame("message " + std::to_string(i));
    WriteAll(pair.client, sent);
    EXPECT_EQ(ReadFor(pair.client, sent.size()), sent);
    EXPECT_EQ(handler.count(), 50u);
}

INSTANTIATE_TEST_SUITE_P(SendAndRecvOrDuplex, EchoTest, ::testing::Bool());

// Compares whole names. Linux keeps at most 15 characters of a thread name, and both
// "tuk-ioe-txactor" and "dn7-ioe-dupacto" are exactly that long, so an expected name must be given
// in its cut form.
bool HasThread(const std::string& name) {
    const std::vector<std::string> names = test::ThreadNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(DriveEngineTest, ActorCountsAndThreadNames) {
    struct Case {
        const char* name;
        int tx, rx;
        bool duplex;
        size_t send, recv, dup;
        std::vector<std::string> threads;
    };
    // The first case shows that thread numbers of 0 and -3 still give one actor for each
    // direction, and that an empty name gives the prefix "tuk". The second shows that duplex mode
    // takes the larger of the two numbers, not their sum: 2 and 3 make 3 duplex actors and no
    // separate ones.
    const std::vector<Case> cases = {
        {"",
         0,
         -3,
         false,
         1,
         1,
         0,
         {"tuk-ioe-txactor", "tuk-ioe-rxactor", "tuk-ioe-txpoll", "tuk-ioe-rxpoll",
          "tuk-ioe-ctrlact"}},
        {"dn7",
         2,
         3,
         true,
         0,
         0,
         3,
         {"dn7-ioe-dupacto", "dn7-ioe-txpoll", "dn7-ioe-rxpoll", "dn7-ioe-ctrlact"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Property p = TestEngineProperty();
        p.SetValue("Name", c.name);
        p.SetValue("TxThreadNum", c.tx);
        p.SetValue("RxThreadNum", c.rx);
        p.SetValue("UseDuplexIOActor", c.duplex);
        auto engine = StartEngine(p);
        DriveEngine* drive = engine->drive_engine;
        EXPECT_EQ(drive->send_actors.size(), c.send);
        EXPECT_EQ(drive->recv_actors.size(), c.recv);
        EXPECT_EQ(drive->duplex_actors.size(), c.dup);
        for (const std::string& t : c.threads) {
            // Polls, so the test does not rely on each thread having named itself by the time Init
            // returns.
            EXPECT_TRUE(WaitFor([&] { return HasThread(t); })) << t;
        }
    }
}

// Lists the CPUs in ascending order, so an expected list must be ascending too for a plain
// comparison. If the call fails the result is empty, which matches no expected list here and keeps
// a polling caller waiting.
std::vector<int> CpusOf(pid_t tid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(tid, sizeof set, &set) != 0) return cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    }
    return cpus;
}

TEST(DriveEngineTest, DuplexActorBindsToBothCpuLists) {
    // Two CPUs of the process's, which need not include CPU 0 nor be next to each other.
    const std::vector<int>& mine = zor_test::ProcessCpus();
    if (mine.size() < 2) GTEST_SKIP() << "needs two CPUs";
    const int tx = mine[mine.size() - 2], rx = mine.back();
    struct Case {
        std::string tx;
        std::string rx;
        std::vector<int> cpus;
    };
    // With both lists set, the one duplex thread gets the union of the two. With an empty send
    // list it gets the receive CPU alone, so the empty list adds no restriction or CPU of its own.
    for (const Case& c : {Case{std::to_string(tx), std::to_string(rx), {tx, rx}},
                          Case{"", std::to_string(rx), {rx}}}) {
        Property p = TestEngineProperty();
        p.SetValue("Name", "aff");
        p.SetValue("UseDuplexIOActor", true);
        p.SetValue("TxActorCpuAffinity", c.tx);
        p.SetValue("RxActorCpuAffinity", c.rx);
        auto engine = StartEngine(p);
        pid_t tid = -1;
        // Looks the thread up again on each try, as it may not be there yet or may not be bound
        // yet. The check for a positive id matters: sched_getaffinity takes 0 to mean the calling
        // thread.
        ASSERT_TRUE(WaitFor([&] {
            tid = test::ThreadId("aff-ioe-dupacto");
            return tid > 0 && CpusOf(tid) == c.cpus;
        })) << c.tx
            << "," << c.rx;
    }
}

// An engine with one attached endpoint that echoes framed messages, and its peer socket.
class LiveEndpointTest : public ::testing::Test {
protected:
    // The two handler properties are set last, so a test's own values for them in ep would be
    // overwritten. The header pointer is kept in h_ so that tests can read the status words
    // directly.
    void Start(Property p, Property ep = Property()) {
        engine_ = StartEngine(p);
        handler_.echo = true;
        ep.SetValue("MessageHandler", static_cast<void*>(&handler_));
        ep.SetValue("DecodeTemplate", static_cast<void*>(&framing_));
        endpoint_ = Attach(engine_.get(), pair_.server, ep, &events_);
        ASSERT_NE(endpoint_, nullptr);
        h_ = endpoint_->hdr();
    }
    // Reads the two words one after the other, not as one snapshot, so the answer is steady only
    // while no traffic is under way.
    bool Parked() { return h_->rx_status.load() == kRxIdle && h_->tx_status.load() == kTxIdle; }
    // Returns once the whole frame is back, which means that both directions have worked. The
    // sides may not have parked yet, so callers that need that wait for Parked() themselves.
    void Echo(const std::string& body) {
        const std::string frame = Frame(body);
        WriteAll(pair_.client, frame);
        EXPECT_EQ(ReadFor(pair_.client, frame.size()), frame);
    }

    // Members are destroyed in reverse order, so engine_ goes before the handler, the framing and
    // the event log that its endpoint points to. Keep these three declared above it.
    RecordingHandler handler_;
    LengthTemplate framing_;
    EventLog events_;
    std::unique_ptr<TcpEngineImpl> engine_;
    SocketPair pair_;
    TcpEndpoint* endpoint_ = nullptr;
    EndpointHeader* h_ = nullptr;
};

// The parameter is the minimum resident time in microseconds for both sides: 0 and 1000.
class ParkTest : public LiveEndpointTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ParkTest, QuietEndpointParksAndComesBackForData) {
    Property ep;
    ep.SetValue("RxMinResidentMicro", GetParam());
    ep.SetValue("TxMinResidentMicro", GetParam());
    Start(TestEngineProperty(), ep);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(WaitFor([&] { return Parked(); })) << "round " << round;
        // Attaching hands the receive side over once and each echo wakes it once more, so round 2,
        // after two echoes, expects 3. The count is read only after parking, when no hand-over is
        // pending.
        EXPECT_EQ(h_->rx_dispatch_count.load(), static_cast<uint64_t>(round + 1));
        Echo("round " + std::to_string(round));
    }
    // Idle actors sleep on their wait word.
    RecvActor* rx_actor = engine_->drive_engine->recv_actors[0];
    EXPECT_TRUE(WaitFor([&] { return rx_actor->wait_word.load() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(ResidentMicro, ParkTest, ::testing::Values(0u, 1000u));

TEST_F(LiveEndpointTest, TwoReceiveActorsTakeReadableEndpointsInTurn) {
    Property p = TestEngineProperty();
    p.SetValue("RxThreadNum", 2);
    Start(p);
    for (int i = 0; i < 4; ++i) {
        // Each message must find the endpoint parked, so that it causes a new hand-over. Otherwise
        // the actor still holding the endpoint could take the next message as well, and the A, B,
        // A, B pattern checked below would break.
        ASSERT_TRUE(WaitFor([&] { return Parked(); }));
        Echo("turn " + std::to_string(i));
    }
    const std::vector<std::thread::id> threads = handler_.Threads();
    ASSERT_EQ(threads.size(), 4u);
    EXPECT_NE(threads[0], threads[1]);
    EXPECT_EQ(threads[0], threads[2]);
    EXPECT_EQ(threads[1], threads[3]);
}

TEST_F(LiveEndpointTest, FullSocketWaitsInThePollThreadAndResumes) {
    Property ep;
    // 64 messages of 16384 bytes make 1 MiB, far more than the small socket buffer takes. The
    // queue size of 256 leaves room for all 64, so the blocking send cannot get stuck on this
    // thread, which starts reading only after the loop.
    ep.SetValue("SocketSendBufferKBytes", 4u);
    ep.SetValue("TxMessageQueueSize", 256u);
    Start(TestEngineProperty(), ep);
    std::string expected;
    for (int i = 0; i < 64; ++i) {
        const std::string body(16384, static_cast<char>('a' + i % 26));
        Message* m = endpoint_->NewMessage(static_cast<uint32_t>(body.size()));
        memcpy(m->data(), body.data(), body.size());
        m->set_data_len(static_cast<uint32_t>(body.size()));
        ASSERT_EQ(endpoint_->SendMsgBlock(m), 0);
        expected += body;
    }
    // The blocked state must be seen before the peer reads anything, or the data could drain
    // without the wait in the poll thread ever being tested.
    ASSERT_TRUE(WaitFor([&] { return h_->tx_status.load() == kTxBlock; }));
    EXPECT_EQ(ReadFor(pair_.client, expected.size()), expected);
    EXPECT_TRUE(WaitFor([&] {
        return h_->tx_return_count.load() == h_->tx_dispatch_count.load() &&
               h_->tx_queue->Size() == 0;
    }));
    EXPECT_GE(h_->tx_dispatch_count.load(), 1u);
}

TEST_F(LiveEndpointTest, StopReleasesTheSidesTheActorsHold) {
    Property ep;
    // 60000000 microseconds is one minute, so both sides are still with their actors when Stop is
    // called.
    ep.SetValue("RxMinResidentMicro", 60000000u);  // resident, never parked
    ep.SetValue("TxMinResidentMicro", 60000000u);
    Start(TestEngineProperty(), ep);
    Echo("held");
    engine_->drive_engine->Stop();
    // Read without polling: the release must be complete by the time Stop returns.
    EXPECT_EQ(h_->tx_status.load(), kTxRelease);
    EXPECT_TRUE(h_->tx_queue->closed());
    EXPECT_EQ(h_->rx_status.load(), kRxRelease);
}

TEST_F(LiveEndpointTest, GracePeriodPassesWhileTheActorsSleep) {
    Property p = TestEngineProperty();
    p.SetValue("RxThreadNum", 2);
    Start(p);
    ASSERT_TRUE(WaitFor([&] { return Parked(); }));
    const auto begin = std::chrono::steady_clock::now();
    // With the endpoint parked there is no traffic to wake either receive actor, so the call must
    // finish without waiting for one to do some work.
    engine_->drive_engine->RxActorRCU(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - begin,
              zor_test::Scaled(std::chrono::milliseconds(500)));
}

TEST_F(LiveEndpointTest, DuplexPeerGoneWithMessagesQueuedReleasesTheSendSide) {
    Property p = TestEngineProperty();
    p.SetValue("UseDuplexIOActor", true);
    Property ep;
    ep.SetValue("SocketSendBufferKBytes", 4u);
    Start(p, ep);
    // The message bodies stay unfilled because the peer never reads them; only their total of 512
    // KiB matters, which leaves messages queued when the socket is full.
    for (int i = 0; i < 32; ++i) {
        Message* m = endpoint_->NewMessage(16384);
        m->set_data_len(16384);
        ASSERT_EQ(endpoint_->SendMsgBlock(m), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return h_->tx_status.load() == kTxBlock; }));
    close(pair_.client);
    // The system may give the closed descriptor's number to something else, so it must not be used
    // again through pair_.
    pair_.client = -1;
    ASSERT_TRUE(WaitFor([&] { return events_.Count(Event::kSocketError) == 1; }));
    EXPECT_TRUE(WaitFor([&] { return h_->tx_status.load() == kTxRelease; }));
    EXPECT_EQ(endpoint_->state.load(), kEpShutdown);
    // Not polled: the receive side must be released by the time the send side is.
    EXPECT_EQ(h_->rx_status.load(), kRxRelease);
}

}  // namespace drive_engine_test
}  // namespace io_engine
}  // namespace tuk_impl
