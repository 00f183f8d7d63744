#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

#include "kit/foundation/continue_memory.h"
#include "kit/foundation/export.h"
#include "kit/foundation/record_to_local_file.h"

namespace tuk_impl {

// Binary records go into memory rings at the cost of a short copy; the writer thread
// "tuk_recordmsg" turns them into text with the owner's serialize function and hands the text
// to the sink, off the producers' path. A full ring is never overwritten: producers wait.
//
// A ring may be made of several lanes, each a ring of its own, so that threads recording into
// the same ring touch no common memory. Of n lanes, the first n - 1 threads that record into
// the recorder each own one outright and put without a lock (one producer: its cursor sits on
// a line the writer never reads, and it reads the writer's position only when its cached view
// says room runs out); the last lane is shared under a lock by every further thread. Each
// record of a laned ring carries the time it was reserved, and the writer takes the oldest of
// the lanes' first records, so a ring's records come out in the order they were recorded, as
// from a single ring. With one lane (the default) a ring is a plain ring shared under its lock,
// records as they are put. The writer maps lane pages ahead of the puts, so that no put meets a
// page fault.
class RecordMsgBinaryV2 {
public:
    using SerializeFunc = std::string (*)(const void* payload, uint32_t length);
    // The same text appended to `out`: the writer then keeps one buffer for every record.
    using AppendFunc = void (*)(const void* payload, uint32_t length, std::string& out);

    static constexpr uint32_t kMaxMsgLen = 4184064;  // 4 MiB less 10,240: fits the reserve
    static constexpr uint32_t kRingReserve = 4194304;
    static constexpr uint32_t kDefaultTotalSize = 33554432;
    static constexpr uint64_t kMaxTotalSize = 536870912;
    static constexpr uint32_t kDefaultConsumeIntervalUs = 1000;

    // Writer step results.
    static constexpr int kConsumed = 0;
    static constexpr int kNoSerializer = 1;
    static constexpr int kAllEmpty = 5;

    struct RingPlan {
        uint32_t count;
        uint32_t size;
    };
    // Count 0 means 1; size 0 means 32 MiB / count; more than 512 MiB in all gives one ring
    // of 512 MiB.
    static RingPlan PlanRings(uint8_t ring_count, uint32_t ring_size);

    static constexpr uint32_t kMaxLanes = 16;
    // Bytes in front of the payload of a laned ring's record: its time.
    static constexpr uint32_t kStampSize = 8;

    // `lanes` (1 to kMaxLanes; 0 means 1) lanes a ring, which share the ring's size between
    // them: the longest record needs lanes of 4 MiB.
    RecordMsgBinaryV2(uint8_t ring_count, uint32_t ring_size, uint8_t lanes = 1);
    // Stops a writer that still runs, then frees the sink and the rings.
    ~RecordMsgBinaryV2();
    RecordMsgBinaryV2(const RecordMsgBinaryV2&) = delete;
    RecordMsgBinaryV2& operator=(const RecordMsgBinaryV2&) = delete;

    void SetSerializeFunc(SerializeFunc func) { serialize_func_ = func; }
    // Used instead of the serialize function when set.
    void SetAppendFunc(AppendFunc func) { append_func_ = func; }
    // Empty path: no sink, records are serialised and dropped. Otherwise a local-file sink,
    // which stays installed even when its Init fails.
    bool Init(const std::string& path, std::string* error);
    // Call Init before Start, and Start and Stop from one thread.
    int Start(std::string* error);
    void Stop();

    int PutMsg(const void* data, uint32_t length, uint8_t ring, std::string* error);
    // The payload space of a reserved record (contiguous), to be published with PostBuffer on
    // the same ring byte; null when refused.
    char* AllocBuffer(uint32_t length, uint8_t ring);
    void PostBuffer(void* payload, uint8_t ring);

    // Writer steps from the caller's thread while the writer is stopped; 0 = until all rings
    // are empty. Returns the last step's result.
    int BatchConsumeMsg(uint32_t count);
    // A list "RecordMsgBinaryV2" of the rings' indicators, and "record_lost_nr": records the
    // sink could not write.
    void CollectIndicator(boost::property_tree::ptree& tree);

    // One writer step: kConsumed, kNoSerializer (the record stays) or kAllEmpty.
    int TryConsumeOneMsg();
    void BgThrdConsumeMsg();

