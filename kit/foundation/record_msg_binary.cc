#include "kit/foundation/record_msg_binary.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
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

std::atomic<uint64_t> g_next_recorder_id{1};

// The time a laned record is reserved: one clock for all threads, never going back, so the
// records of a thread, or of threads that follow one another, keep their order across lanes.
uint64_t Stamp() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t StampOf(const char* record) {
    uint64_t v;
    std::memcpy(&v, record + ContinueMemory::kRecordHeaderSize, sizeof v);
    return v;
}

// The lanes a thread took of the last recorders it recorded into.
struct LaneCache {
    static constexpr uint32_t kEntries = 4;
    uint64_t id[kEntries] = {};
    uint32_t lane[kEntries] = {};
    uint32_t next = 0;
};
thread_local LaneCache t_lanes;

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

RecordMsgBinaryV2::RecordMsgBinaryV2(uint8_t ring_count, uint32_t ring_size, uint8_t lanes)
    : id_(g_next_recorder_id.fetch_add(1, std::memory_order_relaxed)) {
    const RingPlan plan = PlanRings(ring_count, ring_size);
    lane_count_ = lanes == 0 ? 1 : std::min<uint32_t>(lanes, kMaxLanes);
    // Lanes of a power of two each (as every ring is), together no larger than the ring.
    uint32_t lane_size = ContinueMemory::RingSizeFor(std::max<uint32_t>(plan.size / lane_count_, 8));
    if (lane_size > plan.size / lane_count_ && lane_size > 8) lane_size /= 2;
    rings_.reserve(size_t{plan.count} * lane_count_);
    for (uint32_t i = 0; i < plan.count; ++i) {
        // A ring whose memory cannot be had is left out; the ring byte then maps onto the
        // rings that exist, and with none at all every put is refused.
        std::vector<std::unique_ptr<ContinueMemory>> ring;
        for (uint32_t j = 0; j < lane_count_; ++j) {
            ContinueMemory* memory = ContinueMemory::Create(lane_size, kRingReserve, 0);
            if (!memory) break;
            ring.emplace_back(memory);
        }
        if (ring.size() != lane_count_) continue;
        for (auto& memory : ring) rings_.push_back(std::move(memory));
    }
    locks_.reset(new PutLock[rings_.size() > 0 ? rings_.size() : 1]);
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

void RecordMsgBinaryV2::Lock(PutLock& lock) {
    if (lock.held.exchange(1, std::memory_order_acquire) == 0) return;
    uint32_t spins = 0;
    for (;;) {
        if (lock.held.load(std::memory_order_relaxed) == 0 &&
            lock.held.exchange(1, std::memory_order_acquire) == 0)
            return;
        if (++spins < 1024)
            CpuRelax();
        else
            usleep(0);
    }
}

uint32_t RecordMsgBinaryV2::LaneOfThread() {
    if (lane_count_ == 1) return 0;
    LaneCache& cache = t_lanes;
    for (uint32_t i = 0; i < LaneCache::kEntries; ++i) {
        if (cache.id[i] == id_) return cache.lane[i];
    }
    // Once per thread (while it keeps to a few recorders): the next lane in turn.
    const uint32_t lane = next_lane_.fetch_add(1, std::memory_order_relaxed) % lane_count_;
    const uint32_t slot = cache.next++ % LaneCache::kEntries;
    cache.id[slot] = id_;
    cache.lane[slot] = lane;
    return lane;
}

RecordMsgBinaryV2::AllocStatus RecordMsgBinaryV2::Alloc(uint32_t length, uint8_t ring_byte,
                                                        char** payload) {
    if (length > kMaxMsgLen) return AllocStatus::kTooLong;
    if (rings_.empty()) return AllocStatus::kGaveUp;
    const size_t index = RingIndex(ring_byte) * lane_count_ + LaneOfThread();
    ContinueMemory* lane = rings_[index].get();
    PutLock& lock = locks_[index];
    const uint32_t extra = Extra();
    const uint32_t stored = length + extra;
    // A record the lane can never hold would otherwise be waited for forever.
    if (!lane->Fits(ContinueMemory::RecordTotal(stored))) return AllocStatus::kTooLong;
    // The ring's flag stands for all its lanes.
    ContinueMemory* first = rings_[index - index % lane_count_].get();
    for (;;) {
        Lock(lock);
        char* record = lane->AllocRecord(stored);
        if (record) {
            if (extra) {
                // Taken under the lane's lock: a lane's stamps never go back.
                const uint64_t stamp = Stamp();
                std::memcpy(record + ContinueMemory::kRecordHeaderSize, &stamp, sizeof stamp);
            }
            Unlock(lock);
            *payload = record + ContinueMemory::kRecordHeaderSize + extra;
            return AllocStatus::kOk;
        }
        const bool give_up = lane->give_up.load(std::memory_order_relaxed) ||
                             first->give_up.load(std::memory_order_relaxed);
        Unlock(lock);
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
    char* record = static_cast<char*>(payload) - ContinueMemory::kRecordHeaderSize - Extra();
    // The lane is the one whose memory holds the record: usually the thread's own, but a
    // buffer may be posted from another thread. A payload of another ring would never get its
    // turn there.
    const size_t first = RingIndex(ring_byte) * lane_count_;
    for (size_t i = first; i < first + lane_count_; ++i) {
        ContinueMemory* lane = rings_[i].get();
        if (record >= lane->data && record < lane->data + lane->ring_size) {
            lane->CommitRecord(record);
            return;
        }
    }
}

ContinueMemory* RecordMsgBinaryV2::NextLane(size_t ring, char** record) {
    const size_t first = ring * lane_count_;
    if (lane_count_ == 1) {
        *record = rings_[first]->PeekRecord();
        return *record ? rings_[first].get() : nullptr;
    }
    // The oldest first record of the lanes. A lane found empty is looked at again once one
    // with a record was seen: a record published before that one (by a thread that then
    // handed over to the other lane's thread) is then certain to show, and to be older.
    char* heads[kMaxLanes] = {};
    size_t best = kMaxLanes;
    uint64_t best_stamp = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t j = 0; j < lane_count_; ++j) {
            if (heads[j]) continue;
            heads[j] = rings_[first + j]->PeekRecord(false);
            if (!heads[j]) continue;
            const uint64_t stamp = StampOf(heads[j]);
            if (best == kMaxLanes || stamp < best_stamp) {
                best = j;
                best_stamp = stamp;
            }
        }
        if (best == kMaxLanes) break;
    }
    if (best == kMaxLanes) {
        ContinueMemory::Bump(rings_[first]->header->consume_fail_nr);
        *record = nullptr;
        return nullptr;
    }
    *record = heads[best];
    return rings_[first + best].get();
}

