#include "kit/foundation/record_msg_binary.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/cpu_affinity.h"
#include "kit/foundation/threads.h"

namespace tuk_impl {

namespace {

uint32_t ConsumeIntervalFromEnv() {
    const char* text = std::getenv("TUK_RECORDER_CONSUME_INTERVAL");
    if (!text) return RecordMsgBinaryV2::kDefaultConsumeIntervalUs;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno == ERANGE || end == text || v == 0 || v > std::numeric_limits<uint32_t>::max())
        return RecordMsgBinaryV2::kDefaultConsumeIntervalUs;
    return static_cast<uint32_t>(v);
}

}  // namespace

RecordMsgBinaryV2::RingPlan RecordMsgBinaryV2::PlanRings(uint8_t ring_count, uint32_t ring_size) {
    uint32_t count = ring_count == 0 ? 1 : ring_count;
    uint32_t size = ring_size == 0 ? kDefaultTotalSize / count : ring_size;
    if (uint64_t{count} * size > kMaxTotalSize) {
        count = 1;
        size = static_cast<uint32_t>(kMaxTotalSize);
    }
    return {count, size};
}

RecordMsgBinaryV2::RecordMsgBinaryV2(uint8_t ring_count, uint32_t ring_size) {
    const RingPlan plan = PlanRings(ring_count, ring_size);
    rings_.reserve(plan.count);
    for (uint32_t i = 0; i < plan.count; ++i) {
        // A ring whose memory cannot be had is left out; the ring byte then maps onto the
        // rings that exist, and with none at all every put is refused.
        if (ContinueMemory* ring = ContinueMemory::Create(plan.size, kRingReserve, 0))
            rings_.emplace_back(ring);
    }
    consume_interval_us_ = ConsumeIntervalFromEnv();
}

RecordMsgBinaryV2::~RecordMsgBinaryV2() {
    // A writer still running would otherwise take the process down with it.
    Stop();
    sink_.reset();
}

bool RecordMsgBinaryV2::Init(const std::string& path, std::string* error) {
    if (path.empty()) return true;
    sink_ = std::make_unique<RecordToLocalFile>(path);
    if (!sink_->Init()) {
        if (error) *error = "RecordToLocalFile::Init failed.";
        return false;
    }
    return true;
}

int RecordMsgBinaryV2::Start(std::string* error) {
    if (writer_thread_.joinable()) {
        if (error) *error = "Start failed: BgThread already exist.";
        return 1;
    }
    running_.store(1, std::memory_order_release);
    try {
        writer_thread_ =
            std_thread("tuk_recordmsg", "bg write-msg thread", [this] { BgThrdConsumeMsg(); });
    } catch (const std::exception& e) {
        running_.store(0, std::memory_order_release);
        if (error) *error = e.what();
        return 1;
    }
    return 0;
}

void RecordMsgBinaryV2::Stop() {
    running_.store(0, std::memory_order_release);
    if (writer_thread_.joinable()) writer_thread_.join();
}

void RecordMsgBinaryV2::Lock() {
    if (put_lock_.exchange(1, std::memory_order_acquire) == 0) return;
    uint32_t spins = 0;
    for (;;) {
        if (put_lock_.load(std::memory_order_relaxed) == 0 &&
            put_lock_.exchange(1, std::memory_order_acquire) == 0)
            return;
        if (++spins < 1024)
            CpuRelax();
        else
            usleep(0);
    }
}

RecordMsgBinaryV2::AllocStatus RecordMsgBinaryV2::Alloc(uint32_t length, uint8_t ring_byte,
                                                        char** payload) {
    if (length > kMaxMsgLen) return AllocStatus::kTooLong;
    if (rings_.empty()) return AllocStatus::kGaveUp;
    ContinueMemory* ring = RingFor(ring_byte);
    // A record the ring can never hold would otherwise be waited for forever.
    if (!ring->Fits(ContinueMemory::RecordTotal(length))) return AllocStatus::kTooLong;
    for (;;) {
        Lock();
        char* record = ring->AllocRecord(length);
        if (record) {
            Unlock();
            *payload = record + ContinueMemory::kRecordHeaderSize;
            return AllocStatus::kOk;
        }
        const bool give_up = ring->give_up.load(std::memory_order_relaxed);
        Unlock();
        if (give_up) return AllocStatus::kGaveUp;
        for (int i = 0; i < 128; ++i) CpuRelax();
    }
}

int RecordMsgBinaryV2::PutMsg(const void* data, uint32_t length, uint8_t ring, std::string* error) {
    if (!data && length > 0) return 1;
    char* payload = nullptr;
    switch (Alloc(length, ring, &payload)) {
        case AllocStatus::kTooLong:
            if (error) *error = "PutMsg Failed: Msg too long.";
            return 1;
        case AllocStatus::kGaveUp:
            if (error) *error = "PutMsg Failed: LockAllocEntry error.";
            return 1;
        case AllocStatus::kOk:
            break;
    }
    if (length > 0) std::memcpy(payload, data, length);
    PostBuffer(payload, ring);
    return 0;
}

