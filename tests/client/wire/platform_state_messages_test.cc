// Platform-state subscription, its answer and the state push: golden frames, the layout that
// moves with the strings, record presence by length word, printing and iteration.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/platform_state_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace platform_state_messages_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;

// The text stops before the records and the closing bracket, so each test appends the records it
// expects and then the bracket.
constexpr char kPushLabels[] =
    "VobMsgPlatformStatePush_v8: <client_seq_id=0|unify_error_code=0|unify_error_info=|"
    "yeb_info=|";

TEST(PlatformStateMessagesTest, SubscriptionForRequestSevenMatchesItsImage) {
    // The body is the eight-byte client_seq_id and the zero length word of yeb_info, 12 bytes
    // (0c); the last zero word of the image lies behind the body. With the 16 bytes in front that
    // makes 32.
    VobMsgPlatformStatusSubscribe_v8 m;
    m.SetClientSeqId(7);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("007a1225 0008 0000 00000000 0000000c 0000000000000007"
                                       " 00000000 00000000")));
    EXPECT_EQ(m.Capacity(), 32u);
    EXPECT_STREQ(m.ToString(), "VobMsgPlatformStatusSubscribe_v8: <client_seq_id=7|yeb_info=|> ");
}

TEST(PlatformStateMessagesTest, ResultDefaultFrameStringsAndSignedCode) {
    VobMsgPlatformStateSubscribeResult_v8 m;
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("007b98c5 0008 0000 00000000 00000014 0000000000000000"
                                       " 00000000 00000000 00000000 00000000")));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgPlatformStateSubscribeResult_v8: <client_seq_id=0|unify_error_code=0|"
                 "unify_error_info=|yeb_info=|> ");

    m.SetClientSeqId(12);
    m.SetUnifyErrorCode(276);
    m.SetUnifyErrorInfo("close", 5);
    m.SetYebInfo("yeb", 3);
    // The empty body has 20 bytes: client_seq_id 8, unify_error_code 4 and two length words. The
    // texts add 5 + 3, giving 28. The length word of unify_error_info is at frame offset 28 and
    // its text at 32, so yeb_info starts at 37.
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 28u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 37), 3u);  // yeb_info behind the 5-byte text
    EXPECT_TRUE(IsExact(m));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgPlatformStateSubscribeResult_v8: <client_seq_id=12|unify_error_code=276|"
                 "unify_error_info=close|yeb_info=yeb|> ");

    // Overwrites the code in a copy of the frame, at 16 + 8 behind client_seq_id, to show that the
    // four bytes are read and printed as a signed number.
    std::string bytes = Bytes(m);
    StoreBE<uint32_t>(bytes.data() + 24, 0xFFFFFFFFu);
    VobMsgPlatformStateSubscribeResult_v8 wrapped(bytes.data(),
                                                  static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(wrapped.GetUnifyErrorCode(), -1);
    EXPECT_NE(std::string(wrapped.ToString()).find("|unify_error_code=-1|"), std::string::npos);
}

TEST(PlatformStateMessagesTest, PushRecordsLieBehindTheCountAndMoveWithTheStrings) {
    VobMsgPlatformStatePush_v8 m;
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("007b98c6 0008 0000 00000000 00000018 0000000000000000"
                                       " 00000000 00000000 00000000 00000000 00000000")));
    EXPECT_EQ(std::string(m.ToString()), std::string(kPushLabels) + "> ");

    // Each added record takes ten bytes: a length word, which counts itself and so starts as 10
    // (0a), and three zero two-byte fields. Two of them bring the body from 24 to 44. They must be
    // added before the setters below can address them by index.
    m.AddPlatformStatusArray();
    m.AddPlatformStatusArray();
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 44u);
    EXPECT_EQ(m.GetPlatformStatusArrayCount(), 2u);
    EXPECT_EQ(Hex(std::string_view(m.Data() + 40, 20)),
              Hex(Unhex("0000000a 0000 0000 0000 0000000a 0000 0000 0000")));
    m.SetMarketId(0, 101);
    m.SetPlatform(0, 1);
    m.SetPlatformStatus(0, 2);
    m.SetMarketId(1, 102);
    m.SetPlatform(1, 8);
    m.SetPlatformStatus(1, 4);
    // Records start at frame offset 40, behind the count at 36. The second one is at 50, and its
    // market_id follows the length word at 54.
    EXPECT_EQ(LoadBE<uint16_t>(m.Data() + 54), 102);
    EXPECT_TRUE(IsExact(m));
    const std::string records =
        "VobPlatformStatusArray_v8: <market_id=101|platform=1|platform_status=2|> "
        "VobPlatformStatusArray_v8: <market_id=102|platform=8|platform_status=4|> ";
    EXPECT_EQ(std::string(m.ToString()), std::string(kPushLabels) + records + "> ");
    EXPECT_STREQ(m.PlatformStatusArrayToString(1),
                 "VobPlatformStatusArray_v8: <market_id=102|platform=8|platform_status=4|> ");
    // Index 2 is one past the last record: the text is empty and the getter gives 0 instead of
    // failing.
    EXPECT_STREQ(m.PlatformStatusArrayToString(2), "");
    EXPECT_EQ(m.GetMarketId(2), 0);

    // Strings of 5 and 3 bytes: the count moves to body offset 28, the records behind it.
    m.SetUnifyErrorInfo("12345", 5);
    m.SetYebInfo("abc", 3);
    // The count was at body offset 20 and moves by 5 + 3 to 28. The first record follows at 32,
    // its length word still 10 and its market_id at 36. The record values set earlier must survive
    // the move.
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 16 + 28), 2u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 16 + 32), 10u);
    EXPECT_EQ(LoadBE<uint16_t>(m.Data() + 16 + 32 + 4), 101);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 52u);
    EXPECT_EQ(m.GetPlatformStatus(1), 4);
    EXPECT_TRUE(IsExact(m));
}

