// ETF trade-order query result: the golden chain from the default frame through appended
// trades and share records to a one-position frame, the walk over (trade, share) positions,
// records by index and their print, damaged nested groups, and loading a complete frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/wire/field_values.h"
#include "client/wire/queries_info/etf_trade_order_messages.h"
#include "tests/client/wire/queries_info/info_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace etf_trade_order_result_test {

using namespace zor_test;  // NOLINT: byte builders
using Result = VobMsgETFQueryResultTradeOrder_v8;
using Trade = VobEFTTradeOrderArray_v8;
using Share = VobETFShareRecordArray_v8;

const std::string kHead = DefaultResultHead() + BE<int64_t>(5) + BE<int64_t>(6);

// Share j of a trade: its qty is j, its price 10.5 (×10000).
std::string ShareBytes(uint32_t j) {
    return BE<uint32_t>(84) + Padded("600000", 8) + BE<uint16_t>(101) + BE<int64_t>(j) +
           BE<int64_t>(-3) + BE<int64_t>(105000) + BE<uint8_t>(2) +
           Padded("X" + std::to_string(j), 32) + Padded("A001", 12) + "F";
}
void FillShare(Result& m, uint32_t i, uint32_t j) {
    Share::SetSecurityId(m, i, j, "600000", 6);
    Share::SetMarketId(m, i, j, field_values::kMarketShangHai);
    Share::SetQty(m, i, j, j);
    Share::SetAmt(m, i, j, -3);
    Share::SetPrice(m, i, j, 105000);
    Share::SetEtfTradeReportType(m, i, j, 2);
    const std::string exec = "X" + std::to_string(j);
    Share::SetExecId(m, i, j, exec.data(), static_cast<uint32_t>(exec.size()));
    Share::SetAccountId(m, i, j, "A001", 4);
    Share::SetEtfTradeMsgType(m, i, j, 'F');
}

// Trade i with the given share records; its index field is i.
std::string TradeBytes(uint32_t i, const std::string& shares, uint32_t share_count) {
    return BE<uint32_t>(254 + static_cast<uint32_t>(shares.size())) + BE<uint8_t>(12) +
           Padded("510050", 8) + Padded("50ETF", 40) + BE<uint16_t>(101) + Padded("A001", 12) +
           "1UF" + Padded("E" + std::to_string(i), 32) + BE<int64_t>(77) + Padded("O1", 16) +
           Padded("C1", 10) + BE<int64_t>(20240102093000) + BE<int64_t>(105000) + BE<int64_t>(300) +
           BE<int64_t>(3150000) + BE<int64_t>(5) + "CNY " + BE<uint32_t>(share_count) + shares +
           BE<uint16_t>(9) + BE<int64_t>(i) + BE<int64_t>(3) + Padded("SU", 20) + Padded("T1", 32);
}
void FillTrade(Result& m, uint32_t i) {
    m.SetBusinessType(i, field_values::kBusinessETFRealTimePurchaseRedemption);
    m.SetSecurityId(i, "510050", 6);
    m.SetSecuritySymbol(i, "50ETF", 5);
    m.SetMarketId(i, field_values::kMarketShangHai);
    m.SetAccountId(i, "A001", 4);
    m.SetSide(i, '1');
    m.SetOrdType(i, 'U');
    m.SetExecType(i, field_values::kExecTypeTrade);
    const std::string exec = "E" + std::to_string(i);
    m.SetExecId(i, exec.data(), static_cast<uint32_t>(exec.size()));
    m.SetClOrdNo(i, 77);
    m.SetOrderId(i, "O1", 2);
    m.SetClOrdId(i, "C1", 2);
    m.SetTransactTime(i, 20240102093000);
    m.SetLastPx(i, 105000);
    m.SetLastQty(i, 300);
    m.SetTotalValueTraded(i, 3150000);
    m.SetFee(i, 5);
    m.SetCurrency(i, "CNY", 3);
    m.SetSecurityType(i, 9);
    m.SetIndex(i, i);
    m.SetEtfReportComponentNum(i, 3);
    m.SetShareUnit(i, "SU", 2);
    m.SetTraderId(i, "T1", 2);
}

// A result with one trade per entry of `shares`, holding that many share records.
Result Build(const std::vector<uint32_t>& shares) {
    Result m;
    m.SetLastIndex(5);
    m.SetTotalNum(6);
    for (uint32_t i = 0; i < shares.size(); ++i) {
        m.AddEFTTradeOrderArrayRecord();
        FillTrade(m, i);
        for (uint32_t j = 0; j < shares[i]; ++j) {
            Trade::AddETFShareRecordArrayRecord(m, i);
            FillShare(m, i, j);
        }
    }
    return m;
}

