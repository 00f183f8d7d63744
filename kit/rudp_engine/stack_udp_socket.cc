#include "kit/rudp_engine/stack_udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "kit/rudp_engine/error_info.h"
#include "kit/rudp_engine/rudp_log.h"

namespace tuk_impl {
namespace rudp {

using log::kError;
using log::kWarn;

namespace {

constexpr uint32_t kMaxTxRingBufferNum = 65536;  // the buffer index lives in 16 state bits
constexpr uint32_t kDefaultRingBufferSize = 2048;
constexpr uint32_t kMaxBufferPayload = 1048576;  // the longest message the send path takes

template <bool kLite>
struct Frame {
    static constexpr uint32_t kHeader = kLite ? kLiteHeaderLen : kDataHeaderLen;
    static constexpr uint32_t kPayload = kLite ? kPktLitePayloadOffset : kPktDataPayloadOffset;
    static constexpr uint32_t kOverhead = kLite ? kLiteFrameOverhead : kDataFrameOverhead;
    static constexpr uint32_t kSeq = kLite ? kPktLiteSeqOffset : kPktDataSeqOffset;
};

std::string WithSystemError(const char* words) {
    return std::string(words) + " <" + std::strerror(errno) + ">";
}

char* Base(pkt_buf* b) { return reinterpret_cast<char*>(b); }

// The polling threads are never cancelled: the system calls go straight to the kernel,
// without the library wrappers' cancellation steps (two atomic swaps of the thread's cancel
// state per call). The thread sanitizer keeps the wrappers, which tell it that a datagram
// received was sent before.
#if defined(__SANITIZE_THREAD__)
#define RUDP_KEEP_SOCKET_WRAPPERS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RUDP_KEEP_SOCKET_WRAPPERS 1
#endif
#endif
#if defined(RUDP_KEEP_SOCKET_WRAPPERS)
ssize_t DirectRecvFrom(int fd, char* buf, size_t len, sockaddr* from, socklen_t* from_len) {
    return recvfrom(fd, buf, len, 0, from, from_len);
}
ssize_t DirectSendTo(int fd, const char* data, size_t len, const sockaddr_in& to) {
    return sendto(fd, data, len, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}
#else
ssize_t DirectRecvFrom(int fd, char* buf, size_t len, sockaddr* from, socklen_t* from_len) {
    return syscall(SYS_recvfrom, fd, buf, len, 0, from, from_len);
}
ssize_t DirectSendTo(int fd, const char* data, size_t len, const sockaddr_in& to) {
    return syscall(SYS_sendto, fd, data, len, 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
}
#endif

// A transmit area that may still hold buffers the application kept: never freed, but kept
// reachable so it is not mistaken for a leak.
void RetainArea(char* area) {
    static std::mutex* const mutex = new std::mutex;
    static std::vector<char*>* const areas = new std::vector<char*>;
    std::lock_guard<std::mutex> lock(*mutex);
    areas->push_back(area);
}

sockaddr_in FrameDestination(pkt_buf* b) {
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_port, Base(b) + offsetof(pkt_buf, udp_dst_port), sizeof to.sin_port);
    std::memcpy(&to.sin_addr, Base(b) + offsetof(pkt_buf, ip_dst), sizeof to.sin_addr);
    return to;
}

}  // namespace

StackUdpSocket::StackUdpSocket()
    : fd_(-1),
      rx_buf_(nullptr),
      rx_dirty_(0),
      tx_area_(nullptr),
      free_tx_queue_(nullptr),
      data_copy_queue_(nullptr),
      tx_real_num_(0),
      tx_in_use_(0),
      send_lock_(0),
      tx_ring_ready_(false),
      rcvbuf_asked_(0) {}

StackUdpSocket::~StackUdpSocket() {
    Close();
    delete free_tx_queue_;
}

int StackUdpSocket::OpenDriver(std::string& local_ip) {
    if (GetNicInfo(local_ip) != 0) return 1;
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    return fd_ < 0 ? 1 : 0;
}

int StackUdpSocket::CheckSizes(int32_t ratio, std::string& error) {
    // Computed in 64 bits: a product wrapped in 32 would size an area smaller than its index.
    char detail[160] = {0};
    const uint64_t snd = uint64_t{ring_buffer_size_} * tx_ring_buffer_num_;
    const uint64_t rcv = uint64_t{ring_buffer_size_} * rx_ring_buffer_num_;
    const int64_t real = int64_t{ratio} * tx_ring_buffer_num_ / 100;
    if (tx_ring_buffer_num_ > kMaxTxRingBufferNum) {
        std::snprintf(detail, sizeof detail, "TxRingBufferNum %u is above %u", tx_ring_buffer_num_,
                      kMaxTxRingBufferNum);
    } else if (snd > INT_MAX) {
        std::snprintf(detail, sizeof detail, "RingBufferSize %u x TxRingBufferNum %u is too large",
                      ring_buffer_size_, tx_ring_buffer_num_);
    } else if (rcv > INT_MAX) {
        std::snprintf(detail, sizeof detail, "RingBufferSize %u x RxRingBufferNum %u is too large",
                      ring_buffer_size_, rx_ring_buffer_num_);
    } else if (ratio < 0 || real > UINT32_MAX) {
        std::snprintf(detail, sizeof detail, "TxRealRingBufferRatio %d is out of range", ratio);
    } else {
        tx_real_num_ = static_cast<uint32_t>(real);
        return 0;
    }
    error = std::string("invalid socket property <") + detail + ">";
    TUK_RUDP_LOG(kError, kLogSourceStack, "%s", error.c_str());
    return 1;
}

int StackUdpSocket::Init(std::string ip, uint16_t port, Property& props, std::string& error,
                         bool unbound) {
    ring_buffer_size_ = props.GetValue("RingBufferSize", kDefaultRingBufferSize);
    rx_ring_buffer_num_ = props.GetValue("RxRingBufferNum", 4096u);
    tx_ring_buffer_num_ = props.GetValue("TxRingBufferNum", 4096u);
    rx_batch_ = props.GetValue("RxBantchCount", 32u);
    tx_batch_ = props.GetValue("TxBantchCount", 32u);
    const int32_t ratio = props.GetValue("TxRealRingBufferRatio", 70);
    // Smaller buffers would not hold the headers and a full payload.
    if (ring_buffer_size_ < kMinRingBufferSize) {
        TUK_RUDP_LOG(kWarn, kLogSourceStack, "RingBufferSize %u is below %u, using %u",
                     ring_buffer_size_, kMinRingBufferSize, kDefaultRingBufferSize);
        ring_buffer_size_ = kDefaultRingBufferSize;
    }
    if (CheckSizes(ratio, error) != 0) return 1;

    if (OpenDriver(ip) != 0) {
        error = WithSystemError("open driver failed");
        return 1;
    }
    if (InitArpInfo(nic_name_) != 0) {
        error = WithSystemError("init arp info failed");
        return 1;
    }
    const int flags = fcntl(fd_, F_GETFL);
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    const int snd = static_cast<int>(ring_buffer_size_ * tx_ring_buffer_num_);
    if (setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &snd, sizeof snd) != 0) {
        error = WithSystemError("set socket SO_SNDBUF option failed");
        return 1;
    }
    const int rcv = static_cast<int>(ring_buffer_size_ * rx_ring_buffer_num_);
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv) != 0) {
        error = WithSystemError("set socket SO_RCVBUF option failed");
        return 1;
    }
    rcvbuf_asked_ = static_cast<uint64_t>(rcv);
    if (!unbound) {
        local_addr_.sin_family = AF_INET;
        local_addr_.sin_port = htons(port);
        local_addr_.sin_addr.s_addr = inet_addr(ip.c_str());
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local_addr_), sizeof local_addr_) != 0) {
            error = WithSystemError("socket bind addr failed");
            return 1;
        }
    }

    const size_t area = size_t{tx_ring_buffer_num_} * ring_buffer_size_;
    // The buffers' TxBufMeta follow the area in the same block, so they live exactly as long.
    const size_t meta_at = (area + 63) / 64 * 64;
    const size_t total = meta_at + size_t{tx_ring_buffer_num_} * sizeof(TxBufMeta);
    rx_buf_ = static_cast<char*>(std::malloc(ring_buffer_size_));
    rx_dirty_ = ring_buffer_size_;  // the first read clears it all
    tx_area_ = static_cast<char*>(std::aligned_alloc(64, (total + 63) / 64 * 64));
    if (!rx_buf_ || !tx_area_) {
        errno = ENOMEM;
        error = WithSystemError("alloc ring buffer failed");
        return 1;
    }
    // Cleared, so a buffer never sent before holds no stray address.
    std::memset(tx_area_, 0, area);
    tx_meta_ = reinterpret_cast<TxBufMeta*>(tx_area_ + meta_at);
    for (uint32_t i = 0; i < tx_ring_buffer_num_; ++i) {
        new (&tx_meta_[i]) TxBufMeta();
        StoreState(reinterpret_cast<pkt_buf*>(tx_area_ + size_t{i} * ring_buffer_size_), i);
    }
    tx_area_begin_ = tx_area_;
    tx_area_end_ = tx_area_ + area;
    return 0;
}

