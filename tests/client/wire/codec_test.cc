// Codec primitives and the stream-cutting rule.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/codec.h"
#include "client/wire/external_message_base.h"
#include "client/wire/framing.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace codec_test {

using zor_test::Unhex;

// Tests the low-level helpers under the message classes, from reading single fields up to resizing
// a message and cutting frames from a stream. Readers take an offset and a limit and give a
// fallback when the field does not fit before the limit. Writers that change a string's size
// return the difference in bytes, which PropagateLength then adds to the enclosing length words.
// The buffers here are plain structs over new[] memory, so each test that allocates one frees
// buf.owned itself.
TEST(CodecTest, HeaderSizeClipsEachStep) {
    struct Case {
        uint32_t start, limit, expected;
    };
    // The header's steps are 4, 2, 2 and 4 bytes, 12 in all, and a limit inside a step clips it:
    // limit 7 gives 7. A start past the limit, as in {9, 5}, must give 0 and not a wrapped
    // unsigned difference.
    for (const Case& c : std::vector<Case>{{0, 0, 0},
                                           {0, 3, 3},
                                           {0, 4, 4},
                                           {0, 7, 7},
                                           {0, 12, 12},
                                           {0, 100, 12},
                                           {5, 9, 4},
                                           {9, 5, 0}}) {
        EXPECT_EQ(HeaderSize(c.start, c.limit), c.expected) << c.start << " " << c.limit;
    }
}

// Leading blanks are part of the value and stay. The fallback is only for a field that does not
// fit; a field of blanks that does fit gives empty text.
TEST(CodecTest, FixedCharReadsTrimTrailingSpacesOnly) {
    std::string field = "  AB" + std::string(12, ' ') + std::string(32, ' ');
    EXPECT_EQ(ReadFixedChar16(field.data(), 0, 48, "dflt"), "  AB");
    EXPECT_EQ(ReadFixedChar32(field.data(), 16, 48, "dflt"), "");
    EXPECT_EQ(ReadFixedChar16(field.data(), 33, 48, "dflt"), "dflt");  // 33 + 16 > 48
    EXPECT_EQ(ReadFixedChar16(field.data(), 60, 48, "dflt"), "dflt");
    std::string zeros(16, '\0');
    EXPECT_EQ(ReadFixedChar16(zeros.data(), 0, 16, {}).size(), 16u);  // only 0x20 pads
}

// The write covers exactly 16 bytes from offset 2, so the x bytes on both sides must survive. A
// shorter second write has to blank the rest, or the tail of the first text would remain.
TEST(CodecTest, FixedCharWritesCutAndPad) {
    std::string field(20, 'x');
    EXPECT_EQ(WriteFixedChar16(field.data(), 2, "0123456789abcdefghij", 20), 0);
    EXPECT_EQ(field, "xx0123456789abcdefxx");
    EXPECT_EQ(WriteFixedChar16(field.data(), 2, "AB", 2), 0);
    EXPECT_EQ(field, "xxAB" + std::string(14, ' ') + "xx");
    std::string wide(32, 'x');
    // A null text counts as empty whatever length comes with it, so nothing is read through the
    // pointer.
    WriteFixedChar32(wide.data(), 0, nullptr, 5);
    EXPECT_EQ(wide, std::string(32, ' '));
}

TEST(CodecTest, StringReadersValidateLengthAndBounds) {
    struct Case {
        const char* hex;
        uint32_t offset, limit;
        const char* text;  // null: the fallback
        uint32_t field_size;
    };
    // A valid field takes 4 bytes plus its text. A refused one takes everything up to the limit,
    // so the field after it starts at the limit and also reads its fallback. For length ffffffff a
    // 32-bit sum 4 + length would wrap to 3 and seem to fit.
    const std::vector<Case> cases = {
        {"00000003 616263", 0, 7, "abc", 7},
        {"00000000", 0, 4, "", 4},
        {"00000003 616263", 0, 6, nullptr, 6},  // bytes run past the limit
        {"000186a1 616263", 0, 7, nullptr, 7},  // 100001 is too long
        {"000186a0", 0, 4, nullptr, 4},         // 100000 but the bytes are missing
        {"0000", 0, 2, nullptr, 2},             // length word cut
        {"00000001 41", 5, 5, nullptr, 0},      // at the limit
        {"ffffffff 41", 0, 5, nullptr, 5},      // huge length never wraps
    };
    for (const Case& c : cases) {
        std::string bytes = Unhex(c.hex);
        SCOPED_TRACE(c.hex);
        std::string_view got = ReadString(bytes.data(), c.offset, c.limit, "fallback");
        EXPECT_EQ(got, c.text ? c.text : "fallback");
        EXPECT_EQ(StringFieldSize(bytes.data(), c.offset, c.limit), c.field_size);
    }
}

