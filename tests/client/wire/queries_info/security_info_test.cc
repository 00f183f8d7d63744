// Security information query and its paged result: golden default frames, records written
// and read at their table offsets, print forms of the record's number kinds, damaged record
// lengths and counts, the record walk and its one-record frames, and copies.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/wire/field_values.h"
#include "client/wire/queries_info/security_info_messages.h"
#include "tests/client/wire/queries_info/info_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace security_info_test {

using namespace zor_test;  // NOLINT: byte builders
using Query = VobMsgExtQuerySecurityInfo_v8;
using Result = VobMsgExtQueryResultSecurityInfo_v8;
using Rec = VobSecurityInfoArray_v8;

// Adapter handed to ExpectExtractsAreRecords, which prints record 0 of each cut frame and the
// matching record of the full message and compares the texts.
const char* PrintRecord(Result& m, uint32_t i) { return m.SecurityInfoArrayToString(i); }

TEST(SecurityInfoTest, DefaultFramesAndPrints) {
    Query q;
    // Body: 80 bytes of head, market_id (2), security_id (8), then query_index and return_num (8
    // each), 106 in all. With the 16-byte header and 4-byte trailer that is 126.
    EXPECT_EQ(Hex(Bytes(q)),
              Hex(Frame(3000045, DefaultRequestHead() + Zeros(2) + Spaces(8) + Zeros(16))));
    // The whole header as literal bytes, independent of the StoreBE helper: msg_type, version 8,
    // six zero bytes and body_length 0x6a, which is 106.
    EXPECT_EQ(Hex(Bytes(q).substr(0, 16)), "00 2d c6 ed 00 08 00 00 00 00 00 00 00 00 00 6a");
    EXPECT_EQ(q.Size(), 126u);
    EXPECT_EQ(q.Capacity(), 126u);
    EXPECT_STREQ(q.ToString(),
                 "VobMsgExtQuerySecurityInfo_v8: <cust_id=|fund_account_id=|"
                 "account_id=|client_seq_id=0|client_feature_code=|user_info=|"
                 "password=|yeb_info=|market_id=0|security_id=|query_index=0|"
                 "return_num=0|> ");

    Result r;
    // 74 bytes of head, last_index (8), total_num (4) and a record count of 0 (4) give a body of
    // 90 and a frame of 110.
    EXPECT_EQ(Hex(Bytes(r)), Hex(Frame(3100045, DefaultResultHead() + Zeros(8 + 4 + 4))));
    EXPECT_EQ(Hex(Bytes(r).substr(0, 4)), "00 2f 4d 8d");
    EXPECT_EQ(r.Size(), 110u);
    EXPECT_EQ(r.GetSecurityInfoArrayCount(), 0u);
    EXPECT_EQ(std::string(r.ToString()), std::string("VobMsgExtQueryResultSecurityInfo_v8: <") +
                                             kDefaultResultHeadText +
                                             "last_index=0|total_num=0|> ");
}

// Fixed text is cut to its width and padded with spaces; the password never prints.
TEST(SecurityInfoTest, QueryTextFieldsAndPassword) {
    Query q;
    q.SetCustId("ABCDEFGHIJKLMNOPQRST", 20);
    EXPECT_EQ(q.GetCustId(), "ABCDEFGHIJKLMNOP");
    // The shorter value follows a full 16-byte one, so the setter must also overwrite the 14 bytes
    // behind it with spaces, or the old letters would stay in the field.
    q.SetCustId("ab", 2);
    // The raw bytes are compared because the getter drops the padding and could not show it.
    EXPECT_EQ(std::string(q.Data() + 16, 16), Padded("ab", 16));
    EXPECT_EQ(q.GetCustId(), "ab");
    q.SetPassword("0123456789ab", 12);
    q.SetMarketId(field_values::kMarketShenZhen);
    q.SetSecurityId("000001", 6);
    q.SetQueryIndex(40);
    q.SetReturnNum(-1);
    EXPECT_EQ(q.GetPassword(), "0123456789ab");
    // The password length is at body 72, its 12 bytes end at 88 and the empty yeb_info takes 4
    // more, which puts market_id at 92. The 18 bytes cover market_id, security_id and query_index;
    // return_num is checked in the print.
    EXPECT_EQ(Hex(Bytes(q).substr(16 + 92, 18)),
              Hex(BE<uint16_t>(102) + Padded("000001", 8) + BE<int64_t>(40)));
    const std::string text = q.ToString();
    EXPECT_NE(text.find("|password=******|yeb_info=|market_id=102|security_id=000001|"
                        "query_index=40|return_num=-1|> "),
              std::string::npos);
    // The mask shows six stars for a password of 12 characters, so neither the text nor its length
    // comes out. This search covers the whole print, not just the password field.
    EXPECT_EQ(text.find("0123456789ab"), std::string::npos);
}