int StackUdpSocket::InitTxRingBuf(sockaddr_in& /*peer*/, uint64_t /*peer_conn_id*/) {
    if (tx_ring_ready_.load(std::memory_order_acquire)) return 0;
    if (!tx_area_) {
        TUK_RUDP_LOG(kError, kLogSourceStack, "no transmit area: the socket is not initialised");
        return 1;
    }
    // Room for twice the buffers: a push never waits.
    free_tx_queue_ = FreeTxQueue::Create("ringbuf_man_que", 2 * tx_ring_buffer_num_, 8);
    if (!free_tx_queue_) {
        TUK_RUDP_LOG(kError, kLogSourceStack, "create ringbuf_man_que of %u buffers failed",
                     tx_ring_buffer_num_);
        return 1;
    }
    for (uint32_t i = 0; i < tx_ring_buffer_num_; ++i) {
        auto* b = reinterpret_cast<pkt_buf*>(tx_area_ + size_t{i} * ring_buffer_size_);
        std::memset(RudpHeaderOf(b), 0, kPktRudpArea);
        free_tx_queue_->PushWait(b, FreeTxQueue::OnClosed::kStopWaiting);
    }
    tx_ring_ready_.store(true, std::memory_order_release);
    return 0;
}

int StackUdpSocket::Close() {
    std::free(rx_buf_);
    rx_buf_ = nullptr;
    if (tx_area_) {
        // Buffers still out may be held by the application: then the area stays.
        if (tx_in_use_.load(std::memory_order_acquire) == 0)
            std::free(tx_area_);
        else
            RetainArea(tx_area_);
        tx_area_ = nullptr;
        tx_area_begin_ = nullptr;
        tx_area_end_ = nullptr;
        tx_meta_ = nullptr;
    }
    const int rc = close(fd_);
    fd_ = -1;
    return rc;
}

