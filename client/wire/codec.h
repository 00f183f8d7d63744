#pragma once

// Codec primitives shared by every wire message: big-endian loads and stores, the tolerant
// readers, the writers that move a message's tail, and the record views the writers and
// cursors work on. Offsets passed to the readers are record offsets: they count from the
// record's first byte (its length word), and `limit` is the record view's length.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace zor::vob {

// Longest string a field may hold; longer setter input is cut, longer wire lengths are invalid.
inline constexpr uint32_t kMaxStringLength = 100000;
// Buffers grow in whole steps of this many bytes.
inline constexpr uint32_t kGrowthStep = 1024;
// Writers refuse to grow a message past this size, so no size arithmetic can wrap.
inline constexpr uint32_t kMaxBuiltMessageSize = 0x40000000;

// Network order is big-endian; the host is little-endian.
template <class U>
inline U ByteSwap(U u) {
    if constexpr (sizeof(U) == 2) {
        return __builtin_bswap16(u);
    } else if constexpr (sizeof(U) == 4) {
        return __builtin_bswap32(u);
    } else if constexpr (sizeof(U) == 8) {
        return __builtin_bswap64(u);
    } else {
        return u;
    }
}

template <class T>
inline T LoadBE(const char* p) {
    using U = std::make_unsigned_t<T>;
    U u;
    std::memcpy(&u, p, sizeof(U));
    return static_cast<T>(ByteSwap(u));
}

template <class T>
inline void StoreBE(char* p, T value) {
    const auto u = ByteSwap(static_cast<std::make_unsigned_t<T>>(value));
    std::memcpy(p, &u, sizeof(u));
}

// The buffer fields every message holds. `owned` is null when the message wraps bytes that
// belong to someone else; writers go through `owned` only.
struct MessageBuffer {
    char* owned = nullptr;
    const char* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
};

// A handle on one record inside a message: the body (its length word is body_length at
// offset 12) or a record of a group or array. Offsets are message offsets; the record's
// bytes are found through the buffer, so a view stays right when a writer moves the buffer.
struct RecordView {
    uint32_t begin = 0;  // offset of the record's first byte
    uint32_t end = 0;    // offset that bounds it
    MessageBuffer* buffer = nullptr;
    RecordView* parent = nullptr;  // enclosing record; null for the body
    bool has_length = true;        // starts with a length word that writers keep up to date

    const char* Record() const { return buffer->data + begin; }
    uint32_t Length() const { return end > begin ? end - begin : 0; }
};

// A growable block for one-record extracts: begin, write position, end of content and end
// of storage.
struct ScratchBuffer {
    char* begin = nullptr;
    char* write = nullptr;
    char* content_end = nullptr;
    char* storage_end = nullptr;

    ScratchBuffer() = default;
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    ~ScratchBuffer() { delete[] begin; }

    uint32_t Capacity() const { return static_cast<uint32_t>(storage_end - begin); }
    // Empties the content; grows the storage by whole 1024-byte steps until `need` fits.
    void Reset(uint32_t need);
};

// The current record of one group level: a view on it, the group's count and the index.
struct GroupCursor {
    RecordView view;
    uint32_t count = 0;
    uint32_t index = 0;
};

// Bytes of the 12-byte header present from `start` when the view ends at `limit`.
uint32_t HeaderSize(uint32_t start, uint32_t limit);

// A char[width] field with trailing spaces removed, or `fallback` when it does not fit.
inline std::string_view ReadFixedChar(const char* view, uint32_t offset, uint32_t width,
                                      uint32_t limit, std::string_view fallback) {
    if (offset > limit || limit - offset < width) return fallback;
    const char* p = view + offset;
    uint32_t n = width;
    while (n > 0 && p[n - 1] == ' ') --n;
    return {p, n};
}
std::string_view ReadFixedChar16(const char* view, uint32_t offset, uint32_t limit,
                                 std::string_view fallback);
std::string_view ReadFixedChar32(const char* view, uint32_t offset, uint32_t limit,
                                 std::string_view fallback);

// The string at `offset` when its length word fits, its length is at most 100000 and its
// bytes end within `limit`; else `fallback`.
inline std::string_view ReadString(const char* view, uint32_t offset, uint32_t limit,
                                   std::string_view fallback) {
    if (offset > limit || limit - offset < 4) return fallback;
    uint32_t n = LoadBE<uint32_t>(view + offset);
    if (n > kMaxStringLength || limit - offset - 4 < n) return fallback;
    return {view + offset + 4, n};
}
// 4 + n for a valid string, else limit - offset, so later fields read as absent.
inline uint32_t StringFieldSize(const char* view, uint32_t offset, uint32_t limit) {
    if (offset >= limit) return 0;
    uint32_t left = limit - offset;
    if (left < 4) return left;
    uint32_t n = LoadBE<uint32_t>(view + offset);
    if (n > kMaxStringLength || left - 4 < n) return left;
    return 4 + n;
}

// Copies min(length, width) bytes and pads the field with spaces. Returns the size change, 0.
int32_t WriteFixedChar(char* view, uint32_t offset, uint32_t width, const char* text,
                       uint32_t length);
int32_t WriteFixedChar16(char* view, uint32_t offset, const char* text, uint32_t length);
int32_t WriteFixedChar32(char* view, uint32_t offset, const char* text, uint32_t length);

// Moves the bytes from record offset `old_end` to the end of the message so that they start
// at `new_end`, growing the owned buffer by whole 1024-byte steps when needed (the new block
// receives the bytes before `keep` and the moved tail). Adds the change to the view's end.
// Returns false, changing nothing, on a message that does not own its buffer or that would
// pass kMaxBuiltMessageSize.
bool ResizeRecordGap(RecordView& view, uint32_t keep, uint32_t old_end, uint32_t new_end);

// Replaces the valid string at record offset `offset` with min(length, 100000) bytes of
// `text`, moving the tail. Returns the size change; enclosing lengths are the caller's
// (PropagateLength). Returns 0 and changes nothing when the message cannot be written.
int32_t WriteRecordString(RecordView& view, uint32_t offset, const char* text, uint32_t length);

// Adds `delta` to the length word of `view` and of every enclosing record (body_length for
// the body), and to the ends of the enclosing views.
void PropagateLength(RecordView& view, int32_t delta);

// Allocates the first 1024-byte block of a scratch buffer.
void AllocScratchBuffer(ScratchBuffer& scratch);

}  // namespace zor::vob
