/*
 * Drives the receive and send sides of the TCP actors by hand, one stage call at a time, to check
 * when an endpoint moves between their lists. A side enters through a job queue, JobStage puts it
 * in the ring, and quiet polls take it on to the active list, then the resident list, and finally
 * out to an epoll set. Data or a new message brings it back. The stage calls must follow that
 * order, since a stage works on what earlier ones left in its list. The sockets follow a script,
 * so a test decides which poll finds data, an error or nothing.
 */
#include "kit/tcp_engine/actor_sides.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/rx_memory_pool.h"
#include "kit/tcp_engine/send_actor.h"
#include "kit/tcp_engine/verbs/epoller.h"
#include "tests/kit/tcp_engine/engine_fixture.h"
#include "tests/kit/tcp_engine/scripted_socket.h"

namespace tuk_impl {
namespace io_engine {
namespace actor_sides_test {

using test::CountingMessageHandler;
using test::EngineFixture;
using test::ReactorSocket;
using test::ScriptedSocket;

// The size given alike to the engine fixture, the receive job queue and the sides under test.
constexpr uint32_t kLists = 16;

// Endpoints of the fixture engine on scripted sockets, driven stage by stage on the test
// thread, with the drive engine's epoll sets for hand-offs.
class ActorSidesTest : public ::testing::Test {
protected:
    ActorSidesTest() : f_(kLists) {
        f_.drive.rx_poller = verbs::ITcpEPoller::Create(f_.engine.stack, verbs::kPollerGeneral);
        f_.drive.tx_poller = verbs::ITcpEPoller::Create(f_.engine.stack, verbs::kPollerGeneral);
        rx_jobs_.reset(RxJobQueue::Create("rx_actor_queue", kLists));
        rx_pool_.Init(8192, 4);
        arena_.rx_pool = &rx_pool_;
    }
    // Events taken from the fixture belong to the taker, so those still queued are freed here.
    ~ActorSidesTest() override {
        for (auto& e : f_.TakeEvents()) delete e.event;
    }
    template <class Sock = ScriptedSocket>
    EndpointHeader* NewHeader() {
        // The endpoint is made with its normal socket, which is destroyed before the scripted one
        // takes its place. Setting `tx_actor` lets a sender hand the endpoint to the fixture's job
        // queue.
        TcpEndpoint* ep = f_.NewEndpoint(EngineFixture::ConnectProperty());
        EndpointHeader* h = ep->hdr();
        verbs::ITcpEndpoint::Destroy(h->socket);
        h->socket = new Sock();
        h->message_handler.store(&handler_);
        h->tx_actor = &f_.actor;
        endpoints_.push_back(ep);
        return h;
    }
    static ScriptedSocket* SocketOf(EndpointHeader* h) {
        // The cast is unchecked, so a type given to NewHeader must derive from ScriptedSocket for
        // its script to be reached through here.
        return static_cast<ScriptedSocket*>(h->socket);
    }
    void Queue(EndpointHeader* h, const std::string& bytes) {
        TcpEndpoint* ep = h->endpoints.front();
        Message* m = ep->NewMessage(static_cast<uint32_t>(bytes.size()));
        memcpy(m->data(), bytes.data(), bytes.size());
        // The length is set explicitly, since copying into the buffer does not tell the message
        // how much it holds.
        m->set_data_len(static_cast<uint32_t>(bytes.size()));
        ASSERT_EQ(ep->SendMsgBlock(m), 0);
    }
    // Hands the send side over directly, without a message having to wake it.
    void HandTx(EndpointHeader* h) { f_.actor.AddJob(f_.actor.job_queue, h); }

