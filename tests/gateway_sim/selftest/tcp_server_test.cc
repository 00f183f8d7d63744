// The simulator's TCP server driven by a plain socket client: frames cut across writes reach
// the simulator, answers and heartbeats come back, also to a client that writes faster than
// the simulator reads, pieces are written apart, reading stops and resumes, the gateway
// goes away and comes back on its port, and it ends its side after its answers when the client
// ends its own, telling an end of the stream from a reset.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/wire/session_login_messages.h"
#include "tests/gateway_sim/session_answers.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"

namespace zor_test::gateway_sim {
namespace tcp_server_test {

using namespace std::chrono_literals;

constexpr uint32_t kLoginType = 3;

std::string Negotiation() {
    zor::vob::VobMsgLogin m;
    m.SetHeartBtInt(5);
    m.SetDefaultAppVerId("1.5.0", 5);
    return FrameOf(m);
}

// A blocking client socket on 127.0.0.1.
class Client {
public:
    explicit Client(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~Client() { close(fd_); }

    bool connected() const { return connected_; }
    void Write(const std::string& bytes) {
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Exactly `n` bytes, or what came within `limit`; counts the reads it took.
    std::string Read(size_t n, std::chrono::milliseconds limit = 2000ms) {
        std::string out;
        const auto until = std::chrono::steady_clock::now() + zor_test::Scaled(limit);
        while (out.size() < n && std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char buffer[4096];
            ssize_t got = recv(fd_, buffer, std::min(sizeof(buffer), n - out.size()), 0);
            if (got <= 0) break;
            ++reads;
            received += static_cast<size_t>(got);
            out.append(buffer, static_cast<size_t>(got));
        }
        return out;
    }
    // The peer closed: a read answers 0.
    bool Ended(std::chrono::milliseconds limit = 2000ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(zor_test::Scaled(limit).count())) <= 0) return false;
        char byte;
        return recv(fd_, &byte, 1, 0) == 0;
    }

    int fd() const { return fd_; }

