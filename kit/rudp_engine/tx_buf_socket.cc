/*
 * Hands out a socket's transmit buffers and takes them back. The two virtual allocators turn the
 * run-time lite flag into a template argument; the templates in the header then take a buffer from
 * the area or the heap. RecycleRingBuf closes the circle: it clears an area buffer, pushes it on
 * free_tx_queue_ and lowers tx_in_use_, which AllocMemory compares with tx_real_num_.
 */
#include "kit/rudp_engine/tx_buf_socket.h"

#include <cstdio>

#include "kit/rudp_engine/error_info.h"

namespace tuk_impl {
namespace rudp {

using log::kError;

TxBufSocket::TxBufSocket(const char* log_source)
    : tx_area_(nullptr),
      free_tx_queue_(nullptr),
      data_copy_queue_(nullptr),
      tx_real_num_(0),
      tx_in_use_(0),
      tx_ring_ready_(false),
      log_source_(log_source) {}

// The socket's own destructor has closed it by now.
TxBufSocket::~TxBufSocket() { delete free_tx_queue_; }

void TxBufSocket::RefuseAllocSize(bool lite, uint32_t len) {
    char text[96];
    if (lite)
        std::snprintf(text, sizeof text,
                      "The size of alloc Lite Memory must <= 1444, now alloc size is %u", len);
    else
        std::snprintf(text, sizeof text,
                      "The size of alloc Memory must <= %u, now alloc size is %u",
                      kMaxBufferPayload, len);
    SetErrorInfo(text);
    TUK_RUDP_LOG_AS(kError, log_source_, "AllocMemory", "%s", text);
}

char* TxBufSocket::AllocMemory(uint32_t len, int lite) {
    return lite ? AllocMemory<true>(len) : AllocMemory<false>(len);
}

char* TxBufSocket::AllocPrivateMemory(uint32_t len, int lite) {
    return lite ? AllocPrivateMemory<true>(len) : AllocPrivateMemory<false>(len);
}

void TxBufSocket::RecycleRingBuf(pkt_buf* buf) {
    if (!free_tx_queue_ || !IsAreaBuffer(buf)) {
        TUK_RUDP_LOG(kError, log_source_, "%p is not a transmit buffer of this socket",
                     static_cast<void*>(buf));
        return;
    }
    // The reliable-UDP area actually used; a fixed 1444 for a buffer filled in place.
    int64_t clear = (LoadState(buf) & kStateInPlaceMask)
                        ? int64_t{kMaxFramePayload}
                        : int64_t{buf->frame_len} - kPktLowerHeaders;
    // Bounds the clearing to this buffer's stride: with room for 2000 bytes, a computed length of
    // 2100 clears 2000 and one of -14 clears none, so the neighbouring buffer is not written.
    const int64_t room = int64_t{ring_buffer_size_} - kPktRudpOffset;
    if (clear < 0) clear = 0;
    if (clear > room) clear = room;
    std::memset(RudpHeaderOf(buf), 0, static_cast<size_t>(clear));
    // The clearing must come first: once pushed, the buffer may be popped and filled by another
    // sender.
    free_tx_queue_->PushWait(buf, FreeTxQueue::OnClosed::kStopWaiting);
    tx_in_use_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace rudp
}  // namespace tuk_impl
