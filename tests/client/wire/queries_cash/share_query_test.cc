// Share query: the request with its account list and the fields found behind it, the group
// measure, and the paged result whose records carry a string that moves the fields after it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/queries_cash/account_id_array.h"
#include "client/wire/queries_cash/share_query_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace share_query_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;

using Request = VobMsgExtQueryShareEx_v8;
using Account = VobAccountIDArray_v8;
using Result = VobMsgExtQueryResultShareEx_v8;
using Position = VobShareArrayEx_v8;

// These tests pin the share query's wire format by building each expected frame independently,
// field by field, and comparing it with the bytes, getters and print text of the message classes.
// A frame is a 16-byte header whose last word is the body length, then the body, then four zero
// bytes. Small builders make fixed-width text and big-endian numbers; larger ones fill a message,
// or spell out the matching bytes and text, so the two sides must change together. Truncated
// inputs and indexes at the record count are checked as well as complete messages.
std::string Spaces(size_t n) { return std::string(n, ' '); }
std::string Zeros(size_t n) { return std::string(n, '\0'); }
// Text fields are left-aligned and filled with spaces, so "B2" in width 10 is followed by eight
// spaces. The text must not be longer than the width, because the subtraction is unsigned and
// would wrap to a huge count.
std::string Padded(const std::string& text, size_t width) {
    return text + Spaces(width - text.size());
}
// The template argument fixes the field width, so callers must name it: BE<uint16_t>(101) gives
// the two bytes 00 65, while a plain int would give four.
template <class T>
std::string BE(T v) {
    std::string out(sizeof(T), '\0');
    StoreBE<T>(out.data(), v);
    return out;
}

// The 80 bytes are 44 for cust_id, fund_account_id and account_id (16 + 16 + 12), 12 for the
// 8-byte client_seq_id and the length word of an empty client_feature_code, 16 for user_info, and
// 8 for the length words of the empty password and yeb_info.
const std::string kDefaultRequestHead = Spaces(44) + Zeros(12) + Spaces(16) + Zeros(8);

TEST(ShareQueryRequestTest, DefaultFrameAndPrint) {
    Request m;
    // Behind the 80-byte head come seven zero bytes (count 4, business_type 1, market_id 2),
    // security_id 8, query_index and return_num 16, and share_unit 20. That makes 131, the 0x83 in
    // the header.
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Unhex("002dc6d1 0008 0000 00000000 00000083") + kDefaultRequestHead + Zeros(7) +
                  Spaces(8) + Zeros(16) + Spaces(20) + Zeros(4)));
    EXPECT_EQ(m.GetAccountIDArrayCount(), 0u);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryShareEx_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=0|client_feature_code=|user_info=|password=|yeb_info=|"
                 "business_type=0|market_id=0|security_id=|query_index=0|return_num=0|"
                 "share_unit=|> ");
}

// Sets the six fields that lie behind the account group, each to a value other than its default,
// so a field read from the wrong offset shows up. All six have a fixed width, so the body stays at
// 131 bytes.
Request Criteria() {
    Request m;
    m.SetBusinessType(1);
    m.SetMarketId(101);
    m.SetSecurityId("600036", 6);
    m.SetQueryIndex(5);
    m.SetReturnNum(100);
    m.SetShareUnit("SU", 2);
    return m;
}

// Reads back what Criteria() set; the values here and there must be changed together.
void ExpectCriteria(const Request& m) {
    EXPECT_EQ(m.GetBusinessType(), 1);
    EXPECT_EQ(m.GetMarketId(), 101);
    EXPECT_EQ(m.GetSecurityId(), "600036");
    EXPECT_EQ(m.GetQueryIndex(), 5);
    EXPECT_EQ(m.GetReturnNum(), 100);
    EXPECT_EQ(m.GetShareUnit(), "SU");
}

