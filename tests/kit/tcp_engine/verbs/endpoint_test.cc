/*
 * Exercises the socket layer below the engine with real kernel sockets on loopback, and the blank
 * endpoint that stands for a closed one. The fixture holds a stack and a poller; its Connect
 * helper makes a listener, starts a non-blocking connect, lets the poller report completion and
 * then accepts the other side. The tests build on that pair, or on single endpoints, to check
 * addresses, data transfer, end of stream, error texts and return codes.
 */
#include "kit/tcp_engine/verbs/endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "kit/tcp_engine/verbs/acceptor.h"
#include "kit/tcp_engine/verbs/epoller.h"
#include "kit/tcp_engine/verbs/stack.h"

namespace tuk_impl {
namespace verbs {
namespace verbs_endpoint_test {

template <class T>
struct Destroyer {
    // Objects made by a static Create go back through the matching Destroy, not through delete.
    // unique_ptr does not call this for null.
    void operator()(T* p) const { T::Destroy(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Destroyer<T>>;

class KernelSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack_.reset(ITcpStack::Create("127.0.0.1"));
        ASSERT_NE(stack_, nullptr);
        poller_.reset(ITcpEPoller::Create(stack_.get(), kPollerControl));
        ASSERT_NE(poller_, nullptr);
    }

    // Waits on the poller for one event of `data`.
    uint32_t WaitFor(void* data, int timeout_ms = 2000) {
        // Polls in slices of 50 ms until the deadline, and returns 0 on a timeout so that a
        // caller's mask test fails. Events for other pointers in the same batch are dropped, so
        // wait for one object at a time.
        epoll_event events[8];
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            const int n = poller_->EPollWait(events, 8, 50);
            for (int i = 0; i < n; ++i) {
                if (events[i].data.ptr == data) return events[i].events;
            }
        }
        return 0;
    }

    // A connected pair over loopback: a connect that completes through the poller, and the
    // accepted side.
    void Connect(Owned<ITcpAcceptor>& acceptor, Owned<ITcpEndpoint>& client,
                 Owned<ITcpEndpoint>& server) {
        // Port 0 lets the system choose a free port, which the client then reads from the
        // acceptor.
        acceptor.reset(ITcpAcceptor::Create(stack_.get(), "", 0, false, false));
        ASSERT_NE(acceptor, nullptr);
        client.reset(ITcpEndpoint::Create(stack_.get(), false, false));
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(client->Bind(0), 0);
        const int r = client->Connect("127.0.0.1", acceptor->port);
        // 0 means connected at once and 2 still in progress; 1 is a failure.
        ASSERT_TRUE(r == 0 || r == 2) << r;
        if (r == 2) {
            ASSERT_TRUE(poller_->EPollAdd(client.get(), client.get()));
            const uint32_t events = WaitFor(client.get());
            EXPECT_TRUE(client->EPollResult(events));
            // The client is registered again later for EPOLLIN, and epoll refuses to add a
            // descriptor it already watches.
            EXPECT_TRUE(poller_->EPollDel(client.get()));
        }
        ASSERT_TRUE(poller_->EPollAdd(acceptor.get(), acceptor.get()));
        // Accept does not block, so the listener must be readable first, or it could return null
        // before the connection has arrived.
        EXPECT_NE(WaitFor(acceptor.get()) & EPOLLIN, 0u);
        server.reset(acceptor->Accept());
        ASSERT_NE(server, nullptr);
        EXPECT_TRUE(poller_->EPollDel(acceptor.get()));
    }

