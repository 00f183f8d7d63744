#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

namespace zor_test {

// A UDP relay on 127.0.0.1 that loses, repeats and reorders datagrams on a script. The first
// sender that is not the target becomes the client: its datagrams go to the target; every other
// datagram (from the target or any other local port) goes to the client. Runs its own thread.
class LossyUdpRelay {
public:
    enum class Direction { kToTarget, kToClient };
    enum class Action {
        kPass,
        kDrop,
        kDuplicate,  // forwarded twice
        kHold,       // kept back, then forwarded right after the next datagram that passes
    };
    // Decides what happens to each datagram; may rewrite its bytes (addresses inside, say).
    using Rule = std::function<Action(Direction direction, std::string& bytes)>;

    explicit LossyUdpRelay(uint16_t target_port, Rule rule = nullptr);
    ~LossyUdpRelay();
    LossyUdpRelay(const LossyUdpRelay&) = delete;
    LossyUdpRelay& operator=(const LossyUdpRelay&) = delete;

    // The relay's own port: what the client sends to.
    uint16_t port() const { return port_; }
    void SetRule(Rule rule);
    // While on, every datagram in either direction is dropped.
    void SetBlackhole(bool on) { blackhole_.store(on); }
    // While on, a datagram from any sender but the target goes to the target, not only the
    // client's: for a path that one peer feeds from several ports (a reliable-UDP engine sends
    // data from its data port and resends it from its control port).
    void SetAllToTarget(bool on) { all_to_target_.store(on); }
    // Forwards what kHold kept back, oldest first.
    void ReleaseHeld();

    uint64_t forwarded() const { return forwarded_.load(); }
    uint64_t dropped() const { return dropped_.load(); }

    // The i-th datagram (from 0) going `direction` gets actions[i]; everything else passes.
    static Rule Sequence(Direction direction, std::vector<Action> actions);

private:
    struct Held {
        sockaddr_in to;
        std::string bytes;
    };
    void Run();
    void Forward(const sockaddr_in& to, const std::string& bytes);

    int fd_ = -1;
    uint16_t port_ = 0;
    sockaddr_in target_;
    sockaddr_in client_;
    bool have_client_ = false;
    std::mutex mutex_;  // rule_ and held_
    Rule rule_;
    std::vector<Held> held_;
    std::atomic<bool> blackhole_{false};
    std::atomic<bool> all_to_target_{false};
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> forwarded_{0};
    std::atomic<uint64_t> dropped_{0};
    std::thread thread_;
};

}  // namespace zor_test
