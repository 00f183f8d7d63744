// Cash fund result with one record of balances per currency: the layout around the group with
// account_market_value behind it, appended records, record length words, the record cursor
// and its one-record frames.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/queries_cash/fund_ex_query_messages.h"
#include "tests/client/wire/queries_cash/frame_pieces.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace fund_ex_query_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;
using zor_test::frame::BE;
using zor_test::frame::Padded;
using zor_test::frame::Spaces;
using zor_test::frame::Str;
using zor_test::frame::Zeros;

using Result = VobMsgExtQueryResultFundEx_v8;
using Record = VobExtQueryFundArray_v8;

// Fills record i, which must already have been appended. The amounts run from base to base + 6 and
// frozen_all is -base, so a value read back tells both its field and its record, as long as the
// bases lie further apart than 6.
void FillRecord(Result& m, uint32_t i, int64_t base, const char* currency) {
    Record::SetLeavesValue(m, i, base);
    Record::SetInitLeavesValue(m, i, base + 1);
    Record::SetAvailableT0(m, i, base + 2);
    Record::SetAvailableT1(m, i, base + 3);
    Record::SetAvailableT2(m, i, base + 4);
    Record::SetAvailableT3(m, i, base + 5);
    Record::SetAvailableTall(m, i, base + 6);
    Record::SetFrozenAll(m, i, -base);
    Record::SetCurrency(m, i, currency, static_cast<uint32_t>(std::strlen(currency)));
}

// Builds the wire form of a record filled by FillRecord with the same arguments; the two must
// change together. The length word counts itself: 4 + 8 * 8 + 4 = 72. The currency must have at
// most four characters, because Padded fills up to that width.
std::string RecordBytes(int64_t base, const char* currency) {
    std::string r = BE<uint32_t>(72);
    for (int64_t k = 0; k < 7; ++k) r += BE<int64_t>(base + k);
    return r + BE<int64_t>(-base) + Padded(currency, 4);
}

// A 5-byte yeb_info and two records.
Result TwoRecordResult() {
    // account_market_value is set while the group is still empty, so both appends have to carry it
    // along. The records are appended before FillRecord addresses them by index.
    Result m;
    m.SetCustId("C1", 2);
    m.SetClientSeqId(77);
    m.SetYebInfo("yebin", 5);
    m.SetTePartitionNo(2);
    m.SetBranchId("B9", 2);
    m.SetAccountMarketValue(123456);
    m.AddExtQueryFundArray();
    m.AddExtQueryFundArray();
    FillRecord(m, 0, 1000, "CNY");
    FillRecord(m, 1, 2000, "HKD");
    return m;
}

// The expected texts must match the bases 1000 and 2000 and the currencies used in
// TwoRecordResult.
const char kRecord0Text[] =
    "VobExtQueryFundArray_v8: <leaves_value=1000|init_leaves_value=1001|available_t0=1002|"
    "available_t1=1003|available_t2=1004|available_t3=1005|available_tall=1006|"
    "frozen_all=-1000|currency=CNY|> ";
const char kRecord1Text[] =
    "VobExtQueryFundArray_v8: <leaves_value=2000|init_leaves_value=2001|available_t0=2002|"
    "available_t1=2003|available_t2=2004|available_t3=2005|available_tall=2006|"
    "frozen_all=-2000|currency=HKD|> ";
// The head text stops before the group, since the records print between branch_id and
// account_market_value. The record count has no entry of its own in the print.
const char kHeadText[] =
    "VobMsgExtQueryResultFundEx_v8: <cust_id=C1|fund_account_id=|account_id=|"
    "client_seq_id=77|query_result_code=0|user_info=|yeb_info=yebin|te_partition_no=2|"
    "branch_id=B9|";