// Two records written field by field, read back at the record table's offsets.
void FillRecord(Result& m, uint32_t i, int64_t salt) {
    Rec::SetMarketId(m, i, field_values::kMarketShangHai);
    Rec::SetSecurityId(m, i, "600000", 6);
    Rec::SetSecuritySymbol(m, i, "BANK", 4);
    Rec::SetSecurityType(m, i, 7);
    // Gives -5 for salt 0 and -6 for salt 1, so the field is seen to keep its sign and the two
    // records can be told apart.
    Rec::SetPrevClosePrice(m, i, -5 - salt);
    Rec::SetPriceUpperLimit(m, i, 110000);
    Rec::SetPriceLowerLimit(m, i, 90000);
    Rec::SetPriceTick(m, i, 100);
    Rec::SetBuyQtyLowerLimit(m, i, 10000);
    Rec::SetSellQtyLowerLimit(m, i, 100);
    Rec::SetDayTrading(m, i, 1);
    Rec::SetHasPriceLimit(m, i, 1);
    Rec::SetSecurityStatus(m, i, 3);
    Rec::SetMarketBuyQtyUpperLimit(m, i, 1);
    Rec::SetMarketBuyQtyLowerLimit(m, i, 2);
    Rec::SetMarketSellQtyUpperLimit(m, i, 3);
    Rec::SetMarketSellQtyLowerLimit(m, i, 4);
    Rec::SetBuyQtyUpperLimit(m, i, 5);
    Rec::SetSellQtyUpperLimit(m, i, 6);
    // The top bit is set so that a signed reading would turn negative; the print must give
    // 9223372036854775809.
    Rec::SetSecurityStatusRights(m, i, 0x8000000000000001ull);
    Rec::SetBuyQtyUnit(m, i, 7);
    Rec::SetSellQtyUnit(m, i, 8);
    Rec::SetMarketBuyQtyUnit(m, i, 9);
    Rec::SetMarketSellQtyUnit(m, i, 10);
    Rec::SetNoProfit(m, i, 'Y');
    Rec::SetWeightedVotingRights(m, i, 'N');
    Rec::SetIsRegistration(m, i, '1');
    Rec::SetIsVie(m, i, ' ');
    // The last field of the record, at its bytes 199 to 206. It is read correctly only when the
    // record's start and its full length are both right; record 1 carries 1 here.
    Rec::SetSingleCollateralRatio(m, i, salt);
}

// Expected bytes of a record from FillRecord with the same salt. The length 207 counts itself: 56
// bytes up to security_type, 48 of prices and limits, 3 flag bytes, 88 of quantities and rights, 4
// characters and the 8-byte ratio. The flag literal is appended as a C string, so it works just
// for values other than zero.
std::string RecordBytes(int64_t salt) {
    return BE<uint32_t>(207) + BE<uint16_t>(101) + Padded("600000", 8) + Padded("BANK", 40) +
           BE<uint16_t>(7) + BE<int64_t>(-5 - salt) + BE<int64_t>(110000) + BE<int64_t>(90000) +
           BE<int64_t>(100) + BE<int64_t>(10000) + BE<int64_t>(100) + "\x01\x01\x03" +
           BE<int64_t>(1) + BE<int64_t>(2) + BE<int64_t>(3) + BE<int64_t>(4) + BE<int64_t>(5) +
           BE<int64_t>(6) + BE<uint64_t>(0x8000000000000001ull) + BE<int64_t>(7) + BE<int64_t>(8) +
           BE<int64_t>(9) + BE<int64_t>(10) + "YN1 " + BE<int64_t>(salt);
}

