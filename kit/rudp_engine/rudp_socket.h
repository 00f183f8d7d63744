#pragma once

#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "kit/foundation/property.h"
#include "kit/foundation/variant_queue.h"
#include "kit/rudp_engine/pkt_buf.h"
#include "kit/rudp_engine/unordered_safe_set.h"

namespace tuk_impl {
namespace rudp {

// The engine's data-copy queue ("history_queue"): the data socket announces every transmit
// buffer it hands out; the data-copy thread follows the buffer through its state word.
using DataCopyQueue = variant::QueueBase<DataCopy, variant::VariantQueueHeader, variant::MPSCQueue>;
// A socket's free transmit buffers ("ringbuf_man_que").
using FreeTxQueue = variant::QueueBase<pkt_buf*, variant::VariantQueueHeader, variant::MPSCQueue>;

using MacAddress = std::array<uint8_t, 6>;

// Every datagram the engine sends or receives goes through one of these: the kernel socket
// (StackUdpSocket) or the ef_vi socket. The engine opens three per engine (control, data, and
// the unbound ack socket) and drives each through: construction, Init (which opens the driver
// and loads the interface's ARP entries), RegisterQueue (data socket), InitTxRingBuf at each
// connection set-up (data socket), use, and deletion, which closes the transport.
//
// Send operations take the caller's sequence counter by reference, increment it and write the
// new value into the frame: on one socket sequence numbers leave in the order assigned.
class IUdpSocket {
public:
    IUdpSocket();
    // Releases the sets, names and ARP cache; never the buffers whose addresses the sets hold,
    // which once handed out belong to the engine.
    virtual ~IUdpSocket();
    IUdpSocket(const IUdpSocket&) = delete;
    IUdpSocket& operator=(const IUdpSocket&) = delete;

    // Prepares the transport for the local address: 0, or nonzero.
    virtual int OpenDriver(std::string& local_ip) = 0;
    // Opens and configures the socket on the address and port: 0, or 1 with the failing step's
    // words, " <", the system error text and ">" in `error`. An unbound socket only sends.
    virtual int Init(std::string ip, uint16_t port, Property& props, std::string& error,
                     bool unbound) = 0;
    // Called on the data socket at every connection set-up. `peer` is followed in memory by an
    // 8-byte slot for the peer's MAC. 0, or 1 when the peer cannot be reached.
    virtual int InitTxRingBuf(sockaddr_in& peer, uint64_t peer_conn_id) = 0;
    virtual int Close() = 0;
    // Non-blocking poll for one datagram: 0 with its UDP payload (valid until the next poll),
    // length and source (network order); 1 when there is none.
    virtual int Receive(char*& data, uint32_t& len, uint32_t& src_ip, uint16_t& src_port) = 0;
    virtual int Receive(char*& data, uint32_t& len) = 0;
    // One control message, now, without the send lock: 0, or nonzero when it did not leave.
    virtual int CtrlUnsafeSend(const char* data, uint32_t len, sockaddr_in& dest) = 0;
    // Copies a caller-owned message into a transmit buffer of its own, announced with
    // `history`, and sends it with `header` (28 or 8 bytes) in front.
    virtual void SendPrivate(const char* data, uint32_t len, uint32_t& seq, HistoryMessage& history,
                             const char* header, sockaddr_in& dest, int lite) = 0;
    // Sends a buffer the engine has filled, without copying. Mode 2 takes the socket's send
    // lock; any other mode leaves serialising to the caller.
    virtual void SendZeroCopy(pkt_buf* buf, uint32_t len, uint32_t& seq, int mode, int lite) = 0;
    // Sends a buffer that stays with the application and keeps a copy of the frame in a
    // transmit buffer of its own for retransmission.
    virtual void SendLoopMemZeroCopy(pkt_buf* buf, uint32_t len, uint32_t& seq, int lite) = 0;
    // The engine's data-copy queue. Every transmit-area buffer handed out (AllocMemory,
    // GetPrivateBuf) is announced there with the next generation of its TxBufMeta, and its
    // `history` is linked to that TxBufMeta's HistoryMessage before the entry is published.
    virtual void RegisterQueue(DataCopyQueue* queue) = 0;
    // A transmit buffer whatever the limit, waiting for one if none is free, announced with a
    // copy of `history`; the buffer start.
    virtual char* GetPrivateBuf(HistoryMessage& history, uint32_t len, sockaddr_in& dest,
                                int lite) = 0;
    // The payload address of a new zeroed heap buffer.
    virtual char* AllocPrivateMemory(uint32_t len, int lite) = 0;
    // The payload address of a buffer for `len` bytes: from the transmit area while fewer than
    // the limit are out, else from the heap; null only for a lite request above 1444.
    virtual char* AllocMemory(uint32_t len, int lite) = 0;
    virtual void DoTxEventPoll() = 0;
    virtual void CheckAndRefillRxRingBuf() = 0;
    // Clears the frame's reliable-UDP area and returns the buffer to the free queue; the
    // caller resets `state`.
    virtual void RecycleRingBuf(pkt_buf* buf) = 0;
    virtual uint32_t GetTxRingBufNum() = 0;
    virtual uint32_t GetRxRingBufNum() = 0;
    // True when the adapter in use has changed since the socket was opened.
    virtual bool IsNicSwitch() { return false; }
    virtual void OnIdle() = 0;
    // After the slots above, whose order is fixed:
    // Datagrams the transport dropped on receipt for want of room since the socket was opened
    // (a kernel socket's full receive buffer); 0 where it cannot tell.
    virtual uint64_t ReceiveDrops() { return 0; }
    // Asks for room to hold `datagrams` small datagrams unread (a kernel socket's receive
    // buffer, within what the system allows); never makes it smaller.
    virtual void ReserveReceiveRoom(uint32_t /*datagrams*/) {}
    // As SendPrivate, but the frame is numbered and its copy left, marked sent, for the history
    // without being transmitted: the engine sends it from there later (`history.held`). True
    // when it was held; false when nothing was numbered (no buffer was had, or, this default, a
    // socket that cannot hold one), and the send is refused.
    virtual bool HoldPrivate(const char* /*data*/, uint32_t /*len*/, uint32_t& /*seq*/,
                             HistoryMessage& /*history*/, const char* /*header*/,
                             sockaddr_in& /*dest*/, int /*lite*/) {
        return false;
    }
    // True when AllocMemory would serve a buffer of one frame from the heap now (past the
    // limit, or before the ring is built); this default never does.
    virtual bool FrameBufferFromHeap() const { return false; }

