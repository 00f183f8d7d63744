/*
 * Holds what the socket implementations share: zeroed start values, the send-lock statistics and
 * the lock around the ARP cache. That lock is a single atomic number which both lock functions
 * change by compare-and-swap. It is not re-entrant: a thread that holds it for reading and asks
 * for writing waits forever.
 */
#include "kit/rudp_engine/rudp_socket.h"

#include <cstring>

#include <boost/property_tree/ptree.hpp>

namespace tuk_impl {
namespace rudp {

IUdpSocket::IUdpSocket()
    : arp_lock_(0),
      ctrl_send_flag_(0),
      tx_mask_(0),
      tx_shift_(0),
      ring_buffer_size_(0),
      tx_ring_buffer_num_(0),
      tx_area_begin_(nullptr),
      tx_area_end_(nullptr),
      tx_meta_(nullptr),
      tx_batch_(0),
      rx_ring_buffer_num_(0),
      rx_mask_(0),
      rx_shift_(0),
      rx_batch_(0),
      rx_pending_(0),
      rx_other_events_(0),
      send_lock_times_(0),
      send_lock_max_time_(0),
      send_lock_total_time_(0) {
    std::memset(&local_addr_, 0, sizeof local_addr_);
    std::memset(local_mac_, 0, sizeof local_mac_);
}

IUdpSocket::~IUdpSocket() = default;

void IUdpSocket::GetFdIndicator(boost::property_tree::ptree& node) {
    const uint64_t times = send_lock_times_.load(std::memory_order_relaxed);
    const uint64_t max_time = send_lock_max_time_.load(std::memory_order_relaxed);
    const uint64_t total = send_lock_total_time_.load(std::memory_order_relaxed);
    node.put("send_lock_times", times);
    node.put("send_lock_max_time", max_time);
    node.put("send_lock_total_time", total);
    // A divisor of 1 stands in for a zero count, so an idle interval does not divide by zero; 4
    // locks totalling 200 give 50.
    node.put("send_lock_avg_time", total / (times ? times : 1));
    send_lock_times_.store(0, std::memory_order_relaxed);
    send_lock_max_time_.store(0, std::memory_order_relaxed);
    send_lock_total_time_.store(0, std::memory_order_relaxed);
    // Since the socket was opened: not cleared.
    node.put("receive_drop_nr", ReceiveDrops());
}

void IUdpSocket::LockArpRead() {
    for (;;) {
        int16_t s = arp_lock_.load(std::memory_order_relaxed);
        // Zero or more is the number of readers inside, so one more may enter, 2 becoming 3; -1
        // means a writer is inside.
        if (s >= 0) {
            // Acquire: the cache as the last writer left it.
            if (arp_lock_.compare_exchange_weak(s, static_cast<int16_t>(s + 1),
                                                std::memory_order_acquire,
                                                std::memory_order_relaxed))
                return;
            continue;  // lost to another reader or a writer: retry at once
        }
        usleep(0);
    }
}

void IUdpSocket::LockArpWrite() {
    for (;;) {
        // Set afresh on each try because a failed exchange stores the value it saw here: left at
        // 2, the next try could swap 2 for -1 with two readers still inside.
        int16_t expected = 0;
        if (arp_lock_.compare_exchange_weak(expected, -1, std::memory_order_acquire,
                                            std::memory_order_relaxed))
            return;
        usleep(0);
    }
}

}  // namespace rudp
}  // namespace tuk_impl
