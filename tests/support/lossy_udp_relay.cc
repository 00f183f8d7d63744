#include "tests/support/lossy_udp_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace zor_test {

namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace

LossyUdpRelay::LossyUdpRelay(uint16_t target_port, Rule rule)
    : target_(Loopback(target_port)), client_(Loopback(0)), rule_(std::move(rule)) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in a = Loopback(0);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd_);
        throw std::runtime_error("relay bind failed");
    }
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
}

LossyUdpRelay::~LossyUdpRelay() {
    stop_.store(true);
    thread_.join();
    close(fd_);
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
    for (const Held& h : held) Forward(h.to, h.bytes);
}

LossyUdpRelay::Rule LossyUdpRelay::Sequence(Direction direction, std::vector<Action> actions) {
    auto seen = std::make_shared<size_t>(0);
    return [direction, actions = std::move(actions), seen](Direction d, std::string&) {
        if (d != direction) return Action::kPass;
        const size_t i = (*seen)++;
        return i < actions.size() ? actions[i] : Action::kPass;
    };
}

void LossyUdpRelay::Forward(const sockaddr_in& to, const std::string& bytes) {
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    forwarded_.fetch_add(1);
}

void LossyUdpRelay::Run() {
    std::vector<char> buf(65536);
    while (!stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        sockaddr_in from;
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) continue;
        std::string bytes(buf.data(), static_cast<size_t>(n));
        if (!have_client_ && !SameAddress(from, target_)) {
            client_ = from;
            have_client_ = true;
        }
        const bool to_target = all_to_target_.load() ? !SameAddress(from, target_)
                                                     : have_client_ && SameAddress(from, client_);
        if (!to_target && !have_client_) {
            dropped_.fetch_add(1);  // nobody to answer yet
            continue;
        }
        const sockaddr_in to = to_target ? target_ : client_;
        if (blackhole_.load()) {
            dropped_.fetch_add(1);
            continue;
        }
        Action action = Action::kPass;
        std::vector<Held> release;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (rule_)
                action = rule_(to_target ? Direction::kToTarget : Direction::kToClient, bytes);
            if (action == Action::kHold) {
                held_.push_back({to, bytes});
                continue;
            }
            if (action != Action::kDrop) release.swap(held_);
        }
        if (action == Action::kDrop) {
            dropped_.fetch_add(1);
            continue;
        }
        Forward(to, bytes);
        if (action == Action::kDuplicate) Forward(to, bytes);
        for (const Held& h : release) Forward(h.to, h.bytes);
    }
}

}  // namespace zor_test
