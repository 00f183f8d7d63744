// FPGA account and security tables: account ids cut to 12, records that grow with their ip,
// answers cut short, short security records, and the security-code-to-slot rule.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/wire/fpga_account_messages.h"
#include "client/wire/fpga_security_messages.h"
#include "tests/client/wire/golden_session_frames.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace fpga_tables_test {

using zor_test::IsExact;
using zor_test::Unhex;

// Records are added and filled first and the variable-length feature code last, so the finished
// records have to move. Without the code the first record's length word sits at 103; the 7 bytes
// of "feature" push it to 110. The 139 is the 107-byte empty message plus two 16-byte records,
// each a 4-byte length word and a 12-byte id.
TEST(FPGATablesTest, QueryAccountIdsAreCutAndPaddedToTwelve) {
    VobMsgFPGAAccountInfoQuery_v8 m;
    const std::vector<std::string> ids = {"ABCDEFGHIJKLMNO", "A1"};
    for (uint32_t i = 0; i < ids.size(); ++i) {
        m.AddFPGAAcountIdArray();
        m.SetAccountId(i, ids[i].data(), static_cast<uint32_t>(ids[i].size()));
    }
    m.SetClientFeatureCode("feature", 7);
    EXPECT_EQ(m.Size(), 139u + 7);
    EXPECT_TRUE(IsExact(m));
    EXPECT_EQ(m.GetFPGAAcountIdArrayCount(), 2u);
    EXPECT_EQ(m.GetAccountId(0), "ABCDEFGHIJKL");
    EXPECT_EQ(m.GetAccountId(1), "A1");
    // Index 2 equals the record count, so the read gives an empty id.
    EXPECT_EQ(m.GetAccountId(2), "");
    EXPECT_EQ(m.GetAccountId(), "");  // the message's own account_id is untouched
    // Records start after the 7 bytes of client_feature_code.
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 110), 16u);
    EXPECT_EQ(std::string(m.Data() + 114, 12), "ABCDEFGHIJKL");
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 126), 16u);
    EXPECT_EQ(std::string(m.Data() + 130, 12), "A1" + std::string(10, ' '));
    EXPECT_EQ(m.GetClientFeatureCode(), "feature");
}

// An empty account record takes 39 bytes: the length word, a 12-byte id, four 2-byte numbers, the
// ip's own length word, then port, tag and token. The ip's bytes come on top, so 8 of them make a
// 47-byte record.
TEST(FPGATablesTest, AccountRecordGrowsWithItsIpAndKeepsLaterFields) {
    VobMsgFPGAAccountInfoQueryResult_v8 m;
    m.AddFPGAAccountInfoArray();
    m.AddFPGAAccountInfoArray();
    m.SetFpgaPort(0, 9001);
    m.SetFpgaTag(0, 1);
    m.SetToken(0, 0xfedcba9876543210u);
    // The second record and the message's own port both lie behind the ip being resized, so a
    // wrong move of the tail would show in them.
    m.SetSecAccountId(1, "second", 6);
    m.SetFpgaPort(77);
    // The lengths grow, grow again, drop to nothing and grow once more, so the tail is moved in
    // both directions on the same message.
    for (uint32_t length : {8u, 15u, 0u, 3u}) {
        SCOPED_TRACE(length);
        const std::string ip(length, '9');
        m.SetFpgaIp(0, ip.data(), length);
        // Offset 97 holds the first record's length word; it has to follow the ip, for instance 54
        // when the ip has 15 bytes.
        EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 97), 39 + length);
        EXPECT_EQ(m.Size(), 112u + 39 + 39 + length);
        EXPECT_TRUE(IsExact(m));
        EXPECT_EQ(m.GetFpgaIp(0), ip);
        EXPECT_EQ(m.GetFpgaPort(0), 9001);
        EXPECT_EQ(m.GetFpgaTag(0), 1);
        EXPECT_EQ(m.GetToken(0), 0xfedcba9876543210u);
        EXPECT_EQ(m.GetSecAccountId(1), "second");
        EXPECT_EQ(m.GetFpgaPort(), 77);
    }
}

