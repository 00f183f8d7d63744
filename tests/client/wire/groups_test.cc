// Groups, nested groups, fixed arrays, string growth inside records, cursors and extracts, on
// the test-only fixture messages.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/client/wire/fixture_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob::wire_test {
namespace groups_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;

// 45 bytes are the 16-byte header, a 25-byte body and the 4-byte trailer. A built message contains
// flag, so it prints the stored 0; the absent default of 255 applies when the body ends before the
// field. The empty group leaves no text at all.
TEST(GroupsTest, DefaultFixturePrintsCredentialMaskAndBuiltDefaults) {
    VobTestFixture m;
    EXPECT_EQ(m.Size(), 45u);
    EXPECT_EQ(m.Capacity(), 45u);
    EXPECT_TRUE(IsExact(m));
    EXPECT_STREQ(m.ToString(), "VobTestFixture: <seq=0|note=|after=0|password=******|flag=0|> ");

    // The twin uses the same field table, so its text differs in the name alone.
    VobTestFixtureTwin twin;
    EXPECT_EQ(twin.MsgType(), 9900002u);
    EXPECT_EQ(twin.MsgVersion(), 0);
    EXPECT_STREQ(twin.ToString(),
                 "VobTestFixtureTwin: <seq=0|note=|after=0|password=******|flag=0|> ");
}

// The mask has a fixed length and also appears for an empty password, so the text tells neither
// the length nor whether one is set.
TEST(GroupsTest, MaskingChangesTheTextNotTheBytes) {
    VobTestFixture m;
    m.SetPassword("hunter2", 7);
    std::string text = m.ToString();
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_NE(text.find("password=******|"), std::string::npos);
    EXPECT_EQ(m.GetPassword(), "hunter2");
    EXPECT_NE(Bytes(m).find("hunter2"), std::string::npos);
}

