#pragma once

#include <sys/uio.h>

#include <cerrno>
#include <cstdint>

#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/handlers.h"
#include "kit/tcp_engine/io_actor.h"
#include "kit/tcp_engine/memory_pool.h"
#include "kit/tcp_engine/message.h"
#include "kit/tcp_engine/tcp_engine_impl.h"

// The two per-endpoint steps the actor loops run (receive-and-deliver, send) and the ways an
// endpoint side leaves an actor (epoll hand-off, idle, release).
namespace tuk_impl {
namespace io_engine {

class ControlActor;
class DriveEngine;

enum class IoResult : uint8_t { kReceived, kWouldBlock, kEndOfStream, kFailure };
enum class SendResult : uint8_t { kWritten, kNothingQueued, kWouldBlock, kFailure };

// What the loops need to know of a socket type beyond its calls. A stack that its actor drives
// (TCPDirect) parks nothing in epoll and receives through ZcRecv; its layer specializes this.
template <class Sock>
struct SocketTraits {
    static constexpr bool kReactor = false;
};

// The zero-copy receive hands each lent buffer to this; it frames and delivers the bytes for
// the header. Defined with the zero-copy receive of the TCPDirect layer.
struct LentBufferDelivery {
    EndpointHeader* header;
    mutable bool refused = false;  // the connection is ending: later buffers are dropped
    void operator()(const char* data, uint32_t len) const;
};

constexpr int kMaxGather = 128;  // messages per gather write

// Posts an endpoint event to the control actor (receive side): 0, or 7 when its queue is full.
// An error-level event also tells the send side to give up.
int PostEndpointEvent(ControlActor* control, EndpointHeader* h, Event* event);
// Posts, and destroys the event when the queue is full.
void PostOrDrop(DriveEngine* drive, EndpointHeader* h, Event* event);

// The side leaves the actor for good. Release comes last: once it is seen, the control thread
// may retire the header with its queue.
inline void ReleaseTx(EndpointHeader* h) {
    if (h->tx_queue) h->tx_queue->set_closed(true);
    h->tx_status.store(kTxRelease, std::memory_order_release);
}
inline void ReleaseRx(EndpointHeader* h) {
    h->rx_status.store(kRxRelease, std::memory_order_release);
}

// Parks a side in its poll thread's epoll set until the socket is ready; false (counted as a
// return) when the set refuses it and the side stays with the actor.
bool HandOffRxToEpoll(DriveEngine* drive, EndpointHeader* h);
bool HandOffTxToEpoll(DriveEngine* drive, EndpointHeader* h);
// Sets a send side with nothing queued Idle, or hands it straight back when a sender queued
// meanwhile; exactly one party re-queues it.
void SetTxIdle(EndpointHeader* h);

// Cuts the bytes held in the header's receive message into messages and hands each to its
// handler; on the delivering actor, with `arena` marking the delivery. 0, or the length of a
// message the peer announced above the engine's "MaxMessageLength": nothing is set aside for
// it, and the connection must end (RefuseLongMessage).
uint64_t DeliverReceived(EndpointHeader* h, RecvActorArena* arena);
// Ends the receive side of a connection whose peer announced a message of `length` bytes,
// above the maximum: a log line, the bytes held dropped, and an error event that closes it.
void RefuseLongMessage(DriveEngine* drive, EndpointHeader* h, uint64_t length);

// One receive from the socket into the header's receive message, then delivery.
template <bool PreRecv, class Sock>
IoResult RecvAndDeliverMessage(DriveEngine* drive, EndpointHeader* h, RecvActorArena* arena) {
    MessageImpl* m = MessageImpl::From(h->rx_message);
    int64_t want = m->capacity / 2;
    const int32_t follow_up = m->ref_count.load(std::memory_order_relaxed);
    if (follow_up > want) want = follow_up;
    char* at = m->AllocBuffer(static_cast<uint32_t>(want));
    if (!at) {
        PostOrDrop(drive, h, new EventSocketError("RecvActor", ENOMEM));
        return IoResult::kFailure;
    }
    auto* hook = static_cast<PreRecvHandler*>(h->engine->pre_recv_handler);
    void* ctx = PreRecv ? h->share_ctx.load(std::memory_order_acquire) : nullptr;
    if constexpr (PreRecv) hook->OnPreRecv(ctx);
    // Qualified: no virtual dispatch for the socket kind the loop was built for.
    const ssize_t r = static_cast<Sock*>(h->socket)->Sock::Recv(at, static_cast<size_t>(want));
    const int err = errno;
    if constexpr (PreRecv) hook->OnPostRecv(ctx, static_cast<int32_t>(r));
    if (r == 0) {
        PostOrDrop(drive, h, new EventEndOfStream());
        return IoResult::kEndOfStream;
    }
    if (r < 0) {
        if (err == EAGAIN) return IoResult::kWouldBlock;
        PostOrDrop(drive, h, new EventSocketError("RecvActor", err));
        return IoResult::kFailure;
    }
    m->end += static_cast<uint32_t>(r);
    h->rx_bytes.fetch_add(static_cast<uint64_t>(r), std::memory_order_relaxed);
    const int32_t more = m->ref_count.load(std::memory_order_relaxed);
    if (more > r) {
        m->ref_count.store(more - static_cast<int32_t>(r), std::memory_order_relaxed);
        return IoResult::kReceived;
    }
    arena->in_delivery = 1;
    const uint64_t too_long = DeliverReceived(h, arena);
    arena->in_delivery = 0;
    if (too_long != 0) {
        RefuseLongMessage(drive, h, too_long);
        return IoResult::kFailure;
    }
    return IoResult::kReceived;
}

// The receive step on a stack its actor drives: the zero-copy receive, bracketed by the hooks.
template <bool PreRecv, class Sock>
IoResult ZcRecvStep(DriveEngine* drive, EndpointHeader* h) {
    const uint64_t before = h->rx_bytes.load(std::memory_order_relaxed);
    auto* hook = static_cast<PreRecvHandler*>(h->engine->pre_recv_handler);
    void* ctx = PreRecv ? h->share_ctx.load(std::memory_order_acquire) : nullptr;
    if constexpr (PreRecv) hook->OnPreRecv(ctx);
    const int64_t r = static_cast<Sock*>(h->socket)->ZcRecv(LentBufferDelivery{h});
    const int err = errno;
    if constexpr (PreRecv) {
        const uint64_t added = h->rx_bytes.load(std::memory_order_relaxed) - before;
        hook->OnPostRecv(ctx, static_cast<int32_t>(r >= 1 ? added : static_cast<uint64_t>(r)));
    }
    if (r >= 1) return IoResult::kReceived;
    if (r == 0) {
        PostOrDrop(drive, h, new EventEndOfStream());
        return IoResult::kEndOfStream;
    }
    if (err == EAGAIN) return IoResult::kWouldBlock;
    PostOrDrop(drive, h, new EventSocketError("RecvActor", err));
    return IoResult::kFailure;
}

// A queued message was written on its sender's core. The write below copies one piece after
// the other, waiting for each line in turn; asked for while the pieces are gathered, the lines
// of all of them are on their way at once. The first lines of a piece only: a longer one is
// streamed by the hardware.
inline void PrefetchPiece(const iovec& piece) {
    constexpr size_t kMost = 256;
    const char* p = static_cast<const char*>(piece.iov_base);
    const size_t len = piece.iov_len < kMost ? piece.iov_len : kMost;
    for (size_t at = 0; at < len; at += 64) __builtin_prefetch(p + at);
    if (len > 0) __builtin_prefetch(p + len - 1);
}

// Places ahead in the queue whose message heads the gather asks for early.
constexpr uint64_t kHeadAhead = 8;

// Releases one sent message: only the endpoint holding its last reference returns it.
inline void ReleaseSent(Message* m) { MessageImpl::DeleteMessage(m); }

// Drops the first `n` messages of the queue, whose copies are `sent`, and releases them. The
// blocks whose last reference went go back to their pool together: one claim of the free
// queue for a run of them, not a locked step each.
inline void DropAndRelease(TxMessageQueue* q, Message* const* sent, int n) {
    void* blocks[kMaxGather];
    int k = 0;
    for (int i = 0; i < n; ++i) {
        q->UnsafeDrop();
        MessageImpl* m = MessageImpl::From(sent[i]);
        if (m->is_received()) {
            MessageImpl::DeleteMessage(m);
        } else if (m->is_last_reference()) {
            blocks[k++] = m;
        }
    }
    variant::DeleteMemoryMany(blocks, static_cast<uint64_t>(k));
}

// One gather write of up to 128 queued messages, releasing what the socket took.
template <bool PreSend, bool Multi, class Sock>
SendResult SendQueuedMessages(EndpointHeader* h) {
    // A close gave up what is queued: the side ends as on a failed write.
    if (h->tx_discard.load(std::memory_order_relaxed)) return SendResult::kFailure;
    TxMessageQueue* q = h->tx_queue;
    iovec iov[kMaxGather];
    Message* sent[kMaxGather];
    int n = 0;
    uint64_t total = 0;
    auto* hook = static_cast<PreSendHandler*>(h->engine->pre_send_handler);
    void* ctx = PreSend ? h->share_ctx.load(std::memory_order_acquire) : nullptr;
    const uint64_t limit = q->count() < kMaxGather ? q->count() : kMaxGather;
    for (uint64_t i = 0; i < limit; ++i) {
        Message** slot = q->ElementAt(i);
        if (!slot) break;
        // The head of a message a few places on is asked for now: each head was written on its
        // sender's core, and reading them one after the other would wait for each in turn.
        if (i + kHeadAhead < limit) {
            if (Message** ahead = q->ElementAt(i + kHeadAhead)) __builtin_prefetch(*ahead);
        }
        Message* m = *slot;
        if constexpr (PreSend) {
            if (m->start == 0 && m->capacity != 0) {
                if (Multi && m->ref_count.load(std::memory_order_acquire) >= 2) {
                    // Shared with other endpoints: the hook gets a private copy, which takes
                    // this endpoint's place in the queue.
                    if (MessageImpl* copy = MessageImpl::From(m)->TxMessageClone(h->engine)) {
                        *slot = copy;
                        ReleaseSent(m);
                        m = copy;
                    }
                }
                const int32_t decision = hook->OnPreSend(ctx, m, h);
                if (decision == 1) {
                    m->capacity = 0;
                } else if (decision != 0) {
                    m->start = m->end;  // counts as sent, nothing written
                }
            }
        }
        iov[n].iov_base = m->buffer + m->start;
        iov[n].iov_len = m->end - m->start;
        PrefetchPiece(iov[n]);
        total += iov[n].iov_len;
        sent[n++] = m;
    }
    if (n == 0) return SendResult::kNothingQueued;
    if (PreSend && total == 0) {
        DropAndRelease(q, sent, n);
        return SendResult::kWritten;
    }
    if (h->tx_head_sent != 0 && h->tx_head_sent < iov[0].iov_len) {
        iov[0].iov_base = static_cast<char*>(iov[0].iov_base) + h->tx_head_sent;
        iov[0].iov_len -= h->tx_head_sent;
        total -= h->tx_head_sent;
    }
    const ssize_t w = static_cast<Sock*>(h->socket)->Sock::Send(iov, static_cast<size_t>(n));
    const int err = errno;
    if constexpr (PreSend) hook->OnPostSend(ctx, static_cast<int32_t>(w));
    if (w < 0) return err == EAGAIN ? SendResult::kWouldBlock : SendResult::kFailure;
    // The actor is the count's only writer: no read-modify-write needed.
    h->tx_bytes.store(h->tx_bytes.load(std::memory_order_relaxed) + static_cast<uint64_t>(w),
                      std::memory_order_relaxed);
    if (static_cast<uint64_t>(w) == total) {
        // Written only when it changes: the line holds what every send reads.
        if (h->tx_head_sent != 0) h->tx_head_sent = 0;
        DropAndRelease(q, sent, n);
        return SendResult::kWritten;
    }
    uint64_t left = static_cast<uint64_t>(w);
    int done = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t len = iov[i].iov_len;
        if (len > left) {
            // Written in part: the head's progress, added to what the head had before.
            h->tx_head_sent = i == 0 ? h->tx_head_sent + left : left;
            break;
        }
        ++done;
        if (len == left) {
            h->tx_head_sent = 0;
            break;
        }
        left -= len;
    }
    DropAndRelease(q, sent, done);
    return SendResult::kWritten;
}

}  // namespace io_engine
}  // namespace tuk_impl
