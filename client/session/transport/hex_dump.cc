/*
 * Renders a frame as text in one pass, after a callback has collected the byte ranges to mask.
 */
#include "client/session/transport/hex_dump.h"

#include <utility>
#include <vector>

#include "client/wire/credential_spans.h"

namespace zor {
namespace api {
namespace {

using Spans = std::vector<std::pair<uint32_t, uint32_t>>;

void AddSpan(void* context, uint32_t begin, uint32_t end) {
    static_cast<Spans*>(context)->emplace_back(begin, end);
}

}  // namespace

std::string BufferToHex(const char* data, uint32_t len) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    if (data == nullptr || len == 0) return out;
    Spans spans;
    vob::VisitCredentialSpans(data, len, &AddSpan, &spans);
    // Widened before multiplying, so four characters per byte cannot wrap at 32 bits.
    out.reserve(size_t{len} * 4);
    size_t next = 0;  // spans come in frame order
    // Spans are half-open: with (4, 6), bytes 4 and 5 print masked, and i = 6 moves on to the next
    // span.
    for (uint32_t i = 0; i < len; ++i) {
        while (next < spans.size() && spans[next].second <= i) ++next;
        out += "\\x";
        if (next < spans.size() && spans[next].first <= i) {
            out += "**";
        } else {
            // Unsigned, so 0xe1 shifts to index 14 and not to a negative one.
            const auto byte = static_cast<unsigned char>(data[i]);
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xf];
        }
    }
    return out;
}

}  // namespace api
}  // namespace zor
