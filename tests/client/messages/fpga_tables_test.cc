/*
 * Checks the two lookup tables behind the FPGA records: accounts found by a 12-byte id, and
 * security indexes found by a six-digit code. Account entries are inserted out of order, and Find
 * is then expected to return the right one by its token, which serves here as a label. The order
 * AccountIdBefore defines is tested on its own first. The security table is addressed by the
 * number the code spells, so its cases concentrate on texts that could be mistaken for such a
 * number.
 */
#include "client/messages/records/fpga_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fpga_tables_test {

namespace fast = zor::zovuv_ori::fast;
using fast::FpgaAccountBytes;
using fast::FpgaAccountTable;
using fast::FpgaSecurityTable;

// A 12-byte key, padded with `pad`.
std::string Key(std::string id, char pad = ' ') {
    id.resize(12, pad);
    return id;
}

uint64_t TokenOf(const FpgaAccountBytes& e) {
    return fast::Get<fast::FpgaAccountEntry::token>(e.data());
}

// Length means the characters before the first zero byte, so a blank-padded id counts as 12 long
// while the same id padded with zeros is shorter. Both directions of a pair are listed where the
// order matters, because a comparison that returned true both ways would break a sorted search.
TEST(FpgaAccountTable, OrdersByLengthThenBySignedBytes) {
    struct Case {
        std::string a;
        std::string b;
        bool before;
    };
    const std::vector<Case> cases = {
        {Key("ZZ", '\0'), Key("AAA", '\0'), true},   // 2 characters before 3, whatever they are
        {Key("AAA", '\0'), Key("ZZ", '\0'), false},
        {Key("\xC3" "B", '\0'), Key("AB", '\0'), true},  // 0xC3 is negative as a signed char
        {Key("AB", '\0'), Key("\xC3" "B", '\0'), false},
        {Key("A1"), Key("A2"), true},
        {Key("A1"), Key("A1"), false},
        // Bytes after the first zero byte do not count, as with strncmp.
        {Key(std::string("A1\0X", 4), '\0'), Key(std::string("A1\0Y", 4), '\0'), false},
        {Key(std::string("A1\0Y", 4), '\0'), Key(std::string("A1\0X", 4), '\0'), false},
        {Key("ABCDEFGHIJKLMN"), Key("ABCDEFGHIJKL"), false},  // only 12 bytes are the id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(fast::AccountIdBefore(c.a.data(), c.b.data()), c.before);
    }
}

// B7 is inserted twice, with tokens 1 and 3, and finding 1 shows that the earlier entry wins. Size
// counts both, hence 5. "A12" and "B" are beginnings of stored ids and must not match.
TEST(FpgaAccountTable, FindsTheFirstOfEqualIdsAndOnlyWholeIds) {
    FpgaAccountTable table;
    table.Insert(fast::MakeFpgaAccountEntry("B7", 0, 0, 0, 1, 0));
    table.Insert(fast::MakeFpgaAccountEntry("A123456789", 0, 0, 0, 2, 0));
    table.Insert(fast::MakeFpgaAccountEntry("B7", 0, 0, 0, 3, 0));  // goes after the first B7
    table.Insert(fast::MakeFpgaAccountEntry("\xC3" "1", 0, 0, 0, 4, 0));
    table.Insert(fast::MakeFpgaAccountEntry("A1", 0, 0, 0, 5, 0));
    EXPECT_EQ(table.Size(), 5u);

    struct Case {
        std::string key;
        uint64_t token;  // 0: not found
    };
    const std::vector<Case> cases = {
        {Key("B7"), 1},
        {Key("A123456789"), 2},
        {Key("\xC3" "1"), 4},
        {Key("A1"), 5},
        {Key("A12"), 0},
        {Key("B"), 0},
        {Key("B7", '\0'), 0},  // an unpadded id is another id
        {std::string(12, '\0'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        FpgaAccountBytes found{};
        EXPECT_EQ(table.Find(c.key.data(), &found), c.token != 0);
        // After a miss there is no entry whose token could be compared.
        if (c.token != 0) {
            EXPECT_EQ(TokenOf(found), c.token);
        }
    }
}

// An unset entry is 0xFFFFFFFF and its lookup yields kUnknown. Codes 000000 to 999999 are the
// valid range, so 1000000 is the first number that Set refuses.
TEST(FpgaSecurityTable, SixDigitCodesIndexTheTableAndNothingElseDoes) {
    FpgaSecurityTable table;
    EXPECT_EQ(table.EntryAt(0), 0xFFFFFFFFu);
    EXPECT_EQ(table.EntryAt(999999), 0xFFFFFFFFu);
    EXPECT_EQ(table.Find("600000"), FpgaSecurityTable::kUnknown);

    // Find returns the low half of an entry: 0xFFFF0007 gives index 7.
    ASSERT_TRUE(table.Set(600000, 0xFFFF0007));
    ASSERT_TRUE(table.Set(1, 0xFFFF0002));
    ASSERT_TRUE(table.Set(999999, 0xFFFF0009));
    EXPECT_FALSE(table.Set(1000000, 0));
    EXPECT_FALSE(table.Set(UINT32_MAX, 0));

    struct Case {
        std::string code;
        uint16_t index;
    };
    // The last case has a zero byte as its second character. Its low nibble is 0, like that of
    // '0', so a lookup that took nibbles without checking for digits would read 600000 and return
    // 7.
    const std::vector<Case> cases = {
        {"600000", 7},
        {"600000  ", 7},  // the 8-byte field as a record holds it
        {"6000000 ", FpgaSecurityTable::kUnknown},  // a seven-digit code is not 600000
        {"600000 1", FpgaSecurityTable::kUnknown},
        {"000001", 2},
        {"999999", 9},
        {"600001", FpgaSecurityTable::kUnknown},
        {"60000A", FpgaSecurityTable::kUnknown},
        {":;<=>?", FpgaSecurityTable::kUnknown},  // low nibbles 10-15: past the table
        {"60000", FpgaSecurityTable::kUnknown},
        {"", FpgaSecurityTable::kUnknown},
        {std::string("6\0" "0000", 6), FpgaSecurityTable::kUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(table.Find(c.code), c.index);
    }
}

}  // namespace fpga_tables_test
