// The FPGA path's reply records and the public views over them: the two layouts as the library
// reads them against the layouts written apart in the test kit, the record print forms, every
// accessor of the seven views over one record of each layout, the error texts, and the byte
// forms.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "client/instrumentation/journal_text.h"
#include "client/messages/records/fpga_replies.h"
#include "client/messages/returns/fpga_reply_views.h"
#include "tests/client/dispatch/kit/frame_builder.h"

namespace zor {
namespace zovuv_ori {
namespace fpga_reply_views_test {

namespace fpga = zor_test::fpga;
using fpga::TestFRspOrder;
using fpga::TestFRtnOrder;

// An order return of a cancel, every field set to a value of its own.
fpga::Record<TestFRtnOrder> RtnFixture(uint32_t type = fpga::kRtnOrderAckType) {
    using T = TestFRtnOrder;
    // The fields are set on one record object, so a test can take the fixture and overwrite a
    // single field afterwards with another Put.
    fpga::Record<T> r(type);
    // Numbers are stored as scaled integers: prices and amounts in ten-thousandths, quantities in
    // hundredths. A view turns price 105000 into 10.5 and order_qty 100000 into 1000. The trailing
    // spaces in fund_account_id are deliberate: the record print form keeps them and the views
    // drop them.
    r.Put<T::cust_id>("C0001")
        .Put<T::fund_account_id>("F0001   ")
        .Put<T::account_id>("A00001")
        .Put<T::business_type>(uint8_t{1})
        .Put<T::cl_ord_no>(int64_t{101})
        .Put<T::batch_cl_ord_no>(int64_t{7})
        .Put<T::security_id>("600000")
        .Put<T::market_id>(uint16_t{101})
        .Put<T::ord_status>(uint8_t{4})
        .Put<T::ord_sign>(uint8_t{3})
        .Put<T::price>(int64_t{105000})
        .Put<T::order_qty>(int64_t{100000})
        .Put<T::leaves_qty>(int64_t{70000})
        .Put<T::cum_qty>(int64_t{30000})
        .Put<T::side>('1')
        .Put<T::transact_time>(int64_t{20261217093000123})
        .Put<T::order_id>("O1")
        .Put<T::cl_ord_id>("K1")
        .Put<T::frozen_trade_value>(int64_t{1050000})
        .Put<T::frozen_fee>(int64_t{500})
        .Put<T::exec_id>("E1")
        .Put<T::last_px>(int64_t{104500})
        .Put<T::last_qty>(int64_t{20000})
        .Put<T::total_value_traded>(int64_t{2090000})
        .Put<T::etf_trade_report_type>(uint8_t{7})
        .Put<T::cash_margin>('2')
        .Put<T::orig_cl_ord_no>(int64_t{55})
        .Put<T::request_id>(uint64_t{42})
        .Put<T::reject_code>(uint16_t{100})
        .Put<T::market_rej_code>("12345")
        .Put<T::exec_type>('1')
        .Put<T::login_index>(uint16_t{3})
        .Put<T::opu_id>(uint16_t{9});
    return r;
}

// The answer to a cancel, every field set to a value of its own.
fpga::Record<TestFRspOrder> RspFixture() {
    using T = TestFRspOrder;
    fpga::Record<T> r(fpga::kRspOrderType);
    // This layout has no leaves_qty, so the 700.0000 expected of the views matches order_qty less
    // cum_qty, 1000 - 300. The zero reject_code makes this an accepted answer; tests that need a
    // refusal overwrite it.
    r.Put<T::cust_id>("C0001")
        .Put<T::fund_account_id>("F0001")
        .Put<T::account_id>("A00001")
        .Put<T::security_id>("000001")
        .Put<T::security_symbol>("PFYH    ")
        .Put<T::market_id>(uint16_t{102})
        .Put<T::orig_cl_ord_no>(int64_t{55})
        .Put<T::batch_cl_ord_no>(int64_t{7})
        .Put<T::price>(int64_t{105000})
        .Put<T::order_qty>(int64_t{100000})
        .Put<T::side>('2')
        .Put<T::business_type>(uint8_t{1})
        .Put<T::order_type>('a')
        .Put<T::frozen_trade_value>(int64_t{1050000})
        .Put<T::frozen_fee>(int64_t{500})
        .Put<T::cum_qty>(int64_t{30000})
        .Put<T::transact_time>(int64_t{20261217093000123})
        .Put<T::ord_status>(uint8_t{4})
        .Put<T::reject_code>(uint16_t{0})
        .Put<T::cl_ord_no>(int64_t{101})
        .Put<T::request_id>(uint64_t{42})
        .Put<T::login_index>(uint16_t{3})
        .Put<T::opu_id>(uint16_t{9})
        .Put<T::cl_ord_id>("K1");
    return r;
}

// Compares where a field starts and how wide it is, but not how its bytes are read; the Get checks
// further down cover that. The name goes into the failure message, since offsets alone would not
// tell which field is wrong.
template <class Lib, class Test>
void SameField(const char* name) {
    EXPECT_EQ(Lib::kOffset, Test::kOffset) << name;
    EXPECT_EQ(Lib::Kind::kWidth, Test::Kind::kWidth) << name;
}

// Two descriptions of each layout are held against each other first, by size, offset and width.
// Records filled through the kit's description are then read through the library's, so an error in
// either one shows up as a mismatch.
TEST(FpgaReplyRecords, TheLibraryReadsTheLayoutsOfTheFpgaPath) {
    using L = fast::FRtnOrder;
    using T = TestFRtnOrder;
    // These totals also fix the byte form sizes: 247 and 215 bytes for the return views, which put
    // a key byte in front, and a plain 214 for the response views.
    EXPECT_EQ(L::kSize, 246u);
    EXPECT_EQ(fast::FRspOrder::kSize, 214u);
    SameField<L::cust_id, T::cust_id>("cust_id");
    SameField<L::business_type, T::business_type>("business_type");
    SameField<L::security_id, T::security_id>("security_id");
    SameField<L::side, T::side>("side");
    SameField<L::order_id, T::order_id>("order_id");
    SameField<L::exec_id, T::exec_id>("exec_id");
    SameField<L::cash_margin, T::cash_margin>("cash_margin");
    SameField<L::request_id, T::request_id>("request_id");
    SameField<L::market_rej_code, T::market_rej_code>("market_rej_code");
    SameField<L::opu_id, T::opu_id>("opu_id");
    using P = fast::FRspOrder;
    using Q = TestFRspOrder;
    SameField<P::security_symbol, Q::security_symbol>("security_symbol");
    SameField<P::order_type, Q::order_type>("order_type");
    SameField<P::reject_code, Q::reject_code>("reject_code");
    SameField<P::cl_ord_no, Q::cl_ord_no>("cl_ord_no");
    SameField<P::request_id, Q::request_id>("request_id");
    SameField<P::cl_ord_id, Q::cl_ord_id>("cl_ord_id");

    // Every field back as written: little-endian numbers at unaligned offsets.
    const auto rtn = RtnFixture();
    // A borrowed pointer into rtn, which has to stay alive and unchanged while the reads below use
    // it.
    const char* r = rtn.data();
    EXPECT_EQ(fast::Get<L::cl_ord_no>(r), 101);
    EXPECT_EQ(fast::Get<L::batch_cl_ord_no>(r), 7);
    EXPECT_EQ(fast::Get<L::market_id>(r), 101);
    EXPECT_EQ(fast::Get<L::price>(r), 105000);
    EXPECT_EQ(fast::Get<L::transact_time>(r), 20261217093000123);
    EXPECT_EQ(fast::Get<L::total_value_traded>(r), 2090000);
    EXPECT_EQ(fast::Get<L::orig_cl_ord_no>(r), 55);
    EXPECT_EQ(fast::Get<L::request_id>(r), 42u);
    // The raw code as stored; the return views present the same value as 300100.
    EXPECT_EQ(fast::Get<L::reject_code>(r), 100);
    EXPECT_EQ(fast::Get<L::exec_type>(r), '1');
    EXPECT_EQ(fast::Get<L::opu_id>(r), 9);
    const auto rsp = RspFixture();
    // The two order numbers differ on purpose (55 and 101): the Mapping views swap one for the
    // other, so reading them from each other's place must not go unnoticed.
    EXPECT_EQ(fast::Get<P::orig_cl_ord_no>(rsp.data()), 55);
    EXPECT_EQ(fast::Get<P::cl_ord_no>(rsp.data()), 101);
    EXPECT_EQ(fast::Get<P::request_id>(rsp.data()), 42u);
    EXPECT_EQ(fast::Get<P::cum_qty>(rsp.data()), 30000);
    EXPECT_EQ(fast::Get<P::opu_id>(rsp.data()), 9);
}

// These are the texts of the raw record, before any rule of the views is applied, so they differ
// from a view's ToString in values as well as in the set of fields.
TEST(FpgaReplyRecords, PrintFormsKeepPaddingRawNumbersAndTheirOwnOrder) {
    // Status 4, price 105000 and report type 7 appear as stored, where the FRtnOrder view over the
    // same values shows 90, 10.5000 and 255.
    EXPECT_EQ(fast::PrintFRtnOrder(RtnFixture().data()),
              "FRtnOrder: <cust_id=C0001|fund_account_id=F0001   |account_id=A00001|"
              "business_type=1|cl_ord_no=101|batch_cl_ord_no=7|security_id=600000|market_id=101|"
              "ord_status=4|ord_sign=3|price=105000|order_qty=100000|leaves_qty=70000|"
              "cum_qty=30000|side=1|transact_time=20261217093000123|order_id=O1|cl_ord_id=K1|"
              "frozen_trade_value=1050000|frozen_fee=500|exec_id=E1|last_px=104500|"
              "last_qty=20000|total_value_traded=2090000|etf_trade_report_type=7|cash_margin=2|"
              "orig_cl_ord_no=55|request_id=42|reject_code=100|market_rej_code=12345|"
              "exec_type=1|login_index=3|opu_id=9|>");
    // The four spaces after PFYH belong to the expected text. So does cl_ord_no standing before
    // orig_cl_ord_no, whatever order the fixture sets them in.
    EXPECT_EQ(fast::PrintFRspOrder(RspFixture().data()),
              "FRspOrder: <cust_id=C0001|fund_account_id=F0001|account_id=A00001|"
              "security_id=000001|security_symbol=PFYH    |market_id=102|cl_ord_no=101|"
              "orig_cl_ord_no=55|batch_cl_ord_no=7|price=105000|order_qty=100000|side=2|"
              "business_type=1|order_type=a|frozen_trade_value=1050000|frozen_fee=500|"
              "cum_qty=30000|transact_time=20261217093000123|ord_status=4|reject_code=0|"
              "request_id=42|login_index=3|opu_id=9|cl_ord_id=K1|>");
}

TEST(FpgaReplyRecords, AFullTextFieldStaysInsideItsWidthAndRequestIdsPrintUnsigned) {
    auto rtn = RtnFixture();
    // With no terminator in the field, a reader that stopped only at a NUL would run on into the
    // bytes behind it. Both the print form and the view have to stop at the width.
    rtn.Put<TestFRtnOrder::cust_id>("ABCDEFGHIJKLMNOP");  // all 16 bytes, no NUL
    // Shorter than the fixture's "F0001   ", so the expected "XYZ|" also shows that nothing of the
    // earlier text remains behind the new one.
    rtn.Put<TestFRtnOrder::fund_account_id>("XYZ");
    // The top bit alone: 9223372036854775808 when read unsigned, -9223372036854775808 when read as
    // a signed 64-bit number. Smaller ids print the same either way and could not tell the two
    // forms apart.
    rtn.Put<TestFRtnOrder::request_id>(uint64_t{1} << 63);
    const std::string text = fast::PrintFRtnOrder(rtn.data());
    EXPECT_NE(text.find("cust_id=ABCDEFGHIJKLMNOP|fund_account_id=XYZ|"), std::string::npos);
    EXPECT_NE(text.find("|request_id=9223372036854775808|"), std::string::npos);

    // GetCustId returns a C string although the record holds no NUL after the 16 characters, so
    // the text has to come from storage with room for a terminator.
    ZORRtnCashAuctionOrderMsg_FRtnOrder_Ack view(rtn.data());
    EXPECT_STREQ(view.GetCustId(), "ABCDEFGHIJKLMNOP");
    // The views print the request id signed.
    EXPECT_NE(std::string(view.ToString()).find("|request_id=-9223372036854775808|"),
              std::string::npos);
}

// ---- The views

std::string Text(const char* v) { return v != nullptr ? v : "(null)"; }
// A plain char is shown as its character: '1' gives "1". Without this overload the template would
// take it and give the character code, "49".
std::string Text(char v) { return std::string(1, v); }
// Fixed at four decimals so that the expected column can be written as text: 10.5 becomes
// "10.5000", where std::to_string would give "10.500000".
std::string Text(double v) {
    char buf[64];
    // snprintf is bounded by the buffer, so a very large value would be cut off instead of written
    // past the end.
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}
// Takes the integer types. uint8_t lands here as an exact match instead of converting to char, so
// a report type of 255 reads "255" and a status of 90 reads "90", not "Z".
template <class T>
std::string Text(T v) {
    return std::to_string(v);
}

using Getter = std::function<std::string(const ZORRtnCashAuctionOrderMsg&)>;
// Deduces the getter's return type and hides it behind one std::function type, which lets getters
// returning strings, chars, doubles and integers share a table. The matching Text overload is
// picked here, at compile time.
template <class T>
Getter G(T (ZORRtnCashAuctionOrderMsg::*get)() const) {
    // Captures the member pointer by value, so the Getter stays usable after G has returned.
    return [get](const ZORRtnCashAuctionOrderMsg& m) { return Text((m.*get)()); };
}

// One getter and its answer from five views. The position in expected is the view's index in the
// views array of the test below, so the two orders have to be changed together.
struct AccessorRow {
    const char* name;
    Getter get;
    // FRtn, FRtn Ack, FRtn Map, FRsp Ack, FRsp Map
    std::array<std::string, 5> expected;
};

// The 12345 in the middle is the fixture's market_rej_code; the words around it are fixed. With an
// empty exchange code the two fixed parts meet.
const char* const kRejectText = "交易所拒绝，错误代码：12345-具体原因见交易所接口文档";
// Expected when the reason code is 0. That includes the Mapping view of the order return, which
// reports 0 although its record carries reject code 100.
const char* const kSuccess = "成功";

// Three views read one order return and two read one answer, so differences within a row come from
// the view's rule or from the record's layout. The Mapping views give orig_cl_ord_no as cl_ord_no
// (55 instead of 101) and 0 for orig_cl_ord_no, ord_sign and opu_id. The record's
// etf_trade_report_type of 7 is not passed on: the views answer 255 here.
TEST(FpgaReplyViews, EveryReturnViewAnswersEachAccessorByItsRule) {
    using M = ZORRtnCashAuctionOrderMsg;
    // clang-format off
    const std::vector<AccessorRow> rows = {
        {"cust_id",            G(&M::GetCustId),            {"C0001", "C0001", "C0001", "C0001", "C0001"}},
        {"fund_account_id",    G(&M::GetFundAccountId),     {"F0001", "F0001", "F0001", "F0001", "F0001"}},
        {"account_id",         G(&M::GetAccountId),         {"A00001", "A00001", "A00001", "A00001", "A00001"}},
        {"business_type",      G(&M::GetBusinessType),      {"1", "1", "1", "1", "1"}},
        {"cl_ord_no",          G(&M::GetClOrdNo),           {"101", "101", "55", "101", "55"}},
        {"batch_cl_ord_no",    G(&M::GetBatchClOrdNo),      {"7", "7", "7", "7", "7"}},
        {"security_id",        G(&M::GetSecurityId),        {"600000", "600000", "600000", "000001", "000001"}},
        {"market_id",          G(&M::GetMarketId),          {"101", "101", "101", "102", "102"}},
        // A cancel's return maps with its reject code; the Mapping return without.
        {"ord_status",         G(&M::GetOrdStatus),         {"90", "90", "91", "92", "91"}},
        {"ord_sign",           G(&M::GetOrdSign),           {"3", "3", "0", "1", "0"}},
        {"price",              G(&M::GetPrice),             {"10.5000", "10.5000", "10.5000", "10.5000", "10.5000"}},
        {"order_qty",          G(&M::GetOrderQty),          {"1000.0000", "1000.0000", "1000.0000", "1000.0000", "1000.0000"}},
        {"leaves_qty",         G(&M::GetLeavesQty),         {"700.0000", "700.0000", "700.0000", "700.0000", "700.0000"}},
        {"cum_qty",            G(&M::GetCumQty),            {"300.0000", "300.0000", "300.0000", "300.0000", "300.0000"}},
        {"side",               G(&M::GetSide),              {"1", "1", "1", "2", "2"}},
        {"transact_time",      G(&M::GetTransactTime),      {"20261217093000123", "20261217093000123", "20261217093000123", "20261217093000123", "20261217093000123"}},
        {"order_id",           G(&M::GetOrderId),           {"O1", "O1", "O1", "", ""}},
        {"cl_ord_id",          G(&M::GetClOrdId),           {"K1", "K1", "K1", "K1", "K1"}},
        {"frozen_trade_value", G(&M::GetFrozenTradeValue),  {"105.0000", "105.0000", "105.0000", "105.0000", "105.0000"}},
        {"frozen_fee",         G(&M::GetFrozenFee),         {"0.0500", "0.0500", "0.0500", "0.0500", "0.0500"}},
        {"exec_id",            G(&M::GetExecId),            {"E1", "", "", "", ""}},
        {"confirm_exec_id",    G(&M::GetConfirmExecId),     {"", "", "", "", ""}},
        {"last_px",            G(&M::GetLastPx),            {"10.4500", "0.0000", "0.0000", "0.0000", "0.0000"}},
        {"last_qty",           G(&M::GetLastQty),           {"200.0000", "0.0000", "0.0000", "0.0000", "0.0000"}},
        {"total_value_traded", G(&M::GetTotalValueTraded),  {"209.0000", "0.0000", "0.0000", "0.0000", "0.0000"}},
        {"etf_trade_report_type", G(&M::GetEtfTradeReportType), {"255", "255", "255", "255", "255"}},
        {"cash_margin",        G(&M::GetCashMargin),        {"2", "1", "1", "1", "1"}},
        {"maturity_date",      G(&M::GetMaturityDate),      {"0", "0", "0", "0", "0"}},
        {"orig_cl_ord_no",     G(&M::GetOrigClOrdNo),       {"55", "55", "0", "55", "0"}},
        {"parent_cl_ord_no",   G(&M::GetParentClOrdNo),     {"0", "0", "0", "0", "0"}},
        {"reject_reason_code", G(&M::GetRejectReasonCode),  {"300100", "300100", "0", "0", "0"}},
        {"ord_rej_reason",     G(&M::GetOrdRejReason),      {kRejectText, kRejectText, kSuccess, kSuccess, kSuccess}},
        {"opu_id",             G(&M::GetOpuId),             {"9", "9", "0", "9", "0"}},
        {"etf_report_component_num", G(&M::GetEtfReportComponentNum), {"0", "0", "0", "0", "0"}},
    };
    // clang-format on
    const auto rtn = RtnFixture(fpga::kRtnOrderTradeType);
    // Its reject code is 0 where the order return has 100. That is why the cancel's status is 92
    // in the FRsp Ack column and 90 in the FRtn and FRtn Ack columns, from the same stored status
    // 4.
    const auto rsp = RspFixture();
    // The one view here that shows the fill: exec_id E1, last price 10.45, last quantity 200 and
    // the traded value, along with the record's cash_margin. The two Ack views over the same bytes
    // leave the fill empty or zero and answer '1' for cash_margin.
    ZORRtnCashAuctionOrderMsg_FRtnOrder v0(rtn.data());
    ZORRtnCashAuctionOrderMsg_FRtnOrder_Ack v1(rtn.data());
    ZORRtnCashAuctionOrderMsg_Mapping_FRtnOrder_Ack v2(rtn.data());
    ZORRtnCashAuctionOrderMsg_FRspOrder_Ack v3(rsp.data());
    ZORRtnCashAuctionOrderMsg_Mapping_FRspOrder_Ack v4(rsp.data());
    // The wrappers point at views on the stack, which in turn are built over the records. Locals
    // are destroyed in reverse order, so the wrappers go first, then the views, then the records;
    // keep the declarations in this order.
    ZORRtnCashAuctionOrderMsgImpl m0(&v0), m1(&v1), m2(&v2), m3(&v3), m4(&v4);
    const std::array<const ZORRtnCashAuctionOrderMsg*, 5> views = {&m0, &m1, &m2, &m3, &m4};
    for (const AccessorRow& row : rows) {
        for (size_t i = 0; i < views.size(); ++i) {
            // The row name and view index identify the failing cell, and EXPECT instead of ASSERT
            // lets the remaining cells still be checked.
            EXPECT_EQ(row.get(*views[i]), row.expected[i]) << row.name << " of view " << i;
        }
    }
}

TEST(FpgaReplyViews, StatusSignEtfTypeAndErrorTextsFollowTheRecord) {
    // An order's return (no earlier order) maps without the reject code.
    auto rtn = RtnFixture();
    // With 55 here the same view answers 90, as the accessor table shows. Clearing the earlier
    // order number is enough to get 91, although reject_code is still 100.
    rtn.Put<TestFRtnOrder::orig_cl_ord_no>(int64_t{0});
    ZORRtnCashAuctionOrderMsg_FRtnOrder_Ack order(rtn.data());
    EXPECT_EQ(order.GetOrdStatus(), 91);

    // Business type 12 turns the plain Ack views' report type to 0, the others keep 255.
    rtn.Put<TestFRtnOrder::business_type>(uint8_t{12});
    auto rsp = RspFixture();
    rsp.Put<TestFRspOrder::business_type>(uint8_t{12});
    // Fresh views are built after each change to the records, so the results don't depend on
    // whether an existing view notices a later Put.
    EXPECT_EQ(ZORRtnCashAuctionOrderMsg_FRtnOrder_Ack(rtn.data()).GetEtfTradeReportType(), 0);
    EXPECT_EQ(ZORRtnCashAuctionOrderMsg_FRspOrder_Ack(rsp.data()).GetEtfTradeReportType(), 0);
    EXPECT_EQ(ZORRtnCashAuctionOrderMsg_FRtnOrder(rtn.data()).GetEtfTradeReportType(), 255);
    EXPECT_EQ(ZORRtnCashAuctionOrderMsg_Mapping_FRspOrder_Ack(rsp.data()).GetEtfTradeReportType(),
              255);

    // An answer's refusal has no exchange code: the two fixed texts stand side by side.
    rsp.Put<TestFRspOrder::reject_code>(uint16_t{100});
    ZORRtnCashAuctionOrderMsg_FRspOrder_Ack refused(rsp.data());
    // The stored 100 is presented as 300000 + 100.
    EXPECT_EQ(refused.GetRejectReasonCode(), 300100);
    EXPECT_STREQ(refused.GetOrdRejReason(), "交易所拒绝，错误代码：-具体原因见交易所接口文档");
    // The answer still names an earlier order (55), so its reject code counts: 90 with code 100,
    // against 92 with code 0 in the accessor table.
    EXPECT_EQ(refused.GetOrdStatus(), 90);
    // A code in the exchange-link range has a text of its own.
    rtn.Put<TestFRtnOrder::market_rej_code>("90005");
    ZORRtnCashAuctionOrderMsg_FRtnOrder link(rtn.data());
    // Here the exchange's code decides, 300000 + 90005, although the record's reject_code is still
    // 100. With 12345 in the same field the answer was 300100, from reject_code.
    EXPECT_EQ(link.GetRejectReasonCode(), 390005);
    EXPECT_STRNE(link.GetOrdRejReason(), "");
    // The special text must not be the general refusal with another number put in, so the general
    // wording may not occur in it at all.
    EXPECT_EQ(std::string(link.GetOrdRejReason()).find("交易所拒绝"), std::string::npos);
}

// Both response views are built over the same answer to a cancel, so their differing texts show
// which fields each presents, not which kind of request was answered.
TEST(FpgaReplyViews, ResponseViewsReadTheAnswer) {
    const auto rsp = RspFixture();
    ZORRspCashAuctionOrderMsg_FRspOrder order(rsp.data());
    // The stored symbol is "PFYH    "; the view drops the padding that PrintFRspOrder keeps.
    EXPECT_STREQ(order.GetSecuritySymbol(), "PFYH");
    EXPECT_EQ(order.GetClOrdNo(), 101);
    EXPECT_EQ(order.GetOrderType(), 'a');
    // Prices print with four decimals and quantities with two. The record's orig_cl_ord_no of 55
    // is left out here, while the cancel view below prints it.
    EXPECT_STREQ(order.ToString(),
                 "ZORRspCashAuctionOrderMsg: <cust_id=C0001|fund_account_id=F0001|"
                 "account_id=A00001|security_id=000001|security_symbol=PFYH|market_id=102|"
                 "cl_ord_no=101|batch_cl_ord_no=7|price=10.5000|order_qty=1000.00|side=2|"
                 "business_type=1|order_type=a|transact_time=20261217093000123|>");
    ZORRspCashCancelOrderMsg_FRspOrder cancel(rsp.data());
    EXPECT_STREQ(cancel.ToString(),
                 "ZORRspCashCancelOrderMsg: <cust_id=C0001|fund_account_id=F0001|"
                 "account_id=A00001|cl_ord_no=101|orig_cl_ord_no=55|"
                 "transact_time=20261217093000123|batch_cl_ord_no=7|>");

    // A 40-character symbol is returned whole.
    auto full = RspFixture();
    const std::string symbol(40, 'S');
    full.Put<TestFRspOrder::security_symbol>(symbol.c_str());
    // Comparing with a std::string compares contents, not pointers. The temporary view lives until
    // the comparison is done, so the text it returned is still valid.
    EXPECT_EQ(ZORRspCashAuctionOrderMsg_FRspOrder(full.data()).GetSecuritySymbol(), symbol);
}

// The FRtnOrder text has request_id and neither parent_cl_ord_no nor order_type. The Mapping text
// over an answer has those two and no request_id. Anything that parses these texts can't assume
// one field list.
TEST(FpgaReplyViews, ReturnPrintFormsShowTheRequestIdOrTheOrderType) {
    const auto rtn = RtnFixture(fpga::kRtnOrderTradeType);
    EXPECT_STREQ(
        ZORRtnCashAuctionOrderMsg_FRtnOrder(rtn.data()).ToString(),
        "ZORRtnCashAuctionOrderMsg: <cust_id=C0001|fund_account_id=F0001|account_id=A00001|"
        "business_type=1|cl_ord_no=101|batch_cl_ord_no=7|security_id=600000|market_id=101|"
        "ord_status=90|ord_sign=3|price=10.5000|order_qty=1000.00|leaves_qty=700.00|"
        "cum_qty=300.00|side=1|transact_time=20261217093000123|order_id=O1|cl_ord_id=K1|"
        "frozen_trade_value=105.0000|frozen_fee=0.0500|exec_id=E1|last_px=10.4500|"
        "last_qty=200.00|total_value_traded=209.0000|etf_trade_report_type=255|cash_margin=2|"
        "maturity_date=0|orig_cl_ord_no=55|request_id=42|reject_reason_code=300100|"
        "ord_rej_reason=交易所拒绝，错误代码：12345-具体原因见交易所接口文档|opu_id=9|>");
    const auto rsp = RspFixture();
    // The cl_ord_no=55 is the record's orig_cl_ord_no, and the orig_cl_ord_no=0 beside it is the
    // Mapping rule, not a stored zero.
    EXPECT_STREQ(
        ZORRtnCashAuctionOrderMsg_Mapping_FRspOrder_Ack(rsp.data()).ToString(),
        "ZORRtnCashAuctionOrderMsg: <cust_id=C0001|fund_account_id=F0001|account_id=A00001|"
        "business_type=1|cl_ord_no=55|batch_cl_ord_no=7|security_id=000001|market_id=102|"
        "ord_status=91|ord_sign=0|price=10.5000|order_qty=1000.00|leaves_qty=700.00|"
        "cum_qty=300.00|side=2|transact_time=20261217093000123|order_id=|cl_ord_id=K1|"
        "frozen_trade_value=105.0000|frozen_fee=0.0500|exec_id=|last_px=0.0000|"
        "last_qty=0.00|total_value_traded=0.0000|etf_trade_report_type=255|cash_margin=1|"
        "maturity_date=0|orig_cl_ord_no=0|parent_cl_ord_no=0|order_type=a|"
        "reject_reason_code=0|ord_rej_reason=成功|opu_id=0|>");
}

// For the five return views the byte form is one key byte followed by the unchanged record. The
// two response views have no key: their byte form is the 214-byte record itself.
TEST(FpgaReplyViews, ByteFormsCarryTheKeyAndTheRecordAndComeBackAsCopies) {
    // This record has the default ack type, yet the FRtnOrder view over it still answers key 90:
    // the key follows the view class, not the record's type.
    const auto rtn = RtnFixture();
    const auto rsp = RspFixture();
    struct Case {
        const char* name;
        // Not owned: it points at one of the stack views below, which outlive the loop.
        ZORRtnCashAuctionOrderMsgImpl::Impl* view;
        const std::string* record;
        uint8_t key;
    };
    ZORRtnCashAuctionOrderMsg_FRtnOrder v0(rtn.data());
    ZORRtnCashAuctionOrderMsg_FRtnOrder_Ack v1(rtn.data());
    ZORRtnCashAuctionOrderMsg_Mapping_FRtnOrder_Ack v2(rtn.data());
    ZORRtnCashAuctionOrderMsg_FRspOrder_Ack v3(rsp.data());
    ZORRtnCashAuctionOrderMsg_Mapping_FRspOrder_Ack v4(rsp.data());
    // Keys 92 and 93 each occur with both layouts, so the key by itself doesn't say whether an
    // order return or an answer follows.
    for (const Case& c : {Case{"trade", &v0, &rtn.bytes(), 90}, Case{"ack", &v1, &rtn.bytes(), 92},
                          Case{"mapping", &v2, &rtn.bytes(), 93},
                          Case{"rsp ack", &v3, &rsp.bytes(), 92},
                          Case{"rsp mapping", &v4, &rsp.bytes(), 93}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.view->GetTag(), c.key);
        EXPECT_EQ(c.view->GetWireMsg(), nullptr);
        const ZORSerializedMsg bytes = c.view->Serialize();
        // An ASSERT, because the lines below read bytes.data up to this size. It can leave the
        // test early without a leak, since NewMessage has not been called yet.
        ASSERT_EQ(bytes.size, c.record->size() + 1);
        EXPECT_EQ(static_cast<uint8_t>(bytes.data[0]), c.key);
        EXPECT_EQ(std::string(bytes.data + 1, bytes.size - 1), *c.record);

        // Through the public side: a copy that outlives the caller's bytes.
        ZORRtnCashAuctionOrderMsg* kept = ZORRtnCashAuctionOrderMsg::NewMessage();
        auto* impl = static_cast<ZORRtnCashAuctionOrderMsgImpl*>(kept);
        // Remembered so that the object can be given back its own inner before it is deleted.
        ZORRtnCashAuctionOrderMsgImpl::Impl* empty = impl->inner;
        impl->inner = c.view;  // a view of the same key reads the byte form back
        {
            // Deserialize gets bytes separate from the view's own serialised form, so they can be
            // overwritten afterwards without touching what the view holds.
            std::string copy(bytes.data, bytes.size);
            // Taken as a std::string before Deserialize, so it keeps the old reading while the
            // view's contents are replaced.
            std::string expected = c.view->GetClOrdId();
            EXPECT_TRUE(kept->Deserialize({static_cast<uint32_t>(copy.size()), copy.data()}));
            // If the view had merely kept the pointer, GetClOrdId would now read 0x7f bytes
            // instead of "K1".
            copy.assign(copy.size(), '\x7f');
            EXPECT_EQ(kept->GetClOrdId(), expected);
        }
        // Too short, or null: refused.
        EXPECT_FALSE(c.view->Deserialize({static_cast<uint32_t>(c.record->size()), c.record->data()}));
        EXPECT_FALSE(c.view->Deserialize({0, nullptr}));
        // Has to come before DeleteMessage, which must not find a view from the stack inside the
        // object.
        impl->inner = empty;
        ZORRtnCashAuctionOrderMsg::DeleteMessage(kept);
    }

    ZORRspCashAuctionOrderMsg_FRspOrder order(rsp.data());
    const ZORSerializedMsg rsp_bytes = order.Serialize();
    EXPECT_EQ(rsp_bytes.size, 214u);
    // The same pointer, not just equal bytes: a view built over a record serialises by handing out
    // that record, so the result is valid no longer than the record is.
    EXPECT_EQ(rsp_bytes.data, rsp.data());
    // Starts without a record, so nothing may be read from it until a Deserialize has succeeded.
    ZORRspCashCancelOrderMsg_FRspOrder cancel(nullptr);
    // One byte below the record size of 214, which is accepted two lines down.
    EXPECT_FALSE(cancel.Deserialize({213, rsp.data()}));
    EXPECT_FALSE(cancel.Deserialize({0, nullptr}));
    EXPECT_TRUE(cancel.Deserialize({214, rsp.data()}));
    EXPECT_EQ(cancel.GetOrigClOrdNo(), 55);
    // After Deserialize the view holds a copy of its own. This is the opposite of the constructor
    // case above, where the pointers are equal.
    EXPECT_NE(cancel.Serialize().data, rsp.data());
}

// The journal prints a record as received (kind 0) and as the view the handler delivered it
// as (its kind), the same texts the handler's debug lines hold; a short record is padded.
std::string Journal(int kind, const std::string& record) {
    // A two-byte head comes before the record: the kind, which chooses the print form, and a
    // number the journal shows in brackets, here always 5, hence the "[5] " in the expected texts.
    std::string bytes(2, '\0');
    bytes[0] = static_cast<char>(kind);
    bytes[1] = 5;
    bytes += record;
    return SerializeRecordMsg(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The expected texts come from the print functions and views themselves, so this test checks which
// form a kind selects; the exact wording is pinned by the tests above.
TEST(FpgaReplyViews, TheJournalPrintsWhatTheHandlerShows) {
    const std::string rtn = RtnFixture().bytes();
    const std::string rsp = RspFixture().bytes();
    // Kind 0 covers both layouts, and the record itself decides which raw form is printed.
    EXPECT_EQ(Journal(0, rtn), "[5] " + fast::PrintFRtnOrder(rtn.data()));
    EXPECT_EQ(Journal(0, rsp), "[5] " + fast::PrintFRspOrder(rsp.data()));
    // Kind 5 prints the answer as an order response and kind 6 as a cancel response, from
    // identical record bytes.
    EXPECT_EQ(Journal(5, rsp),
              "[5] " + std::string(ZORRspCashAuctionOrderMsg_FRspOrder(rsp.data()).ToString()));
    EXPECT_EQ(Journal(6, rsp),
              "[5] " + std::string(ZORRspCashCancelOrderMsg_FRspOrder(rsp.data()).ToString()));
    // Kinds 9 and 10 stand for the Ack and Mapping views. Each is tried with an answer and with an
    // order return, because the same kind has to lead to a different view class for each layout.
    EXPECT_EQ(Journal(9, rsp), "[5] " + std::string(ZORRtnCashAuctionOrderMsg_FRspOrder_Ack(
                                            rsp.data()).ToString()));
    EXPECT_EQ(Journal(10, rsp), "[5] " + std::string(ZORRtnCashAuctionOrderMsg_Mapping_FRspOrder_Ack(
                                             rsp.data()).ToString()));
    EXPECT_EQ(Journal(9, rtn), "[5] " + std::string(ZORRtnCashAuctionOrderMsg_FRtnOrder_Ack(
                                            rtn.data()).ToString()));
    EXPECT_EQ(Journal(10, rtn), "[5] " + std::string(ZORRtnCashAuctionOrderMsg_Mapping_FRtnOrder_Ack(
                                             rtn.data()).ToString()));
    // An unknown kind gives this message alone, without the bracketed number and without any of
    // the record.
    EXPECT_EQ(Journal(7, rtn), "Unknown BinaryDataType: 7");
    // A record cut after its cust_id reads as zeros past the cut.
    std::string padded = rtn.substr(0, 32);
    // Builds the expected input by hand: the first 32 bytes kept and the rest zero, up to the full
    // 246. The cut record is still printed as an order return, although its length fits neither
    // layout.
    padded.resize(rtn.size(), '\0');
    EXPECT_EQ(Journal(0, rtn.substr(0, 32)), "[5] " + fast::PrintFRtnOrder(padded.data()));
}

}  // namespace fpga_reply_views_test
}  // namespace zovuv_ori
}  // namespace zor