TEST(GroupsTest, AbsentDefaultAndPrintOverride) {
    VobTestFixture m;
    // The getter returns the unsigned value; the print override shows the same 32 bits as a signed
    // number.
    m.SetAfter(0xffffffffu);
    m.SetFlag(0);
    EXPECT_EQ(m.GetAfter(), 0xffffffffu);
    EXPECT_NE(std::string(m.ToString()).find("after=-1|"), std::string::npos);
    EXPECT_EQ(m.GetFlag(), 0);

    // The body ends before flag: it reads 255, not 0, and prints so.
    std::string bytes = Bytes(m);
    // flag is at offset 40, the 25th body byte. A body of 24 excludes it although the buffer still
    // holds its 0, while after, at 32 to 35, stays inside.
    StoreBE<uint32_t>(bytes.data() + 12, 24);
    VobTestFixture cut(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(cut.GetFlag(), 255);
    EXPECT_EQ(cut.GetAfter(), 0xffffffffu);
    EXPECT_NE(std::string(cut.ToString()).find("flag=255|"), std::string::npos);
}

// One outer record holding one inner record; then strings at every level grow and shrink.
TEST(GroupsTest, StringWritesKeepEveryEnclosingLengthConsistent) {
    VobTestFixture m;
    m.SetSeq(-5);
    m.AddOuter();
    // The first record needs 24 bytes beyond the exact default capacity, and the buffer grows by a
    // whole 1024. The nested record added next fits without another step.
    EXPECT_EQ(m.Capacity(), 45u + 1024u);
    m.AddInner(0);
    m.SetOuterId(0, "OUT", 3);
    m.SetOuterTail(0, -7);
    m.SetInnerCode(0, 0, 4242);
    m.SetInnerFlag(0, 0, 'Q');
    m.SetAfter(99);
    m.SetPassword("pw", 2);
    m.SetFlag(3);
    // An empty outer record is 24 bytes and an empty inner one 11, so 45 + 24 + 11 = 80.
    const uint32_t kBase = 80 + 2;  // default frame, both records, the password
    ASSERT_EQ(m.Size(), kBase);
    ASSERT_TRUE(IsExact(m));

    enum Target { kNote, kOuterText, kInnerText };
    struct Row {
        Target target;
        uint32_t length;  // requested
        uint32_t capacity;
    };
    // Growth adds as many 1024-byte steps as the new size needs. At the third row the frame needs
    // 82 + 10 + 3 + 2000 = 2095 bytes, 1026 more than 1069, so two steps are added. Storing 100000
    // later needs 102092, which takes 97 further steps, 99 in all.
    const std::vector<Row> rows = {
        {kNote, 10, 1069},
        {kInnerText, 3, 1069},
        {kOuterText, 2000, 1069 + 2048},
        {kOuterText, 2000, 1069 + 2048},         // same length: nothing moves
        {kInnerText, 100500, 1069 + 1024 * 99},  // stored as 100000
        {kInnerText, 0, 1069 + 1024 * 99},       // shrinking keeps the capacity
        {kNote, 0, 1069 + 1024 * 99},
        {kOuterText, 1, 1069 + 1024 * 99},
    };
    uint32_t lengths[3] = {0, 0, 0};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.target) + " <- " + std::to_string(row.length));
        std::string text(row.length, static_cast<char>('a' + row.target));
        // Strings are cut at 100000 bytes, so the expected size uses the stored length, not the
        // requested one.
        uint32_t stored = std::min<uint32_t>(row.length, 100000);
        switch (row.target) {
            case kNote:
                m.SetNote(text.data(), row.length);
                break;
            case kOuterText:
                m.SetOuterText(0, text.data(), row.length);
                break;
            case kInnerText:
                m.SetInnerText(0, 0, text.data(), row.length);
                break;
        }
        lengths[row.target] = stored;
        uint32_t size = kBase + lengths[0] + lengths[1] + lengths[2];
        EXPECT_EQ(m.Size(), size);
        EXPECT_EQ(m.Capacity(), row.capacity);
        // body_length leaves out the 16-byte header and the 4-byte trailer.
        EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), size - 20);
        ASSERT_TRUE(IsExact(m));

        // The records' own length words, found from the layout.
        uint32_t outer = 32 + lengths[kNote];
        uint32_t inner_length = 11 + lengths[kInnerText];
        // An outer record's length includes its nested records, so a write to the inner text has
        // to update two length words as well as body_length.
        EXPECT_EQ(LoadBE<uint32_t>(m.Data() + outer), 24 + lengths[kOuterText] + inner_length);
        EXPECT_EQ(LoadBE<uint32_t>(m.Data() + outer + 20 + lengths[kOuterText]), inner_length);

        EXPECT_EQ(m.GetNote().size(), lengths[kNote]);
        EXPECT_EQ(m.GetOuterText(0).size(), lengths[kOuterText]);
        EXPECT_EQ(m.GetInnerText(0, 0).size(), lengths[kInnerText]);
        // The fixed fields sit before, between and behind the three strings, so a tail moved by
        // the wrong amount shows in at least one of them.
        EXPECT_EQ(m.GetSeq(), -5);
        EXPECT_EQ(m.GetOuterId(0), "OUT");
        EXPECT_EQ(m.GetOuterTail(0), -7);
        EXPECT_EQ(m.GetInnerCode(0, 0), 4242);
        EXPECT_EQ(m.GetInnerFlag(0, 0), 'Q');
        EXPECT_EQ(m.GetAfter(), 99u);
        EXPECT_EQ(m.GetPassword(), "pw");
        EXPECT_EQ(m.GetFlag(), 3);
    }
}

