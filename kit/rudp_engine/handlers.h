#pragma once

#include "kit/foundation/export.h"
#include "kit/foundation/property.h"
#include "kit/rudp_engine/events.h"

// The callback interfaces a user of the reliable-UDP engine implements. Handler objects reach
// the engine as Pointer values in a Property bag ("EventHandler", "ConnectHandler",
// "MessageHandler", "AcceptHandler"); the engine never owns or deletes them. Every call runs on
// an engine thread: OnConnect and OnEvent on "tuk-rudp-man", OnMessage and ExtraCallback on
// "tuk-rudp-recv". A handler that blocks stalls every connection of its engine.
namespace tuk {
namespace rudp {

// The public endpoint is a handle over the engine's endpoint object (same address); events are
// the engine's own objects.
class Endpoint;
using Event = tuk_impl::rudp::Event;

class ZOR_API EventHandler {
public:
    virtual ~EventHandler() = default;
    // `ev` exists only during the call.
    virtual void OnEvent(Endpoint* ep, Event* ev) = 0;
};

class ZOR_API ConnectHandler {
public:
    virtual ~ConnectHandler() = default;
    // Called once when the connection is established, with an empty bag that the engine reads
    // back afterwards: "EventHandler" and "MessageHandler" replace the connection's handlers,
    // "ThresholdNum" (512 when absent) becomes the endpoint's in-flight limit.
    virtual void OnConnect(Endpoint* ep, Property& props) = 0;
};

class ZOR_API MessageHandler {
public:
    virtual ~MessageHandler() = default;
    // One complete message, in sequence order. The bytes are the engine's, valid during the
    // call only.
    virtual void OnMessage(Endpoint* ep, void* data, int len) = 0;
    // Idle callback of the receive thread, every "ReceiveIdleTimes" empty polls.
    virtual void ExtraCallback() {}
};

}  // namespace rudp
}  // namespace tuk
