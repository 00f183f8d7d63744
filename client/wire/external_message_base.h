#pragma once

#include <cstdint>

namespace zor::vob {

// Abstract base of every gateway wire message. The object is a typed view over one
// contiguous big-endian frame that it either owns (built or deep-copied) or wraps
// (received bytes, never copied). Slot order is part of the contract: never reorder.
class ExternalMessageBase {
public:
    virtual ~ExternalMessageBase() = default;

    // Print text "<Class>: <name=value|...> "; valid until the next ToString on the object.
    virtual const char* ToString() = 0;
    virtual const char* Data() const = 0;
    virtual uint32_t Size() const = 0;
    // A new heap object of the same class; a wrapping message's clone wraps the same bytes.
    virtual ExternalMessageBase* Clone() const = 0;
    // The uint32 at offset 0, or 0 when fewer than 4 bytes are held.
    virtual uint32_t MsgType() const = 0;
    // The uint16 at offset 4, or 0 when fewer than 6 bytes are held.
    virtual uint16_t MsgVersion() const = 0;
};

// The 12 bytes in front of body_length. reserved_1 and reserved_2 are carried, never
// interpreted; a built message holds zeros there and in the 4-byte trailer.
struct VobMsgHeader {
    static constexpr uint32_t kSize = 12;
    static constexpr uint32_t kBodyLengthOffset = 12;
    static constexpr uint32_t kBodyOffset = 16;
    // Header, body_length word and trailer: a frame is body_length + kFrameOverhead bytes.
    static constexpr uint32_t kFrameOverhead = 20;
    // Bytes needed before body_length can be read.
    static constexpr uint32_t kLengthKnownAt = 16;

    uint32_t msg_type = 0;
    uint16_t msg_version = 0;
    uint16_t reserved_1 = 0;
    uint32_t reserved_2 = 0;

    // Reads what `size` bytes hold; missing words read as 0.
    static VobMsgHeader Read(const char* data, uint32_t size);
    // Writes the 12 header bytes at `out`.
    void Write(char* out) const;
};

}  // namespace zor::vob