TEST(EtfTradeOrderResultTest, DefaultFrameAndPrint) {
    Result m;
    EXPECT_EQ(Hex(Bytes(m)), Hex(Frame(3100037, DefaultResultHead() + Zeros(8 + 8 + 4))));
    EXPECT_EQ(Hex(Bytes(m).substr(0, 4)), "00 2f 4d 85");
    EXPECT_EQ(m.Size(), 114u);
    EXPECT_EQ(m.GetEFTTradeOrderArrayCount(), 0u);
    EXPECT_EQ(std::string(m.ToString()), std::string("VobMsgETFQueryResultTradeOrder_v8: <") +
                                             kDefaultResultHeadText +
                                             "last_index=0|total_num=0|> ");
    EXPECT_EQ(std::string(m.CurrentRecordMessage()), Bytes(m));
}

// Default 114 → a trade (348/368, capacity 1138) → a share record in place (338/432/452) →
// three share records; the frame at (0, 1) holds trade 0 with share record 1 alone.
TEST(EtfTradeOrderResultTest, GoldenChainToAOnePositionFrame) {
    Result m;
    m.SetLastIndex(5);
    m.SetTotalNum(6);
    m.AddEFTTradeOrderArrayRecord();
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 348u);
    EXPECT_EQ(m.Size(), 368u);
    EXPECT_EQ(m.Capacity(), 1138u);
    EXPECT_EQ(m.GetEFTTradeOrderArrayCount(), 1u);
    // The appended trade holds its defaults and an empty share group.
    EXPECT_EQ(
        Hex(Bytes(m).substr(16 + 94, 254)),
        Hex(BE<uint32_t>(254) + Zeros(1) + Spaces(48) + Zeros(2) + Spaces(15) + Spaces(32) +
            Zeros(8) + Spaces(26) + Zeros(40) + Spaces(4) + Zeros(4) + Zeros(2 + 16) + Spaces(52)));
    EXPECT_EQ(m.GetSide(0), ' ');

    const char* before = m.Data();
    Trade::AddETFShareRecordArrayRecord(m, 0);
    EXPECT_EQ(Trade::GetETFShareRecordArrayCount(m, 0), 1u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 16 + 94), 338u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 432u);
    EXPECT_EQ(m.Size(), 452u);
    EXPECT_EQ(m.Data(), before);
    EXPECT_EQ(m.Capacity(), 1138u);

    Trade::AddETFShareRecordArrayRecord(m, 0);
    Trade::AddETFShareRecordArrayRecord(m, 0);
    FillTrade(m, 0);
    for (uint32_t j = 0; j < 3; ++j) FillShare(m, 0, j);
    EXPECT_TRUE(IsExact(m));
    EXPECT_EQ(
        Hex(Bytes(m)),
        Hex(Frame(3100037, kHead + BE<uint32_t>(1) +
                               TradeBytes(0, ShareBytes(0) + ShareBytes(1) + ShareBytes(2), 3))));

    m.ResetRecordCursor();
    ASSERT_TRUE(m.NextRecord());
    const std::string one(m.CurrentRecordMessage());
    EXPECT_EQ(one.size(), 452u);
    EXPECT_EQ(Hex(one),
              Hex(Frame(3100037, kHead + BE<uint32_t>(1) + TradeBytes(0, ShareBytes(1), 1))));
    EXPECT_EQ(LoadBE<uint32_t>(one.data() + 12), 432u);
    EXPECT_EQ(LoadBE<uint32_t>(one.data() + 16 + 94), 338u);
}

// Two share records make a trade of 422 bytes with security_type at 352 and trader_id at 390.
TEST(EtfTradeOrderResultTest, FieldsBehindTheShareRecordsMoveWithThem) {
    Result m = Build({2});
    const char* rec = m.Data() + 16 + 94;
    EXPECT_EQ(LoadBE<uint32_t>(rec), 422u);
    EXPECT_EQ(LoadBE<uint16_t>(rec + 352), 9);
    EXPECT_EQ(std::string(rec + 390, 2), "T1");
    EXPECT_EQ(m.GetSecurityType(0), 9);
    EXPECT_EQ(m.GetTraderId(0), "T1");
}

