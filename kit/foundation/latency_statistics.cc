/*
 * Keeps latency samples in two buffers, an active one for recording and another that the getters
 * read. Calculate switches them, waits for late recorders, then folds the old buffer's word pairs
 * into sorted values, indexed from 1. Figures read across a Calculate call may come from different
 * buffers, so read them between calls.
 */
#include "kit/foundation/latency_statistics.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace tuk_impl {

LatencyStatistics::LatencyStatistics(uint64_t capacity, uint32_t swap_wait_micro)
    : swap_wait_micro(swap_wait_micro), capacity_(capacity) {
    for (int i = 0; i < 2; ++i) {
        // Word 0 stays unused and a sample takes two words, so a count of 1 + 2n stands for n
        // samples; the division by 2 in Calculate drops the odd 1.
        count[i].store(1, std::memory_order_relaxed);
        buffer[i].reset(new uint64_t[2 * capacity]());
    }
}

bool LatencyStatistics::Calculate() {
    const uint64_t old = active.load(std::memory_order_relaxed);
    if (count[old].load(std::memory_order_acquire) <= 1) return false;
    if (swapped.load(std::memory_order_acquire)) return false;

    active.store(old ^ 1, std::memory_order_release);
    swapped.store(true, std::memory_order_release);
    // Give a recorder that picked the old buffer just before the switch time to finish.
    if (swap_wait_micro) usleep(swap_wait_micro);

    uint64_t n = count[old].load(std::memory_order_acquire) / 2;
    // A recorder that overran the capacity must not take the reads past the buffer.
    n = std::min<uint64_t>(n, capacity_ ? capacity_ - 1 : 0);
    // From here on the count is the number of samples, not a word position, which is what
    // GetNumberRecords returns.
    count[old].store(n, std::memory_order_relaxed);
    if (n == 0) return false;

    uint64_t* words = buffer[old].get();
    uint64_t sum = 0;
    for (uint64_t i = 1; i <= n; ++i) {
        // Result i never lands beyond the pair it reads, so folding in place loses nothing: words
        // 1 and 2 go into word 1, words 3 and 4 into word 2. A pair (1, 500) becomes 1000000500.
        words[i] = words[2 * i - 1] * 1000000000ull + words[2 * i];
        sum += words[i];
    }
    average[old] = sum / n;
    std::sort(words + 1, words + n + 1, CompareLatency);
    return true;
}

uint64_t LatencyStatistics::Word(uint64_t index) const {
    return buffer[active.load(std::memory_order_acquire) ^ 1][index];
}

uint64_t LatencyStatistics::GetNumberRecords() const {
    return count[active.load(std::memory_order_acquire) ^ 1].load(std::memory_order_acquire);
}

uint64_t LatencyStatistics::GetMax() const {
    uint64_t n = GetNumberRecords();
    return n ? Word(n) : 0;
}

uint64_t LatencyStatistics::GetMin() const { return GetNumberRecords() ? Word(1) : 0; }

uint64_t LatencyStatistics::GetAvg() const {
    return GetNumberRecords() ? average[active.load(std::memory_order_acquire) ^ 1] : 0;
}

uint64_t LatencyStatistics::GetPercentNumber(float fraction) const {
    uint64_t n = GetNumberRecords();
    if (n == 0) return 0;
    // Single precision on purpose: 0.9f * 10 must give 9, and 0.95f * 10 gives 9.
    float k = fraction * static_cast<float>(n);
    // A 1-based rank, rounded down and kept within 1 to n: 0.5 of 5 samples is 2.5 and picks word
    // 2.
    uint64_t index;
    if (!(k >= 1.0f)) {
        index = 1;  // also NaN and negatives
    } else if (k >= static_cast<float>(n)) {
        index = n;
    } else {
        index = static_cast<uint64_t>(k);
    }
    return Word(index);
}

std::string LatencyStatistics::GetDisplayString() {
    // The member stream is reused, so old text and error state go first, and two threads must not
    // call this on one object at once.
    stream.str(std::string());
    stream.clear();
    stream << "rate: " << GetNumberRecords() << " | latency (ns) | avg: " << GetAvg()
           << " | min: " << GetMin() << " | 50%: " << GetPercentNumber(0.5f)
           << " | 90%: " << GetPercentNumber(0.9f) << " | 95%: " << GetPercentNumber(0.95f)
           << " | max:" << GetMax();
    return stream.str();
}

int LatencyStatistics::PeriodDisplayStatistic(uint32_t period_micro) {
    // Calculate sleeps swap_wait_micro itself, so the pause is shortened by it: a period of
    // 1000000 with a wait of 1000 pauses 999000.
    const uint32_t pause = period_micro > swap_wait_micro ? period_micro - swap_wait_micro : 0;
    while (running.load(std::memory_order_acquire)) {
        usleep(pause);
        if (Calculate()) std::cout << GetDisplayString() << "\n" << std::flush;
    }
    return 0;
}

}  // namespace tuk_impl
