#pragma once

// The orders whose response was delivered, by cust_id and client_order_no: a repeated
// acknowledgement never answers an order twice. Touched on the order path by the dispatch
// thread alone: an open-addressing set (linear probing, power-of-two slots, no erase) made
// before the first order, so no insert allocates a node. The set lives all session, so a late
// doubling concerns millions of keys; no single insert does it, each does a small step:
//
//   n slots, k keys   tables                what an insert does besides its own key
//   steady            slots_ (n)            nothing; at k = 5n/8 maps next_ (2n)   -> preparing
//   preparing         slots_, next_         nothing while the helper backs next_'s pages
//                                           (MADV_POPULATE_WRITE); writes one page of it itself
//                                           when the helper is busy or that advice failed
//                                           (a system before it: detected once, then never
//                                           asked again); past k = 3n/4 slots_ = next_  -> moving
//   moving            slots_ (2n), old_ (n) moves kMoveSlots slots of old_; a key is looked for
//                                           in both (old_ stays as it was, no probe chain
//                                           breaks); all moved: old_ to the helper    -> releasing
//   releasing         slots_, old_          nothing while the helper gives old_ back
//                                           (MADV_DONTNEED, unmap); gives kReleasePages pages
//                                           back itself when the helper was busy      -> steady
//
// No memory for next_: the set stays where it is and maps again at the next insert, filling
// slots_ up to 7n/8; past that a key is not kept (Insert is false, unkept() counts it).
//
// The helper thread is made with the set and sleeps on a semaphore: handing it a job is a word
// and a post (no allocation, no wait); it is never waited for. The destructor stops and joins it.

#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <thread>
#include <type_traits>