// Fields print in table order, so nested records appear between outer_text and outer_tail. An
// outer record without nested ones goes straight from one field to the other.
TEST(GroupsTest, GroupRecordsPrintInPlaceAndByIndex) {
    VobTestFixture m;
    m.SetNote("n", 1);
    m.AddOuter();
    m.SetOuterId(0, "A", 1);
    m.AddInner(0);
    m.AddInner(0);
    m.SetInnerCode(0, 1, 7);
    m.SetInnerText(0, 1, "t", 1);
    m.AddOuter();
    m.SetOuterId(1, "B", 1);
    m.SetOuterTail(1, -1);
    EXPECT_TRUE(IsExact(m));
    // Appended records are zero bytes until their fields are set.
    EXPECT_EQ(m.GetInnerFlag(0, 0), '\0');

    m.SetInnerFlag(0, 0, 'x');
    m.SetInnerFlag(0, 1, 'y');
    EXPECT_STREQ(m.ToString(),
                 "VobTestFixture: <seq=0|note=n|VobTestOuter: <outer_id=A|outer_text=|"
                 "VobTestInner: <inner_code=0|inner_text=|inner_flag=x|> "
                 "VobTestInner: <inner_code=7|inner_text=t|inner_flag=y|> outer_tail=0|> "
                 "VobTestOuter: <outer_id=B|outer_text=|outer_tail=-1|> "
                 "after=0|password=******|flag=0|> ");
    EXPECT_STREQ(m.PrintOuter(1), "VobTestOuter: <outer_id=B|outer_text=|outer_tail=-1|> ");
    EXPECT_STREQ(m.PrintInner(0, 1), "VobTestInner: <inner_code=7|inner_text=t|inner_flag=y|> ");
    EXPECT_STREQ(m.PrintOuter(2), "");
    // Outer record 1 exists but holds no inner record, so this is empty for another reason than
    // the line above.
    EXPECT_STREQ(m.PrintInner(1, 0), "");

    // The record classes' static forms reach the same records.
    EXPECT_EQ(VobTestInner::GetInnerCode(m, 0, 1), 7);
    EXPECT_EQ(VobTestOuter::GetInnerCount(m, 0), 2u);
    EXPECT_STREQ(VobTestOuter::ToString(m, 1),
                 "VobTestOuter: <outer_id=B|outer_text=|outer_tail=-1|> ");
    // The static forms take the message first and then the same indexes. Outer record 1 lies
    // behind record 0 and its two nested records, so they have to find it by walking the group.
    VobTestOuter::SetOuterText(m, 1, "zz", 2);
    VobTestOuter::AddInner(m, 1);
    VobTestInner::SetInnerCode(m, 1, 0, 55);
    EXPECT_EQ(m.GetOuterText(1), "zz");
    EXPECT_EQ(m.GetInnerCode(1, 0), 55);
    EXPECT_TRUE(IsExact(m));
}

TEST(GroupsTest, IndexAtOrPastTheCountReadsDefaultsAndWritesNothing) {
    VobTestFlat m;
    m.AddInner();
    m.SetInnerCode(0, 3);
    const std::string before = Bytes(m);
    EXPECT_EQ(m.GetInnerCode(1), 0);
    // A character field that cannot be read gives a blank, whereas an added record that is not yet
    // set holds a zero byte.
    EXPECT_EQ(m.GetInnerFlag(1), ' ');
    EXPECT_EQ(m.GetInnerText(1), "");
    m.SetInnerCode(1, 9);
    m.SetInnerText(1, "abc", 3);
    // The largest index, for which index + 1 would wrap to 0 and could pass a bound check written
    // that way.
    m.SetInnerCode(UINT32_MAX, 9);
    EXPECT_EQ(Bytes(m), before);

    VobTestFixture f;
    f.AddOuter();
    const std::string fixture_before = Bytes(f);
    f.SetInnerCode(0, 0, 1);  // no inner record yet
    f.AddInner(1);            // no outer record 1
    EXPECT_EQ(Bytes(f), fixture_before);
    EXPECT_EQ(f.GetInnerCount(1), 0u);
}

// Each extract is a complete message with the fields around the group and just the current record.
// The frame without records is 32 bytes here: 30 when empty plus the 2 of "hi". The extracts are
// therefore 43, 46 and 43 bytes, the middle one larger by the 3 bytes of "xyz".
TEST(GroupsTest, FlatCursorWalksRecordsAndExtractsOneRecordMessages) {
    VobTestFlat built;
    built.SetNote("hi", 2);
    for (uint16_t code : {1, 2, 3}) {
        built.AddInner();
        built.SetInnerCode(code - 1, code);
    }
    built.SetInnerText(1, "xyz", 3);
    built.SetTail(77);
    ASSERT_EQ(built.Size(), 32u + 11 + 14 + 11);
    VobTestFlat m(built.Data(), built.Size());

    EXPECT_EQ(m.CursorBegin(), 3u);
    const uint32_t sizes[] = {32 + 11, 32 + 14, 32 + 11};
    for (uint16_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        std::string_view one = m.ExtractCurrentRecord();
        ASSERT_EQ(one.size(), sizes[k]);
        EXPECT_EQ(m.LastExtractLength(), sizes[k]);
        VobTestFlat e(one.data(), static_cast<uint32_t>(one.size()));
        EXPECT_TRUE(IsExact(e));
        EXPECT_EQ(e.GetInnerCount(), 1u);
        EXPECT_EQ(e.GetInnerCode(0), k + 1);
        EXPECT_EQ(e.GetInnerText(0), k == 1 ? "xyz" : "");
        EXPECT_EQ(e.GetNote(), "hi");
        EXPECT_EQ(e.GetTail(), 77);
        // True means that the cursor moved, not that a record is there. After the third step the
        // extract below is empty, and that is how a caller notices the end.
        EXPECT_TRUE(m.CursorNext());  // the third step moves past the last record
    }
    EXPECT_EQ(m.ExtractCurrentRecord().size(), 0u);
    EXPECT_EQ(m.LastExtractLength(), 0u);
    EXPECT_FALSE(m.CursorNext());
    EXPECT_EQ(Bytes(m), Bytes(built));  // the message itself is never changed

    // An empty group: the extract is the whole message.
    VobTestFlat empty;
    EXPECT_EQ(empty.CursorBegin(), 0u);
    EXPECT_FALSE(empty.CursorNext());
    std::string_view whole = empty.ExtractCurrentRecord();
    // With no records there is nothing to reduce, so the view points into the message's own
    // buffer.
    EXPECT_EQ(whole.data(), empty.Data());
    EXPECT_EQ(whole.size(), empty.Size());
}

