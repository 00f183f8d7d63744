#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "kit/tcp_engine/control_actor.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "tests/kit/tcp_engine/live_engine.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace io_engine {
namespace {

using test::AcceptScript;
using test::ListenOn;
using test::OpenFds;
using test::RecordingHandler;
using test::ResidentKiB;
using test::TestEngineProperty;
using test::UnusedPort;
using test::WaitFor;

// The server's user: closes what its peers ended, counts refusals.
struct ServerEvents : EventHandler {
    void OnEvent(Endpoint* ep, Event* e) override {
        if (e->type() == Event::kNoEpResource) ++refused;
        if (e->level() == Event::kError) {
            ++ended;
            ep->Close(0);
        }
    }
    std::atomic<int> refused{0};
    std::atomic<int> ended{0};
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

// Threads connect and close again and again, each with at most one connection open, far below
// the server's capacity, and faster than the server tears connections down. The server accepts
// every one: a pending connection waits for the header of one being torn down rather than
// being refused, and what the engine holds (headers, descriptors) comes back when the cycles
// end. The figures (descriptors, resident memory, headers in use, how far the close events
// lagged behind the accepts) are printed and recorded with the test's result.
TEST(ChurnConcurrencyTest, ConnectCloseCyclesBelowCapacityAreNeverRefused) {
    constexpr int kThreads = 4;
    constexpr int kCycles = static_cast<int>(zor_test::StressCount(1000));
    constexpr unsigned kCapacity = 64;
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

    std::atomic<bool> done{false};
    int peak_fds = 0;
    long peak_kib = 0;
    uint32_t peak_headers = 0;
    uint64_t peak_lag = 0;
    std::thread monitor([&] {
        while (!done) {
            peak_fds = std::max(peak_fds, OpenFds());
            peak_kib = std::max(peak_kib, ResidentKiB());
            peak_headers = std::max<uint32_t>(
                peak_headers,
                server.capacity - static_cast<uint32_t>(server.free_header_queue->Size()));
            const uint64_t accepted = control->accepted_count.load();
            const uint64_t ended = static_cast<uint64_t>(server_events.ended.load());
            peak_lag = std::max<uint64_t>(peak_lag, accepted > ended ? accepted - ended : 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int fds_before = OpenFds();
    const long kib_before = ResidentKiB();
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
    const long kib_after = ResidentKiB();
    EXPECT_EQ(server_events.refused.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(control->accepted_count.load(), static_cast<uint64_t>(kThreads * kCycles));
    EXPECT_EQ(server_events.ended.load(), kThreads * kCycles);
    printf(
        "%d cycles in %.2f s: refused %d; descriptors %d before, peak %d, %d after; server "
        "headers in use at most %u of %u; close events at most %lu behind the accepts; "
        "resident memory %ld KiB before, peak %ld, %ld after\n",
        kThreads * kCycles, seconds, server_events.refused.load(), fds_before, peak_fds, OpenFds(),
        peak_headers, server.capacity, static_cast<unsigned long>(peak_lag), kib_before, peak_kib,
        kib_after);
    RecordProperty("peak_fds", peak_fds - fds_before);
    RecordProperty("peak_headers", static_cast<int>(peak_headers));
    RecordProperty("peak_close_lag", static_cast<int>(peak_lag));
    RecordProperty("peak_rss_growth_kib", static_cast<int>(peak_kib - kib_before));
    server.Exit();
}

}  // namespace
}  // namespace io_engine
}  // namespace tuk_impl
