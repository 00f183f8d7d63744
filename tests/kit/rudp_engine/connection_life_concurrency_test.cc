// Several application threads on one engine, each connecting, sending and closing at once,
// over and over: every message arrives, and the records of closed connections serve the next
// ones. A flood of connect requests nobody completes, while a client connects and talks: the
// client gets in, the flood costs bounded memory and the application never hears of it.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/loopback_engines.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/heap_count.h"
#include "tests/support/rudp_frames.h"
#include "tests/support/udp_peer.h"

namespace tuk_impl {
namespace rudp {
namespace connection_life_concurrency_test {

using testing::ConnectTo;
using testing::EnginePtr;
using testing::HalfOpenCount;
using testing::Impl;
using testing::OfType;
using testing::RecordingHandler;
using testing::ScaledMs;
using testing::StartEngine;
namespace frames = zor_test::rudp;

constexpr int kEndOfStream = 0, kHeartbeatTimeout = 2, kEpClosed = 3;

// A close waits for acknowledgements up to the heartbeat timeout, a connect tries this often:
// far above the stalls of a loaded machine.
void Patient(Property& p) {
    p.SetValue("HeartbeatTimeoutMicro", static_cast<unsigned long>(ScaledMs(10000)) * 1000);
    p.SetValue("ReconnectTimes", 40);
}

TEST(ConnectionLifeConcurrencyTest, ThreadsThatSendThenCloseLoseNothing) {
    RecordingHandler server_h, client_h;
    EnginePtr server = StartEngine(server_h, true, Patient);
    EnginePtr client = StartEngine(client_h, false, Patient);
    ASSERT_TRUE(server && client);
    const uint16_t port = Impl(server)->ctrl_port_;
    constexpr int kThreads = 4, kEach = 25;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                EndpointImpl* ep = ConnectTo(client, port);
                ASSERT_NE(ep, nullptr);
                ASSERT_TRUE(client_h.WaitUntil(
                    [&] {
                        const auto all = client_h.connects();
                        return std::find(all.begin(), all.end(), ep) != all.end();
                    },
                    10000));
                const std::string m = std::to_string(t) + "/" + std::to_string(i);
                ASSERT_EQ(ep->send_msg(m.data(), static_cast<unsigned>(m.size())), 0);
                ep->Close(0);
            }
        });
    for (std::thread& t : threads) t.join();

    constexpr int kAll = kThreads * kEach;
    ASSERT_TRUE(server_h.WaitEvent(kEndOfStream, kAll, 30000)) << server_h.Count(kEndOfStream);
    std::multiset<std::string> received;
    for (const auto& m : server_h.messages()) received.insert(m.bytes);
    EXPECT_EQ(received.size(), static_cast<size_t>(kAll));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(received.count(std::to_string(t) + "/" + std::to_string(i)), 1u) << t << i;
    ASSERT_TRUE(client_h.WaitEvent(kEpClosed, kAll));
    ASSERT_TRUE(server_h.WaitEvent(kEpClosed, kAll));
    // Every record is free again, and the next connection takes one of them. (All of the
    // connections may have lived at once, a closed one living on for its close messages: none
    // need have been reused yet.)
    auto records = [](UdpEngineImpl* e) {
        e->LockLive();
        const size_t all = e->all_conns_.size(), free = e->free_conns_.size();
        e->UnlockLive();
        EXPECT_EQ(free, all);
        EXPECT_LE(all, static_cast<size_t>(kAll));
        return all;
    };
    const size_t client_records = records(Impl(client)), server_records = records(Impl(server));
    EndpointImpl* again = ConnectTo(client, port);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(server_h.WaitConnects(kAll + 1));
    again->Close(0);
    ASSERT_TRUE(client_h.WaitEvent(kEpClosed, kAll + 1));
    ASSERT_TRUE(server_h.WaitEvent(kEpClosed, kAll + 1));
    EXPECT_EQ(records(Impl(client)), client_records);
    EXPECT_EQ(records(Impl(server)), server_records);
}