// One record behind empty strings, its length word under test; the body holds all ten bytes.
TEST(PlatformStateMessagesTest, RecordFieldsNeedTheirLengthWordToCoverThem) {
    struct Case {
        const char* length_word;
        uint16_t market_id, platform, status;
        uint32_t present;
        const char* record_text;
    };
    // A field is read only if the length word reaches its end: market_id ends at 6, platform at 8
    // and platform_status at 10. With 8 the status therefore reads 0 although its bytes hold 2. A
    // word of 4 still makes a present record with default fields, while 0 makes none and prints
    // nothing.
    const std::vector<Case> cases = {
        {"0000000a", 101, 1, 2, 1,
         "VobPlatformStatusArray_v8: <market_id=101|platform=1|platform_status=2|> "},
        {"00000008", 101, 1, 0, 1,
         "VobPlatformStatusArray_v8: <market_id=101|platform=1|platform_status=0|> "},
        {"00000006", 101, 0, 0, 1,
         "VobPlatformStatusArray_v8: <market_id=101|platform=0|platform_status=0|> "},
        {"00000004", 0, 0, 0, 1,
         "VobPlatformStatusArray_v8: <market_id=0|platform=0|platform_status=0|> "},
        {"00000000", 0, 0, 0, 0, ""},
        // A word past the body: the record is read as far as the body goes.
        {"7fffffff", 101, 1, 2, 1,
         "VobPlatformStatusArray_v8: <market_id=101|platform=1|platform_status=2|> "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length_word);
        std::string bytes = Unhex(std::string("007b98c6 0008 0000 00000000 00000022") +
                                  " 0000000000000000 00000000 00000000 00000000 00000001 " +
                                  c.length_word + " 0065 0001 0002 00000000");
        VobMsgPlatformStatePush_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The count getter returns the count word as sent, even where the record behind it is not
        // present.
        EXPECT_EQ(m.GetPlatformStatusArrayCount(), 1u);
        EXPECT_EQ(m.GetMarketId(0), c.market_id);
        EXPECT_EQ(m.GetPlatform(0), c.platform);
        EXPECT_EQ(m.GetPlatformStatus(0), c.status);
        EXPECT_EQ(m.GetPlatformStatusArrayPresentCount(), c.present);
        EXPECT_EQ(std::string(m.ToString()), std::string(kPushLabels) + c.record_text + "> ");
    }
}

// Builds a push with three ten-byte records for markets 101, 102 and 104, a body of 24 + 30 = 54
// bytes (0x36). Both arguments are eight hex digits. They replace only the count word and the
// second record's length word; the record bytes stay in place, so a test can make either word
// disagree with them.
std::string ThreeRecordPush(const char* count, const char* second_length) {
    return Unhex(std::string("007b98c6 0008 0000 00000000 00000036") +
                 " 0000000000000000 00000000 00000000 00000000 " + count +
                 " 0000000a 0065 0001 0002 " + second_length +
                 " 0066 0002 0003 0000000a 0068 0007 0004 00000000");
}

TEST(PlatformStateMessagesTest, PrintStopsAtAZeroLengthWord) {
    std::string bytes = ThreeRecordPush("00000003", "00000000");
    VobMsgPlatformStatePush_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Records are found by stepping over length words, so a zero word ends the walk. The third
    // record is intact but cannot be reached, and it reads as defaults like the second.
    EXPECT_EQ(m.GetMarketId(0), 101);
    EXPECT_EQ(m.GetMarketId(1), 0);
    EXPECT_EQ(m.GetMarketId(2), 0);
    EXPECT_EQ(m.GetPlatformStatusArrayPresentCount(), 1u);
    EXPECT_EQ(std::string(m.ToString()),
              std::string(kPushLabels) +
                  "VobPlatformStatusArray_v8: <market_id=101|platform=1|platform_status=2|> > ");
    // Begin returns the count word, 3, not the one record present. The first Next still returns
    // true although it lands on no record, so a loop has to check for an empty message as well as
    // for the result of Next.
    EXPECT_EQ(m.BeginPlatformStatusArray(), 3u);
    EXPECT_TRUE(m.NextPlatformStatusArray());
    EXPECT_EQ(m.CurrentPlatformStatusArrayMessage().size(), 0u);
    EXPECT_FALSE(m.NextPlatformStatusArray());
}

