#pragma once

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "client/wire/framing.h"
#include "client/wire/orders/cash_auction_order.h"
#include "tests/gateway_sim/rudp_gateway_server.h"
#include "tests/support/lossy_udp_relay.h"
#include "tests/support/rudp_frames.h"

namespace zor_test {

// The path to a reliable-UDP gateway on which no copy of the first order's data frame gets
// through before `hold` has passed since it was first sent: only a resend delivers it, half a
// second after the first copy (resends double from 0.5 ms). The orders after it pass at once and
// wait in the gateway's engine behind the gap, acknowledged one by one, so the window is full
// of orders the client must not count as taken until the gap's acknowledgement; the gateway
// then delivers them all at once. Over loopback a frame sent is otherwise in the gateway's
// socket at once, whether or not the client waits for its acknowledgement. The login's frames
// pass. The control relay points the client's data at the data relay, which also takes the
// resends from the client's control port.
class LateDataPath {
public:
    LateDataPath(const gateway_sim::RudpGatewayServer& server, std::chrono::milliseconds hold)
        : data_(server.data_port()), control_(server.port()) {
        const uint16_t data_port = htons(data_.port());
        control_.SetRule([data_port](Direction d, std::string& bytes) {
            if (d == Direction::kToClient && bytes.size() == 32 &&
                rudp::GetU32(bytes, 0) == rudp::kSyncAck) {
                std::memcpy(&bytes[28], &data_port, 2);
            }
            return Action::kPass;
        });
        // Only the relay's thread runs the rule.
        data_.SetRule([hold, gap = std::optional<uint32_t>(), first = Clock::time_point()](
                          Direction d, std::string& bytes) mutable {
            rudp::DataFrameView frame;
            if (d != Direction::kToTarget || !rudp::ParseDataFrame(bytes, &frame) ||
                frame.frame_type != rudp::kDataType ||
                zor::vob::CutFrame(frame.payload.data(), frame.payload.size()).msg_type !=
                    zor::vob::VobMsgCashAuctionOrder_v8::kMsgType) {
                return Action::kPass;
            }
            if (!gap) {
                gap = frame.seq;
                first = Clock::now();
            }
            return frame.seq == *gap && Clock::now() - first < hold ? Action::kDrop
                                                                    : Action::kPass;
        });
    }
    // Where the client connects.
    std::string location() const { return "127.0.0.1:" + std::to_string(control_.port()); }

private:
    using Direction = LossyUdpRelay::Direction;
    using Action = LossyUdpRelay::Action;
    using Clock = std::chrono::steady_clock;
    LossyUdpRelay data_;
    LossyUdpRelay control_;
};

}  // namespace zor_test
