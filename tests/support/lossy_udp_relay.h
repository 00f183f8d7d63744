#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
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
    // One direction of a path. Each datagram is due `delay` after it came, drawn anew within
    // `jitter` of it either way (uniformly), but never before the one that came before it: a
    // link delays, it keeps order. Then, at random, a share `loss` of them is dropped, a share
    // `duplicate` forwarded twice, and a share `reorder` kept back `late` beyond its turn, so
    // that those behind it pass it.
    struct Path {
        std::chrono::microseconds delay{0};
        std::chrono::microseconds jitter{0};
        double loss = 0;
        double duplicate = 0;
        double reorder = 0;
        std::chrono::microseconds late{1000};
    };

    explicit LossyUdpRelay(uint16_t target_port, Rule rule = nullptr);
    ~LossyUdpRelay();
    LossyUdpRelay(const LossyUdpRelay&) = delete;
    LossyUdpRelay& operator=(const LossyUdpRelay&) = delete;

    // The relay's own port: what the client sends to.
    uint16_t port() const { return port_; }
    void SetRule(Rule rule);
    // What reaches the relay's port from now on goes to `target_port` (a target learned only
    // from what crosses another relay).
    void SetTarget(uint16_t target_port) { target_port_.store(target_port); }
    // From now on datagrams going `direction` take `path`; chance draws from `seed`, one
    // generator for both directions. The default path passes everything at once.
    void SetPath(Direction direction, const Path& path, uint32_t seed = 1);
    // While on, every datagram in either direction is dropped.
    void SetBlackhole(bool on) { blackhole_.store(on); }
    // Forwards what kHold kept back, oldest first.
    void ReleaseHeld();

    uint64_t forwarded() const { return forwarded_.load(); }
    // By the rule, the blackhole or the path's loss.
    uint64_t dropped() const { return dropped_.load(); }
    uint64_t dropped(Direction direction) const { return dropped_by_[Index(direction)].load(); }

    // The i-th datagram (from 0) going `direction` gets actions[i]; everything else passes.
    static Rule Sequence(Direction direction, std::vector<Action> actions);

private:
    struct Held {
        bool to_target;
        sockaddr_in to;
        std::string bytes;
    };
    static int Index(Direction d) { return d == Direction::kToTarget ? 0 : 1; }
    void Run();
    // Sends now with no path set, else queues it for its time; the mutex held.
    void ForwardLocked(Held datagram);
    void Forward(const Held& datagram);
    void Drop(bool to_target);
    // Sends what is due: the time until the next is due, or `idle`.
    std::chrono::nanoseconds SendDue(std::chrono::nanoseconds idle);

    int fd_ = -1;         // the client's side: port_
    int target_fd_ = -1;  // the target's side: sends to the target, takes its answers
    uint16_t port_ = 0;
    std::atomic<uint16_t> target_port_;
    sockaddr_in client_;
    bool have_client_ = false;
    using Clock = std::chrono::steady_clock;
    std::mutex mutex_;  // rule_, held_, the paths and what waits on them
    Rule rule_;
    std::vector<Held> held_;
    Path paths_[2];
    bool timed_ = false;  // a path delays or draws: what passes goes through queue_
    std::mt19937 random_;
    Clock::time_point last_due_[2];  // of the latest datagram in turn, by direction
    // Due time, then arrival order: ties leave in the order they came.
    std::multimap<Clock::time_point, Held> queue_;
    std::atomic<bool> blackhole_{false};
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> forwarded_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> dropped_by_[2] = {};
    std::thread thread_;
};

}  // namespace zor_test