// te_partition_no at body 79, branch_id 80, the count 90, records at 94 and 166 (currency of
// the first at 162), account_market_value 238, body 246.
TEST(FundExQueryTest, TwoRecordsBehindAFiveByteYebInfo) {
    // With a 5-byte yeb_info the group and the field behind it start at offsets that are not
    // multiples of 8, so the test also covers unaligned numbers.
    Result m = TwoRecordResult();
    const std::string body = Padded("C1", 16) + Spaces(16) + Spaces(12) + BE<int64_t>(77) +
                             Zeros(2) + Spaces(16) + Str("yebin") + Unhex("02") + Padded("B9", 10) +
                             BE<uint32_t>(2) + RecordBytes(1000, "CNY") + RecordBytes(2000, "HKD") +
                             BE<int64_t>(123456);
    ASSERT_EQ(body.size(), 246u);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002f4d81 0008 0000 00000000 000000f6") + body + Zeros(4)));
    EXPECT_EQ(m.Size(), 266u);
    const char* b = m.Data() + 16;
    EXPECT_EQ(b[79], 2);
    EXPECT_EQ(std::string(b + 80, 2), "B9");
    EXPECT_EQ(LoadBE<uint32_t>(b + 90), 2u);
    // The record at 94 begins with its length word, so its first amount is at 98. Its eight
    // amounts end at 162, where currency starts.
    EXPECT_EQ(LoadBE<int64_t>(b + 98), 1000);
    EXPECT_EQ(std::string(b + 162, 4), "CNY ");
    EXPECT_EQ(LoadBE<uint32_t>(b + 166), 72u);
    EXPECT_EQ(LoadBE<int64_t>(b + 238), 123456);
    EXPECT_TRUE(IsExact(m));

    // Reads the finished frame through a second message built from the bytes, so the checks below
    // depend on what is on the wire and not on state kept by the writer.
    Result wrapped(m.Data(), m.Size());
    EXPECT_EQ(wrapped.GetExtQueryFundArrayCount(), 2u);
    EXPECT_EQ(wrapped.GetExtQueryFundArrayPresentCount(), 2u);
    EXPECT_EQ(wrapped.GetAccountMarketValue(), 123456);
    EXPECT_EQ(Record::GetAvailableT1(wrapped, 1), 2003);
    EXPECT_EQ(Record::GetCurrency(wrapped, 1), "HKD");
    // Index 2 is one past the last record. Readers return the field's default there, 0 or empty
    // text, and the record's own print is an empty string.
    EXPECT_EQ(Record::GetLeavesValue(wrapped, 2), 0);
    EXPECT_EQ(Record::GetCurrency(wrapped, 2), "");
    EXPECT_EQ(std::string(wrapped.ToString()), std::string(kHeadText) + kRecord0Text +
                                                   kRecord1Text + "account_market_value=123456|> ");
    EXPECT_STREQ(Record::ToString(wrapped, 1), kRecord1Text);
    EXPECT_STREQ(Record::ToString(wrapped, 2), "");
}

// After one step the one-record frame holds the head, count 1, the second record,
// account_market_value and the trailer: 194 bytes, body 174.
TEST(FundExQueryTest, CursorGivesOneRecordFramesWithTheFieldAfterTheGroup) {
    // Frame offsets are the body offsets plus 16: the count at 106, the records at 110 and 182,
    // account_market_value at 254 and the trailer at 262.
    const std::string bytes = Bytes(TwoRecordResult());
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The reset returns the number of records to step through and puts the cursor on the first
    // one.
    EXPECT_EQ(m.ResetRecordCursor(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        std::string_view one = m.CurrentRecordMessage();
        // Takes everything before the count, a count of 1, the record under the cursor, then the 8
        // bytes of account_market_value and the trailer. The body length is patched afterwards: 90
        // + 4 + 72 + 8 = 174.
        std::string expected = bytes.substr(0, 106) + BE<uint32_t>(1) +
                               bytes.substr(110 + 72 * k, 72) + bytes.substr(254, 8) + Zeros(4);
        StoreBE<uint32_t>(expected.data() + 12, 174);
        EXPECT_EQ(Hex(one), Hex(expected));
        // The one-record frame must itself be a complete message: record k of the source is record
        // 0 in it, while the source still answers for its own index k.
        Result reduced(one.data(), static_cast<uint32_t>(one.size()));
        EXPECT_EQ(reduced.GetExtQueryFundArrayCount(), 1u);
        EXPECT_EQ(Record::GetLeavesValue(reduced, 0), Record::GetLeavesValue(m, k));
        EXPECT_EQ(reduced.GetAccountMarketValue(), 123456);
        // This holds for the last record too: the step past it succeeds and leaves the cursor
        // behind the group. Only then is the current frame empty, and only the step after that
        // returns false, so a loop should test the frame and not just this result.
        EXPECT_TRUE(m.NextRecord());
    }
    EXPECT_EQ(m.CurrentRecordMessage().size(), 0u);
    EXPECT_FALSE(m.NextRecord());
}

// The append opens a 72-byte record at the end of the group, written with its defaults, and
// moves account_market_value behind it.
TEST(FundExQueryTest, AppendWritesDefaultsAndMovesTheFieldAfterTheGroup) {
    // With yeb_info empty the count is at body 85 and account_market_value at 89, in a body of 97.
    // The append opens 72 bytes at 89, which gives 161 for the moved field and 169 for the body.
    Result m;
    m.SetAccountMarketValue(-5);
    m.AddExtQueryFundArray();
    EXPECT_EQ(m.Size(), 189u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 169u);
    EXPECT_EQ(m.GetExtQueryFundArrayCount(), 1u);
    EXPECT_EQ(Hex(std::string_view(m.Data() + 16 + 89, 72)),
              Hex(BE<uint32_t>(72) + Zeros(64) + Spaces(4)));
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 161), -5);
    EXPECT_EQ(m.GetAccountMarketValue(), -5);

    // A record filled, then another appended behind it: no stale bytes in the new one.
    FillRecord(m, 0, 42, "USD");
    m.AddExtQueryFundArray();
    EXPECT_EQ(Hex(std::string_view(m.Data() + 16 + 161, 72)),
              Hex(BE<uint32_t>(72) + Zeros(64) + Spaces(4)));
    EXPECT_EQ(Record::GetFrozenAll(m, 0), -42);
    EXPECT_EQ(m.GetAccountMarketValue(), -5);
    EXPECT_TRUE(IsExact(m));
}

