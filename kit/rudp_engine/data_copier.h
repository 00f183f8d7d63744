#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kit/foundation/continue_memory.h"
#include "kit/rudp_engine/pkt_buf.h"
#include "kit/rudp_engine/rudp_socket.h"

namespace tuk_impl {
namespace rudp {

// The data-copy thread's work: it follows every transmit buffer the data socket hands out,
// copies each reliable frame into the history memory once its transmission started, and
// gives the buffer back to the socket once its transmission completed.
//
// Buffers announced on the data-copy queue move to a pending list, oldest first. Each walk
// applies the buffer rules to every pending buffer by its state word:
//   - transmission started (24/25) on a buffer filled in place (18/19): dropped from the list,
//     the application keeps it;
//   - transmission started otherwise: a history record on the first visit (never for warm-up
//     frames, 30/31); recycled once complete (20/21), else kept for the next walk;
//   - not started: recycled when the application gave it back (16/17), else kept.
//
// Every announcement carries the buffer's next generation (TxBufMeta). DeleteBuffer recycles
// a buffer sent in place at once, so the socket may hand the buffer out again while its older
// element is still pending: an element whose generation is no longer the buffer's is dropped,
// and the newer entry takes its place. The HistoryMessage is read from the buffer's TxBufMeta
// when the record is written, not when the entry is taken: the engine fills it just before it
// sends.
//
// The pending list lives in a fixed array, one element per transmit buffer, allocated once:
// nothing is allocated per frame.
class DataCopier {
public:
    // `running` ends a wait for room in a full history memory.
    DataCopier(DataCopyQueue* queue, ContinueMemory* history, IUdpSocket* socket,
               const std::atomic<bool>* running);

    // Moves up to `max` published entries of the queue to the pending list: the number moved.
    uint32_t Take(uint32_t max);
    // Applies the buffer rules once to every pending buffer.
    void Walk();
    uint32_t pending() const { return pending_; }
    // The visit count of a pending buffer; -1 when it is not pending.
    int64_t VisitsOf(const pkt_buf* buf) const;

private:
    static constexpr int32_t kNone = -1;

    struct Element {
        pkt_buf* buf = nullptr;
        uint32_t len = 0;                 // reliable-UDP header + payload
        const TxBufMeta* meta = nullptr;  // the buffer's, in the socket
        uint32_t generation = 0;          // the entry's announcement number
        uint32_t visits = 0;
        int32_t prev = kNone, next = kNone;
        bool pending = false;
    };

    void Append(int32_t i);
    void Remove(int32_t i);
    void Recycle(int32_t i, uint32_t state);
    // Appends the frame's history record, waiting while the ring is full: false when the
    // engine stopped meanwhile.
    bool Record(const Element& e);
    int32_t IndexOf(const pkt_buf* buf) const;

    DataCopyQueue* queue_;
    ContinueMemory* history_;
    IUdpSocket* socket_;
    const std::atomic<bool>* running_;
    std::vector<Element> elements_;  // by buffer index
    int32_t head_ = kNone, tail_ = kNone;
    uint32_t pending_ = 0;
};

}  // namespace rudp
}  // namespace tuk_impl
