#include "kit/foundation/record_msg_binary.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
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
#include "kit/foundation/kit_log.h"
#include "kit/foundation/sys_utils.h"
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

const char* const kModuleName = "RecordMsgBinaryV2";
// Log line numbers are fixed values of the recorder's warnings, not source lines.
constexpr uint32_t kLineLeftInRings = 610;
constexpr uint32_t kLineNoWriter = 620;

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
// A put on a full lane spins for kRoomSpinNs, then yields until kRoomYieldNs have passed (the
// writer, busy, gives back room every few tens of microseconds), then sleeps until the writer
// gives back room, at most kRoomSleepNs at a time.
constexpr uint64_t kRoomSpinNs = 20000;
constexpr uint64_t kRoomYieldNs = 200000;
constexpr int64_t kRoomSleepNs = 1000000;
// Marks the length of a shared lane's record until it is posted.
constexpr uint32_t kUnpublished = 0x80000000u;

uint64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Sleeps while the word holds `expected`, at most `timeout_ns`; a wake or a change returns at
// once.
void FutexWait(const void* word, uint32_t expected, int64_t timeout_ns) {
    timespec timeout;
    timeout.tv_sec = static_cast<time_t>(timeout_ns / 1000000000);
    timeout.tv_nsec = static_cast<long>(timeout_ns % 1000000000);
    syscall(SYS_futex, word, FUTEX_WAIT | g_futex_support_private, expected, &timeout, nullptr, 0);
}

void FutexWake(const void* word, int count) {
    syscall(SYS_futex, word, FUTEX_WAKE | g_futex_support_private, count, nullptr, nullptr, 0);
}

