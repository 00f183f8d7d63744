// Session and business sync messages: golden frames, record layouts, presence rules, printing
// of short bodies, iteration and one-record messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/sync_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace sync_messages_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;

TEST(SyncMessagesTest, DefaultAndRestartModeSyncMatchTheirImages) {
    // Without records the body is just the 4-byte record count, so the frame is 16 + 4 + 4 = 24
    // bytes.
    VobMsgSync m;
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("00000005 0000 0000 00000000 00000004 00000000 00000000")));
    EXPECT_EQ(m.Capacity(), 24u);
    EXPECT_EQ(m.MsgType(), 5u);
    EXPECT_EQ(m.MsgVersion(), 0);
    EXPECT_EQ(m.GetNoPartitionArrayCount(), 0u);
    EXPECT_STREQ(m.ToString(), "VobMsgSync: <> ");

    // Restart mode: one record, partition 0 and index -1.
    m.AddNoPartitionArray();
    // Setters write only to records that exist, so the record has to be added before its fields
    // are set.
    m.SetPartition(0, 0);
    m.SetIndex(0, -1);
    // One record adds a byte for the partition and four for the index, which takes the body from 4
    // to 9. An index of -1 appears as ffffffff.
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Unhex("00000005 0000 0000 00000000 00000009 00000001 00 ffffffff 00000000")));
    // The 29 bytes now needed exceed the first 24, so the buffer grows by one step of 1024.
    EXPECT_EQ(m.Capacity(), 1048u);
    EXPECT_EQ(m.GetIndex(0), -1);
    EXPECT_STREQ(m.NoPartitionArrayToString(0), "VobNoPartitionArray: <partition=0|index=-1|> ");
    // A record number at or past the count prints as an empty string, not as a record of zeros.
    EXPECT_STREQ(m.NoPartitionArrayToString(1), "");
    EXPECT_STREQ(m.ToString(), "VobMsgSync: <VobNoPartitionArray: <partition=0|index=-1|> > ");
}

TEST(SyncMessagesTest, RecordsArePackedFiveBytesApartAndZeroUntilSet) {
    VobMsgSync m;
    for (uint32_t i = 0; i < 3; ++i) m.AddNoPartitionArray();
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 19u);
    EXPECT_EQ(m.GetNoPartitionArrayCount(), 3u);
    // The bytes are checked before any setter runs, to show that adding a record clears it and
    // leaves no old buffer content in it.
    EXPECT_EQ(Hex(std::string_view(m.Data() + 20, 15)), Hex(std::string(15, '\0')));
    for (uint32_t i = 0; i < 3; ++i) {
        // 200 and up do not fit a signed char, so this also shows that the partition is unsigned.
        // The direct read of the frame further down needs its cast for the same reason.
        m.SetPartition(i, static_cast<uint8_t>(200 + i));
        m.SetIndex(i, static_cast<int32_t>(0x01020300 + i));
    }
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<uint8_t>(m.Data()[20 + 5 * i]), 200 + i);
        // Records follow each other without padding. The index of record i is at 21 + 5 * i,
        // mostly not on a 4-byte boundary, so it has to be read byte by byte and not through an
        // int pointer.
        EXPECT_EQ(LoadBE<int32_t>(m.Data() + 21 + 5 * i), static_cast<int32_t>(0x01020300 + i));
        EXPECT_EQ(m.GetPartition(i), 200 + i);
    }
    EXPECT_TRUE(IsExact(m));
    // Three records are numbered 0 to 2, so number 3 is the first one outside and reads as zero.
    EXPECT_EQ(m.GetPartition(3), 0);
    EXPECT_EQ(m.GetIndex(3), 0);
    // A record number at the count writes nothing.
    const std::string before = Bytes(m);
    m.SetIndex(3, 7);
    m.SetPartition(3, 7);
    EXPECT_EQ(Bytes(m), before);
}