// The walk over (trade, share) positions: a trade without share records is visited once with
// none, every other trade once per share record; one more step past the last trade reports
// true and holds nothing.
TEST(EtfTradeOrderResultTest, WalkOverTradeAndSharePositions) {
    struct Case {
        std::vector<uint32_t> shares;
        uint32_t begin;
        std::string positions;
        std::vector<bool> nexts;
    };
    const std::vector<Case> cases = {
        {{0, 2}, 2, "0,- 1,0 1,1 .", {true, true, true, false}},
        {{2, 2}, 2, "0,0 0,1 1,0 1,1 .", {true, true, true, true, false}},
        {{0, 0}, 2, "0,- 1,- .", {true, true, false}},
        {{1}, 1, "0,0 .", {true, false}},
        {{}, 0, "whole", {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.shares));
        Result built = Build(c.shares);
        const std::string bytes = Bytes(built);
        Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        CursorSteps steps = WalkRecords(m);
        EXPECT_EQ(steps.begin, c.begin);
        EXPECT_EQ(steps.nexts, c.nexts);
        std::string positions;
        for (const std::string& one : steps.extracts) {
            if (!positions.empty()) positions += " ";
            if (one.empty()) {
                positions += ".";
                continue;
            }
            if (one == bytes && c.shares.empty()) {
                positions += "whole";
                continue;
            }
            Result reduced(one.data(), static_cast<uint32_t>(one.size()));
            EXPECT_EQ(reduced.GetEFTTradeOrderArrayCount(), 1u);
            EXPECT_EQ(reduced.GetTraderId(0), "T1");
            positions += std::to_string(reduced.GetIndex(0)) + ",";
            positions += Trade::GetETFShareRecordArrayCount(reduced, 0) == 0
                             ? "-"
                             : std::to_string(reduced.GetQty(0, 0));
        }
        EXPECT_EQ(positions, c.positions);
        // A result built here walks the same positions.
        EXPECT_EQ(WalkRecords(built).extracts, steps.extracts);
    }
}

// Records and share records by index, with defaults past the counts, and their print.
TEST(EtfTradeOrderResultTest, RecordsByIndexAndPrint) {
    Result m = Build({0, 2});
    EXPECT_EQ(m.GetEFTTradeOrderArrayPresentCount(), 2u);
    EXPECT_EQ(Share::GetQty(m, 1, 1), 1);
    EXPECT_EQ(m.GetExecId(1, 0), "X0");
    EXPECT_EQ(m.GetExecId(1), "E1");
    EXPECT_EQ(Trade::GetETFShareRecordArrayCount(m, 2), 0u);
    EXPECT_EQ(m.GetQty(0, 0), 0);
    EXPECT_EQ(m.GetQty(1, 2), 0);
    EXPECT_EQ(m.GetEtfTradeMsgType(1, 2), ' ');
    EXPECT_EQ(m.GetSide(2), ' ');
    EXPECT_EQ(m.GetOrdType(2), ' ');
    EXPECT_EQ(m.GetExecType(2), ' ');
    EXPECT_EQ(m.GetExecType(1), 'F');
    EXPECT_EQ(m.GetSecuritySymbol(2), "");
    EXPECT_EQ(m.GetFee(2), 0);

    const std::string share1 =
        "VobETFShareRecordArray_v8: <security_id=600000|market_id=101|qty=1|amt=-3|"
        "price=105000|etf_trade_report_type=2|exec_id=X1|account_id=A001|"
        "etf_trade_msg_type=F|> ";
    EXPECT_EQ(std::string(m.ETFShareRecordArrayToString(1, 1)), share1);
    EXPECT_STREQ(m.ETFShareRecordArrayToString(1, 2), "");
    EXPECT_STREQ(m.ETFShareRecordArrayToString(0, 0), "");
    EXPECT_STREQ(m.EFTTradeOrderArrayToString(2), "");
    const std::string trade1 = m.EFTTradeOrderArrayToString(1);
    const std::string trade1_head =
        "VobEFTTradeOrderArray_v8: <business_type=12|security_id=510050|"
        "security_symbol=50ETF|market_id=101|account_id=A001|side=1|ord_type=U|"
        "exec_type=F|exec_id=E1|cl_ord_no=77|order_id=O1|cl_ord_id=C1|"
        "transact_time=20240102093000|last_px=105000|last_qty=300|total_value_traded=3150000|";
    EXPECT_EQ(trade1.substr(0, trade1_head.size()), trade1_head);
    EXPECT_NE(trade1.find("|fee=5|currency=CNY|VobETFShareRecordArray_v8: <security_id=600000|"),
              std::string::npos);
    EXPECT_NE(trade1.find(share1 + "security_type=9|index=1|etf_report_component_num=3|"
                                   "share_unit=SU|trader_id=T1|> "),
              std::string::npos);
    const std::string text = m.ToString();
    EXPECT_EQ(text.find("VobMsgETFQueryResultTradeOrder_v8: <"), 0u);
    EXPECT_NE(text.find("|last_index=5|total_num=6|VobEFTTradeOrderArray_v8: <business_type=12|"),
              std::string::npos);
    EXPECT_NE(text.find("|trader_id=T1|> > "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), "|> > ");
}

