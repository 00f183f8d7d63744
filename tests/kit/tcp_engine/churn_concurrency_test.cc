#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <thread>
#include <vector>

#include "kit/tcp_engine/control_actor.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "tests/kit/tcp_engine/live_engine.h"
#include "tests/support/heap_count.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace io_engine {
namespace churn_concurrency_test {

using test::AcceptScript;
using test::ListenOn;
using test::OpenFds;
using test::RecordingHandler;
using test::ResidentKiB;
using test::TestEngineProperty;
using test::UnusedPort;
using test::WaitFor;
using zor_test::HeapCount;

// The server's user: closes what its peers ended, counts refusals, times each close.
struct ServerEvents : EventHandler {
    void OnEvent(Endpoint* ep, Event* e) override {
        if (e->type() == Event::kNoEpResource) ++refused;
        if (e->level() == Event::kError) {
            ++ended;
            const auto begin = std::chrono::steady_clock::now();
            ep->Close(0);
            const auto took = std::chrono::steady_clock::now() - begin;
            std::lock_guard<std::mutex> lock(mutex);
            closes.push_back(std::chrono::duration_cast<std::chrono::microseconds>(took));
        }
    }
    // The time the `rank`th of every hundred closes stayed under (50: the median).
    std::chrono::microseconds CloseTime(size_t rank) {
        std::lock_guard<std::mutex> lock(mutex);
        if (closes.empty()) return {};
        std::vector<std::chrono::microseconds> sorted = closes;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, sorted.size() * rank / 100)];
    }
    std::atomic<int> refused{0};
    std::atomic<int> ended{0};
    std::mutex mutex;
    std::vector<std::chrono::microseconds> closes;
};

// One cycle of a plain client: connects, has one byte echoed (so the server accepted and
// served the connection), closes. Most closes reset the connection, which leaves no TIME_WAIT
// behind to use up the loopback's ports; every fourth ends it in order.
bool Cycle(uint16_t port, bool in_order) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char byte = 'x';
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                    send(fd, &byte, 1, MSG_NOSIGNAL) == 1 && recv(fd, &byte, 1, 0) == 1;
    if (!in_order) {
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    close(fd);
    return ok;
}

