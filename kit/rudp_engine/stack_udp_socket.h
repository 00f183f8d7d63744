#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "kit/rudp_engine/rudp_socket.h"

namespace tuk_impl {
namespace rudp {

// IUdpSocket over a non-blocking kernel UDP socket. It keeps the transmit-buffer format of the
// ef_vi socket so the engine's send path is the same on either transport, and hands the
// reliable-UDP header and payload (buffer + 68 on) to one sendto per frame; the kernel builds
// the Ethernet, IPv4 and UDP headers, so MAC addresses play no part in sending here.
//
// Keys read by Init: "RingBufferSize" (2048), "RxRingBufferNum" (4096), "TxRingBufferNum"
// (4096), "RxBantchCount" and "TxBantchCount" (32, stored only), "TxRealRingBufferRatio" (70).
class alignas(64) StackUdpSocket : public IUdpSocket {
public:
    StackUdpSocket();
    ~StackUdpSocket() override;

    int OpenDriver(std::string& local_ip) override;
    int Init(std::string ip, uint16_t port, Property& props, std::string& error,
             bool unbound) override;
    // Builds the free-buffer queue on the first call; the arguments are not used here.
    int InitTxRingBuf(sockaddr_in& peer, uint64_t peer_conn_id) override;
    int Close() override;
    int Receive(char*& data, uint32_t& len, uint32_t& src_ip, uint16_t& src_port) override;
    int Receive(char*& data, uint32_t& len) override;
    int CtrlUnsafeSend(const char* data, uint32_t len, sockaddr_in& dest) override;
    void SendPrivate(const char* data, uint32_t len, uint32_t& seq, HistoryMessage& history,
                     const char* header, sockaddr_in& dest, int lite) override;
    bool HoldPrivate(const char* data, uint32_t len, uint32_t& seq, HistoryMessage& history,
                     const char* header, sockaddr_in& dest, int lite) override;
    void SendZeroCopy(pkt_buf* buf, uint32_t len, uint32_t& seq, int mode, int lite) override;
    void SendLoopMemZeroCopy(pkt_buf* buf, uint32_t len, uint32_t& seq, int lite) override;
    void RegisterQueue(DataCopyQueue* queue) override { data_copy_queue_ = queue; }
    char* GetPrivateBuf(HistoryMessage& history, uint32_t len, sockaddr_in& dest,
                        int lite) override;
    char* AllocPrivateMemory(uint32_t len, int lite) override;
    char* AllocMemory(uint32_t len, int lite) override;
    bool FrameBufferFromHeap() const override;
    // The kernel socket marks completion at send time.
    void DoTxEventPoll() override {}
    void CheckAndRefillRxRingBuf() override {}
    void RecycleRingBuf(pkt_buf* buf) override;
    uint32_t GetTxRingBufNum() override { return tx_ring_buffer_num_; }
    uint32_t GetRxRingBufNum() override { return rx_ring_buffer_num_; }
    void OnIdle() override {}
    // The kernel's count for the socket (SO_MEMINFO), wrapping at 2^32 as the kernel's does.
    uint64_t ReceiveDrops() override;
    // kReceiveRoomPerDatagram bytes of SO_RCVBUF for each: the kernel charges a small datagram
    // about 800 bytes on loopback of the doubled size it grants, more on some adapters. The
    // kernel caps the size at net.core.rmem_max. Called by one thread at a time.
    void ReserveReceiveRoom(uint32_t datagrams) override;
    static constexpr uint32_t kReceiveRoomPerDatagram = 1024;

    int fd_;
    char* rx_buf_;
    // Bytes of rx_buf_ the last datagram wrote: the rest is still clear.
    uint32_t rx_dirty_;
    char* tx_area_;
    FreeTxQueue* free_tx_queue_;
    DataCopyQueue* data_copy_queue_;  // the engine's; not owned
    // The most transmit-area buffers AllocMemory hands out at once.
    uint32_t tx_real_num_;
    // Transmit-area buffers handed out and not yet recycled. The limit test and the increment
    // are separate steps, so racing callers may take a few more than tx_real_num_.
    std::atomic<uint32_t> tx_in_use_;
    std::atomic<uint8_t> send_lock_;
    // Release once the free queue is filled; buffers are handed out only after seeing it.
    std::atomic<bool> tx_ring_ready_;
    // The SO_RCVBUF last asked for.
    uint64_t rcvbuf_asked_;

private:
    // SendPrivate and HoldPrivate: the length checked, under the send lock; false when nothing
    // was numbered.
    bool SendOrHoldPrivate(const char* data, uint32_t len, uint32_t& seq, HistoryMessage& history,
                           const char* header, sockaddr_in& dest, int lite, bool transmit);
    // Copies, numbers and (with `transmit`) sends; false when no buffer was had.
    template <bool kLite>
    bool SendPrivate(const char* data, uint32_t len, uint32_t& seq, HistoryMessage& history,
                     const char* header, sockaddr_in& dest, bool transmit);
    template <bool kLite>
    void SendUnsafeZerocopy(pkt_buf* buf, uint32_t len, uint32_t seq);
    template <bool kLite>
    void SendLoopMemUnsafeZerocopy(pkt_buf* buf, uint32_t len, uint32_t& seq);
    template <bool kLite>
    char* GetPrivateBuf(HistoryMessage& history, uint32_t len);
    template <bool kLite>
    char* AllocPrivateMemory(uint32_t len);
    template <bool kLite>
    char* AllocMemory(uint32_t len);

    // Pops a free buffer (waiting for one), fills its frame length and announces it on the
    // data-copy queue, linking `history` to the entry unless a copy is given. A buffer the
    // application gets is recorded as lite; the socket's own copies never reach DeleteBuffer.
    template <bool kLite>
    pkt_buf* TakeAreaBuf(uint32_t len, bool for_application = true);
    void Announce(pkt_buf* buf, uint32_t len, const HistoryMessage* copy);
    bool TxRingReady() const;
    void ClearReceived();
    bool IsAreaBuffer(const pkt_buf* buf) const;
    // Refuses property values whose buffer sizes do not fit: 1 with `error` set.
    int CheckSizes(int32_t ratio, std::string& error);

    void LockSend() {
        while (send_lock_.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    void UnlockSend() { send_lock_.store(0, std::memory_order_release); }
};

}  // namespace rudp
}  // namespace tuk_impl
