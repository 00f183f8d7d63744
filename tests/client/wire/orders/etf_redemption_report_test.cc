// ETF redemption report: the default frame, appended records, record fields bounded by the
// record's own length, the tail behind the records, the record walk and the one-record
// extract dispatch hands to each return.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "client/wire/orders/etf_redemption_report_message.h"
#include "tests/client/wire/orders/report_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace etf_redemption_report_test {

using zor_test::Bytes;
using zor_test::DefaultReportHeadHex;
using zor_test::Hex;
using zor_test::HexSpaces;
using zor_test::HexZeros;
using zor_test::IsExact;
using zor_test::kReportHeadText;
using zor_test::Unhex;
using Report = VobMsgETFRedemptionTradeER_v8;

constexpr char kDefaultTailText[] =
    "orig_cl_ord_no=0|reject_reason_code=0|ord_rej_reason=|opu_id=0|batch_cl_ord_no=0|"
    "etf_report_component_num=0|internal_etf_trade_report_type=0|share_unit=|trader_id=|";

std::string DefaultTailHex() {
    return HexZeros(8) + "0000" + HexSpaces(5) + "0000" + HexZeros(8) + HexZeros(8) + "00" +
           HexSpaces(20) + HexSpaces(32);
}

// A whole frame around a body given in hex.
std::string Frame(const std::string& body_hex) {
    std::string body = Unhex(body_hex);
    std::string out(16, '\0');
    StoreBE<uint32_t>(out.data(), 2012015);
    StoreBE<uint16_t>(out.data() + 4, 8);
    StoreBE<uint32_t>(out.data() + 12, static_cast<uint32_t>(body.size()));
    return out + body + std::string(4, '\0');
}

struct Unit {
    std::string security_id;
    uint16_t market_id;
    int64_t qty, amt, price;
    uint8_t report_type;
    std::string exec_id, account_id;
    char msg_type;
};
const Unit kUnit0 = {"510051", 101, 100, -5, 25000, 2, "E-1", "A0001", 'F'};
const Unit kUnit1 = {"000002", 102, 300, 7, 13500, 3, "E-2", "A0002", 'G'};

// Record image, its length word set to `length` and cut there.
std::string UnitHex(const Unit& u, uint32_t length = 84) {
    auto text = [](const std::string& t, size_t width) {
        return t + std::string(width - t.size(), ' ');
    };
    std::string rec(84, '\0');
    StoreBE<uint32_t>(rec.data(), length);
    rec.replace(4, 8, text(u.security_id, 8));
    StoreBE<uint16_t>(rec.data() + 12, u.market_id);
    StoreBE<int64_t>(rec.data() + 14, u.qty);
    StoreBE<int64_t>(rec.data() + 22, u.amt);
    StoreBE<int64_t>(rec.data() + 30, u.price);
    rec[38] = static_cast<char>(u.report_type);
    rec.replace(39, 32, text(u.exec_id, 32));
    rec.replace(71, 12, text(u.account_id, 12));
    rec[83] = u.msg_type;
    return Hex(rec.substr(0, length));
}

// A report built here: yeb_info "ab", the units, and a tail.
void Build(Report& m, const std::vector<Unit>& units) {
    m.SetYebInfo("ab", 2);
    m.SetExecId("REPORT", 6);
    m.SetPrice(99);
    for (uint32_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        m.AddConstituentStockUnit();
        m.SetSecurityId(i, u.security_id.data(), static_cast<uint32_t>(u.security_id.size()));
        m.SetMarketId(i, u.market_id);
        m.SetQty(i, u.qty);
        m.SetAmt(i, u.amt);
        m.SetPrice(i, u.price);
        m.SetEtfTradeReportType(i, u.report_type);
        m.SetExecId(i, u.exec_id.data(), static_cast<uint32_t>(u.exec_id.size()));
        m.SetAccountId(i, u.account_id.data(), static_cast<uint32_t>(u.account_id.size()));
        m.SetEtfTradeMsgType(i, u.msg_type);
    }
    m.SetOrigClOrdNo(-4);
    m.SetEtfReportComponentNum(static_cast<int64_t>(units.size()));
    m.SetTraderId("T9", 2);
}

TEST(EtfRedemptionReportTest, DefaultFrameHasNoRecords) {
    Report m;
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Unhex("001eb36f 0008 0000 00000000 0000013f" + DefaultReportHeadHex() +
                        "00000000" + DefaultTailHex() + "00000000")));
    EXPECT_EQ(m.Size(), 339u);
    EXPECT_EQ(m.GetConstituentStockUnitCount(), 0u);
    EXPECT_EQ(std::string(m.ToString()), std::string("VobMsgETFRedemptionTradeER_v8: <") +
                                             kReportHeadText + kDefaultTailText + "> ");
}