// Record 1 of a two-record sync with the body cut inside it: the partition needs one byte of
// the record, the index all five.
TEST(SyncMessagesTest, PartitionNeedsOneByteOfItsRecordAndIndexAllFive) {
    VobMsgSync built;
    for (uint32_t i = 0; i < 2; ++i) {
        built.AddNoPartitionArray();
        built.SetPartition(i, static_cast<uint8_t>(i + 1));
        // i is unsigned, so -100 - i wraps around in 32 bits and the cast turns it back into a
        // negative number: -100 for the first record and -101 for the second.
        built.SetIndex(i, static_cast<int32_t>(-100 - i));
    }
    struct Case {
        uint32_t record_bytes;  // of record 1 inside the body
        uint8_t partition;
        int32_t index;
        const char* record_text;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, ""},
        {1, 2, 0, "VobNoPartitionArray: <partition=2|index=0|> "},
        {4, 2, 0, "VobNoPartitionArray: <partition=2|index=0|> "},
        {5, 2, -101, "VobNoPartitionArray: <partition=2|index=-101|> "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record_bytes);
        std::string bytes = Bytes(built);
        // The body is the 4-byte count, the 5 bytes of record 0 and the chosen part of record 1.
        // The buffer itself keeps all its bytes, so the announced length alone decides what can be
        // read.
        StoreBE<uint32_t>(bytes.data() + 12, 4 + 5 + c.record_bytes);
        VobMsgSync m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // The count is returned as it stands in the frame, even if the body has no room for that
        // many records.
        EXPECT_EQ(m.GetNoPartitionArrayCount(), 2u);
        EXPECT_EQ(m.GetPartition(0), 1);
        EXPECT_EQ(m.GetIndex(0), -100);
        EXPECT_EQ(m.GetPartition(1), c.partition);
        EXPECT_EQ(m.GetIndex(1), c.index);
        // A record prints as soon as one of its bytes is inside the body, with 0 for an index that
        // is cut off. With no byte inside, it does not print at all.
        EXPECT_STREQ(m.NoPartitionArrayToString(1), c.record_text);
        EXPECT_EQ(std::string(m.ToString()), std::string("VobMsgSync: <VobNoPartitionArray: "
                                                         "<partition=1|index=-100|> ") +
                                                 c.record_text + "> ");
    }
}

TEST(SyncMessagesTest, CountLargerThanTheBodyPrintsOnlyTheRecordsPresent) {
    // The count word 000003e8 claims 1000 records, but a body of 14 bytes has room for only two: 4
    // + 2 * 5.
    std::string bytes =
        Unhex("00000005 0000 0000 00000000 0000000e 000003e8 03 00000007 04 fffffffe 00000000");
    VobMsgSync m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetNoPartitionArrayCount(), 1000u);
    EXPECT_EQ(m.GetIndex(1), -2);
    EXPECT_EQ(m.GetPartition(2), 0);
    EXPECT_EQ(m.GetIndex(999), 0);
    EXPECT_STREQ(m.NoPartitionArrayToString(2), "");
    // Printing must stop at this number and not at the count from the frame. Otherwise a short
    // frame with a large count would produce a very long text.
    EXPECT_EQ(m.PresentRecordCount<VobMsgSync::Layout::k_VobNoPartitionArray>(), 2u);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgSync: <VobNoPartitionArray: <partition=3|index=7|> "
                 "VobNoPartitionArray: <partition=4|index=-2|> > ");
}

TEST(SyncMessagesTest, BizDefaultFrameAndAddedRecord) {
    VobMsgSyncBiz_v8 m;
    // The body is 8 bytes of client_seq_id, a 4-byte record count and the 4-byte length word of an
    // empty yeb_info, 16 in all.
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("007a120b 0008 0000 00000000 00000010 0000000000000000"
                                       " 00000000 00000000 00000000")));
    EXPECT_STREQ(m.ToString(), "VobMsgSyncBiz_v8: <client_seq_id=0|yeb_info=|> ");

    m.SetClientSeqId(-3);
    m.SetYebInfo("yb", 2);
    // The record goes in front of yeb_info, which is already set, so its length word and text have
    // to move back by 9 bytes. The body becomes 8 + 4 + 9 + 4 + 2 = 27.
    m.AddNoPartitionArrayBiz();
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 27u);
    EXPECT_EQ(m.GetNoPartitionArrayBizCount(), 1u);
    // The records of this message begin with a length word that counts itself: 4 + 1 + 4 = 9.
    // Adding a record writes that word and leaves the partition and index at zero.
    EXPECT_EQ(Hex(std::string_view(m.Data() + 28, 9)), "00 00 00 09 00 00 00 00 00");
    EXPECT_EQ(m.GetPartition(0), 0);
    EXPECT_EQ(m.GetIndex(0), 0);
    m.SetPartition(0, 255);
    m.SetIndex(0, -1);
    EXPECT_TRUE(IsExact(m));
    EXPECT_EQ(m.GetYebInfo(), "yb");
    EXPECT_STREQ(m.NoPartitionArrayBizToString(0),
                 "VobNoPartitionArrayBiz_v8: <partition=255|index=-1|> ");
    EXPECT_STREQ(m.NoPartitionArrayBizToString(1), "");
    EXPECT_STREQ(m.ToString(),
                 "VobMsgSyncBiz_v8: <client_seq_id=-3|VobNoPartitionArrayBiz_v8: "
                 "<partition=255|index=-1|> yeb_info=yb|> ");
}

