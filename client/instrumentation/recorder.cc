#include "client/instrumentation/recorder.h"

#include <cstring>
#include <memory>

#include "client/instrumentation/journal_text.h"
#include "kit/foundation/record_msg_binary.h"

namespace zor::zovuv_ori {

Recorder::Recorder() {
    // A throwing kit constructor leaves nothing behind: the unique_ptr frees the allocation.
    recorder_ = std::make_unique<tuk::RecordMsgBinaryV2>(2, kRingSize, kLanes).release();
}

Recorder::~Recorder() {
    if (recorder_ != nullptr) {
        recorder_->Stop();
        delete recorder_;
        recorder_ = nullptr;
    }
}

int32_t Recorder::Init(const InitParam& param) {
    enable = param.enable;
    tag = param.tag;
    if (recorder_ == nullptr) return 0;
    recorder_->SetSerializeFunc(&SerializeRecordMsg);
    recorder_->SetAppendFunc(&AppendRecordMsg);
    recorder_->Init(param.path, nullptr);
    return 0;
}

int32_t Recorder::Start() { return recorder_ != nullptr ? recorder_->Start(nullptr) : 0; }

void Recorder::Stop() {
    if (recorder_ != nullptr) recorder_->Stop();
}

void Recorder::RecordExternalMsg(const void* data, uint32_t length) {
    Record(data, length, kRawMsg, kRawRing);
}

void Recorder::RecordAPIMsg(const void* data, uint32_t length, uint8_t kind) {
    Record(data, length, kind, kTypedRing);
}

void Recorder::Record(const void* data, uint32_t length, uint8_t kind, uint8_t ring) {
    if (!enable || recorder_ == nullptr || (data == nullptr && length > 0)) return;
    // A message the kit cannot hold (over its record limit, two head bytes included) is dropped.
    if (length > tuk_impl::RecordMsgBinaryV2::kMaxMsgLen - 2) return;
    char* payload = recorder_->AllocBuffer(length + 2, ring);
    if (payload == nullptr) return;
    payload[0] = static_cast<char>(kind);
    payload[1] = static_cast<char>(tag & 0xff);
    if (length > 0) std::memcpy(payload + 2, data, length);
    recorder_->PostBuffer(payload, ring);
}

}  // namespace zor::zovuv_ori