// Dispatch visits at most the records present, whatever the count word claims.
TEST(PlatformStateMessagesTest, CountsLargerThanTheBodyReadAndPrintTheRecordsPresent) {
    for (const char* count : {"00000003", "ffffffff"}) {
        SCOPED_TRACE(count);
        std::string bytes = ThreeRecordPush(count, "0000000a");
        // Only the length word shrinks, from 54 to 44. The third record's bytes are still in the
        // buffer passed in, so this shows that the body length, not the buffer size, limits the
        // records.
        StoreBE<uint32_t>(bytes.data() + 12, 0x36 - 10);  // the third record is cut off
        VobMsgPlatformStatePush_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetPlatformStatusArrayCount(), LoadBE<uint32_t>(bytes.data() + 36));
        EXPECT_EQ(m.GetPlatformStatusArrayPresentCount(), 2u);
        EXPECT_EQ(m.GetMarketId(1), 102);
        EXPECT_EQ(m.GetMarketId(2), 0);
        EXPECT_EQ(m.GetPlatform(2), 0);
        EXPECT_EQ(m.GetPlatformStatus(2), 0);
        EXPECT_STREQ(m.PlatformStatusArrayToString(2), "");
        EXPECT_EQ(std::string(m.ToString()),
                  std::string(kPushLabels) +
                      "VobPlatformStatusArray_v8: <market_id=101|platform=1|platform_status=2|> "
                      "VobPlatformStatusArray_v8: <market_id=102|platform=2|platform_status=3|> "
                      "> ");
    }
    VobMsgPlatformStatePush_v8 empty;
    EXPECT_EQ(empty.GetPlatformStatusArrayPresentCount(), 0u);
    EXPECT_EQ(empty.GetMarketId(0), 0);
}

TEST(PlatformStateMessagesTest, PushIterationGivesOneRecordPushes) {
    // The records are 101/1/2 and 102/2/2, and yeb_info is set so that the split pushes can be
    // checked for carrying the leading fields too.
    VobMsgPlatformStatePush_v8 built;
    built.SetYebInfo("y", 1);
    for (uint16_t i = 0; i < 2; ++i) {
        built.AddPlatformStatusArray();
        built.SetMarketId(i, static_cast<uint16_t>(101 + i));
        built.SetPlatform(i, static_cast<uint16_t>(i + 1));
        built.SetPlatformStatus(i, 2);
    }
    // Built by the default constructor: no group view, so nothing is found.
    EXPECT_EQ(built.BeginPlatformStatusArray(), 0u);
    EXPECT_EQ(built.CurrentPlatformStatusArrayMessage().size(), 0u);
    EXPECT_FALSE(built.NextPlatformStatusArray());

    // Wrapping the finished bytes gives a message that can be iterated. It is made after the last
    // change to built, whose buffer it is given.
    VobMsgPlatformStatePush_v8 m(built.Data(), built.Size());
    EXPECT_EQ(m.BeginPlatformStatusArray(), 2u);
    // Each record comes out as a complete push: the leading fields are repeated, the count becomes
    // 1 and the body is 24 + 1 + 10 = 35 bytes (0x23). The 79 is the "y" of yeb_info.
    EXPECT_EQ(Hex(m.CurrentPlatformStatusArrayMessage()),
              Hex(Unhex("007b98c6 0008 0000 00000000 00000023 0000000000000000 00000000"
                        " 00000000 00000001 79 00000001 0000000a 0065 0001 0002 00000000")));
    EXPECT_TRUE(m.NextPlatformStatusArray());
    std::string_view second = m.CurrentPlatformStatusArrayMessage();
    VobMsgPlatformStatePush_v8 one(second.data(), static_cast<uint32_t>(second.size()));
    EXPECT_TRUE(IsExact(one));
    EXPECT_EQ(one.GetPlatformStatusArrayCount(), 1u);
    EXPECT_EQ(one.GetMarketId(0), 102);
    EXPECT_EQ(one.GetYebInfo(), "y");
    // Stepping past the second, last record returns true once with an empty message; only the call
    // after that returns false.
    EXPECT_TRUE(m.NextPlatformStatusArray());
    EXPECT_EQ(m.CurrentPlatformStatusArrayMessage().size(), 0u);
    EXPECT_FALSE(m.NextPlatformStatusArray());

    // Without records the push is its own one-record message.
    VobMsgPlatformStatePush_v8 plain;
    // With a count of 0 the current message is the wrapped frame itself, at the same address and
    // with all its 44 bytes, so plain has to outlive the view.
    VobMsgPlatformStatePush_v8 wrapped(plain.Data(), plain.Size());
    EXPECT_EQ(wrapped.BeginPlatformStatusArray(), 0u);
    EXPECT_EQ(wrapped.CurrentPlatformStatusArrayMessage().data(), plain.Data());
    EXPECT_EQ(wrapped.CurrentPlatformStatusArrayMessage().size(), 44u);
}

}  // namespace platform_state_messages_test
}  // namespace zor::vob
