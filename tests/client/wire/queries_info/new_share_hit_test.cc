// New-share hit query and its paged result: golden default frames, the request's extra_data
// and the result's two head strings that move the paging fields, records by index, the record
// walk with its 299-byte one-record frames, short results and over-long strings.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/wire/field_values.h"
#include "client/wire/queries_info/new_share_hit_messages.h"
#include "tests/client/wire/queries_info/info_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace new_share_hit_test {

using namespace zor_test;  // NOLINT: byte builders
using Request = VobMsgNewShareHitQuery_v8;
using Result = VobMsgNewShareHitQueryResult_v8;
using Rec = VobNewShareHitUnit_v8;

// ExpectExtractsAreRecords takes this as a plain function, so the member call is wrapped here; it
// gets the message and a record index, and an index past the last record gives an empty text.
const char* PrintRecord(Result& m, uint32_t i) { return m.NewShareHitUnitToString(i); }

TEST(NewShareHitTest, DefaultFramesAndPrints) {
    Request q;
    // The 80-byte head and 64 bytes of query fields make a body of 144; the 16-byte header and
    // 4-byte trailer bring the frame to 164. Text fields start as spaces and numbers as zeros,
    // which is why the two fills alternate.
    EXPECT_EQ(Hex(Bytes(q)), Hex(Frame(3000055, DefaultRequestHead() + Spaces(10) + Zeros(2) +
                                                    Spaces(8) + Zeros(24 + 4 + 16))));
    // Frame writes its numbers through StoreBE, so the literal bytes pin the byte order
    // independently: 3000055 is 0x002dc6f7, high byte first.
    EXPECT_EQ(Hex(Bytes(q).substr(0, 4)), "00 2d c6 f7");
    EXPECT_EQ(q.Size(), 164u);
    EXPECT_EQ(std::string(q.ToString()),
              std::string("VobMsgNewShareHitQuery_v8: <") + kDefaultRequestHeadText +
                  "branch_id=|market_id=0|security_id=|start_date=0|end_date=0|hit_date=0|"
                  "extra_data=|query_index=0|return_num=0|> ");

    Result r;
    // After the 74-byte result head come the extra_data length (4), last_index (8), total_num (4)
    // and the record count (4), so the body is 94 bytes and the frame 114.
    EXPECT_EQ(Hex(Bytes(r)), Hex(Frame(3100055, DefaultResultHead() + Zeros(4 + 8 + 4 + 4))));
    EXPECT_EQ(Hex(Bytes(r).substr(0, 4)), "00 2f 4d 97");
    EXPECT_EQ(r.Size(), 114u);
    EXPECT_EQ(std::string(r.ToString()), std::string("VobMsgNewShareHitQueryResult_v8: <") +
                                             kDefaultResultHeadText +
                                             "extra_data=|last_index=0|total_num=0|> ");
    // With no records there is nothing to cut out, so the first extract is the whole frame and the
    // count returned by the reset is 0.
    CursorSteps steps = WalkRecords(r);
    EXPECT_EQ(steps.begin, 0u);
    EXPECT_EQ(steps.extracts[0], Bytes(r));
}

// extra_data sits between the dates and the paging fields, so they move with it.
TEST(NewShareHitTest, RequestExtraDataMovesThePagingFields) {
    Request q;
    q.SetBranchId("B01", 3);
    q.SetMarketId(field_values::kMarketBeiJing);
    q.SetSecurityId("830799", 6);
    q.SetStartDate(20240101);
    q.SetEndDate(20240131);
    q.SetHitDate(20240115);
    q.SetQueryIndex(7);
    q.SetReturnNum(20);
    // extra_data is set last on purpose: query_index and return_num are already written and have
    // to move back by 6 bytes with their values intact.
    q.SetExtraData("extra!", 6);
    // Body offset 80 skips the request head. The extra_data length sits at 124, so the 6 bytes of
    // text push query_index from 128 to 134 and return_num from 136 to 142.
    EXPECT_EQ(Hex(Bytes(q).substr(16 + 80)),
              Hex(Padded("B01", 10) + BE<uint16_t>(104) + Padded("830799", 8) +
                  BE<int64_t>(20240101) + BE<int64_t>(20240131) + BE<int64_t>(20240115) +
                  Str("extra!") + BE<int64_t>(7) + BE<int64_t>(20) + Zeros(4)));
    EXPECT_EQ(q.GetQueryIndex(), 7);
    EXPECT_EQ(q.GetReturnNum(), 20);
    EXPECT_TRUE(IsExact(q));
    EXPECT_NE(std::string(q.ToString())
                  .find("|branch_id=B01|market_id=104|security_id=830799|start_date=20240101|"
                        "end_date=20240131|hit_date=20240115|extra_data=extra!|query_index=7|"
                        "return_num=20|> "),
              std::string::npos);
}

