#pragma once

#include <cstddef>
#include <cstdint>

namespace tuk_impl {
namespace rudp {

// Work that other threads hand to the ack thread through the engine's command queue. An entry
// is 528 bytes; the queue's own position word precedes it in the slot.
enum CommandType : uint32_t {
    kCmdConnect = 0,  // send sync and arm the reconnect timer
    kCmdAck = 1,      // send an ack for one received frame
    kCmdClose = 2,    // send close and arm the close timer
};

struct Command {
    uint32_t type;
    uint64_t conn_id;  // the local id of the connection
    union {
        uint32_t seq;  // ack: the sequence number to acknowledge
        // Connect: how long each sync waits for its answer, in microseconds.
        uint32_t reconnect_timeout_us;
        struct {
            uint64_t peer_conn_id;
            uint32_t peer_ip;         // peer control address, network order
            uint16_t peer_ctrl_port;  // network order
        } close;
    };
};
static_assert(offsetof(Command, conn_id) == 8);
static_assert(offsetof(Command, seq) == 16);
static_assert(sizeof(Command) <= 528, "fits the queue's entry");

constexpr uint32_t kCommandEntrySize = 528;

}  // namespace rudp
}  // namespace tuk_impl
