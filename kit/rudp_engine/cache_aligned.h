#pragma once

#include <new>

namespace tuk_impl {

// Engine objects (sockets, endpoints, connection records) start on a cache line of their own,
// so hot fields of different objects never share one. Their classes are declared alignas(64),
// which makes plain new align them and delete free them through the matching path. Null when
// memory is short.
template <class T>
T* cache_aligned_new() {
    static_assert(alignof(T) % 64 == 0, "declare the class alignas(64)");
    return new (std::nothrow) T();
}

}  // namespace tuk_impl
