// "tuk-rudp-ack": the one consumer of the command queue. Connect, ack and close commands come
// from application threads, the receive thread and the manager thread, and run here in claim
// order. Busy-polls when so configured while the engine holds an established connection; else
// sleeps after PollingCommnadCount empty polls.
#include <immintrin.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "kit/rudp_engine/engine_clock.h"
#include "kit/rudp_engine/thread_setup.h"
#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {

Command* UdpEngineImpl::AllocCommand(uint32_t type) {
    void* entry;
    // The ack thread frees entries; no command is dropped while it runs.
    while (!(entry = command_queue_->ClaimEntry())) {
        Bump(alloc_entry_failed_nr);
        if (!running_.load(std::memory_order_acquire)) return nullptr;
        _mm_pause();
    }
    Bump(alloc_entry_nr);
    auto* cmd = static_cast<Command*>(entry);
    cmd->type = type;
    return cmd;
}

void UdpEngineImpl::PostCommand(Command* cmd) {
    if (!cmd) return;
    // 5 only while the queue's stop flag is set, which the engine never sets.
    while (command_queue_->CommitEntry(cmd) == 5) Bump(post_entry_failed_nr);
    Bump(post_entry_nr);
}

void UdpEngineImpl::PrefaultCommands() {
    const uint64_t capacity = command_queue_->capacity();
    if (prefault_seq_ > capacity) return;  // every slot has been touched once
    // Slot positions start at 1; the first pass over the ring is the one that faults.
    const uint64_t claimed = command_queue_->header()->claim_seq.load(std::memory_order_relaxed);
    const uint64_t target = std::min(claimed + kPrefaultSlots, capacity + 1);
    char* const entries = command_queue_->entries();
    for (uint32_t n = 0; n < kPrefaultSlotsPerTurn && prefault_seq_ < target; ++n) {
        char* slot =
            entries + ((prefault_seq_ & command_queue_->mask()) << command_queue_->stride_shift());
        // A write access that changes nothing, atomic against a producer's store there.
        reinterpret_cast<std::atomic<uint64_t>*>(slot)->fetch_add(0, std::memory_order_relaxed);
        ++prefault_seq_;
    }
}

void UdpEngineImpl::AckManagerThreadMain(std::string cpus) {
    PinEngineThread(cpus);
    MinimiseTimerSlack();
    uint32_t empty_polls = 0;
    while (running_.load(std::memory_order_acquire)) AckManagerTurn(empty_polls);
}

void UdpEngineImpl::AckManagerTurn(uint32_t& empty_polls) {
    const uint64_t t0 = MonotonicNs();
    for (uint32_t i = 0; i < polling_command_count_; ++i) {
        // Taking refreshes the queue's backlog statistic.
        void* entry = command_queue_->TakeEntry();
        if (!entry) {
            ++empty_polls;
            _mm_pause();
            continue;
        }
        Bump(wait_entry_nr);
        ProcessCommand(static_cast<Command*>(entry));
        command_queue_->ReleaseEntry(entry);
        empty_polls = 0;
    }
    process_command.Record(MonotonicNs() - t0);
    PrefaultCommands();
    if (empty_polls >= polling_command_count_ && !(ack_busy_poll_ && Polling())) {
        usleep(Polling() ? 1 : kIdleSleepUs);
        empty_polls = 0;
    }
}

}  // namespace rudp
}  // namespace tuk_impl
