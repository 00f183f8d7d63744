#include "tests/gateway_sim/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "tests/support/low_ports.h"
#include "tests/support/time_scale.h"

namespace zor_test::gateway_sim {

// One accepted client. Its outbox and wire bytes are guarded by the server's mutex; its socket
// is read and written only by the poll thread.
class TcpGatewayServer::Link : public Peer {
public:
    struct Out {
        std::string bytes;
        Clock::time_point due;
        bool close = false;   // end the connection once everything before it is written
        bool forget = false;  // with `close`: the client ended it; the simulator forgets it
    };

    Link(TcpGatewayServer* server, int fd) : fd(fd), server_(server) {}

    void Deliver(std::string frame, std::chrono::milliseconds delay) override {
        Queue({std::move(frame), Clock::now() + delay, false});
    }
    void Drop() override { Queue({{}, Clock::now(), true}); }

    int fd;
    uint64_t id = 0;
    bool open = true;
    bool want_write = false;  // the socket was full; wait until it takes more
    bool read_ended = false;  // the client ended its side: what is due goes, then the close
    std::deque<Out> outbox;   // in order: a delayed frame holds back those behind it
    std::string wire;         // due bytes not yet written
    Clock::time_point next_write{};
    Clock::time_point next_heartbeat{};
    Clock::time_point next_read{};  // a paced reader takes nothing before

private:
    void Queue(Out out) {
        {
            std::lock_guard<std::mutex> lock(server_->mutex_);
            if (!open) return;  // lost with the connection
            outbox.push_back(std::move(out));
        }
        server_->Wake();
    }

    TcpGatewayServer* server_;
};

TcpGatewayServer::TcpGatewayServer(GatewaySimulator& gateway)
    : gateway_(gateway), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TcpGatewayServer::~TcpGatewayServer() {
    Stop();
    if (held_fd_ >= 0) close(held_fd_);
    if (wake_fd_ >= 0) close(wake_fd_);
}

std::string TcpGatewayServer::HeartbeatFrame() {
    std::string frame(52, '\0');
    frame[15] = 0x20;  // body length 32
    return frame;
}

namespace tcp_server {

// A TCP socket on 127.0.0.1:`port` (0: one the kernel picks) that may share the port with the
// gateway's other sockets; -1 when it cannot be bound.
int BoundSocket(uint16_t port, sockaddr_in* addr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    *addr = sockaddr_in{};
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr->sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(addr), sizeof(*addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace tcp_server

uint16_t TcpGatewayServer::Start(uint16_t port) {
    if (loop_.joinable()) return port_;
    sockaddr_in addr{};
    const uint16_t wanted = port != 0 ? port : port_;
    int fd = -1;
    if (wanted != 0) {
        fd = tcp_server::BoundSocket(wanted, &addr);
    } else {
        // A first start takes a port below the ephemeral range: no connect or bind to port 0
        // elsewhere is handed it, so it stays the gateway's through its restarts.
        TakeLowPort([&](uint16_t p) {
            fd = tcp_server::BoundSocket(p, &addr);
            return fd >= 0;
        });
        if (fd < 0) fd = tcp_server::BoundSocket(0, &addr);
    }
    socklen_t size = sizeof(addr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd >= 0 && receive_buffer_ > 0) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_, sizeof(receive_buffer_));
        }
    }
    if (fd < 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        if (fd >= 0) close(fd);
        return 0;
    }
    if (held_fd_ >= 0) {
        close(held_fd_);
        held_fd_ = -1;
    }
    listen_fd_ = fd;
    port_ = ntohs(addr.sin_port);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }
    loop_ = std::thread([this] { Loop(); });
    return port_;
}

void TcpGatewayServer::StopLoop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    Wake();
    if (loop_.joinable()) loop_.join();
}

std::vector<uint64_t> TcpGatewayServer::CloseLinks() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Those the loop ended and had not yet told the simulator of, too.
    std::vector<uint64_t> closed;
    closed.swap(ended_);
    for (auto& link : links_) {
        if (!link->open) continue;
        closed.push_back(link->id);
        CloseLink(*link);
    }
    return closed;
}

void TcpGatewayServer::Stop() {
    StopLoop();
    const std::vector<uint64_t> closed = CloseLinks();
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        // Kept while the gateway is away, bound but not listening: connects are refused, and
        // no other program's socket (a connect's local port, say) takes the port meanwhile.
        sockaddr_in addr{};
        if (held_fd_ < 0) held_fd_ = tcp_server::BoundSocket(port_, &addr);
    }
    for (uint64_t id : closed) gateway_.Detach(id);
}

