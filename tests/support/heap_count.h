#pragma once

#include <cstdint>

namespace zor_test {

// Counts the heap allocations this thread makes while the object lives (the innermost one,
// when they nest). It relies on the allocation hook of the sanitizer runtimes (ASan, TSan),
// which every test build has; without one, Available() is false and the count stays 0.
class HeapCount {
public:
    HeapCount();
    ~HeapCount();
    HeapCount(const HeapCount&) = delete;
    HeapCount& operator=(const HeapCount&) = delete;

    static bool Available();
    uint64_t Allocations() const { return allocations_; }
    // Bytes the process holds on the heap now, as the sanitizer runtime counts them; -1
    // without one.
    static int64_t LiveBytes();

private:
    uint64_t allocations_ = 0;
    uint64_t* saved_ = nullptr;
};

}  // namespace zor_test
