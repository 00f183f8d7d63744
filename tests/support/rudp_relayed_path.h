#pragma once

#include <atomic>
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/lossy_udp_relay.h"

namespace zor_test {

// A reliable-UDP connection across a path, as between two machines: every datagram between a
// client engine and the engine it connects to crosses a relay. Control messages (syncs, acks,
// heartbeats) cross the control relay, the client's frames and resends the data relay, the
// server's frames the return relay; the handshake's data ports are rewritten to point there,
// and each data relay learns its target from them. The client connects to port(). The data
// relays count the frames (full or lite) sent to them, by connection and number, before the
// path loses any.
class RudpRelayedPath {
public:
    using Path = LossyUdpRelay::Path;

    explicit RudpRelayedPath(uint16_t server_ctrl_port);
    RudpRelayedPath(const RudpRelayedPath&) = delete;
    RudpRelayedPath& operator=(const RudpRelayedPath&) = delete;

    uint16_t port() const { return ctrl_.port(); }
    // `out` the path from the client, `back` the path to it; each relay draws from its own seed.
    void Set(const Path& out, const Path& back, uint32_t seed);
    // While on, nothing crosses, either way.
    void SetBlackhole(bool on);

    // Frames from the client, and to it, sent more than once.
    size_t FramesRepeatedOut() { return out_.Count().repeated; }
    size_t FramesRepeatedBack() { return back_frames_.Count().repeated; }
    // Frames sent, each counted once.
    size_t FramesOut() { return out_.Count().frames; }
    size_t FramesBack() { return back_frames_.Count().frames; }
    // Copies sent beyond each frame's first: the resends, each way.
    size_t ResendsOut() { return out_.Count().resends; }
    size_t ResendsBack() { return back_frames_.Count().resends; }
    // Frames whose first copy the blackhole dropped, each way.
    size_t FirstCopiesLostOut() { return out_.Count().first_lost; }
    size_t FirstCopiesLostBack() { return back_frames_.Count().first_lost; }
    // Control messages (acks, heartbeats) the path lost.
    uint64_t ControlLost() const { return ctrl_.dropped(); }
    // Frames the path lost (its loss or the blackhole) from the client, and to it.
    uint64_t FramesLostOut() const { return data_.dropped(LossyUdpRelay::Direction::kToTarget); }
    uint64_t FramesLostBack() const { return back_.dropped(LossyUdpRelay::Direction::kToTarget); }
    // Every datagram the path lost, control messages too.
    uint64_t Dropped() const { return ctrl_.dropped() + data_.dropped() + back_.dropped(); }
    LossyUdpRelay& control() { return ctrl_; }
    // The client's data port, from its sync (0 before).
    uint16_t client_data_port() const { return client_data_port_.load(); }

    // One frame as the relays saw it: whether it was sent more than once, and how long after
    // its first copy its receiver's first acknowledgement of it reached the relays (-1: none).
    struct Trip {
        bool repeated = false;
        int64_t ack_us = -1;
    };
    // The frames from the client, and to it, from the `from`-th on, in the order first sent
    // (FramesOut() and FramesBack() count them).
    std::vector<Trip> TripsOut(size_t from) { return out_.Trips(from); }
    std::vector<Trip> TripsBack(size_t from) { return back_frames_.Trips(from); }
    // Of those, the frames sent more than once although the receiver's acknowledgement of the
    // first copy came back within the path's own spread (4 x `jitter`, the jitter of each
    // direction) of the usual (the median): resends a timer that follows the round trip should
    // not make. An acknowledgement later than that was held by a stall of the machine, which no
    // such timer waits out.
    size_t ResentForNothingOut(size_t from, std::chrono::microseconds jitter) {
        return ResentForNothing(TripsOut(from), jitter);
    }
    size_t ResentForNothingBack(size_t from, std::chrono::microseconds jitter) {
        return ResentForNothing(TripsBack(from), jitter);
    }
    static size_t ResentForNothing(const std::vector<Trip>& trips,
                                   std::chrono::microseconds jitter);

private:
    struct Counts {
        size_t frames = 0, repeated = 0, resends = 0, first_lost = 0;
    };
    using Clock = std::chrono::steady_clock;
    struct Frames {
        std::mutex mutex;
        std::set<std::pair<uint64_t, uint32_t>> seen, repeated;
        size_t copies = 0, first_lost = 0;
        // By number, the latest connection's: where in `trips`, and when its first copy came.
        std::map<uint32_t, std::pair<size_t, Clock::time_point>> first;
        std::vector<Trip> trips;
        Counts Count();
        std::vector<Trip> Trips(size_t from);
        void Acked(uint32_t seq);
    };
    // Counts the frames, and drops them while `dark`.
    LossyUdpRelay::Rule Counting(Frames& frames);

    std::atomic<bool> dark_{false};
    std::atomic<uint16_t> client_data_port_{0};
    Frames out_, back_frames_;  // before the relays, whose threads use them
    LossyUdpRelay data_;
    LossyUdpRelay back_;
    LossyUdpRelay ctrl_;  // last: its rule points the other two
};

}  // namespace zor_test
