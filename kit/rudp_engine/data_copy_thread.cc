// "tuk-rudp-copy": follows the transmit buffers the data socket hands out (DataCopier) and
// polls transmit completions every TxEventPollInvMicro. Busy-polls when so configured while the
// engine holds an established connection; else sleeps after PollingEmptyListCount empty turns,
// or after each one while there is no such connection.
#include <immintrin.h>
#include <unistd.h>

#include "kit/rudp_engine/data_copier.h"
#include "kit/rudp_engine/engine_clock.h"
#include "kit/rudp_engine/thread_setup.h"
#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {

void UdpEngineImpl::DataCopyThreadMain(std::string cpus) {
    PinEngineThread(cpus);
    MinimiseTimerSlack();
    DataCopier copier(data_copy_queue_, history_memory_, data_socket_, &running_);
    uint64_t last_poll = MonotonicNs();
    uint32_t idle = 0;
    while (running_.load(std::memory_order_acquire)) {
        copier.Take(polling_history_queue_count_);
        if (copier.pending() == 0) {
            if (!Polling()) {
                usleep(kIdleSleepUs);
                idle = 0;
            } else if (++idle >= polling_empty_list_count_ && !copy_busy_poll_) {
                usleep(10);
                idle = 0;
            }
            _mm_pause();
            continue;
        }
        copier.Walk();
        const uint64_t now = MonotonicNs();
        if (now - last_poll >= tx_event_poll_inv_ns_) {
            data_socket_->DoTxEventPoll();
            last_poll = now;
        }
        idle = 0;
    }
}

}  // namespace rudp
}  // namespace tuk_impl