// One record behind client_seq_id, with the length word under test; the body holds nine
// record bytes whatever the word says.
TEST(SyncMessagesTest, BizRecordFieldsNeedTheirLengthWordToCoverThem) {
    struct Case {
        const char* length_word;
        uint8_t partition;
        int32_t index;
        const char* text;  // the whole message's print text
    };
    // The word counts its own 4 bytes, so the partition needs at least 5 and the index all 9. At 8
    // the index lacks one byte and reads as 0, although its bytes are in the body. At 4 no field
    // is covered, yet the record still prints with zeros.
    const std::vector<Case> cases = {
        {"00000009", 7, -2,
         "VobMsgSyncBiz_v8: <client_seq_id=1|VobNoPartitionArrayBiz_v8: "
         "<partition=7|index=-2|> yeb_info=|> "},
        {"00000008", 7, 0,
         "VobMsgSyncBiz_v8: <client_seq_id=1|VobNoPartitionArrayBiz_v8: "
         "<partition=7|index=0|> yeb_info=|> "},
        {"00000005", 7, 0,
         "VobMsgSyncBiz_v8: <client_seq_id=1|VobNoPartitionArrayBiz_v8: "
         "<partition=7|index=0|> yeb_info=|> "},
        {"00000004", 0, 0,
         "VobMsgSyncBiz_v8: <client_seq_id=1|VobNoPartitionArrayBiz_v8: "
         "<partition=0|index=0|> yeb_info=|> "},
        // A zero length word ends the group: nothing of it prints, and nothing behind it reads.
        {"00000000", 0, 0, "VobMsgSyncBiz_v8: <client_seq_id=1|yeb_info=|> "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length_word);
        std::string bytes =
            Unhex(std::string("007a120b 0008 0000 00000000 00000015") +
                  " 0000000000000001 00000001 " + c.length_word + " 07 fffffffe 00000000");
        VobMsgSyncBiz_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetClientSeqId(), 1);
        // The count stays 1 even where the length word is zero, so a caller cannot take it as the
        // number of readable records.
        EXPECT_EQ(m.GetNoPartitionArrayBizCount(), 1u);
        EXPECT_EQ(m.GetPartition(0), c.partition);
        EXPECT_EQ(m.GetIndex(0), c.index);
        EXPECT_STREQ(m.ToString(), c.text);
    }
}

TEST(SyncMessagesTest, BizCountLargerThanTheBodyPrintsTheRecordsPresent) {
    // The body of 30 bytes holds client_seq_id, the count and two records of 9 bytes, while the
    // count claims 1000.
    std::string bytes = Unhex(
        "007a120b 0008 0000 00000000 0000001e 0000000000000002 000003e8"
        " 00000009 01 00000064 00000009 02 000000c8 00000000");
    VobMsgSyncBiz_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetNoPartitionArrayBizCount(), 1000u);
    EXPECT_EQ(m.GetIndex(1), 200);
    EXPECT_EQ(m.GetIndex(2), 0);
    // yeb_info lies behind the last claimed record. As the body ends long before that, its
    // position cannot be reached and it reads as empty.
    EXPECT_EQ(m.GetYebInfo(), "");
    EXPECT_STREQ(m.ToString(),
                 "VobMsgSyncBiz_v8: <client_seq_id=2|"
                 "VobNoPartitionArrayBiz_v8: <partition=1|index=100|> "
                 "VobNoPartitionArrayBiz_v8: <partition=2|index=200|> yeb_info=|> ");
}

