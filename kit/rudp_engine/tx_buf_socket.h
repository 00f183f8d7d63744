#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kit/rudp_engine/rudp_log.h"
#include "kit/rudp_engine/rudp_socket.h"

namespace tuk_impl {
namespace rudp {

constexpr uint32_t kMaxTxRingBufferNum = 65536;  // the buffer index lives in 16 state bits
constexpr uint32_t kMaxBufferPayload = 1048576;  // the longest message the send path takes

// Where a data or lite frame keeps its header, payload and sequence number, and what it adds to
// the payload on the wire.
template <bool kLite>
struct TxFrame {
    static constexpr uint32_t kHeader = kLite ? kLiteHeaderLen : kDataHeaderLen;
    static constexpr uint32_t kPayload = kLite ? kPktLitePayloadOffset : kPktDataPayloadOffset;
    static constexpr uint32_t kOverhead = kLite ? kLiteFrameOverhead : kDataFrameOverhead;
    static constexpr uint32_t kSeq = kLite ? kPktLiteSeqOffset : kPktDataSeqOffset;
};

// The transmit-buffer bookkeeping of a socket whose buffers sit in one transmit area of
// ring_buffer_size_ strides: the free queue, the announcements on the engine's data-copy queue,
// the heap fallback and the recycling. A socket keeps its area, builds its frames and sends;
// what it logs here goes under its own source. Nothing here is virtual beyond IUdpSocket's own.
class TxBufSocket : public IUdpSocket {
public:
    void RegisterQueue(DataCopyQueue* queue) override { data_copy_queue_ = queue; }
    char* AllocPrivateMemory(uint32_t len, int lite) override;
    char* AllocMemory(uint32_t len, int lite) override;
    void RecycleRingBuf(pkt_buf* buf) override;

    // The area the socket's transmit buffers live in; null while there is none.
    char* tx_area_;
    FreeTxQueue* free_tx_queue_;
    DataCopyQueue* data_copy_queue_;  // the engine's; not owned
    // The most transmit-area buffers AllocMemory hands out at once.
    uint32_t tx_real_num_;
    // Transmit-area buffers handed out and not yet recycled. The limit test and the increment
    // are separate steps, so racing callers may take a few more than tx_real_num_.
    std::atomic<uint32_t> tx_in_use_;
    // Release once the free queue is filled; buffers are handed out only after seeing it.
    std::atomic<bool> tx_ring_ready_;

protected:
    explicit TxBufSocket(const char* log_source);
    ~TxBufSocket() override;

    template <bool kLite>
    char* AllocMemory(uint32_t len);
    template <bool kLite>
    char* AllocPrivateMemory(uint32_t len);
    // Pops a free buffer (waiting for one), marks it handed out from the area and announces it
    // for a `len`-byte payload with a cleared history.
    template <bool kLite>
    pkt_buf* TakeAreaBuf(uint32_t len);
    // GetPrivateBuf's buffer: none before the ring is built; else a free buffer (waiting for
    // one) that `fill` readies for a `len`-byte payload, announced with a copy of `history`.
    template <bool kLite, class Fill>
    pkt_buf* TakePrivateBuf(HistoryMessage& history, uint32_t len, Fill fill);
    // InitTxRingBuf's first build of the free queue from every buffer of the area, each given
    // to `fill` and its reliable-UDP area cleared: 0, or 1 (logged).
    template <class Fill>
    int BuildFreeTxQueue(Fill fill);
    void Announce(pkt_buf* buf, uint32_t len, const HistoryMessage* copy);
    bool TxRingReady() const {
        return data_copy_queue_ && tx_ring_ready_.load(std::memory_order_acquire);
    }
    bool IsAreaBuffer(const pkt_buf* buf) const {
        const char* p = reinterpret_cast<const char*>(buf);
        return tx_area_ && p >= tx_area_ && p < tx_area_end_ &&
               static_cast<size_t>(p - tx_area_) % ring_buffer_size_ == 0;
    }

private:
    // AllocMemory's refusal of a size it cannot serve: the error text set and logged.
    void RefuseAllocSize(bool lite, uint32_t len);