// An appended record holds its defaults, and the tail moves behind it.
TEST(EtfRedemptionReportTest, AddedRecordsStartAtTheirDefaults) {
    Report m;
    m.SetOrigClOrdNo(-4);
    m.AddConstituentStockUnit();
    EXPECT_EQ(m.GetConstituentStockUnitCount(), 1u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 403u);
    EXPECT_EQ(m.Size(), 423u);
    EXPECT_EQ(m.Capacity(), 1363u);
    EXPECT_EQ(Hex(std::string_view(m.Data() + 16 + 229, 88)),
              Hex(Unhex("00000001 00000054" + HexSpaces(8) + "0000" + HexZeros(24) + "00" +
                        HexSpaces(32) + HexSpaces(12) + "20")));
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 233 + 84), -4);
    EXPECT_EQ(m.GetOrigClOrdNo(), -4);
    EXPECT_EQ(m.GetEtfTradeMsgType(0), ' ');
    EXPECT_EQ(m.GetSecurityId(0), "");
    EXPECT_TRUE(IsExact(m));

    // A record's fields and the report's fields of the same name are apart.
    m.SetPrice(0, 25000);
    m.SetSecurityId(0, "510051", 6);
    m.SetPrice(99);
    EXPECT_EQ(m.GetPrice(0), 25000);
    EXPECT_EQ(m.GetPrice(), 99);
    EXPECT_EQ(m.GetSecurityId(0), "510051");
    EXPECT_EQ(m.GetSecurityId(), "");

    // Indexes at or past the count write nothing.
    const std::string before = Bytes(m);
    m.SetQty(1, 5);
    m.SetExecId(1, "X", 1);
    m.SetEtfTradeMsgType(7, 'Z');
    EXPECT_EQ(Bytes(m), before);
    EXPECT_EQ(m.GetQty(1), 0);
    EXPECT_STREQ(m.ConstituentStockUnitToString(1), "");
}

TEST(EtfRedemptionReportTest, ReceivedRecordsReadAndPrintInPlace) {
    Report built;
    Build(built, {kUnit0, kUnit1});
    EXPECT_TRUE(IsExact(built));
    const std::string bytes = Bytes(built);
    EXPECT_EQ(Hex(bytes.substr(16 + 167 + 64, 4 + 168)),
              Hex(Unhex("00000002" + UnitHex(kUnit0) + UnitHex(kUnit1))));

    Report m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetQty(1), LoadBE<int64_t>(bytes.data() + 16 + 167 + 68 + 84 + 14));
    EXPECT_EQ(m.GetQty(1), 300);
    EXPECT_EQ(m.GetQty(2), 0);
    EXPECT_EQ(m.GetAccountId(1), "A0002");
    EXPECT_EQ(m.GetConstituentStockUnitPresentCount(), 2u);
    EXPECT_EQ(m.GetTraderId(), "T9");
    const std::string unit1_text =
        "VobMsgConstituentStockUnit_v8: <security_id=000002|market_id=102|qty=300|amt=7|"
        "price=13500|etf_trade_report_type=3|exec_id=E-2|account_id=A0002|"
        "etf_trade_msg_type=G|> ";
    EXPECT_EQ(std::string(m.ConstituentStockUnitToString(1)), unit1_text);
    const std::string text = m.ToString();
    EXPECT_NE(text.find("|fee=0|VobMsgConstituentStockUnit_v8: <security_id=510051|market_id=101|"
                        "qty=100|amt=-5|price=25000|etf_trade_report_type=2|exec_id=E-1|"
                        "account_id=A0001|etf_trade_msg_type=F|> " +
                        unit1_text + "orig_cl_ord_no=-4|"),
              std::string::npos);
}

