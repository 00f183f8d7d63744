#include "tests/support/heap_count.h"

#include <cstddef>

// Present when a sanitizer runtime is linked in; weak so that other builds still link.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace zor_test {
namespace heap_count {

// The count of this thread's live counter; the hook runs on the allocating thread.
thread_local uint64_t* t_allocations = nullptr;

void OnMalloc(const volatile void*, size_t) {
    if (t_allocations != nullptr) ++*t_allocations;
}
void OnFree(const volatile void*) {}

bool InstallHook() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
}

}  // namespace heap_count

bool HeapCount::Available() { return heap_count::InstallHook(); }

int64_t HeapCount::LiveBytes() {
    if (__sanitizer_get_current_allocated_bytes == nullptr) return -1;
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
}

HeapCount::HeapCount() : saved_(heap_count::t_allocations) {
    heap_count::InstallHook();
    heap_count::t_allocations = &allocations_;
}

HeapCount::~HeapCount() { heap_count::t_allocations = saved_; }

}  // namespace zor_test
