// The per-buffer framing of the zero-copy receive: a message that starts a lent buffer while
// the endpoint holds nothing is handed to its handler straight from the lent bytes; everything
// else is copied into the endpoint's receive message and framed as the kernel path does.
#include <cstring>

#include "kit/foundation/kit_log.h"
#include "kit/tcp_engine/actor_steps.h"
#include "kit/tcp_engine/event.h"

namespace tuk_impl {
namespace io_engine {
namespace {

void EmptyMessage(Message* m) {
    m->start = 0;
    m->end = 0;
    m->ref_count.store(0, std::memory_order_relaxed);
}

// Appends n bytes to the endpoint's current receive message; false when memory is short.
bool Append(EndpointHeader* h, const char* p, uint32_t n) {
    MessageImpl* m = MessageImpl::From(h->rx_message);
    char* at = m->AllocBuffer(n);
    if (!at) return false;
    memcpy(at, p, n);
    m->end += n;
    return true;
}

// Hands k lent bytes at p to the handler as the current message. Answers the handler's result;
// `held` tells whether the endpoint still holds the message (it has its own buffer back then).
int DeliverLent(EndpointHeader* h, RecvActorArena* arena, const char* p, uint32_t k, bool* held) {
    Message* m = h->rx_message;
    // Empty, so its own bytes start at the buffer: what forward_acquire and we restore.
    m->start = 0;
    m->end = 0;
    arena->saved_len = m->capacity;
    arena->saved_buffer = m->buffer;
    m->buffer = const_cast<char*>(p);
    m->start = 0;
    m->end = k;
    m->capacity = k;
    h->rx_callback_seq.fetch_add(1, std::memory_order_acq_rel);
    const int r = h->message_handler.load(std::memory_order_acquire)->OnMessage(m);
    h->rx_callback_seq.fetch_add(1, std::memory_order_acq_rel);
    *held = h->rx_message == m;
    if (*held) {
        m->buffer = arena->saved_buffer;
        m->capacity = arena->saved_len;
    }
    arena->saved_len = 0;
    arena->saved_buffer = nullptr;
    return r;
}

}  // namespace

void LentBufferDelivery::operator()(const char* p, uint32_t n) const {
    if (refused) return;
    EndpointHeader* h = header;
    DriveEngine* drive = h->engine->drive_engine;
    RecvActorArena* arena = IOActor::s_actor_arena_;
    h->rx_bytes.fetch_add(n, std::memory_order_relaxed);
    const auto out_of_memory = [&] {
        PostOrDrop(drive, h, new EventSocketError("RecvActor", ENOMEM));
        refused = true;
    };
    Message* m = h->rx_message;
    const int32_t follow_up = m->ref_count.load(std::memory_order_relaxed);
    if (static_cast<int64_t>(n) < follow_up) {
        if (!Append(h, p, n)) return out_of_memory();
        m->ref_count.store(follow_up - static_cast<int32_t>(n), std::memory_order_relaxed);
        return;
    }
    arena->in_delivery = 1;
    uint64_t too_long = 0;
    DecodeTemplate* framing = h->decode_template.load(std::memory_order_acquire);
    if (m->start != m->end) {
        if (!Append(h, p, n)) {
            arena->in_delivery = 0;
            return out_of_memory();
        }
        too_long = DeliverReceived(h, arena);
    } else if (framing) {
        const int len = framing->MessageLength(p, n);
        const uint32_t whole = len > 0 ? static_cast<uint32_t>(len) : 0;
        bool held = false;
        if (len == 0) {
            if (framing != h->engine->blank_decode_template) {
                TUK_KIT_LOG(log::kWarn, 0, "io_engine", "RecvActor", __LINE__,
                            "framing discarded the bytes held", std::to_string(n) + " bytes");
            }
        } else if (len < 0 || whole > n) {
            if (whole > h->engine->max_message_length) {
                too_long = whole;
            } else if (!Append(h, p, n)) {
                arena->in_delivery = 0;
                return out_of_memory();
            } else {
                m->ref_count.store(len < 0 ? 0 : static_cast<int32_t>(whole - n),
                                   std::memory_order_relaxed);
            }
        } else if (whole > h->engine->max_message_length) {
            too_long = whole;
        } else {
            DeliverLent(h, arena, p, whole, &held);
            if (held) EmptyMessage(m);
            h->rx_message->ref_count.store(0, std::memory_order_relaxed);
            if (whole < n) {
                if (!Append(h, p + whole, n - whole)) {
                    arena->in_delivery = 0;
                    return out_of_memory();
                }
                too_long = DeliverReceived(h, arena);
            }
        }
    } else {
        bool held = false;
        const int r = DeliverLent(h, arena, p, n, &held);
        // A handler that kept the message (forward_acquire) and consumed a part: the rest goes
        // to the endpoint's new receive message, so its stream stays in order; the kept message
        // is the handler's and is not touched again.
        Message* now = h->rx_message;
        if (r == 1) {
            const uint32_t consumed = m->start < n ? m->start : n;
            if (held) {
                m->start = 0;
                m->end = 0;
            }
            if (consumed < n) {
                if (!Append(h, p + consumed, n - consumed)) {
                    arena->in_delivery = 0;
                    return out_of_memory();
                }
                const uint32_t rest = now->end - now->start;
                const int32_t more = now->ref_count.load(std::memory_order_relaxed);
                if (static_cast<int64_t>(rest) >= more) too_long = DeliverReceived(h, arena);
            }
        } else {
            EmptyMessage(now);
        }
    }
    arena->in_delivery = 0;
    if (too_long != 0) {
        RefuseLongMessage(drive, h, too_long);
        refused = true;
    }
}

}  // namespace io_engine
}  // namespace tuk_impl
