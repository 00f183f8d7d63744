#include "kit/foundation/record_msg_binary.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Lane bytes mapped ahead of the published position, and past the ring's end into the reserve
// (where a record that starts near the end runs on).
constexpr uint64_t kPrefaultAhead = 1u << 20;
constexpr uint64_t kPrefaultReserve = 64u << 10;
// Records the writer takes between two looks at the lanes' pages while it is busy.
constexpr uint32_t kPrefaultEvery = 256;
// Lines the sink holds at most before it writes them in one go.
constexpr uint32_t kLinesPerWrite = 32;

// The time stamp counter is one clock for all CPUs when it runs at a constant rate, never
// stops, and the kernel keeps time with it (it checked the CPUs agree).
bool CounterIsOneClock() {
#if defined(__x86_64__)
    std::ifstream source("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    std::string name;
    if (!(source >> name) || name != "tsc") return false;
    std::ifstream cpu("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpu, line)) {
        if (line.compare(0, 5, "flags") != 0) continue;
        return line.find(" constant_tsc") != std::string::npos &&
               line.find(" nonstop_tsc") != std::string::npos &&
               line.find(" rdtscp") != std::string::npos;
    }
#endif
    return false;
}

// Looked at once, by the first recorder made.
bool CounterStamps() {
    static const bool one_clock = CounterIsOneClock();
    return one_clock;
}

// The time a laned record is reserved: one clock for all threads, never going back, so the
// records of a thread, or of threads that follow one another, keep their order across lanes.
// rdtscp waits for the loads before it, so a stamp taken after a handover is later than the
// one the handing thread took before it published.
uint64_t Stamp() {
#if defined(__x86_64__)
    if (CounterStamps()) {
        unsigned aux;
        return __rdtscp(&aux);
    }
#endif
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
    CounterStamps();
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
    cursors_.reset(new LaneCursor[rings_.size() > 0 ? rings_.size() : 1]);
    for (size_t i = 0; i < rings_.size(); ++i) cursors_[i].limit = rings_[i]->ring_size;
    pages_.resize(rings_.size());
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

void RecordMsgBinaryV2::Lock(LaneCursor& lock) {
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
    // Once per thread (while it keeps to a few recorders): a lane of its own while there are,
    // else the shared one.
    const uint32_t lane =
        std::min(next_lane_.fetch_add(1, std::memory_order_relaxed), SharedLane());
    const uint32_t slot = cache.next++ % LaneCache::kEntries;
    cache.id[slot] = id_;
    cache.lane[slot] = lane;
    const uint32_t bit = 1u << lane;
    if ((taken_lanes_.load(std::memory_order_relaxed) & bit) == 0) {
        taken_lanes_.fetch_or(bit, std::memory_order_relaxed);
        // The lane's first pages, so that this thread's first records do not wait for the
        // writer to map them.
        for (size_t r = 0; r < ring_count(); ++r) {
            ContinueMemory* memory = rings_[r * lane_count_ + lane].get();
            Populate(memory, 0, std::min<uint64_t>(kPrefaultReserve, memory->ring_size));
        }
    }
    return lane;
}

char* RecordMsgBinaryV2::Reserve(ContinueMemory* lane, LaneCursor& cursor, uint32_t stored) {
    const uint64_t total = ContinueMemory::RecordTotal(stored);
    const uint64_t p = cursor.pos;
    // Space rule of the ring: a record may start at p only when p + total < consume_pos +
    // ring_size. The writer's position is read only when the cached one says no.
    if (p + total >= cursor.limit) {
        cursor.limit = lane->header->consume_pos.load(std::memory_order_acquire) + lane->ring_size;
        if (p + total >= cursor.limit) {
            ContinueMemory::Bump(lane->header->produce_fail_nr);
            return nullptr;
        }
    }
    char* record = lane->data + (p & lane->mask);
    const uint32_t t = static_cast<uint32_t>(total);
    std::memcpy(record, &t, 4);
    std::memcpy(record + 4, &stored, 4);
    cursor.pos = p + total;
    return record;
}

RecordMsgBinaryV2::AllocStatus RecordMsgBinaryV2::Alloc(uint32_t length, uint8_t ring_byte,
                                                        char** payload) {
    if (length > kMaxMsgLen) return AllocStatus::kTooLong;
    if (rings_.empty()) return AllocStatus::kGaveUp;
    const uint32_t lane_index = LaneOfThread();
    const size_t index = RingIndex(ring_byte) * lane_count_ + lane_index;
    ContinueMemory* lane = rings_[index].get();
    LaneCursor& cursor = cursors_[index];
    const bool shared = lane_index == SharedLane();
    const uint32_t extra = Extra();
    const uint32_t stored = length + extra;
    // A record the lane can never hold would otherwise be waited for forever.
    if (!lane->Fits(ContinueMemory::RecordTotal(stored))) return AllocStatus::kTooLong;
    // The ring's flag stands for all its lanes.
    ContinueMemory* first = rings_[index - index % lane_count_].get();
    for (;;) {
        if (shared) Lock(cursor);
        char* record = Reserve(lane, cursor, stored);
        if (record) {
            if (extra) {
                // Under the shared lane's lock: a lane's stamps never go back.
                const uint64_t stamp = Stamp();
                std::memcpy(record + ContinueMemory::kRecordHeaderSize, &stamp, sizeof stamp);
            }
            if (shared) Unlock(cursor);
            *payload = record + ContinueMemory::kRecordHeaderSize + extra;
            return AllocStatus::kOk;
        }
        if (shared) Unlock(cursor);
        if (lane->give_up.load(std::memory_order_relaxed) ||
            first->give_up.load(std::memory_order_relaxed))
            return AllocStatus::kGaveUp;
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
    // turn there. Records are published in the order they were reserved.
    const size_t first = RingIndex(ring_byte) * lane_count_;
    for (size_t i = first; i < first + lane_count_; ++i) {
        ContinueMemory* lane = rings_[i].get();
        if (record >= lane->data && record < lane->data + lane->ring_size) {
            lane->CommitRecord(record);
            return;
        }
    }
}

char* RecordMsgBinaryV2::Peek(size_t i) {
    ContinueMemory* lane = rings_[i].get();
    ContinueMemoryHeader* h = lane->header;
    const uint64_t c = pages_[i].read;
    if (h->commit_cache <= c) {
        h->commit_cache = h->commit_pos.load(std::memory_order_acquire);
        if (h->commit_cache <= c) return nullptr;
        const uint64_t backlog = h->commit_cache - h->consume_pos.load(std::memory_order_relaxed);
        if (backlog > h->max_len_bytes.load(std::memory_order_relaxed))
            h->max_len_bytes.store(static_cast<uint32_t>(backlog), std::memory_order_relaxed);
    }
    return lane->data + (c & lane->mask);
}

ContinueMemory* RecordMsgBinaryV2::NextLane(size_t ring, char** record, size_t* index) {
    const size_t first = ring * lane_count_;
    if (lane_count_ == 1) {
        *index = first;
        *record = Peek(first);
        if (!*record) ContinueMemory::Bump(rings_[first]->header->consume_fail_nr);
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
            heads[j] = Peek(first + j);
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
    *index = first + best;
    return rings_[first + best].get();
}

int RecordMsgBinaryV2::TryConsumeOneMsg() {
    const int result = Step();
    Finish();
    return result;
}

int RecordMsgBinaryV2::Step() {
    const size_t n = ring_count();
    char* record = nullptr;
    size_t lane = 0;
    for (size_t i = 0; i < n; ++i) {
        NextLane(next_ring_ % n, &record, &lane);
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
            if (sink_) written = sink_->Append(text_);
        } else {
            const std::string text = serialize_func_(payload, length);
            if (sink_) written = sink_->Append(text);
        }
        if (!written) {
            lost_nr_.store(lost_nr_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
    } catch (...) {
        // A record the owner's function cannot turn into text is dropped, not retried forever.
    }
    pages_[lane].read += ContinueMemory::TotalOf(record);
    ++pages_[lane].taken;
    ++next_ring_;
    return kConsumed;
}

void RecordMsgBinaryV2::Finish() {
    since_finish_ = 0;
    if (sink_) {
        uint64_t lost = 0;
        try {
            lost = sink_->Flush();
        } catch (...) {
            // Lines the sink could not write are its own to count.
        }
        if (lost > 0)
            lost_nr_.store(lost_nr_.load(std::memory_order_relaxed) + lost,
                           std::memory_order_relaxed);
    }
    for (size_t i = 0; i < rings_.size(); ++i) {
        LanePages& pages = pages_[i];
        if (pages.taken == 0) continue;
        ContinueMemoryHeader* h = rings_[i]->header;
        h->consume_nr.store(h->consume_nr.load(std::memory_order_relaxed) + pages.taken,
                            std::memory_order_relaxed);
        h->consume_pos.store(pages.read, std::memory_order_release);
        pages.taken = 0;
    }
}

bool RecordMsgBinaryV2::Populate(ContinueMemory* lane, uint64_t from, uint64_t to) {
    if (to <= from) return true;
    // The kernel maps the pages as for a write without touching the bytes, which the
    // producers may be writing meanwhile.
    if (madvise(lane->data + from, to - from, MADV_POPULATE_WRITE) == 0) return true;
    return errno != EINVAL && errno != ENOSYS;
}

void RecordMsgBinaryV2::PrefaultLanes() {
    since_prefault_ = 0;
    if (!populate_ok_) return;
    const uint32_t taken = taken_lanes_.load(std::memory_order_relaxed);
    if (taken == 0) return;
    static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE) > 0
                                                           ? sysconf(_SC_PAGESIZE)
                                                           : 4096);
    for (size_t i = 0; i < rings_.size(); ++i) {
        if ((taken & (1u << (i % lane_count_))) == 0) continue;
        ContinueMemory* lane = rings_[i].get();
        const uint64_t end =
            lane->ring_size + std::min<uint64_t>(kPrefaultReserve, lane->reserve_size);
        LanePages& pages = pages_[i];
        if (pages.populated >= end) continue;
        const uint64_t commit = lane->header->commit_pos.load(std::memory_order_relaxed);
        const uint64_t want =
            std::min(end, (commit + kPrefaultAhead + page - 1) / page * page);
        if (want <= pages.populated) continue;
        if (!Populate(lane, pages.populated, want)) {
            // An older kernel: the pages are mapped as the puts reach them, as without this.
            populate_ok_ = false;
            return;
        }
        pages.populated = want;
    }
}

void RecordMsgBinaryV2::BgThrdConsumeMsg() {
    if (const char* cpus = std::getenv("TUK_RECODER_CPU_NODE")) SetCpuAffinity(cpus);
    while (running_.load(std::memory_order_acquire)) {
        // Without a serialize function nothing can be taken either, so wait as when empty.
        if (Step() != kConsumed) {
            Finish();
            PrefaultLanes();
            usleep(consume_interval_us_);
            continue;
        }
        if (++since_finish_ >= kLinesPerWrite) Finish();
        if (++since_prefault_ >= kPrefaultEvery) PrefaultLanes();
    }
    Finish();
}

int RecordMsgBinaryV2::BatchConsumeMsg(uint32_t count) {
    int result = kAllEmpty;
    for (uint32_t i = 0; count == 0 || i < count; ++i) {
        result = Step();
        if (result != kConsumed) break;
        if (++since_finish_ >= kLinesPerWrite) Finish();
    }
    Finish();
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
