/*
 * Relays UDP datagrams between a client and a target through two sockets served by one thread.
 * Each pass of that thread first sends the queued datagrams that are due, then takes at most one
 * datagram from each readable socket, settles its direction and asks the rule about it. What
 * passes is sent at once, or queued with a due time when either path is timed. The setters run on
 * other threads, so the rule, the held datagrams, the paths and the queue share one mutex, while
 * the flags, the target port and the counters are atomic.
 */
#include "tests/support/lossy_udp_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "tests/support/udp_peer.h"

namespace zor_test {

namespace lossy_udp_relay {

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    // Both sides are in network byte order, so they compare without conversion.
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace lossy_udp_relay

LossyUdpRelay::LossyUdpRelay(uint16_t target_port, Rule rule)
    : target_port_(target_port), client_(LoopbackAddress(0)), rule_(std::move(rule)) {
    for (int* fd : {&fd_, &target_fd_}) {
        *fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = LoopbackAddress(0);
        if (*fd < 0 || bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            // The destructor doesn't run when the constructor throws, so both sockets are closed
            // here; one not yet opened is still -1.
            if (fd_ >= 0) close(fd_);
            if (target_fd_ >= 0) close(target_fd_);
            throw std::runtime_error("relay socket failed");
        }
        // A burst waits here whenever the relay's thread is off its CPU: past
        // net.core.rmem_max where this process may, so that the path, not the relay's own
        // socket, decides what is lost.
        const int room = 32 << 20;
        // The forced form needs CAP_NET_ADMIN; without it the plain option is used, which the
        // kernel caps at rmem_max.
        if (setsockopt(*fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
            setsockopt(*fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
    sockaddr_in a;
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, since the thread uses the sockets at once.
    thread_ = std::thread([this] { Run(); });
}

LossyUdpRelay::~LossyUdpRelay() {
    // The thread sees the flag within about 10 ms, its longest wait in ppoll. The sockets close
    // only after the join, so it never polls a closed descriptor.
    stop_.store(true);
    thread_.join();
    close(fd_);
    close(target_fd_);
}

void LossyUdpRelay::SetRule(Rule rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    rule_ = std::move(rule);
}

void LossyUdpRelay::SetPath(Direction direction, const Path& path, uint32_t seed) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_[Index(direction)] = path;
    random_.seed(seed);
    // Worked out from both paths, so that clearing one direction doesn't switch off the timing the
    // other still needs.
    timed_ = false;
    for (const Path& p : paths_) {
        timed_ = timed_ || p.delay.count() > 0 || p.jitter.count() > 0 || p.loss > 0 ||
                 p.duplicate > 0 || p.reorder > 0;
    }
}

void LossyUdpRelay::ReleaseHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Held> held;
    held.swap(held_);
    for (Held& h : held) ForwardLocked(std::move(h));
}

LossyUdpRelay::Rule LossyUdpRelay::Sequence(Direction direction, std::vector<Action> actions) {
    // Shared, because a std::function may be copied and all copies must go on with the same count.
    auto seen = std::make_shared<size_t>(0);
    return [direction, actions = std::move(actions), seen](Direction d, std::string&) {
        // Datagrams of the other direction pass without using up an action.
        if (d != direction) return Action::kPass;
        const size_t i = (*seen)++;
        return i < actions.size() ? actions[i] : Action::kPass;
    };
}

void LossyUdpRelay::Forward(const Held& d) {
    // Each side hears the relay from one address: the target its second socket, the client
    // the relay's port.
    sendto(d.to_target ? target_fd_ : fd_, d.bytes.data(), d.bytes.size(), 0,
           reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
    forwarded_.fetch_add(1);
}

void LossyUdpRelay::Drop(bool to_target) {
    dropped_.fetch_add(1);
    dropped_by_[to_target ? 0 : 1].fetch_add(1);
}

void LossyUdpRelay::ForwardLocked(Held d) {
    if (!timed_) {
        Forward(d);
        return;
    }
    const int i = d.to_target ? 0 : 1;
    const Path& path = paths_[i];
    std::uniform_real_distribution<double> chance(0, 1);
    // A share of 0 is tested first and draws no number, so the random sequence for a seed depends
    // on which features are on.
    if (path.loss > 0 && chance(random_) < path.loss) {
        Drop(d.to_target);
        return;
    }
    const int copies = path.duplicate > 0 && chance(random_) < path.duplicate ? 2 : 1;
    std::chrono::microseconds delay = path.delay;
    if (path.jitter.count() > 0) {
        // With a delay of 1000 us and a jitter of 200 this gives 800 to 1200 us; a jitter larger
        // than the delay can go below zero, which the next step raises to 0.
        delay += std::chrono::microseconds(std::uniform_int_distribution<int64_t>(
            -path.jitter.count(), path.jitter.count())(random_));
    }
    // If the one before is due at 5.0 ms and this one draws 4.6 ms, it also gets 5.0 ms and leaves
    // second, as equal keys keep their insertion order.
    Clock::time_point due =
        std::max(Clock::now() + std::max(delay, std::chrono::microseconds(0)), last_due_[i]);
    if (path.reorder > 0 && chance(random_) < path.reorder) {
        due += path.late;  // out of its turn: those behind it keep theirs
    } else {
        last_due_[i] = due;
    }
    for (int c = 1; c < copies; ++c) queue_.emplace(due, d);
    queue_.emplace(due, std::move(d));
}

std::chrono::nanoseconds LossyUdpRelay::SendDue(std::chrono::nanoseconds idle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    while (!queue_.empty() && queue_.begin()->first <= now) {
        Forward(queue_.begin()->second);
        queue_.erase(queue_.begin());
    }
    // The first entry is due later than `now` here, so the wait is always positive.
    return queue_.empty() ? idle : std::min(idle, queue_.begin()->first - now);
}

void LossyUdpRelay::Run() {
    // Due times are kept to the microsecond, not to the kernel's default slack of 50.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    std::vector<char> buf(65536);
    while (!stop_.load()) {
        // The 10 ms bound also limits how long a datagram queued meanwhile by ReleaseHeld on
        // another thread goes unnoticed.
        const std::chrono::nanoseconds wait = SendDue(std::chrono::milliseconds(10));
        const timespec timeout = {static_cast<time_t>(wait.count() / 1000000000),
                                  static_cast<long>(wait.count() % 1000000000)};
        pollfd p[2] = {{fd_, POLLIN, 0}, {target_fd_, POLLIN, 0}};
        if (ppoll(p, 2, &timeout, nullptr) <= 0) continue;
        for (const pollfd& ready : p) {
            if ((ready.revents & POLLIN) == 0) continue;
            sockaddr_in from;
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(ready.fd, buf.data(), buf.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) continue;
            const bool on_client_side = ready.fd == fd_;
            const sockaddr_in target = LoopbackAddress(target_port_.load());
            // The first sender that isn't the target becomes the client and stays so for the
            // relay's life; later senders are forwarded to the target, but answers go to the
            // first.
            if (on_client_side && !have_client_ && !lossy_udp_relay::SameAddress(from, target)) {
                client_ = from;
                have_client_ = true;
            }
            const bool to_target = on_client_side && !lossy_udp_relay::SameAddress(from, target);
            if (!to_target && !have_client_) {
                Drop(false);  // nobody to answer yet
                continue;
            }
            if (blackhole_.load()) {
                Drop(to_target);
                continue;
            }
            Held datagram{to_target, to_target ? target : client_,
                          std::string(buf.data(), static_cast<size_t>(n))};
            // Held while the rule runs, so a rule must not call SetRule, SetPath or ReleaseHeld on
            // this relay: the mutex is not recursive.
            std::lock_guard<std::mutex> lock(mutex_);
            const Action action =
                rule_
                    ? rule_(to_target ? Direction::kToTarget : Direction::kToClient, datagram.bytes)
                    : Action::kPass;
            if (action == Action::kHold) {
                held_.push_back(std::move(datagram));
                continue;
            }
            // A dropped datagram leaves the held ones waiting; only one that passes releases them.
            if (action == Action::kDrop) {
                Drop(to_target);
                continue;
            }
            std::vector<Held> release;
            // With A held and B passing, B goes first and then A; a duplicated B gives B, B, A.
            // Held datagrams of both directions are released together, and the rule is not asked
            // about them again.
            release.swap(held_);
            if (action == Action::kDuplicate) ForwardLocked(datagram);
            ForwardLocked(std::move(datagram));
            for (Held& h : release) ForwardLocked(std::move(h));
        }
    }
}

}  // namespace zor_test
