// Fuzzes every wire message class. The input is read as received bytes by the class its own
// msg_type names, as a receiver would, and by one class its last byte picks; the same class is
// then built from the input as a script of writes. One class per input keeps each run quick
// however many classes the lists hold.

#include <cstddef>
#include <cstdint>

#include "client/wire/codec.h"
#include "client/wire/credential_spans.h"
#include "client/wire/framing.h"
#include "tests/fuzz/fuzz_wire_messages.h"

namespace {

// The credential walk the byte dumps mask by: its spans stay within the bytes, in order.
struct SpanCheck {
    uint32_t size;
    uint32_t last;
};

void CheckSpan(void* context, uint32_t begin, uint32_t end) {
    auto* check = static_cast<SpanCheck*>(context);
    if (begin < check->last || end < begin || end > check->size) __builtin_trap();
    check->last = end;
}

const zor_fuzz::FuzzPart* const kParts[] = {
    &zor_fuzz::kSessionPart,    &zor_fuzz::kOrderPart,       &zor_fuzz::kTransferPart,
    &zor_fuzz::kQueryCashPart,  &zor_fuzz::kQueryMarginPart, &zor_fuzz::kQueryInfoPart,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    zor::vob::FrameCut cut = zor::vob::CutFrame(bytes, size);
    zor_fuzz::Use(cut.length);
    if (size == 0) return 0;
    if (size >= 4 && size <= UINT32_MAX) {
        SpanCheck check{static_cast<uint32_t>(size), 0};
        zor::vob::VisitCredentialSpans(bytes, check.size, &CheckSpan, &check);
        uint32_t msg_type = zor::vob::LoadBE<uint32_t>(bytes);
        for (const zor_fuzz::FuzzPart* part : kParts) {
            if (part->read_type(msg_type, bytes, size)) break;
        }
    }
    size_t total = 0;
    for (const zor_fuzz::FuzzPart* part : kParts) total += part->count;
    size_t pick = data[size - 1] % total;
    for (const zor_fuzz::FuzzPart* part : kParts) {
        if (pick < part->count) {
            part->read(pick, bytes, size);
            part->build(pick, data, size - 1);
            break;
        }
        pick -= part->count;
    }
    return 0;
}
