#pragma once

#include <cstdint>
#include <string>

#include "kit/foundation/property.h"
#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/handlers.h"
#include "kit/rudp_engine/udp_engine.h"

namespace zor {
namespace api {
namespace impl {

// What the reliable-UDP connection uses of the kit's engine besides the engine object's own
// virtual operations: making an engine, the thread's error text, the stack probe, and an
// endpoint's sends, close and addresses. The process runs over the kit engine (KitRudp); tests
// put an in-memory engine in its place to produce on demand what a network does not (a
// network-card switch, a full send window).
class RudpKit {
public:
    using Engine = tuk_impl::rudp::UdpEngine;
    using Endpoint = tuk_impl::rudp::Endpoint;

    virtual ~RudpKit() = default;

    // A created and initialised engine, or null with the reason in GetLastError.
    virtual Engine* Create(tuk::Property& props) = 0;
    // The calling thread's last error text of the engine; null or empty when none.
    virtual const char* GetLastError() = 0;
    // 1, 2 or 3: a usable stack on the interface of `ip` (2 is ef_vi); anything else none.
    virtual int GetStackType(std::string& ip) = 0;

    // Results 0 sent, 5 send window full, 1 connection replaced or not established.
    virtual int SendMsg(Endpoint* ep, const char* data, uint32_t len) = 0;
    virtual int SendLiteMsg(Endpoint* ep, const char* data, uint32_t len) = 0;
    // A buffer from the engine's NewLiteBuffer, sent as it lies: the frame leaves from it and
    // the engine keeps a copy of its own for resends, so the buffer stays the caller's, to be
    // written and sent again until DeleteBuffer.
    virtual int SendLiteMsgInPlace(Endpoint* ep, const char* buf, uint32_t len) = 0;
    virtual void Close(Endpoint* ep, int reason) = 0;
    // Frames sent that the peer has not acknowledged; -1 once the connection is no longer
    // established.
    virtual int64_t Unacknowledged(Endpoint* ep) = 0;
    // The same count in any state while the connection's record is the endpoint's (at the
    // peer's end of stream too); -1 once it is gone.
    virtual int64_t Unconfirmed(Endpoint* ep) { return Unacknowledged(ep); }
    // When the peer's last heartbeat came, CLOCK_MONOTONIC nanoseconds; 0 unknown or gone.
    virtual uint64_t LastHeardNs(Endpoint*) { return 0; }

    virtual std::string LocalIp(Endpoint* ep) = 0;
    virtual uint16_t LocalCtrlPort(Endpoint* ep) = 0;
    virtual uint16_t LocalDataPort(Endpoint* ep) = 0;
    virtual std::string RemoteIp(Endpoint* ep) = 0;
    virtual uint16_t RemoteCtrlPort(Endpoint* ep) = 0;
    virtual uint16_t RemoteDataPort(Endpoint* ep) = 0;

    // The endpoint behind a handle the engine passes to handlers: the same object, whose
    // class derives from the public handle.
    static Endpoint* FromHandle(tuk::rudp::Endpoint* ep) { return static_cast<Endpoint*>(ep); }
    static tuk::rudp::Endpoint* ToHandle(Endpoint* ep) { return ep; }
};

// The kit engine.
RudpKit& KitRudp();

// Whether the interface of `ip` has a reliable-UDP stack of any kind, or the ef_vi one.
bool SupportRudpAnyStack(RudpKit& kit, std::string ip);
bool SupportRudpEfvi(RudpKit& kit, std::string ip);

}  // namespace impl
}  // namespace api
}  // namespace zor
