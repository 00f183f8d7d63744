#pragma once

// Helpers for the TCP connection's tests against the gateway simulator's TCP server on
// 127.0.0.1.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/session/transport/connection.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/support/wait_until.h"

namespace zor_test {

// A wire frame of `type` (version 0 below type 1000000, else 8) with a body of `body` bytes
// of `fill`.
std::string WireFrame(uint32_t type, uint32_t body, char fill = '\x11');
// The gateway heartbeat, byte by byte from its field table.
std::string GatewayHeartbeat();
// A port on 127.0.0.1 nothing listens on now.
uint16_t UnusedPort();
// The frames of `type` the gateway has received, in order.
std::vector<std::string> ReceivedOfType(const gateway_sim::GatewaySimulator& gateway,
                                        uint32_t type);
// A connection's settings for the gateway on 127.0.0.1: shared actors that park when idle, and
// the heartbeat timeout scaled by the test time scale.
zor::api::Connection::InitParam LoopbackParam(zor::api::Connection::EventHandler* events,
                                              uint32_t heartbeat_interval_milli,
                                              uint32_t heartbeat_timeout_milli);

}  // namespace zor_test
