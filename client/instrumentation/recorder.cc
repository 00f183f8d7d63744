#include "client/instrumentation/recorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "client/instrumentation/journal_text.h"
#include "kit/foundation/record_msg_binary.h"

namespace zor::zovuv_ori {

namespace {

// The started journals. Never destroyed: a journal may go after the statics (an object the
// application made static).
struct Started {
    std::mutex mutex;
    Recorder* first = nullptr;
};

Started& StartedJournals() {
    static Started* const started = new Started;
    return *started;
}

}  // namespace

Recorder::Recorder() {
    // A throwing kit constructor leaves nothing behind: the unique_ptr frees the allocation.
    recorder_ = std::make_unique<tuk::RecordMsgBinaryV2>(2, kRingSize, kLanes).release();
}

Recorder::~Recorder() {
    // Before the kit recorder goes: a WriteOutAll under way finishes with it first.
    Unlink();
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

int32_t Recorder::Start() {
    if (recorder_ == nullptr) return 0;
    const int32_t code = recorder_->Start(nullptr);
    // Also when no writer could be had: WriteOut writes on its caller's thread then, and a
    // sender that finds its lane full writes the rings out on its own.
    Link();
    return code;
}

void Recorder::Stop() {
    Unlink();
    if (recorder_ != nullptr) recorder_->Stop();
}

uint64_t Recorder::WriteOutAll(uint32_t budget_ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(budget_ms);
    Started& started = StartedJournals();
    // Held throughout: a journal leaving waits, so none goes while it is written out.
    std::lock_guard<std::mutex> hold(started.mutex);
    uint64_t left = 0;
    for (Recorder* r = started.first; r != nullptr; r = r->next_) {
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        left += r->recorder_->WriteOut(static_cast<uint32_t>(std::max<int64_t>(rest.count(), 0)));
    }
    return left;
}

void Recorder::Link() {
    if (linked_) return;
    Started& started = StartedJournals();
    std::lock_guard<std::mutex> hold(started.mutex);
    next_ = started.first;
    if (next_ != nullptr) next_->prev_ = this;
    started.first = this;
    linked_ = true;
}

void Recorder::Unlink() {
    if (!linked_) return;
    Started& started = StartedJournals();
    std::lock_guard<std::mutex> hold(started.mutex);
    (prev_ != nullptr ? prev_->next_ : started.first) = next_;
    if (next_ != nullptr) next_->prev_ = prev_;
    prev_ = next_ = nullptr;
    linked_ = false;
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