    // Discovery (route_discovery.cc); log lines name the source "rudp_socket".
    //
    // Finds the interface that is up and holds `local_ip` (canonical dotted text), with its
    // MAC: sets nic_name_, local_mac_, real_nic_name_. 0, or 1 with an Error line.
    int GetNicInfo(const std::string& local_ip);
    // The active slave of a bonding interface, else `name`.
    std::string GetRealNicName(const std::string& name);
    // Loads every /proc/net/arp entry of the interface into arp_cache_: 0, or 1 when the table
    // cannot be read. Runs inside Init, before the socket is shared, without the lock.
    int InitArpInfo(std::string nic_name);
    // The gateway towards `dest_ip` in the main routing table (first matching route, else the
    // last default route), or an empty string.
    std::string GetNextHopIp(const std::string& dest_ip);
    // Asks the kernel for the next hop's complete ARP entry and caches its MAC under the
    // destination's address: 0, or 1.
    int GetNextHopMac(const std::string& next_hop_ip, const std::string& dest_ip);
    // Resolves the MAC for `dest_ip`, directly or through its gateway: 0, or 1.
    int GetDestMac(const std::string& dest_ip);

    // Adds "send_lock_times", "send_lock_max_time", "send_lock_total_time" and
    // "send_lock_avg_time" to `node` and clears the three statistics, then "receive_drop_nr"
    // (ReceiveDrops).
    void GetFdIndicator(boost::property_tree::ptree& node);

    // arp_lock_: readers raise a positive count, a writer holds -1.
    void LockArpRead();
    void UnlockArpRead() { arp_lock_.fetch_sub(1, std::memory_order_release); }
    void LockArpWrite();
    void UnlockArpWrite() { arp_lock_.store(0, std::memory_order_release); }

    // ctrl_send_flag_: the engine holds it around every control send on the control socket,
    // which the manager and ack threads share. The socket never takes it.
    void LockCtrlSend() {
        while (ctrl_send_flag_.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    void UnlockCtrlSend() { ctrl_send_flag_.store(0, std::memory_order_release); }

    // IPv4 address (network order) -> the MAC to put in frames for it.
    std::map<uint32_t, MacAddress> arp_cache_;
    std::atomic<int16_t> arp_lock_;
    std::atomic<uint8_t> ctrl_send_flag_;
    std::string nic_name_;
    std::string real_nic_name_;
    sockaddr_in local_addr_;  // zero for an unbound socket
    uint8_t local_mac_[6];
    uint32_t tx_mask_;
    uint32_t tx_shift_;
    uint32_t ring_buffer_size_;
    uint32_t tx_ring_buffer_num_;
    // Payload addresses handed out from the heap (data and lite), and of every lite buffer.
    UnorderedSafeSet<uint64_t> private_bufs_;
    UnorderedSafeSet<uint64_t> lite_bufs_;
    // A payload address strictly between these is one of this socket's transmit buffers.
    char* tx_area_begin_;
    char* tx_area_end_;
    // One TxBufMeta per transmit buffer, by index; null until the area exists.
    TxBufMeta* tx_meta_;
    uint32_t tx_batch_;
    uint32_t rx_ring_buffer_num_;
    uint32_t rx_mask_;
    uint32_t rx_shift_;
    uint32_t rx_batch_;
    uint64_t rx_pending_;
    uint64_t rx_other_events_;
    // Send-lock statistics for the indicators; relaxed, one writer each.
    std::atomic<uint64_t> send_lock_times_;
    std::atomic<uint64_t> send_lock_max_time_;
    std::atomic<uint64_t> send_lock_total_time_;
};

}  // namespace rudp
}  // namespace tuk_impl
