// The function-code list push (customer records with nested code entries, no record lengths)
// and the configuration-info request.

#include <gtest/gtest.h>

#include <string>

#include "client/wire/config_info_messages.h"
#include "client/wire/func_code_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace func_code_messages_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;

// The records carry no length words, so body_length is the plain sum of the parts. The empty list
// has 5 bytes, the flag and the customer count; one customer adds 16 for the id, 4 for the code
// count and 4 for the code, which gives 29, or 0x1d.
TEST(FuncCodeMessagesTest, DefaultAndOneCustomerListMatchTheirImages) {
    VobMsgPushFuncCodeList m;
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Unhex("00000009 0000 0000 00000000 00000005 00 00000000 00000000")));
    EXPECT_EQ(m.GetIsLastOne(), 0);
    EXPECT_EQ(m.GetCustIDFuncCodeArrayCount(), 0u);
    EXPECT_STREQ(m.ToString(), "VobMsgPushFuncCodeList: <is_last_one=0|> ");

    m.SetIsLastOne(1);
    m.AddCustIDFuncCodeArray();
    m.SetCustId(0, "0001000001", 10);
    m.AddFuncCodeArray(0);
    m.SetFuncCode(0, 0, 7);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("00000009 0000 0000 00000000 0000001d 01 00000001"
                                       " 30303031303030303031 202020202020"
                                       " 00000001 00000007 00000000")));
    EXPECT_EQ(m.GetCustId(0), "0001000001");
    EXPECT_EQ(m.GetFuncCodeArrayCount(0), 1u);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgPushFuncCodeList: <is_last_one=1|VobCustIDFuncCodeArray: "
                 "<cust_id=0001000001|VobFuncCodeArray: <func_code=7|> > > ");
}

// Customer records start at offset 21 and take 20 bytes while they hold no codes, so customer 1
// starts at 41. Each code added to customer 0 moves it 4 bytes, to 45 and then to 49.
TEST(FuncCodeMessagesTest, TwoCustomersAndEntriesThatShiftTheNextRecord) {
    VobMsgPushFuncCodeList m;
    m.AddCustIDFuncCodeArray();
    m.AddCustIDFuncCodeArray();
    // Added records are zeros, not spaces, until set.
    EXPECT_EQ(m.GetCustId(1), std::string(16, '\0'));
    EXPECT_EQ(m.GetFuncCodeArrayCount(1), 0u);
    // The id is cut to its 16-byte field, while the shorter one below is padded with blanks.
    m.SetCustId(0, "A-customer-id-longer-than-16", 28);
    m.SetCustId(1, "B", 1);
    EXPECT_EQ(std::string(m.Data() + 41, 16), "B" + std::string(15, ' '));

    m.AddFuncCodeArray(0);
    EXPECT_EQ(std::string(m.Data() + 45, 16), "B" + std::string(15, ' '));
    EXPECT_EQ(m.GetFuncCode(0, 0), 0u);
    m.AddFuncCodeArray(0);
    m.SetFuncCode(0, 0, 1);
    m.SetFuncCode(0, 1, 2);
    EXPECT_EQ(std::string(m.Data() + 49, 16), "B" + std::string(15, ' '));
    // 5 bytes of flag and count, two 20-byte customers and two 4-byte codes make 53.
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 53u);
    EXPECT_EQ(m.Size(), 73u);
    EXPECT_TRUE(IsExact(m));

    EXPECT_EQ(m.GetCustId(0), "A-customer-id-lo");
    EXPECT_EQ(m.GetCustId(1), "B");
    EXPECT_EQ(m.GetFuncCodeArrayCount(0), 2u);
    EXPECT_EQ(m.GetFuncCode(0, 1), 2u);
    EXPECT_EQ(m.GetFuncCode(0, 2), 0u);  // entry number equal to the count
    // Customer 1 exists but has no codes, so entry 0 is already past its count.
    EXPECT_EQ(m.GetFuncCode(1, 0), 0u);
    EXPECT_EQ(m.GetCustId(2), "");
    EXPECT_STREQ(m.ToString(),
                 "VobMsgPushFuncCodeList: <is_last_one=0|"
                 "VobCustIDFuncCodeArray: <cust_id=A-customer-id-lo|"
                 "VobFuncCodeArray: <func_code=1|> VobFuncCodeArray: <func_code=2|> > "
                 "VobCustIDFuncCodeArray: <cust_id=B|> > ");
    EXPECT_STREQ(m.CustIDFuncCodeArrayToString(1), "VobCustIDFuncCodeArray: <cust_id=B|> ");
    // An index past the count prints as an empty string, not as a null pointer.
    EXPECT_STREQ(m.CustIDFuncCodeArrayToString(2), "");
    EXPECT_STREQ(m.FuncCodeArrayToString(0, 1), "VobFuncCodeArray: <func_code=2|> ");
    EXPECT_STREQ(m.FuncCodeArrayToString(0, 2), "");
    EXPECT_STREQ(m.FuncCodeArrayToString(1, 0), "");

    // Writes past a count change nothing.
    const std::string before = Bytes(m);
    // The three calls cover different misses: a code missing from an existing customer, a missing
    // customer, and a code added to a missing customer.
    m.SetFuncCode(1, 0, 9);
    m.SetCustId(2, "x", 1);
    m.AddFuncCodeArray(2);
    EXPECT_EQ(Bytes(m), before);
}

