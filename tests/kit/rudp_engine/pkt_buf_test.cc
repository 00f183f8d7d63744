/*
 * Checks the byte layout of a packet buffer on plain zeroed blocks: going from payload to header
 * and back for data and lite frames, then setting and clearing bits in the state word.
 */
#include "kit/rudp_engine/pkt_buf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tuk_impl {
namespace rudp {
namespace pkt_buf_test {

TEST(PktBufTest, HeaderFieldsLieAtFixedDistancesBeforeThePayload) {
    alignas(64) char block[2048] = {0};
    struct Case {
        bool lite;
        ptrdiff_t start, state, history, seq;
    };
    // Both rows put the state word at byte 14 (96 - 82, 76 - 62) and history at byte 6; only the
    // sequence number moves, from byte 92 to 72.
    const std::vector<Case> cases = {
        {false, 96, 82, 90, 4},  // sequence number 4 bytes before a data payload
        {true, 76, 62, 70, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lite ? "lite" : "data");
        char* payload = block + c.start;
        pkt_buf* b = PktFromPayload(payload, c.lite);
        EXPECT_EQ(reinterpret_cast<char*>(b), payload - c.start);
        EXPECT_EQ(reinterpret_cast<char*>(StateWord(b)), payload - c.state);
        EXPECT_EQ(reinterpret_cast<char*>(b) + offsetof(pkt_buf, history), payload - c.history);
        EXPECT_EQ(PayloadOf(b, c.lite), payload);
        const uint32_t seq_at = c.lite ? kPktLiteSeqOffset : kPktDataSeqOffset;
        EXPECT_EQ(reinterpret_cast<char*>(b) + seq_at, payload - c.seq);
    }
}

TEST(PktBufTest, StateWordIsReadAndWrittenWhole) {
    alignas(64) char block[128] = {0};
    auto* b = reinterpret_cast<pkt_buf*>(block);
    StoreState(b, 0x1234);
    OrState(b, kStateFromArea | kStateSending);
    EXPECT_EQ(LoadState(b), 0x05001234u);
    // Clears 0x04000000 alone; 0x01000000 and the low 0x1234 must survive.
    AndState(b, ~(kStateFromAreaMask));
    EXPECT_EQ(LoadState(b), 0x01001234u);
    uint32_t raw;
    // Byte 14 is not four-byte aligned, so the word is copied out, not read through a uint32_t
    // pointer.
    std::memcpy(&raw, block + 14, sizeof raw);
    EXPECT_EQ(raw, 0x01001234u);
    EXPECT_EQ(kHeapBufState, 0x14000000u);
    EXPECT_EQ(kMinRingBufferSize, 1540u);
}

}  // namespace pkt_buf_test
}  // namespace rudp
}  // namespace tuk_impl