void TcpGatewayServer::DropConnections() {
    if (!loop_.joinable()) return;
    // The loop stops first, so no read or write meets a connection as it closes; connects
    // meanwhile wait in the listener's backlog.
    StopLoop();
    const std::vector<uint64_t> closed = CloseLinks();
    for (uint64_t id : closed) gateway_.Detach(id);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }
    loop_ = std::thread([this] { Loop(); });
}

void TcpGatewayServer::Wake() {
    uint64_t one = 1;
    ssize_t written = write(wake_fd_, &one, sizeof(one));
    (void)written;  // a full counter wakes the loop just as well
}

void TcpGatewayServer::set_heartbeat_interval(std::chrono::milliseconds interval) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        heartbeat_interval_ = interval;
        for (auto& link : links_) link->next_heartbeat = Clock::now() + interval;
    }
    Wake();
}

void TcpGatewayServer::set_write_chunks(std::function<size_t()> next_chunk,
                                        std::chrono::microseconds gap) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        next_chunk_ = std::move(next_chunk);
        chunk_gap_ = gap;
    }
    Wake();
}

void TcpGatewayServer::set_reading(bool reading) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reading_ = reading;
    }
    Wake();
}

void TcpGatewayServer::set_read_pace(size_t bytes, std::chrono::microseconds tick) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pace_bytes_ = bytes;
        pace_tick_ = tick;
    }
    Wake();
}

void TcpGatewayServer::set_answer_backlog(int bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_backlog_ = bytes;
    }
    Wake();
}

void TcpGatewayServer::set_receive_buffer(int bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    receive_buffer_ = bytes;
    // On the listener: a connection takes its window's scale at its handshake, from there.
    if (listen_fd_ >= 0 && bytes > 0) {
        setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
    }
}

std::vector<uint64_t> TcpGatewayServer::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint64_t> ids;
    for (const auto& link : links_) {
        if (link->open) ids.push_back(link->id);
    }
    return ids;
}

bool TcpGatewayServer::WaitForConnections(size_t count, std::chrono::milliseconds limit) const {
    const auto until = Clock::now() + zor_test::Scaled(limit);
    while (connections().size() < count) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TcpGatewayServer::ReadEnds TcpGatewayServer::read_ends() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return read_ends_;
}

TcpGatewayServer::Clock::time_point TcpGatewayServer::last_end() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_end_;
}

void TcpGatewayServer::EndLink(Link& link) {
    if (!link.open) return;
    last_end_ = Clock::now();
    ended_.push_back(link.id);
    CloseLink(link);
}

void TcpGatewayServer::CloseLink(Link& link) {
    if (!link.open) return;
    close(link.fd);
    link.fd = -1;
    link.open = false;
    link.outbox.clear();
    link.wire.clear();
}

bool TcpGatewayServer::AnswersWait(const Link& link) const {
    if (answer_backlog_ <= 0) return false;
    size_t waiting = link.wire.size();
    for (const Link::Out& out : link.outbox) waiting += out.bytes.size();
    return waiting > static_cast<size_t>(answer_backlog_);
}

TcpGatewayServer::Clock::time_point TcpGatewayServer::Flush(Link& link, Clock::time_point now) {
    const Clock::time_point never = Clock::time_point::max();
    while (!link.outbox.empty() && link.outbox.front().due <= now) {
        if (link.outbox.front().close) {
            if (!link.wire.empty()) break;
            if (link.outbox.front().forget) {
                // Everything read to the client's end: the close sends no reset.
                EndLink(link);
                return never;
            }
            // Dropped by the gateway, which has forgotten the connection already.
            shutdown(link.fd, SHUT_RDWR);
            CloseLink(link);
            return never;
        }
        link.wire += link.outbox.front().bytes;
        link.outbox.pop_front();
    }
    link.want_write = false;
    while (!link.wire.empty()) {
        size_t n = link.wire.size();
        if (next_chunk_) {
            if (now < link.next_write) break;
            n = std::min(std::max<size_t>(next_chunk_(), 1), n);
        }
        ssize_t written = send(link.fd, link.wire.data(), n, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                link.want_write = true;
                break;
            }
            // Other errors: the read side sees the connection end, unless it has already.
            if (link.read_ended) {
                EndLink(link);
                return never;
            }
            break;
        }
        link.wire.erase(0, static_cast<size_t>(written));
        if (next_chunk_) {
            link.next_write = now + chunk_gap_;
            if (chunk_gap_.count() > 0) break;
        }
    }
    Clock::time_point next = never;
    if (!link.wire.empty() && !link.want_write) next = link.next_write;
    if (link.wire.empty() && !link.outbox.empty()) next = link.outbox.front().due;
    return next;
}