TEST(FuncCodeMessagesTest, CountsLargerThanTheBodyReadOnlyWhatIsThere) {
    // 1000 customers claimed, one present with 2 of 5 claimed codes.
    std::string bytes = Unhex(
        "00000009 0000 0000 00000000 0000001d 01 000003e8"
        " 43303031 20202020 20202020 20202020 00000005 00000004 00000006 00000000");
    // Guards the hand-written hex: the offsets patched below rely on this size.
    ASSERT_EQ(bytes.size(), 49u + 4);
    // The literal claims a body of 29, which would leave the second code outside it. 33 covers the
    // flag and count (5), the id (16), the code count (4) and two codes (8).
    StoreBE<uint32_t>(bytes.data() + 12, 33);
    VobMsgPushFuncCodeList m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetCustIDFuncCodeArrayCount(), 1000u);
    EXPECT_EQ(m.GetCustId(0), "C001");
    EXPECT_EQ(m.GetFuncCodeArrayCount(0), 5u);
    EXPECT_EQ(m.GetFuncCode(0, 1), 6u);
    // Entry 2 is below the claimed count of 5 but lies behind the body, so it reads 0. The count
    // getters return the claimed numbers unchanged, and a caller cannot take them as the number of
    // readable records.
    EXPECT_EQ(m.GetFuncCode(0, 2), 0u);
    EXPECT_EQ(m.GetCustId(1), "");
    EXPECT_EQ(m.GetFuncCodeArrayCount(1), 0u);
    // Printing stops where the body's bytes end, not after 1000 customers.
    EXPECT_STREQ(m.ToString(),
                 "VobMsgPushFuncCodeList: <is_last_one=1|VobCustIDFuncCodeArray: <cust_id=C001|"
                 "VobFuncCodeArray: <func_code=4|> VobFuncCodeArray: <func_code=6|> > > ");

    // A record cut inside its cust_id: nothing of it reads.
    StoreBE<uint32_t>(bytes.data() + 12, 5 + 15);
    VobMsgPushFuncCodeList cut(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(cut.GetCustId(0), "");
    EXPECT_EQ(cut.GetFuncCodeArrayCount(0), 0u);
}

// The empty request is 24 bytes: header, yeb_info's length word and trailer. Three bytes of text
// do not fit in that, so the capacity grows by one step of 1024, to 1048.
TEST(FuncCodeMessagesTest, ConfigInfoRequestGrowsWithYebInfo) {
    VobMsgReqVobConfigInfo_v8 m;
    EXPECT_EQ(m.GetYebInfo().size(), 0u);
    m.SetYebInfo("abc", 3);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 7u);
    EXPECT_EQ(m.Size(), 27u);
    EXPECT_EQ(m.Capacity(), 1048u);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("007a1219 0008 0000 00000000 00000007 00000003 616263"
                                       " 00000000")));
    EXPECT_STREQ(m.ToString(), "VobMsgReqVobConfigInfo_v8: <yeb_info=abc|> ");

    // A length word that runs past the body reads as empty.
    std::string bytes = Bytes(m);
    // Three text bytes are left in the body, so a length of 4 would take its last byte from the
    // trailer.
    StoreBE<uint32_t>(bytes.data() + 16, 4);
    VobMsgReqVobConfigInfo_v8 bad(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(bad.GetYebInfo(), "");
}

}  // namespace func_code_messages_test
}  // namespace zor::vob
