/*
 * Drives one endpoint object's public calls directly, with the test playing the part of the
 * threads behind it. A send lands in the header's transmit queue, a hand-over in the actor's job
 * queue and a close in the control actor's delete queue. The tests read those queues through the
 * fixture's Take methods, then finish a close themselves with DestroyEndpoint. Tests that need
 * real bytes connect the endpoint's socket to a LoopbackPeer first. Result codes run through all
 * of it: 0 means queued, 1 means the queue is closed, 5 means it is full.
 */
#include "kit/tcp_engine/endpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kit/tcp_engine/endpoint_handler.h"
#include "kit/tcp_engine/endpoint_register.h"
#include "kit/tcp_engine/error_info.h"
#include "kit/tcp_engine/verbs/endpoint.h"
#include "tests/kit/tcp_engine/engine_fixture.h"

namespace tuk_impl {
namespace io_engine {
namespace endpoint_test {

using test::EngineFixture;
using test::LoopbackPeer;

// Each test gets its own fixture, so queues, headers and recorded events start empty. Endpoints a
// test leaves open are freed by the fixture's destructor.
class EndpointTest : public ::testing::Test {
protected:
    // EXPECT rather than ASSERT, since an ASSERT cannot leave a function that returns a value.
    // After a failure the caller therefore goes on with a null pointer.
    TcpEndpoint* NewEndpoint(Property p = EngineFixture::ConnectProperty()) {
        TcpEndpoint* ep = f_.NewEndpoint(p);
        EXPECT_NE(ep, nullptr) << GetErrorInfo();
        return ep;
    }
    // Fills the queue to its last slot with fresh messages.
    static void Fill(TcpEndpoint* ep) {
        // The loop ends because nothing here drains the queue. It compares with count(), the real
        // capacity, not with the size a property asked for. A failing ASSERT leaves only Fill, not
        // the test that called it.
        TxMessageQueue* q = ep->hdr()->tx_queue;
        while (q->Size() < q->count()) ASSERT_EQ(ep->SendMsgUnblock(ep->NewMessage(8)), 0);
    }