// The first record's length word: 12 holds leaves_value alone and the next record starts 12
// bytes on; 0 ends the group for every reader.
TEST(FundExQueryTest, FirstRecordLengthWord) {
    // Cuts the frame into head with the count, two records, and the 12 bytes of
    // account_market_value and trailer, so the first record can be exchanged while the count stays
    // 2.
    const std::string source = Bytes(TwoRecordResult());
    const std::string head = source.substr(0, 110);
    const std::string r0 = source.substr(110, 72);
    const std::string r1 = source.substr(182, 72);
    const std::string tail = source.substr(254);
    // Joins the pieces around another first record and sets the body length again, since the size
    // may have changed; the 20 bytes taken off are the header and the trailer.
    auto frame = [&](std::string first) {
        std::string f = head + first + r1 + tail;
        StoreBE<uint32_t>(f.data() + 12, static_cast<uint32_t>(f.size() - 20));
        return f;
    };
    // Twelve bytes are the length word and one amount. The second record then starts at body 106
    // instead of 166 and account_market_value at 178, so both are found only by stepping with each
    // record's own length.
    std::string short_record = r0.substr(0, 12);
    StoreBE<uint32_t>(short_record.data(), 12);
    const std::string twelve = frame(short_record);
    Result m(twelve.data(), static_cast<uint32_t>(twelve.size()));
    EXPECT_EQ(Record::GetLeavesValue(m, 0), 1000);
    // Fields beyond the record's length read as defaults; they must not pick up the bytes of the
    // next record, which follow directly.
    EXPECT_EQ(Record::GetInitLeavesValue(m, 0), 0);
    EXPECT_EQ(Record::GetCurrency(m, 0), "");
    EXPECT_EQ(Record::GetLeavesValue(m, 1), 2000);
    EXPECT_EQ(Record::GetCurrency(m, 1), "HKD");
    EXPECT_EQ(m.GetAccountMarketValue(), 123456);
    EXPECT_EQ(m.GetExtQueryFundArrayPresentCount(), 2u);
    EXPECT_NE(std::string(m.ToString()).find("<leaves_value=1000|init_leaves_value=0|"),
              std::string::npos);

    // The record keeps its 72 bytes and only its length word becomes 0. A walk that steps by this
    // length would stay in place, so the readers stop there.
    std::string zero_record = r0;
    StoreBE<uint32_t>(zero_record.data(), 0);
    const std::string zero = frame(zero_record);
    Result z(zero.data(), static_cast<uint32_t>(zero.size()));
    // The two counts differ here: one is the number stated in the message, the other the number of
    // records that can actually be reached.
    EXPECT_EQ(z.GetExtQueryFundArrayCount(), 2u);
    EXPECT_EQ(z.GetExtQueryFundArrayPresentCount(), 0u);
    EXPECT_EQ(std::string(z.ToString()).find("VobExtQueryFundArray_v8"), std::string::npos);
    EXPECT_EQ(Record::GetLeavesValue(z, 0), 0);
}

// The default result has no records: its one-record frame is the whole 117-byte message.
TEST(FundExQueryTest, EmptyResultIsItsOwnRecordFrame) {
    // Without records there is nothing to cut out, so the view points at the message's own bytes.
    // This differs from a cursor that has run past its last record, which gives an empty view.
    Result m;
    EXPECT_EQ(m.GetExtQueryFundArrayCount(), 0u);
    EXPECT_EQ(m.ResetRecordCursor(), 0u);
    std::string_view one = m.CurrentRecordMessage();
    EXPECT_EQ(one.data(), m.Data());
    EXPECT_EQ(one.size(), 117u);
    EXPECT_EQ(Record::GetLeavesValue(m, 0), 0);
}

}  // namespace fund_ex_query_test
}  // namespace zor::vob
