#pragma once

// Commands whose entries are filled through their whole length, an engine that checks each one
// it runs, and the resident pages of the command queue. A page of the queue given back under an
// entry a producer is writing, or under one not yet run, leaves zeros where the pattern was.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {
namespace testing {

// The entry after the Command, word by word.
constexpr size_t kPatternWords = (kCommandEntrySize - sizeof(Command)) / 8;
inline uint64_t EntryPatternWord(uint64_t producer, uint32_t seq, size_t i) {
    return (producer << 56) ^ (uint64_t{seq} << 16) ^ (i + 1) ^ 0x5a5a000000000000u;
}
inline void FillEntry(Command* cmd) {
    uint64_t* words = reinterpret_cast<uint64_t*>(cmd + 1);
    for (size_t i = 0; i < kPatternWords; ++i)
        words[i] = EntryPatternWord(cmd->conn_id, cmd->seq, i);
}
inline bool EntryWhole(const Command* cmd) {
    const uint64_t* words = reinterpret_cast<const uint64_t*>(cmd + 1);
    for (size_t i = 0; i < kPatternWords; ++i)
        if (words[i] != EntryPatternWord(cmd->conn_id, cmd->seq, i)) return false;
    return true;
}
static_assert(sizeof(Command) % 8 == 0 && kCommandEntrySize % 8 == 0, "whole words");

// Claims, fills and posts command `seq` of `producer`: false when the engine stopped. With
// `abandon`, the post gives up, false, once that is set and the queue's wait stopped: a slot
// whose position word was wiped under its producer would have it wait for its turn forever.
inline bool PostPatterned(UdpEngineImpl& engine, uint64_t producer, uint32_t seq,
                          const std::atomic<bool>* abandon = nullptr) {
    Command* cmd = engine.AllocAckCommand();
    if (!cmd) return false;
    cmd->conn_id = producer;
    cmd->seq = seq;
    FillEntry(cmd);
    if (!abandon) {
        engine.PostCommand(cmd);
        return true;
    }
    while (engine.command_queue_->CommitEntry(cmd) == 5)
        if (abandon->load()) return false;
    return true;
}

// Runs nothing: counts the commands, whole and in each producer's order 1, 2, 3..., or not.
// The counts belong to the thread that runs the commands.
class CheckingEngine : public UdpEngineImpl {
public:
    explicit CheckingEngine(size_t producers) : last(producers, 0) {}
    ~CheckingEngine() override { Stop(); }

    void ProcessCommand(Command* cmd) override {
        if (cmd->type != kCmdAck || cmd->conn_id >= last.size() || !EntryWhole(cmd)) {
            ++damaged;
        } else if (cmd->seq != last[cmd->conn_id] + 1) {
            ++out_of_order;
        } else {
            last[cmd->conn_id] = cmd->seq;
        }
        const uint64_t n = run.fetch_add(1, std::memory_order_release) + 1;
        if (on_command) on_command(n);
    }

    std::vector<uint32_t> last;  // by producer, the last seq run
    uint64_t damaged = 0;
    uint64_t out_of_order = 0;
    std::atomic<uint64_t> run{0};
    std::function<void(uint64_t)> on_command;  // with the count run so far
};

// The pages the queue's slots lie in, and how many of them are resident.
struct QueuePages {
    size_t total = 0;
    size_t resident = 0;
    bool read = false;  // mincore answered
};
inline QueuePages ResidentQueuePages(const MPSCQueue& q) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(q.entries()) & ~(page - 1);
    const uintptr_t end =
        (reinterpret_cast<uintptr_t>(q.entries()) + (q.capacity() << q.stride_shift()) + page - 1) &
        ~(page - 1);
    QueuePages pages;
    pages.total = (end - begin) / page;
    std::vector<unsigned char> vec(pages.total);
    pages.read = mincore(reinterpret_cast<void*>(begin), end - begin, vec.data()) == 0;
    for (unsigned char v : vec) pages.resident += v & 1;
    return pages;
}

// Whether every page wholly within the slots of positions [from, to) is resident.
inline bool SlotsResident(const MPSCQueue& q, uint64_t from, uint64_t to) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    while (from < to) {
        const uint64_t first = from & q.mask();
        const uint64_t n = std::min(to - from, q.capacity() - first);  // up to the ring's end
        const uintptr_t a = reinterpret_cast<uintptr_t>(q.entries()) + (first << q.stride_shift());
        const uintptr_t b = a + (n << q.stride_shift());
        const uintptr_t pa = (a + page - 1) & ~(page - 1), pb = b & ~(page - 1);
        if (pb > pa) {
            std::vector<unsigned char> vec((pb - pa) / page);
            if (mincore(reinterpret_cast<void*>(pa), pb - pa, vec.data()) != 0) return false;
            for (unsigned char v : vec)
                if (!(v & 1)) return false;
        }
        from += n;
    }
    return true;
}

}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