    const char* const log_source_;
};

inline void TxBufSocket::Announce(pkt_buf* buf, uint32_t len, const HistoryMessage* copy) {
    TxBufMeta& meta = tx_meta_[LoadState(buf) & kStateIndexMask];
    // The engine fills the HistoryMessage through the buffer's link before it sends, unless
    // the caller gave one.
    if (copy)
        meta.history = *copy;
    else
        std::memset(&meta.history, 0, sizeof meta.history);
    StoreHistoryLink(buf, &meta.history);
    // Only the buffer's current holder announces it. Release: whoever sees the new number
    // sees the history above.
    const uint32_t generation = meta.generation.load(std::memory_order_relaxed) + 1;
    meta.generation.store(generation, std::memory_order_release);
    uint64_t position = 0;
    DataCopy* entry = data_copy_queue_->ClaimWait(&position);
    if (!entry) return;  // the queue was closed: nobody follows the buffer any more
    entry->len = len;
    entry->generation = generation;
    entry->data = reinterpret_cast<uint64_t>(RudpHeaderOf(buf));
    entry->history = meta.history;
    data_copy_queue_->Publish(position);
}

template <bool kLite>
pkt_buf* TxBufSocket::TakeAreaBuf(uint32_t len) {
    using F = TxFrame<kLite>;
    pkt_buf* b = nullptr;
    if (free_tx_queue_->PopWait(&b) != 0) return nullptr;
    b->frame_len = static_cast<uint16_t>(len + F::kOverhead);
    if (kLite) lite_bufs_.insert(reinterpret_cast<uint64_t>(PayloadOf(b, kLite)));
    OrState(b, kStateFromArea);
    Announce(b, len + F::kHeader, nullptr);
    tx_in_use_.fetch_add(1, std::memory_order_relaxed);
    return b;
}

template <bool kLite, class Fill>
pkt_buf* TxBufSocket::TakePrivateBuf(HistoryMessage& history, uint32_t len, Fill fill) {
    using F = TxFrame<kLite>;
    if (!TxRingReady()) {
        TUK_RUDP_LOG_AS(log::kError, log_source_, "GetPrivateBuf",
                        "no transmit buffer before the ring is built");
        return nullptr;
    }
    pkt_buf* b = nullptr;
    if (free_tx_queue_->PopWait(&b) != 0) return nullptr;
    fill(b);
    Announce(b, len + F::kHeader, &history);
    tx_in_use_.fetch_add(1, std::memory_order_relaxed);
    return b;
}

template <bool kLite>
char* TxBufSocket::AllocMemory(uint32_t len) {
    // A lite frame never spans buffers; no message is longer than kMaxBufferPayload, so a
    // bigger buffer could never be sent: refuse it before the heap is asked for gigabytes.
    if (kLite ? len > kMaxFramePayload : len > kMaxBufferPayload) {
        RefuseAllocSize(kLite, len);
        return nullptr;
    }
    // Before the first connection there is no ring yet; the heap serves meanwhile.
    if (len > kMaxFramePayload || tx_in_use_.load(std::memory_order_relaxed) >= tx_real_num_ ||
        !TxRingReady())
        return AllocPrivateMemory<kLite>(len);
    pkt_buf* b = TakeAreaBuf<kLite>(len);
    return b ? PayloadOf(b, kLite) : nullptr;
}

template <bool kLite>
char* TxBufSocket::AllocPrivateMemory(uint32_t len) {
    const uint32_t offset = PayloadOffset(kLite);
    // 64-byte aligned like the area's buffers, so the state word stays within a cache line.
    const size_t size = (size_t{len} + offset + 63) / 64 * 64;
    char* block = static_cast<char*>(std::aligned_alloc(64, size));
    if (!block) {
        TUK_RUDP_LOG(log::kError, log_source_, "alloc heap buffer of %u bytes failed", len);
        return nullptr;
    }
    std::memset(block, 0, size);
    auto* b = reinterpret_cast<pkt_buf*>(block);
    StoreState(b, kHeapBufState);
    b->ip_sum_seed = len;  // the payload capacity, for the send path's length check
    const uint64_t payload = reinterpret_cast<uint64_t>(block + offset);
    private_bufs_.insert(uint64_t{payload});
    if (kLite) lite_bufs_.insert(uint64_t{payload});
    return block + offset;
}

template <class Fill>
int TxBufSocket::BuildFreeTxQueue(Fill fill) {
    if (tx_ring_ready_.load(std::memory_order_acquire)) return 0;
    if (!tx_area_) {
        TUK_RUDP_LOG_AS(log::kError, log_source_, "InitTxRingBuf",
                        "no transmit area: the socket is not initialised");
        return 1;
    }
    // Room for twice the buffers: a push never waits.
    free_tx_queue_ = FreeTxQueue::Create("ringbuf_man_que", 2 * tx_ring_buffer_num_, 8);
    if (!free_tx_queue_) {
        TUK_RUDP_LOG_AS(log::kError, log_source_, "InitTxRingBuf",
                        "create ringbuf_man_que of %u buffers failed", tx_ring_buffer_num_);
        return 1;
    }
    for (uint32_t i = 0; i < tx_ring_buffer_num_; ++i) {
        auto* b = reinterpret_cast<pkt_buf*>(tx_area_ + size_t{i} * ring_buffer_size_);
        fill(b);
        std::memset(RudpHeaderOf(b), 0, kPktRudpArea);
        free_tx_queue_->PushWait(b, FreeTxQueue::OnClosed::kStopWaiting);
    }
    tx_ring_ready_.store(true, std::memory_order_release);
    return 0;
}

}  // namespace rudp
}  // namespace tuk_impl
