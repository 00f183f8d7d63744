/*
 * Frames a received byte stream: the front of the buffer is judged first, and a whole message goes
 * to the handler before Split returns its length.
 */
#include "client/session/transport/frame_splitter.h"

#include "client/wire/framing.h"

namespace zor {
namespace api {
namespace impl {

// Null `data` counts as zero bytes. `need` is written only when 0 is returned; after a message it
// keeps its old value.
uint32_t FrameSplitter::Split(const char* data, uint32_t len, int64_t& need) {
    vob::FrameCut cut = vob::CutFrame(data, data != nullptr ? len : 0);
    switch (cut.status) {
        case vob::FrameStatus::kComplete:
            handler_->HandleMessage(cut.msg_version, cut.msg_type, data, cut.length);
            return cut.length;
        case vob::FrameStatus::kNeedBytes:
            need = cut.length;
            return 0;
        case vob::FrameStatus::kInvalid:
            need = kImpossibleLength;
            return 0;
        case vob::FrameStatus::kNeedMore:
        default:
            need = kNeedHeader;
            return 0;
    }
}

}  // namespace impl
}  // namespace api
}  // namespace zor
