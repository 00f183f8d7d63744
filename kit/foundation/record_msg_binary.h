#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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
// to the sink, off the producers' path. A full ring is never overwritten: producers wait, first
// spinning briefly, then yielding, then asleep until the writer gives back room (it wakes them
// then), so that producers who outnumber the CPUs leave the writer the time it needs.
//
// A ring may be made of several lanes, each a ring of its own, so that threads recording into
// the same ring touch no common memory. Of n lanes, the first n - 1 threads that record into
// the recorder each own one outright and put without a lock (one producer: its cursor sits on
// a line the writer never reads, and it reads the writer's position only when its cached view
// says room runs out or the lane passes half full); the last lane is shared by every further
// thread. A thread keeps its lane of each recorder however many recorders it records into: the
// recorder holds its owners' thread ids. Threads of a shared lane reserve and publish under its
// lock, held only for that, and never wait for another's record to be written: a record posted
// while one reserved before it is not yet is published with that one's post. Each record of a laned ring carries the time it was
// reserved, and the writer takes the oldest of the lanes' first records, so a ring's records
// come out in the order they were recorded, as from a single ring. With one lane (the default)
// a ring is a plain ring shared so, records as they are put. The writer maps lane pages ahead
// of the puts, so that no put meets a page fault.
//
// When every ring is empty the writer sleeps up to its interval; a put that takes its lane past
// half full, or finds it full, wakes it at once (the only system call a put may make, and only
// while the writer sleeps). Nothing published is lost at the end: the destructor writes out what
// the rings still hold, within kFinalWriteOutMs. When Start could not have a writer thread, a
// put that finds its lane full writes out the rings on its own thread instead of waiting for a
// writer that does not exist.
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
    // What the destructor gives itself to write out the rings: the fullest rings (2 x 32 MiB of
    // small records) take well under a second at the writer's rate.
    static constexpr uint32_t kFinalWriteOutMs = 5000;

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
    // Stops a writer that still runs, writes out on this thread what the rings hold (within
    // kFinalWriteOutMs; records left over are counted lost, with one warning), then frees the
    // sink and the rings.
    ~RecordMsgBinaryV2();
    RecordMsgBinaryV2(const RecordMsgBinaryV2&) = delete;
    RecordMsgBinaryV2& operator=(const RecordMsgBinaryV2&) = delete;

    void SetSerializeFunc(SerializeFunc func) { serialize_func_ = func; }
    // Used instead of the serialize function when set.
    void SetAppendFunc(AppendFunc func) { append_func_ = func; }
    // Empty path: no sink, records are serialised and dropped. Otherwise a local-file sink,
    // which stays installed even when its Init fails.
    bool Init(const std::string& path, std::string* error);
    // Call Init before Start, and Start, Stop and BatchConsumeMsg from one thread; WriteOut
    // from one thread at a time, never at once with Start or Stop. 1 with the reason when no
    // thread could be had (warned of once): puts that find their lane full then write out.
    int Start(std::string* error);
    // Ends the writer after its current step (waking it from its sleep); the records left stay
    // for BatchConsumeMsg, WriteOut or the destructor.
    void Stop();

    int PutMsg(const void* data, uint32_t length, uint8_t ring, std::string* error);
    // The payload space of a reserved record (contiguous), to be published with PostBuffer on
    // the same ring byte; null when refused.
    char* AllocBuffer(uint32_t length, uint8_t ring);
    void PostBuffer(void* payload, uint8_t ring);

    // Writer steps from the caller's thread while the writer is stopped; 0 = until all rings
    // are empty. Returns the last step's result.
    int BatchConsumeMsg(uint32_t count);
    // Every record published before the call written to the sink, its line flushed, within
    // `budget_ms`: by the writer when it runs (woken, and waited for), else on the caller's
    // thread. Blocks at most the budget and the sink write under way when it runs out. Returns
    // the records left unwritten (0 when all); they stay in the rings.
    uint64_t WriteOut(uint32_t budget_ms);

    // Puts that found their lane full and waited for room, and the longest such wait.
    struct RoomWaits {
        uint64_t count;
        uint64_t longest_ns;
    };
    // Of every recorder of the process, since it started.
    static RoomWaits ProcessRoomWaits();
    // A list "RecordMsgBinaryV2" of the rings' indicators; "record_lost_nr": records the sink
    // could not write, or that were left when the recorder went; "room_wait_nr" and
    // "room_wait_max_ns": this recorder's waits for room.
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
    RoomWaits room_waits() const {
        return {room_.wait_nr.load(std::memory_order_relaxed),
                room_.wait_max_ns.load(std::memory_order_relaxed)};
    }
    // Replaces the sink (tests give one with an injected clock).
    void SetSink(std::unique_ptr<IRecorder> sink) { sink_ = std::move(sink); }
    // The destructor's budget instead of kFinalWriteOutMs (tests run it out).
    void set_final_write_out_ms(uint32_t ms) { final_write_out_ms_ = ms; }