// Linux 5.14; older headers lack it, and older systems refuse it (EINVAL).
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace zor {
namespace zovuv_ori {

class AnsweredOrders {
public:
    static constexpr size_t kInitialSlots = size_t{1} << 16;
    // Old slots each insert moves while the table grows: the move of n slots ends within n / 8
    // inserts, long before the 3n / 4 that fill the new table of 2n to three quarters.
    static constexpr size_t kMoveSlots = 8;
    // Pages of the moved-out table each insert gives back.
    static constexpr size_t kReleasePages = 4;

    explicit AnsweredOrders(size_t slots = kInitialSlots);
    ~AnsweredOrders();
    AnsweredOrders(const AnsweredOrders&) = delete;
    AnsweredOrders& operator=(const AnsweredOrders&) = delete;

    bool Contains(std::string_view cust_id, int64_t client_order_no) const {
        return Has(Key(cust_id, client_order_no));
    }

    // False when the order was already there, or could not be kept (no memory for a larger
    // table and this one seven eighths full). Throws nothing.
    bool Insert(std::string_view cust_id, int64_t client_order_no) noexcept {
        const Key key(cust_id, client_order_no);
        if (Has(key)) return false;
        if (!moving_ && (size_ + 1) * 4 > slots_.n * 3 && !Grow() &&
            (size_ + 1) * 8 > slots_.n * 7) {
            ++unkept_;
            return false;
        }
        Slot& slot = slots_.slots[Find(slots_, key)];
        slot.key = key;
        slot.used = 1;
        ++size_;
        Step();
        return true;
    }

    size_t size() const { return size_; }
    // Orders Insert could not keep.
    size_t unkept() const { return unkept_; }
    size_t capacity() const { return slots_.n; }
    // Whether keys of the table before the last doubling are still being moved.
    bool growing() const { return moving_; }
    // Whether the next table is being made ready, or the last one given back.
    bool preparing() const { return next_.slots != nullptr; }
    bool releasing() const { return !moving_ && old_.slots != nullptr; }

    // Whether the system refused the advice that backs a next table's pages (then the inserts
    // write them).
    static bool PopulateRefused() { return populate_refused_.load(std::memory_order_acquire); }

    // Test hooks, for every set of the process: table mappings fail while `fail` holds; the
    // helper backs pages with `advice` (one the system refuses stands in for a system without
    // MADV_POPULATE_WRITE), and what was detected of it is forgotten.
    static void FailMapsForTest(bool fail) { fail_maps_.store(fail); }
    static void PopulateAdviceForTest(int advice) {
        populate_advice_.store(advice);
        populate_refused_.store(false);
    }

private:
    // The trimmed cust_id zero-filled to its 16 bytes, so no text is built per order. Key and
    // Slot are trivial: a table of zero bytes is a table of empty slots.
    struct Key {
        std::array<char, 16> cust_id;
        int64_t client_order_no;
        Key() = default;
        Key(std::string_view cust, int64_t order_no) : cust_id{}, client_order_no(order_no) {
            // An empty view may carry no pointer at all.
            if (!cust.empty())
                std::memcpy(cust_id.data(), cust.data(), std::min(cust.size(), cust_id.size()));
        }
        bool operator==(const Key& o) const {
            return client_order_no == o.client_order_no && cust_id == o.cust_id;
        }
    };
    struct Slot {
        Key key;
        uint8_t used;
        bool empty() const { return used == 0; }
    };
    static_assert(std::is_trivial_v<Slot>, "a table of zero bytes is a table of empty slots");

    static size_t PageSize() {
        static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        return page;
    }

    // n slots in a private mapping of their own: zero pages the system hands out as they are
    // first written, and gives back page by page.
    struct Table {
        Slot* slots = nullptr;
        size_t n = 0;
        size_t bytes = 0;
        size_t done = 0;  // pages written (next table) or given back (old table)
        // A table of `count` slots; none (slots null) when the system has no memory for it.
        static Table Map(size_t count) noexcept {
            Table t;
            const size_t page = PageSize();
            const size_t bytes = (count * sizeof(Slot) + page - 1) / page * page;
            if (fail_maps_.load(std::memory_order_relaxed)) return t;
            void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                           -1, 0);
            if (p == MAP_FAILED) return t;
            t.slots = static_cast<Slot*>(p);
            t.n = count;
            t.bytes = bytes;
            return t;
        }
        size_t pages() const { return bytes / PageSize(); }
        void Unmap() {
            if (slots != nullptr) munmap(slots, bytes);
            *this = Table();
        }
    };

    static uint64_t Hash(const Key& k) {
        uint64_t a = 0;
        uint64_t b = 0;
        std::memcpy(&a, k.cust_id.data(), 8);
        std::memcpy(&b, k.cust_id.data() + 8, 8);
        uint64_t h = static_cast<uint64_t>(k.client_order_no) * 0x9E3779B97F4A7C15ull;
        h ^= (a + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        h = (h ^ (h >> 29)) + b * 0x165667B19E3779F9ull;
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ull;
        return h ^ (h >> 32);
    }

    // The slot holding `key`, or the empty slot where it belongs; the table is never full.
    static size_t Find(const Table& t, const Key& key) {
        const size_t mask = t.n - 1;
        size_t i = Hash(key) & mask;
        while (!t.slots[i].empty() && !(t.slots[i].key == key)) i = (i + 1) & mask;
        return i;
    }

    bool Has(const Key& key) const {
        if (!slots_.slots[Find(slots_, key)].empty()) return true;
        return moving_ && !old_.slots[Find(old_, key)].empty();
    }

    // Writes `pages` more pages of the next table (zeros over zeros: the system then backs
    // them); for this thread alone, while nothing else touches that table.
    void Prepare(size_t pages) {
        const size_t page = PageSize();
        char* base = reinterpret_cast<char*>(next_.slots);
        for (const size_t end = std::min(next_.pages(), next_.done + pages); next_.done < end;
             ++next_.done) {
            reinterpret_cast<volatile char*>(base)[next_.done * page] = 0;
        }
    }

    // The helper's jobs, each over its own copy of a table's place.
    enum Job : uint8_t { kNoJob, kPopulate, kGiveBack };

    // Hands `job` over `t` to the helper thread: false, with nothing handed over, while its job
    // before is still running or when there is no helper.
    bool Hand(Job job, const Table& t) {
        // Acquire: the helper is done with the job before, its table copy included.
        if (!helper_.joinable() || job_.load(std::memory_order_acquire) != kNoJob) return false;
        job_table_ = t;
        if (job == kPopulate) populate_failed_.store(false, std::memory_order_relaxed);
        // Release: the helper reads the table copy once it sees the job.
        job_.store(job, std::memory_order_release);
        sem_post(&wake_);
        return true;
    }
    // The helper thread's loop, and its jobs; they stop early when the set goes.
    void HelperLoop();
    void Populate(Table t);
    void GiveBack(Table t) const;

    // Gives `pages` more pages of the moved-out table back; the mapping goes with the last.
    void Release(size_t pages) {
        const size_t page = PageSize();
        const size_t end = std::min(old_.pages(), old_.done + pages);
        if (end > old_.done) {
            madvise(reinterpret_cast<char*>(old_.slots) + old_.done * page,
                    (end - old_.done) * page, MADV_DONTNEED);
            old_.done = end;
        }
        if (old_.done == old_.pages()) old_.Unmap();
    }

    // The work one insert takes over from the doubling, whichever stage it is at.
    void Step() noexcept {
        if (moving_) {
            const size_t end = std::min(old_.n, moved_ + kMoveSlots);
            for (; moved_ < end; ++moved_) {
                const Slot& from = old_.slots[moved_];
                if (from.empty()) continue;
                Slot& to = slots_.slots[Find(slots_, from.key)];
                if (to.empty()) to = from;
            }
            if (moved_ == old_.n) {
                moving_ = false;
                if (Hand(kGiveBack, old_)) old_ = Table();
            }
        } else if (old_.slots != nullptr) {
            Release(kReleasePages);
        } else if (next_.slots == nullptr) {
            if (size_ * 8 >= slots_.n * 5) {
                next_ = Table::Map(slots_.n * 2);
                populating_ = next_.slots != nullptr &&
                              !populate_refused_.load(std::memory_order_relaxed) &&
                              Hand(kPopulate, next_);
            }
        } else if (!populating_ || populate_failed_.load(std::memory_order_relaxed)) {
            Prepare(1);
        }
    }

    // At three quarters full: the next table takes over. What is not done yet of the steps
    // before is done here (only a table far smaller than its pages could get here early).
    // Pages not yet backed are backed when first written. False, with nothing changed, when
    // there is no memory for the next table.
    bool Grow() noexcept {
        if (next_.slots == nullptr) next_ = Table::Map(slots_.n * 2);
        if (next_.slots == nullptr) return false;
        populating_ = false;
        if (old_.slots != nullptr) Release(old_.pages());
        old_ = slots_;
        slots_ = next_;
        slots_.done = 0;
        next_ = Table();
        moved_ = 0;
        moving_ = true;
        return true;
    }

    Table slots_;
    // The next table while its pages are written; the table before while its keys move out
    // (moving_) and then while its pages are given back.
    Table next_;
    Table old_;
    size_t size_ = 0;
    size_t moved_ = 0;
    size_t unkept_ = 0;
    bool moving_ = false;
    bool populating_ = false;  // the helper has the next table's pages backed
    // Set by the helper when it could not back them all: the inserts write them instead.
    std::atomic<bool> populate_failed_{false};
    // Backs the next table's pages, or gives the old table back; asleep on wake_ in between.
    // job_ is the job handed over (kNoJob again once it is done) and job_table_ its table,
    // written by the inserting thread only while job_ is kNoJob.
    std::thread helper_;
    sem_t wake_;
    std::atomic<Job> job_{kNoJob};
    Table job_table_;
    std::atomic<bool> stop_{false};

    static inline std::atomic<bool> fail_maps_{false};
    static inline std::atomic<int> populate_advice_{MADV_POPULATE_WRITE};
    // The system refused the advice: no next table is handed to the helper to back.
    static inline std::atomic<bool> populate_refused_{false};
};

}  // namespace zovuv_ori
}  // namespace zor
