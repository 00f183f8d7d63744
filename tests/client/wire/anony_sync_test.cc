// Anonymous sync: the fixed array of partition records read from received bytes (signed
// index, partial records, indexes past the count) and a sync finish cut short.

#include <gtest/gtest.h>

#include <string>

#include "client/wire/anony_sync_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace anony_sync_test {

using zor_test::Unhex;

// Checks what the getters and the print text return when a frame's bytes do not match the counts
// and lengths it claims. Hex frames go through Unhex into the data-and-size constructor, while one
// message is built with setters to test indexes past its count. A partition record is five bytes,
// one of partition and four of signed index, so a record's place follows from its number alone. A
// field that does not fit whole inside the body reads as zero or as empty text.
TEST(AnonySyncTest, PartitionRecordsReadFromReceivedBytes) {
    struct Row {
        const char* name;
        const char* hex;  // whole frame
        uint32_t count;
        uint8_t partition0;
        int32_t index0;
        const char* yeb_info;
        const char* text;
    };
    // In the last row body_length is 0x19, or 25: 12 bytes of client_seq_id and count, two whole
    // records, then three bytes. The third record so has its partition (0x61, 97) but only two
    // index bytes, and reads index 0 although more bytes follow the body. Printing ends there, not
    // at record 1000.
    const Row rows[] = {
        {"all-ones index reads -1",
         "0000001e 0000 0000 00000000 00000015 0000000000000000 00000001 03 ffffffff 00000000"
         " 00000000",
         1, 3, -1, "",
         "VobMsgAnonySync: <client_seq_id=0|VobNoPartitionArray: <partition=3|index=-1|> "
         "yeb_info=|> "},
        {"body ends one byte into the record: partition only",
         "0000001e 0000 0000 00000000 0000000d 0000000000000000 00000001 07", 1, 7, 0, "",
         "VobMsgAnonySync: <client_seq_id=0|VobNoPartitionArray: <partition=7|index=0|> "
         "yeb_info=|> "},
        {"body ends one byte short of the index",
         "0000001e 0000 0000 00000000 00000010 0000000000000000 00000001 07 000000", 1, 7, 0, "",
         "VobMsgAnonySync: <client_seq_id=0|VobNoPartitionArray: <partition=7|index=0|> "
         "yeb_info=|> "},
        {"count beyond the records present",
         "0000001e 0000 0000 00000000 00000019 0000000000000005 000003e8 01 7fffffff 00 00000002"
         " 6162 00000000",
         1000, 1, 0x7fffffff, "",
         "VobMsgAnonySync: <client_seq_id=5|VobNoPartitionArray: <partition=1|index=2147483647|> "
         "VobNoPartitionArray: <partition=0|index=2|> VobNoPartitionArray: <partition=97|"
         "index=0|> yeb_info=|> "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes = Unhex(row.hex);
        VobMsgAnonySync m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetNoPartitionArrayCount(), row.count);
        EXPECT_EQ(m.GetPartition(0), row.partition0);
        EXPECT_EQ(m.GetIndex(0), row.index0);
        EXPECT_EQ(m.GetYebInfo(), row.yeb_info);
        EXPECT_STREQ(m.ToString(), row.text);
    }
}

TEST(AnonySyncTest, RecordIndexAtOrPastTheCountReadsZeroAndPrintsNothing) {
    VobMsgAnonySync m;
    m.AddNoPartitionArray();
    m.SetPartition(0, 4);
    m.SetIndex(0, 99);
    m.SetYebInfo("tail", 4);
    EXPECT_EQ(m.GetPartition(1), 0);
    EXPECT_EQ(m.GetIndex(1), 0);
    // With five-byte records the offset of this index wraps in 32 bits to just before record 0, so
    // the index has to be compared with the count itself.
    EXPECT_EQ(m.GetIndex(UINT32_MAX), 0);
    EXPECT_STREQ(m.PrintNoPartitionArray(0), "VobNoPartitionArray: <partition=4|index=99|> ");
    EXPECT_STREQ(m.PrintNoPartitionArray(1), "");

    // Setters past the count write nothing.
    const std::string before(m.Data(), m.Size());
    m.SetIndex(1, -1);
    m.SetPartition(5, 1);
    // The whole message is compared because yeb_info starts right behind record 0, where a stray
    // write for record 1 would land.
    EXPECT_EQ(std::string(m.Data(), m.Size()), before);
    EXPECT_EQ(m.GetYebInfo(), "tail");
}

TEST(AnonySyncTest, FinishEndingAfterReasonCodeReadsDefaults) {
    // body_length 2 covers the reason code alone; the four zero bytes after it lie outside the
    // body.
    std::string bytes = Unhex("0000001f 0000 0000 00000000 00000002 0009 00000000");
    VobMsgAnonySyncFinish m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetReasonCode(), 9);
    EXPECT_EQ(m.GetReasonMessage(), "");
    EXPECT_EQ(m.GetClientSeqId(), 0);
    EXPECT_EQ(m.GetYebInfo(), "");
    EXPECT_STREQ(m.ToString(),
                 "VobMsgAnonySyncFinish: <reason_code=9|reason_message=|client_seq_id=0|"
                 "yeb_info=|> ");
}

}  // namespace anony_sync_test
}  // namespace zor::vob
