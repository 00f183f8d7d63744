/*
 * Reads and writes big-endian message fields inside a raw buffer, and keeps lengths right when a
 * string changes size. Fixed-width text is overwritten in place, whereas a string write may shift
 * everything behind it through ResizeRecordGap, which can also replace the buffer's block.
 * WriteRecordString then returns the change in bytes, and PropagateLength carries it to the length
 * prefixes and ends of the enclosing records. Pointers into an owned buffer must therefore be
 * taken again after a string write.
 */
#include "client/wire/codec.h"

#include "client/wire/credential_spans.h"

#include <algorithm>
#include <string>

#include "client/wire/external_message_base.h"

namespace zor::vob {

// A field not wholly within `size` is skipped and stays as construction left it: with 7 bytes, the
// type and version are read but neither reserved field.
VobMsgHeader VobMsgHeader::Read(const char* data, uint32_t size) {
    VobMsgHeader h;
    if (size >= 4) h.msg_type = LoadBE<uint32_t>(data);
    if (size >= 6) h.msg_version = LoadBE<uint16_t>(data + 4);
    if (size >= 8) h.reserved_1 = LoadBE<uint16_t>(data + 6);
    if (size >= 12) h.reserved_2 = LoadBE<uint32_t>(data + 8);
    return h;
}

// Writes 12 bytes with no bound check, so the caller provides the room.
void VobMsgHeader::Write(char* out) const {
    StoreBE<uint32_t>(out, msg_type);
    StoreBE<uint16_t>(out + 4, msg_version);
    StoreBE<uint16_t>(out + 6, reserved_1);
    StoreBE<uint32_t>(out + 8, reserved_2);
}

// Yields the header bytes available between `start` and `limit`, at most 12; a limit at or before
// `start` gives 0. From 0 with limit 7, the position goes 4, 6, 7 and stays there.
uint32_t HeaderSize(uint32_t start, uint32_t limit) {
    uint32_t pos = start;
    for (uint32_t step : {4u, 2u, 2u, 4u}) {
        pos = (limit > pos && limit - pos > step) ? pos + step : std::max(pos, limit);
    }
    return pos > start ? pos - start : 0;
}

std::string_view ReadFixedChar16(const char* view, uint32_t offset, uint32_t limit,
                                 std::string_view fallback) {
    return ReadFixedChar(view, offset, 16, limit, fallback);
}

std::string_view ReadFixedChar32(const char* view, uint32_t offset, uint32_t limit,
                                 std::string_view fallback) {
    return ReadFixedChar(view, offset, 32, limit, fallback);
}

int32_t WriteFixedChar(char* view, uint32_t offset, uint32_t width, const char* text,
                       uint32_t length) {
    char* p = view + offset;
    uint32_t n = text ? std::min(length, width) : 0;
    // The text may come from this very field (a getter's view), so move rather than copy.
    if (n > 0) std::memmove(p, text, n);
    // Padding replaces any longer earlier value, and null text blanks the whole field. No
    // terminator is written.
    std::memset(p + n, ' ', width - n);
    return 0;
}

int32_t WriteFixedChar16(char* view, uint32_t offset, const char* text, uint32_t length) {
    return WriteFixedChar(view, offset, 16, text, length);
}

int32_t WriteFixedChar32(char* view, uint32_t offset, const char* text, uint32_t length) {
    return WriteFixedChar(view, offset, 32, text, length);
}

// Offsets are relative to the record. Bytes before `keep` survive and the tail moves from
// `old_end` to `new_end`; the caller fills what lies between. False means nothing was changed.
bool ResizeRecordGap(RecordView& view, uint32_t keep, uint32_t old_end, uint32_t new_end) {
    MessageBuffer& b = *view.buffer;
    if (b.owned == nullptr) return false;
    uint64_t abs_keep = uint64_t{view.begin} + keep;
    uint64_t abs_old = uint64_t{view.begin} + old_end;
    uint64_t abs_new = uint64_t{view.begin} + new_end;
    // Must precede the subtraction for `tail`, which would wrap if the old end lay past the
    // message.
    if (abs_keep > abs_old || abs_keep > abs_new || abs_old > b.size) return false;
    uint64_t new_size = uint64_t{b.size} - abs_old + abs_new;
    if (new_size > kMaxBuiltMessageSize) return false;
    uint32_t tail = b.size - static_cast<uint32_t>(abs_old);
    if (new_size > b.capacity) {
        // Rounds up to whole growth steps: one byte over capacity adds one full step.
        uint64_t steps = (new_size - b.capacity + kGrowthStep - 1) / kGrowthStep;
        uint32_t capacity = static_cast<uint32_t>(b.capacity + steps * kGrowthStep);
        char* block = new char[capacity];
        std::memcpy(block, b.owned, abs_keep);
        std::memcpy(block + abs_new, b.owned + abs_old, tail);
        wire::WipeOutgrownBlock(b.owned, b.capacity);
        delete[] b.owned;
        b.owned = block;
        b.data = block;
        b.capacity = capacity;
    } else if (abs_new != abs_old) {
        std::memmove(b.owned + abs_new, b.owned + abs_old, tail);
    }
    b.size = static_cast<uint32_t>(new_size);
    // Parents' ends are left to PropagateLength.
    view.end = static_cast<uint32_t>(int64_t{view.end} + int64_t{new_end} - int64_t{old_end});
    return true;
}

int32_t WriteRecordString(RecordView& view, uint32_t offset, const char* text, uint32_t length) {
    MessageBuffer& b = *view.buffer;
    if (b.owned == nullptr) return 0;
    uint32_t n = text ? std::min(length, kMaxStringLength) : 0;
    // Growth frees the old block; a text taken from this message must survive it.
    std::string keep_alive;
    // Even without a new block, shifting the tail could overwrite such a source before it is
    // copied.
    if (n > 0 && text >= b.owned && text < b.owned + b.size) {
        keep_alive.assign(text, n);
        text = keep_alive.data();
    }
    uint32_t m = LoadBE<uint32_t>(b.owned + view.begin + offset);
    // A stored length of 3 replaced by 5 moves the tail from offset + 7 to offset + 9, and the
    // result is 2. A refused resize leaves the old string and returns 0.
    if (n != m && !ResizeRecordGap(view, offset, offset + 4 + m, offset + 4 + n)) return 0;
    char* p = b.owned + view.begin + offset;
    StoreBE<uint32_t>(p, n);
    if (n > 0) std::memcpy(p + 4, text, n);
    return static_cast<int32_t>(int64_t{n} - int64_t{m});
}

void PropagateLength(RecordView& view, int32_t delta) {
    if (delta == 0) return;
    for (RecordView* r = &view; r != nullptr; r = r->parent) {
        if (r->has_length) {
            char* p = r->buffer->owned + r->begin;
            // A negative delta works through unsigned wraparound: 10 plus -3 stores 7.
            StoreBE<uint32_t>(p, static_cast<uint32_t>(LoadBE<uint32_t>(p) + delta));
        }
        // The starting view is skipped because ResizeRecordGap has already moved its end.
        if (r != &view) r->end = static_cast<uint32_t>(int64_t{r->end} + delta);
    }
}

void AllocScratchBuffer(ScratchBuffer& scratch) {
    delete[] scratch.begin;
    scratch.begin = new char[kGrowthStep];
    scratch.write = scratch.begin;
    scratch.content_end = scratch.begin;
    scratch.storage_end = scratch.begin + kGrowthStep;
}

// Discards the contents; a block that is already large enough is reused, never shrunk.
void ScratchBuffer::Reset(uint32_t need) {
    uint32_t capacity = Capacity();
    if (need > capacity) {
        uint64_t steps = (uint64_t{need} - capacity + kGrowthStep - 1) / kGrowthStep;
        uint64_t grown = capacity + steps * kGrowthStep;
        delete[] begin;
        begin = new char[grown];
        storage_end = begin + grown;
    }
    write = begin;
    content_end = begin;
}

}  // namespace zor::vob
