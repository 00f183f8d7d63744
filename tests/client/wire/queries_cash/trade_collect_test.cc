// Trade-collect query and its result: the request's tail behind the password, the result's
// totals before the group, appended records, over-long records from a newer gateway, and the
// record cursor.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "client/wire/queries_cash/trade_collect_messages.h"
#include "tests/client/wire/queries_cash/frame_pieces.h"
#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace trade_collect_test {

using zor_test::Bytes;
using zor_test::ExpectBodyCases;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;
using zor_test::frame::BE;
using zor_test::frame::Padded;
using zor_test::frame::Spaces;
using zor_test::frame::Str;
using zor_test::frame::Zeros;

using Request = VobMsgExtQueryTradeCollect_v8;
using Result = VobExtQueryResultTradeCollect_v8;
using Record = VobTradeCollectArray_v8;

// A 12-byte password makes body 104 with the four tail fields intact; a cut right after
// business_type reads business_abstract_type as 0.
TEST(TradeCollectTest, RequestTailBehindThePassword) {
    Request m;
    m.SetMarketId(102);
    m.SetSecurityId("0000011234", 10);  // cut to eight
    m.SetBusinessType(1);
    m.SetBusinessAbstractType(9);
    m.SetPassword("0123456789ab", 12);
    // The body adds up to 104: 44 for the three padded ids, 8 for client_seq_id, 4 for the empty
    // client_feature_code, 16 for user_info, 4 + 12 for the password, 4 for the empty yeb_info,
    // then 2 + 8 + 1 + 1 for the tail. An empty string still takes its four length bytes.
    const std::string body = Spaces(44) + Zeros(8) + Str("") + Spaces(16) + Str("0123456789ab") +
                             Str("") + BE<uint16_t>(102) + "00000112" + Unhex("01 09");
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex("002dc6c9 0008 0000 00000000 00000068") + body + Zeros(4)));
    EXPECT_EQ(m.GetSecurityId(), "00000112");
    EXPECT_TRUE(IsExact(m));
    // ToString prints six stars for the twelve-byte password, while the getter text below carries
    // it in full, so the two expectations cannot share one head.
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryTradeCollect_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=0|client_feature_code=|user_info=|password=******|yeb_info=|"
                 "market_id=102|security_id=00000112|business_type=1|"
                 "business_abstract_type=9|> ");
    const std::string head =
        "cust_id=|fund_account_id=|account_id=|client_seq_id=0|client_feature_code=|"
        "user_info=|password=0123456789ab|yeb_info=|market_id=102|security_id=00000112|"
        "business_type=1|";
    // business_abstract_type is the single byte at body offset 103, so a 103-byte body ends just
    // before it. The fields in front must still read as they were set.
    ExpectBodyCases(m, {{103, head + "business_abstract_type=0|"}});
}

// The prices, quantities and values run from base to base + 5, with total_value_traded at -base,
// so a value tells both its field and its record: with base 200, sell_total_value_traded is 205.
// Both callers append the records before filling them.
void FillRecord(Result& m, uint32_t i, const std::string& code, int64_t base) {
    Record::SetBusinessType(m, i, 1);
    Record::SetSecurityId(m, i, code.data(), static_cast<uint32_t>(code.size()));
    Record::SetSecuritySymbol(m, i, "SYMBOL", 6);
    Record::SetMarketId(m, i, 101);
    Record::SetAccountId(m, i, "A0001", 5);
    Record::SetBuyAvgPrice(m, i, base);
    Record::SetBuyCumQty(m, i, base + 1);
    Record::SetBuyTotalValueTraded(m, i, base + 2);
    Record::SetSellAvgPrice(m, i, base + 3);
    Record::SetSellCumQty(m, i, base + 4);
    Record::SetSellTotalValueTraded(m, i, base + 5);
    Record::SetTotalValueTraded(m, i, -base);
    Record::SetCurrency(m, i, "CNY", 3);
    Record::SetSecurityType(m, i, 65535);
}

// One append on the default result: count 1, body 263, size 283, a 129-byte record with its
// defaults. Text fields keep at most their width.
TEST(TradeCollectTest, AppendWritesA129ByteRecord) {
    Result m;
    // Set before the append and read again after it: adding a record must leave the totals in
    // front of the group alone.
    m.SetAllTotalValueTraded(5);
    m.AddTradeCollectArray();
    EXPECT_EQ(m.GetTradeCollectArrayCount(), 1u);
    // The default body is 134 bytes: 74 through the empty yeb_info, 56 for seven totals and 4 for
    // the count. One record makes 134 + 129 = 263; the 16-byte header and 4 trailing bytes make
    // 283.
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 263u);
    EXPECT_EQ(m.Size(), 283u);
    // Records start at 16 + 134 = 150. The 129 in a record's first four bytes counts those four
    // bytes too.
    EXPECT_EQ(Hex(std::string_view(m.Data() + 150, 129)),
              Hex(BE<uint32_t>(129) + Zeros(1) + Spaces(48) + Zeros(2) + Spaces(12) + Zeros(56) +
                  Spaces(4) + Zeros(2)));
    EXPECT_EQ(m.GetAllTotalValueTraded(), 5);

    const std::string symbol(45, 's');
    Record::SetSecuritySymbol(m, 0, symbol.data(), 45);
    Record::SetCurrency(m, 0, "HKD", 3);
    EXPECT_EQ(Record::GetSecuritySymbol(m, 0), std::string(40, 's'));
    // currency sits at record offset 123 = 4 + 1 + 8 + 40 + 2 + 12 + 7 * 8. It is four bytes wide,
    // so a three-letter code is stored with one space, which the getter drops.
    EXPECT_EQ(std::string(m.Data() + 150 + 123, 4), "HKD ");
    EXPECT_EQ(Record::GetCurrency(m, 0), "HKD");
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 263u);
    EXPECT_TRUE(IsExact(m));
}