char* RecordMsgBinaryV2::AllocBuffer(uint32_t length, uint8_t ring) {
    char* payload = nullptr;
    return Alloc(length, ring, &payload) == AllocStatus::kOk ? payload : nullptr;
}

void RecordMsgBinaryV2::PostBuffer(void* payload, uint8_t ring_byte) {
    if (!payload || rings_.empty()) return;
    ContinueMemory* ring = RingFor(ring_byte);
    char* record = static_cast<char*>(payload) - ContinueMemory::kRecordHeaderSize;
    // A payload of another ring would never get its turn there.
    if (record < ring->data || record >= ring->data + ring->ring_size) return;
    ring->CommitRecord(record);
}

int RecordMsgBinaryV2::TryConsumeOneMsg() {
    const size_t n = rings_.size();
    ContinueMemory* ring = nullptr;
    char* record = nullptr;
    for (size_t i = 0; i < n; ++i) {
        ring = rings_[next_ring_ % n].get();
        record = ring->PeekRecord();
        if (record) break;
        ++next_ring_;
    }
    if (!record) return kAllEmpty;
    if (!serialize_func_) return kNoSerializer;
    try {
        std::string text = serialize_func_(record + ContinueMemory::kRecordHeaderSize,
                                           ContinueMemory::LengthOf(record));
        if (sink_ && !sink_->Record(text)) {
            lost_nr_.store(lost_nr_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
    } catch (...) {
        // A record the owner's function cannot turn into text is dropped, not retried forever.
    }
    ring->ConsumeRecord(record);
    ++next_ring_;
    return kConsumed;
}

void RecordMsgBinaryV2::BgThrdConsumeMsg() {
    if (const char* cpus = std::getenv("TUK_RECODER_CPU_NODE")) SetCpuAffinity(cpus);
    while (running_.load(std::memory_order_acquire)) {
        // Without a serialize function nothing can be taken either, so wait as when empty.
        if (TryConsumeOneMsg() != kConsumed) usleep(consume_interval_us_);
    }
}

int RecordMsgBinaryV2::BatchConsumeMsg(uint32_t count) {
    int result = kAllEmpty;
    for (uint32_t i = 0; count == 0 || i < count; ++i) {
        result = TryConsumeOneMsg();
        if (result != kConsumed) break;
    }
    return result;
}

void RecordMsgBinaryV2::CollectIndicator(boost::property_tree::ptree& tree) {
    boost::property_tree::ptree& list =
        tree.add_child("RecordMsgBinaryV2", boost::property_tree::ptree());
    for (size_t i = 0; i < rings_.size(); ++i) {
        boost::property_tree::ptree entry;
        entry.put("index", std::to_string(i));
        rings_[i]->CollectIndicator(entry);
        list.push_back({"", entry});
    }
    tree.put("record_lost_nr", std::to_string(lost_nr()));
}

}  // namespace tuk_impl

namespace tuk {

RecordMsgBinaryV2::RecordMsgBinaryV2(uint8_t ring_count, uint32_t ring_size)
    : impl_(new tuk_impl::RecordMsgBinaryV2(ring_count, ring_size)) {}

RecordMsgBinaryV2::~RecordMsgBinaryV2() { delete impl_; }

void RecordMsgBinaryV2::SetSerializeFunc(std::string (*func)(const void*, uint32_t)) {
    impl_->SetSerializeFunc(func);
}

bool RecordMsgBinaryV2::Init(const std::string& path, std::string* error) {
    return impl_->Init(path, error);
}

int RecordMsgBinaryV2::Start(std::string* error) { return impl_->Start(error); }

void RecordMsgBinaryV2::Stop() { impl_->Stop(); }

int RecordMsgBinaryV2::PutMsg(const void* data, uint32_t length, uint8_t ring, std::string* error) {
    return impl_->PutMsg(data, length, ring, error);
}

char* RecordMsgBinaryV2::AllocBuffer(uint32_t length, uint8_t ring) {
    return impl_->AllocBuffer(length, ring);
}

void RecordMsgBinaryV2::PostBuffer(void* payload, uint8_t ring) {
    impl_->PostBuffer(payload, ring);
}

int RecordMsgBinaryV2::BatchConsumeMsg(uint32_t count) { return impl_->BatchConsumeMsg(count); }

void RecordMsgBinaryV2::CollectIndicator(boost::property_tree::ptree& tree) {
    impl_->CollectIndicator(tree);
}

}  // namespace tuk
