#include "tests/support/lossy_udp_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "tests/support/udp_peer.h"

namespace zor_test {

namespace lossy_udp_relay {

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace lossy_udp_relay

LossyUdpRelay::LossyUdpRelay(uint16_t target_port, Rule rule)
    : target_(LoopbackAddress(target_port)), client_(LoopbackAddress(0)), rule_(std::move(rule)) {
    for (int* fd : {&fd_, &target_fd_}) {
        *fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = LoopbackAddress(0);
        if (*fd < 0 || bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (fd_ >= 0) close(fd_);
            if (target_fd_ >= 0) close(target_fd_);
            throw std::runtime_error("relay socket failed");
        }
    }
    sockaddr_in a;
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
}

LossyUdpRelay::~LossyUdpRelay() {
    stop_.store(true);
    thread_.join();
    close(fd_);
    close(target_fd_);
}

void LossyUdpRelay::SetRule(Rule rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    rule_ = std::move(rule);
}

void LossyUdpRelay::ReleaseHeld() {
    std::vector<Held> held;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held.swap(held_);
    }
    for (const Held& h : held) Forward(h);
}

LossyUdpRelay::Rule LossyUdpRelay::Sequence(Direction direction, std::vector<Action> actions) {
    auto seen = std::make_shared<size_t>(0);
    return [direction, actions = std::move(actions), seen](Direction d, std::string&) {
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

void LossyUdpRelay::Run() {
    std::vector<char> buf(65536);
    while (!stop_.load()) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {target_fd_, POLLIN, 0}};
        if (poll(p, 2, 10) <= 0) continue;
        for (const pollfd& ready : p) {
            if ((ready.revents & POLLIN) == 0) continue;
            sockaddr_in from;
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(ready.fd, buf.data(), buf.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) continue;
            const bool on_client_side = ready.fd == fd_;
            if (on_client_side && !have_client_ && !lossy_udp_relay::SameAddress(from, target_)) {
                client_ = from;
                have_client_ = true;
            }
            const bool to_target = on_client_side && !lossy_udp_relay::SameAddress(from, target_);
            if (!to_target && !have_client_) {
                dropped_.fetch_add(1);  // nobody to answer yet
                continue;
            }
            if (blackhole_.load()) {
                dropped_.fetch_add(1);
                continue;
            }
            Held datagram{to_target, to_target ? target_ : client_,
                          std::string(buf.data(), static_cast<size_t>(n))};
            Action action = Action::kPass;
            std::vector<Held> release;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (rule_)
                    action = rule_(to_target ? Direction::kToTarget : Direction::kToClient,
                                   datagram.bytes);
                if (action == Action::kHold) {
                    held_.push_back(std::move(datagram));
                    continue;
                }
                if (action != Action::kDrop) release.swap(held_);
            }
            if (action == Action::kDrop) {
                dropped_.fetch_add(1);
                continue;
            }
            Forward(datagram);
            if (action == Action::kDuplicate) Forward(datagram);
            for (const Held& h : release) Forward(h);
        }
    }
}

}  // namespace zor_test
