#pragma once

// The message journal of one API instance: every request and every frame sent or received
// becomes a record [kind][tag][message bytes] in a ring of the kit's binary recorder. The
// caller pays one copy; the recorder's writer thread turns each record into a line of the
// journal file (SerializeRecordMsg). A full ring makes the caller wait, it never drops.
//
// Typed records (kinds 1-10 and 51-60) go to ring 0, raw frames (kind 0) to ring 1; lines keep
// their order within a ring only (the order in which they were recorded, whichever thread
// recorded them).

#include <cstdint>
#include <string>

namespace tuk {
class RecordMsgBinaryV2;
}

namespace zor::zovuv_ori {

// The record kind: what the message bytes are and which public class prints them.
enum BinaryDataType : uint8_t {
    kRawMsg = 0,
    kCashOrderReq = 1,
    kCashCancelReq = 2,
    kCashQueryReq = 3,
    kCashTransferReq = 4,
    kCashOrderRsp = 5,
    kCashCancelRsp = 6,
    kCashQueryRsp = 7,
    kCashTransferRsp = 8,
    kCashOrderRtn = 9,
    kCashOrderRtnMapping = 10,
    kMarginOrderReq = 51,
    kMarginCancelReq = 52,
    kMarginQueryReq = 53,
    kMarginTransferReq = 54,
    kMarginOrderRsp = 55,
    kMarginCancelRsp = 56,
    kMarginQueryRsp = 57,
    kMarginTransferRsp = 58,
    kMarginOrderRtn = 59,
    kMarginOrderRtnMapping = 60,
};

class Recorder {
public:
    struct InitParam {
        bool enable = true;
        int32_t tag = 0;
        std::string path;  // the journal file; empty: texts are made and dropped
    };

    static constexpr uint8_t kTypedRing = 0;
    static constexpr uint8_t kRawRing = 1;
    // Lanes of each ring: the first three threads that record (the application's sending
    // thread, the engine's receiving thread, one more) each own a lane and record without a
    // lock, so that none waits for another nor writes memory another writes; further threads
    // share the fourth lane under its lock. Lanes of 8 MiB, as before: a lane's memory is
    // mapped only once a thread records into it.
    static constexpr uint8_t kLanes = 4;
    static constexpr uint32_t kRingSize = 32u << 20;

    // Two rings of kRingSize, of kLanes lanes each.
    Recorder();
    // Stops the writer, writes out on this thread what the rings still hold (the kit gives that
    // a few seconds; records left over are counted lost and told once on standard error) and
    // frees the rings.
    virtual ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens the journal file (even when disabled) and installs the text decoders. Returns 0
    // whatever the kit reports: a file that cannot be opened loses its lines, nothing more.
    int32_t Init(const InitParam& param);
    // Starts the writer thread: 0, or 1 when it already runs or cannot be had (then a sender
    // that finds its lane full writes the lines itself). From then until Stop or the
    // destructor, WriteOutAll reaches this journal.
    int32_t Start();
    void Stop();

    // Every started journal of the process writes the records recorded before the call, within
    // `budget_ms` in all (the library's Stop, for objects an application may never delete).
    // Returns the records left unwritten.
    static uint64_t WriteOutAll(uint32_t budget_ms);

    // A frame as sent or received, kind 0.
    virtual void RecordExternalMsg(const void* data, uint32_t length);
    // The wire bytes of a public message, under its kind.
    virtual void RecordAPIMsg(const void* data, uint32_t length, uint8_t kind);

    tuk::RecordMsgBinaryV2* kit_recorder() const { return recorder_; }

protected:
    // For a double that overrides the two record calls: no rings, and Init, Start and Stop do
    // nothing.
    struct NoRings {};
    explicit Recorder(NoRings) {}

private:
    void Record(const void* data, uint32_t length, uint8_t kind, uint8_t ring);
    // Into and out of the started journals' list, under its lock; from the owner's thread.
    void Link();
    void Unlink();

    // Written by Init before Start, read without a lock afterwards.
    bool enable = true;
    int32_t tag = 0;
    tuk::RecordMsgBinaryV2* recorder_ = nullptr;
    // The started journals' list: the pointers under its lock, linked_ the owner's.
    Recorder* prev_ = nullptr;
    Recorder* next_ = nullptr;
    bool linked_ = false;
};

}  // namespace zor::zovuv_ori
