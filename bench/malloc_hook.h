#pragma once

// The malloc hook that HeapCount installs, for a benchmark binary: include it from one file of
// the binary only (it defines the C allocation functions).
//
// HeapCount counts through the sanitizer runtimes' hook; this Release build has none, so the
// benchmark brings the hook itself: the C allocation functions forward to glibc's own and report
// each allocation to the installed hook. Sanitizer builds have their own.
#include <errno.h>
#include <stddef.h>

#include <atomic>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

namespace {
std::atomic<void (*)(const volatile void*, size_t)> g_malloc_hook{nullptr};
inline void* Reported(void* p, size_t n) {
    if (p != nullptr) {
        if (auto hook = g_malloc_hook.load(std::memory_order_relaxed)) hook(p, n);
    }
    return p;
}
}  // namespace

int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*)(const volatile void*)) {
    g_malloc_hook.store(malloc_hook);
    return 1;
}
void* malloc(size_t n) { return Reported(__libc_malloc(n), n); }
void* calloc(size_t k, size_t n) { return Reported(__libc_calloc(k, n), k * n); }
void* realloc(void* p, size_t n) { return Reported(__libc_realloc(p, n), n); }
void* memalign(size_t a, size_t n) { return Reported(__libc_memalign(a, n), n); }
void* aligned_alloc(size_t a, size_t n) { return Reported(__libc_memalign(a, n), n); }
int posix_memalign(void** out, size_t a, size_t n) {
    void* p = Reported(__libc_memalign(a, n), n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) { __libc_free(p); }
}
#endif