// A share record whose length word cannot be stepped over ends the share records: the walk
// goes on to the next trade, and the trade's fields behind the share records read as
// defaults. A trade of length below 4 ends the trades.
TEST(EtfTradeOrderResultTest, DamagedShareRecordsEndTheNestedWalk) {
    std::string bad_shares = BE<uint32_t>(0) + ShareBytes(1).substr(4);
    const std::string bytes =
        Frame(3100037, kHead + BE<uint32_t>(2) + TradeBytes(0, bad_shares, 2) +
                           TradeBytes(1, ShareBytes(0), 1));
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(Trade::GetETFShareRecordArrayCount(m, 0), 2u);
    EXPECT_EQ(m.GetQty(0, 0), 0);
    EXPECT_EQ(m.GetQty(0, 1), 0);
    EXPECT_EQ(m.GetCurrency(0), "CNY");
    EXPECT_EQ(m.GetTraderId(0), "");
    EXPECT_EQ(m.GetIndex(0), 0);
    EXPECT_EQ(m.GetIndex(1), 1);
    EXPECT_EQ(m.GetQty(1, 0), 0);
    EXPECT_EQ(m.GetExecId(1, 0), "X0");
    CursorSteps steps = WalkRecords(m);
    EXPECT_EQ(steps.nexts, (std::vector<bool>{true, true, false}));
    ASSERT_EQ(steps.extracts.size(), 3u);
    Result first(steps.extracts[0].data(), static_cast<uint32_t>(steps.extracts[0].size()));
    EXPECT_EQ(Trade::GetETFShareRecordArrayCount(first, 0), 0u);
    EXPECT_EQ(first.GetCurrency(0), "CNY");
    Result second(steps.extracts[1].data(), static_cast<uint32_t>(steps.extracts[1].size()));
    EXPECT_EQ(second.GetExecId(0, 0), "X0");
    EXPECT_EQ(second.GetIndex(0), 1);

    for (uint32_t length : {0u, 3u}) {
        SCOPED_TRACE(length);
        const std::string cut =
            Frame(3100037, kHead + BE<uint32_t>(2) + BE<uint32_t>(length) + TradeBytes(1, "", 0));
        Result c(cut.data(), static_cast<uint32_t>(cut.size()));
        EXPECT_EQ(c.GetEFTTradeOrderArrayPresentCount(), 0u);
        EXPECT_EQ(c.GetIndex(1), 0);
        CursorSteps none = WalkRecords(c);
        EXPECT_EQ(none.extracts, (std::vector<std::string>{""}));
        EXPECT_EQ(none.nexts, (std::vector<bool>{false}));
        EXPECT_EQ(std::string(c.ToString()).find("VobEFTTradeOrderArray_v8"), std::string::npos);
    }
}

// A public response keeps its own copy of a complete frame: into its buffer when it is large
// enough, else into one of exactly the frame's size. Anything but a complete frame is refused.
TEST(EtfTradeOrderResultTest, LoadsACompleteFrame) {
    const std::string two = Bytes(Build({1, 0}));
    Result m;
    ASSERT_TRUE(m.LoadFrame(two.data(), static_cast<uint32_t>(two.size())));
    EXPECT_EQ(Bytes(m), two);
    EXPECT_EQ(m.Capacity(), two.size());
    EXPECT_EQ(WalkRecords(m).nexts, (std::vector<bool>{true, true, false}));

    const char* buffer = m.Data();
    const std::string one = Bytes(Build({1}));
    ASSERT_TRUE(m.LoadFrame(one.data(), static_cast<uint32_t>(one.size())));
    EXPECT_EQ(m.Data(), buffer);
    EXPECT_EQ(m.Capacity(), two.size());
    EXPECT_EQ(Bytes(m), one);
    EXPECT_EQ(m.GetIndex(0), 0);
    m.SetFee(0, 99);  // the loaded copy is the message's own
    EXPECT_EQ(m.GetFee(0), 99);

    // One of its own one-position frames loads over it.
    m.ResetRecordCursor();
    const std::string_view self = m.CurrentRecordMessage();
    ASSERT_TRUE(m.LoadFrame(self.data(), static_cast<uint32_t>(self.size())));
    EXPECT_EQ(m.GetFee(0), 99);

    for (uint32_t size : {0u, 19u, static_cast<uint32_t>(one.size()) - 1}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(m.LoadFrame(one.data(), size));
        EXPECT_EQ(m.GetFee(0), 99);
    }
    std::string longer = one + "xx";
    EXPECT_FALSE(m.LoadFrame(longer.data(), static_cast<uint32_t>(longer.size())));
    EXPECT_FALSE(m.LoadFrame(nullptr, 20));

    Result wrapped(two.data(), static_cast<uint32_t>(two.size()));
    ASSERT_TRUE(wrapped.LoadFrame(one.data(), static_cast<uint32_t>(one.size())));
    EXPECT_NE(wrapped.Data(), one.data());
    EXPECT_EQ(Bytes(wrapped), one);
}

}  // namespace etf_trade_order_result_test
}  // namespace zor::vob