// The gap arguments are offsets from the record's start: where the gap begins, where it ends now,
// and where it shall end. Bytes behind the old end move with it, so byte 52 lands at 2052.
TEST(CodecTest, ResizeGrowsByWholeStepsAndKeepsCapacityWhenShrinking) {
    MessageBuffer buf;
    buf.owned = new char[112];
    for (int i = 0; i < 112; ++i) buf.owned[i] = static_cast<char>(i);
    buf.data = buf.owned;
    buf.size = buf.capacity = 112;
    RecordView body{12, 112, &buf, nullptr, true};

    // Open 2000 bytes at body offset 40 (message offset 52): 112 + 2048.
    ASSERT_TRUE(ResizeRecordGap(body, 40, 40, 2040));
    EXPECT_EQ(buf.size, 2112u);
    EXPECT_EQ(buf.capacity, 112u + 2048u);
    EXPECT_EQ(body.end, 2112u);
    EXPECT_EQ(buf.data, buf.owned);
    EXPECT_EQ(buf.owned[51], 51);
    EXPECT_EQ(buf.owned[2052], 52);
    EXPECT_EQ(buf.owned[2111], 111);

    // Close it again: the tail moves back in place, the capacity stays.
    ASSERT_TRUE(ResizeRecordGap(body, 40, 2040, 40));
    EXPECT_EQ(buf.size, 112u);
    EXPECT_EQ(buf.capacity, 2160u);
    for (int i = 0; i < 112; ++i) ASSERT_EQ(buf.owned[i], static_cast<char>(i)) << i;
    // Growing may have replaced the first array, so the current owned pointer is the one to free.
    delete[] buf.owned;

    // A wrapping message is never written.
    std::string bytes(24, '\0');
    MessageBuffer wrapped{nullptr, bytes.data(), 24, 24};
    RecordView view{12, 24, &wrapped, nullptr, true};
    EXPECT_FALSE(ResizeRecordGap(view, 4, 4, 10));
    EXPECT_EQ(WriteRecordString(view, 4, "abc", 3), 0);
    EXPECT_EQ(wrapped.size, 24u);
}

TEST(CodecTest, RecordStringWriteUpdatesEveryEnclosingLength) {
    // body_length 16: a group count 1, one record of length 12 holding a u32 and an empty string.
    std::string frame = Unhex(
        "00000001 0000 0000 00000000 00000010"
        " 00000001 0000000c 0000002a 00000000"
        " 00000000");
    MessageBuffer buf;
    buf.owned = new char[frame.size()];
    std::memcpy(buf.owned, frame.data(), frame.size());
    buf.data = buf.owned;
    buf.size = buf.capacity = static_cast<uint32_t>(frame.size());
    // The body view starts at 12, on the body_length word, and ends at 32, before the last four
    // bytes. The record view starts on its own length word at 20, so the string at message offset
    // 28 is record offset 8.
    RecordView body{12, 32, &buf, nullptr, true};
    RecordView record{20, 32, &buf, &body, true};

    int32_t delta = WriteRecordString(record, 8, "hello", 5);
    ASSERT_EQ(delta, 5);
    // The write alone leaves the length words stale; this call takes the record from 12 to 17 and
    // the body from 16 to 21. The group count between them is not a length and stays 1.
    PropagateLength(record, delta);
    EXPECT_EQ(zor_test::Hex(std::string_view(buf.data, buf.size)),
              zor_test::Hex(Unhex("00000001 0000 0000 00000000 00000015"
                                  " 00000001 00000011 0000002a 00000005 68656c6c6f"
                                  " 00000000")));
    EXPECT_EQ(record.end, 37u);
    EXPECT_EQ(body.end, 37u);
    EXPECT_EQ(buf.capacity, frame.size() + 1024);

    // A text taken from the message itself survives the move.
    delta = WriteRecordString(record, 8, buf.data + 32, 3);
    PropagateLength(record, delta);
    EXPECT_EQ(ReadString(buf.data + 20, 8, 15, "?"), "hel");
    delete[] buf.owned;
}

