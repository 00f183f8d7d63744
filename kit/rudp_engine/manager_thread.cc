// "tuk-rudp-man": control messages from the control socket, then the history phase that turns
// sent frames into retransmission timers, then the timer phase. Each phase has a per-turn
// limit, so none starves the others; the thread sleeps a microsecond after a turn without work,
// kIdleSleepUs while the engine holds no established connection. The control phase reads
// ahead: the socket until it is empty (kControlReadAhead at most), so the acks in it cancel
// their timers before the timer phase and a heartbeat is never dropped behind them.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kit/rudp_engine/control_messages.h"
#include "kit/rudp_engine/engine_clock.h"
#include "kit/rudp_engine/thread_setup.h"
#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {

void UdpEngineImpl::ManagerThreadMain(std::string cpus) {
    PinEngineThread(cpus);
    MinimiseTimerSlack();
    while (running_.load(std::memory_order_acquire)) {
        work_count_ = 0;
        ManagerTurn();
        if (work_count_ == 0) usleep(Polling() ? 1 : kIdleSleepUs);
    }
}

void UdpEngineImpl::ManagerTurn() {
    const uint64_t t0 = MonotonicNs();
    // Heartbeats first, and again every kHeartbeatLookEvery control messages: the control
    // phase may read thousands of acks.
    LockTimers();
    FireHeartbeatsLocked();
    UnlockTimers();
    if (!held_.empty()) FinishHeld();
    // Before the control messages: a close that follows kept data finds it accepted.
    AcceptRequested();
    bool drained = false;
    // PollingCtrlMsgCount 0 turns the phase off.
    const uint32_t limit = polling_ctrl_msg_count_ == 0
                               ? 0
                               : std::max<uint32_t>(polling_ctrl_msg_count_, kControlReadAhead);
    for (uint32_t i = 0; i < limit; ++i) {
        char* data = nullptr;
        uint32_t len = 0;
        uint32_t ip = 0;
        uint16_t port = 0;
        if (ctrl_socket_->Receive(data, len, ip, port) != 0) {
            drained = true;
            break;
        }
        ++work_count_;
        if ((i + 1) % kHeartbeatLookEvery == 0) {
            LockTimers();
            FireHeartbeatsLocked();
            UnlockTimers();
        }
        // Data frames, unknown types and messages shorter than their fields are dropped
        // unread.
        if (!IsControlMessage(data, len)) continue;
        sockaddr_in sender;
        std::memset(&sender, 0, sizeof sender);
        sender.sin_family = AF_INET;
        sender.sin_addr.s_addr = ip;
        sender.sin_port = port;
        ProcessCtrlMessage(data, len, sender);
    }
    // After the messages, and only once the socket was found empty: a peer's completing
    // message that came in before the deadline, while this thread was kept off the CPU, is
    // read before its handshake can expire. As many as the control phase may add in a turn.
    ExpireHalfOpen(t0, drained ? limit : 0);
    // Whatever came before the turn began is read: a silence suspected before is judged now.
    if (drained) ctrl_read_ns_ = t0;
    const uint64_t t1 = MonotonicNs();
    process_ctrl_msg.Record(t1 - t0);
    ProcessHistory(polling_history_msg_count_);
    const uint64_t t2 = MonotonicNs();
    process_history.Record(t2 - t1);
    ProcessTimer(polling_timer_count_);
    const uint64_t t3 = MonotonicNs();
    process_timer.Record(t3 - t2);
}

}  // namespace rudp
}  // namespace tuk_impl
