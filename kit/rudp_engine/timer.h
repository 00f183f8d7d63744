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

// A retransmission timer and its connection's bound of resends in flight.
enum ResendState : uint8_t {
    kFirstSend = 0,  // not resent: due at the end of its first interval
    kInFlight = 1,   // resent, holding one of the resends in flight until acked or due again
    kGranted = 2,    // given one while it waited: scheduled now, to be resent
    kWaiting = 3,    // due, waiting for one in its connection's queue (no schedule holds it)
    // Numbered but never sent, held beyond the peer's reorder window: in its connection's held
    // queue (no schedule holds it) until the acks let it go as a first send.
    kHeld = 4,
};

// The two heartbeat kinds keep a schedule of their own, looked at in full every turn: no number
// of retransmissions due before them holds them back.
inline bool IsHeartbeatKind(uint32_t type) {
    return type == kTimerHeartbeat || type == kTimerHeartbeatTimeout;
}

// One entry of the engine's timer schedules. It sits in one list of a schedule at a time
// (re-arming moves it to a later deadline) and, while it serves its connection, in the
// per-kind map of its type. Cancelling clears `active` and takes it out of the map; the
// schedule frees it when its deadline comes, without looking the connection up. A
// retransmission timer held back by its connection's bound of resends waits in that
// connection's queue instead of a schedule (`waiting`), one of a frame not yet sent in its held
// queue (`held`), and the queue frees it.
struct Timer {
    uint32_t type = 0;
    uint8_t active = 1;
    uint64_t conn_id = 0;  // the local id of the connection served
    // Retransmission: a heap copy of the frame's history record from its HistoryMessage on,
    // its length, and the current interval. Reconnect: the interval between syncs.
    char* history_rec = nullptr;
    uint32_t history_len = 0;
    uint32_t interval_us = 0;
    uint32_t seq = 0;  // the frame's sequence number, its key in its RetransState
    // Retransmission: when the frame left, by its history record (its first interval and the
    // round trip an ack measures run from here), where the frame stands with its connection's
    // resends in flight (ResendState), and whether it was ever resent (then its ack measures
    // nothing: which copy it answers is unknown).
    uint64_t armed_ns = 0;
    uint8_t resend = 0;
    uint8_t resent_once = 0;
    // Resent ahead of its deadline, as soon as acks showed it lost: where its schedule entry,
    // when it comes, moves it to (0: nowhere).
    uint64_t moved_to_ns = 0;
    // Heartbeat timeout: the silence seen at `judged_ns` (its deadline) waits, since
    // `suspected_ns`, for the sockets to be read before it is told.
    uint64_t judged_ns = 0;
    uint64_t suspected_ns = 0;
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