    uint32_t consume_interval_us() const { return consume_interval_us_; }
    size_t ring_count() const { return rings_.size() / lane_count_; }
    size_t lane_count() const { return lane_count_; }
    // Lane 0 of ring i: the whole ring when it has one lane.
    ContinueMemory* ring(size_t i) const { return lane(i, 0); }
    ContinueMemory* lane(size_t ring, size_t lane) const {
        return rings_[ring * lane_count_ + lane].get();
    }
    IRecorder* sink() const { return sink_.get(); }
    uint64_t lost_nr() const { return lost_nr_.load(std::memory_order_relaxed); }
    // Replaces the sink (tests give one with an injected clock).
    void SetSink(std::unique_ptr<IRecorder> sink) { sink_ = std::move(sink); }

private:
    enum class AllocStatus { kOk, kTooLong, kGaveUp };
    // A lane's producer side, alone on its cache line: the next record's position and the
    // producer's view of the room (the writer's position plus the ring size). Touched by the
    // owner only, or under the lock for the shared lane; the writer never reads it.
    struct alignas(64) LaneCursor {
        std::atomic<uint8_t> held{0};  // the put lock of the shared lane
        uint64_t pos = 0;
        uint64_t limit = 0;
    };
    // Writer-only: how far the lane's data area has been mapped, and the records taken from
    // it whose lines the sink may still hold: their room is given back once the sink has
    // written them, so that a ring seen empty has all its lines in the file.
    struct LanePages {
        uint64_t populated = 0;
        uint64_t read = 0;   // past the records taken
        uint64_t taken = 0;  // records taken, not yet given back
    };

    AllocStatus Alloc(uint32_t length, uint8_t ring, char** payload);
    // Reserves a record on `lane`'s cursor: null when the lane is full (counted).
    static char* Reserve(ContinueMemory* lane, LaneCursor& cursor, uint32_t stored);
    size_t RingIndex(uint8_t ring) const { return ring % ring_count(); }
    // The lane of this recorder that the calling thread records into.
    uint32_t LaneOfThread();
    uint32_t SharedLane() const { return lane_count_ - 1; }
    static void Lock(LaneCursor& lock);
    static void Unlock(LaneCursor& lock) { lock.held.store(0, std::memory_order_release); }
    uint32_t Extra() const { return lane_count_ > 1 ? kStampSize : 0; }
    // The lane whose record is next in ring `ring` (its index in `index`), and that record;
    // null when the ring is empty.
    ContinueMemory* NextLane(size_t ring, char** record, size_t* index);
    // The next record of lane i past those taken; null when there is none.
    char* Peek(size_t i);
    // One writer step, the record's line handed to the sink to hold.
    int Step();
    // The sink writes the lines it holds; the records' room is given back.
    void Finish();
    // Maps the pages of taken lanes up to some way past their published position.
    void PrefaultLanes();
    // Maps [from, to) of a lane's data area for writing; false when the kernel cannot.
    static bool Populate(ContinueMemory* lane, uint64_t from, uint64_t to);

    // Read by the producers on every put, written before the first: apart from the lines the
    // writer writes, so that a put meets no line the writer just wrote.
    uint32_t consume_interval_us_ = kDefaultConsumeIntervalUs;
    SerializeFunc serialize_func_ = nullptr;
    AppendFunc append_func_ = nullptr;
    std::unique_ptr<IRecorder> sink_;
    std::atomic<uint8_t> running_{0};
    std::thread writer_thread_;
    uint32_t lane_count_ = 1;
    // Ring r's lanes are rings_[r * lane_count_ ...], each with its cursor at the same index.
    std::vector<std::unique_ptr<ContinueMemory>> rings_;
    std::unique_ptr<LaneCursor[]> cursors_;
    const uint64_t id_;  // tells this recorder from any other in a thread's lane cache
    alignas(64) std::atomic<uint32_t> next_lane_{0};  // written once per recording thread
    // Lanes some thread records into (lane j of every ring), set once by the taking thread.
    std::atomic<uint32_t> taken_lanes_{0};
    // The writer's own.
    alignas(64) uint64_t next_ring_ = 0;
    std::string text_;  // the consumer's buffer for the append function
    std::vector<LanePages> pages_;
    bool populate_ok_ = true;  // the kernel maps pages on request
    uint32_t since_prefault_ = 0;
    uint32_t since_finish_ = 0;
    // Written by the consumer only; read by indicator collection on another thread.
    std::atomic<uint64_t> lost_nr_{0};
};

}  // namespace tuk_impl

namespace tuk {

// Public handle of the binary recorder; every operation forwards to the implementation.
class ZOR_API RecordMsgBinaryV2 {
public:
    RecordMsgBinaryV2(uint8_t ring_count, uint32_t ring_size, uint8_t lanes = 1);
    ~RecordMsgBinaryV2();
    RecordMsgBinaryV2(const RecordMsgBinaryV2&) = delete;
    RecordMsgBinaryV2& operator=(const RecordMsgBinaryV2&) = delete;

    void SetSerializeFunc(std::string (*func)(const void* payload, uint32_t length));
    void SetAppendFunc(void (*func)(const void* payload, uint32_t length, std::string& out));
    bool Init(const std::string& path, std::string* error);
    int Start(std::string* error);
    void Stop();
    int PutMsg(const void* data, uint32_t length, uint8_t ring, std::string* error);
    char* AllocBuffer(uint32_t length, uint8_t ring);
    void PostBuffer(void* payload, uint8_t ring);
    int BatchConsumeMsg(uint32_t count);
    void CollectIndicator(boost::property_tree::ptree& tree);

private:
    tuk_impl::RecordMsgBinaryV2* impl_;
};

}  // namespace tuk