// The connection ends while the receive thread delivers the frame it acknowledged, the
// handler held on a latch: the end of stream (and the connection's close) wait until OnMessage
// returned, the frame is delivered, and the connection is destroyed once the delivery is over,
// not at a later retry (the retry is a minute off). The peer closes (an engine, or a raw peer
// whose frame came before the connection was accepted: kept, then delivered), or the
// application closes, by itself or at the heartbeat timeout of a peer gone silent.
TEST(ConnectionLifeConcurrencyTest, TheEndOfStreamWaitsForTheFrameBeingDelivered) {
    enum class Ending { kEnginePeerCloses, kRawPeerCloses, kLocalClose, kSilenceThenClose };
    struct Case {
        Ending ending;
        const char* what;
        std::vector<int> events;
    };
    const Case cases[] = {
        {Ending::kEnginePeerCloses, "an engine peer closes", {kEndOfStream, kEpClosed}},
        {Ending::kRawPeerCloses, "a raw peer closes, its frame kept until accepted",
         {kEndOfStream, kEpClosed}},
        {Ending::kLocalClose, "the application closes", {kEpClosed}},
        {Ending::kSilenceThenClose, "a raw peer falls silent, the application closes",
         {kHeartbeatTimeout, kEpClosed}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const bool raw = k.ending == Ending::kRawPeerCloses || k.ending == Ending::kSilenceThenClose;
        RecordingHandler server_h, client_h;
        std::mutex latch_mutex;
        std::condition_variable latch_cv;
        bool latch_open = false;
        std::atomic<EndpointImpl*> delivering{nullptr};
        std::atomic<bool> returned{false}, ended_early{false};
        server_h.on_message = [&](EndpointImpl* ep, const char*, int) {
            delivering.store(ep);
            std::unique_lock<std::mutex> lock(latch_mutex);
            latch_cv.wait_for(lock, std::chrono::milliseconds(ScaledMs(30000)),
                              [&] { return latch_open; });
            returned.store(true);
        };
        server_h.on_event = [&](EndpointImpl* ep, int type) {
            if ((type == kEndOfStream || type == kEpClosed) && !returned.load())
                ended_early.store(true);
            if (type == kHeartbeatTimeout) ep->Close(0);
        };
        EnginePtr server = StartEngine(server_h, true, [&](Property& p) {
            Patient(p);
            p.SetValue("DeleteTimeoutMicro", static_cast<unsigned long>(ScaledMs(60000)) * 1000);
            if (k.ending == Ending::kSilenceThenClose)
                p.SetValue("HeartbeatTimeoutMicro", static_cast<unsigned long>(ScaledMs(300)) * 1000);
        });
        ASSERT_TRUE(server);
        UdpEngineImpl* e = Impl(server);
        EnginePtr client;
        zor_test::UdpPeer ctrl, data;
        // Gone before the engines, whatever fails: their receive threads are not left held.
        struct Opener {
            std::mutex& m;
            std::condition_variable& cv;
            bool& open;
            void Open() {
                {
                    std::lock_guard<std::mutex> lock(m);
                    open = true;
                }
                cv.notify_all();
            }
            ~Opener() { Open(); }
        } opener{latch_mutex, latch_cv, latch_open};
        if (raw) {
            const uint32_t loopback = inet_addr("127.0.0.1");
            ctrl.SendTo(e->ctrl_port_, frames::SyncFrame(7, loopback, htons(data.port())));
            auto answer = ctrl.ReceiveMatching(OfType(frames::kSyncAck), ScaledMs(2000));
            ASSERT_TRUE(answer);
            const uint64_t id = frames::GetU64(answer->bytes, 16);
            // Completes the handshake: kept, acknowledged and delivered once accepted.
            data.SendTo(e->data_port_, frames::DataFrame(id, 0, 1, "last"));
            ASSERT_TRUE(ctrl.ReceiveMatching(OfType(frames::kAck), ScaledMs(5000)));
            if (k.ending == Ending::kRawPeerCloses)
                ctrl.SendTo(e->ctrl_port_, frames::CloseFrame(id));
        } else {
            client = StartEngine(client_h, false, Patient);
            ASSERT_TRUE(client);
            EndpointImpl* ep = ConnectTo(client, e->ctrl_port_);
            ASSERT_NE(ep, nullptr);
            ASSERT_TRUE(client_h.WaitConnects(1));
            ASSERT_EQ(ep->send_msg("last", 4), 0);
            // Sent once the frame is acknowledged, which comes before its delivery.
            if (k.ending == Ending::kEnginePeerCloses) ep->Close(0);
        }
        ASSERT_TRUE(testing::Eventually([&] { return delivering.load() != nullptr; }, 10000));
        if (k.ending == Ending::kLocalClose) delivering.load()->Close(0);
        // The close was taken (the peer's message, or the last step of ours) while the handler
        // still holds the frame.
        const bool peer_closes =
            k.ending == Ending::kEnginePeerCloses || k.ending == Ending::kRawPeerCloses;
        ASSERT_TRUE(testing::Eventually(
            [&] {
                return peer_closes ? Read(e->process_close_nr) >= 1
                                   : Read(e->process_close_timer_nr) >= e->close_times_;
            },
            10000));
        EXPECT_FALSE(returned.load());
        EXPECT_EQ(server_h.Count(kEndOfStream), 0);
        EXPECT_EQ(server_h.Count(kEpClosed), 0);
        // Held by the receive thread alone (and this look), the ack thread done with its ack:
        // what the destruction waits for is the delivery, not a retry.
        ASSERT_TRUE(testing::Eventually(
            [&] {
                Connection* c = e->FindConnection(delivering.load()->conn_id);
                if (!c) return false;
                const bool alone = c->ref_count.load() == 2;
                UdpEngineImpl::ReleaseConnection(c);
                return alone;
            },
            10000));
        opener.Open();
        ASSERT_TRUE(server_h.WaitEvent(kEpClosed));
        EXPECT_FALSE(ended_early.load());
        const auto messages = server_h.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].bytes, "last");
        std::vector<int> types;
        for (const auto& ev : server_h.events()) {
            types.push_back(ev.type);
            EXPECT_EQ(ev.ep, delivering.load());
        }
        EXPECT_EQ(types, k.events);
        EXPECT_EQ(testing::LiveConnections(e), 0u);
    }
}

