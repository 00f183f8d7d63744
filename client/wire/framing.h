#pragma once

#include <cstddef>
#include <cstdint>

namespace zor::vob {

// Largest frame a receiver accepts. No legal message comes near it (strings are capped at
// 100000 bytes and pages hold a bounded number of records); a larger body_length means a
// broken or hostile peer, and the connection drops the link instead of buffering for it.
inline constexpr uint32_t kMaxFrameSize = 64u * 1024 * 1024;

enum class FrameStatus {
    kNeedMore,   // fewer than 16 bytes: the length is not known yet
    kNeedBytes,  // the frame is `length` bytes and fewer are available
    kComplete,   // the first `length` bytes are one frame
    kInvalid,    // body_length + 20 exceeds kMaxFrameSize; the stream cannot be cut
};

struct FrameCut {
    FrameStatus status = FrameStatus::kNeedMore;
    uint32_t length = 0;  // frame size for kNeedBytes and kComplete
    uint32_t msg_type = 0;
    uint16_t msg_version = 0;
};

// Applies the stream-cutting rule to the `available` bytes at `data`: 16 bytes tell the
// length, and a frame is body_length + 20 bytes (computed in 64 bits).
FrameCut CutFrame(const char* data, size_t available);

}  // namespace zor::vob