// Where the count word, business_type, query_index and return_num sit (body offsets) after a
// string or an appended account moves them; the values move with them.
TEST(ShareQueryRequestTest, FieldsBehindTheGroupMoveWithIt) {
    // The changes run on one message in list order, so each row's offsets include the effect of
    // the rows before it. All offsets count from the start of the body.
    struct Step {
        const char* name;
        void (*change)(Request&);
        uint32_t count_at, count, business_type_at, query_index_at, return_num_at, body;
    };
    // Each account adds 42 bytes behind the count word, so business_type goes from 84 to 126 to
    // 168 while the count stays at 80. The feature code lies in front of the group, so its 10
    // bytes move the count too, from 80 to 90, and the body grows from 215 to 225.
    const std::vector<Step> steps = {
        {"built", [](Request&) {}, 80, 0, 84, 95, 103, 131},
        {"one account", [](Request& m) { m.AddAccountIDArray(); }, 80, 1, 126, 137, 145, 173},
        {"two accounts", [](Request& m) { m.AddAccountIDArray(); }, 80, 2, 168, 179, 187, 215},
        {"10-byte client_feature_code",
         [](Request& m) { m.SetClientFeatureCode("0123456789", 10); }, 90, 2, 178, 189, 197, 225},
    };
    Request m = Criteria();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change(m);
        // Taken again in each pass, after the change, because the message has just grown and an
        // earlier pointer need not be valid any more.
        const char* body = m.Data() + 16;
        EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), s.body);
        EXPECT_EQ(LoadBE<uint32_t>(body + s.count_at), s.count);
        EXPECT_EQ(m.GetAccountIDArrayCount(), s.count);
        EXPECT_EQ(static_cast<uint8_t>(body[s.business_type_at]), 1);
        EXPECT_EQ(LoadBE<int64_t>(body + s.query_index_at), 5);
        EXPECT_EQ(LoadBE<int64_t>(body + s.return_num_at), 100);
        ExpectCriteria(m);
        EXPECT_TRUE(IsExact(m));
    }
    // The same string on a message without accounts shows that the shift does not depend on the
    // group: the body is 131 + 10 = 141 and return_num sits at 103 + 10 = 113.
    Request fresh = Criteria();
    fresh.SetClientFeatureCode("0123456789", 10);
    EXPECT_EQ(LoadBE<uint32_t>(fresh.Data() + 12), 141u);
    EXPECT_EQ(LoadBE<int64_t>(fresh.Data() + 16 + 113), 100);
}

// Appended accounts start as spaces; record setters write only their own field, cut to its
// width, and only below the count.
TEST(ShareQueryRequestTest, AccountListGoldenAndPrint) {
    Request m = Criteria();
    m.AddAccountIDArray();
    // The record's length word counts itself: 4 + 12 + 16 + 10 = 42, leaving 38 bytes of text
    // fields.
    EXPECT_EQ(Hex(std::string_view(m.Data() + 16 + 84, 42)), Hex(BE<uint32_t>(42) + Spaces(38)));
    EXPECT_EQ(Account::GetAccountId(m, 0), "");
    m.AddAccountIDArray();
    // The 15-byte account_id is cut to 12 and the 19-byte fund_account_id to 16. Neither may spill
    // into its neighbour, which the empty branch_id of record 0 confirms below.
    Account::SetAccountId(m, 0, "ACCOUNT-0123456", 15);
    Account::SetFundAccountId(m, 0, "FUND-ACCOUNT-0001-X", 19);
    Account::SetBranchId(m, 1, "B2", 2);
    const std::string before = Bytes(m);
    // Two accounts exist, so index 2 is the first one out of range: the setter must leave the
    // whole frame as it was, and the getters must answer with empty text.
    Account::SetBranchId(m, 2, "B3", 2);
    EXPECT_EQ(Bytes(m), before);
    EXPECT_EQ(Account::GetBranchId(m, 0), "");
    EXPECT_EQ(Account::GetBranchId(m, 1), "B2");
    EXPECT_EQ(Account::GetAccountId(m, 2), "");
    EXPECT_EQ(Account::GetBranchId(m, 2), "");

    // The password lies in front of the group, so setting it last moves records that are already
    // filled. The body becomes 131 + 2 * 42 + 64 = 279, the 0x117 in the header.
    const std::string hex_password(64, 'a');
    m.SetPassword(hex_password.data(), 64);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002dc6d1 0008 0000 00000000 00000117") + Spaces(44) +
                                 Zeros(12) + Spaces(16) + BE<uint32_t>(64) + hex_password +
                                 Zeros(4) + BE<uint32_t>(2) + BE<uint32_t>(42) + "ACCOUNT-0123" +
                                 "FUND-ACCOUNT-000" + Spaces(10) + BE<uint32_t>(42) + Spaces(28) +
                                 Padded("B2", 10) + Unhex("01 0065") + Padded("600036", 8) +
                                 BE<int64_t>(5) + BE<int64_t>(100) + Padded("SU", 20) + Zeros(4)));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryShareEx_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=0|client_feature_code=|user_info=|password=******|yeb_info=|"
                 "VobAccountIDArray_v8: <account_id=ACCOUNT-0123|fund_account_id=FUND-ACCOUNT-000|"
                 "branch_id=|> VobAccountIDArray_v8: <account_id=|fund_account_id=|branch_id=B2|> "
                 "business_type=1|market_id=101|security_id=600036|query_index=5|return_num=100|"
                 "share_unit=SU|> ");
    EXPECT_STREQ(Account::ToString(m, 1),
                 "VobAccountIDArray_v8: <account_id=|fund_account_id=|branch_id=B2|> ");
    EXPECT_STREQ(Account::ToString(m, 2), "");
}