// The print of that same record. The one-byte flags come out as numbers, while the four fields
// from no_profit to is_vie come out as characters, so a blank is_vie prints as a space.
std::string RecordText(int64_t salt) {
    return "VobSecurityInfoArray_v8: <market_id=101|security_id=600000|security_symbol=BANK|"
           "security_type=7|prev_close_price=" +
           std::to_string(-5 - salt) +
           "|price_upper_limit=110000|price_lower_limit=90000|price_tick=100|"
           "buy_qty_lower_limit=10000|sell_qty_lower_limit=100|day_trading=1|"
           "has_price_limit=1|security_status=3|market_buy_qty_upper_limit=1|"
           "market_buy_qty_lower_limit=2|market_sell_qty_upper_limit=3|"
           "market_sell_qty_lower_limit=4|buy_qty_upper_limit=5|sell_qty_upper_limit=6|"
           "security_status_rights=9223372036854775809|buy_qty_unit=7|sell_qty_unit=8|"
           "market_buy_qty_unit=9|market_sell_qty_unit=10|no_profit=Y|"
           "weighted_voting_rights=N|is_registration=1|is_vie= |single_collateral_ratio=" +
           std::to_string(salt) + "|> ";
}

// Salts 0 and 1 mark the records. total_num is given a value above the signed 32-bit range, so it
// must print as 4294967280 and not as a negative number.
Result TwoRecords() {
    Result m;
    m.SetLastIndex(11);
    m.SetTotalNum(0xFFFFFFF0u);
    m.AddSecurityInfoArrayRecord();
    m.AddSecurityInfoArrayRecord();
    FillRecord(m, 0, 0);
    FillRecord(m, 1, 1);
    return m;
}

// An appended record starts at its defaults; written records land at the table's offsets and
// print each number kind in its own form.
TEST(SecurityInfoTest, RecordsLandAtTheirOffsetsAndPrintByKind) {
    Result m;
    m.AddSecurityInfoArrayRecord();
    // The count is at body 86, behind the 74-byte head, last_index and total_num. In a new record
    // the two text fields are 48 spaces, the numbers are zero and the four character fields are
    // spaces.
    EXPECT_EQ(Hex(Bytes(m).substr(16 + 86)),
              Hex(BE<uint32_t>(1) + BE<uint32_t>(207) + Zeros(2) + Spaces(48) +
                  Zeros(2 + 48 + 3 + 88) + Spaces(4) + Zeros(8) + Zeros(4)));
    // The character fields default to a space rather than a zero byte, which also holds for
    // records too short to contain them.
    EXPECT_EQ(Rec::GetNoProfit(m, 0), ' ');

    Result two = TwoRecords();
    EXPECT_TRUE(IsExact(two));
    EXPECT_EQ(two.Size(), 110u + 2 * 207);
    EXPECT_EQ(Hex(Bytes(two).substr(16 + 74)),
              Hex(BE<int64_t>(11) + BE<uint32_t>(0xFFFFFFF0u) + BE<uint32_t>(2) + RecordBytes(0) +
                  RecordBytes(1) + Zeros(4)));
    EXPECT_EQ(Rec::GetSecurityStatusRights(two, 1), 0x8000000000000001ull);
    EXPECT_EQ(two.GetPrevClosePrice(1), -6);
    EXPECT_EQ(Rec::GetIsRegistration(two, 0), '1');
    EXPECT_EQ(std::string(two.SecurityInfoArrayToString(1)), RecordText(1));
    EXPECT_STREQ(two.SecurityInfoArrayToString(2), "");
    // prev_close_price with its top bit set is a negative number.
    Rec::SetPrevClosePrice(two, 0, INT64_MIN);
    EXPECT_NE(std::string(two.ToString()).find("|prev_close_price=-9223372036854775808|"),
              std::string::npos);
    // Record 0 was changed just above, so its text is taken from the record print itself; record 1
    // must still match the fixed text. Records follow the head fields directly, before the closing
    // bracket.
    EXPECT_EQ(std::string(two.ToString()),
              std::string("VobMsgExtQueryResultSecurityInfo_v8: <") + kDefaultResultHeadText +
                  "last_index=11|total_num=4294967280|" + two.SecurityInfoArrayToString(0) +
                  RecordText(1) + "> ");
}