// The receive buffer is clear before every read. Only the bytes the last datagram wrote
// need clearing again, so an empty poll writes nothing.
void StackUdpSocket::ClearReceived() {
    if (rx_dirty_ == 0) return;
    std::memset(rx_buf_, 0, rx_dirty_);
    rx_dirty_ = 0;
}

int StackUdpSocket::Receive(char*& data, uint32_t& len, uint32_t& src_ip, uint16_t& src_port) {
    if (!rx_buf_) return 1;
    ClearReceived();
    sockaddr_in from;
    socklen_t from_len = sizeof from;
    const ssize_t n = DirectRecvFrom(fd_, rx_buf_, ring_buffer_size_,
                                     reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n <= 0) return 1;
    rx_dirty_ = static_cast<uint32_t>(n);
    data = rx_buf_;
    len = static_cast<uint32_t>(n);
    src_ip = from.sin_addr.s_addr;
    src_port = from.sin_port;
    return 0;
}

int StackUdpSocket::Receive(char*& data, uint32_t& len) {
    if (!rx_buf_) return 1;
    ClearReceived();
    const ssize_t n = DirectRecvFrom(fd_, rx_buf_, ring_buffer_size_, nullptr, nullptr);
    if (n <= 0) return 1;
    rx_dirty_ = static_cast<uint32_t>(n);
    data = rx_buf_;
    len = static_cast<uint32_t>(n);
    return 0;
}