// Raw peers whose heartbeat and first data frames (every other peer: lite frames) leave
// together: the manager thread (by the heartbeat) and the receive thread (by a frame) race to
// complete each handshake. One of them makes the connection, once; the application (or, for
// lite frames, a test peer's observer) hears of it once and gets the frames in order.
TEST(ConnectionLifeConcurrencyTest, AHeartbeatAndFramesRacingCompleteAHandshakeOnce) {
    RecordingHandler h;
    // Heartbeats to the peers only now and then: they would crowd the answers out of the raw
    // peer's socket.
    EnginePtr server = StartEngine(
        h, true,
        [](Property& p) {
            Patient(p);
            p.SetValue("HeartbeatInvMicro", 1000000UL);
        },
        true);
    ASSERT_TRUE(server);
    UdpEngineImpl* e = Impl(server);
    const uint32_t loopback = inet_addr("127.0.0.1");
    constexpr uint64_t kPeers = 40;
    zor_test::UdpPeer ctrl, data;
    std::vector<uint64_t> ids;
    for (uint64_t peer_id = 1; peer_id <= kPeers; ++peer_id) {
        ctrl.SendTo(e->ctrl_port_, frames::SyncFrame(peer_id, loopback, htons(data.port())));
        auto answer = ctrl.ReceiveMatching(OfType(frames::kSyncAck), ScaledMs(2000));
        ASSERT_TRUE(answer) << peer_id;
        const uint64_t id = frames::GetU64(answer->bytes, 16);
        ids.push_back(id);
        std::thread beat([&] { ctrl.SendTo(e->ctrl_port_, frames::HeartbeatFrame(id, peer_id)); });
        for (uint32_t seq = 1; seq <= 3; ++seq)
            data.SendTo(e->data_port_, peer_id % 2
                                           ? frames::LiteFrame(id, seq, std::to_string(seq))
                                           : frames::DataFrame(id, 0, seq, std::to_string(seq)));
        beat.join();
    }
    ASSERT_TRUE(h.WaitConnects(kPeers));
    ASSERT_TRUE(h.WaitUntil([&] { return h.message_count() == 3 * kPeers; }, 10000))
        << h.message_count();
    const auto connects = h.connects();
    EXPECT_EQ(connects.size(), kPeers);
    for (size_t i = 0; i < ids.size(); ++i) {
        auto ep = std::find_if(connects.begin(), connects.end(),
                               [&](EndpointImpl* c) { return c->EndpointId() == ids[i]; });
        ASSERT_NE(ep, connects.end()) << i;
        std::vector<std::string> got;
        for (const auto& m : h.messages())
            if (m.ep == *ep) {
                got.push_back(m.bytes);
                EXPECT_EQ(m.lite, i % 2 == 0) << i;  // peer ids count from 1
            }
        EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "3"})) << i;
    }
    EXPECT_EQ(HalfOpenCount(e), 0u);
    EXPECT_EQ(testing::LiveConnections(e), kPeers);
}

