// The answered-orders set's making and ending, and its helper thread: the parts off the order
// path, kept here so the set's header stays light for the dispatch files that include it.
#include "client/dispatch/answered_orders.h"

#include <cerrno>
#include <exception>

#include "kit/foundation/threads.h"

namespace zor {
namespace zovuv_ori {

AnsweredOrders::AnsweredOrders(size_t slots) {
    size_t n = 8;
    while (n < slots) n <<= 1;
    slots_ = Table::Map(n);
    if (slots_.slots == nullptr) throw std::bad_alloc();
    // The first table is written before the first order, so its pages are all there.
    std::memset(static_cast<void*>(slots_.slots), 0, slots_.bytes);
    sem_init(&wake_, 0, 0);
    try {
        helper_ = tuk_impl::std_thread("zor_answered",
                                       "backs the answered orders' next table, frees the old one",
                                       [this] { HelperLoop(); });
    } catch (const std::exception&) {
        // No helper: the inserts do its work themselves.
    }
}

AnsweredOrders::~AnsweredOrders() {
    if (helper_.joinable()) {
        stop_.store(true, std::memory_order_release);
        sem_post(&wake_);
        helper_.join();
    }
    sem_destroy(&wake_);
    slots_.Unmap();
    next_.Unmap();
    old_.Unmap();
}

void AnsweredOrders::HelperLoop() {
    for (;;) {
        while (sem_wait(&wake_) != 0 && errno == EINTR) {
        }
        const Job job = job_.load(std::memory_order_acquire);
        if (job == kPopulate) Populate(job_table_);
        if (job == kGiveBack) GiveBack(job_table_);
        // Release: the inserting thread may hand over the next job, table copy and all.
        if (job != kNoJob) job_.store(kNoJob, std::memory_order_release);
        if (stop_.load(std::memory_order_acquire)) return;
    }
}

namespace {
// The helper's madvise calls go 2 MiB at a time: a thread that maps or unmaps meanwhile (the
// mapping lock for writing) waits for one such call, not for a whole table.
constexpr size_t kChunk = size_t{2} << 20;
}  // namespace

void AnsweredOrders::Populate(Table t) {
    char* base = reinterpret_cast<char*>(t.slots);
    const int advice = populate_advice_.load(std::memory_order_relaxed);
    for (size_t at = 0; at < t.bytes && !stop_.load(std::memory_order_relaxed); at += kChunk) {
        if (madvise(base + at, std::min(kChunk, t.bytes - at), advice) == 0) continue;
        // The inserts write the pages instead; those done here cost them nothing.
        populate_failed_.store(true, std::memory_order_relaxed);
        // A system that does not know the advice refuses it for every table: asked no more.
        // Release: whoever sees this sees the line above.
        if (errno == EINVAL) populate_refused_.store(true, std::memory_order_release);
        return;
    }
}

void AnsweredOrders::GiveBack(Table t) const {
    char* base = reinterpret_cast<char*>(t.slots);
    for (size_t at = 0; at < t.bytes && !stop_.load(std::memory_order_relaxed); at += kChunk) {
        madvise(base + at, std::min(kChunk, t.bytes - at), MADV_DONTNEED);
    }
    t.Unmap();
}

}  // namespace zovuv_ori
}  // namespace zor
