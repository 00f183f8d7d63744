#pragma once

#include "client/session/transport/connection.h"

namespace zor {
namespace api {

// A connection posts a connect failure, an error, a heartbeat timeout or a disconnect only
// after its status has left Connecting or Connected. Such an event that finds the connection
// connecting or connected again was overtaken by a later connect: it belongs to an earlier
// connection (a close racing an engine error posts a second disconnect) and must not end the
// one under way. Null for an event that is not stale; else why it is, for the log line that
// drops it: the later connect is still under way, or it is up.
inline const char* StaleConnectionEventReason(Connection* connection, Connection::EventType type) {
    if (connection == nullptr) return nullptr;
    switch (static_cast<int>(type)) {
        case Connection::kConnectFail:
        case Connection::kConnectionError:
        case Connection::kDisconnected:
        case Connection::kHeartbeatTimeout:
            // Acquire: pairs with the connection's status changes.
            switch (connection->status.load(std::memory_order_acquire)) {
                case Connection::kStatusConnecting:
                    return "a new connect is under way";
                case Connection::kStatusConnected:
                    return "the connection is up again";
                default:
                    return nullptr;
            }
        default:
            return nullptr;
    }
}

inline bool IsStaleConnectionEvent(Connection* connection, Connection::EventType type) {
    return StaleConnectionEventReason(connection, type) != nullptr;
}

}  // namespace api
}  // namespace zor