TEST(CodecTest, ScratchBufferStartsAt1024AndGrowsInSteps) {
    ScratchBuffer s;
    AllocScratchBuffer(s);
    EXPECT_EQ(s.Capacity(), 1024u);
    EXPECT_EQ(s.write, s.begin);
    EXPECT_EQ(s.content_end, s.begin);
    // One byte over the capacity adds a whole step of 1024; a smaller request afterwards keeps the
    // larger buffer.
    s.Reset(1025);
    EXPECT_EQ(s.Capacity(), 2048u);
    s.Reset(10);
    EXPECT_EQ(s.Capacity(), 2048u);
}

TEST(CodecTest, HeaderReadsWhatIsHeld) {
    VobMsgHeader h{8000025, 8, 0x0102, 0x03040506};
    char out[12];
    h.Write(out);
    EXPECT_EQ(zor_test::Hex(std::string_view(out, 12)), "00 7a 12 19 00 08 01 02 03 04 05 06");
    VobMsgHeader back = VobMsgHeader::Read(out, 12);
    EXPECT_EQ(back.msg_type, 8000025u);
    EXPECT_EQ(back.reserved_2, 0x03040506u);
    // Five bytes hold the whole msg_type but only half of msg_version, which reads 0 and not a
    // value made from one byte.
    VobMsgHeader cut = VobMsgHeader::Read(out, 5);
    EXPECT_EQ(cut.msg_type, 8000025u);
    EXPECT_EQ(cut.msg_version, 0);
}

TEST(CodecTest, CutFrameFollowsTheStreamRule) {
    std::string frame = Unhex("007a1219 0008 0000 00000000 00000064") + std::string(104, 'x');
    struct Case {
        size_t available;
        FrameStatus status;
        uint32_t length;
    };
    // The length word ends at byte 16, so 15 bytes cannot tell the frame's size. From 16 on it is
    // known: body_length 100 plus 20 gives 120, reported even while bytes are still awaited.
    for (const Case& c : std::vector<Case>{{0, FrameStatus::kNeedMore, 0},
                                           {15, FrameStatus::kNeedMore, 0},
                                           {16, FrameStatus::kNeedBytes, 120},
                                           {119, FrameStatus::kNeedBytes, 120},
                                           {120, FrameStatus::kComplete, 120}}) {
        FrameCut cut = CutFrame(frame.data(), c.available);
        EXPECT_EQ(cut.status, c.status) << c.available;
        EXPECT_EQ(cut.length, c.length) << c.available;
    }
    FrameCut done = CutFrame(frame.data(), frame.size());
    EXPECT_EQ(done.msg_type, 8000025u);
    EXPECT_EQ(done.msg_version, 8);
}

TEST(CodecTest, CutFrameRejectsLengthsThatWouldWrapOrAreAbsurd) {
    struct Case {
        uint32_t body_length;
        FrameStatus status;
    };
    // The sum must be checked without 32-bit wrapping: 0xffffffff + 20 would come out as 19 and
    // look like a tiny frame. A total of exactly kMaxFrameSize is still accepted, one more is not.
    for (const Case& c :
         std::vector<Case>{{0xffffffffu, FrameStatus::kInvalid},  // + 20 wraps in 32 bits
                           {0xffffffecu, FrameStatus::kInvalid},  // + 20 is exactly 2^32
                           {kMaxFrameSize - 19, FrameStatus::kInvalid},
                           {kMaxFrameSize - 20, FrameStatus::kNeedBytes},
                           {0, FrameStatus::kNeedBytes}}) {
        std::string head(16, '\0');
        StoreBE<uint32_t>(head.data() + 12, c.body_length);
        EXPECT_EQ(CutFrame(head.data(), head.size()).status, c.status) << c.body_length;
    }
}

}  // namespace codec_test
}  // namespace zor::vob
