// "tuk-rudp-recv": data frames from the data socket. It sleeps only while the engine holds no
// established connection; with an engine-level message handler it never sleeps, and its empty
// polls count toward the idle callback instead. An empty poll also answers the manager's
// question whether what the socket held is read (read_mark_).
#include <immintrin.h>
#include <unistd.h>

#include "kit/rudp_engine/thread_setup.h"
#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {

void UdpEngineImpl::RecvThreadMain(std::string cpus) {
    PinEngineThread(cpus);
    uint32_t idle = 0;
    while (running_.load(std::memory_order_acquire)) RecvTurn(idle);
}

void UdpEngineImpl::RecvTurn(uint32_t& idle) {
    // Frames kept for connections not yet accepted go out first once they are.
    if (!kept_.empty()) DeliverKept();
    char* data = nullptr;
    uint32_t len = 0;
    uint32_t src_ip = 0;
    uint16_t src_port = 0;
    // Read before the poll: a poll that finds the socket empty after it has taken every frame
    // that was there when the manager asked.
    const uint64_t asked = read_mark_asked_.load(std::memory_order_acquire);
    // With its source: a data frame may complete a handshake, but only the peer's.
    if (data_socket_->Receive(data, len, src_ip, src_port) == 0) {
        // Frames do not reset the count: the callback keeps its rhythm under traffic.
        HandleDataFrame(data, len, src_ip, src_port);
        return;
    }
    // Release: the frames' stamps before it are seen with it.
    if (asked != read_mark_.load(std::memory_order_relaxed))
        read_mark_.store(asked, std::memory_order_release);
    if (!message_handler_) {
        if (Polling())
            _mm_pause();
        else
            usleep(kIdleSleepUs);
        return;
    }
    // At least: a count of 0 calls back on every empty poll.
    if (++idle >= receive_idle_times_) {
        idle = 0;
        message_handler_->ExtraCallback();
    }
}

}  // namespace rudp
}  // namespace tuk_impl
