#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/foundation/export.h"
#include "kit/foundation/property.h"
#include "kit/tcp_engine/face_types.h"

namespace tuk {
namespace io_engine {

// One TCP connection as its user sees it (tuk_impl::io_engine::Endpoint names this same
// class). The object is a TcpEndpoint; only Reconnect is virtual, every other operation acts
// on it directly. Any user thread may call these.
//
// Send results: 0 queued (the engine now owns the message and deletes it after sending);
// 1 the endpoint is closing or closed; 5 the queue is full (non-blocking sends). On any result
// other than 0 the message stays the caller's.
class ZOR_API Endpoint {
public:
    // 0 when a connect task is queued, 1 on refusal (reason in the engine's last error), 11
    // when no transmit queue could be made.
    virtual int Reconnect() = 0;
    virtual int Reconnect(const std::string& ip, unsigned short port) = 0;

    // A transmit message of capacity `len` from the engine's pool.
    Message* NewMessage(uint32_t len);
    void DeleteMessage(Message* msg);

    // Waits while the queue is full.
    int SendMsgBlock(Message* msg);
    int SendMsgUnblock(Message* msg);
    // For an endpoint with a single sending thread and no other send variant in use.
    int SendMsgBlockUnsafe(Message* msg);
    int SendMsgUnblockUnsafe(Message* msg);
    // Fan-out: SendMsgBlock to each in order; the last non-zero result, or 0. Each refusal
    // drops that endpoint's reference. When every endpoint refuses, the message stays the
    // caller's; once one took it, it belongs to the engine whatever the result. An empty list
    // leaves the message untouched.
    static int SendMsg(const std::vector<Endpoint*>& endpoints, Message* msg);

    // What the connection still holds of what was sent: `messages` queued and not yet written
    // whole to the socket, `bytes` written that the peer has not acknowledged and, when given,
    // `written` every byte written to the socket since the connect (a message written in part
    // with its part). Told until the object is closed, also once the engine ended the
    // connection: during the error's event the socket still tells its bytes, after it (the
    // socket closed) 0, as a stack that cannot tell says. 0 while the endpoint is open; 1 once
    // the engine ended it (nothing more goes out); 2, with nothing told, once it is closed.
    int PendingSend(uint64_t* messages, uint64_t* bytes, uint64_t* written = nullptr);
    // On the thread of the endpoint's transmit actor only, held in a callback that never
    // returns to the actor's loop (the process exits there): one write of what is queued, as
    // the actor would make it (over a stack the actor drives, after a step of it). 0 written,
    // or nothing queued; 1 not that thread, or nothing more goes out; 2 the socket takes
    // nothing now.
    int WriteQueuedOnActor();
    // On the thread of the endpoint's actor only, where it receives too (a duplex actor), held
    // in a callback that never returns to the actor's loop: reads what arrives and drops it, so
    // that a peer that waits for room for its answers reads on and, once the sending side is
    // ended (ShutdownSend), gets to its end; until the peer ends its side or `wait_ms` passes
    // (0: only what has arrived). With `progress`, each read is shown to it first: bytes it
    // takes for the peer's progress (not only heartbeats) move the bound on to `renew_ms` from
    // then, never past `most_ms` from the call (0: no ceiling). Over a stack the actor drives, it
    // drives it meanwhile. 0 at the peer's end of the stream; 1 not that thread (nothing done: the
    // actor reads on); 2 the bound passed, or the connection broke or is closed.
    int DropReceivedOnActor(uint32_t wait_ms,
                            const std::function<bool(const char*, size_t)>& progress = {},
                            uint32_t renew_ms = 0, uint32_t most_ms = 0);
    // Ends the connection at once with a reset: what the peer has not acknowledged is dropped
    // and never reaches it; the engine then sees the connection broken. 0, or 1 when the object
    // is closed or the socket cannot (a bypass stack, a socket the engine closed already).
    int Reset();
    // Gives up what the connection still holds: the object is silenced (as by Close with
    // reason 2), the engine writes no more of the queue (a write under way ends first), then,
    // in one hold of the socket, PendingSend's look and the reset (see Reset). The look is thus
    // what the reset took from the peer: what the peer had acknowledged by then it has, and the
    // engine writes nothing more of the rest. 0 (also where the socket cannot be reset: a bypass
    // stack, a socket the engine closed already, which the engine then gives nothing more); 2 the
    // object is closed, 3 an earlier call gave it up: nothing told then. The object stays to be
    // closed.
    int ResetDropping(uint64_t* messages, uint64_t* bytes, uint64_t* written);
    // Ends the sending side of the connection once nothing is queued: the peer reads the end
    // of the stream after the last byte written, and receiving goes on (the peer's own end then
    // comes as the end-of-stream event, and a close after it leaves nothing unread). 0; 3 while
    // messages are still queued (try again once they went); 1 when the object is not open, or
    // the socket cannot.
    int ShutdownSend();
    // Offers the messages still queued that were sent through this object, oldest first. Stops
    // at and returns the first non-zero answer; 0 after the last. They stay queued.
    int GetPendingMsg(const std::function<int(Message*)>& fn);
    // Reads the socket directly; allowed only while the connection has no message handler
    // (inside the connect or accept callback of an endpoint without "MessageHandler"). Bytes
    // read, 0 at end of stream, -1 when not allowed or on a socket error.
    ssize_t Recv(char* buf, size_t len);
    // Handlers, heartbeat timeout ("HeartbeatTimeoutMilli" 0 or absent: off), resident times
    // and socket options of a live endpoint. 0, or 1 when a socket option was refused.
    int UpdateProperty(const Property& p);
    // Closes this object; reason 1 also silences it (no further events, not even the final
    // "endpoint is closed"); reason 2 silences it, then drops what is still queued and resets
    // the connection (see Reset): nothing more of it reaches the peer.
    void Close(int reason);
    // Stops callbacks without closing: 0, or the state the object was already in.
    int Shutdown();
    // In the register and established.
    bool IsReady() const;

    int endpoint_id() const;
    int sub_index() const;
    bool is_singleton() const;
    void set_private_ctx(void* ctx);
    void* private_ctx() const;
    void set_share_ctx(void* ctx);
    void* share_ctx() const;
    const std::string& remote_ip() const;
    const std::string& local_ip() const;
    unsigned short remote_port() const;
    unsigned short local_port() const;

protected:
    Endpoint() = default;
    ~Endpoint() = default;
};

}  // namespace io_engine
}  // namespace tuk