// Received results whose count or record lengths disagree with the bytes: records read inside
// their own length, walks stop at the body's end, and nothing loops.
TEST(SecurityInfoTest, DamagedGroupsReadDefaultsAndEnd) {
    // Each case puts its own count and records behind this head; the total_num of 3 stays the same
    // and has no part in how many records are found.
    const std::string head = DefaultResultHead() + BE<int64_t>(1) + BE<uint32_t>(3);
    const std::string rec0 = RecordBytes(0);
    const std::string rec1 = RecordBytes(1);
    struct Case {
        const char* name;
        std::string group;
        uint32_t present;
        std::vector<int64_t> ratios;  // single_collateral_ratio of records 0..3 by index
        uint32_t printed;
    };
    // Only the length word is changed here; the cases cut the bytes to match. 107 is 4 + 2 + 8 +
    // 40 + 2 + 48 + 3, the end of the three flag bytes.
    std::string short_rec = rec0;
    StoreBE<uint32_t>(short_rec.data(), 107);  // ends after security_status
    // A record is found by stepping over the lengths before it. With 107, record 1 is still
    // reached; a length of 0 or 3 is less than the length word itself, so the group ends there and
    // the good record behind it stays out of reach. A huge count stops at the body's end, and a
    // count cut to 2 bytes reads as none.
    const std::vector<Case> cases = {
        {"claims 3, carries 2", BE<uint32_t>(3) + rec0 + rec1, 2, {0, 1, 0, 0}, 2},
        {"length 107", BE<uint32_t>(2) + short_rec.substr(0, 107) + rec1, 2, {0, 1, 0, 0}, 2},
        {"length 0", BE<uint32_t>(2) + BE<uint32_t>(0) + rec1, 0, {0, 0, 0, 0}, 0},
        {"length 3", BE<uint32_t>(2) + BE<uint32_t>(3) + rec1, 0, {0, 0, 0, 0}, 0},
        {"count 0xFFFFFFFF", BE<uint32_t>(0xFFFFFFFFu) + rec0, 1, {0, 0, 0, 0}, 1},
        {"count cut", BE<uint16_t>(1), 0, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frame computes body_length from the real bytes, so only the count and the record lengths
        // are wrong.
        const std::string bytes = Frame(3100045, head + c.group);
        Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetSecurityInfoArrayPresentCount(), c.present);
        // Indexes up to 3 go past the records in every case and must give 0. In the case of length
        // 107 the ratio lies outside record 0, so it reads 0 and not the bytes of record 1.
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.GetSingleCollateralRatio(i), c.ratios[i]);
        const std::string text = m.ToString();
        size_t printed = 0;
        // Counts how often the record name occurs in the print. The message's own name does not
        // contain it, so each hit is one record; searching on from p + 1 avoids finding the same
        // hit again.
        for (size_t p = text.find("VobSecurityInfoArray_v8"); p != std::string::npos;
             p = text.find("VobSecurityInfoArray_v8", p + 1)) {
            ++printed;
        }
        EXPECT_EQ(printed, c.printed);
        CursorSteps steps = WalkRecords(m);
        // One extract per record present and one for the step past the end. WalkRecords gives up
        // after 16 steps, so a cursor that never ended would fail this check instead of hanging
        // the test.
        EXPECT_LE(steps.extracts.size(), size_t{c.present} + 1);
        ExpectExtractsAreRecords(m, steps, PrintRecord);
    }
    // The record of length 107 keeps what lies inside it and reads the rest as defaults.
    std::string short_rec_frame =
        Frame(3100045, head + BE<uint32_t>(2) + short_rec.substr(0, 107) + rec1);
    Result m(short_rec_frame.data(), static_cast<uint32_t>(short_rec_frame.size()));
    // security_status is the last byte inside the 107, at offset 106, and
    // market_buy_qty_upper_limit starts at 107, the first field outside it.
    EXPECT_EQ(m.GetSecurityStatus(0), 3);
    EXPECT_EQ(m.GetSellQtyLowerLimit(0), 100);
    EXPECT_EQ(m.GetMarketBuyQtyUpperLimit(0), 0);
    EXPECT_EQ(m.GetNoProfit(0), ' ');
    // Record 1 has to be found 107 bytes after record 0, not 207.
    EXPECT_EQ(m.GetPrevClosePrice(1), -6);
}

