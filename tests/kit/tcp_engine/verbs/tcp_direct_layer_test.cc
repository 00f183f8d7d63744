#include "kit/tcp_engine/verbs/tcp_direct_layer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/kit/tcp_engine/live_engine.h"
#include "tests/kit/tcp_engine/verbs/zf_standin_stack.h"

// The socket layer over the stand-in library (tests/zf_standin), loaded by its path. No thread
// drives these stacks: each is marked terminated, so the calling thread runs its own tasks and
// steps the stack itself where it waits for the network.
namespace tuk_impl {
namespace verbs {
namespace tcp_direct_layer_test {

using test::StackPtr;
using test::StandIn;

// Gives null when the stack cannot open, so callers assert on the result before using it; the
// StackPtr destroys the unopened stack on that path.
StackPtr OpenStack() {
    StackPtr stack(new TcpStackZf("127.0.0.1", StandIn()));
    if (!stack->Open("lo")) return nullptr;
    stack->ReactorTerminated();
    return stack;
}

// Steps the stack until `done` (asked once per step), for at most about two seconds.
template <class Done>
bool StepUntil(TcpStackZf* stack, Done done) {
    // 20000 sleeps of 100 microseconds make the two seconds; the steps' own time comes on top. The
    // predicate is asked before the first step, so a condition that already holds costs no step.
    for (int i = 0; i < 20000; ++i) {
        if (done()) return true;
        stack->ReactorPerform();
        usleep(100);
    }
    return false;
}

// Sets a variable for one scope. The destructor removes it instead of restoring an earlier value,
// so two scopes for the same name must not nest.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
};

TEST(TcpDirectLayerTest, LibraryUsableOnlyWhole) {
    ASSERT_NE(StandIn(), nullptr);
    TcpDirectLibrary lacking(ZF_STANDIN_LACKING_DIR "/libonload_zf.so");
    EXPECT_FALSE(lacking.usable()) << "one entry point missing";
    EXPECT_EQ(ZfVerbs::From(lacking), nullptr);
    ScopedEnv fail("ZFSI_INIT_FAIL", "1");
    // The same file serves StandIn() well, so it is the variable set above, in place before the
    // load, that makes this one unusable.
    TcpDirectLibrary init_fails(ZF_STANDIN_DIR "/libonload_zf.so");
    EXPECT_FALSE(init_fails.usable());
}

// Cut-through first, then programmed I/O on, then off; false only when all three fail.
TEST(TcpDirectLayerTest, StackAllocationFallbacks) {
    struct Case {
        const char* failing;
        const char* interfaces;
        bool opens;
    };
    // The first field names the attempts that fail: "ct" leaves both programmed I/O attempts,
    // "ct,pio1" only the last, and "all" none. In the final case no attempt is told to fail, but
    // the library knows only eth9 while the stack asks for lo.
    const std::vector<Case> cases = {
        {"", "lo", true},     {"ct", "lo", true},  {"ct,pio1", "lo", true},
        {"all", "lo", false}, {"", "eth9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failing) + " / " + c.interfaces);
        ScopedEnv fail("ZFSI_STACK_FAIL", c.failing);
        ScopedEnv ifs("ZFSI_INTERFACES", c.interfaces);
        StackPtr stack(new TcpStackZf("127.0.0.1", StandIn()));
        EXPECT_EQ(stack->Open("lo"), c.opens);
        // A failed Open leaves the handle null, so the handle alone tells whether there is a
        // stack.
        EXPECT_EQ(stack->handle() != nullptr, c.opens);
    }
    // An empty interface name and a null verbs table are both answered with false, not with a
    // crash.
    StackPtr unnamed(new TcpStackZf("127.0.0.1", StandIn()));
    EXPECT_FALSE(unnamed->Open(""));
    StackPtr no_library(new TcpStackZf("127.0.0.1", nullptr));
    EXPECT_FALSE(no_library->Open("lo"));
}

// Listen on "0.0.0.0" (the stack's address), connect, see both through the control poller,
// accept, exchange bytes both ways (the receive lent in chunks), then the end of the stream.
TEST(TcpDirectLayerTest, ConnectAcceptEchoAndEndOfStream) {
    StackPtr stack = OpenStack();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->drive_mode(), 1);
    EXPECT_FALSE(stack->io_parallel_support());
    const uint16_t port = io_engine::test::UnusedPort();
    TcpAcceptorZf acceptor;
    ASSERT_TRUE(acceptor.Open(stack.get(), "0.0.0.0", port, true, false));
    EXPECT_EQ(acceptor.ip, "127.0.0.1");
    EXPECT_EQ(acceptor.port, port);

    TcpEPollerZfControl poller;
    ASSERT_TRUE(poller.Open(stack.get()));
    // The tags matter only by address: the pointer given at registration comes back in data.ptr
    // and tells the events apart.
    int accept_tag = 0, connect_tag = 0;
    ASSERT_TRUE(poller.EPollAdd(&acceptor, &accept_tag));
    EXPECT_FALSE(poller.EPollAdd(&acceptor, &accept_tag)) << "once per key";

    TcpEndpointZf client;
    ASSERT_TRUE(client.Open(stack.get(), false, false));
    EXPECT_EQ(client.Connect("127.0.0.1", port), 2) << "never 0";
    EXPECT_EQ(client.local_ip, "127.0.0.1");
    ASSERT_TRUE(poller.EPollAdd(&client, &connect_tag));

    epoll_event ev[4];
    int n = 0;
    // Each wait overwrites n, so the loop ends only when a single call returns both events; one
    // event alone gives 1 and leads to another step.
    ASSERT_TRUE(StepUntil(stack.get(), [&] { return (n = poller.EPollWait(ev, 4, 0)) == 2; }));
    // Reported in key order; find each by its data.
    for (int i = 0; i < n; ++i) {
        // EPOLLIN is 1 and EPOLLOUT is 4: the listener shows as readable, the finished connect as
        // writable.
        if (ev[i].data.ptr == &accept_tag) EXPECT_EQ(ev[i].events, 1u);
        if (ev[i].data.ptr == &connect_tag) EXPECT_EQ(ev[i].events, 4u);
    }
    EXPECT_TRUE(client.EPollResult(0));
    EXPECT_TRUE(poller.EPollDel(&client));
    EXPECT_FALSE(poller.EPollDel(&client));

    std::unique_ptr<ITcpEndpoint> server;
    ASSERT_TRUE(StepUntil(stack.get(), [&] {
        // Accept gives null while no connection is ready, and reset takes ownership of the first
        // endpoint that comes.
        server.reset(acceptor.Accept());
        return server != nullptr;
    }));
    EXPECT_EQ(server->remote_port, client.local_port);
    EXPECT_EQ(server->local_port, port);
    // The only connection has been taken; EAGAIN marks this null as "none waiting" rather than a
    // failure.
    EXPECT_EQ(acceptor.Accept(), nullptr);
    EXPECT_EQ(errno, EAGAIN);
    auto* zserver = static_cast<TcpEndpointZf*>(server.get());

    // With chunks of 5, the 16 bytes of the greeting arrive as 5 + 5 + 5 + 1, which are the four
    // pieces expected below.
    ScopedEnv chunk("ZFSI_ZC_CHUNK", "5");
    const std::string hello = "hello, zero copy";
    ASSERT_EQ(client.Send(hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    std::vector<std::string> pieces;
    // Copies each piece, because the bytes are only lent for the length of the receive.
    const auto collect = [&](const char* p, uint32_t len) { pieces.emplace_back(p, len); };
    // Nothing moves while nobody steps the stack.
    usleep(2000);
    EXPECT_EQ(zserver->ZcRecv(collect), -1);
    EXPECT_EQ(errno, EAGAIN);
    int64_t r = -1;
    // The result is the byte total over all pieces, here 16. The predicate compares with -1 and
    // not with "above 0", so that an end of stream, which is 0, would also stop the loop.
    ASSERT_TRUE(StepUntil(stack.get(), [&] { return (r = zserver->ZcRecv(collect)) != -1; }));
    ASSERT_EQ(r, static_cast<int64_t>(hello.size()));
    EXPECT_EQ(pieces, (std::vector<std::string>{"hello", ", zer", "o cop", "y"}));
    pieces.clear();
    EXPECT_EQ(zserver->ZcRecv(collect), -1);
    EXPECT_EQ(errno, EAGAIN) << "nothing lent";
    EXPECT_TRUE(pieces.empty());

    // The cast is needed because iov_base is not const. Both parts go out in one call, which
    // returns their sum, 2 + 2.
    const iovec back[2] = {{const_cast<char*>("ec"), 2}, {const_cast<char*>("ho"), 2}};
    ASSERT_EQ(server->Send(back, 2), 4);
    char buf[8] = {};
    ssize_t got = -1;
    ASSERT_TRUE(StepUntil(stack.get(), [&] { return (got = client.Recv(buf, sizeof buf)) != -1; }));
    EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "echo");

    // End of stream: one empty buffer, no callback, and 0.
    client.Close();
    // The pieces were cleared earlier, so finding them still empty afterwards proves that the
    // callback did not run.
    ASSERT_TRUE(StepUntil(stack.get(), [&] { return (r = zserver->ZcRecv(collect)) != -1; }));
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(pieces.empty());
    // A closed endpoint may still be called: Send fails with -1 and EBADF.
    EXPECT_EQ(client.Send("x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(acceptor.Close(), 0);
}

// A refused connect shows as writable-and-error (12); EPollResult and LastError tell why.
TEST(TcpDirectLayerTest, FailedConnectIsReportedAsError) {
    StackPtr stack = OpenStack();
    ASSERT_NE(stack, nullptr);
    io_engine::test::RefusedPort refused;
    TcpEPollerZfControl poller;
    ASSERT_TRUE(poller.Open(stack.get()));
    TcpEndpointZf client;
    ASSERT_TRUE(client.Open(stack.get(), false, false));
    EXPECT_EQ(client.Connect("127.0.0.1", refused.port()), 2);
    // The poller's own address is just a tag here; this test does not read it back.
    ASSERT_TRUE(poller.EPollAdd(&client, &poller));
    epoll_event ev[2];
    int n = 0;
    ASSERT_TRUE(StepUntil(stack.get(), [&] { return (n = poller.EPollWait(ev, 2, 0)) != 0; }));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(ev[0].events, 12u);
    EXPECT_FALSE(client.EPollResult(ev[0].events));
    // An address that does not parse gives 1 at once, while 2 leaves the outcome to be learned
    // through the poller.
    EXPECT_EQ(client.Connect("not an address", 1), 1);
    EXPECT_EQ(client.Connect("127.0.0.1", 0), 2) << "the old zocket is freed first";
}

// Ids come from 1, and freed ids are reused oldest first.
TEST(TcpDirectLayerTest, EndpointIdsReusedOldestFirst) {
    StackPtr stack = OpenStack();
    ASSERT_NE(stack, nullptr);
    // Whatever earlier tests freed is taken first, so the queue of free ids is empty after.
    std::vector<TcpEndpointZf*> holders;
    // An older id still waiting in the queue would go to c below in place of the one a gave up.
    for (int i = 0; i < 64; ++i) {
        holders.push_back(new TcpEndpointZf());
        ASSERT_TRUE(holders.back()->Open(stack.get(), false, false));
        EXPECT_GE(holders.back()->endpoint_id, 1);
    }
    auto* a = new TcpEndpointZf();
    auto* b = new TcpEndpointZf();
    ASSERT_TRUE(a->Open(stack.get(), false, false));
    ASSERT_TRUE(b->Open(stack.get(), false, false));
    // Saved now because the endpoints are gone after Destroy. If the holders have 1 to 64, a gets
    // 65 and b 66; freed in that order they must come back as 65 for c and 66 for d, where
    // last-in-first-out would swap them.
    const int32_t ida = a->endpoint_id, idb = b->endpoint_id;
    EXPECT_GE(ida, 1);
    ITcpEndpoint::Destroy(a);
    ITcpEndpoint::Destroy(b);
    auto* c = new TcpEndpointZf();
    auto* d = new TcpEndpointZf();
    ASSERT_TRUE(c->Open(stack.get(), false, false));
    ASSERT_TRUE(d->Open(stack.get(), false, false));
    EXPECT_EQ(c->endpoint_id, ida);
    EXPECT_EQ(d->endpoint_id, idb);
    ITcpEndpoint::Destroy(c);
    ITcpEndpoint::Destroy(d);
    for (TcpEndpointZf* e : holders) ITcpEndpoint::Destroy(e);
}

// Each poller type has its class; the adaptive one takes its mode from the first registration.
TEST(TcpDirectLayerTest, PollerTypesAndTheAdaptiveMode) {
    StackPtr stack = OpenStack();
    ASSERT_NE(stack, nullptr);
    struct Case {
        int type;
        bool (*is)(ITcpEPoller*);
    };
    // The unlisted type 42 is expected to give the same class as 3, the adaptive poller.
    const std::vector<Case> cases = {
        {0, [](ITcpEPoller* p) { return dynamic_cast<TcpEPollerZfControl*>(p) != nullptr; }},
        {1, [](ITcpEPoller* p) { return dynamic_cast<TcpEPollerZfGeneral*>(p) != nullptr; }},
        {2, [](ITcpEPoller* p) { return dynamic_cast<TcpEPollerZfSpecial*>(p) != nullptr; }},
        {3, [](ITcpEPoller* p) { return dynamic_cast<TcpEPollerZf*>(p) != nullptr; }},
        {42, [](ITcpEPoller* p) { return dynamic_cast<TcpEPollerZf*>(p) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ITcpEPoller* poller = ITcpEPoller::Create(stack.get(), c.type);
        ASSERT_NE(poller, nullptr);
        EXPECT_TRUE(c.is(poller));
        ITcpEPoller::Destroy(poller);
    }

    TcpEPollerZf adaptive;
    ASSERT_TRUE(adaptive.Open(stack.get()));
    epoll_event ev[2];
    // A wait with nothing registered returns 0 and leaves the mode unset, so the first EPollAdd
    // can still choose it.
    EXPECT_EQ(adaptive.EPollWait(ev, 2, 0), 0);
    EXPECT_EQ(adaptive.mode(), TcpEPollerZf::kUnset);
    TcpAcceptorZf acceptor;
    ASSERT_TRUE(acceptor.Open(stack.get(), "", io_engine::test::UnusedPort(), true, false));
    int tag = 0;
    ASSERT_TRUE(adaptive.EPollAdd(&acceptor, &tag));
    EXPECT_EQ(adaptive.mode(), TcpEPollerZf::kControl);
    // No client has connected, yet the listener is reported as readable at once, so an event on it
    // does not promise that Accept finds a connection.
    ASSERT_EQ(adaptive.EPollWait(ev, 2, 0), 1);
    EXPECT_EQ(ev[0].events, 1u);
    EXPECT_EQ(static_cast<void*>(ev[0].data.ptr), &tag);
    EXPECT_TRUE(adaptive.EPollDel(&acceptor));
}

// A connect whose SYN goes unanswered (the peer's accept queue is full) is not reported.
TEST(TcpDirectLayerTest, ConnectStillInSynSentIsNotReported) {
    StackPtr stack = OpenStack();
    ASSERT_NE(stack, nullptr);
    const int full = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the kernel pick one; getsockname below writes it back into this
    // variable, from where the fillers and the client take it.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // Nobody accepts on this socket. Linux still queues one connection at a backlog of 0, so the
    // fillers below are there to use up that room before the client tries.
    ASSERT_EQ(listen(full, 0), 0);
    ASSERT_EQ(getsockname(full, reinterpret_cast<sockaddr*>(&at), &len), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, as a connect that gets no answer would otherwise hold up the test; its
        // result is ignored because an attempt still in progress also returns -1.
        fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        connect(fillers.back(), reinterpret_cast<sockaddr*>(&at), sizeof at);
    }
    TcpEPollerZfControl poller;
    ASSERT_TRUE(poller.Open(stack.get()));
    TcpEndpointZf client;
    ASSERT_TRUE(client.Open(stack.get(), false, false));
    EXPECT_EQ(client.Connect("127.0.0.1", ntohs(at.sin_port)), 2);
    ASSERT_TRUE(poller.EPollAdd(&client, &poller));
    epoll_event ev[2];
    // TCP_SYN_SENT is 2 on Linux. In another state the situation under test did not arise, so the
    // test is skipped rather than failed.
    if (stack->verbs()->zft_state(client.zocket()) != 2) {
        GTEST_SKIP() << "this kernel answered the SYN";
    }
    EXPECT_EQ(poller.EPollWait(ev, 2, 0), 0);
    // The same argument 0 gave true for the established client in the echo test, so the
    // connection's state decides here, not the event bits alone.
    EXPECT_FALSE(client.EPollResult(0));
    for (int fd : fillers) close(fd);
    close(full);
}

}  // namespace tcp_direct_layer_test
}  // namespace verbs
}  // namespace tuk_impl