// Expected bytes of one record as FillRecord writes it. The leading length counts itself: 4 + 101
// bytes up to security_type + 10 numbers of 8 bytes = 185. Only the price differs between records.
std::string RecordBytes(int64_t price) {
    return BE<uint32_t>(185) + Padded("BR", 10) + Padded("F1", 16) + Padded("A1", 12) +
           BE<int64_t>(20240102) + Padded("787001", 8) + Padded("NEW", 40) + BE<uint16_t>(101) +
           Padded("KSH", 5) + BE<int64_t>(price) + BE<int64_t>(1) + BE<int64_t>(2) +
           BE<int64_t>(3) + BE<int64_t>(4) + BE<int64_t>(5) + BE<int64_t>(6) + BE<int64_t>(7) +
           BE<int64_t>(8) + BE<int64_t>(9);
}

// Writes the values that RecordBytes spells out, so the two must change together. The numbers
// behind the price run from 1 to 9, each different, so two swapped fields show up in the
// comparison. The record must have been added before.
void FillRecord(Result& m, uint32_t i, int64_t price) {
    Rec::SetBranchId(m, i, "BR", 2);
    Rec::SetFundAccountId(m, i, "F1", 2);
    Rec::SetAccountId(m, i, "A1", 2);
    Rec::SetTradeDate(m, i, 20240102);
    Rec::SetSecurityId(m, i, "787001", 6);
    Rec::SetSecuritySymbol(m, i, "NEW", 3);
    Rec::SetMarketId(m, i, field_values::kMarketShangHai);
    Rec::SetSecurityType(m, i, "KSH", 3);
    Rec::SetPrice(m, i, price);
    Rec::SetHitDate(m, i, 1);
    Rec::SetHitQty(m, i, 2);
    Rec::SetHitValue(m, i, 3);
    Rec::SetPayDate(m, i, 4);
    Rec::SetPayQty(m, i, 5);
    Rec::SetPayValue(m, i, 6);
    Rec::SetGiveUpQty(m, i, 7);
    Rec::SetLastQty(m, i, 8);
    Rec::SetFrozenValue(m, i, 9);
}

// Both records are appended before either is filled, so writing record 0 must leave record 1 in
// place. The two head strings vary in length per test and shift everything behind them.
Result TwoRecords(const std::string& yeb, const std::string& extra) {
    Result m;
    m.SetYebInfo(yeb.data(), static_cast<uint32_t>(yeb.size()));
    m.SetExtraData(extra.data(), static_cast<uint32_t>(extra.size()));
    m.SetLastIndex(1);
    m.SetTotalNum(2);
    m.AddNewShareHitUnitRecord();
    m.AddNewShareHitUnitRecord();
    FillRecord(m, 0, 100000);
    FillRecord(m, 1, 200000);
    return m;
}