// The walk visits each record once and reports one more step past the last; each step's frame
// holds that record alone, and a result without records is handed over whole.
TEST(SecurityInfoTest, CursorWalksRecordsAndCutsOneRecordFrames) {
    Result built = TwoRecords();
    const std::string bytes = Bytes(built);
    // This message wraps the bytes without copying them, so the string must live as long as the
    // message is used.
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CursorSteps steps = WalkRecords(m);
    EXPECT_EQ(steps.begin, 2u);
    EXPECT_EQ(steps.nexts, (std::vector<bool>{true, true, false}));
    ASSERT_EQ(steps.extracts.size(), 3u);
    // The cut frame keeps last_index and total_num as they were and sets the count to 1. Its body
    // is 90 + 207 = 297 bytes.
    EXPECT_EQ(Hex(steps.extracts[1]),
              Hex(Frame(3100045, DefaultResultHead() + BE<int64_t>(11) + BE<uint32_t>(0xFFFFFFF0u) +
                                     BE<uint32_t>(1) + RecordBytes(1))));
    EXPECT_EQ(steps.extracts[2], "");
    ExpectExtractsAreRecords(m, steps, PrintRecord);

    // A result built here walks the same records.
    CursorSteps built_steps = WalkRecords(built);
    // The cursor and the cutting of frames must not depend on whether the message owns its bytes
    // or wraps received ones.
    EXPECT_EQ(built_steps.extracts, steps.extracts);

    Result empty;
    CursorSteps none = WalkRecords(empty);
    EXPECT_EQ(none.begin, 0u);
    // The reset returns 0, yet the first extract is the complete 110-byte frame and not an empty
    // one.
    EXPECT_EQ(none.extracts[0], Bytes(empty));
}

// total_num is four bytes wide: a body that ends right behind it still reads it.
TEST(SecurityInfoTest, ShortResultsReadWhatTheyHold) {
    Result full = TwoRecords();
    struct Cut {
        uint32_t body;
        int64_t last_index;
        uint32_t total_num;
        uint32_t count;
    };
    // last_index takes body bytes 74 to 81, total_num 82 to 85 and the count 86 to 89. Bodies of
    // 81 and 85 miss the last byte of a field, which then reads 0; 82, 86 and 90 end exactly
    // behind one.
    for (const Cut& c : std::vector<Cut>{{81, 0, 0, 0},
                                         {82, 11, 0, 0},
                                         {85, 11, 0, 0},
                                         {86, 11, 0xFFFFFFF0u, 0},
                                         {90, 11, 0xFFFFFFF0u, 2}}) {
        SCOPED_TRACE(c.body);
        std::string bytes = Bytes(full).substr(0, 16 + c.body);
        // The header must state the shortened body, since the length copied from the full frame
        // would cover bytes that are gone.
        StoreBE<uint32_t>(bytes.data() + 12, c.body);
        Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetLastIndex(), c.last_index);
        EXPECT_EQ(m.GetTotalNum(), c.total_num);
        // This count is the number stored in the frame, while the present count goes by the
        // records in the bytes. With a body of 90 they are 2 and 0, so a loop over records needs
        // the present count.
        EXPECT_EQ(m.GetSecurityInfoArrayCount(), c.count);
        EXPECT_EQ(m.GetSecurityInfoArrayPresentCount(), 0u);
        EXPECT_EQ(m.GetMarketId(0), 0);
    }
}

// A copy of a received result wraps the same bytes; a copy of a built one owns an exact copy.
TEST(SecurityInfoTest, CopiesShareReceivedBytesAndOwnBuiltOnes) {
    Result built = TwoRecords();
    Result owned_copy(built);
    EXPECT_NE(owned_copy.Data(), built.Data());
    EXPECT_EQ(Bytes(owned_copy), Bytes(built));
    // The copy's buffer is exactly as large as the frame, with no spare room.
    EXPECT_EQ(owned_copy.Capacity(), owned_copy.Size());

    // Built from a pointer and a size, this message refers to the buffer of built. So does its
    // copy below, which means built has to outlive both and keep its buffer.
    Result wrapped(built.Data(), built.Size());
    Result wrapped_copy(wrapped);
    EXPECT_EQ(wrapped_copy.Data(), built.Data());
    // A wrapping message is read-only.
    wrapped_copy.SetLastIndex(99);
    wrapped_copy.AddSecurityInfoArrayRecord();
    // Neither call on the wrapper had an effect: the shared bytes still hold 11, and the added
    // record did not change the size.
    EXPECT_EQ(built.GetLastIndex(), 11);
    EXPECT_EQ(wrapped_copy.Size(), built.Size());
}

}  // namespace security_info_test
}  // namespace zor::vob