int RecordMsgBinaryV2::TryConsumeOneMsg() {
    const size_t n = ring_count();
    ContinueMemory* ring = nullptr;
    char* record = nullptr;
    for (size_t i = 0; i < n; ++i) {
        ring = NextLane(next_ring_ % n, &record);
        if (record) break;
        ++next_ring_;
    }
    if (!record) return kAllEmpty;
    if (!serialize_func_ && !append_func_) return kNoSerializer;
    const uint32_t extra = Extra();
    const char* payload = record + ContinueMemory::kRecordHeaderSize + extra;
    const uint32_t length = ContinueMemory::LengthOf(record) - extra;
    try {
        bool written = true;
        if (append_func_) {
            text_.clear();
            append_func_(payload, length, text_);
            if (sink_) written = sink_->Record(text_);
        } else {
            const std::string text = serialize_func_(payload, length);
            if (sink_) written = sink_->Record(text);
        }
        if (!written) {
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
    for (size_t i = 0; i < ring_count(); ++i) {
        boost::property_tree::ptree entry;
        entry.put("index", std::to_string(i));
        if (lane_count_ == 1) {
            ring(i)->CollectIndicator(entry);
        } else {
            // A laned ring tells the sums of its lanes' figures.
            boost::property_tree::ptree sum;
            for (size_t j = 0; j < lane_count_; ++j) {
                boost::property_tree::ptree one;
                lane(i, j)->CollectIndicator(one);
                for (const auto& key : one) {
                    const uint64_t v = std::strtoull(key.second.data().c_str(), nullptr, 10);
                    const uint64_t before =
                        std::strtoull(sum.get<std::string>(key.first, "0").c_str(), nullptr, 10);
                    sum.put(key.first, std::to_string(before + v));
                }
            }
            for (const auto& key : sum) entry.put(key.first, key.second.data());
        }
        list.push_back({"", entry});
    }
    tree.put("record_lost_nr", std::to_string(lost_nr()));
}

}  // namespace tuk_impl

namespace tuk {

RecordMsgBinaryV2::RecordMsgBinaryV2(uint8_t ring_count, uint32_t ring_size, uint8_t lanes)
    : impl_(new tuk_impl::RecordMsgBinaryV2(ring_count, ring_size, lanes)) {}

RecordMsgBinaryV2::~RecordMsgBinaryV2() { delete impl_; }

void RecordMsgBinaryV2::SetSerializeFunc(std::string (*func)(const void*, uint32_t)) {
    impl_->SetSerializeFunc(func);
}

void RecordMsgBinaryV2::SetAppendFunc(void (*func)(const void*, uint32_t, std::string&)) {
    impl_->SetAppendFunc(func);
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
