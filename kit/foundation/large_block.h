#pragma once

// Memory for a table or ring that is large (hundreds of kilobytes and more) and lives as long
// as its owner: a private anonymous mapping of its own. The system hands its pages out zeroed
// as they are first touched, and takes every one of them back when it is unmapped, whatever an
// allocator would keep of a freed block of its heap (glibc's raises its mapping threshold once
// such a block is freed, and keeps the later ones in its arena). A mapping is a system call:
// for what an owner makes once, not for the order path.

#include <cstddef>

namespace tuk_impl {

// `bytes` (rounded up to the page) of zero pages, aligned to `alignment` (a power of two; the
// page when smaller); null when the system has no room.
void* MapLargeBlock(size_t bytes, size_t alignment = 0) noexcept;
// Gives back a block of MapLargeBlock with the same `bytes`; null does nothing.
void UnmapLargeBlock(void* block, size_t bytes) noexcept;

}  // namespace tuk_impl