    // Members are destroyed in reverse order, so the poller goes before the stack it was created
    // on.
    Owned<ITcpStack> stack_;
    Owned<ITcpEPoller> poller_;
};

TEST_F(KernelSocketTest, ConnectAcceptAndMoveBytesOnLoopback) {
    Owned<ITcpAcceptor> acceptor;
    Owned<ITcpEndpoint> client, server;
    Connect(acceptor, client, server);
    // A failed ASSERT inside the helper only leaves the helper; without this check the test would
    // go on with null endpoints.
    if (HasFatalFailure()) return;

    EXPECT_EQ(acceptor->ip, "127.0.0.1");  // "" listens on the stack's address
    EXPECT_NE(acceptor->port, 0);          // port 0 reads back the system's choice
    EXPECT_EQ(client->remote_ip, "127.0.0.1");
    EXPECT_EQ(client->remote_port, acceptor->port);
    EXPECT_NE(client->local_port, 0);
    EXPECT_EQ(client->local_ip, "127.0.0.1");
    EXPECT_EQ(client->endpoint_id, static_cast<TcpEndpointSk*>(client.get())->fd());
    // The accepted side: peer from accept, local address from the listener.
    EXPECT_EQ(server->remote_port, client->local_port);
    EXPECT_EQ(server->remote_ip, "127.0.0.1");
    EXPECT_EQ(server->local_port, acceptor->port);
    EXPECT_EQ(server->local_ip, acceptor->ip);
    EXPECT_EQ(acceptor->Accept(), nullptr);  // nothing else pending, non-blocking

    EXPECT_EQ(client->Send("hello", 5), 5);
    char buf[16] = {0};
    ASSERT_TRUE(poller_->EPollAdd(server.get(), EPOLLIN, server.get()));
    EXPECT_NE(WaitFor(server.get()) & EPOLLIN, 0u);
    EXPECT_EQ(server->Recv(buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");
    // An open connection with nothing to read gives -1 with EAGAIN, which keeps it apart from the
    // 0 of a closed peer.
    EXPECT_EQ(server->Recv(buf, sizeof buf), -1);
    EXPECT_EQ(errno, EAGAIN);

    char a[] = "ab", b[] = "cde";
    // The two buffers leave as one run of five bytes, without their terminators, and are scattered
    // on the other side as "ab" and "cde".
    iovec out[2] = {{a, 2}, {b, 3}};
    EXPECT_EQ(server->Send(out, 2), 5);
    ASSERT_TRUE(poller_->EPollAdd(client.get(), EPOLLIN, client.get()));
    EXPECT_NE(WaitFor(client.get()) & EPOLLIN, 0u);
    char x[3] = {0}, y[3] = {0};
    iovec in[2] = {{x, 2}, {y, 3}};
    EXPECT_EQ(client->Recv(in, 2), 5);
    EXPECT_EQ(std::string(x, 2) + std::string(y, 3), "abcde");

    EXPECT_TRUE(poller_->EPollDel(server.get()));
    // Destroying the server closes its socket, which makes the client readable with no data behind
    // it.
    server.reset();
    EXPECT_NE(WaitFor(client.get()) & EPOLLIN, 0u);
    EXPECT_EQ(client->Recv(buf, sizeof buf), 0);  // end of stream
}

TEST_F(KernelSocketTest, RefusedConnectReportsItsError) {
    Owned<ITcpAcceptor> gone(ITcpAcceptor::Create(stack_.get(), "127.0.0.1", 0, false, false));
    ASSERT_NE(gone, nullptr);
    // Borrowing the port of a listener that has just closed gives a loopback port that should
    // refuse the connection.
    const uint16_t port = gone->port;
    gone.reset();  // nobody listens there any more

    Owned<ITcpEndpoint> client(ITcpEndpoint::Create(stack_.get(), false, false));
    const int r = client->Connect("127.0.0.1", port);
    // The refusal may arrive through the poller or straight from Connect, so both outcomes are
    // accepted.
    if (r == 2) {
        ASSERT_TRUE(poller_->EPollAdd(client.get(), client.get()));
        const uint32_t events = WaitFor(client.get());
        EXPECT_FALSE(client->EPollResult(events));
        // A leftover errno would be reported instead of the socket's own error, so it is cleared
        // first.
        errno = 0;
        EXPECT_EQ(client->LastError(), strerror(ECONNREFUSED));  // the socket's pending error
    } else {
        EXPECT_EQ(r, 1);
    }
    errno = EPIPE;
    EXPECT_EQ(client->LastError(), strerror(EPIPE));  // errno first
    // 300 does not fit an address byte, so the call fails at once with 1 and never gets as far as
    // waiting.
    EXPECT_EQ(client->Connect("300.1.1.1", 80), 1);
}

TEST_F(KernelSocketTest, BindConflictAndPollResults) {
    Owned<ITcpEndpoint> first(ITcpEndpoint::Create(stack_.get(), false, false));
    ASSERT_EQ(first->Bind(0), 0);
    std::string ip;
    uint16_t port = 0;
    sockaddr_in addr;
    socklen_t len = sizeof addr;
    // Asks the kernel which port Bind(0) was given, so that the second endpoint can collide with
    // it.
    ASSERT_EQ(getsockname(static_cast<TcpEndpointSk*>(first.get())->fd(),
                          reinterpret_cast<sockaddr*>(&addr), &len),
              0);
    port = ntohs(addr.sin_port);
    Owned<ITcpEndpoint> second(ITcpEndpoint::Create(stack_.get(), false, false));
    // Bind tells its failures apart: 2 for a port already in use, 1 for a local address that
    // cannot be parsed.
    EXPECT_EQ(second->Bind(port), 2);
    second->local_ip = "not an ip";
    EXPECT_EQ(second->Bind(0), 1);

    // The verdict rests on the event bits: an error bit outweighs EPOLLOUT, and EPOLLIN alone does
    // not count as connected. This endpoint never connected, yet a plain EPOLLOUT is taken as
    // success.
    EXPECT_FALSE(first->EPollResult(EPOLLOUT | EPOLLERR));
    EXPECT_FALSE(first->EPollResult(EPOLLIN));
    EXPECT_TRUE(first->EPollResult(EPOLLOUT));
    EXPECT_EQ(first->local_port, port);  // refreshed from the socket
}

TEST_F(KernelSocketTest, OptionsOnAKernelSocket) {
    Owned<ITcpEndpoint> ep(ITcpEndpoint::Create(stack_.get(), true, true));
    ASSERT_NE(ep, nullptr);
    EXPECT_TRUE(ep->SetOption(kTcpNoDelay, 1));
    EXPECT_TRUE(ep->SetOption(kSendBuffer, 65536));
    EXPECT_TRUE(ep->SetOption(kRecvBuffer, 65536));
    EXPECT_TRUE(ep->SetOption(kBlocking, 1));
    EXPECT_TRUE(ep->SetOption(kBlocking, 0));
    EXPECT_FALSE(ep->SetOption(static_cast<OptionType>(9), 1));
    // Saved before Close, which resets the descriptor to -1, so that endpoint_id can be compared
    // with the old value.
    const int fd = static_cast<TcpEndpointSk*>(ep.get())->fd();
    ep->Close();
    EXPECT_EQ(static_cast<TcpEndpointSk*>(ep.get())->fd(), -1);
    EXPECT_EQ(ep->endpoint_id, fd);  // kept after close
    EXPECT_FALSE(ep->SetOption(kTcpNoDelay, 1));
}

TEST(BlankEndpointTest, FailsEverything) {
    // One shared instance, not owned by the caller, so it is not wrapped in Owned.
    TcpEndpointBlank* blank = TcpEndpointBlank::Instance();
    EXPECT_EQ(blank, TcpEndpointBlank::Instance());
    EXPECT_EQ(blank->endpoint_id, -1);
    EXPECT_EQ(blank->local_port, 0);
    EXPECT_EQ(blank->remote_ip, "");
    char buf[4];
    iovec iov{buf, 4};
    // Cleared so that the EBADF checked below must have been set by one of the five calls that
    // follow.
    errno = 0;
    const ssize_t results[] = {blank->Send(buf, 4), blank->Send(&iov, 1), blank->Recv(buf, 4),
                               blank->Recv(&iov, 1), blank->Connect("127.0.0.1", 1)};
    for (ssize_t r : results) EXPECT_EQ(r, -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(blank->Bind(1), -1);
    EXPECT_FALSE(blank->SetOption(kTcpNoDelay, 1));
    EXPECT_FALSE(blank->EPollResult(EPOLLOUT));
    EXPECT_FALSE(blank->Open(nullptr, false, false));
    EXPECT_EQ(blank->LastError(), "Endpoint is closed");
    blank->Close();

    // A kernel poller refuses it rather than watching descriptor -1.
    Owned<ITcpStack> stack(ITcpStack::Create(""));
    Owned<ITcpEPoller> poller(ITcpEPoller::Create(stack.get(), kPollerGeneral));
    EXPECT_FALSE(poller->EPollAdd(blank, EPOLLIN, nullptr));
    EXPECT_FALSE(poller->EPollDel(blank));
}

}  // namespace verbs_endpoint_test
}  // namespace verbs
}  // namespace tuk_impl