private:
    enum class AllocStatus { kOk, kTooLong, kGaveUp };
    // A lane's producer side, alone on its cache line: the next record's position and the
    // next position at which the producer looks at the writer's (the room it last saw, or the
    // lane's high-water mark when nearer). Touched by the owner only, or by the threads of the
    // shared lane (the positions under its lock); the writer never reads it.
    struct alignas(64) LaneCursor {
        std::atomic<uint8_t> held{0};  // the put lock of the shared lane
        // A buffer reserved past the high-water mark: its post wakes a sleeping writer.
        std::atomic<uint8_t> wake{0};
        uint64_t pos = 0;
        uint64_t edge = 0;
    };
    // Writer-only: how far the lane's data area has been mapped, and the records taken from
    // it whose lines the sink may still hold: their room is given back once the sink has
    // written them, so that a ring seen empty has all its lines in the file.
    struct LanePages {
        uint64_t populated = 0;
        uint64_t read = 0;   // past the records taken
        uint64_t taken = 0;  // records taken, not yet given back
    };

    // Reserves a record; with `post` also copies `length` bytes of `data` into it and publishes
    // it (PutMsg), else leaves that to the caller and PostBuffer.
    AllocStatus Alloc(uint32_t length, uint8_t ring, char** payload, const void* data, bool post);
    // Reserves a record on `lane`'s cursor, its length marked with `unpublished`: null when the
    // lane is full (counted), with the writer's position that said so in `seen`. `wake` is set
    // when the record takes the lane past its high-water mark.
    static char* Reserve(ContinueMemory* lane, LaneCursor& cursor, uint32_t stored,
                         uint32_t unpublished, uint64_t* seen, bool* wake);
    // The wait of a put whose lane was found full since `since_ns`, the writer at `seen`: until
    // the writer moves, spinning at first, then yielding, then asleep (waking up after 1 ms at
    // most for another look).
    void WaitForRoom(ContinueMemory* lane, uint64_t since_ns, uint64_t seen);
    // Publishes a record of an owned lane once those reserved before it are (a record posted by
    // another thread may come before its turn: it waits, yielding).
    static void PublishOwned(ContinueMemory* lane, char* record);
    // Marks a record of a shared lane posted, under its lock, and moves the lane's publish
    // position over every record in a row that is: no put waits for another's to be written,
    // a record posted before an earlier one is published with that one's post.
    static void PublishShared(ContinueMemory* lane, LaneCursor& cursor, char* record);
    // Under the shared lane's lock: the publish position moved over the posted records.
    static void MoveShared(ContinueMemory* lane, const LaneCursor& cursor);
    // A put's lane found full while no writer thread could be had: what the rings hold written
    // out on this thread (one such writer at a time), unless a writer was started meanwhile.
    void WriteOutForPut();
    // Counts a put that waited since `since_ns`.
    void CountRoomWait(uint64_t since_ns);
    size_t RingIndex(uint8_t ring) const { return ring % ring_count(); }
    // The lane of this recorder that the calling thread records into.
    uint32_t LaneOfThread();
    // Claims the first free owned lane from `from` for thread `me`, else the shared lane.
    uint32_t TakeLane(uint64_t me, uint32_t from);
    // Maps the first pages of lane j of every ring the first time a thread takes it.
    void NoteTaken(uint32_t lane);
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
    // The sink writes the lines it holds; the records' room is given back, and producers
    // waiting for it are woken.
    void Finish();
    // Maps the pages of taken lanes up to some way past their published position.
    void PrefaultLanes();
    // Maps [from, to) of a lane's data area for writing; false when the kernel cannot.
    static bool Populate(ContinueMemory* lane, uint64_t from, uint64_t to);
    // The writer's wait when it has nothing to take: up to its interval, cut short by a put.
    void Doze(bool check_rings);
    // Wakes the writer when it sleeps.
    void WakeWriter();
    // A record published past the writer's taken position.
    bool AnyPublished();
    // Writer steps on this thread until each lane's taken position reaches `target` or the
    // deadline passes.
    void WriteOutHere(const std::vector<uint64_t>& target, uint64_t deadline_ns);
    // Waits for the running writer to give back the room up to `target` in every lane, or for
    // the deadline.
    void WaitForWriter(const std::vector<uint64_t>& target, uint64_t deadline_ns);
    // Records of lane i from the writer's position up to `to`.
    uint64_t RecordsLeft(size_t i, uint64_t to) const;

    // Read by the producers on every put, written before the first: apart from the lines the
    // writer writes, so that a put meets no line the writer just wrote.
    uint32_t consume_interval_us_ = kDefaultConsumeIntervalUs;
    SerializeFunc serialize_func_ = nullptr;
    AppendFunc append_func_ = nullptr;
    std::unique_ptr<IRecorder> sink_;
    std::atomic<uint8_t> running_{0};
    std::thread writer_thread_;
    // The consumer's turn of a caller's thread (BatchConsumeMsg, WriteOut without a writer, a
    // put writing out), and Start's, so that a writer never starts beside one.
    std::mutex consumer_;
    // 1 once Start could not have a writer thread, until one starts; read when a lane is full.
    std::atomic<uint8_t> no_writer_{0};
    bool no_writer_told_ = false;
    uint32_t lane_count_ = 1;
    uint32_t final_write_out_ms_ = kFinalWriteOutMs;
    // Ring r's lanes are rings_[r * lane_count_ ...], each with its cursor at the same index.
    std::vector<std::unique_ptr<ContinueMemory>> rings_;
    std::unique_ptr<LaneCursor[]> cursors_;
    // Read on every put, written once per owning thread: the ids of the threads that own lanes
    // 0 to lane_count_ - 2 (0 while free), claimed in order and never given back.
    alignas(64) std::atomic<uint64_t> owners_[kMaxLanes - 1];
    // Lanes some thread records into (lane j of every ring), set once by the taking thread.
    std::atomic<uint32_t> taken_lanes_{0};
    // 1 while the writer sleeps with nothing to take; the word it sleeps on.
    alignas(64) std::atomic<uint32_t> writer_asleep_{0};
    // Touched on the wait path only (and read by the writer when it gives back room): the
    // word waiters sleep on, bumped when room is given back while someone waits, and the
    // waits counted.
    struct alignas(64) Room {
        std::atomic<uint32_t> seq{0};
        std::atomic<uint32_t> waiters{0};
        std::atomic<uint64_t> wait_nr{0};
        std::atomic<uint64_t> wait_max_ns{0};
    };
    Room room_;
    // The writer's own.
    alignas(64) uint64_t next_ring_ = 0;
    std::string text_;  // the consumer's buffer for the append function
    std::vector<LanePages> pages_;
    std::vector<uint64_t> write_out_target_;  // per lane: what WriteOut waits for
    std::vector<uint64_t> put_target_;        // per lane: what a put writing out writes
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
    uint64_t WriteOut(uint32_t budget_ms);
    void CollectIndicator(boost::property_tree::ptree& tree);

private:
    tuk_impl::RecordMsgBinaryV2* impl_;
};

}  // namespace tuk