// The group measure: the engine's own walk, bounded by the limit. A length word below 4 can
// never hold a record, so it ends the group at the limit and the fields behind read as absent.
TEST(ShareQueryRequestTest, RecordGroupSize) {
    const std::string record = BE<uint32_t>(42) + Spaces(38);
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t pos, limit, size;
    };
    // The size includes the count word: two records give 4 + 2 * 42 = 88, and the five spare bytes
    // up to limit 93 are not counted. When the walk cannot finish, the result is all that is left
    // up to the limit, as with the length word of 100, which gives 54, or the three bytes from 2
    // to 5, too few for a count word.
    const std::vector<Case> cases = {
        {"empty", BE<uint32_t>(0) + Zeros(6), 0, 10, 4},
        {"two records", BE<uint32_t>(2) + record + record + Zeros(5), 0, 93, 88},
        {"from an offset", Zeros(7) + BE<uint32_t>(1) + record, 7, 53, 46},
        {"three bytes left", Zeros(2) + BE<uint32_t>(1), 2, 5, 3},
        {"nothing left", BE<uint32_t>(1), 4, 4, 0},
        {"record past the limit", BE<uint32_t>(1) + BE<uint32_t>(100) + Spaces(46), 0, 54, 54},
        {"count beyond the records", BE<uint32_t>(5) + record, 0, 46, 46},
        {"length 0 in the middle", BE<uint32_t>(3) + record + BE<uint32_t>(0) + record, 0, 92, 92},
        {"length 3 first", BE<uint32_t>(1) + BE<uint32_t>(3) + Zeros(20), 0, 28, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.limit, c.bytes.size());
        // The heap block is exactly as long as the limit, so a walk that reads further leaves the
        // allocation, where a memory checker can see it, instead of landing in spare bytes of the
        // string.
        std::unique_ptr<char[]> held(new char[c.limit]);
        std::memcpy(held.get(), c.bytes.data(), c.limit);
        EXPECT_EQ(RecordGroupSize(held.get(), c.pos, c.limit), c.size);
    }
}