// Shared starting point for the iteration tests: partitions 1 and 2 with indexes 100 and 200, then
// yeb_info "yb". The frame is 16 + 8 + 4 + 2 * 9 + 6 + 4 = 56 bytes.
void FillTwoRecords(VobMsgSyncBiz_v8& built) {
    built.SetClientSeqId(5);
    for (uint32_t i = 0; i < 2; ++i) {
        built.AddNoPartitionArrayBiz();
        built.SetPartition(i, static_cast<uint8_t>(i + 1));
        built.SetIndex(i, static_cast<int32_t>(100 * (i + 1)));
    }
    built.SetYebInfo("yb", 2);
}

TEST(SyncMessagesTest, BizIterationGivesOneRecordMessagesThenEnds) {
    VobMsgSyncBiz_v8 built;
    FillTwoRecords(built);
    ASSERT_EQ(built.Size(), 56u);
    // The walk runs on a message made over the bytes, because one filled through the default
    // constructor has no group view, as the next test shows.
    VobMsgSyncBiz_v8 m(built.Data(), built.Size());

    EXPECT_EQ(m.BeginNoPartitionArrayBiz(), 2u);
    // Each image repeats the fields around the group, here client_seq_id and yeb_info, and sets
    // the count to 1. The body is therefore 36 - 9 = 27 bytes.
    const char* kImages[] = {
        "007a120b 0008 0000 00000000 0000001b 0000000000000005 00000001"
        " 00000009 01 00000064 00000002 7962 00000000",
        "007a120b 0008 0000 00000000 0000001b 0000000000000005 00000001"
        " 00000009 02 000000c8 00000002 7962 00000000",
    };
    for (const char* image : kImages) {
        SCOPED_TRACE(image);
        std::string_view one = m.CurrentNoPartitionArrayBizMessage();
        EXPECT_EQ(Hex(one), Hex(Unhex(image)));
        EXPECT_EQ(LoadBE<uint32_t>(one.data() + 12), LoadBE<uint32_t>(m.Data() + 12) - 9);
        // The step past the second and last record still returns true. Only a further call returns
        // false, so a caller has to look at the size of the current message to notice the end.
        EXPECT_TRUE(m.NextNoPartitionArrayBiz());
    }
    // Past the last record: no record is current.
    EXPECT_EQ(m.CurrentNoPartitionArrayBizMessage().size(), 0u);
    EXPECT_FALSE(m.NextNoPartitionArrayBiz());
    EXPECT_EQ(m.CurrentNoPartitionArrayBizMessage().size(), 0u);

    // Beginning again restarts the walk.
    EXPECT_EQ(m.BeginNoPartitionArrayBiz(), 2u);
    // 56 bytes less the one record that is left out.
    EXPECT_EQ(m.CurrentNoPartitionArrayBizMessage().size(), 47u);
}

TEST(SyncMessagesTest, BizBuiltByTheDefaultConstructorHasNoGroupView) {
    VobMsgSyncBiz_v8 built;
    FillTwoRecords(built);
    // The message does hold two records here, so 0 means that no group view was set up and not
    // that the group is empty.
    EXPECT_EQ(built.BeginNoPartitionArrayBiz(), 0u);
    EXPECT_EQ(built.CurrentNoPartitionArrayBizMessage().size(), 0u);
    EXPECT_FALSE(built.NextNoPartitionArrayBiz());

    // A copy sets up its own view over its own bytes.
    VobMsgSyncBiz_v8 copy(built);
    EXPECT_EQ(copy.BeginNoPartitionArrayBiz(), 2u);
    EXPECT_EQ(copy.CurrentNoPartitionArrayBizMessage().size(), 47u);
    EXPECT_TRUE(copy.NextNoPartitionArrayBiz());
    std::string_view second = copy.CurrentNoPartitionArrayBizMessage();
    // The one-record message is a complete frame, so it can be wrapped and read like any other.
    // The second record has number 0 in it.
    VobMsgSyncBiz_v8 one(second.data(), static_cast<uint32_t>(second.size()));
    EXPECT_EQ(one.GetIndex(0), 200);
    EXPECT_EQ(one.GetYebInfo(), "yb");
}

