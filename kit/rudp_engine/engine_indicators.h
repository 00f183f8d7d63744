#pragma once

#include <atomic>
#include <cstdint>

namespace tuk_impl {
namespace rudp {

// One engine statistic: a 64-bit word with one writer thread, read and cleared by the
// indicator collection. Relaxed loads and stores, no locked read-modify-write: an increment
// racing a clear may be lost, which a statistic tolerates.
using Stat = std::atomic<uint64_t>;

inline void Bump(Stat& s, uint64_t n = 1) {
    s.store(s.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}
inline uint64_t Read(const Stat& s) { return s.load(std::memory_order_relaxed); }
inline void Clear(Stat& s) { s.store(0, std::memory_order_relaxed); }
inline void RaiseTo(Stat& s, uint64_t v) {
    if (v > s.load(std::memory_order_relaxed)) s.store(v, std::memory_order_relaxed);
}

// A duration statistic in monotonic nanoseconds: the latest, the longest, the sum and the
// number of measurements since the collection last cleared them.
struct DurationStat {
    Stat time{0};
    Stat max_time{0};
    Stat total_time{0};
    Stat count{0};

    void Record(uint64_t d) {
        time.store(d, std::memory_order_relaxed);
        RaiseTo(max_time, d);
        Bump(total_time, d);
        Bump(count);
    }
};

// The engine's 63 statistics, all zero at creation; the collection clears the per-interval
// ones. The comment names each writer.
struct EngineIndicators {
    // Command-queue producers (any thread posting a command).
    Stat alloc_entry_failed_nr{0};  // claims that found the queue full; every retry counts
    Stat alloc_entry_nr{0};
    Stat post_entry_failed_nr{0};  // posts retried while the queue's stop flag was set
    Stat post_entry_nr{0};
    // Ack thread.
    Stat wait_entry_nr{0};         // commands taken for execution
    Stat api_send_close_times{0};  // close messages sent by close commands
    // Close timer (manager thread).
    Stat send_close_times{0};
    // Manager thread: control phase and control messages.
    DurationStat process_ctrl_msg;
    Stat process_ack_nr{0};
    Stat process_hbt_nr{0};
    Stat process_sync_nr{0};
    Stat process_sync_ack_nr{0};
    Stat process_close_nr{0};
    // Ack thread: command batches and commands.
    DurationStat process_command;
    Stat process_ack_cmd_nr{0};
    Stat process_reconnect_cmd_nr{0};
    Stat process_close_cmd_nr{0};
    // Manager thread: history phase. Its latest and longest time are never cleared.
    DurationStat process_history;
    Stat drop_history_nr{0};
    Stat process_history_nr{0};
    // Manager thread: timer phase and timers.
    DurationStat process_timer;
    Stat process_retrans_timer_nr{0};
    Stat drop_retrans_timer_nr{0};
    Stat process_reconnect_timer_nr{0};
    Stat process_close_timer_nr{0};
    Stat process_delete_timer_nr{0};
    Stat process_heartbeat_timer_nr{0};
    Stat process_heartbeat_timeout_timer_nr{0};
    Stat timer_tree_max_size{0};
    Stat timer_list_max_size{0};
    // Receive thread.
    Stat deliver_order_msg_nr{0};
    Stat deliver_history_msg_nr{0};
    Stat receive_duplicate_msg_nr{0};
    Stat receive_out_order_msg_nr{0};
    Stat receive_out_window_msg_nr{0};
    // Reported but recorded by nothing: they read 0.
    DurationStat on_message;
    DurationStat ctrl_fd_send_retrans;
    DurationStat ctrl_fd_send_ack;
    DurationStat data_fd_send;
};
static_assert(sizeof(EngineIndicators) == 63 * sizeof(uint64_t), "63 statistics");

}  // namespace rudp
}  // namespace tuk_impl
