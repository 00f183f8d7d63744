#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace tuk_impl {

// Double-buffered latency samples: one thread records into the `active` buffer, another
// switches buffers with Calculate() and reads percentiles of the one switched out.
//
// Recording side (kept by the owner): with `swapped` set (acquire), first restart
// count[active] at 1 and clear `swapped`; then store the sample as (seconds, nanoseconds)
// at words count[active] and count[active] + 1 of buffer[active], and publish
// count[active] + 2 with release. At most capacity - 1 samples fit in one period.
class LatencyStatistics {
public:
    LatencyStatistics(uint64_t capacity, uint32_t swap_wait_micro);

    // Switches buffers and sorts the samples of the old one, in nanoseconds. False when the
    // active buffer holds no sample or the recorder has not yet seen the last switch.
    bool Calculate();

    // Of the buffer that is not active; 0 while it holds no sample.
    uint64_t GetMax() const;
    uint64_t GetMin() const;
    uint64_t GetAvg() const;
    uint64_t GetPercentNumber(float fraction) const;
    uint64_t GetNumberRecords() const;

    std::string GetDisplayString();

    // Prints a statistics line every period while `running` is set. Returns 0.
    int PeriodDisplayStatistic(uint32_t period_micro);

    static bool CompareLatency(uint64_t a, uint64_t b) { return a < b; }

    // The buffers are handed between the two threads through these atomics
    // (release on the switching side, acquire on the reading side).
    std::atomic<bool> running{true};
    const uint32_t swap_wait_micro;
    std::atomic<bool> swapped{false};
    std::atomic<uint64_t> active{0};
    std::atomic<uint64_t> count[2];
    uint64_t average[2] = {0, 0};
    std::unique_ptr<uint64_t[]> buffer[2];
    std::ostringstream stream;

    uint64_t capacity() const { return capacity_; }

private:
    uint64_t Word(uint64_t index) const;

    const uint64_t capacity_;
};

}  // namespace tuk_impl
