#pragma once

#include "client/session/transport/connection.h"

namespace zor {
namespace api {

// A connection posts a connect failure, an error, a heartbeat timeout or a disconnect only
// after its status has left Connecting or Connected. Such an event that finds the connection
// connecting or connected again was overtaken by a later connect: it belongs to an earlier
// connection (a close racing an engine error posts a second disconnect) and must not end the
// one under way.
inline bool IsStaleConnectionEvent(Connection* connection, Connection::EventType type) {
    if (connection == nullptr) return false;
    switch (static_cast<int>(type)) {
        case Connection::kConnectFail:
        case Connection::kConnectionError:
        case Connection::kDisconnected:
        case Connection::kHeartbeatTimeout: {
            // Acquire: pairs with the connection's status changes.
            const uint8_t now = connection->status.load(std::memory_order_acquire);
            return now == Connection::kStatusConnecting || now == Connection::kStatusConnected;
        }
        default:
            return false;
    }
}

}  // namespace api
}  // namespace zor