int StackUdpSocket::CtrlUnsafeSend(const char* data, uint32_t len, sockaddr_in& dest) {
    const ssize_t n = DirectSendTo(fd_, data, len, dest);
    return n <= 0 ? 1 : 0;
}

uint64_t StackUdpSocket::ReceiveDrops() {
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t len = sizeof info;
    if (fd_ < 0 || getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, info, &len) != 0 ||
        len <= SK_MEMINFO_DROPS * sizeof info[0])
        return 0;
    return info[SK_MEMINFO_DROPS];
}

void StackUdpSocket::ReserveReceiveRoom(uint32_t datagrams) {
    const uint64_t wanted =
        std::min<uint64_t>(uint64_t{datagrams} * kReceiveRoomPerDatagram, INT_MAX / 2);
    if (fd_ < 0 || wanted <= rcvbuf_asked_) return;
    const int size = static_cast<int>(wanted);
    // Refused or capped by the system's limit: the socket keeps what it has, and drops what
    // does not fit (ReceiveDrops).
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0) rcvbuf_asked_ = wanted;
}

bool StackUdpSocket::TxRingReady() const {
    return data_copy_queue_ && tx_ring_ready_.load(std::memory_order_acquire);
}

bool StackUdpSocket::FrameBufferFromHeap() const {
    return tx_in_use_.load(std::memory_order_relaxed) >= tx_real_num_ || !TxRingReady();
}

bool StackUdpSocket::IsAreaBuffer(const pkt_buf* buf) const {
    const char* p = reinterpret_cast<const char*>(buf);
    return tx_area_ && p >= tx_area_ && p < tx_area_end_ &&
           static_cast<size_t>(p - tx_area_) % ring_buffer_size_ == 0;
}

void StackUdpSocket::Announce(pkt_buf* buf, uint32_t len, const HistoryMessage* copy) {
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
pkt_buf* StackUdpSocket::TakeAreaBuf(uint32_t len, bool for_application) {
    using F = Frame<kLite>;
    pkt_buf* b = nullptr;
    if (free_tx_queue_->PopWait(&b) != 0) return nullptr;
    b->frame_len = static_cast<uint16_t>(len + F::kOverhead);
    if (kLite && for_application)
        lite_bufs_.insert(reinterpret_cast<uint64_t>(Base(b) + F::kPayload));
    OrState(b, kStateFromArea);
    Announce(b, len + F::kHeader, nullptr);
    tx_in_use_.fetch_add(1, std::memory_order_relaxed);
    return b;
}

template <bool kLite>
char* StackUdpSocket::AllocMemory(uint32_t len) {
    if (kLite && len > kMaxFramePayload) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "The size of alloc Lite Memory must <= 1444, now alloc size is %u", len);
        SetErrorInfo(text);
        TUK_RUDP_LOG(kError, kLogSourceStack, "%s", text);
        return nullptr;
    }
    // No message is longer, so a bigger buffer could never be sent: refuse it before the heap
    // is asked for gigabytes.
    if (!kLite && len > kMaxBufferPayload) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "The size of alloc Memory must <= %u, now alloc size is %u",
                      kMaxBufferPayload, len);
        SetErrorInfo(text);
        TUK_RUDP_LOG(kError, kLogSourceStack, "%s", text);
        return nullptr;
    }
    // Before the first connection there is no ring yet; the heap serves meanwhile.
    if (len > kMaxFramePayload || FrameBufferFromHeap()) return AllocPrivateMemory<kLite>(len);
    pkt_buf* b = TakeAreaBuf<kLite>(len);
    return b ? PayloadOf(b, kLite) : nullptr;
}

