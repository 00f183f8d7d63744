/*
 * Collects client bytes and passes on each whole frame, keeping an unfinished tail for the next
 * call.
 */
#include "tests/gateway_sim/frame_reader.h"

#include "client/wire/framing.h"

namespace zor_test::gateway_sim {

bool FrameReader::Feed(const char* data, size_t len, const OnFrame& on_frame) {
    if (broken_) return false;
    buffer_.append(data, len);
    size_t used = 0;
    for (;;) {
        zor::vob::FrameCut cut = zor::vob::CutFrame(buffer_.data() + used, buffer_.size() - used);
        if (cut.status == zor::vob::FrameStatus::kInvalid) {
            // Frames ahead of the bad one were already handed out.
            broken_ = true;
            buffer_.clear();
            return false;
        }
        if (cut.status != zor::vob::FrameStatus::kComplete) break;
        on_frame(buffer_.substr(used, cut.length));
        used += cut.length;
    }
    // Erased once, after the loop: two and a half frames leave the half.
    buffer_.erase(0, used);
    return true;
}

}  // namespace zor_test::gateway_sim