// A row is one nested record together with its outer record. Two outer records holding 2 and 1
// nested ones give three rows, and the codes 10, 11 and 20 name the outer record in the tens and
// the nested one in the units.
TEST(GroupsTest, NestedCursorWalksRowsAndExtractsBothLevelsReduced) {
    VobTestFixture built;
    built.SetAfter(5);
    const std::vector<uint32_t> inner_counts = {2, 1};
    for (uint32_t i = 0; i < inner_counts.size(); ++i) {
        built.AddOuter();
        built.SetOuterId(i, i == 0 ? "first" : "second", i == 0 ? 5 : 6);
        built.SetOuterTail(i, static_cast<int32_t>(100 + i));
        for (uint32_t j = 0; j < inner_counts[i]; ++j) {
            built.AddInner(i);
            built.SetInnerCode(i, j, static_cast<uint16_t>(10 * (i + 1) + j));
        }
    }
    ASSERT_EQ(built.Size(), 45u + 2 * 24 + 3 * 11);
    VobTestFixture m(built.Data(), built.Size());

    EXPECT_EQ(m.CursorBegin(), 2u);  // the first record's nested count
    struct Row {
        uint16_t code;
        const char* outer_id;
        int32_t tail;
    };
    const Row rows[] = {{10, "first", 100}, {11, "first", 100}, {20, "second", 101}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        std::string_view one = m.ExtractCurrentRecord();
        // The extract keeps one record at each level: 45 + 24 + 11 = 80. Both counts become 1 and
        // the outer record's length has to shrink too; for the first two rows it goes from 46 to
        // 35.
        ASSERT_EQ(one.size(), 45u + 24 + 11);
        VobTestFixture e(one.data(), static_cast<uint32_t>(one.size()));
        EXPECT_TRUE(IsExact(e));
        EXPECT_EQ(LoadBE<uint32_t>(one.data() + 12), 60u);
        EXPECT_EQ(e.GetOuterCount(), 1u);
        EXPECT_EQ(e.GetInnerCount(0), 1u);
        EXPECT_EQ(e.GetInnerCode(0, 0), row.code);
        EXPECT_EQ(e.GetOuterId(0), row.outer_id);
        EXPECT_EQ(e.GetOuterTail(0), row.tail);
        EXPECT_EQ(e.GetAfter(), 5u);
        // The same call steps to the next nested record or, after the last one, to the next outer
        // record's first.
        EXPECT_TRUE(m.CursorNext());
    }
    EXPECT_EQ(m.ExtractCurrentRecord().size(), 0u);
    EXPECT_FALSE(m.CursorNext());
}

// A record length below 4 ends the group: the cursor cannot stall on it, nothing after it
// is read from inside it, and the fields behind the group read as defaults.
TEST(GroupsTest, RecordLengthBelowFourEndsTheGroup) {
    for (const char* bad : {"00000000", "00000002", "00000003"}) {
        SCOPED_TRACE(bad);
        std::string bytes =
            Unhex(std::string("00970fe4 0008 0000 00000000 00000019") +
                  " 00000000 00000003 0000000b 0007 00000000 5a " + bad + " 0005 00000000");
        VobTestFlat m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The count getter returns the number on the wire, although one record can be read.
        EXPECT_EQ(m.GetInnerCount(), 3u);
        EXPECT_EQ(m.GetInnerCode(0), 7);
        EXPECT_EQ(m.GetInnerFlag(0), 'Z');
        EXPECT_EQ(m.GetInnerCode(1), 0);
        EXPECT_EQ(m.GetInnerFlag(2), ' ');
        // The frame does hold 5 for tail, but the end of the group cannot be found past the broken
        // record, so the field reads as absent.
        EXPECT_EQ(m.GetTail(), 0);
        EXPECT_STREQ(m.ToString(),
                     "VobTestFlat: <note=|VobTestInner: <inner_code=7|inner_text=|inner_flag=Z|> "
                     "tail=0|> ");
        EXPECT_EQ(m.CursorBegin(), 3u);
        // Header, empty note, count, the 11-byte record and the trailer: tail's two bytes are not
        // carried over.
        EXPECT_EQ(m.ExtractCurrentRecord().size(), 16u + 4 + 4 + 11 + 4);
        // The step off the last readable record still returns true, as it does in an intact group;
        // the next one returns false although the count says 3.
        EXPECT_TRUE(m.CursorNext());
        EXPECT_EQ(m.ExtractCurrentRecord().size(), 0u);
        EXPECT_FALSE(m.CursorNext());
    }
}