void TcpGatewayServer::AcceptClients() {
    for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        auto link = std::make_unique<Link>(this, fd);
        uint64_t id = gateway_.Attach(link.get());
        if (id == 0) {  // the gateway refuses: the client sees the stream end at once
            close(fd);
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (answer_backlog_ > 0) {
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &answer_backlog_, sizeof(answer_backlog_));
        }
        link->id = id;
        link->next_heartbeat = Clock::now() + heartbeat_interval_;
        links_.push_back(std::move(link));
    }
}

void TcpGatewayServer::ReadFrom(Link& link, bool hung_up) {
    char buffer[65536];
    for (;;) {
        ssize_t n = 0;
        {
            // Read under the lock: once set_reading(false) returns, nothing more is read, even
            // by a loop that polled before it. A hung-up socket is still read, or the loop
            // would wake for it again and again without getting to its end.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!link.open || (!reading_ && !hung_up) || (AnswersWait(link) && !hung_up)) return;
            const bool paced = pace_bytes_ != 0 && !hung_up;
            if (paced && Clock::now() < link.next_read) return;
            n = recv(link.fd, buffer,
                     paced ? std::min(pace_bytes_, sizeof(buffer)) : sizeof(buffer), 0);
            if (paced) link.next_read = Clock::now() + pace_tick_;
        }
        // One buffer a round: a client that writes faster than the gateway answers would
        // otherwise keep the loop here, and no answer, heartbeat or Stop would get through.
        if (n > 0) {
            gateway_.OnBytes(link.id, buffer, static_cast<size_t>(n));
            return;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        const int error = n < 0 ? errno : 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!link.open) return;
            if (n == 0) {
                // The client ended its sending side, and may still read: the answers it is due
                // go first, then the gateway ends its side too. Unless it reset the connection
                // since: the system then shows the socket closed.
                tcp_info info{};
                socklen_t size = sizeof(info);
                const bool reset = getsockopt(link.fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
                                   info.tcpi_state == TCP_CLOSE;
                ++(reset ? read_ends_.reset : read_ends_.end_of_stream);
                link.read_ended = true;
                link.outbox.push_back({{}, Clock::now(), true, true});
                return;
            }
            ++(error == ECONNRESET ? read_ends_.reset : read_ends_.other);
            CloseLink(link);
        }
        gateway_.Detach(link.id);
        return;
    }
}

void TcpGatewayServer::Loop() {
    std::vector<pollfd> fds;
    std::vector<Link*> polled;
    for (;;) {
        fds.clear();
        polled.clear();
        fds.push_back({wake_fd_, POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::milliseconds(50);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            for (auto& owned : links_) {
                Link& link = *owned;
                if (!link.open) continue;
                if (heartbeat_interval_.count() > 0) {
                    if (link.next_heartbeat <= now) {
                        link.outbox.push_back({HeartbeatFrame(), now, false});
                        link.next_heartbeat = now + heartbeat_interval_;
                    }
                    next = std::min(next, link.next_heartbeat);
                }
                next = std::min(next, Flush(link, now));
                if (!link.open) continue;
                const bool paused = pace_bytes_ != 0 && link.next_read > now;
                if (reading_ && paused && !link.read_ended) next = std::min(next, link.next_read);
                // Past the end of the stream there is nothing more to read.
                short events =
                    reading_ && !paused && !link.read_ended && !AnswersWait(link) ? POLLIN : 0;
                if (link.want_write) events |= POLLOUT;
                fds.push_back({link.fd, events, 0});
                polled.push_back(&link);
            }
        }
        std::vector<uint64_t> ended;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended.swap(ended_);
        }
        for (uint64_t id : ended) gateway_.Detach(id);
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now);
        if (wait.count() < 0) wait = std::chrono::nanoseconds(0);
        timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                         static_cast<long>(wait.count() % 1000000000)};
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            ssize_t got = read(wake_fd_, &count, sizeof(count));
            (void)got;
        }
        if (fds[1].revents & POLLIN) AcceptClients();
        for (size_t i = 0; i < polled.size(); ++i) {
            const short revents = fds[i + 2].revents;
            if (polled[i]->read_ended) {
                // Its end was read; a client that breaks the connection now gets nothing more.
                if (revents & (POLLHUP | POLLERR)) {
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        EndLink(*polled[i]);
                    }
                    Wake();  // the next pass tells the simulator
                }
                continue;
            }
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                ReadFrom(*polled[i], (revents & (POLLHUP | POLLERR)) != 0);
            }
        }
    }
}

}  // namespace zor_test::gateway_sim