TEST(ConnectionLifeConcurrencyTest, AHandshakeFloodCostsBoundedMemoryAndLetsAClientIn) {
    RecordingHandler server_h, client_h;
    // The server's application echoes every message.
    server_h.on_message = [](EndpointImpl* ep, const char* data, int len) {
        EXPECT_EQ(ep->send_msg(data, static_cast<unsigned>(len)), 0);
    };
    // Patient: no handshake times out during the test, so the half-open table stays full. A
    // receive buffer that takes the client's acks and the flood's requests at once.
    EnginePtr server = StartEngine(server_h, true, [](Property& p) {
        Patient(p);
        p.SetValue("RxRingBufferNum", 512u);
    });
    EnginePtr client = StartEngine(client_h, false, Patient);
    ASSERT_TRUE(server && client);
    UdpEngineImpl* e = Impl(server);
    const uint16_t port = e->ctrl_port_;
    const uint32_t cap = e->half_open_.capacity();
    ASSERT_EQ(cap, kDefaultMaxHalfOpenConnNum);
    constexpr uint64_t kSpoofed = 20000;
    constexpr int kMessages = 200;
    constexpr int64_t kHeapBound = int64_t{16} << 20;
    const uint32_t loopback = inet_addr("127.0.0.1");

    const int64_t heap_before = zor_test::HeapCount::LiveBytes();
    auto heap_growth = [&] { return zor_test::HeapCount::LiveBytes() - heap_before; };
    std::atomic<uint64_t> sent{0};
    std::atomic<uint32_t> most_half_open{0};
    std::atomic<bool> heap_exceeded{false}, flood_over{false}, talked{false};
    uint64_t answered = 0;
    int64_t heap_at_half = 0, heap_at_end = 0;
    // Connect requests with ids 1 to kSpoofed from one socket that never completes them, as
    // fast as the server answers and a few dozen ahead, so that the kernel drops none.
    std::thread flood([&] {
        zor_test::UdpPeer spoofer;
        for (uint64_t id = 1; id <= kSpoofed; ++id) {
            spoofer.SendTo(port, frames::SyncFrame(id, loopback, htons(9)));
            sent.store(id);
            while (id - answered > 32 &&
                   spoofer.ReceiveMatching(OfType(frames::kSyncAck), ScaledMs(2000)))
                ++answered;
            if (id % 256 == 0) {
                most_half_open.store(std::max(most_half_open.load(), HalfOpenCount(e)));
                // Stops early rather than take gigabytes from the machine.
                if (heap_before >= 0 && heap_growth() > kHeapBound) {
                    heap_exceeded.store(true);
                    break;
                }
            }
            // The second half measures the flood alone: the client's connection, made during
            // the first, is whole by then.
            if (id == kSpoofed / 2) {
                testing::Eventually([&] { return talked.load(); }, 30000);
                heap_at_half = heap_growth();
            }
        }
        while (answered < sent.load() &&
               spoofer.ReceiveMatching(OfType(frames::kSyncAck), ScaledMs(2000)))
            ++answered;
        heap_at_end = heap_growth();
        flood_over.store(true);
    });
    struct Joiner {
        std::thread& t;
        std::atomic<bool>& talked;
        ~Joiner() {
            talked.store(true);
            t.join();
        }
    } joiner{flood, talked};

    // Once the table is full and dropping, a client connects; should its handshake be among
    // the dropped, it closes and tries again.
    std::vector<EndpointImpl*> tried;
    EndpointImpl* ep = nullptr;
    auto accepted = [&](EndpointImpl* mine) {
        for (EndpointImpl* theirs : server_h.connects())
            if (theirs->peer_conn_id == mine->conn_id) return true;
        return false;
    };
    ASSERT_TRUE(testing::Eventually([&] { return sent.load() >= 2 * cap || flood_over; }, 20000));
    ASSERT_FALSE(heap_exceeded.load())
        << "heap growth above " << kHeapBound << " after " << sent.load() << " requests";
    for (int attempt = 0; attempt < 5 && !ep; ++attempt) {
        EndpointImpl* next = ConnectTo(client, port);
        ASSERT_NE(next, nullptr);
        tried.push_back(next);
        if (server_h.WaitUntil([&] { return accepted(next); }, 3000))
            ep = next;
        else
            next->Close(1);
    }
    ASSERT_NE(ep, nullptr) << "the client never got in";
    ASSERT_TRUE(client_h.WaitUntil([&] {
        const auto all = client_h.connects();
        return std::find(all.begin(), all.end(), ep) != all.end();
    }));
    for (int i = 0; i < kMessages; ++i) {
        const std::string m = "m" + std::to_string(i);
        ASSERT_EQ(ep->send_msg(m.data(), static_cast<unsigned>(m.size())), 0) << i;
    }
    const bool echoed = client_h.WaitUntil(
        [&] { return client_h.message_count() >= static_cast<size_t>(kMessages); }, 10000);
    const uint64_t sent_while_talking = sent.load();
    talked.store(true);
    ASSERT_TRUE(testing::Eventually([&] { return flood_over.load(); }, 60000));
    std::cout << "spoofed requests sent " << sent.load() << ", answered " << answered
              << ", the client's exchange done after " << sent_while_talking
              << "; heap growth at half " << heap_at_half << ", at the end " << heap_at_end
              << " bytes; half-open handshakes dropped " << Read(e->half_open_drop_nr_) << "\n";

    // The exchange is intact: every message back, in order.
    ASSERT_TRUE(echoed) << client_h.message_count();
    const auto back = client_h.messages();
    ASSERT_EQ(back.size(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        EXPECT_EQ(back[i].ep, ep);
        EXPECT_EQ(back[i].bytes, "m" + std::to_string(i)) << i;
    }
    // The server's application saw the client's connections only.
    const auto seen = server_h.connects();
    for (EndpointImpl* theirs : seen)
        EXPECT_TRUE(std::any_of(tried.begin(), tried.end(), [&](EndpointImpl* mine) {
            return mine->conn_id == theirs->peer_conn_id;
        })) << theirs->peer_conn_id;
    for (const auto& ev : server_h.events())
        EXPECT_EQ(std::count(seen.begin(), seen.end(), ev.ep), 1);
    // Every request was answered (but a few the kernel may drop when the engine's threads
    // wait for a CPU); the table filled up and never held more than its cap.
    EXPECT_FALSE(heap_exceeded.load())
        << "heap growth above " << kHeapBound << " after " << sent.load() << " requests";
    EXPECT_EQ(sent.load(), kSpoofed);
    EXPECT_GE(answered, kSpoofed - kSpoofed / 100);
    EXPECT_LE(most_half_open.load(), cap);
    EXPECT_EQ(HalfOpenCount(e), cap);
    e->LockHalfOpen();
    EXPECT_EQ(e->half_open_.high_water(), cap);
    e->UnlockHalfOpen();
    EXPECT_GE(Read(e->half_open_drop_nr_), answered - cap);
    if (heap_before >= 0) {
        // What the client's connection holds on both sides, a little over 1 MiB each; the
        // second half of the flood costs nothing more than the first.
        EXPECT_LT(heap_at_end, kHeapBound);
        EXPECT_LT(heap_at_end - heap_at_half, int64_t{1} << 20);
    }
}

}  // namespace connection_life_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