// Record lengths that are not 84: fields count from the record's start, are read only inside
// its declared length, and the next record starts where that length ends. A length below 4
// cannot be stepped over: the group ends there and nothing behind it is read.
TEST(EtfRedemptionReportTest, RecordLengthsBoundTheRecordAndPlaceTheNext) {
    const std::string head = DefaultReportHeadHex();
    const std::string tail = "fffffffffffffffc" + HexZeros(2) + HexSpaces(5) + "0007" +
                             HexZeros(8) + HexZeros(8) + "00" + HexSpaces(20) + HexSpaces(32);
    {
        std::string bytes = Frame(head + "00000002" + UnitHex(kUnit0, 40) + UnitHex(kUnit1) + tail);
        Report m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetSecurityId(0), "510051");
        EXPECT_EQ(m.GetEtfTradeReportType(0), 2);
        EXPECT_EQ(m.GetExecId(0), "");
        EXPECT_EQ(m.GetAccountId(0), "");
        EXPECT_EQ(m.GetEtfTradeMsgType(0), ' ');
        EXPECT_EQ(m.GetQty(1), 300);
        EXPECT_EQ(m.GetEtfTradeMsgType(1), 'G');
        EXPECT_EQ(m.GetOrigClOrdNo(), -4);
        EXPECT_EQ(m.GetOpuId(), 7);
        EXPECT_EQ(m.GetConstituentStockUnitPresentCount(), 2u);
    }
    for (const char* length : {"00000000", "00000003"}) {
        SCOPED_TRACE(length);
        std::string bytes = Frame(head + "00000002" + length + UnitHex(kUnit1) + tail);
        Report m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetConstituentStockUnitCount(), 2u);
        EXPECT_EQ(m.GetConstituentStockUnitPresentCount(), 0u);
        EXPECT_EQ(m.GetQty(0), 0);
        EXPECT_EQ(m.GetQty(1), 0);
        EXPECT_EQ(m.GetOrigClOrdNo(), 0);
        EXPECT_EQ(m.GetOpuId(), 0);
        EXPECT_EQ(std::string(m.ToString()), std::string("VobMsgETFRedemptionTradeER_v8: <") +
                                                 kReportHeadText + kDefaultTailText + "> ");
        EXPECT_EQ(m.BeginConstituentStockUnit(), 2u);
        EXPECT_EQ(m.GetCurrentUnitData().size(), 0u);
        EXPECT_FALSE(m.NextConstituentStockUnit());
    }
}

// Dispatch: Begin, then per record deliver (the return may take the report reduced to its
// record) and Next. Each reduced report equals one built with that record alone.
TEST(EtfRedemptionReportTest, WalkGivesEachRecordAsAOneRecordReport) {
    Report built;
    Build(built, {kUnit0, kUnit1});
    const std::string bytes = Bytes(built);
    Report m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The tail keeps the component number the whole report carried.
    Report only0;
    Build(only0, {kUnit0});
    only0.SetEtfReportComponentNum(2);
    Report only1;
    Build(only1, {kUnit1});
    only1.SetEtfReportComponentNum(2);

    EXPECT_EQ(m.BeginConstituentStockUnit(), 2u);
    std::string_view one = m.GetCurrentUnitData();
    EXPECT_EQ(Hex(one), Hex(Bytes(only0)));
    EXPECT_EQ(LoadBE<uint32_t>(one.data() + 12), LoadBE<uint32_t>(bytes.data() + 12) - 84);
    EXPECT_TRUE(m.NextConstituentStockUnit());
    EXPECT_EQ(Hex(m.GetCurrentUnitData()), Hex(Bytes(only1)));
    Report reduced(m.GetCurrentUnitData().data(),
                   static_cast<uint32_t>(m.GetCurrentUnitData().size()));
    EXPECT_EQ(reduced.GetQty(0), 300);
    EXPECT_EQ(reduced.GetTraderId(), "T9");
    EXPECT_TRUE(m.NextConstituentStockUnit());
    EXPECT_EQ(m.GetCurrentUnitData().size(), 0u);
    EXPECT_FALSE(m.NextConstituentStockUnit());

    // A copy starts without a walk.
    Report copy(m);
    EXPECT_EQ(copy.GetCurrentUnitData().size(), 0u);
    EXPECT_EQ(copy.BeginConstituentStockUnit(), 2u);
    EXPECT_EQ(Hex(copy.GetCurrentUnitData()), Hex(Bytes(only0)));

    // Built here, the report has no view of its records: its walk finds none.
    EXPECT_EQ(built.BeginConstituentStockUnit(), 0u);
    EXPECT_EQ(built.GetCurrentUnitData().size(), 0u);
    EXPECT_FALSE(built.NextConstituentStockUnit());
}

TEST(EtfRedemptionReportTest, ReportWithoutRecordsIsItsOwnOneRecordReport) {
    Report built;
    Build(built, {});
    const std::string bytes = Bytes(built);
    Report m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.BeginConstituentStockUnit(), 0u);
    std::string_view whole = m.GetCurrentUnitData();
    EXPECT_EQ(whole.data(), m.Data());
    EXPECT_EQ(whole.size(), m.Size());
    EXPECT_FALSE(m.NextConstituentStockUnit());
    EXPECT_NE(std::string(m.ToString()).find("|fee=0|orig_cl_ord_no=-4|"), std::string::npos);
}

}  // namespace etf_redemption_report_test
}  // namespace zor::vob