    EngineFixture f_;
    CountingMessageHandler handler_;
    std::unique_ptr<RxJobQueue> rx_jobs_;
    RxMessagePool rx_pool_;
    RecvActorArena arena_;
    std::vector<TcpEndpoint*> endpoints_;
};

TEST_F(ActorSidesTest, QuietReceiveSideIsParkedAfter96PollsAndItsResidentTime) {
    RxSide<false, false, ScriptedSocket> rx(&f_.drive, rx_jobs_.get(), &arena_, kLists, "active0",
                                            "active1");
    EndpointHeader* h = NewHeader();
    // 60 seconds in microseconds, long enough that the first resident poll below can't find the
    // time used up.
    h->rx_min_resident_micro.store(60000000);
    rx_jobs_->Push(h);
    rx.JobStage();
    EXPECT_EQ(rx.ring_count(), 1u);
    rx.HotStage();  // nothing to read: out of the ring at once
    EXPECT_EQ(rx.active_count(), 1u);
    for (int i = 0; i < 95; ++i) rx.ActiveStage();
    EXPECT_EQ(rx.active_count(), 1u) << "95 empty polls";
    rx.ActiveStage();
    EXPECT_EQ(rx.resident_count(), 1u) << "the 96th moves it";
    rx.ResidentStage();
    EXPECT_EQ(rx.resident_count(), 1u) << "within its resident time";
    // The session configuration: no resident time, parked at the next resident poll.
    h->rx_min_resident_micro.store(0);
    rx.ResidentStage();
    EXPECT_EQ(rx.resident_count(), 0u);
    EXPECT_EQ(h->rx_status.load(), kRxIdle);
    // One dispatch and no return: the side was handed to its epoll set and has not come back from
    // it.
    EXPECT_EQ(h->rx_dispatch_count.load(), 1u);
    EXPECT_EQ(h->rx_return_count.load(), 0u);
}

TEST_F(ActorSidesTest, DataBringsAnActiveSideBackToTheRing) {
    RxSide<false, false, ScriptedSocket> rx(&f_.drive, rx_jobs_.get(), &arena_, kLists, "active0",
                                            "active1");
    EndpointHeader* h = NewHeader();
    rx_jobs_->Push(h);
    rx.JobStage();
    rx.HotStage();
    // 50 empty polls stay below the 96 that would move the side to the resident list, so the data
    // finds it still active.
    for (int i = 0; i < 50; ++i) rx.ActiveStage();
    SocketOf(h)->reads = {ScriptedSocket::Bytes("data")};
    rx.ActiveStage();
    EXPECT_EQ(rx.ring_count(), 1u);
    EXPECT_EQ(h->rx_last_active, 0u) << "the count starts again";
    EXPECT_EQ(handler_.calls, 1);
}

// Three quiet send sides in a low-latency ring: with `Crowd` 2 (duplex) they count empty polls
// and leave at the 32nd; with 4 (send actor) three are not a crowd and stay.
template <uint32_t Crowd>
void RunCrowdedRing(EngineFixture* f, std::vector<EndpointHeader*> headers,
                    uint32_t expected_ring_after_32) {
    TxSide<true, false, false, ScriptedSocket, Crowd> tx(&f->drive, f->actor.job_queue, kLists,
                                                         "active0", "active1");
    for (EndpointHeader* h : headers) f->actor.AddJob(f->actor.job_queue, h);
    tx.JobStage();
    EXPECT_EQ(tx.ring_count(), 3u);
    // One poll short of the limit, so that the next call shows the exact step at which a crowded
    // ring empties.
    for (int i = 0; i < 31; ++i) tx.HotStage();
    EXPECT_EQ(tx.ring_count(), 3u);
    tx.HotStage();
    EXPECT_EQ(tx.ring_count(), expected_ring_after_32);
    // Sides that leave the ring go to the active list; none is lost or parked. With `Crowd` 2 that
    // makes 0 + 3, with 4 it is 3 + 0.
    EXPECT_EQ(tx.active_count(), 3u - expected_ring_after_32);
    tx.ReleaseAll();
}

TEST_F(ActorSidesTest, LowLatencySendRingEmptiesWhenCrowded) {
    {
        SCOPED_TRACE("duplex: crowded above 2");
        RunCrowdedRing<2>(&f_, {NewHeader(), NewHeader(), NewHeader()}, 0);
    }
    {
        SCOPED_TRACE("send actor: crowded above 4");
        // New endpoints are needed because ReleaseAll ended the send sides of the first three.
        RunCrowdedRing<4>(&f_, {NewHeader(), NewHeader(), NewHeader()}, 3);
    }
}

TEST_F(ActorSidesTest, IdleSendSideComesBackWithTheNextMessage) {
    TxSide<false, false, false, ScriptedSocket, 4> tx(&f_.drive, f_.actor.job_queue, kLists,
                                                      "active0", "active1");
    EndpointHeader* h = NewHeader();
    // With no resident time, a single ResidentStage call is enough to park the side.
    h->tx_min_resident_micro.store(0);
    HandTx(h);
    tx.JobStage();
    tx.HotStage();
    for (int i = 0; i < 96; ++i) tx.ActiveStage();
    ASSERT_EQ(tx.resident_count(), 1u);
    tx.ResidentStage();
    EXPECT_EQ(tx.resident_count(), 0u);
    EXPECT_EQ(h->tx_status.load(), kTxIdle);
    EXPECT_EQ(h->tx_registering.load(), 0);

    Queue(h, "wake up");  // the sender hands it back
    EXPECT_EQ(h->tx_status.load(), kTxActive);
    // There is no HandTx here: SendMsgBlock found the side idle and queued the job itself.
    // JobStage already writes the message, before any HotStage.
    tx.JobStage();
    EXPECT_EQ(SocketOf(h)->written, "wake up");
    EXPECT_EQ(tx.ring_count(), 1u);
}

TEST_F(ActorSidesTest, FullSocketHandsTheSendSideToItsPollThread) {
    TxSide<false, false, false, ScriptedSocket, 4> tx(&f_.drive, f_.actor.job_queue, kLists,
                                                      "active0", "active1");
    EndpointHeader* h = NewHeader();
    // The side starts out as active, so the kTxBlock seen below is a change made by the stage.
    h->tx_status.store(kTxActive);
    Queue(h, "blocked");
    // A negative entry makes the write fail with that error, while a positive one limits the bytes
    // taken.
    SocketOf(h)->write_limits = {-EAGAIN};
    HandTx(h);
    tx.JobStage();
    EXPECT_EQ(h->tx_status.load(), kTxBlock);
    EXPECT_EQ(h->tx_dispatch_count.load(), 1u);
    EXPECT_EQ(tx.ring_count() + tx.active_count(), 0u);
    // The blocked side was handed to this epoll set, so its socket is taken out before the fixture
    // goes away.
    f_.drive.tx_poller->EPollDel(h->socket);
}

TEST_F(ActorSidesTest, DisabledSidesAreReleased) {
    TxSide<false, false, false, ScriptedSocket, 4> tx(&f_.drive, f_.actor.job_queue, kLists,
                                                      "active0", "active1");
    RxSide<false, false, ScriptedSocket> rx(&f_.drive, rx_jobs_.get(), &arena_, kLists, "active0",
                                            "active1");
    EndpointHeader* h = NewHeader();
    HandTx(h);
    rx_jobs_->Push(h);
    tx.JobStage();
    rx.JobStage();
    tx.HotStage();
    rx.HotStage();
    // The flags are cleared while both sides sit in their active lists; the next poll there
    // notices it and releases them.
    h->tx_enabled.store(0);
    h->rx_enabled.store(0);
    tx.ActiveStage();
    rx.ActiveStage();
    EXPECT_EQ(h->tx_status.load(), kTxRelease);
    EXPECT_TRUE(h->tx_queue->closed());
    EXPECT_EQ(h->rx_status.load(), kRxRelease);
    EXPECT_EQ(tx.active_count() + rx.active_count(), 0u);
}

TEST_F(ActorSidesTest, EndOfTheLoopReleasesEveryList) {
    TxSide<false, false, false, ScriptedSocket, 4> tx(&f_.drive, f_.actor.job_queue, kLists,
                                                      "active0", "active1");
    RxSide<false, false, ScriptedSocket> rx(&f_.drive, rx_jobs_.get(), &arena_, kLists, "active0",
                                            "active1");
    // The endpoints are placed one after another, the one that must get furthest first. A stage
    // call works on its whole list, so hs[0] has to be resident before hs[1] enters, or the 96
    // polls would carry both along.
    std::vector<EndpointHeader*> hs = {NewHeader(), NewHeader(), NewHeader(), NewHeader()};
    // Resident, active, ring and job queue, on both sides.
    HandTx(hs[0]);
    rx_jobs_->Push(hs[0]);
    tx.JobStage();
    rx.JobStage();
    tx.HotStage();
    rx.HotStage();
    for (int i = 0; i < 96; ++i) {
        tx.ActiveStage();
        rx.ActiveStage();
    }
    // One HotStage without data moves hs[1] to the active list, and no ActiveStage follows to take
    // it further.
    HandTx(hs[1]);
    rx_jobs_->Push(hs[1]);
    tx.JobStage();
    rx.JobStage();
    tx.HotStage();
    rx.HotStage();
    // JobStage alone leaves hs[2] in the ring.
    HandTx(hs[2]);
    rx_jobs_->Push(hs[2]);
    tx.JobStage();
    rx.JobStage();
    // No stage runs after this, so hs[3] is still waiting in the job queues, and ReleaseAll has to
    // empty those as well.
    HandTx(hs[3]);
    rx_jobs_->Push(hs[3]);
    // Only the send side's counts are checked here; the receive side went through the same calls.
    ASSERT_EQ(tx.resident_count(), 1u);
    ASSERT_EQ(tx.active_count(), 1u);
    ASSERT_EQ(tx.ring_count(), 1u);
    tx.ReleaseAll();
    rx.ReleaseAll();
    for (EndpointHeader* h : hs) {
        EXPECT_EQ(h->tx_status.load(), kTxRelease);
        EXPECT_TRUE(h->tx_queue->closed());
        EXPECT_EQ(h->rx_status.load(), kRxRelease);
    }
}

TEST_F(ActorSidesTest, DrivenStackKeepsQuietSidesWithTheActor) {
    RxSide<false, false, ReactorSocket> rx(&f_.drive, rx_jobs_.get(), &arena_, kLists, "rx-active0",
                                           "rx-active1");
    TxSide<false, false, false, ReactorSocket, 2> tx(&f_.drive, f_.actor.job_queue, kLists,
                                                     "tx-active0", "tx-active1");
    EndpointHeader* h = NewHeader<ReactorSocket>();
    h->rx_min_resident_micro.store(0);
    rx_jobs_->Push(h);
    rx.JobStage();
    rx.HotStage();
    for (int i = 0; i < 96; ++i) rx.ActiveStage();
    // The resident time is 0, so with a plain ScriptedSocket the first of these polls would
    // already have parked the side.
    for (int i = 0; i < 3; ++i) rx.ResidentStage();
    EXPECT_EQ(rx.resident_count(), 1u) << "silent, yet never parked";
    EXPECT_EQ(h->rx_dispatch_count.load(), 0u);

    Queue(h, "retry");
    // The script holds one refusal, so JobStage meets the full socket and the HotStage below
    // writes the message.
    SocketOf(h)->write_limits = {-EAGAIN};
    HandTx(h);
    tx.JobStage();
    EXPECT_EQ(tx.ring_count(), 1u) << "a full socket is tried again, not parked";
    EXPECT_EQ(h->tx_dispatch_count.load(), 0u);
    tx.HotStage();
    EXPECT_EQ(SocketOf(h)->written, "retry");
    tx.ReleaseAll();
    rx.ReleaseAll();
}

}  // namespace actor_sides_test
}  // namespace io_engine
}  // namespace tuk_impl
