#include "tests/support/rudp_relayed_path.h"

#include <arpa/inet.h>

#include <cstring>

#include "tests/support/rudp_frames.h"

namespace zor_test {

using Action = LossyUdpRelay::Action;
using Direction = LossyUdpRelay::Direction;

RudpRelayedPath::Counts RudpRelayedPath::Frames::Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return {seen.size(), repeated.size(), copies - seen.size(), first_lost};
}

LossyUdpRelay::Rule RudpRelayedPath::Counting(Frames& frames) {
    return [this, &frames](Direction, std::string& bytes) {
        const Action pass = dark_.load() ? Action::kDrop : Action::kPass;
        if (bytes.size() < 8) return pass;
        const uint32_t word = rudp::GetU32(bytes, 0);
        std::pair<uint64_t, uint32_t> frame;
        if (word == rudp::kDataType && bytes.size() >= 28) {
            frame = {rudp::GetU64(bytes, 8), rudp::GetU32(bytes, 24)};
        } else if ((word & 0xF) == rudp::kDataType && word != rudp::kDataType) {
            frame = {word >> 4, rudp::GetU32(bytes, 4)};  // lite: the id's low bits
        } else {
            return pass;
        }
        std::lock_guard<std::mutex> lock(frames.mutex);
        ++frames.copies;
        if (frames.seen.insert(frame).second) {
            if (pass == Action::kDrop) ++frames.first_lost;
        } else {
            frames.repeated.insert(frame);
        }
        return pass;
    };
}

RudpRelayedPath::RudpRelayedPath(uint16_t server_ctrl_port)
    : data_(0, Counting(out_)), back_(0, Counting(back_frames_)), ctrl_(server_ctrl_port) {
    const uint16_t data_port = htons(data_.port());
    const uint16_t back_port = htons(back_.port());
    ctrl_.SetRule([this, data_port, back_port](Direction d, std::string& bytes) {
        const uint32_t type = bytes.size() >= 4 ? rudp::GetU32(bytes, 0) : 99;
        uint16_t real;
        if (d == Direction::kToClient && type == rudp::kSyncAck && bytes.size() == 32) {
            std::memcpy(&real, &bytes[28], 2);
            data_.SetTarget(ntohs(real));
            std::memcpy(&bytes[28], &data_port, 2);
        }
        if (d == Direction::kToTarget && type == rudp::kSync && bytes.size() == 24) {
            std::memcpy(&real, &bytes[20], 2);
            client_data_port_.store(ntohs(real));
            back_.SetTarget(ntohs(real));
            std::memcpy(&bytes[20], &back_port, 2);
        }
        return Action::kPass;
    });
}

void RudpRelayedPath::Set(const Path& out, const Path& back, uint32_t seed) {
    ctrl_.SetPath(Direction::kToTarget, out, seed);
    ctrl_.SetPath(Direction::kToClient, back, seed + 1);
    data_.SetPath(Direction::kToTarget, out, seed + 2);
    back_.SetPath(Direction::kToTarget, back, seed + 3);
}

void RudpRelayedPath::SetBlackhole(bool on) {
    // The data relays' rules drop, so that what they drop is counted too.
    dark_.store(on);
    ctrl_.SetBlackhole(on);
}

}  // namespace zor_test
