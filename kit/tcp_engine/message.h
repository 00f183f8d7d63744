#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kit/foundation/export.h"
#include "kit/tcp_engine/face_types.h"

namespace tuk {
namespace io_engine {

// A message of the TCP engine: this 32-byte head, followed in the same block by its data (the
// one head: tuk_impl::io_engine::Message names this same class). The inline accessors read and
// write the head directly, with no call into the library.
class ZOR_API Message {
public:
    char* data() const { return buffer + start; }
    const char* const_data() const { return buffer + start; }
    uint32_t data_len() const { return end - start; }
    uint32_t free_size() const { return capacity - end; }
    void set_data_len(uint32_t n) { end = n; }
    // The handler used `consumed` bytes from the front and needs `more` further bytes before
    // the rest can be used (-1: not even a frame header is complete).
    void set_follow_up(uint32_t consumed, int32_t more) {
        start += consumed;
        ref_count.store(more, std::memory_order_relaxed);
    }

    // A received message's established endpoint, or null.
    Endpoint* endpoint() const;
    // A received message's shared context, or null.
    void* endpoint_share_ctx() const;
    // Detaches a received message from the receive path during its delivery so the handler may
    // keep it: 0; 1 for a transmit message.
    int forward_acquire();
    // Sets the reference count of a transmit message before it goes to n endpoints: 0; 1 for a
    // received message (unchanged).
    int set_fanout(uint32_t n);
    // Reply on the endpoint this received message arrived on: 0 queued, 1 no such endpoint,
    // else the send's result.
    int ReplyBlock(Message* msg);
    int ReplyUnBlock(Message* msg);
    int ReplyBlock(const void* data, uint32_t len);
    int ReplyUnBlock(const void* data, uint32_t len);

    uint32_t end;       // offset from buffer just past the last byte held
    uint32_t capacity;  // bytes the buffer holds
    uint32_t start;     // offset of the first byte not yet consumed
    // Transmit message: references outstanding. Received message: the follow-up count.
    std::atomic<int32_t> ref_count;
    // Received message: its EndpointHeader with bit 0 set. Transmit message: the endpoint it
    // was last queued on (bit 0 clear).
    uint64_t owner;
    char* buffer;  // the inline area after the head, or an external buffer
};
static_assert(sizeof(Message) == 32, "the message head");
static_assert(offsetof(Message, ref_count) == 12 && offsetof(Message, owner) == 16 &&
                  offsetof(Message, buffer) == 24,
              "head layout read by the public face");

}  // namespace io_engine
}  // namespace tuk

namespace tuk_impl {
namespace io_engine {

class TcpEngineImpl;

// The engine's side of a message. Adds operations only, so any Message is a MessageImpl.
class MessageImpl : public Message {
public:
    static constexpr uint64_t kReceived = 1;

    // A head for a block of at least `capacity` + 32 bytes: empty, data inline, one reference
    // (a received message: follow-up count 0).
    static MessageImpl* Construct(void* block, uint32_t capacity, uint64_t owner = 0);
    // A message in a one-block chunk of its own; null when memory is short.
    static MessageImpl* NewChunkMessage(uint32_t capacity, uint64_t owner);
    // Releases a message of either kind (transmit: by its reference count).
    static void DeleteMessage(Message* msg);

    bool is_received() const { return (owner & kReceived) != 0; }
    char* inline_area() { return reinterpret_cast<char*>(this) + sizeof(MessageImpl); }
    bool has_inline_buffer() { return buffer == inline_area(); }

    // True when the caller held the last reference of a transmit message.
    bool is_last_reference();
    // Room for n more bytes after `end`: where to write, or null when memory is short.
    char* AllocBuffer(uint32_t n);
    // Moves the unconsumed bytes into a new external buffer with room for n more; false when
    // memory is short (the message is unchanged).
    bool GrowSize(uint32_t n);
    // A new external buffer of n bytes; nothing copied. False when memory is short.
    bool Resize(uint32_t n);
    // A new transmit message from `engine` holding a copy of the unconsumed bytes.
    MessageImpl* TxMessageClone(TcpEngineImpl* engine);

    static MessageImpl* From(Message* m) { return static_cast<MessageImpl*>(m); }

private:
    // Swaps in `fresh` as the buffer, releasing an external old one.
    void SetBuffer(char* fresh, uint32_t capacity);
};
static_assert(sizeof(MessageImpl) == 32, "operations only");

}  // namespace io_engine
}  // namespace tuk_impl
