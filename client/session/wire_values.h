#pragma once

// Where the session's own types and the wire's differ for one value, the wire field is what
// travels; these convert at the session boundary, keeping every bit.

#include <cstdint>

namespace zor {
namespace api {

// The context's signed function_flag goes into the wire's unsigned 64-bit field bit for bit.
inline uint64_t WireFunctionFlag(int64_t function_flag) {
    return static_cast<uint64_t>(function_flag);
}

// A sync record's index is the last index received (unsigned); the wire field is signed 32
// bits. 0xFFFFFFFF ("from the beginning") travels as -1.
inline int32_t WireSyncIndex(uint32_t index) { return static_cast<int32_t>(index); }
inline uint32_t SessionSyncIndex(int32_t wire_index) { return static_cast<uint32_t>(wire_index); }

// heart_bt_int is whole seconds of the heartbeat interval, rounded down; any 32-bit interval in
// milliseconds fits the wire's signed field once divided.
inline int32_t WireHeartBtInt(uint32_t heartbeat_milli) {
    return static_cast<int32_t>(heartbeat_milli / 1000);
}

}  // namespace api
}  // namespace zor