    int reads = 0;
    std::atomic<size_t> received{0};  // bytes read so far, for the server's thread

private:
    int fd_ = -1;
    bool connected_ = false;
};

TEST(TcpServerTest, AnswersFramesCutAcrossWritesAndSendsHeartbeats) {
    GatewaySimulator gateway;
    TcpGatewayServer server(gateway);
    ASSERT_NE(server.Start(), 0);
    Client client(server.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(server.WaitForConnections(1));

    const std::string negotiation = Negotiation();
    client.Write(negotiation.substr(0, 7));
    std::this_thread::sleep_for(5ms);
    client.Write(negotiation.substr(7));
    const std::string answer = LoginAnswer("1.5.0");
    EXPECT_EQ(client.Read(answer.size()), answer);
    ASSERT_EQ(gateway.received_types(), std::vector<uint32_t>{kLoginType});

    server.set_heartbeat_interval(20ms);
    EXPECT_EQ(client.Read(52), TcpGatewayServer::HeartbeatFrame());
    EXPECT_EQ(client.Read(52), TcpGatewayServer::HeartbeatFrame());
    EXPECT_TRUE(gateway.problems().empty());
}

// A client that keeps the socket full: the server still writes its heartbeats (and answers)
// while there is more to read.
TEST(TcpServerTest, HeartbeatsWhileTheClientOutwritesIt) {
    Script script;
    script.responders[kLoginType] = [](const std::string&) {
        std::this_thread::sleep_for(20us);  // the gateway takes its time over each frame
        return std::vector<std::string>{};
    };
    GatewaySimulator gateway(script);
    TcpGatewayServer server(gateway);
    const uint16_t port = server.Start();
    ASSERT_NE(port, 0);
    server.set_heartbeat_interval(20ms);
    Client client(port);
    ASSERT_TRUE(server.WaitForConnections(1));

    std::string burst;
    while (burst.size() < 16384) burst += Negotiation();
    const int fd = client.fd();
    timeval patience{0, 100000};  // a send into a socket the server no longer reads gives up
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof(patience));
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        const auto until = std::chrono::steady_clock::now() + zor_test::Scaled(10s);
        while (writing.load() && std::chrono::steady_clock::now() < until) {
            const ssize_t sent = send(fd, burst.data(), burst.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
        }
    });
    EXPECT_EQ(client.Read(52), TcpGatewayServer::HeartbeatFrame());
    EXPECT_EQ(client.Read(52), TcpGatewayServer::HeartbeatFrame());
    server.Stop();
    writing = false;
    writer.join();
    EXPECT_GT(gateway.received_types().size(), 1u);
    EXPECT_TRUE(gateway.problems().empty());
}

TEST(TcpServerTest, WritesInPiecesAndHoldsReadsWhenAsked) {
    GatewaySimulator gateway;
    TcpGatewayServer server(gateway);
    ASSERT_NE(server.Start(), 0);
    Client client(server.port());
    ASSERT_TRUE(server.WaitForConnections(1));
    const uint64_t id = server.connections().front();

    // Lock-step: a piece leaves once the client has read every piece before it, so a client
    // that runs late still sees each piece in a read of its own.
    int pieces = 0;
    server.set_write_chunks(
        [&] {
            const size_t before = size_t{5} * static_cast<size_t>(pieces++);
            const auto until = std::chrono::steady_clock::now() + zor_test::Scaled(10s);
            while (client.received.load() < before && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(100us);
            }
            return size_t{5};
        },
        2ms);
    const std::string answer = LoginAnswer("1.5.0");
    gateway.Push(id, answer);
    EXPECT_EQ(client.Read(answer.size(), 10s), answer);
    const int expected_pieces = static_cast<int>((answer.size() + 4) / 5);
    EXPECT_EQ(pieces, expected_pieces);
    EXPECT_EQ(client.reads, expected_pieces);
    server.set_write_chunks({}, 0us);

    // Nothing is read from the moment set_reading(false) returns.
    server.set_reading(false);
    client.Write(Negotiation());
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(gateway.received_types().empty());
    server.set_reading(true);
    const auto until = std::chrono::steady_clock::now() + zor_test::Scaled(10s);
    while (gateway.received_types().empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(gateway.received_types(), std::vector<uint32_t>{kLoginType});
}

// Whether another socket of this machine can bind 127.0.0.1:`port`.
bool OthersCanBind(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return bound;
}

TEST(TcpServerTest, GoesAwayAndComesBackOnItsPortOrDropsItsConnections) {
    GatewaySimulator gateway;
    TcpGatewayServer server(gateway);
    const uint16_t port = server.Start();
    ASSERT_NE(port, 0);
    // Below the ephemeral range: nobody's connect or bind to port 0 takes it while it is down.
    unsigned low = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
    EXPECT_LT(port, low);
    // Away, the gateway keeps its port: no other socket takes it meanwhile.
    server.Stop();
    EXPECT_FALSE(OthersCanBind(port));
    ASSERT_EQ(server.Start(port), port);
    Client first(port);
    ASSERT_TRUE(server.WaitForConnections(1));

    server.Stop();
    EXPECT_TRUE(first.Ended());
    EXPECT_EQ(gateway.open_connections(), 0u);
    EXPECT_FALSE(Client(port).connected());

    ASSERT_EQ(server.Start(), port);
    Client second(port);
    EXPECT_TRUE(second.connected());
    EXPECT_TRUE(server.WaitForConnections(1));

    // A drop by the gateway ends the stream after what was queued before it.
    const uint64_t id = server.connections().front();
    gateway.Push(id, LoginAnswer("1.5.0"));
    gateway.Disconnect(id);
    EXPECT_EQ(second.Read(LoginAnswer("1.5.0").size()), LoginAnswer("1.5.0"));
    EXPECT_TRUE(second.Ended());

    // A restart that keeps listening: the connection ends, the next one is answered.
    Client third(port);
    ASSERT_TRUE(server.WaitForConnections(1));
    server.DropConnections();
    EXPECT_TRUE(third.Ended());
    EXPECT_EQ(gateway.open_connections(), 0u);
    Client fourth(port);
    ASSERT_TRUE(fourth.connected());
    fourth.Write(Negotiation());
    EXPECT_EQ(fourth.Read(LoginAnswer("1.5.0").size()), LoginAnswer("1.5.0"));
}

// A client that ends its sending side still gets the answer it is due, a late one included,
// then the end of the stream, and the gateway forgets the connection; the gateway's reads ended
// in the end of the stream. A client that resets the connection is counted apart.
TEST(TcpServerTest, EndsItsSideAfterItsAnswersWhenTheClientEndsItsOwnAndTellsResetsApart) {
    Script script;
    script.faults.push_back(Fault::Delay(kLoginType, 30ms, 1));
    GatewaySimulator gateway(script);
    TcpGatewayServer server(gateway);
    ASSERT_NE(server.Start(), 0);
    {
        Client client(server.port());
        ASSERT_TRUE(server.WaitForConnections(1));
        client.Write(Negotiation());
        ASSERT_EQ(shutdown(client.fd(), SHUT_WR), 0);
        const std::string answer = LoginAnswer("1.5.0");
        EXPECT_EQ(client.Read(answer.size()), answer);
        EXPECT_TRUE(client.Ended());
    }
    EXPECT_TRUE(WaitUntil([&] { return gateway.open_connections() == 0; }));
    TcpGatewayServer::ReadEnds ends = server.read_ends();
    EXPECT_EQ(ends.end_of_stream, 1u);
    EXPECT_EQ(ends.reset, 0u);

    {
        Client rude(server.port());
        ASSERT_TRUE(server.WaitForConnections(1));
        server.set_reading(false);
        rude.Write(Negotiation());
        const linger abort{1, 0};  // the close resets the connection
        ASSERT_EQ(setsockopt(rude.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof(abort)), 0);
    }
    EXPECT_TRUE(WaitUntil([&] { return server.read_ends().reset == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return gateway.open_connections() == 0; }));

    // A client that closes the socket altogether: the answer the gateway writes after reading
    // its request meets a closed socket, which resets the connection before the gateway reads
    // the end of the stream behind the request.
    {
        Client gone(server.port());
        ASSERT_TRUE(server.WaitForConnections(1));
        server.set_reading(false);
        gone.Write(Negotiation());
    }
    server.set_reading(true);
    EXPECT_TRUE(WaitUntil([&] { return server.read_ends().reset == 2; }));
    EXPECT_TRUE(WaitUntil([&] { return gateway.open_connections() == 0; }));
    ends = server.read_ends();
    EXPECT_EQ(ends.end_of_stream, 1u);
    EXPECT_EQ(ends.other, 0u);
}

}  // namespace tcp_server_test
}  // namespace zor_test::gateway_sim