// The rows cut the frame at chosen offsets. is_fpga_mode is byte 90, the count is bytes 93 to 96,
// and record 0 runs from 97 to 143 with its ip text at 125 to 132. A field that is not wholly
// received reads as its default: at 130 five of the ip's eight bytes are there and it still reads
// empty, and at 140 half of the token is there and it reads 0.
TEST(FPGATablesTest, AccountAnswerCutShortReadsNoFpgaMode) {
    const std::string golden = zor_test::golden::GoldenFrame(zor_test::golden::kFPGAAccountAnswer);
    struct Row {
        const char* name;
        uint32_t held;  // bytes received; body_length still claims the whole body
        uint8_t is_fpga_mode;
        uint32_t count;
        const char* ip0;
        uint16_t port0;
        uint8_t tag0;
        uint64_t token0;
    };
    const Row rows[] = {
        {"before is_fpga_mode", 90, 0, 0, "", 0, 0, 0},
        {"before the group", 95, 1, 0, "", 0, 0, 0},
        {"inside record 0's ip", 130, 1, 2, "", 0, 0, 0},
        {"before record 0's token", 140, 1, 2, "10.0.0.8", 9001, 1, 0},
        {"after record 0", 144, 1, 2, "10.0.0.8", 9001, 1, 0x0102030405060708u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The heap block has exactly the received size, so a read past the cut leaves the
        // allocation, where a memory checker can report it.
        std::unique_ptr<char[]> held(new char[row.held]);
        std::memcpy(held.get(), golden.data(), row.held);
        VobMsgFPGAAccountInfoQueryResult_v8 m(held.get(), row.held);
        EXPECT_EQ(m.GetIsFpgaMode(), row.is_fpga_mode);
        EXPECT_EQ(m.GetFPGAAccountInfoArrayCount(), row.count);
        EXPECT_EQ(m.GetFpgaIp(0), row.ip0);
        EXPECT_EQ(m.GetFpgaPort(0), row.port0);
        EXPECT_EQ(m.GetFpgaTag(0), row.tag0);
        EXPECT_EQ(m.GetToken(0), row.token0);
        // The count claims two accounts, but even the longest row ends with record 0, so the
        // second one reads empty.
        EXPECT_EQ(m.GetSecAccountId(1), "");
        EXPECT_EQ(m.GetFpgaIp(), "");
        EXPECT_EQ(m.GetFpgaPort(), 0);
        // The text is not compared; the call makes the printer walk the same cut buffer.
        m.ToString();
    }
}

// A full record is 14 bytes: length word, 8-byte securit_id, 2-byte securit_idx. At 11 the id
// lacks one byte and both fields read as defaults; at 13 the id is whole but the index has one
// byte of two and reads 0.
TEST(FPGATablesTest, ShortSecurityRecordsReadDefaults) {
    // Three records whose length words are 11, 13 and 14.
    std::string hex = "002f4d9c 0008 0000 00000000 00000075";
    // These blanks fill cust_id, fund_account_id and account_id.
    for (int i = 0; i < 16 + 16 + 12; ++i) hex += "20";
    hex += "0000000000000000 0000";
    for (int i = 0; i < 16; ++i) hex += "20";
    hex +=
        "00000000 00000003"
        " 0000000b 363030303030 20"
        " 0000000d 363030303031 2020 00"
        " 0000000e 363030303032 2020 0007"
        " 05 00000000";
    std::string bytes = Unhex(hex);
    VobMsgFPGASecurityInfoQueryResult_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetFPGASecurityInfoArrayCount(), 3u);
    EXPECT_EQ(m.GetSecuritId(0), "");
    EXPECT_EQ(m.GetSecuritIdx(0), 0);
    EXPECT_EQ(m.GetSecuritId(1), "600001");
    EXPECT_EQ(m.GetSecuritIdx(1), 0);
    EXPECT_EQ(m.GetSecuritId(2), "600002");
    EXPECT_EQ(m.GetSecuritIdx(2), 7);
    EXPECT_EQ(m.GetSecuritId(3), "");
    // This field is found by stepping over each record's own length, 11 + 13 + 14 = 38 bytes.
    // Assuming 14 bytes for each record would land 4 bytes too far.
    EXPECT_EQ(m.GetRequestSource(), 5);
    EXPECT_STREQ(m.PrintFPGASecurityInfoArray(0),
                 "VobFPGASecurityInfoArray_v8: <securit_id=|securit_idx=0|> ");
}

TEST(FPGATablesTest, SecurityCodeToIndexTakesSixDigitsOnly) {
    struct Row {
        // A std::string rather than a C string, so that a row can hold a NUL inside its six
        // characters. The literals that need it are split so that an escape does not swallow the
        // digits after it.
        std::string code;
        bool ok;
        uint32_t index;
    };
    const Row rows[] = {
        {"000001", true, 1},
        {"600000", true, 600000},
        {"999999", true, 999999},
        {"000000", true, 0},
        {"600000  ", true, 600000},  // securit_id's trailing blanks
        {"6000001", true, 600000},   // only the first six count
        {"", false, 0},
        {"60000", false, 0},
        {"60000:", false, 0},  // ':' and '?' carry low bits of 10 and 15
        {"?99999", false, 0},
        {" 60000", false, 0},
        {"60000 ", false, 0},
        {"60-000", false, 0},
        {std::string("6000\0"
                     "0",
                     6),
         false, 0},
        {"\xef\xbc\x96"
         "00000",
         false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        uint32_t index = 12345;
        EXPECT_EQ(SecurityCodeToIndex(row.code, index), row.ok);
        EXPECT_EQ(index, row.ok ? row.index : 12345u);  // untouched when refused
    }

    // Every byte value at every position: only ASCII digits pass, and every slot found lies
    // inside the table.
    for (size_t pos = 0; pos < 6; ++pos) {
        // An int counter can reach 256 and end the loop; an unsigned char would wrap to 0 and run
        // forever.
        for (int b = 0; b < 256; ++b) {
            // The other five digits stay 9, so the accepted codes include 999999, the largest
            // index the table has to hold.
            std::string code = "999999";
            code[pos] = static_cast<char>(b);
            uint32_t index = 0;
            bool ok = SecurityCodeToIndex(code, index);
            ASSERT_EQ(ok, b >= '0' && b <= '9') << pos << " " << b;
            if (ok) {
                ASSERT_LT(index, kFPGASecurityTableSize);
            }
        }
    }
}

}  // namespace fpga_tables_test
}  // namespace zor::vob