// yeb_info of 5 and extra_data of 3: last_index at body 86, total_num (4 bytes) at 94, the
// count at 98; records read by index and print.
TEST(NewShareHitTest, ResultStringsMoveThePagingFieldsAndTheGroup) {
    Result m = TwoRecords("yebin", "ext");
    EXPECT_TRUE(IsExact(m));
    // Offset 70 is where the yeb_info length starts. From there 4 + 5 + 4 + 3 bytes lead to
    // last_index at 86, and the records begin at 102, right behind the count.
    EXPECT_EQ(Hex(Bytes(m).substr(16 + 70)),
              Hex(Str("yebin") + Str("ext") + BE<int64_t>(1) + BE<uint32_t>(2) + BE<uint32_t>(2) +
                  RecordBytes(100000) + RecordBytes(200000) + Zeros(4)));
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 86), 1);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 16 + 94), 2u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 16 + 98), 2u);
    EXPECT_EQ(m.GetPrice(1), 200000);
    // Index 2 is one past the last record: numbers read 0 and the print below is empty.
    EXPECT_EQ(m.GetPrice(2), 0);
    EXPECT_EQ(m.GetSecurityType(0), "KSH");
    EXPECT_EQ(m.GetFundAccountId(0), "F1");
    // Without an index the getter reads the head's own fund_account_id, which was left blank, not
    // the one in a record.
    EXPECT_EQ(m.GetFundAccountId(), "");
    EXPECT_STREQ(m.NewShareHitUnitToString(2), "");
    EXPECT_EQ(std::string(m.NewShareHitUnitToString(0)),
              "VobNewShareHitUnit_v8: <branch_id=BR|fund_account_id=F1|account_id=A1|"
              "trade_date=20240102|security_id=787001|security_symbol=NEW|market_id=101|"
              "security_type=KSH|price=100000|hit_date=1|hit_qty=2|hit_value=3|pay_date=4|"
              "pay_qty=5|pay_value=6|give_up_qty=7|last_qty=8|frozen_value=9|> ");
    EXPECT_NE(std::string(m.ToString())
                  .find("|yeb_info=yebin|extra_data=ext|last_index=1|total_num=2|"
                        "VobNewShareHitUnit_v8: <branch_id=BR|"),
              std::string::npos);
}

// Reset gives 2, Next true twice (the second past the last record) then false; each record's
// frame is 299 bytes with body 279.
TEST(NewShareHitTest, CursorAndOneRecordFrames) {
    Result built = TwoRecords("", "");
    const std::string bytes = Bytes(built);
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CursorSteps steps = WalkRecords(m);
    EXPECT_EQ(steps.begin, 2u);
    // WalkRecords takes an extract before each NextRecord call, so two records give three
    // extracts, the last one taken past the end and empty.
    EXPECT_EQ(steps.nexts, (std::vector<bool>{true, true, false}));
    ASSERT_EQ(steps.extracts.size(), 3u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(steps.extracts[k].size(), 299u);
        EXPECT_EQ(LoadBE<uint32_t>(steps.extracts[k].data() + 12), 279u);
    }
    // A one-record frame keeps the head, last_index and total_num of the full result; just the
    // count becomes 1 and the other record is dropped. Its body is 94 + 185 = 279 bytes.
    EXPECT_EQ(Hex(steps.extracts[1]),
              Hex(Frame(3100055, DefaultResultHead() + Str("") + BE<int64_t>(1) + BE<uint32_t>(2) +
                                     BE<uint32_t>(1) + RecordBytes(200000))));
    EXPECT_EQ(steps.extracts[2], "");
    ExpectExtractsAreRecords(m, steps, PrintRecord);
}

// A body that ends right after last_index has no total_num and no records; over-long strings
// are cut to 100000 bytes.
TEST(NewShareHitTest, ShortResultsAndLongStrings) {
    Result full = TwoRecords("", "x");
    // The yeb_info length ends at 74, extra_data with its one byte at 79 and last_index at 87, so
    // the cut falls exactly between last_index and total_num.
    std::string bytes = Bytes(full).substr(0, 16 + 87);
    // body_length has to be rewritten to 87, or the header would still claim the bytes that were
    // cut off.
    StoreBE<uint32_t>(bytes.data() + 12, 87);
    Result cut(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(cut.GetExtraData(), "x");
    EXPECT_EQ(cut.GetLastIndex(), 1);
    EXPECT_EQ(cut.GetTotalNum(), 0u);
    EXPECT_EQ(cut.GetNewShareHitUnitCount(), 0u);
    EXPECT_EQ(cut.GetPrice(0), 0);

    const std::string big(200000, 'e');
    Request q;
    q.SetExtraData(big.data(), static_cast<uint32_t>(big.size()));
    EXPECT_EQ(q.GetExtraData().size(), 100000u);
    // The default frame of 164 already holds the 4-byte length word, so the size grows by the text
    // that was kept and no more.
    EXPECT_EQ(q.Size(), 164u + 100000);
    // return_num lies behind the long string, so writing and reading it back shows that its place
    // is worked out from the shortened length of 100000, not from the 200000 passed in.
    q.SetReturnNum(3);
    EXPECT_EQ(q.GetReturnNum(), 3);
    EXPECT_TRUE(IsExact(q));
}

}  // namespace new_share_hit_test
}  // namespace zor::vob