TEST(SyncMessagesTest, BizWithoutRecordsIsItsOwnOneRecordMessage) {
    VobMsgSyncBiz_v8 built;
    built.SetClientSeqId(9);
    VobMsgSyncBiz_v8 m(built.Data(), built.Size());
    EXPECT_EQ(m.BeginNoPartitionArrayBiz(), 0u);
    // With an empty group the message has nothing to split, so the current message is the whole
    // frame at its own address, not a copy. Begin returns 0 here just as it does without a group
    // view, but there the current message is empty.
    std::string_view whole = m.CurrentNoPartitionArrayBizMessage();
    EXPECT_EQ(whole.data(), m.Data());
    EXPECT_EQ(whole.size(), 36u);
    EXPECT_FALSE(m.NextNoPartitionArrayBiz());
}

// A one-record message longer than the first scratch block still comes out whole.
TEST(SyncMessagesTest, BizOneRecordMessageLargerThanTheScratchBlock) {
    VobMsgSyncBiz_v8 built;
    FillTwoRecords(built);
    // The new text replaces "yb", so the frame has 56 - 2 + 3000 = 3054 bytes and each one-record
    // message 3045.
    const std::string yeb(3000, 'y');
    built.SetYebInfo(yeb.data(), static_cast<uint32_t>(yeb.size()));
    VobMsgSyncBiz_v8 m(built.Data(), built.Size());
    ASSERT_EQ(m.BeginNoPartitionArrayBiz(), 2u);
    // This moves on without fetching the first record, so the message built next is for the second
    // one, with partition 2.
    ASSERT_TRUE(m.NextNoPartitionArrayBiz());
    std::string_view one = m.CurrentNoPartitionArrayBizMessage();
    ASSERT_EQ(one.size(), built.Size() - 9);
    VobMsgSyncBiz_v8 e(one.data(), static_cast<uint32_t>(one.size()));
    EXPECT_TRUE(IsExact(e));
    EXPECT_EQ(e.GetPartition(0), 2);
    EXPECT_EQ(e.GetYebInfo(), yeb);
}

TEST(SyncMessagesTest, FinishDefaultFrameAndFieldsBehindTheReason) {
    VobMsgSyncBizFinish_v8 m;
    // The body is a 2-byte reason code, the length word of an empty reason, 8 bytes of
    // client_seq_id and the length word of an empty yeb_info: 18 in all.
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("007a120c 0008 0000 00000000 00000012 0000 00000000"
                                       " 0000000000000000 00000000 00000000")));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgSyncBizFinish_v8: <reason_code=0|reason_message=|client_seq_id=0|"
                 "yeb_info=|> ");

    m.SetReasonMessage("fails", 5);
    m.SetClientSeqId(0x0102030405060708);
    m.SetYebInfo("yi", 2);
    m.SetReasonCode(65535);
    // The reason text starts at 22 and takes 5 bytes, which puts client_seq_id at 27, the yeb_info
    // length word at 35 and its text at 39.
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 27), 0x0102030405060708);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 35), 2u);
    EXPECT_EQ(std::string(m.Data() + 39, 2), "yi");
    EXPECT_TRUE(IsExact(m));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgSyncBizFinish_v8: <reason_code=65535|reason_message=fails|"
                 "client_seq_id=72623859790382856|yeb_info=yi|> ");

    // A reason length word of 100001 reads as empty and defaults everything behind it.
    std::string bytes = Bytes(m);
    StoreBE<uint32_t>(bytes.data() + 18, 100001);
    VobMsgSyncBizFinish_v8 bad(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The reason code lies in front of the bad length word and still reads. The fields behind the
    // text are found by adding up lengths, so without a valid one they have no position and fall
    // back to their defaults.
    EXPECT_EQ(bad.GetReasonCode(), 65535);
    EXPECT_EQ(bad.GetReasonMessage(), "");
    EXPECT_EQ(bad.GetClientSeqId(), 0);
    EXPECT_EQ(bad.GetYebInfo(), "");
    EXPECT_STREQ(bad.ToString(),
                 "VobMsgSyncBizFinish_v8: <reason_code=65535|reason_message=|client_seq_id=0|"
                 "yeb_info=|> ");
}

}  // namespace sync_messages_test
}  // namespace zor::vob