// A recorded request whose count says 2 while its body ends inside record 0: everything behind
// the group reads as absent.
TEST(ShareQueryRequestTest, BodyEndingInsideTheGroup) {
    Request full = Criteria();
    full.AddAccountIDArray();
    full.AddAccountIDArray();
    Account::SetAccountId(full, 0, "A1", 2);
    // The full body has 215 bytes, with the records at 84 and 126 and business_type at 168. The
    // cuts fall right behind record 0's account_id (88 to 99), behind record 0, behind record 1,
    // and one byte before the end.
    for (uint32_t body : {100u, 126u, 168u, 214u}) {
        SCOPED_TRACE(body);
        std::unique_ptr<char[]> cut(new char[16 + body]);
        std::memcpy(cut.get(), full.Data(), 16 + body);
        StoreBE<uint32_t>(cut.get() + 12, body);
        Request m(cut.get(), 16 + body);
        EXPECT_EQ(m.GetAccountIDArrayCount(), 2u);
        EXPECT_EQ(Account::GetAccountId(m, 0), body >= 100 ? "A1" : "");
        // A field counts as present only when its last byte is inside the body. At 214 bytes,
        // security_id, query_index and return_num, which end at 179, 187 and 195, are readable,
        // but share_unit needs 215 and so reads as empty.
        EXPECT_EQ(m.GetBusinessType(), body > 168 ? 1 : 0);
        EXPECT_EQ(m.GetMarketId(), body > 170 ? 101 : 0);
        EXPECT_EQ(m.GetSecurityId(), body >= 179 ? "600036" : "");
        EXPECT_EQ(m.GetQueryIndex(), body >= 187 ? 5 : 0);
        EXPECT_EQ(m.GetReturnNum(), body >= 195 ? 100 : 0);
        EXPECT_EQ(m.GetShareUnit(), "");
        // The text is not compared; the call makes the print code walk the shortened body, which
        // fills its heap block to the last byte.
        m.ToString();
    }
}

// ---- Result ----------------------------------------------------------------------------------

TEST(ShareQueryResultTest, DefaultFrameAndPrint) {
    Result m;
    // The 94 bytes are the 70-byte fixed head, the length word of an empty yeb_info, last_index
    // and total_num at 74 and 82, and the count at 90. The first record therefore starts at 94.
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002f4d71 0008 0000 00000000 0000005e") + Spaces(44) +
                                 Zeros(10) + Spaces(16) + Zeros(24) + Zeros(4)));
    EXPECT_EQ(m.GetShareArrayExCount(), 0u);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryResultShareEx_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=0|query_result_code=0|user_info=|yeb_info=|last_index=0|"
                 "total_num=0|> ");
}

// Sets every field of record i except extra_info, which callers set themselves because it changes
// the record's size. Only first_day_pos depends on the index, which lets a test tell one record
// from the next.
void FillPosition(Result& m, uint32_t i) {
    Position::SetSecurityId(m, i, "600036", 6);
    Position::SetSecuritySymbol(m, i, "SAMPLE BANK", 11);
    Position::SetMarketId(m, i, 101);
    Position::SetAccountId(m, i, "A1", 2);
    Position::SetInitQty(m, i, 100000);
    Position::SetLeavesQty(m, i, 90000);
    Position::SetAvailableQty(m, i, 80000);
    Position::SetProfitLoss(m, i, -12345);
    Position::SetMarketValue(m, i, 5000000);
    Position::SetCostPrice(m, i, 123456);
    Position::SetLastPrice(m, i, 130000);
    Position::SetSecurityType(m, i, 1);
    Position::SetStockBuy(m, i, 1000);
    Position::SetStockSale(m, i, 2000);
    Position::SetFundAccountId(m, i, "F1", 2);
    Position::SetBranchId(m, i, "B1", 2);
    Position::SetEtfRedemptionQty(m, i, 300);
    Position::SetRealizeProfitLoss(m, i, 700);
    Position::SetFirstDayPos(m, i, 900 + i);
    Position::SetBuyCost(m, i, 11);
    Position::SetBuyCostPrice(m, i, 12);
    Position::SetBuyProfitLoss(m, i, 13);
    Position::SetShareUnit(m, i, "SU", 2);
}

// The wire form of what FillPosition writes, with k in the place of the index. The fields before
// extra_info, the record's length word included, take 190 bytes, the string's own length word 4
// and the fields behind it 44, which gives the 238 that extra is added to.
std::string PositionBytes(uint32_t k, const std::string& extra) {
    return BE<uint32_t>(static_cast<uint32_t>(238 + extra.size())) + Padded("600036", 8) +
           Padded("SAMPLE BANK", 40) + BE<uint16_t>(101) + Padded("A1", 12) + BE<int64_t>(100000) +
           BE<int64_t>(90000) + BE<int64_t>(80000) + BE<int64_t>(-12345) + BE<int64_t>(5000000) +
           BE<int64_t>(123456) + BE<int64_t>(130000) + BE<uint16_t>(1) + BE<int64_t>(1000) +
           BE<int64_t>(2000) + Padded("F1", 16) + Padded("B1", 10) + BE<int64_t>(300) +
           BE<int64_t>(700) + BE<int64_t>(900 + k) +
           BE<uint32_t>(static_cast<uint32_t>(extra.size())) + extra + BE<int64_t>(11) +
           BE<int64_t>(12) + BE<int64_t>(13) + Padded("SU", 20);
}

