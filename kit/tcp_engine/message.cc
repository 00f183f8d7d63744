#include "kit/tcp_engine/message.h"

#include <cstring>
#include <mutex>
#include <new>

#include "kit/tcp_engine/endpoint.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/io_actor.h"
#include "kit/tcp_engine/memory_pool.h"
#include "kit/tcp_engine/rx_memory_pool.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/tcp_engine_impl.h"

namespace tuk_impl {
namespace io_engine {

MessageImpl* MessageImpl::Construct(void* block, uint32_t capacity, uint64_t owner) {
    auto* m = new (block) MessageImpl;
    m->end = 0;
    m->capacity = capacity;
    m->start = 0;
    // Received messages keep their follow-up count here, which starts at 0.
    m->ref_count.store((owner & kReceived) ? 0 : 1, std::memory_order_relaxed);
    m->owner = owner;
    m->buffer = m->inline_area();
    return m;
}

MessageImpl* MessageImpl::NewChunkMessage(uint32_t capacity, uint64_t owner) {
    void* block = variant::NewOneBlockChunk(uint64_t{capacity} + sizeof(MessageImpl));
    return block ? Construct(block, capacity, owner) : nullptr;
}

void MessageImpl::DeleteMessage(Message* msg) {
    if (!msg) return;
    MessageImpl* m = From(msg);
    if (m->is_received()) {
        // The reference count is the follow-up value here, not a count.
        if (!m->has_inline_buffer()) variant::DeleteMemory(m->buffer);
        variant::DeleteMemory(m);
        return;
    }
    if (m->is_last_reference()) variant::DeleteMemory(m);
}

bool MessageImpl::is_last_reference() {
    // A count of 1 has no other holder, so no atomic read-modify-write is needed.
    if (ref_count.load(std::memory_order_relaxed) == 1) return true;
    // acq_rel: the last holder sees every other holder's use before it frees.
    return ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

void MessageImpl::SetBuffer(char* fresh, uint32_t new_capacity) {
    if (!has_inline_buffer()) variant::DeleteMemory(buffer);
    buffer = fresh;
    capacity = new_capacity;
}

char* MessageImpl::AllocBuffer(uint32_t n) {
    if (uint64_t{end} + n <= capacity) return buffer + end;
    const uint32_t r = end - start;
    if (n <= capacity - r) {
        memmove(buffer, buffer + start, r);
        start = 0;
        end = r;
        return buffer + r;
    }
    if (!GrowSize(n)) return nullptr;
    return buffer + r;
}

bool MessageImpl::GrowSize(uint32_t n) {
    const uint32_t r = end - start;
    const uint64_t size = uint64_t{r} + n;
    if (size > UINT32_MAX) return false;
    auto* fresh = static_cast<char*>(variant::NewOneBlockChunk(size));
    if (!fresh) return false;
    memcpy(fresh, buffer + start, r);
    start = 0;
    end = r;
    SetBuffer(fresh, static_cast<uint32_t>(size));
    return true;
}

bool MessageImpl::Resize(uint32_t n) {
    auto* fresh = static_cast<char*>(variant::NewOneBlockChunk(n));
    if (!fresh) return false;
    SetBuffer(fresh, n);
    return true;
}

MessageImpl* MessageImpl::TxMessageClone(TcpEngineImpl* engine) {
    const uint32_t r = end - start;
    MessageImpl* copy = engine->tx_message_pool.NewMessage(r);
    if (!copy) return nullptr;
    copy->ref_count.store(1, std::memory_order_relaxed);
    copy->owner = owner;
    memcpy(copy->inline_area(), buffer + start, r);
    copy->end = r;
    return copy;
}

}  // namespace io_engine
}  // namespace tuk_impl

// ---------------------------------------------------------------------------------------------
// What a message does with the endpoint it arrived on.

namespace tuk_impl {
namespace io_engine {
namespace {

EndpointHeader* HeaderOf(const Message* m) {
    return reinterpret_cast<EndpointHeader*>(
        static_cast<uintptr_t>(m->owner & ~MessageImpl::kReceived));
}

bool IsReceived(const Message* m) { return (m->owner & MessageImpl::kReceived) != 0; }

template <class Send>
int Reply(const Message* received, const void* data, uint32_t len, Send send) {
    Endpoint* ep = received->endpoint();
    if (!ep) return 1;
    Message* copy = ep->NewMessage(len);
    if (!copy) return 1;
    memcpy(copy->data(), data, len);
    copy->set_data_len(len);
    const int r = send(ep, copy);
    if (r != 0) ep->DeleteMessage(copy);
    return r;
}

template <class Send>
int Reply(const Message* received, Message* msg, Send send) {
    if (IsReceived(msg)) return Reply(received, msg->const_data(), msg->data_len(), send);
    Endpoint* ep = received->endpoint();
    if (!ep) return 1;
    return send(ep, msg);
}

int Block(Endpoint* ep, Message* m) { return ep->SendMsgBlock(m); }
int Unblock(Endpoint* ep, Message* m) { return ep->SendMsgUnblock(m); }

}  // namespace
}  // namespace io_engine
}  // namespace tuk_impl

// The message head is the public class itself, so its operations are defined in its namespace.
namespace tuk {
namespace io_engine {

using namespace tuk_impl::io_engine;  // NOLINT: the engine's side of the same objects

int Message::set_fanout(uint32_t n) {
    MessageImpl* m = MessageImpl::From(this);
    if (m->is_received()) return 1;
    ref_count.store(static_cast<int32_t>(n), std::memory_order_relaxed);
    return 0;
}

Endpoint* Message::endpoint() const {
    if (!IsReceived(this)) return nullptr;
    EndpointHeader* h = HeaderOf(this);
    std::lock_guard<std::mutex> lock(h->mutex);
    if (h->is_singleton) {
        for (TcpEndpoint* ep : h->endpoints) {
            if (ep->state.load(std::memory_order_acquire) == kEpEstablished) return ep;
        }
        return nullptr;
    }
    if (h->endpoints.size() == 1 &&
        h->endpoints.front()->state.load(std::memory_order_acquire) == kEpEstablished) {
        return h->endpoints.front();
    }
    return nullptr;
}

void* Message::endpoint_share_ctx() const {
    return IsReceived(this) ? HeaderOf(this)->share_ctx.load(std::memory_order_acquire) : nullptr;
}

int Message::ReplyBlock(Message* msg) { return Reply(this, msg, Block); }
int Message::ReplyUnBlock(Message* msg) { return Reply(this, msg, Unblock); }
int Message::ReplyBlock(const void* bytes, uint32_t len) { return Reply(this, bytes, len, Block); }
int Message::ReplyUnBlock(const void* bytes, uint32_t len) {
    return Reply(this, bytes, len, Unblock);
}

int Message::forward_acquire() {
    MessageImpl* m = MessageImpl::From(this);
    RecvActorArena* arena = IOActor::s_actor_arena_;
    // Only during a delivery, on the delivering actor, is there a receive path to leave.
    if (!m->is_received() || !arena || !arena->rx_pool) return 1;
    RxMessagePool* pool = arena->rx_pool;
    MessageImpl* fresh = nullptr;
    if (arena->saved_buffer) {
        // Zero-copy: the bytes lie in the stack's lent buffer; take the own buffer back and
        // copy them into it, growing it when it is too small.
        char* lent = m->buffer;
        m->buffer = arena->saved_buffer;
        m->capacity = arena->saved_len;
        if (m->capacity < m->end && !m->Resize(m->end)) return 1;
        memcpy(m->buffer, lent, m->end);
        fresh = pool->NewMessage(m->owner);
    } else {
        // The bytes after this message move on to the endpoint's fresh receive message.
        const uint32_t tail = arena->saved_len;
        fresh = tail <= pool->message_capacity() ? pool->NewMessage(m->owner)
                                                 : MessageImpl::NewChunkMessage(tail, m->owner);
        if (!fresh) return 1;
        memcpy(fresh->buffer, m->buffer + m->end, tail);
        fresh->end = tail;
    }
    if (!fresh) return 1;
    fresh->ref_count.store(m->ref_count.load(std::memory_order_relaxed), std::memory_order_relaxed);
    HeaderOf(m)->rx_message = fresh;
    return 0;
}

}  // namespace io_engine
}  // namespace tuk