// Four threads connect and close again and again, each with at most one connection open, far
// below the server's capacity (1024, as where the engine once refused such a churn), and faster
// than the server tears connections down. The server accepts every one: a pending connection
// waits for the header of one being torn down rather than being refused. What the engine holds
// stays bounded while the cycles run and comes back when they end: close events trail the
// accepts by at most a few passes of the control thread (it takes up to 64 connections a pass);
// the descriptors are the clients' and those of connections not yet closed; the heap holds no
// more than those connections' buffers, and its own size again once every header is back. A
// close from the event callback takes microseconds: one that waits out a sleeping actor costs
// a millisecond each, which slows the whole churn down as a loaded machine would, so it is
// timed by itself.
//
// Counts rather than times where they can be, so the bounds hold on a loaded machine;
// 4 x 1000 cycles (a tenth under ThreadSanitizer) leak thousands of descriptors or tens of MiB
// where a connection keeps one or a buffer.
TEST(ChurnConcurrencyTest, ConnectCloseCyclesBelowCapacityAreNeverRefused) {
    constexpr int kThreads = 4;
    constexpr int kCycles = static_cast<int>(zor_test::StressCount(1000));
    constexpr unsigned kCapacity = 1024;
    constexpr uint64_t kMostBehind = 4 * 64;          // close events behind the accepts
    constexpr int kMostDescriptors = kThreads + kMostBehind + 8;  // beyond those before
    constexpr int64_t kMostHeapGrowth = 64 << 20;     // bytes beyond those before, at the peak
    constexpr int64_t kMostHeapKept = 8 << 20;        // and once every header is back
    // A close from the event callback: microseconds, however many actors sleep meanwhile.
    constexpr std::chrono::microseconds kMedianClose(100);
    RecordingHandler echo;
    echo.body = [](Message* m) {
        m->ReplyBlock(m);
        return 0;
    };
    AcceptScript accept;
    accept.body = [&](Endpoint*, Property& p) {
        p.SetValue("MessageHandler", static_cast<void*>(&echo));
    };
    ServerEvents server_events;
    Property p = TestEngineProperty();
    p.SetValue("MaxConnections", kCapacity);
    p.SetValue("UseDuplexIOActor", true);
    TcpEngineImpl server;
    ASSERT_EQ(server.Init(p), 0);
    const uint16_t port = UnusedPort();
    ASSERT_NE(server.ToAccept(ListenOn(port, &accept, &server_events)), nullptr);
    ControlActor* control = server.drive_engine->control_actor;

    // One cycle first: what the engine makes at its first connection counts as before.
    ASSERT_TRUE(Cycle(port, true));
    ASSERT_TRUE(WaitFor([&] {
        return server_events.ended.load() == 1 &&
               server.free_header_queue->Size() == server.capacity;
    }));
    std::atomic<bool> done{false};
    const int fds_before = OpenFds();
    const long kib_before = ResidentKiB();
    const int64_t heap_before = HeapCount::LiveBytes();
    int peak_fds = fds_before;
    long peak_kib = kib_before;
    int64_t peak_heap = heap_before;
    uint32_t peak_headers = 0;
    uint64_t peak_lag = 0;
    std::thread monitor([&] {
        while (!done) {
            peak_fds = std::max(peak_fds, OpenFds());
            peak_kib = std::max(peak_kib, ResidentKiB());
            peak_heap = std::max(peak_heap, HeapCount::LiveBytes());
            peak_headers = std::max<uint32_t>(
                peak_headers,
                server.capacity - static_cast<uint32_t>(server.free_header_queue->Size()));
            const uint64_t accepted = control->accepted_count.load();
            const uint64_t ended = static_cast<uint64_t>(server_events.ended.load());
            peak_lag = std::max<uint64_t>(peak_lag, accepted > ended ? accepted - ended : 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int c = 0; c < kCycles; ++c) failed += Cycle(port, c % 4 == 0) ? 0 : 1;
        });
    }
    for (auto& t : threads) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(WaitFor([&] { return server.free_header_queue->Size() == server.capacity; },
                        std::chrono::milliseconds(10000)))
        << "every header comes back";
    done = true;
    monitor.join();
    const int fds_after = OpenFds();
    const int64_t heap_after = HeapCount::LiveBytes();
    printf(
        "%d cycles in %.2f s: refused %d; descriptors %d before, peak %d, %d after; server "
        "headers in use at most %u of %u; close events at most %lu behind the accepts; heap "
        "%ld KiB before, peak %ld, %ld after; resident memory %ld KiB before, peak %ld, %ld after; a close "
        "from the event callback took %ld us (median), %ld us (90th percentile)\n",
        kThreads * kCycles, seconds, server_events.refused.load(), fds_before, peak_fds, fds_after,
        peak_headers, server.capacity, static_cast<unsigned long>(peak_lag),
        static_cast<long>(heap_before >> 10), static_cast<long>(peak_heap >> 10),
        static_cast<long>(heap_after >> 10), kib_before,
        peak_kib, ResidentKiB(), static_cast<long>(server_events.CloseTime(50).count()),
        static_cast<long>(server_events.CloseTime(90).count()));
    EXPECT_EQ(server_events.refused.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(control->accepted_count.load(), static_cast<uint64_t>(kThreads * kCycles + 1));
    EXPECT_EQ(server_events.ended.load(), kThreads * kCycles + 1);
    EXPECT_LE(peak_lag, kMostBehind);
    EXPECT_LE(peak_headers, kMostBehind + kThreads);
    EXPECT_LE(peak_fds - fds_before, kMostDescriptors);
    EXPECT_LE(fds_after, fds_before) << "every descriptor comes back";
    // The sanitizer runtime counts the heap exactly: resident memory also holds the freed
    // blocks it keeps back to catch late uses (hundreds of MiB over this many connections).
    if (heap_before >= 0) {
        EXPECT_LE(peak_heap - heap_before, kMostHeapGrowth);
        EXPECT_LE(heap_after - heap_before, kMostHeapKept);
    }
    EXPECT_LE(server_events.CloseTime(50).count(), zor_test::Scaled(kMedianClose).count());
    RecordProperty("peak_fds", peak_fds - fds_before);
    RecordProperty("peak_headers", static_cast<int>(peak_headers));
    RecordProperty("peak_close_lag", static_cast<int>(peak_lag));
    RecordProperty("peak_heap_growth_kib", static_cast<int>((peak_heap - heap_before) >> 10));
    RecordProperty("peak_rss_growth_kib", static_cast<int>(peak_kib - kib_before));
    server.Exit();
}

}  // namespace churn_concurrency_test
}  // namespace io_engine
}  // namespace tuk_impl