// The record claims 4096 bytes, but 12 are left in the body: length word, code, text length and
// "AB". Those fields read normally; flag, the second record and tail lie past the end and give
// defaults.
TEST(GroupsTest, RecordLongerThanTheBodyIsReadOnlyInsideIt) {
    std::string bytes = Unhex(
        "00970fe4 0008 0000 00000000 00000014"
        " 00000000 00000002 00001000 0007 00000002 4142 00000000");
    VobTestFlat m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetInnerCode(0), 7);
    EXPECT_EQ(m.GetInnerText(0), "AB");
    EXPECT_EQ(m.GetInnerFlag(0), ' ');
    EXPECT_EQ(m.GetInnerCode(1), 0);
    EXPECT_EQ(m.GetTail(), 0);
    EXPECT_EQ(m.CursorBegin(), 2u);
    // The extract takes the 12 bytes that are present, not the claimed 4096, so it comes out at
    // the size of the input, 40 bytes.
    EXPECT_EQ(m.ExtractCurrentRecord().size(), bytes.size());
}

// Array records have no length words; a record's size follows from its nested count. A customer
// takes 20 bytes plus 4 for each code, so with two codes in the first the second starts at 21 + 28
// = 49.
TEST(GroupsTest, FixedArraysOfRecordsWithNestedArrays) {
    VobTestArrayFixture m;
    EXPECT_EQ(m.Size(), 25u);
    m.AddCust();
    m.AddCust();
    EXPECT_EQ(m.GetCustId(0), std::string(16, '\0'));  // zero bytes until set
    m.SetCustId(0, "C1-and-more-than-16", 19);
    m.SetCustId(1, "C2", 2);
    m.AddCode(0);
    m.AddCode(0);  // moves the second record 4 bytes further
    m.SetFuncCode(0, 0, 1);
    m.SetFuncCode(0, 1, 2);
    m.SetIsLastOne(1);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 53u);
    EXPECT_EQ(std::string(m.Data() + 49, 16), "C2" + std::string(14, ' '));
    EXPECT_EQ(m.GetCustId(0), "C1-and-more-than");
    EXPECT_EQ(m.GetCustId(1), "C2");
    EXPECT_EQ(m.GetCodeCount(0), 2u);
    EXPECT_EQ(m.GetCodeCount(1), 0u);
    EXPECT_EQ(m.GetFuncCode(0, 1), 2u);
    EXPECT_EQ(m.GetFuncCode(0, 2), 0u);
    EXPECT_EQ(m.GetFuncCode(2, 0), 0u);
    EXPECT_TRUE(IsExact(m));
    EXPECT_STREQ(m.ToString(),
                 "VobTestArrayFixture: <is_last_one=1|VobTestCust: <cust_id=C1-and-more-than|"
                 "VobTestCode: <func_code=1|> VobTestCode: <func_code=2|> > "
                 "VobTestCust: <cust_id=C2|> > ");
    EXPECT_STREQ(m.PrintCode(0, 1), "VobTestCode: <func_code=2|> ");

    // A count of 1000 over one record's bytes prints and reads one record.
    std::string bytes = Unhex(
        "00970fe3 0000 0000 00000000 00000019 00 000003e8"
        " 4331202020202020 2020202020202020 00000000 00000000");
    VobTestArrayFixture wrapped(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The claimed count is returned as it stands, while reading and printing stop with the 25-byte
    // body.
    EXPECT_EQ(wrapped.GetCustCount(), 1000u);
    EXPECT_EQ(wrapped.GetCustId(0), "C1");
    EXPECT_EQ(wrapped.GetCustId(1), "");
    EXPECT_STREQ(wrapped.ToString(),
                 "VobTestArrayFixture: <is_last_one=0|VobTestCust: <cust_id=C1|> > ");
}

