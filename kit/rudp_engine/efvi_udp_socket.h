#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "kit/rudp_engine/efvi_api.h"
#include "kit/rudp_engine/rudp_socket.h"

namespace tuk_impl {
namespace rudp {

// OpenOnload version text -> the ef_vi library build that goes with it.
extern const std::map<std::string, std::string> g_efvi_ver_lib_map;

// The dlopen handle of the ef_vi library that matches the installed OpenOnload, or null.
void* OpenEfviLib();

// Process-wide load state of the ef_vi library: 0 not loaded, 1 loaded, -1 failed (for good).
int EfviLoadState();

// IUdpSocket over two ef_vi virtual interfaces: raw Ethernet frames the socket builds and
// parses itself, from two packet-buffer areas registered with the adapter.
//
// Keys read by Init: "RingBufferSize" (2048), "RxRingBufferNum" and "TxRingBufferNum" (4096,
// raised to a power of two, at least 1024), "TxRealRingBufferRatio" (70), "RxBantchCount" (32,
// a multiple of 8), "TxBantchCount" (32), "IsUseCtpioMode" (true), "CtpioMode" (2); the
// environment variable TUK_RUDP_CTPIO_MODE overrides "CtpioMode".
class alignas(64) EfviUdpSocket : public IUdpSocket {
public:
    EfviUdpSocket();
    ~EfviUdpSocket() override;

    int OpenDriver(std::string& local_ip) override;
    int Init(std::string ip, uint16_t port, Property& props, std::string& error,
             bool unbound) override;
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
    void DoTxEventPoll() override;
    void CheckAndRefillRxRingBuf() override;
    void RecycleRingBuf(pkt_buf* buf) override;
    uint32_t GetTxRingBufNum() override { return tx_ring_buffer_num_; }
    uint32_t GetRxRingBufNum() override { return rx_ring_buffer_num_; }
    // Sticky: the real interface is not updated, so a switch stays reported.
    bool IsNicSwitch() override;
    void OnIdle() override;

    bool CheckEfviVersion();
    // Copies the MAC of `ip` (network order) from arp_cache_; false with "get mac_addr failed".
    bool FindDestMac(uint32_t ip, MacAddress* mac);

    efvi::ef_vi rx_vi_store_;
    efvi::ef_vi tx_vi_store_;
    efvi::ef_vi* rx_vi_;
    efvi::ef_vi* tx_vi_;
    // Bound once in Init from the interfaces' operation tables.
    efvi::ReceiveInitOp rx_init_;
    efvi::ReceivePushOp rx_push_;
    efvi::EventqPollOp rx_poll_;
    efvi::EventqPollOp tx_poll_;
    efvi::TransmitOp transmit_;
    efvi::TransmitCtpioOp transmit_ctpio_;
    efvi::CtpioFallbackOp ctpio_fallback_;

    int driver_handle_;
    efvi::ef_pd pd_;
    efvi::ef_memreg memreg_;
    efvi::ef_filter_cookie filter_cookie_;
    bool filter_added_;
    char* rx_area_;
    char* tx_area_;
    uint32_t rx_refill_index_;
    bool ctpio_enabled_;
    uint32_t ctpio_threshold_;
    int tx_vi_flags_;
    std::string efvi_version_;

    FreeTxQueue* free_tx_queue_;
    DataCopyQueue* data_copy_queue_;  // the engine's; not owned
    uint32_t tx_real_num_;
    std::atomic<uint32_t> tx_in_use_;
    std::atomic<uint8_t> send_lock_;
    std::atomic<uint8_t> tx_poll_flag_;
    // CtrlUnsafeSend reuses its socket's buffers strictly by index and reaps completions after
    // every attempt, so a buffer is written again only after tx_ring_buffer_num_ (at least
    // 1024) later control frames: far more than the adapter's 513-entry queue can hold.
    uint32_t tx_next_index_;
    std::atomic<bool> tx_ring_ready_;

private:
    // Maps and registers one packet-buffer area of `*count` buffers, halving the count down
    // to 1024 when memory or registration runs short: the area, or null with `error` set.
    char* CreateArea(bool rx, uint32_t* count, std::string& error);
    void Repost(uint32_t n);
    int ReadCtpioMode(Property& props);
    // Hands a finished frame to the adapter, retrying while the queue is full.
    int Transmit(pkt_buf* b);
    // Fills the IPv4 total length and checksum from the frame length and ip_sum_seed.
    void CompleteIpHeader(pkt_buf* b);
    // Writes the whole header of a frame of `frame_len` bytes to `dest` (peer record).
    void WriteHeader(pkt_buf* b, uint32_t frame_len, const sockaddr_in& dest, const uint8_t* mac);
    pkt_buf* BufAt(uint32_t index) const;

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
    char* GetPrivateBuf(HistoryMessage& history, uint32_t len, sockaddr_in& dest);
    template <bool kLite>
    char* AllocPrivateMemory(uint32_t len);
    // A buffer the application gets is recorded as lite; the socket's own copies never reach
    // DeleteBuffer.
    template <bool kLite>
    char* AllocMemory(uint32_t len, bool for_application = true);

    void Announce(pkt_buf* buf, uint32_t len, const HistoryMessage* copy);
    bool TxRingReady() const;
    bool IsAreaBuffer(const pkt_buf* buf) const;

    void LockSend() {
        while (send_lock_.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    void UnlockSend() { send_lock_.store(0, std::memory_order_release); }
};

// The IPv4 header checksum of a frame from its buffer's seed, the destination address at 56
// and the total length at 42 (all as stored); the value to store at 50.
uint16_t EfviIpChecksum(uint32_t seed, const pkt_buf* b);
// The seed: 0x11c5 plus both halves of the source address as stored (network order).
uint32_t EfviIpSumSeed(uint32_t src_ip_be);

}  // namespace rudp
}  // namespace tuk_impl