template <bool kLite>
char* StackUdpSocket::AllocPrivateMemory(uint32_t len) {
    const uint32_t offset = PayloadOffset(kLite);
    // 64-byte aligned like the area's buffers, so the state word stays within a cache line.
    const size_t size = (size_t{len} + offset + 63) / 64 * 64;
    char* block = static_cast<char*>(std::aligned_alloc(64, size));
    if (!block) {
        TUK_RUDP_LOG(kError, kLogSourceStack, "alloc heap buffer of %u bytes failed", len);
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

template <bool kLite>
char* StackUdpSocket::GetPrivateBuf(HistoryMessage& history, uint32_t len) {
    using F = Frame<kLite>;
    if (!TxRingReady()) {
        TUK_RUDP_LOG(kError, kLogSourceStack, "no transmit buffer before the ring is built");
        return nullptr;
    }
    pkt_buf* b = nullptr;
    if (free_tx_queue_->PopWait(&b) != 0) return nullptr;
    b->frame_len = static_cast<uint16_t>(len + F::kOverhead);
    Announce(b, len + F::kHeader, &history);
    tx_in_use_.fetch_add(1, std::memory_order_relaxed);
    return Base(b);
}

template <bool kLite>
void StackUdpSocket::SendUnsafeZerocopy(pkt_buf* buf, uint32_t len, uint32_t seq) {
    using F = Frame<kLite>;
    std::memcpy(Base(buf) + F::kSeq, &seq, sizeof seq);
    const sockaddr_in to = FrameDestination(buf);
    buf->frame_len = static_cast<uint16_t>(len + F::kOverhead);
    OrState(buf, kStateSending);
    DirectSendTo(fd_, RudpHeaderOf(buf), len + F::kHeader, to);
    OrState(buf, kStateSent);
}

template <bool kLite>
void StackUdpSocket::SendLoopMemUnsafeZerocopy(pkt_buf* buf, uint32_t len, uint32_t& seq) {
    using F = Frame<kLite>;
    const uint32_t next = seq + 1;
    // Relaxed atomic: the indicator thread reads the counter while senders move it.
    __atomic_store_n(&seq, next, __ATOMIC_RELAXED);
    // The application's buffer leaves as it is and stays the application's: no bit 20.
    std::memcpy(Base(buf) + F::kSeq, &next, sizeof next);
    sockaddr_in to = FrameDestination(buf);
    buf->frame_len = static_cast<uint16_t>(len + F::kOverhead);
    OrState(buf, kStateSending);
    DirectSendTo(fd_, RudpHeaderOf(buf), len + F::kHeader, to);

    // Its copy in a transmit buffer of our own goes to the history for retransmission, with
    // the application's buffer's HistoryMessage.
    HistoryMessage history;
    std::memset(&history, 0, sizeof history);
    if (const HistoryMessage* own = LoadHistoryLink(buf)) history = *own;
    pkt_buf* copy = nullptr;
    if (TxRingReady() && tx_in_use_.load(std::memory_order_relaxed) < tx_real_num_) {
        // Not recorded as lite: a new address would cost the set an allocation per send.
        copy = TakeAreaBuf<kLite>(len, false);
        if (copy) *LoadHistoryLink(copy) = history;
    } else {
        copy = reinterpret_cast<pkt_buf*>(GetPrivateBuf<kLite>(history, len));
    }
    if (!copy) return;
    std::memcpy(RudpHeaderOf(copy), RudpHeaderOf(buf), len + F::kHeader);
    copy->frame_len = buf->frame_len;
    OrState(copy, kStateSending | kStateSent);
}

template <bool kLite>
bool StackUdpSocket::SendPrivate(const char* data, uint32_t len, uint32_t& seq,
                                 HistoryMessage& history, const char* header, sockaddr_in& dest,
                                 bool transmit) {
    using F = Frame<kLite>;
    char* base = GetPrivateBuf<kLite>(history, len);
    if (!base) return false;
    auto* b = reinterpret_cast<pkt_buf*>(base);
    const uint32_t next = seq + 1;
    __atomic_store_n(&seq, next, __ATOMIC_RELAXED);
    std::memcpy(base + kPktRudpOffset, header, F::kHeader);
    std::memcpy(base + F::kPayload, data, len);
    std::memcpy(base + F::kSeq, &next, sizeof next);
    OrState(b, kStateSending);
    if (transmit) DirectSendTo(fd_, base + kPktRudpOffset, len + F::kHeader, dest);
    OrState(b, kStateSent);
    return true;
}

char* StackUdpSocket::AllocMemory(uint32_t len, int lite) {
    return lite ? AllocMemory<true>(len) : AllocMemory<false>(len);
}

char* StackUdpSocket::AllocPrivateMemory(uint32_t len, int lite) {
    return lite ? AllocPrivateMemory<true>(len) : AllocPrivateMemory<false>(len);
}

char* StackUdpSocket::GetPrivateBuf(HistoryMessage& history, uint32_t len, sockaddr_in& /*dest*/,
                                    int lite) {
    if (len > kMaxFramePayload) {
        TUK_RUDP_LOG(kError, kLogSourceStack, "frame payload %u is above 1444", len);
        return nullptr;
    }
    return lite ? GetPrivateBuf<true>(history, len) : GetPrivateBuf<false>(history, len);
}

void StackUdpSocket::SendZeroCopy(pkt_buf* buf, uint32_t len, uint32_t& seq, int mode, int lite) {
    // A longer frame would be read past its buffer.
    if (len > kMaxFramePayload) {
        TUK_RUDP_LOG(kError, kLogSourceStack, "frame payload %u is above 1444", len);
        return;
    }
    if (mode == 2) LockSend();
    const uint32_t next = seq + 1;
    __atomic_store_n(&seq, next, __ATOMIC_RELAXED);
    if (lite)
        SendUnsafeZerocopy<true>(buf, len, next);
    else
        SendUnsafeZerocopy<false>(buf, len, next);
    if (mode == 2) UnlockSend();
}

void StackUdpSocket::SendLoopMemZeroCopy(pkt_buf* buf, uint32_t len, uint32_t& seq, int lite) {
    if (len > kMaxFramePayload) {
        TUK_RUDP_LOG(kError, kLogSourceStack, "frame payload %u is above 1444", len);
        return;
    }
    LockSend();
    if (lite)
        SendLoopMemUnsafeZerocopy<true>(buf, len, seq);
    else
        SendLoopMemUnsafeZerocopy<false>(buf, len, seq);
    UnlockSend();
}

bool StackUdpSocket::SendOrHoldPrivate(const char* data, uint32_t len, uint32_t& seq,
                                       HistoryMessage& history, const char* header,
                                       sockaddr_in& dest, int lite, bool transmit) {
    if (len > kMaxFramePayload) {
        TUK_RUDP_LOG(kError, kLogSourceStack, "frame payload %u is above 1444", len);
        return false;
    }
    // Under the send lock: a held frame is numbered in turn with those that leave at once.
    LockSend();
    const bool done = lite ? SendPrivate<true>(data, len, seq, history, header, dest, transmit)
                           : SendPrivate<false>(data, len, seq, history, header, dest, transmit);
    UnlockSend();
    return done;
}

void StackUdpSocket::SendPrivate(const char* data, uint32_t len, uint32_t& seq,
                                 HistoryMessage& history, const char* header, sockaddr_in& dest,
                                 int lite) {
    SendOrHoldPrivate(data, len, seq, history, header, dest, lite, true);
}

bool StackUdpSocket::HoldPrivate(const char* data, uint32_t len, uint32_t& seq,
                                 HistoryMessage& history, const char* header, sockaddr_in& dest,
                                 int lite) {
    return SendOrHoldPrivate(data, len, seq, history, header, dest, lite, false);
}

void StackUdpSocket::RecycleRingBuf(pkt_buf* buf) {
    if (!free_tx_queue_ || !IsAreaBuffer(buf)) {
        TUK_RUDP_LOG(kError, kLogSourceStack, "%p is not a transmit buffer of this socket",
                     static_cast<void*>(buf));
        return;
    }
    // The reliable-UDP area actually used; a fixed 1444 for a buffer filled in place.
    int64_t clear = (LoadState(buf) & kStateInPlaceMask)
                        ? int64_t{kMaxFramePayload}
                        : int64_t{buf->frame_len} - kPktLowerHeaders;
    const int64_t room = int64_t{ring_buffer_size_} - kPktRudpOffset;
    if (clear < 0) clear = 0;
    if (clear > room) clear = room;
    std::memset(RudpHeaderOf(buf), 0, static_cast<size_t>(clear));
    free_tx_queue_->PushWait(buf, FreeTxQueue::OnClosed::kStopWaiting);
    tx_in_use_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace rudp
}  // namespace tuk_impl
