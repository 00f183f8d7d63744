#pragma once

// The gateway simulator over TCP: a listener on 127.0.0.1 that attaches every accepted client
// to a GatewaySimulator as a Peer, feeds it what the client writes and writes back what it
// answers. Plain kernel sockets and one poll thread, nothing of the engine under test. It can
// send the gateway heartbeat, cut what it writes into small pieces, stop reading, go away and
// come back on the same port, and drop its connections while it goes on listening. As a
// gateway does, it ends a connection whose client ended its sending side once it has written
// what it had for it, and it tells how its reads of each connection ended.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/gateway_sim/gateway.h"

namespace zor_test::gateway_sim {

class TcpGatewayServer {
public:
    using Clock = std::chrono::steady_clock;

    explicit TcpGatewayServer(GatewaySimulator& gateway);
    ~TcpGatewayServer();
    TcpGatewayServer(const TcpGatewayServer&) = delete;
    TcpGatewayServer& operator=(const TcpGatewayServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free port below the ephemeral range, kept for later
    // starts); the port, or 0 when it cannot listen.
    uint16_t Start(uint16_t port = 0);
    // The gateway goes away: the listener and every connection close (clients see the end of
    // the stream, new connects are refused). Start() brings it back on the same port, which
    // nothing else can take meanwhile.
    void Stop();
    // The gateway restarts at once: every connection closes, the listener stays, so a client
    // that reconnects is taken however long the caller takes to run again.
    void DropConnections();
    uint16_t port() const { return port_; }

    // The 52-byte gateway heartbeat every `interval` on each connection; 0 (the default) none.
    void set_heartbeat_interval(std::chrono::milliseconds interval);
    // Writes at most `next_chunk()` bytes at a time, `gap` apart, cutting through frames;
    // without a function, whatever the socket takes.
    void set_write_chunks(std::function<size_t()> next_chunk, std::chrono::microseconds gap);
    // Stops (false) or resumes reading from the clients: unread bytes back up to the sender.
    void set_reading(bool reading);
    // A slow reader: at most `bytes` from each client every `tick`; 0 bytes reads at full speed.
    void set_read_pace(size_t bytes, std::chrono::microseconds tick);
    // The receive buffer of the connections made from now on (SO_RCVBUF; 0, the default, leaves
    // the system's): a large one lets the system take, and acknowledge, what the gateway reads
    // long after.
    void set_receive_buffer(int bytes);
    // A gateway that waits for room for its answers: reads nothing from a client while more
    // than `bytes` of its answers wait to be written, the connections made from now on given a
    // send buffer (SO_SNDBUF) of `bytes` too; 0, the default, reads on whatever waits.
    void set_answer_backlog(int bytes);

    // How the reads of the connections that ended ended: the client's end of the stream, a
    // reset, another error. A reset is ECONNRESET on a read, or the client's reset after its end
    // of the stream (the socket already closed under the gateway when it reads that end): the
    // system may drop what the gateway had not read yet.
    struct ReadEnds {
        uint64_t end_of_stream = 0;
        uint64_t reset = 0;
        uint64_t other = 0;
    };
    ReadEnds read_ends() const;
    // When the gateway last ended a connection from its side (after the client's end of the
    // stream, once its answers were written, or as the client broke it); the epoch before any.
    Clock::time_point last_end() const;

    // Gateway connection ids of the open connections, oldest first.
    std::vector<uint64_t> connections() const;
    // Waits up to `limit`, scaled by the test time scale, until `count` connections are open.
    bool WaitForConnections(
        size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const;

    static std::string HeartbeatFrame();

private:
    class Link;

    void Loop();
    void Wake();
    void AcceptClients();
    // Reads one buffer while reading is on; a hung-up socket (`hung_up`) regardless, a buffer
    // a round until its end.
    void ReadFrom(Link& link, bool hung_up);
    // Under the lock: too many of the link's answers wait to be written (set_answer_backlog).
    bool AnswersWait(const Link& link) const;
    // Moves due frames onto the wire; the earliest time something is due next.
    Clock::time_point Flush(Link& link, Clock::time_point now);
    void CloseLink(Link& link);
    // Closes a link whose client ended its side (or broke it after that): the simulator
    // forgets it once the server's lock is let go (see ended_).
    void EndLink(Link& link);
    void StopLoop();
    // Closes every open connection; their ids, for the simulator to forget.
    std::vector<uint64_t> CloseLinks();

    GatewaySimulator& gateway_;
    uint16_t port_ = 0;
    int listen_fd_ = -1;
    int held_fd_ = -1;  // the port, bound while the gateway is away
    int wake_fd_ = -1;  // eventfd: the loop re-reads its settings and outboxes
    std::thread loop_;

    mutable std::mutex mutex_;  // everything below
    bool stopping_ = false;
    bool reading_ = true;
    size_t pace_bytes_ = 0;
    std::chrono::microseconds pace_tick_{0};
    int receive_buffer_ = 0;
    int answer_backlog_ = 0;
    std::chrono::milliseconds heartbeat_interval_{0};
    std::function<size_t()> next_chunk_;
    std::chrono::microseconds chunk_gap_{0};
    ReadEnds read_ends_;
    Clock::time_point last_end_{};
    // Links ended under the lock, for the simulator to forget outside it: it calls the links
    // under its own lock.
    std::vector<uint64_t> ended_;
    // Links live as long as the server: the simulator may still call a Peer it has just
    // dropped.
    std::vector<std::unique_ptr<Link>> links_;
};

}  // namespace zor_test::gateway_sim