void RaiseTo(std::atomic<uint64_t>& most, uint64_t value) {
    uint64_t seen = most.load(std::memory_order_relaxed);
    while (seen < value && !most.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// The waits for room of every recorder of the process.
struct alignas(64) ProcessWaits {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> longest_ns{0};
};
ProcessWaits g_room_waits;

// A thread's id for lane ownership: never reused, unlike a pthread_t.
std::atomic<uint64_t> g_next_thread_id{1};
thread_local uint64_t t_thread_id = 0;

uint64_t ThreadId() {
    uint64_t id = t_thread_id;
    if (__builtin_expect(id == 0, 0)) {
        id = g_next_thread_id.fetch_add(1, std::memory_order_relaxed);
        t_thread_id = id;
    }
    return id;
}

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

RecordMsgBinaryV2::RecordMsgBinaryV2(uint8_t ring_count, uint32_t ring_size, uint8_t lanes) {
    CounterStamps();
    for (auto& owner : owners_) owner.store(0, std::memory_order_relaxed);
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
    for (size_t i = 0; i < rings_.size(); ++i) {
        // The first look at the writer's position when the lane would pass half full.
        cursors_[i].edge = std::min<uint64_t>(rings_[i]->ring_size, rings_[i]->ring_size / 2 + 1);
    }
    pages_.resize(rings_.size());
    write_out_target_.resize(rings_.size());
    put_target_.resize(rings_.size());
    consume_interval_us_ = ConsumeIntervalFromEnv();
}

RecordMsgBinaryV2::~RecordMsgBinaryV2() {
    // A writer still running would otherwise take the process down with it.
    Stop();
    // What the rings still hold goes to the sink here, once the writer has stopped.
    const uint64_t left = WriteOut(final_write_out_ms_);
    if (left > 0) {
        lost_nr_.store(lost_nr_.load(std::memory_order_relaxed) + left, std::memory_order_relaxed);
        try {
            TUK_KIT_LOG(log::kWarn, 10010, kModuleName, "~RecordMsgBinaryV2", kLineLeftInRings,
                        log::_FormatLog("Records left in the rings were not written"),
                        log::_FormatLog("records lost: {1}", std::to_string(left)));
        } catch (...) {
            // The count stays in the indicators; nothing to fail for on the way out.
        }
    }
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
    // A put writing out on its own thread finishes first.
    std::lock_guard<std::mutex> turn(consumer_);
    running_.store(1, std::memory_order_seq_cst);
    try {
        writer_thread_ =
            std_thread("tuk_recordmsg", "bg write-msg thread", [this] { BgThrdConsumeMsg(); });
    } catch (const std::exception& e) {
        running_.store(0, std::memory_order_release);
        // Nothing else would make room in a full lane.
        no_writer_.store(1, std::memory_order_release);
        if (!no_writer_told_) {
            no_writer_told_ = true;
            TUK_KIT_LOG(log::kWarn, 10011, kModuleName, "Start", kLineNoWriter,
                        log::_FormatLog("The writer thread could not be started"),
                        log::_FormatLog("records are written by their senders when a lane is "
                                        "full: {1}",
                                        e.what()));
        }
        if (error) *error = e.what();
        return 1;
    }
    no_writer_.store(0, std::memory_order_release);
    return 0;
}

void RecordMsgBinaryV2::Stop() {
    running_.store(0, std::memory_order_seq_cst);
    // Out of its sleep rather than after the interval.
    WakeWriter();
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
    const uint64_t me = ThreadId();
    const uint32_t owned = SharedLane();
    // Owners are claimed in order and never given back: past the last owner all are free.
    for (uint32_t j = 0; j < owned; ++j) {
        const uint64_t owner = owners_[j].load(std::memory_order_relaxed);
        if (owner == me) return j;
        if (owner == 0) return TakeLane(me, j);
    }
    NoteTaken(owned);
    return owned;
}

uint32_t RecordMsgBinaryV2::TakeLane(uint64_t me, uint32_t from) {
    for (uint32_t j = from; j < SharedLane(); ++j) {
        uint64_t owner = 0;
        // One owner a lane: the first claim lands, a thread that loses goes on to the next.
        if (owners_[j].compare_exchange_strong(owner, me, std::memory_order_acq_rel,
                                               std::memory_order_relaxed)) {
            NoteTaken(j);
            return j;
        }
    }
    NoteTaken(SharedLane());
    return SharedLane();
}

void RecordMsgBinaryV2::NoteTaken(uint32_t lane) {
    const uint32_t bit = 1u << lane;
    if ((taken_lanes_.load(std::memory_order_relaxed) & bit) != 0) return;
    if ((taken_lanes_.fetch_or(bit, std::memory_order_relaxed) & bit) != 0) return;
    // The lane's first pages, so that this thread's first records do not wait for the writer
    // to map them.
    for (size_t r = 0; r < ring_count(); ++r) {
        ContinueMemory* memory = rings_[r * lane_count_ + lane].get();
        Populate(memory, 0, std::min<uint64_t>(kPrefaultReserve, memory->ring_size));
    }
}

char* RecordMsgBinaryV2::Reserve(ContinueMemory* lane, LaneCursor& cursor, uint32_t stored,
                                 uint32_t unpublished, uint64_t* seen, bool* wake) {
    const uint64_t total = ContinueMemory::RecordTotal(stored);
    const uint64_t p = cursor.pos;
    const uint64_t end = p + total;
    // Space rule of the ring: a record may start at p only when p + total < consume_pos +
    // ring_size. The writer's position is read only at the cursor's edge: where the room last
    // seen runs out, or where the lane would pass its high-water mark (half full).
    if (end >= cursor.edge) {
        const uint64_t consumed = lane->header->consume_pos.load(std::memory_order_acquire);
        const uint64_t limit = consumed + lane->ring_size;
        if (end >= limit) {
            *seen = consumed;
            ContinueMemory::Bump(lane->header->produce_fail_nr);
            return nullptr;
        }
        const uint64_t half = lane->ring_size / 2;
        uint64_t next = consumed + half + 1;
        if (end - consumed > half) {
            // Past the mark: the writer is woken should it sleep. Looked at again a sixteenth
            // of the lane further on while the lane stays this full.
            *wake = true;
            next = end + std::max<uint64_t>(lane->ring_size / 16, 8);
        }
        cursor.edge = std::min(limit, next);
    }
    char* record = lane->data + (p & lane->mask);
    const uint32_t t = static_cast<uint32_t>(total);
    const uint32_t length = stored | unpublished;
    std::memcpy(record, &t, 4);
    std::memcpy(record + 4, &length, 4);
    cursor.pos = end;
    return record;
}

void RecordMsgBinaryV2::WakeWriter() {
    // Pairs with the writer's store of 1 before its last look at the rings: either it sees
    // what was published before this, or this sees it asleep.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (writer_asleep_.load(std::memory_order_relaxed) != 0 &&
        writer_asleep_.exchange(0, std::memory_order_acq_rel) != 0)
        FutexWake(&writer_asleep_, 1);
}

void RecordMsgBinaryV2::WaitForRoom(ContinueMemory* lane, uint64_t since_ns, uint64_t seen) {
    const std::atomic<uint64_t>& consumed = lane->header->consume_pos;
    // Looks at the writer's position only (a line it writes once a batch) until it moves: the
    // next try at the lane then has a chance.
    for (;;) {
        if (consumed.load(std::memory_order_acquire) != seen) return;
        const uint64_t waited = NowNs() - since_ns;
        if (waited < kRoomSpinNs) {
            for (int i = 0; i < 32; ++i) CpuRelax();
        } else if (waited < kRoomYieldNs) {
            sched_yield();
        } else {
            break;
        }
    }
    room_.waiters.fetch_add(1, std::memory_order_seq_cst);
    const uint32_t seq = room_.seq.load(std::memory_order_acquire);
    // The writer moves its position before it looks for waiters: either the room it gave back
    // since the look that found the lane full shows here, or it sees this waiter and wakes it.
    if (lane->header->consume_pos.load(std::memory_order_seq_cst) == seen) {
        WakeWriter();
        FutexWait(&room_.seq, seq, kRoomSleepNs);
    }
    room_.waiters.fetch_sub(1, std::memory_order_relaxed);
}

void RecordMsgBinaryV2::WriteOutForPut() {
    std::lock_guard<std::mutex> turn(consumer_);
    if (no_writer_.load(std::memory_order_relaxed) == 0) return;  // a writer started meanwhile
    for (size_t i = 0; i < rings_.size(); ++i)
        put_target_[i] = rings_[i]->header->commit_pos.load(std::memory_order_acquire);
    WriteOutHere(put_target_, std::numeric_limits<uint64_t>::max());
}

void RecordMsgBinaryV2::CountRoomWait(uint64_t since_ns) {
    const uint64_t ns = std::max<uint64_t>(NowNs() - since_ns, 1);
    room_.wait_nr.fetch_add(1, std::memory_order_relaxed);
    RaiseTo(room_.wait_max_ns, ns);
    g_room_waits.count.fetch_add(1, std::memory_order_relaxed);
    RaiseTo(g_room_waits.longest_ns, ns);
}

RecordMsgBinaryV2::RoomWaits RecordMsgBinaryV2::ProcessRoomWaits() {
    return {g_room_waits.count.load(std::memory_order_relaxed),
            g_room_waits.longest_ns.load(std::memory_order_relaxed)};
}

RecordMsgBinaryV2::AllocStatus RecordMsgBinaryV2::Alloc(uint32_t length, uint8_t ring_byte,
                                                        char** payload, const void* data,
                                                        bool post) {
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
    uint64_t since = 0;
    for (uint32_t looks = 0;; ++looks) {
        if (shared) Lock(cursor);
        uint64_t seen = 0;
        bool wake = false;
        // A record posted later is marked until then, so that a shared lane publishes no
        // record still being written.
        char* record =
            Reserve(lane, cursor, stored, shared && !post ? kUnpublished : 0, &seen, &wake);
        if (record) {
            if (extra) {
                // Under the shared lane's lock: a lane's stamps never go back.
                const uint64_t stamp = Stamp();
                std::memcpy(record + ContinueMemory::kRecordHeaderSize, &stamp, sizeof stamp);
            }
            char* body = record + ContinueMemory::kRecordHeaderSize + extra;
            if (post) {
                // A copy the shared lane's lock covers too: published at once.
                if (length > 0) std::memcpy(body, data, length);
                if (shared) {
                    MoveShared(lane, cursor);
                    Unlock(cursor);
                } else {
                    PublishOwned(lane, record);
                }
                // The lane past its high-water mark with this record.
                if (wake) WakeWriter();
            } else {
                // Its post wakes the writer, so that the writer finds it.
                if (wake) cursor.wake.store(1, std::memory_order_relaxed);
                if (shared) Unlock(cursor);
            }
            if (looks > 0) CountRoomWait(since);
            *payload = body;
            return AllocStatus::kOk;
        }
        if (shared) Unlock(cursor);
        // The ring's flag stands for all its lanes.
        const ContinueMemory* first = rings_[index - lane_index].get();
        if (lane->give_up.load(std::memory_order_relaxed) ||
            first->give_up.load(std::memory_order_relaxed)) {
            if (looks > 0) CountRoomWait(since);
            return AllocStatus::kGaveUp;
        }
        if (looks == 0) {
            since = NowNs();
            // A full lane: the writer need not finish its sleep first.
            WakeWriter();
        }
        // No writer to wait for: room is made here. The wait below then returns at once, or
        // waits as for a writer when none was made (a record ahead not yet posted).
        if (no_writer_.load(std::memory_order_acquire) != 0) WriteOutForPut();
        WaitForRoom(lane, since, seen);
    }
}

void RecordMsgBinaryV2::PublishOwned(ContinueMemory* lane, char* record) {
    const uint64_t offset = static_cast<uint64_t>(record - lane->data);
    // A record allocated at p only exists while commit_pos > p - ring_size, so the masked
    // comparison identifies p itself (as in ContinueMemory::CommitRecord).
    uint32_t looks = 0;
    while ((lane->header->commit_pos.load(std::memory_order_acquire) & lane->mask) != offset) {
        if (++looks < 128)
            CpuRelax();
        else
            sched_yield();
    }
    lane->Publish(record);
}

void RecordMsgBinaryV2::MoveShared(ContinueMemory* lane, const LaneCursor& cursor) {
    ContinueMemoryHeader* h = lane->header;
    // Under the lock nothing else moves the position, and no record past it is taken, so the
    // records from it to the cursor are this lap's.
    uint64_t c = h->commit_pos.load(std::memory_order_relaxed);
    const uint64_t end = cursor.pos;
    uint64_t n = 0;
    while (c < end) {
        char* at = lane->data + (c & lane->mask);
        if ((ContinueMemory::LengthOf(at) & kUnpublished) != 0) break;
        c += ContinueMemory::TotalOf(at);
        ++n;
    }
    if (n == 0) return;
    h->produce_nr.store(h->produce_nr.load(std::memory_order_relaxed) + n,
                        std::memory_order_relaxed);
    h->commit_pos.store(c, std::memory_order_release);
}

void RecordMsgBinaryV2::PublishShared(ContinueMemory* lane, LaneCursor& cursor, char* record) {
    // The lock is held only to reserve or publish, never while a record is written: a thread
    // that stopped before posting holds up no other put, only the publication of the records
    // after its own.
    Lock(cursor);
    const uint32_t length = ContinueMemory::LengthOf(record) & ~kUnpublished;
    std::memcpy(record + 4, &length, 4);
    MoveShared(lane, cursor);
    Unlock(cursor);
}

int RecordMsgBinaryV2::PutMsg(const void* data, uint32_t length, uint8_t ring, std::string* error) {
    if (!data && length > 0) return 1;
    char* payload = nullptr;
    switch (Alloc(length, ring, &payload, data, true)) {
        case AllocStatus::kTooLong:
            if (error) *error = "PutMsg Failed: Msg too long.";
            return 1;
        case AllocStatus::kGaveUp:
            if (error) *error = "PutMsg Failed: LockAllocEntry error.";
            return 1;
        case AllocStatus::kOk:
            break;
    }
    return 0;
}

char* RecordMsgBinaryV2::AllocBuffer(uint32_t length, uint8_t ring) {
    char* payload = nullptr;
    return Alloc(length, ring, &payload, nullptr, false) == AllocStatus::kOk ? payload : nullptr;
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
            if (i - first == SharedLane())
                PublishShared(lane, cursors_[i], record);
            else
                PublishOwned(lane, record);
            // A record reserved past the lane's high-water mark (this one or one before).
            LaneCursor& cursor = cursors_[i];
            if (cursor.wake.load(std::memory_order_relaxed) != 0 &&
                cursor.wake.exchange(0, std::memory_order_relaxed) != 0)
                WakeWriter();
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
    bool gave_back = false;
    for (size_t i = 0; i < rings_.size(); ++i) {
        LanePages& pages = pages_[i];
        if (pages.taken == 0) continue;
        ContinueMemoryHeader* h = rings_[i]->header;
        h->consume_nr.store(h->consume_nr.load(std::memory_order_relaxed) + pages.taken,
                            std::memory_order_relaxed);
        h->consume_pos.store(pages.read, std::memory_order_release);
        pages.taken = 0;
        gave_back = true;
    }
    if (!gave_back) return;
    // Pairs with a waiter's count before its last look at the position: either it sees the
    // room, or this sees it waiting. No system call while nobody waits.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (room_.waiters.load(std::memory_order_relaxed) != 0) {
        room_.seq.fetch_add(1, std::memory_order_release);
        FutexWake(&room_.seq, std::numeric_limits<int>::max());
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

bool RecordMsgBinaryV2::AnyPublished() {
    for (size_t i = 0; i < rings_.size(); ++i) {
        if (rings_[i]->header->commit_pos.load(std::memory_order_seq_cst) > pages_[i].read)
            return true;
    }
    return false;
}

void RecordMsgBinaryV2::Doze(bool check_rings) {
    writer_asleep_.store(1, std::memory_order_seq_cst);
    // A record published or a stop before the store above shows here; one after it finds the
    // writer asleep and wakes it.
    if (running_.load(std::memory_order_seq_cst) && !(check_rings && AnyPublished()))
        FutexWait(&writer_asleep_, 1, int64_t{consume_interval_us_} * 1000);
    writer_asleep_.store(0, std::memory_order_relaxed);
}

void RecordMsgBinaryV2::BgThrdConsumeMsg() {
    if (const char* cpus = std::getenv("TUK_RECODER_CPU_NODE")) SetCpuAffinity(cpus);
    while (running_.load(std::memory_order_acquire)) {
        const int result = Step();
        if (result != kConsumed) {
            Finish();
            PrefaultLanes();
            // Without a serialize function nothing can be taken either: a sleep of the interval.
            Doze(result == kAllEmpty);
            continue;
        }
        if (++since_finish_ >= kLinesPerWrite) Finish();
        if (++since_prefault_ >= kPrefaultEvery) PrefaultLanes();
    }
    Finish();
}

int RecordMsgBinaryV2::BatchConsumeMsg(uint32_t count) {
    std::lock_guard<std::mutex> turn(consumer_);
    int result = kAllEmpty;
    for (uint32_t i = 0; count == 0 || i < count; ++i) {
        result = Step();
        if (result != kConsumed) break;
        if (++since_finish_ >= kLinesPerWrite) Finish();
    }
    Finish();
    return result;
}

uint64_t RecordMsgBinaryV2::WriteOut(uint32_t budget_ms) {
    const uint64_t deadline = NowNs() + uint64_t{budget_ms} * 1000000;
    for (size_t i = 0; i < rings_.size(); ++i)
        write_out_target_[i] = rings_[i]->header->commit_pos.load(std::memory_order_acquire);
    if (writer_thread_.joinable()) {
        WaitForWriter(write_out_target_, deadline);
    } else {
        std::lock_guard<std::mutex> turn(consumer_);
        WriteOutHere(write_out_target_, deadline);
    }
    uint64_t left = 0;
    for (size_t i = 0; i < rings_.size(); ++i) left += RecordsLeft(i, write_out_target_[i]);
    return left;
}

void RecordMsgBinaryV2::WriteOutHere(const std::vector<uint64_t>& target, uint64_t deadline_ns) {
    auto reached = [&] {
        for (size_t i = 0; i < rings_.size(); ++i) {
            if (pages_[i].read < target[i]) return false;
        }
        return true;
    };
    for (uint32_t steps = 0;; ++steps) {
        // Records published since the call are taken too while they come first; the targets
        // are looked at once a batch.
        if (steps % kLinesPerWrite == 0 && reached()) break;
        if (NowNs() >= deadline_ns) break;
        if (Step() != kConsumed) break;
        if (++since_finish_ >= kLinesPerWrite) Finish();
    }
    Finish();
}

void RecordMsgBinaryV2::WaitForWriter(const std::vector<uint64_t>& target, uint64_t deadline_ns) {
    room_.waiters.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
        const uint32_t seq = room_.seq.load(std::memory_order_acquire);
        bool passed = true;
        for (size_t i = 0; i < rings_.size() && passed; ++i)
            passed = rings_[i]->header->consume_pos.load(std::memory_order_seq_cst) >= target[i];
        if (passed) break;
        const uint64_t now = NowNs();
        if (now >= deadline_ns) break;
        WakeWriter();
        // Woken when the writer gives back room.
        FutexWait(&room_.seq, seq,
                  static_cast<int64_t>(std::min<uint64_t>(deadline_ns - now, 10 * kRoomSleepNs)));
    }
    room_.waiters.fetch_sub(1, std::memory_order_relaxed);
}

uint64_t RecordMsgBinaryV2::RecordsLeft(size_t i, uint64_t to) const {
    const ContinueMemory* lane = rings_[i].get();
    const std::atomic<uint64_t>& consumed = lane->header->consume_pos;
    uint64_t from = consumed.load(std::memory_order_acquire);
    uint64_t at = from;
    uint64_t n = 0;
    while (at < to) {
        const uint32_t total = ContinueMemory::TotalOf(lane->data + (at & lane->mask));
        std::atomic_thread_fence(std::memory_order_acquire);
        // A running writer may have given the bytes back meanwhile: counted again from where
        // it is now, a record's start.
        const uint64_t now = consumed.load(std::memory_order_acquire);
        if (now != from) {
            from = at = now;
            n = 0;
            continue;
        }
        if (total == 0) break;
        at += total;
        ++n;
    }
    return n;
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
    const RoomWaits waits = room_waits();
    tree.put("room_wait_nr", std::to_string(waits.count));
    tree.put("room_wait_max_ns", std::to_string(waits.longest_ns));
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

uint64_t RecordMsgBinaryV2::WriteOut(uint32_t budget_ms) { return impl_->WriteOut(budget_ms); }

void RecordMsgBinaryV2::CollectIndicator(boost::property_tree::ptree& tree) {
    impl_->CollectIndicator(tree);
}

}  // namespace tuk
