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

// A UDP relay on 127.0.0.1 that loses, repeats and reorders datagrams on a script. It stands
// between two sides as a network would: what reaches its port from any sender but the target
// goes to the target, sent from a second socket of its own; what reaches that second socket,
// from whichever port of the target's side (where the target answers what it heard from the
// relay), goes to the client, the first sender on the relay's port. A peer that sends from
// several ports (a reliable-UDP engine: control, ack and data ports) is thus served whole on
// either side, and nothing one side sends comes back to it. The target's datagrams to the
// relay's port go to the client too. Runs its own thread.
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
    // Forwards what kHold kept back, oldest first.
    void ReleaseHeld();

    uint64_t forwarded() const { return forwarded_.load(); }
    uint64_t dropped() const { return dropped_.load(); }

    // The i-th datagram (from 0) going `direction` gets actions[i]; everything else passes.
    static Rule Sequence(Direction direction, std::vector<Action> actions);

private:
    struct Held {
        bool to_target;
        sockaddr_in to;
        std::string bytes;
    };
    void Run();
    void Forward(const Held& datagram);

    int fd_ = -1;         // the client's side: port_
    int target_fd_ = -1;  // the target's side: sends to the target, takes its answers
    uint16_t port_ = 0;
    sockaddr_in target_;
    sockaddr_in client_;
    bool have_client_ = false;
    std::mutex mutex_;  // rule_ and held_
    Rule rule_;
    std::vector<Held> held_;
    std::atomic<bool> blackhole_{false};
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> forwarded_{0};
    std::atomic<uint64_t> dropped_{0};
    std::thread thread_;
};

}  // namespace zor_test
