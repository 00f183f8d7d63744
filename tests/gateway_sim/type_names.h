#pragma once

// What a gateway received, by message type name, for people to read.

#include <cstdint>
#include <string>
#include <vector>

namespace zor_test::gateway_sim {

// The wire class's name of `msg_type` ("VobMsgLogin"), "Heartbeat" for 0, else "type <n>".
std::string MessageTypeName(uint32_t msg_type);

// "<name> x<count>" per type, in type order, comma-separated.
std::string CountByName(const std::vector<uint32_t>& types);

}  // namespace zor_test::gateway_sim
