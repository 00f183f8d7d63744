#include "kit/tcp_engine/actor_steps.h"

#include <sys/epoll.h>

#include <atomic>
#include <string>

#include "kit/foundation/kit_log.h"
#include "kit/tcp_engine/control_actor.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/send_actor.h"
#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/epoller.h"

namespace tuk_impl {
namespace io_engine {
namespace {

void Empty(Message* m) {
    m->start = 0;
    m->end = 0;
    m->ref_count.store(0, std::memory_order_relaxed);
}

// One handler call; rx_callback_seq is odd while it runs, for the heartbeat check. The
// delivering actor is the count's only writer: plain stores, not two locked additions per
// message. Release: the heartbeat check that reads a count sees the deliveries before it.
int CallHandler(EndpointHeader* h, Message* m) {
    const uint64_t seq = h->rx_callback_seq.load(std::memory_order_relaxed);
    h->rx_callback_seq.store(seq + 1, std::memory_order_release);
    const int r = h->message_handler.load(std::memory_order_acquire)->OnMessage(m);
    h->rx_callback_seq.store(seq + 2, std::memory_order_release);
    return r;
}

std::string PeerOf(const EndpointHeader* h) {
    const verbs::ITcpEndpoint* s = h->socket;
    return s ? s->remote_ip + ":" + std::to_string(s->remote_port) : std::string("no socket");
}

// Returns 0, or the length of a message the peer announced above the engine's maximum (the
// bytes held stay; the connection is to end).
uint64_t DeliverFramed(EndpointHeader* h, RecvActorArena* arena) {
    const uint32_t most = h->engine->max_message_length;
    for (;;) {
        Message* m = h->rx_message;
        DecodeTemplate* framing = h->decode_template.load(std::memory_order_acquire);
        const uint32_t held = m->end - m->start;
        const int len = framing->MessageLength(m->buffer + m->start, held);
        if (len < 0) {
            // Cannot tell yet: wait for any further bytes. A count left from an earlier
            // message would hold back bytes that complete this one.
            m->ref_count.store(0, std::memory_order_relaxed);
            return 0;
        }
        if (len == 0) {
            // The framing rejects the bytes. The blank framing of a closed endpoint drops
            // whatever still comes, which is no news.
            if (framing != h->engine->blank_decode_template) {
                TUK_KIT_LOG(log::kWarn, 0, "io_engine", "RecvActor", __LINE__,
                            "framing discarded the bytes held",
                            PeerOf(h) + ": " + std::to_string(held) + " bytes");
            }
            Empty(m);
            return 0;
        }
        const uint32_t whole = static_cast<uint32_t>(len);
        if (whole > most) return whole;
        if (whole > held) {
            m->ref_count.store(static_cast<int32_t>(whole - held), std::memory_order_relaxed);
            return 0;
        }
        if (whole == held) {
            CallHandler(h, m);
            Empty(h->rx_message);
            return 0;
        }
        // More than one message: the handler sees this one alone; the rest follows it.
        const uint32_t rest = held - whole;
        arena->saved_len = rest;
        m->end = m->start + whole;
        CallHandler(h, m);
        arena->saved_len = 0;
        if (h->rx_message == m) {
            m->start = m->end;
            m->end = m->start + rest;
        }
    }
}

uint64_t DeliverUnframed(EndpointHeader* h) {
    const uint32_t most = h->engine->max_message_length;
    for (;;) {
        Message* m = h->rx_message;
        const uint32_t before = m->end - m->start;
        const int r = CallHandler(h, m);
        Message* now = h->rx_message;
        if (r != 1) {
            Empty(now);
            return 0;
        }
        // The handler consumed a part (set_follow_up): go on while it makes progress and
        // enough is held for what it said it needs.
        const uint32_t after = now->end - now->start;
        const int64_t more = now->ref_count.load(std::memory_order_relaxed);
        if (more > 0 && after + static_cast<uint64_t>(more) > most) {
            return after + static_cast<uint64_t>(more);
        }
        if (after == 0 || after >= before) return 0;
        if (static_cast<int64_t>(after) < more) return 0;
    }
}

}  // namespace

uint64_t DeliverReceived(EndpointHeader* h, RecvActorArena* arena) {
    if (h->decode_template.load(std::memory_order_acquire)) return DeliverFramed(h, arena);
    return DeliverUnframed(h);
}

void RefuseLongMessage(DriveEngine* drive, EndpointHeader* h, uint64_t length) {
    const std::string what = "message length " + std::to_string(length) + " above the maximum " +
                             std::to_string(h->engine->max_message_length);
    TUK_KIT_LOG(log::kError, 0, "io_engine", "RecvActor", __LINE__,
                "peer announced a message longer than MaxMessageLength, connection closed",
                PeerOf(h) + ": " + what);
    Empty(h->rx_message);
    PostOrDrop(drive, h, new EventSocketError("RecvActor", what));
}

int PostEndpointEvent(ControlActor* control, EndpointHeader* h, Event* event) {
    // Read first: once posted, the control thread may deliver and delete it at once.
    const bool error = event->level() > Event::kWarn;
    if (control->event_queue->PushConcurrent(ControlActor::EventEntry{h, event, true}) != 0) {
        return 7;
    }
    if (error) h->tx_enabled.store(0, std::memory_order_release);
    return 0;
}

void PostOrDrop(DriveEngine* drive, EndpointHeader* h, Event* event) {
    if (PostEndpointEvent(drive->control_actor, h, event) != 0) delete event;
}

// The status goes first: the poll thread may hand the side back the moment it is in the set.
bool HandOffRxToEpoll(DriveEngine* drive, EndpointHeader* h) {
    h->rx_dispatch_count.fetch_add(1, std::memory_order_acq_rel);
    h->rx_status.store(kRxIdle, std::memory_order_release);
    if (drive->rx_poller->EPollAdd(h->socket, EPOLLIN, h)) return true;
    h->rx_status.store(kRxActive, std::memory_order_release);
    h->rx_return_count.fetch_add(1, std::memory_order_acq_rel);
    return false;
}

bool HandOffTxToEpoll(DriveEngine* drive, EndpointHeader* h) {
    h->tx_dispatch_count.fetch_add(1, std::memory_order_acq_rel);
    h->tx_status.store(kTxBlock, std::memory_order_release);
    if (drive->tx_poller->EPollAdd(h->socket, EPOLLOUT, h)) return true;
    h->tx_status.store(kTxActive, std::memory_order_release);
    h->tx_return_count.fetch_add(1, std::memory_order_acq_rel);
    return false;
}

void SetTxIdle(EndpointHeader* h) {
    h->tx_registering.store(1, std::memory_order_relaxed);
    h->tx_last_active = h->now();
    h->tx_status.store(kTxIdle, std::memory_order_release);
    // seq_cst: the Idle store must be visible before the queue is looked at, as a sender's push
    // is before its look at the status; one of the two sees the other.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (h->tx_queue->Size() != 0) {
        uint16_t idle = kTxIdle;
        if (h->tx_status.compare_exchange_strong(idle, kTxActive, std::memory_order_acq_rel)) {
            h->tx_actor->AddJob(h->tx_actor->job_queue, h);
        }
    }
    h->tx_registering.store(0, std::memory_order_release);
}

}  // namespace io_engine
}  // namespace tuk_impl
