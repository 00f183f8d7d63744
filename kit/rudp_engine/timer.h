#pragma once

#include <cstdint>

namespace tuk_impl {
namespace rudp {

enum TimerType : uint32_t {
    kTimerReconnect = 0,  // resends sync while a connect is pending
    kTimerRetrans = 1,    // resends an unacknowledged frame
    kTimerClose = 2,      // resends close, then destroys the connection
    kTimerDelete = 3,     // retries a destroy refused while the connection was referenced
    kTimerHeartbeat = 4,  // sends a heartbeat
    // Looks for heartbeat silence; before an accepted connection is handed to the
    // application, it bounds how long the peer may take to complete the handshake.
    kTimerHeartbeatTimeout = 5,
};

// One entry of the engine's timer schedule. It sits in one list of the schedule at a time
// (re-arming moves it to a later deadline) and, while it serves its connection, in the
// per-kind map of its type. Cancelling clears `active` and takes it out of the map; the
// schedule frees it when its deadline comes, without looking the connection up.
struct Timer {
    uint32_t type = 0;
    uint8_t active = 1;
    uint64_t conn_id = 0;  // the local id of the connection served
    // Retransmission: a heap copy of the frame's history record from its HistoryMessage on,
    // its length, and the current interval. Reconnect: the interval between syncs.
    char* history_rec = nullptr;
    uint32_t history_len = 0;
    uint32_t interval_us = 0;
    uint32_t seq = 0;  // the frame's sequence number, its key in retrans_timers_
    // Reconnect.
    uint16_t remaining_tries = 0;
    // Close: where the close messages go. While `draining`, the first close message waits
    // until every frame the application sent is acknowledged, or until `drain_until`
    // (monotonic ns), whichever comes first.
    uint64_t peer_conn_id = 0;
    uint32_t peer_ip = 0;         // network order
    uint16_t peer_ctrl_port = 0;  // network order
    uint16_t remaining_closes = 0;
    uint8_t draining = 0;
    uint64_t drain_until = 0;
};

}  // namespace rudp
}  // namespace tuk_impl