// The print form of the same record; its values must stay in step with FillPosition and
// PositionBytes.
std::string PositionText(uint32_t k, const std::string& extra) {
    return "VobShareArrayEx_v8: <security_id=600036|security_symbol=SAMPLE BANK|market_id=101|"
           "account_id=A1|init_qty=100000|leaves_qty=90000|available_qty=80000|"
           "profit_loss=-12345|market_value=5000000|cost_price=123456|last_price=130000|"
           "security_type=1|stock_buy=1000|stock_sale=2000|fund_account_id=F1|branch_id=B1|"
           "etf_redemption_qty=300|realize_profit_loss=700|first_day_pos=" +
           std::to_string(900 + k) + "|extra_info=" + extra +
           "|buy_cost=11|buy_cost_price=12|buy_profit_loss=13|share_unit=SU|> ";
}

// An appended position holds the defaults and an empty extra_info; a 3-byte extra_info makes
// the record 241 bytes and moves buy_cost to record offset 197 and share_unit to 221; a 3-byte
// yeb_info moves last_index to body 77, total_num to 85 and the count to 93.
TEST(ShareQueryResultTest, PositionRecordAndItsString) {
    Result m;
    m.SetLastIndex(0);
    m.SetTotalNum(1);
    m.AddShareArrayEx();
    // 352 is the 16-byte header, a body of 94 + 238 = 332 and the four closing bytes.
    EXPECT_EQ(m.Size(), 352u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 332u);
    // The run of 74 zeros covers seven 8-byte amounts, the 2-byte security_type and the two stock
    // amounts; the run of 52 covers six 8-byte numbers and the length word of extra_info between
    // them.
    EXPECT_EQ(Hex(std::string_view(m.Data() + 16 + 94, 238)),
              Hex(BE<uint32_t>(238) + Spaces(48) + Zeros(2) + Spaces(12) + Zeros(74) + Spaces(26) +
                  Zeros(52) + Spaces(20)));

    FillPosition(m, 0);
    Position::SetExtraInfo(m, 0, "abc", 3);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 335u);
    const char* record = m.Data() + 16 + 94;
    EXPECT_EQ(LoadBE<uint32_t>(record), 241u);
    EXPECT_EQ(LoadBE<int64_t>(record + 197), 11);
    EXPECT_EQ(std::string(record + 221, 20), Padded("SU", 20));
    EXPECT_EQ(Hex(std::string_view(record, 241)), Hex(PositionBytes(0, "abc")));
    EXPECT_EQ(Position::GetExtraInfo(m, 0), "abc");
    EXPECT_EQ(Position::GetShareUnit(m, 0), "SU");
    EXPECT_TRUE(IsExact(m));

    m.SetYebInfo("yeb", 3);
    const char* body = m.Data() + 16;
    EXPECT_EQ(LoadBE<int64_t>(body + 77), 0);
    EXPECT_EQ(LoadBE<int64_t>(body + 85), 1);
    EXPECT_EQ(LoadBE<uint32_t>(body + 93), 1u);
    EXPECT_EQ(Hex(std::string_view(body + 97, 241)), Hex(PositionBytes(0, "abc")));
    EXPECT_TRUE(IsExact(m));
    EXPECT_EQ(std::string(m.ToString()),
              "VobMsgExtQueryResultShareEx_v8: <cust_id=|fund_account_id=|account_id=|"
              "client_seq_id=0|query_result_code=0|user_info=|yeb_info=yeb|last_index=0|"
              "total_num=1|" +
                  PositionText(0, "abc") + "> ");

    // Index 1 is the count.
    const std::string before = Bytes(m);
    EXPECT_EQ(Position::GetInitQty(m, 1), 0);
    EXPECT_EQ(Position::GetExtraInfo(m, 1), "");
    // A string setter would normally resize the record and the body, so an index at the count must
    // be refused before any length word is touched.
    Position::SetExtraInfo(m, 1, "x", 1);
    Position::SetInitQty(m, 1, 1);
    EXPECT_EQ(Bytes(m), before);
}