// A 10-byte yeb_info: all_buy_avg_price at body 84, the count at 140. Two records read, print
// and walk as one-record frames.
TEST(TradeCollectTest, TotalsAndRecordsBehindYebInfo) {
    Result m;
    m.SetClientSeqId(3);
    m.SetYebInfo("0123456789", 10);
    m.SetAllBuyAvgPrice(11);
    m.SetAllTotalValueTraded(-17);
    m.AddTradeCollectArray();
    m.AddTradeCollectArray();
    FillRecord(m, 0, "600000", 100);
    FillRecord(m, 1, "600036", 200);
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 84), 11);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 16 + 140), 2u);
    EXPECT_TRUE(IsExact(m));
    const std::string bytes = Bytes(m);
    Result r(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(r.GetTradeCollectArrayPresentCount(), 2u);
    EXPECT_EQ(Record::GetSecurityId(r, 1), "600036");
    EXPECT_EQ(Record::GetSellTotalValueTraded(r, 1), 205);
    EXPECT_EQ(Record::GetSecurityType(r, 0), 65535);
    const std::string record0 =
        "VobTradeCollectArray_v8: <business_type=1|security_id=600000|security_symbol=SYMBOL|"
        "market_id=101|account_id=A0001|buy_avg_price=100|buy_cum_qty=101|"
        "buy_total_value_traded=102|sell_avg_price=103|sell_cum_qty=104|"
        "sell_total_value_traded=105|total_value_traded=-100|currency=CNY|"
        "security_type=65535|> ";
    EXPECT_EQ(Record::ToString(r, 0), record0);
    const std::string text = r.ToString();
    // A find result of 0 means the text starts with this prefix. The second record is matched only
    // up to its security_id here; the ending is checked separately.
    EXPECT_EQ(text.find("VobExtQueryResultTradeCollect_v8: <cust_id=|fund_account_id=|"
                        "account_id=|client_seq_id=3|query_result_code=0|user_info=|"
                        "yeb_info=0123456789|all_buy_avg_price=11|all_buy_cum_qty=0|"
                        "all_buy_total_value_traded=0|all_sell_avg_price=0|all_sell_cum_qty=0|"
                        "all_sell_total_value_traded=0|all_total_value_traded=-17|" +
                        record0 + "VobTradeCollectArray_v8: <business_type=1|security_id=600036|"),
              0u)
        << text;
    const std::string end = "|security_type=65535|> > ";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);

    EXPECT_EQ(r.ResetRecordCursor(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        // A one-record view keeps everything in front of the count at 16 + 140 = 156, puts 1 in
        // the count, then carries record k and four trailing bytes. Its body length is 144 + 129 =
        // 273, where 144 is the part through the count.
        std::string expected =
            bytes.substr(0, 156) + BE<uint32_t>(1) + bytes.substr(160 + 129 * k, 129) + Zeros(4);
        StoreBE<uint32_t>(expected.data() + 12, 144 + 129);
        EXPECT_EQ(Hex(r.CurrentRecordMessage()), Hex(expected));
        // A true result means the cursor left a record, not that another one follows: with two
        // records it is true twice, the step off the last one included, and false on the third
        // call.
        EXPECT_TRUE(r.NextRecord());
    }
    EXPECT_FALSE(r.NextRecord());
}

// A newer gateway's 140-byte first record: the second record is read from its own start, 140
// bytes after the first.
TEST(TradeCollectTest, LongerRecordIsSteppedOverWhole) {
    Result m;
    m.AddTradeCollectArray();
    m.AddTradeCollectArray();
    FillRecord(m, 0, "600000", 100);
    FillRecord(m, 1, "600036", 200);
    const std::string built = Bytes(m);
    // The second record moves from 150 + 129 = 279 to 290. A reader stepping by a constant 129
    // would land in the 11 extra bytes.
    std::string first = built.substr(150, 129) + std::string(11, 'x');
    StoreBE<uint32_t>(first.data(), 140);
    std::string bytes = built.substr(0, 150) + first + built.substr(279);
    // The body length has to follow the insertion: the frame grows from 412 to 423 bytes, so the
    // body is 403.
    StoreBE<uint32_t>(bytes.data() + 12, static_cast<uint32_t>(bytes.size() - 20));
    Result r(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(Record::GetSecurityId(r, 0), "600000");
    EXPECT_EQ(Record::GetSecurityId(r, 1), "600036");
    EXPECT_EQ(Record::GetTotalValueTraded(r, 1), -200);
    EXPECT_EQ(r.GetTradeCollectArrayPresentCount(), 2u);
    EXPECT_EQ(r.ResetRecordCursor(), 2u);
    // The view keeps the record's 11 extra bytes: 150 bytes in front of the record, 140 of record,
    // 4 behind it.
    EXPECT_EQ(r.CurrentRecordMessage().size(), 154u + 140u);

    // No records: index 0 reads defaults.
    Result empty;
    EXPECT_EQ(Record::GetSecurityId(empty, 0), "");
    EXPECT_EQ(Record::GetBuyCumQty(empty, 0), 0);
}

}  // namespace trade_collect_test
}  // namespace zor::vob