    EngineFixture f_;
};

// The order gives the number printed in the trace of a failing case: kBlock is 0, kUnblockUnsafe
// is 3.
enum class Variant { kBlock, kUnblock, kBlockUnsafe, kUnblockUnsafe };

int Send(Endpoint* ep, Variant v, Message* m) {
    switch (v) {
        case Variant::kBlock:
            return ep->SendMsgBlock(m);
        case Variant::kUnblock:
            return ep->SendMsgUnblock(m);
        case Variant::kBlockUnsafe:
            return ep->SendMsgBlockUnsafe(m);
        case Variant::kUnblockUnsafe:
            return ep->SendMsgUnblockUnsafe(m);
    }
    // No expected result is -1, so a value outside the enum fails the comparison at the caller.
    return -1;
}

// The four send variants against an open or closed queue with or without a free slot. A
// closed queue refuses even with room: a message queued there would never leave. The
// blocking variants on a full open queue wait for the actor to take one.
TEST_F(EndpointTest, SendVariantsByQueueState) {
    struct Case {
        Variant variant;
        bool closed, full;
        int result;
    };
    // Closed wins over full: kUnblock on a full queue gives 5, but on a full and closed one it
    // gives 1. The blocking variants have no 5, as they wait instead.
    const std::vector<Case> cases = {
        {Variant::kBlock, false, false, 0},         {Variant::kBlock, true, false, 1},
        {Variant::kBlock, false, true, 0},          {Variant::kBlock, true, true, 1},
        {Variant::kUnblock, false, false, 0},       {Variant::kUnblock, true, false, 1},
        {Variant::kUnblock, false, true, 5},        {Variant::kUnblock, true, true, 1},
        {Variant::kBlockUnsafe, false, false, 0},   {Variant::kBlockUnsafe, true, false, 1},
        {Variant::kBlockUnsafe, false, true, 0},    {Variant::kBlockUnsafe, true, true, 1},
        {Variant::kUnblockUnsafe, false, false, 0}, {Variant::kUnblockUnsafe, true, false, 1},
        {Variant::kUnblockUnsafe, false, true, 5},  {Variant::kUnblockUnsafe, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.variant)) +
                     (c.closed ? " closed" : " open") + (c.full ? " full" : " free"));
        Property p = EngineFixture::ConnectProperty();
        p.SetValue("TxMessageQueueSize", 256);
        TcpEndpoint* ep = NewEndpoint(p);
        TxMessageQueue* q = ep->hdr()->tx_queue;
        if (c.full) Fill(ep);
        // Only the queue is closed, not the endpoint, so a result of 1 comes from the queue's own
        // flag.
        if (c.closed) q->set_closed(true);
        const uint64_t before = q->Size();
        std::thread actor;
        // True just for the two blocking variants on a full open queue. Without a thread taking a
        // message, those sends would wait forever.
        if (c.full && !c.closed && c.result == 0) {
            actor = std::thread([q] {
                // Gives the send time to find the queue full. The result does not depend on it: if
                // the pop came first, the send would still return 0 and the size would end the
                // same.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                Message* m = nullptr;
                while (q->Pop(&m) != TxMessageQueue::kOk) std::this_thread::yield();
                MessageImpl::DeleteMessage(m);
            });
        }
        Message* m = ep->NewMessage(16);
        EXPECT_EQ(Send(ep, c.variant, m), c.result);
        if (actor.joinable()) actor.join();
        if (c.result == 0) {
            // Reading m after a successful send is possible only because it is still queued: the
            // actor took a single message, and older ones stood ahead of m.
            EXPECT_EQ(m->owner, reinterpret_cast<uintptr_t>(ep));
            // On a full queue one message left and one came in, so the size is unchanged. With a
            // free slot it grows by one.
            EXPECT_EQ(q->Size(), c.full ? before : before + 1);
        } else {
            EXPECT_EQ(q->Size(), before);
            ep->DeleteMessage(m);  // still the caller's
        }
        // Returns the header to the free queue. Otherwise each of the sixteen cases would use up
        // another one.
        f_.DestroyEndpoint(ep);
    }
}

// A side that is kTxInit only queues. Once it is kTxIdle, the first send turns it kTxActive and
// pushes the header as a job; the three sends after it find it active and push nothing, so the job
// queue holds the header once.
TEST_F(EndpointTest, FirstSenderToAnIdleSideHandsItToTheActor) {
    TcpEndpoint* ep = NewEndpoint();
    EndpointHeader* h = ep->hdr();
    ASSERT_EQ(ep->SendMsgBlock(ep->NewMessage(4)), 0);
    EXPECT_EQ(h->tx_status.load(), kTxInit);  // not yet with an actor: nothing to hand over
    EXPECT_TRUE(f_.TakeJobs().empty());

    f_.MakeIdle(h);
    f_.actor.wait_word.store(1);  // asleep: the hand-over wakes it (nobody waits here)
    for (Variant v :
         {Variant::kBlock, Variant::kUnblock, Variant::kBlockUnsafe, Variant::kUnblockUnsafe}) {
        ASSERT_EQ(Send(ep, v, ep->NewMessage(4)), 0);
    }
    EXPECT_EQ(h->tx_status.load(), kTxActive);
    EXPECT_EQ(f_.TakeJobs(), std::vector<EndpointHeader*>{h});  // once, by the first sender
}

TEST_F(EndpointTest, RecycledHandleRefusesEverySend) {
    TcpEndpoint* ep = NewEndpoint();
    ep->Close(0);
    ASSERT_EQ(f_.TakeDeletes(), std::vector<TcpEndpoint*>{ep});
    // The object must outlive this call, since ep is still used below. What changes is its header:
    // it now points at the engine's shared blank one, whose queue is closed.
    f_.DestroyEndpoint(ep);
    EXPECT_EQ(ep->hdr(), f_.engine.blank_header);
    EXPECT_EQ(ep->hdr()->state.load(), kRelease);
    Message* m = ep->NewMessage(8);  // the engine's pool, through the blank header
    // One message serves all four sends, because a refused send leaves it with the caller.
    for (Variant v :
         {Variant::kBlock, Variant::kUnblock, Variant::kBlockUnsafe, Variant::kUnblockUnsafe}) {
        EXPECT_EQ(Send(ep, v, m), 1);
    }
    ep->DeleteMessage(m);
    EXPECT_FALSE(ep->IsReady());
    EXPECT_EQ(ep->Recv(nullptr, 0), -1);
    EXPECT_EQ(ep->endpoint_id(), -1);
    ep->Close(0);  // already closed: nothing
    EXPECT_TRUE(f_.TakeDeletes().empty());
}

TEST_F(EndpointTest, FanOut) {
    TcpEndpoint* a = NewEndpoint();
    TcpEndpoint* b = NewEndpoint();
    Message* m = a->NewMessage(8);

    EXPECT_EQ(Endpoint::SendMsg({}, m), 0);  // nobody: the message stays as it was
    EXPECT_EQ(m->ref_count.load(), 1);

    b->hdr()->tx_queue->set_closed(true);
    // One refusal is enough for a result of 1, even though a took the message. The caller's
    // reference has passed to a's queue, so the test must not delete m. In the second fan-out
    // nobody takes the message, the result is 1 again, and there the test does delete it.
    EXPECT_EQ(Endpoint::SendMsg({a, b}, m), 1);
    EXPECT_EQ(m->ref_count.load(), 1);  // b's reference dropped; a's queue holds the other
    EXPECT_EQ(a->hdr()->tx_queue->Size(), 1u);

    Message* refused = a->NewMessage(8);
    a->hdr()->tx_queue->set_closed(true);
    EXPECT_EQ(Endpoint::SendMsg({a, b}, refused), 1);
    EXPECT_EQ(refused->ref_count.load(), 1);  // everyone refused: still the caller's
    a->DeleteMessage(refused);
    // Teardown releases the queued reference; ASan reports a leak or a double free.
}

TEST_F(EndpointTest, PendingMessagesOfThisObjectOnly) {
    Property p = EngineFixture::ConnectProperty();
    p.SetValue("IsSingleton", true);
    TcpEndpoint* first = NewEndpoint(p);
    TcpEndpoint* second;
    {
        // Duplicate puts a second endpoint object on the same header. It is called under the
        // header's mutex, the lock DestroyEndpoint also takes to change the list of endpoints.
        std::lock_guard<std::mutex> lock(first->hdr()->mutex);
        second = TcpEndpoint::Duplicate(first->hdr(), p, &f_.events, &f_.connects);
    }
    std::vector<Message*> mine;
    // The two objects take turns on one shared queue: messages 0, 2 and 4 are from first, 1, 3 and
    // 5 from second.
    for (int i = 0; i < 6; ++i) {
        TcpEndpoint* by = i % 2 ? second : first;
        Message* m = by->NewMessage(4);
        ASSERT_EQ(by->SendMsgBlock(m), 0);
        if (by == first) mine.push_back(m);
    }
    std::vector<Message*> offered;
    // The callback returns 0 to be offered the next message. Only the three sent through first
    // arrive, in the order they were sent.
    EXPECT_EQ(first->GetPendingMsg([&](Message* m) { return offered.push_back(m), 0; }), 0);
    EXPECT_EQ(offered, mine);
    EXPECT_EQ(first->hdr()->tx_queue->Size(), 6u);  // they stay queued

    int calls = 0;
    // A nonzero return stops the walk and becomes the result, so the third message of second is
    // never offered.
    EXPECT_EQ(second->GetPendingMsg([&](Message*) { return ++calls == 2 ? 42 : 0; }), 42);
    EXPECT_EQ(calls, 2);
}

TEST_F(EndpointTest, RecvOnlyInsideTheConnectCallback) {
    LoopbackPeer peer;
    TcpEndpoint* ep = NewEndpoint(EngineFixture::ConnectProperty(peer.port()));
    verbs::ITcpEndpoint* server = peer.Complete(ep->hdr());
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->Send("ping", 4), 4);
    std::string inside;
    // Runs inside OnConnect below, the one stage at which the user may read the socket directly.
    f_.connects.body = [&](Endpoint* e, Property&) {
        char buf[16];
        // The bytes may arrive late or in pieces, so it tries up to 200 times, a millisecond
        // apart.
        for (int i = 0; i < 200 && inside.size() < 4; ++i) {
            const ssize_t n = e->Recv(buf, sizeof buf);
            if (n > 0)
                inside.append(buf, static_cast<size_t>(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    ASSERT_EQ(ep->OnConnect(), 0);
    EXPECT_EQ(inside, "ping");
    EXPECT_EQ(ep->hdr()->rx_bytes.load(), 4u);
    char buf[4];
    EXPECT_EQ(ep->Recv(buf, sizeof buf), -1);  // a message handler is installed now
}

TEST_F(EndpointTest, RecvReportsEndOfStreamAndErrors) {
    LoopbackPeer peer;
    TcpEndpoint* ep = NewEndpoint(EngineFixture::ConnectProperty(peer.port()));
    verbs::ITcpEndpoint* server = peer.Complete(ep->hdr());
    ASSERT_NE(server, nullptr);
    char buf[8];
    EXPECT_EQ(ep->Recv(buf, sizeof buf), -1);  // nothing yet: would block, no event
    EXPECT_TRUE(f_.events.Take().empty());
    server->Close();
    ssize_t n = -1;
    // Recv gives -1 until the peer's close arrives, then 0. That 0 also has side effects, checked
    // below: one event, the state kEpShutdown and a closed transmit queue.
    for (int i = 0; i < 200 && n < 0; ++i) {
        n = ep->Recv(buf, sizeof buf);
        if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(n, 0);
    auto seen = f_.events.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].what, "end of stream");
    EXPECT_EQ(ep->state.load(), kEpShutdown);
    EXPECT_TRUE(ep->hdr()->tx_queue->closed());

    ep->hdr()->socket->Close();  // reads now fail with EBADF
    EXPECT_EQ(ep->Recv(buf, sizeof buf), -1);
    // A released receive side refuses as well, with the same -1.
    ep->hdr()->rx_status.store(kRxRelease);
    EXPECT_EQ(ep->Recv(buf, sizeof buf), -1);
}

TEST_F(EndpointTest, UpdatePropertyOnALiveEndpoint) {
    TcpEndpoint* ep = NewEndpoint();
    EndpointHeader* h = ep->hdr();
    h->heartbeat_timeout.store(5);
    struct Case {
        const char* milli;  // null: absent
        uint64_t micro;
    };
    // Milliseconds become microseconds: "500" gives 500000. Zero and an absent value both give
    // UINT64_MAX.
    for (const Case& c :
         std::vector<Case>{{"500", 500000}, {"0", UINT64_MAX}, {nullptr, UINT64_MAX}}) {
        SCOPED_TRACE(c.milli ? c.milli : "absent");
        // Reset for each row, so that a value left by the row before cannot pass for a result.
        h->heartbeat_timeout.store(5);
        Property p;
        if (c.milli) p.SetValue("HeartbeatTimeoutMilli", c.milli);
        EXPECT_EQ(ep->UpdateProperty(p), 0);
        EXPECT_EQ(h->heartbeat_timeout.load(), c.micro);
    }
    test::CountingMessageHandler handler;
    test::RecordingEventHandler events;
    Property p;
    p.SetValue("MessageHandler", &handler);
    p.SetValue("EventHandler", &events);
    p.SetValue("TxMinResidentMicro", 7u);
    // Text that is no number gives 1000 and does not make the update fail.
    p.SetValue("RxMinResidentMicro", "bad");
    p.SetValue("TcpNoDelay", true);
    EXPECT_EQ(ep->UpdateProperty(p), 0);
    EXPECT_EQ(h->message_handler.load(), &handler);
    EXPECT_EQ(ep->event_handler.load(), &events);
    EXPECT_EQ(h->tx_min_resident_micro.load(), 7u);
    EXPECT_EQ(h->rx_min_resident_micro.load(), 1000u);
    h->socket->Close();
    EXPECT_EQ(ep->UpdateProperty(p), 1);  // the socket refused the option
}

// The second Close must not queue the object again. The closing event is raised by
// DestroyEndpoint, not by Close: Close(1) has put the blank event handler in place by then, so
// nothing is recorded, while Close(0) leaves the user's handler to receive it.
TEST_F(EndpointTest, CloseOnceAndSilently) {
    TcpEndpoint* ep = NewEndpoint();
    ep->Close(1);
    ep->Close(1);
    EXPECT_EQ(ep->state.load(), kEpClosed);
    EXPECT_EQ(ep->event_handler.load(), f_.engine.blank_event_handler);
    EXPECT_EQ(ep->hdr()->message_handler.load(), f_.engine.blank_message_handler);
    EXPECT_TRUE(ep->hdr()->tx_queue->closed());
    EXPECT_EQ(f_.TakeDeletes(), std::vector<TcpEndpoint*>{ep});
    EXPECT_FALSE(ep->IsReady());
    f_.DestroyEndpoint(ep);
    EXPECT_TRUE(f_.events.Take().empty());  // no "endpoint is closed"

    TcpEndpoint* loud = NewEndpoint();
    loud->Close(0);
    f_.TakeDeletes();
    f_.DestroyEndpoint(loud);
    auto seen = f_.events.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].what, "endpoint is closed");
}

// Shutdown installs the blank message handler but queues no delete, so the object stays the user's
// to close. A second call returns the state it finds, kEpShutdown, instead of 0.
TEST_F(EndpointTest, ShutdownStopsCallbacksWithoutClosing) {
    TcpEndpoint* ep = NewEndpoint();
    ASSERT_EQ(ep->OnConnect(), 0);
    EXPECT_TRUE(ep->IsReady());
    EXPECT_EQ(ep->Shutdown(), 0);
    EXPECT_EQ(ep->state.load(), kEpShutdown);
    EXPECT_FALSE(ep->IsReady());
    EXPECT_EQ(ep->hdr()->message_handler.load(), f_.engine.blank_message_handler);
    EXPECT_EQ(ep->Shutdown(), kEpShutdown);
    EXPECT_TRUE(f_.TakeDeletes().empty());
}

TEST_F(EndpointTest, CountedHandleClosesAtTheLastCopy) {
    TcpEndpoint* ep = NewEndpoint();
    {
        EndpointHandler a(ep);
        {
            EndpointHandler b(a);
            EndpointHandler c = b;
            EXPECT_TRUE(c == a);
            EXPECT_TRUE(c == ep);
            // The count goes a 1, b 2, c 3, and stays 3 as the move takes over c's share. Leaving
            // the block drops it to 1, so the endpoint is still open.
            EndpointHandler moved(std::move(c));  // c drops nothing now
        }
        EXPECT_EQ(ep->state.load(), kEpConnecting);
    }
    EXPECT_EQ(ep->state.load(), kEpClosed);
    EXPECT_EQ(f_.TakeDeletes(), std::vector<TcpEndpoint*>{ep});

    TcpEndpoint* x = NewEndpoint();
    TcpEndpoint* y = NewEndpoint();
    {
        EndpointHandler h(x);
        h = y;  // drops x (closing it) and reuses the count cell
        EXPECT_EQ(x->state.load(), kEpClosed);
        EXPECT_TRUE(h != x);
        // A fresh count for x, unrelated to the one h had. Dropping it closes x a second time,
        // which must add no second entry to the delete queue.
        EndpointHandler other(x);
        // From here other and h share the count of y, which closes once, when both are gone.
        other = h;  // x again: already closed, nothing more
    }
    EXPECT_EQ(y->state.load(), kEpClosed);
    EXPECT_EQ(f_.TakeDeletes(), (std::vector<TcpEndpoint*>{x, y}));
}

TEST_F(EndpointTest, Accessors) {
    LoopbackPeer peer;
    TcpEndpoint* ep = NewEndpoint(EngineFixture::ConnectProperty(peer.port()));
    ASSERT_NE(peer.Complete(ep->hdr()), nullptr);
    Endpoint* e = ep;
    EXPECT_EQ(e->endpoint_id(), static_cast<verbs::TcpEndpointSk*>(ep->hdr()->socket)->fd());
    // The first object on a header has index 1.
    EXPECT_EQ(e->sub_index(), 1);
    EXPECT_FALSE(e->is_singleton());
    EXPECT_EQ(e->remote_ip(), "127.0.0.1");
    EXPECT_EQ(e->remote_port(), peer.port());
    EXPECT_EQ(e->local_ip(), "127.0.0.1");
    EXPECT_NE(e->local_port(), 0);
    int mine = 0, shared = 0;
    e->set_private_ctx(&mine);
    e->set_share_ctx(&shared);
    EXPECT_EQ(e->private_ctx(), &mine);
    EXPECT_EQ(e->share_ctx(), &shared);
    EXPECT_EQ(EndpointRegister::VerifyEndpoint(e), 0);
}

}  // namespace endpoint_test
}  // namespace io_engine
}  // namespace tuk_impl
