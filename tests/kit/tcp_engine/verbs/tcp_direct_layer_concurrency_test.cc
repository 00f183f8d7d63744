#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "kit/tcp_engine/verbs/tcp_direct_layer.h"
#include "tests/kit/tcp_engine/live_engine.h"
#include "tests/kit/tcp_engine/verbs/zf_standin_stack.h"
#include "tests/support/child.h"

// Threads around a TCPDirect stack over the stand-in library, which aborts when two threads are
// inside one stack at once (ZFSI_CHECK_THREAD).
namespace tuk_impl {
namespace verbs {
namespace tcp_direct_layer_concurrency_test {

using test::StackPtr;
using test::StandIn;

// The check itself: two threads stepping one stack's reactor are caught.
TEST(TcpDirectThreadsTest, TheStandInCatchesTwoThreadsInOneStack) {
    const auto body = [] {
        StackPtr stack(new TcpStackZf("127.0.0.1", StandIn()));
        if (!stack->Open("lo")) return 1;
        const ZfVerbs* v = StandIn();
        std::atomic<bool> go{false};
        const auto step = [&] {
            while (!go.load()) {
            }
            for (int i = 0; i < 2000000; ++i) v->zf_reactor_perform_attr(stack->handle(), nullptr);
        };
        std::thread a(step), b(step);
        go.store(true);
        a.join();
        b.join();
        return 0;
    };
    const zor_test::ChildResult r = zor_test::RunInChild(body, {{"ZFSI_CHECK_THREAD", "1"}});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("two threads inside one stack"), std::string::npos) << r.err;
}

// Another thread's stack calls wait for the driving thread and run there; the driving thread's
// own calls run at once. The stand-in aborts if two threads are ever inside the stack.
TEST(TcpDirectLayerTest, StackCallsRunOnTheDrivingThread) {
    const auto body = [] {
        StackPtr stack(new TcpStackZf("127.0.0.1", StandIn()));
        if (!stack->Open("lo")) return 1;
        std::atomic<bool> stop{false};
        std::thread::id ran_on, driver_id;
        std::thread driver([&] {
            driver_id = std::this_thread::get_id();
            while (!stop.load()) stack->ReactorPerform();
            // A call from the driving thread itself does not wait for itself.
            ran_on = std::thread::id();
            stack->RunTask([&] {
                ran_on = std::this_thread::get_id();
                return 0;
            });
            stack->ReactorTerminated();
        });
        const uint16_t port = io_engine::test::UnusedPort();
        for (int round = 0; round < 20; ++round) {
            TcpAcceptorZf acceptor;
            if (!acceptor.Open(stack.get(), "", port, true, false)) return 2;
            TcpEndpointZf client;
            if (!client.Open(stack.get(), false, false)) return 3;
            if (client.Connect("127.0.0.1", port) != 2) return 4;
            ITcpEndpoint* server = nullptr;
            for (int i = 0; i < 10000 && !server; ++i) server = acceptor.Accept();
            if (!server) return 5;
            ITcpEndpoint::Destroy(server);
            client.Close();
            acceptor.Close();  // a task, never beside a reactor step
        }
        stop.store(true);
        driver.join();
        if (ran_on != driver_id) return 6;
        // Nobody drives it now: closing still frees, on the closing thread.
        TcpAcceptorZf late;
        if (!late.Open(stack.get(), "127.0.0.1", port, true, false)) return 7;
        return late.Close();
    };
    const zor_test::ChildResult r = zor_test::RunInChild(body, {{"ZFSI_CHECK_THREAD", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("two threads"), std::string::npos) << r.err;
}

}  // namespace tcp_direct_layer_concurrency_test
}  // namespace verbs
}  // namespace tuk_impl
