/*
 * Puts three relays between two engines and keeps a record of the frames that cross. The control
 * relay's rule rewrites the data ports in the handshake, which sends each side's frames through a
 * data relay of their own; the rules of those two relays enter every recognised frame in a Frames
 * record. Acks cross the control relay, whose rule matches them by number to the record of the
 * opposite direction. Each record has its own mutex, as relay rules and the test's queries both
 * reach it.
 */
#include "tests/support/rudp_relayed_path.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "tests/support/rudp_frames.h"

namespace zor_test {

// One lock covers all four numbers, so they belong to the same moment. A single frame sent three
// times gives frames 1, repeated 1, resends 2.
RudpRelayedPath::Counts RudpRelayedPath::Frames::Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return {seen.size(), repeated.size(), copies - seen.size(), first_lost};
}

// Returns a copy, which the caller can walk without the lock while frames keep coming. A `from` at
// or past the end gives an empty list.
std::vector<RudpRelayedPath::Trip> RudpRelayedPath::Frames::Trips(size_t from) {
    std::lock_guard<std::mutex> lock(mutex);
    return from < trips.size() ? std::vector<Trip>(trips.begin() + static_cast<long>(from), trips.end())
                               : std::vector<Trip>();
}

size_t RudpRelayedPath::ResentForNothing(const std::vector<Trip>& trips,
                                         std::chrono::microseconds jitter) {
    std::vector<int64_t> acks;
    for (const Trip& t : trips) {
        if (t.ack_us >= 0) acks.push_back(t.ack_us);
    }
    // Without a single ack there is no usual time to compare with, so even repeated frames count
    // as 0 here.
    if (acks.empty()) return 0;
    // With an even count this is the upper of the two middle values. For a median of 3000 us and a
    // jitter of 400 us the limit is 4600: a repeated frame acked at 4600 counts, one at 4700 does
    // not, and one never acked does.
    const auto middle = acks.begin() + static_cast<long>(acks.size() / 2);
    std::nth_element(acks.begin(), middle, acks.end());
    const int64_t usual = *middle + 4 * jitter.count();
    size_t n = 0;
    for (const Trip& t : trips) n += t.repeated && (t.ack_us < 0 || t.ack_us <= usual);
    return n;
}

void RudpRelayedPath::Frames::Acked(uint32_t seq) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = first.find(seq);
    // Only the first ack sets the time; later ones, and acks for numbers not recorded, change
    // nothing.
    if (it == first.end() || trips[it->second.first].ack_us >= 0) return;
    trips[it->second.first].ack_us = std::chrono::duration_cast<std::chrono::microseconds>(
                                         Clock::now() - it->second.second)
                                         .count();
}

// The rule keeps a reference to `frames`, which therefore has to outlive the relay that runs it.
LossyUdpRelay::Rule RudpRelayedPath::Counting(Frames& frames) {
    return [this, &frames](LossyUdpRelay::Direction, std::string& bytes) {
        const LossyUdpRelay::Action pass = dark_.load() ? LossyUdpRelay::Action::kDrop : LossyUdpRelay::Action::kPass;
        if (bytes.size() < 8) return pass;
        const uint32_t word = rudp::GetU32(bytes, 0);
        std::pair<uint64_t, uint32_t> frame;
        // A full frame's first word is exactly 4, while a lite word has 4 in its low four bits and
        // id bits above. Anything else, a warm-up frame of type 5 included, passes or drops
        // uncounted.
        if (word == rudp::kDataType && bytes.size() >= 28) {
            frame = {rudp::GetU64(bytes, 8), rudp::GetU32(bytes, 24)};
        } else if ((word & 0xF) == rudp::kDataType && word != rudp::kDataType) {
            frame = {word >> 4, rudp::GetU32(bytes, 4)};  // lite: the id's low bits
        } else {
            return pass;
        }
        std::lock_guard<std::mutex> lock(frames.mutex);
        ++frames.copies;
        // The insert tells a first copy from a resend. A first copy opens a new trip and starts
        // its clock; a resend leaves that start time alone.
        if (frames.seen.insert(frame).second) {
            if (pass == LossyUdpRelay::Action::kDrop) ++frames.first_lost;
            frames.first[frame.second] = {frames.trips.size(), Clock::now()};
            frames.trips.push_back({});
        } else {
            frames.repeated.insert(frame);
            const auto it = frames.first.find(frame.second);
            if (it != frames.first.end()) frames.trips[it->second.first].repeated = true;
        }
        return pass;
    };
}

RudpRelayedPath::RudpRelayedPath(uint16_t server_ctrl_port)
    : data_(0, Counting(out_)), back_(0, Counting(back_frames_)), ctrl_(server_ctrl_port) {
    const uint16_t data_port = htons(data_.port());
    const uint16_t back_port = htons(back_.port());
    ctrl_.SetRule([this, data_port, back_port](LossyUdpRelay::Direction d, std::string& bytes) {
        // 99 matches no message type, so a datagram too short to hold one passes unchanged.
        const uint32_t type = bytes.size() >= 4 ? rudp::GetU32(bytes, 0) : 99;
        if (type == rudp::kAck && bytes.size() == 20) {
            // Acks to the client answer its frames; the client's answer the server's.
            (d == LossyUdpRelay::Direction::kToClient ? out_ : back_frames_).Acked(rudp::GetU32(bytes, 16));
            return LossyUdpRelay::Action::kPass;
        }
        uint16_t real;
        if (d == LossyUdpRelay::Direction::kToClient && type == rudp::kSyncAck && bytes.size() == 32) {
            std::memcpy(&real, &bytes[28], 2);
            // The real port is taken before it is overwritten, and the relay has its target before
            // the client can learn the relay's port.
            data_.SetTarget(ntohs(real));
            std::memcpy(&bytes[28], &data_port, 2);
        }
        if (d == LossyUdpRelay::Direction::kToTarget && type == rudp::kSync && bytes.size() == 24) {
            std::memcpy(&real, &bytes[20], 2);
            client_data_port_.store(ntohs(real));
            back_.SetTarget(ntohs(real));
            std::memcpy(&bytes[20], &back_port, 2);
        }
        return LossyUdpRelay::Action::kPass;
    });
}

void RudpRelayedPath::Set(const Path& out, const Path& back, uint32_t seed) {
    ctrl_.SetPath(LossyUdpRelay::Direction::kToTarget, out, seed);
    ctrl_.SetPath(LossyUdpRelay::Direction::kToClient, back, seed + 1);
    // Each data relay carries frames one way, towards its own target, so both paths are set for
    // kToTarget, the return relay's with `back`.
    data_.SetPath(LossyUdpRelay::Direction::kToTarget, out, seed + 2);
    back_.SetPath(LossyUdpRelay::Direction::kToTarget, back, seed + 3);
}

void RudpRelayedPath::SetBlackhole(bool on) {
    // The data relays' rules drop, so that what they drop is counted too.
    dark_.store(on);
    ctrl_.SetBlackhole(on);
}

}  // namespace zor_test
