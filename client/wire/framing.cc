/*
 * Measures the frame at the front of a byte stream from its header alone, consuming nothing.
 */
#include "client/wire/framing.h"

#include "client/wire/codec.h"
#include "client/wire/external_message_base.h"

namespace zor::vob {

FrameCut CutFrame(const char* data, size_t available) {
    FrameCut cut;
    if (available < VobMsgHeader::kLengthKnownAt) return cut;
    // Widened before adding: in 32 bits, body_length 0xFFFFFFFF plus 20 would wrap to 19 and pass
    // the limit.
    uint64_t frame = uint64_t{LoadBE<uint32_t>(data + VobMsgHeader::kBodyLengthOffset)} +
                     VobMsgHeader::kFrameOverhead;
    if (frame > kMaxFrameSize) {
        cut.status = FrameStatus::kInvalid;
        return cut;
    }
    // The cast loses nothing, since frame is at most kMaxFrameSize here.
    cut.length = static_cast<uint32_t>(frame);
    if (available < frame) {
        cut.status = FrameStatus::kNeedBytes;
        return cut;
    }
    cut.status = FrameStatus::kComplete;
    cut.msg_type = LoadBE<uint32_t>(data);
    cut.msg_version = LoadBE<uint16_t>(data + 4);
    return cut;
}

}  // namespace zor::vob
