// "tuk-rudp-ack": the one consumer of the command queue. Connect, ack and close commands come
// from application threads, the receive thread and the manager thread, and run here in claim
// order. Busy-polls when so configured while the engine holds an established connection; else
// sleeps after PollingCommnadCount empty polls.
#include <immintrin.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "kit/rudp_engine/engine_clock.h"
#include "kit/rudp_engine/thread_setup.h"
#include "kit/rudp_engine/udp_engine_impl.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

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

void UdpEngineImpl::SetUpCommandPages() {
    const long page = sysconf(_SC_PAGESIZE);
    command_page_ = page > 0 ? static_cast<uint64_t>(page) : 4096;
    command_page_offset_ =
        reinterpret_cast<uintptr_t>(command_queue_->entries()) & (command_page_ - 1);
    const uint64_t ring = command_queue_->capacity() << command_queue_->stride_shift();
    // A small ring costs little; holding back a block of it would cost the producers room.
    drop_commands_ = ring >= kCommandDropMinBytes && ring % command_page_ == 0;
    // A block of whole pages between the partial ones at its ends.
    release_every_ = drop_commands_
                         ? static_cast<uint32_t>((kCommandDropBytes + 2 * command_page_) >>
                                                 command_queue_->stride_shift())
                         : 1;
    prefault_window_ =
        drop_commands_ ? std::min(kPrefaultSlots, command_queue_->capacity() / 4) : kPrefaultSlots;
    populate_every_ = std::max<uint64_t>(
        1,
        std::min(kCommandDropBytes >> command_queue_->stride_shift(), command_queue_->capacity()));
}

bool UdpEngineImpl::PopulateCommandSlots(uint64_t from, uint64_t to) {
    const uint64_t capacity = command_queue_->capacity();
    const uintptr_t page_mask = ~static_cast<uintptr_t>(command_page_ - 1);
    while (from < to) {
        const uint64_t first = from & command_queue_->mask();
        const uint64_t n = std::min(to - from, capacity - first);  // up to the ring's end
        char* const begin = command_queue_->entries() + (first << command_queue_->stride_shift());
        const uintptr_t a = reinterpret_cast<uintptr_t>(begin) & page_mask;
        const uintptr_t b =
            (reinterpret_cast<uintptr_t>(begin + (n << command_queue_->stride_shift())) +
             command_page_ - 1) &
            page_mask;
        // The kernel maps the pages as for a write without touching the bytes, which the
        // producers may be writing meanwhile.
        if (madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE) != 0 &&
            (errno == EINVAL || errno == ENOSYS)) {
            return false;
        }
        from += n;
    }
    return true;
}

void UdpEngineImpl::PrefaultCommands() {
    const uint64_t capacity = command_queue_->capacity();
    QueueMemoryHeader* const h = command_queue_->header();
    const uint64_t claimed = h->claim_seq.load(std::memory_order_relaxed);
    uint64_t target;
    if (drop_commands_) {
        // Every lap, since the pages behind are given back; never past what producers may
        // claim, which would map again the pages of entries not yet released.
        target = std::min(claimed + prefault_window_,
                          h->release_seq.load(std::memory_order_relaxed) + capacity);
        // What the producers passed meanwhile they have mapped themselves.
        prefault_seq_ = std::max(prefault_seq_, claimed);
    } else {
        if (prefault_seq_ > capacity) return;  // every slot has been touched once
        // Slot positions start at 1; the first pass over the ring is the one that faults.
        target = std::min(claimed + kPrefaultSlots, capacity + 1);
    }
    if (prefault_seq_ >= target) return;
    if (populate_commands_) {
        if (target - prefault_seq_ < populate_every_) return;  // a few calls per MiB
        if (PopulateCommandSlots(prefault_seq_, target)) {
            prefault_seq_ = target;
            return;
        }
        populate_commands_ = false;
    }
    char* const entries = command_queue_->entries();
    for (uint32_t n = 0; n < kPrefaultSlotsPerTurn && prefault_seq_ < target; ++n) {
        char* slot =
            entries + ((prefault_seq_ & command_queue_->mask()) << command_queue_->stride_shift());
        // A write access that changes nothing, atomic against a producer's store there.
        reinterpret_cast<std::atomic<uint64_t>*>(slot)->fetch_add(0, std::memory_order_relaxed);
        ++prefault_seq_;
    }
}

bool UdpEngineImpl::DropCommandPages(uint64_t from, uint64_t to) {
    const uint64_t ring = command_queue_->capacity() << command_queue_->stride_shift();
    char* const base = command_queue_->entries() - command_page_offset_;
    while (from < to) {
        const uint64_t at = from & (ring - 1);
        if (at == 0 && command_page_offset_ != 0) {
            // The ring's last page and its first, each partly outside it.
            from += command_page_;
            continue;
        }
        const uint64_t end = std::min(to, from - at + ring);
        if (madvise(base + at, end - from, MADV_DONTNEED) != 0) return false;
        from = end;
    }
    return true;
}

void UdpEngineImpl::ReleaseCommands() {
    QueueMemoryHeader* const h = command_queue_->header();
    // This thread alone moves both.
    const uint64_t read = h->read_seq.load(std::memory_order_relaxed);
    const uint64_t released = h->release_seq.load(std::memory_order_relaxed);
    uint64_t release = read;
    if (drop_commands_) {
        const uint64_t stride = command_queue_->entry_stride();
        const uint64_t off = command_page_offset_;
        const uint64_t from = (released * stride + off + command_page_ - 1) & ~(command_page_ - 1);
        const uint64_t to = (read * stride + off) & ~(command_page_ - 1);
        if (from < to && !DropCommandPages(from, to)) {
            // Released as they run from here.
            drop_commands_ = false;
            release_every_ = 1;
        } else {
            // Up to the first slot with a byte in the page at `to`, which is not whole yet:
            // its slots are claimed again only once it has been given back.
            const uint64_t kept = to > off ? (to - off) / stride : 0;
            release = std::max(released, std::min(read, kept));
        }
    }
    // Release: the pages were given back before a producer may claim their slots again.
    if (release != released) h->release_seq.store(release, std::memory_order_release);
    commands_run_ = static_cast<uint32_t>(read - release);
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
        if (++commands_run_ >= release_every_) ReleaseCommands();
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