// A record accessor lifted into the message by a name that two groups share is ambiguous;
// the record classes' accessors reach each group.
template <class M, class = void>
struct LiftsMarketId : std::false_type {};
// This form is chosen when a call of GetMarketId with one index compiles for the message. An
// ambiguous name fails inside the template argument, which selects the false form instead of
// stopping the build.
template <class M>
struct LiftsMarketId<M, std::void_t<decltype(std::declval<const M&>().GetMarketId(0u))>>
    : std::true_type {};
// Checked at compile time. The message's own GetMarketId takes no index and stays usable, as the
// test below shows.
static_assert(!LiftsMarketId<VobTestTwoGroups>::value);

// market_id comes before account_id in the left records and after it in the right ones, so an
// accessor that used the other group's layout would hit the wrong bytes. The message's own fields
// of the same names stand on either side of the groups.
TEST(GroupsTest, TwoGroupsSharingFieldNamesKeepTheirRecordsApart) {
    VobTestTwoGroups m;
    m.SetAccountId("MSG", 3);
    m.SetMarketId(104);
    m.AddLeft();
    m.AddLeft();
    m.AddRight();
    VobTestLeft::SetMarketId(m, 0, 101);
    VobTestLeft::SetMarketId(m, 1, 102);
    VobTestLeft::SetAccountId(m, 1, "L1", 2);
    m.SetLeftOnly(1, 7);  // a name only one group holds is lifted as usual
    VobTestRight::SetAccountId(m, 0, "R0", 2);
    m.SetRightNote(0, "hi", 2);
    VobTestRight::SetMarketId(m, 0, 103);

    // A left record is 19 bytes (0x13) and the right one 24 (0x18) with its 2-byte note, so the
    // body is 12 + 4 + 38 + 4 + 24 + 2 = 84, or 0x54. Left 0 never had its account_id set and
    // holds blanks, not the zero bytes that added records have in the other fixtures.
    const std::string golden = Unhex(
        "00970fe5 0008 0000 00000000 00000054"
        " 4d5347202020202020202020"                              // account_id
        " 00000002"                                              // left count
        " 00000013 0065 202020202020202020202020 00"             // left 0
        " 00000013 0066 4c3120202020202020202020 07"             // left 1
        " 00000001"                                              // right count
        " 00000018 523020202020202020202020 00000002 6869 0067"  // right 0
        " 0068 00000000");                                       // market_id, trailer
    EXPECT_EQ(Hex(Bytes(m)), Hex(golden));
    EXPECT_TRUE(IsExact(m));

    // Reading starts from the hand-written bytes, not from the message built above, so a mistake
    // shared by writer and reader cannot cancel out.
    VobTestTwoGroups got(golden.data(), static_cast<uint32_t>(golden.size()));
    EXPECT_EQ(got.GetMarketId(), 104);
    EXPECT_EQ(got.GetAccountId(), "MSG");
    EXPECT_EQ(VobTestLeft::GetMarketId(got, 0), 101);
    EXPECT_EQ(VobTestLeft::GetMarketId(got, 1), 102);
    EXPECT_EQ(VobTestLeft::GetAccountId(got, 1), "L1");
    EXPECT_EQ(got.GetLeftOnly(1), 7);
    EXPECT_EQ(VobTestRight::GetMarketId(got, 0), 103);
    EXPECT_EQ(VobTestRight::GetAccountId(got, 0), "R0");
    // The left group has a record 1 but the right group does not; each group is checked against
    // its own count.
    EXPECT_EQ(VobTestRight::GetMarketId(got, 1), 0);
    EXPECT_STREQ(got.ToString(),
                 "VobTestTwoGroups: <account_id=MSG|"
                 "VobTestLeft: <market_id=101|account_id=|left_only=0|> "
                 "VobTestLeft: <market_id=102|account_id=L1|left_only=7|> "
                 "VobTestRight: <account_id=R0|right_note=hi|market_id=103|> market_id=104|> ");
    EXPECT_STREQ(got.PrintRight(0), "VobTestRight: <account_id=R0|right_note=hi|market_id=103|> ");
}

}  // namespace groups_test
}  // namespace zor::vob::wire_test
