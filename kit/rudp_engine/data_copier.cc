/*
 * Tracks each announced transmit buffer in a doubly linked list threaded through an array slot
 * chosen by the buffer's index, so finding, adding and unlinking take constant time. Take feeds
 * the list from the queue; Walk reads each buffer's state word and records, recycles, drops or
 * keeps it. The list itself has no lock, so both must be called from one thread.
 */
#include "kit/rudp_engine/data_copier.h"

#include <cstring>

#include "kit/rudp_engine/engine_clock.h"
#include "kit/rudp_engine/rudp_log.h"

namespace tuk_impl {
namespace rudp {

using log::kError;

// The vector is never resized, so references and indices into it stay valid. A null socket or an
// empty ring still gives one element.
DataCopier::DataCopier(DataCopyQueue* queue, ContinueMemory* history, IUdpSocket* socket,
                       const std::atomic<bool>* running)
    : queue_(queue),
      history_(history),
      socket_(socket),
      running_(running),
      elements_(socket && socket->GetTxRingBufNum() ? socket->GetTxRingBufNum() : 1) {}

// Stops early on an empty queue or a cleared running flag. The result counts every entry consumed,
// including those rejected or already superseded.
uint32_t DataCopier::Take(uint32_t max) {
    uint32_t taken = 0;
    while (taken < max && running_->load(std::memory_order_relaxed)) {
        // Acquire inside ElementAt: the entry and the buffer's link are whole.
        const DataCopy* entry = queue_->ElementAt(0);
        if (!entry) break;
        auto* buf = reinterpret_cast<pkt_buf*>(entry->data - kPktRudpOffset);
        const uint32_t generation = entry->generation;
        const uint32_t len = entry->len;
        const int32_t i = IndexOf(buf);
        if (i == kNone || !socket_->tx_meta_) {
            TUK_RUDP_LOG(kError, kLogSourceEngine, "%p is not a transmit buffer",
                         static_cast<void*>(buf));
        } else {
            const TxBufMeta* meta = &socket_->tx_meta_[i];
            // A buffer announced again since: the newer entry, further on in the queue,
            // follows it.
            if (meta->generation.load(std::memory_order_acquire) == generation) {
                // Appending an element that is still linked would corrupt the list and count it
                // twice in pending_, so the older announcement is unlinked first.
                if (elements_[i].pending) Remove(i);
                Element& e = elements_[i];
                e.buf = buf;
                e.len = len;
                e.meta = meta;
                e.generation = generation;
                e.visits = 0;
                Append(i);
            }
        }
        queue_->UnsafeDrop();
        ++taken;
    }
    return taken;
}

void DataCopier::Walk() {
    for (int32_t i = head_; i != kNone;) {
        Element& e = elements_[i];
        // Saved now because Remove resets e.next to kNone.
        const int32_t next = e.next;
        // State first: its acquire makes a newer generation, set before the new owner sent,
        // visible.
        const uint32_t state = LoadState(e.buf);
        if (e.meta->generation.load(std::memory_order_acquire) != e.generation) {
            // Unlinked without recycling: the buffer now belongs to its newer announcement.
            Remove(i);
        } else if (state & kStateSendingMask) {
            if (state & kStateInPlaceMask) {
                Remove(i);  // the application keeps it; the socket recorded its own copy
            } else {
                // An ordinary frame has v 0 on its first started visit, is recorded and left at 1,
                // so the next walk skips Record. A warm-up frame goes from 0 to 1 before the test,
                // so it is never recorded.
                uint32_t v = e.visits;
                if (state & kStateWarmMask) e.visits = ++v;  // never recorded
                if (v == 0 && !Record(e)) return;            // stopped while the ring was full
                if (state & kStateSentMask)
                    Recycle(i, state);
                else
                    e.visits = v + 1;
            }
        } else if (state & kStateReturnedMask) {
            Recycle(i, state);
        }
        i = next;
    }
}

int64_t DataCopier::VisitsOf(const pkt_buf* buf) const {
    const int32_t i = IndexOf(buf);
    if (i == kNone || !elements_[i].pending || elements_[i].buf != buf) return -1;
    return elements_[i].visits;
}

int32_t DataCopier::IndexOf(const pkt_buf* buf) const {
    // Recycle keeps these index bits when it clears the rest of the state word, so the lookup
    // works across reuse.
    const uint32_t index = LoadState(const_cast<pkt_buf*>(buf)) & kStateIndexMask;
    return index < elements_.size() ? static_cast<int32_t>(index) : kNone;
}

void DataCopier::Append(int32_t i) {
    Element& e = elements_[i];
    e.pending = true;
    e.prev = tail_;
    e.next = kNone;
    if (tail_ != kNone)
        elements_[tail_].next = i;
    else
        head_ = i;
    tail_ = i;
    ++pending_;
}

// The element must be pending: with both links at kNone, an unlinked one would empty head_ and
// tail_ and lose the whole list.
void DataCopier::Remove(int32_t i) {
    Element& e = elements_[i];
    if (e.prev != kNone)
        elements_[e.prev].next = e.next;
    else
        head_ = e.next;
    if (e.next != kNone)
        elements_[e.next].prev = e.prev;
    else
        tail_ = e.prev;
    e.pending = false;
    e.prev = e.next = kNone;
    --pending_;
}

void DataCopier::Recycle(int32_t i, uint32_t state) {
    pkt_buf* buf = elements_[i].buf;
    Remove(i);
    // Clears the flags before the socket gets the buffer back; a later store could overwrite the
    // next owner's state.
    StoreState(buf, state & kStateIndexMask);
    socket_->RecycleRingBuf(buf);
}

bool DataCopier::Record(const Element& e) {
    if (e.len > kPktRudpArea) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "frame of %u bytes is above a transmit buffer",
                     e.len);
        // True although nothing was recorded, so that Walk carries on and the buffer can still be
        // recycled.
        return true;
    }
    const uint32_t len = static_cast<uint32_t>(sizeof(HistoryMessage)) + e.len;
    char* record;
    // The manager frees room as it consumes records.
    while (!(record = history_->Reserve(len))) {
        if (!running_->load(std::memory_order_relaxed)) return false;
        CpuRelax();
    }
    char* payload = record + ContinueMemory::kRecordHeaderSize;
    std::memcpy(payload, &e.meta->history, sizeof(HistoryMessage));
    // The round trip counts from when the sender stamped the frame, just before it left; one
    // it did not stamp from here, just after.
    uint32_t recorded_us;
    std::memcpy(&recorded_us, payload + offsetof(HistoryMessage, recorded_us), sizeof recorded_us);
    if (recorded_us == 0) {
        // Microseconds cut to 32 bits, which wrap about every 71.6 minutes.
        recorded_us = static_cast<uint32_t>(MonotonicNs() / 1000);
        std::memcpy(payload + offsetof(HistoryMessage, recorded_us), &recorded_us,
                    sizeof recorded_us);
    }
    std::memcpy(payload + sizeof(HistoryMessage), RudpHeaderOf(e.buf), e.len);
    // Comes last, once the message, stamp and frame are all in place.
    history_->Publish(record);
    return true;
}

}  // namespace rudp
}  // namespace tuk_impl