// Builds a result frame without using the message class, so that the records can have lengths its
// setters would not produce. The body length starts as zero and is filled in at the end, as the
// total size less the 20 bytes of header and closing word.
std::string ResultWith(const std::vector<std::string>& records) {
    std::string bytes = Unhex("002f4d71 0008 0000 00000000 00000000") + Padded("C1", 16) +
                        Spaces(28) + BE<int64_t>(8) + Zeros(2) + Spaces(16) + Zeros(4) +
                        BE<int64_t>(1) + BE<int64_t>(2) +
                        BE<uint32_t>(static_cast<uint32_t>(records.size()));
    for (const std::string& r : records) bytes += r;
    bytes += Zeros(4);
    StoreBE<uint32_t>(bytes.data() + 12, static_cast<uint32_t>(bytes.size() - 20));
    return bytes;
}

// Records shorter than the table read what they hold; the next record starts where the length
// word says.
TEST(ShareQueryResultTest, ShortRecords) {
    // Cutting the bytes is not enough: the length word must be lowered too, or the walk would step
    // past the start of the second record.
    std::string r237 = PositionBytes(0, "").substr(0, 237);
    StoreBE<uint32_t>(r237.data(), 237);
    std::string r189 = PositionBytes(0, "").substr(0, 189);
    StoreBE<uint32_t>(r189.data(), 189);
    for (const std::string& cut : {r237, r189}) {
        const uint32_t length = static_cast<uint32_t>(cut.size());
        SCOPED_TRACE(length);
        const std::string bytes = ResultWith({cut, PositionBytes(1, "xy")});
        Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetShareArrayExPresentCount(), 2u);
        EXPECT_EQ(Position::GetRealizeProfitLoss(m, 0), 700);
        // first_day_pos occupies record bytes 182 to 189, so a 189-byte record lacks its last byte
        // and reads 0, while realize_profit_loss, ending at 182, still reads 700. The 237-byte
        // record lacks only the last byte of share_unit.
        EXPECT_EQ(Position::GetFirstDayPos(m, 0), length == 237 ? 900 : 0);
        EXPECT_EQ(Position::GetBuyProfitLoss(m, 0), length == 237 ? 13 : 0);
        EXPECT_EQ(Position::GetShareUnit(m, 0), "");
        EXPECT_EQ(Position::GetFirstDayPos(m, 1), 901);
        EXPECT_EQ(Position::GetExtraInfo(m, 1), "xy");
        EXPECT_EQ(Position::GetShareUnit(m, 1), "SU");
    }
}

// Two default-sized positions: each one-record copy is 352 bytes with body 332 and count 1.
TEST(ShareQueryResultTest, CursorCopiesOfTwoPositions) {
    const std::string bytes = ResultWith({PositionBytes(0, ""), PositionBytes(1, "")});
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetShareArrayExCount(), 2u);
    EXPECT_EQ(m.ResetRecordCursor(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        std::string_view one = m.CurrentRecordMessage();
        ASSERT_EQ(one.size(), 352u);
        EXPECT_EQ(LoadBE<uint32_t>(one.data() + 12), 332u);
        Result wrapped(one.data(), static_cast<uint32_t>(one.size()));
        EXPECT_EQ(wrapped.GetShareArrayExCount(), 1u);
        EXPECT_EQ(wrapped.GetClientSeqId(), 8);
        EXPECT_EQ(std::string(Position::ToString(wrapped, 0)), PositionText(k, ""));
        // This is true for the last record as well: it reports that the cursor moved off a record,
        // not that another one follows. The end shows as an empty CurrentRecordMessage(), and only
        // the next call returns false.
        EXPECT_TRUE(m.NextRecord());
    }
    EXPECT_EQ(m.CurrentRecordMessage().size(), 0u);
    EXPECT_FALSE(m.NextRecord());
}

}  // namespace share_query_test
}  // namespace zor::vob
