// Order returns read from crafted reports: every converter of the cash and the margin return
// against the report it reads, the status and reject rules, the print forms and the walk over
// an ETF report's records.
#include "client/messages/returns/order_returns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/wire/codec.h"
#include "tests/client/messages/returns/return_reports.h"
#include "tests/client/messages/rsp_row_check.h"

namespace zor {
namespace zovuv_ori {
namespace order_returns_test {

using zor_test::returns::Fields;
using zor_test::returns::Frame;
using zor_test::returns::ParseFields;
using zor_test::returns::Reader;
using zor_test::returns::Report;
namespace gs = zor_test::gateway_sim;

// Tag 1 over the cash report about the cancel of order 5000 (CancelFill): the base every other
// cash converter's row departs from.
const char* const kCashPrint =
    "ZORRtnCashAuctionOrderMsg: <cust_id=C0001|fund_account_id=F0001|account_id=A0001|"
    "business_type=1|cl_ord_no=5001|batch_cl_ord_no=77|security_id=600000|market_id=101|"
    "ord_status=92|ord_sign=1|price=10.5000|order_qty=100.00|leaves_qty=40.00|cum_qty=60.00|"
    "side=1|transact_time=20240105093000123|order_id=GW-1|cl_ord_id=CL-1|"
    "frozen_trade_value=0.0000|frozen_fee=0.0000|exec_id=EX-1|confirm_exec_id=|last_px=10.4500|"
    "last_qty=60.00|total_value_traded=627.0000|etf_trade_report_type=255|cash_margin=1|"
    "maturity_date=0|orig_cl_ord_no=5000|parent_cl_ord_no=4001|reject_reason_code=0|"
    "ord_rej_reason=成功|opu_id=9|etf_report_component_num=0|>";

// The margin converter over the same report: the base of the margin rows.
const char* const kMarginPrint =
    "ZORRtnMarginOrderMsg: <cust_id=C0001|fund_account_id=F0001|account_id=A0001|"
    "security_id=600000|price=10.5000|order_qty=100.00|side=1|market_id=101|cl_ord_no=5001|"
    "business_type=1|transact_time=20240105093000123|batch_cl_ord_no=77|ord_status=4|"
    "ord_sign=0|leaves_qty=40.00|cum_qty=60.00|order_id=GW-1|cl_ord_id=CL-1|"
    "frozen_trade_value=0.0000|frozen_fee=0.0000|exec_id=EX-1|last_px=10.4500|last_qty=60.00|"
    "total_value_traded=627.0000|cash_margin=1|orig_cl_ord_no=5000|reject_reason_code=0|"
    "ord_rej_reason=成功|net_total_value_traded=12.3456|>";

// Turns a full field set into a row's expectation. The base is taken by value, so the caller's set
// stays as it was. A change may only replace a field the base already has: a misspelt name fails
// here, by name, and is then added to the result, so the later compare with the fields read would
// differ too.
Fields With(Fields base, const Fields& changes) {
    for (const auto& [name, value] : changes) {
        // An EXPECT and not an ASSERT, because gtest's fatal checks return without a value and so
        // can't stand in a function that returns Fields.
        EXPECT_EQ(base.count(name), 1u) << "no field " << name;
        base[name] = value;
    }
    return base;
}

// Two lists of differences as one; the second's values win.
Fields And(Fields first, const Fields& second) {
    // Names aren't checked here, so the second list may bring in ones the first lacks. In the cash
    // 5 row, confirm_exec_id is new to kCashMapping and is added, while cl_ord_id goes from empty
    // to CL-0. With checks the merged names against the printed base afterwards.
    for (const auto& [name, value] : second) first[name] = value;
    return first;
}

// What a Mapping converter drops of a report: the order it refers to, its own status.
const Fields kCashMapping = {
    {"cl_ord_no", "5000"},   {"ord_status", "4"},         {"ord_sign", "0"},
    {"order_id", ""},        {"cl_ord_id", ""},           {"exec_id", ""},
    {"last_px", "0.0000"},   {"last_qty", "0.00"},        {"total_value_traded", "0.0000"},
    {"orig_cl_ord_no", "0"}, {"reject_reason_code", "0"}, {"ord_rej_reason", ""},
    {"opu_id", "0"},
};
// No ord_status or ord_sign here, unlike the cash list: the margin base already prints the
// report's own 4 and 0, so there is nothing to change. net_total_value_traded is listed instead, a
// field the cash print doesn't have.
const Fields kMarginMapping = {
    {"cl_ord_no", "5000"},
    {"order_id", ""},
    {"cl_ord_id", ""},
    {"exec_id", ""},
    {"last_px", "0.0000"},
    {"last_qty", "0.00"},
    {"total_value_traded", "0.0000"},
    {"net_total_value_traded", "0.0000"},
    {"orig_cl_ord_no", "0"},
    {"reject_reason_code", "0"},
    {"ord_rej_reason", ""},
};

// One converter, the kind of report it is run over and all the fields it must give. The report
// kind has to match the converter, since the bytes are framed by that kind and then read by the
// converter's layout.
struct ConverterCase {
    // Only a label for the failure trace; nothing is looked up by it.
    const char* converter;
    Reader read;
    Report report;
    // The complete set, not only the differences, so a field that changes without being listed in
    // the row fails as well.
    Fields expected;
};

// Builds a cash expectation by parsing kCashPrint and replacing the given fields. Cash({}) is the
// base unchanged, which is what cash 1 must give.
Fields Cash(const Fields& changes) {
    return With(ParseFields(kCashPrint, "ZORRtnCashAuctionOrderMsg"), changes);
}
// The margin counterpart. Its base shows status 4 and sign 0 although the report is about a
// cancel, because the margin converter of the cash report doesn't apply the cancel rule. Rows
// whose converter does apply it (bond, ack and tib) have to set 92 and 1 themselves.
Fields Margin(const Fields& changes) {
    return With(ParseFields(kMarginPrint, "ZORRtnMarginOrderMsg"), changes);
}

// Every converter over the report it reads, all about the cancel of order 5000.
TEST(OrderReturns, EveryConverterOverItsReport) {
    // Each row lists only what sets its converter apart from the base. Where And is used, the
    // row's own list must come second, because it also restores values: cash 7 and cash 9 put EX-1
    // back over the empty exec_id of kCashMapping. In cash 3 the security, price, quantity and
    // value are those of the report's first component record, so the row expects 510050 and not
    // the head's 600000.
    const std::vector<ConverterCase> cases = {
        {"cash 1", ZOR_TEST_CASH(VobMsgCashAuctionTradeER_v8), Report::kCash, Cash({})},
        {"cash 2", ZOR_TEST_CASH(Mapping_VobMsgCashAuctionTradeER_v8), Report::kCash,
         Cash(kCashMapping)},
        {"cash 3", ZOR_TEST_CASH(VobMsgETFRedemptionTradeER_v8), Report::kEtf,
         Cash({{"security_id", "510050"},
               {"last_px", "2.5000"},
               {"last_qty", "1000.00"},
               {"total_value_traded", "250.0000"},
               {"etf_trade_report_type", "1"},
               {"ord_status", "4"},
               {"ord_sign", "0"},
               {"cash_margin", " "},
               {"parent_cl_ord_no", "0"},
               {"etf_report_component_num", "2"}})},
        {"cash 4", ZOR_TEST_CASH(VobMsgOrderStatusAck_v8), Report::kAck,
         Cash({{"frozen_trade_value", "105.0000"},
               {"frozen_fee", "5.0000"},
               {"exec_id", ""},
               {"confirm_exec_id", "EX-1"},
               {"last_px", "0.0000"},
               {"last_qty", "0.00"},
               {"total_value_traded", "0.0000"},
               {"cash_margin", " "}})},
        {"cash 5", ZOR_TEST_CASH(Mapping_VobMsgOrderStatusAck_v8), Report::kAck,
         Cash(And(kCashMapping,
                  {{"cl_ord_id", "CL-0"}, {"confirm_exec_id", "EX-1"}, {"cash_margin", " "}}))},
        {"cash 6", ZOR_TEST_CASH(VobMsgRepoAuctionTradeER_v8), Report::kRepo,
         Cash({{"batch_cl_ord_no", "0"},
               {"cash_margin", " "},
               {"maturity_date", "20240201"},
               {"parent_cl_ord_no", "0"}})},
        {"cash 7", ZOR_TEST_CASH(Mapping_VobMsgRepoAuctionTradeER_v8), Report::kRepo,
         Cash(And(kCashMapping, {{"batch_cl_ord_no", "0"},
                                 {"exec_id", "EX-1"},
                                 {"cash_margin", " "},
                                 {"maturity_date", "20240201"},
                                 {"parent_cl_ord_no", "0"}}))},
        {"cash 8", ZOR_TEST_CASH(VobMsgTibAfterHourAuctionTradeER_v8), Report::kTib,
         Cash({{"batch_cl_ord_no", "0"}, {"parent_cl_ord_no", "0"}})},
        {"cash 9", ZOR_TEST_CASH(Mapping_VobMsgTibAfterHourAuctionTradeER_v8), Report::kTib,
         Cash(And(kCashMapping,
                  {{"batch_cl_ord_no", "0"}, {"exec_id", "EX-1"}, {"parent_cl_ord_no", "0"}}))},

        {"margin bond", ZOR_TEST_MARGIN(VobMsgBondDistributionTradeER_v8), Report::kBond,
         Margin({{"ord_status", "92"},
                 {"ord_sign", "1"},
                 {"batch_cl_ord_no", "0"},
                 {"net_total_value_traded", "0.0000"},
                 {"cash_margin", " "}})},
        {"margin cash", ZOR_TEST_MARGIN(VobMsgCashAuctionTradeER_v8), Report::kCash, Margin({})},
        {"margin credit", ZOR_TEST_MARGIN(VobMsgCreditTradeER_v8), Report::kCredit,
         Margin({{"batch_cl_ord_no", "0"}, {"net_total_value_traded", "0.0000"}})},
        {"margin repay", ZOR_TEST_MARGIN(VobMsgMarginRepayTradeER_v8), Report::kRepay,
         Margin({{"batch_cl_ord_no", "0"}, {"net_total_value_traded", "0.0000"}})},
        {"margin ack", ZOR_TEST_MARGIN(VobMsgOrderStatusAck_v8), Report::kAck,
         Margin({{"ord_status", "92"},
                 {"ord_sign", "1"},
                 {"frozen_trade_value", "105.0000"},
                 {"frozen_fee", "5.0000"},
                 {"exec_id", ""},
                 {"last_px", "0.0000"},
                 {"last_qty", "0.00"},
                 {"total_value_traded", "0.0000"},
                 {"net_total_value_traded", "0.0000"},
                 {"cash_margin", " "}})},
        {"margin tib", ZOR_TEST_MARGIN(VobMsgTibAfterHourAuctionTradeER_v8), Report::kTib,
         Margin({{"ord_status", "92"},
                 {"ord_sign", "1"},
                 {"batch_cl_ord_no", "0"},
                 {"net_total_value_traded", "0.0000"}})},
        {"margin mapping bond", ZOR_TEST_MARGIN(Mapping_VobMsgBondDistributionTradeER_v8),
         Report::kBond,
         Margin(And(kMarginMapping, {{"batch_cl_ord_no", "0"}, {"cash_margin", " "}}))},
        {"margin mapping cash", ZOR_TEST_MARGIN(Mapping_VobMsgCashAuctionTradeER_v8), Report::kCash,
         Margin(kMarginMapping)},
        {"margin mapping credit", ZOR_TEST_MARGIN(Mapping_VobMsgCreditTradeER_v8), Report::kCredit,
         Margin(And(kMarginMapping, {{"batch_cl_ord_no", "0"}}))},
        {"margin mapping repay", ZOR_TEST_MARGIN(Mapping_VobMsgMarginRepayTradeER_v8),
         Report::kRepay, Margin(And(kMarginMapping, {{"batch_cl_ord_no", "0"}}))},
        // Unlike the cash one, no cl_ord_id of the order referred to.
        {"margin mapping ack", ZOR_TEST_MARGIN(Mapping_VobMsgOrderStatusAck_v8), Report::kAck,
         Margin(And(kMarginMapping, {{"cash_margin", " "}}))},
        {"margin mapping tib", ZOR_TEST_MARGIN(Mapping_VobMsgTibAfterHourAuctionTradeER_v8),
         Report::kTib, Margin(And(kMarginMapping, {{"batch_cl_ord_no", "0"}}))},
    };
    for (const ConverterCase& c : cases) {
        SCOPED_TRACE(c.converter);
        // The same facts go into each frame, so a difference between two rows comes from the
        // converter or the report's layout, never from the input. Comparing whole sets also
        // catches a field that is missing or extra.
        EXPECT_EQ(c.read(Frame(c.report, zor_test::returns::CancelFill())), c.expected);
    }
}

// Compares the raw text and not parsed fields, so that the order of the fields, the message name
// in front and the closing bar and bracket are fixed too. kCashPrint and kMarginPrint are also the
// base of the other expectations, so a change to either moves all rows built by Cash or Margin.
TEST(OrderReturns, PrintFormsInSlotOrder) {
    // One cash report serves both classes: the two converters print the same bytes differently,
    // for example status 92 with sign 1 for cash and 4 with 0 for margin.
    const std::string cash = Frame(Report::kCash, zor_test::returns::CancelFill());
    msg::ResponseOnStack<ZORRtnCashAuctionOrderMsgImpl,
                         ZORRtnCashAuctionOrderMsg_VobMsgCashAuctionTradeER_v8>
        a(cash.data(), cash.size());
    EXPECT_STREQ(a.view.ToString(), kCashPrint);
    msg::ResponseOnStack<ZORRtnMarginOrderMsgImpl, ZORRtnMarginOrderMsg_VobMsgCashAuctionTradeER_v8>
        b(cash.data(), cash.size());
    EXPECT_STREQ(b.view.ToString(), kMarginPrint);
}

// Each class against its row table through the converter that reads every row as its field;
// the public and inner vtables follow the table (the inner one after GetTag for the cash
// return).
TEST(OrderReturns, RowsOfTheFirstConverters) {
    {
        msg::ResponseOnStack<ZORRtnCashAuctionOrderMsgImpl,
                             ZORRtnCashAuctionOrderMsg_VobMsgCashAuctionTradeER_v8>
            stack;
        ZOR_CHECK_RSP_ROWS(stack, ZOR_RSP_ROWS_ZORRtnCashAuctionOrderMsg);
        // Slots 5 and 6 are neighbours: GetTag comes directly before the getter of the first
        // printed field. A virtual method added ahead of them, or a swap of the two, changes these
        // numbers and breaks callers built against the old table order.
        EXPECT_EQ(zor_test::VirtualSlot(&ZORRtnCashAuctionOrderMsgImpl::Impl::GetTag), 5);
        EXPECT_EQ(zor_test::VirtualSlot(&ZORRtnCashAuctionOrderMsgImpl::Impl::GetCustId), 6);
    }
    {
        msg::ResponseOnStack<ZORRtnMarginOrderMsgImpl,
                             ZORRtnMarginOrderMsg_VobMsgCashAuctionTradeER_v8>
            stack;
        ZOR_CHECK_RSP_ROWS(stack, ZOR_RSP_ROWS_ZORRtnMarginOrderMsg);
    }
}

// The four facts from exec_type to reject_reason_code replace those of CancelFill before the
// report is framed; the last two members are the printed values expected. They are strings because
// they are compared with parsed print output.
struct StatusCase {
    const char* converter;
    Reader read;
    Report report;
    char exec_type;
    uint8_t order_status;
    // Number of the earlier order that the report's order cancels; 0 means the report is about an
    // ordinary order.
    int64_t orig_cl_ord_no;
    uint16_t reject_reason_code;
    const char* ord_status;
    const char* ord_sign;
};

// The cancel rule applies where a converter keys on the earlier order's number; everywhere else
// the status is the report's own.
TEST(OrderReturns, StatusAndSign) {
    // The cash 1 rows trace the rule. Type '1' with status 4 gives 91 and sign 0 for an order.
    // With earlier number 5000 the same pair gives 92 and sign 1, and with reject code 100 as well
    // it gives 90. Type '8' with status 0 gives 0 for an order but 8 for a cancel. Converters
    // without the rule ignore the 5000: type '4' with status 5 stays 3 with sign 0, as in cash 7
    // and margin cash.
    const std::vector<StatusCase> cases = {
        {"cash 1 order", ZOR_TEST_CASH(VobMsgCashAuctionTradeER_v8), Report::kCash, '1', 4, 0, 0,
         "91", "0"},
        {"cash 1 cancel", ZOR_TEST_CASH(VobMsgCashAuctionTradeER_v8), Report::kCash, '1', 4, 5000,
         0, "92", "1"},
        {"cash 1 cancel rejected", ZOR_TEST_CASH(VobMsgCashAuctionTradeER_v8), Report::kCash, '1',
         4, 5000, 100, "90", "1"},
        {"cash 1 cancel refused", ZOR_TEST_CASH(VobMsgCashAuctionTradeER_v8), Report::kCash, '8', 0,
         5000, 0, "8", "1"},
        {"cash 1 refused order", ZOR_TEST_CASH(VobMsgCashAuctionTradeER_v8), Report::kCash, '8', 0,
         0, 0, "0", "0"},
        {"cash 2", ZOR_TEST_CASH(Mapping_VobMsgCashAuctionTradeER_v8), Report::kCash, '1', 4, 5000,
         0, "91", "0"},
        {"cash 3", ZOR_TEST_CASH(VobMsgETFRedemptionTradeER_v8), Report::kEtf, '1', 4, 5000, 0,
         "91", "0"},
        {"cash 4 order", ZOR_TEST_CASH(VobMsgOrderStatusAck_v8), Report::kAck, '1', 4, 0, 0, "91",
         "0"},
        {"cash 4 cancel", ZOR_TEST_CASH(VobMsgOrderStatusAck_v8), Report::kAck, '1', 4, 5000, 0,
         "92", "1"},
        {"cash 5", ZOR_TEST_CASH(Mapping_VobMsgOrderStatusAck_v8), Report::kAck, '1', 4, 5000, 0,
         "91", "0"},
        {"cash 6", ZOR_TEST_CASH(VobMsgRepoAuctionTradeER_v8), Report::kRepo, '4', 5, 5000, 0, "92",
         "1"},
        {"cash 7", ZOR_TEST_CASH(Mapping_VobMsgRepoAuctionTradeER_v8), Report::kRepo, '4', 5, 5000,
         0, "3", "0"},
        {"cash 8", ZOR_TEST_CASH(VobMsgTibAfterHourAuctionTradeER_v8), Report::kTib, '4', 5, 5000,
         0, "92", "1"},
        {"cash 9", ZOR_TEST_CASH(Mapping_VobMsgTibAfterHourAuctionTradeER_v8), Report::kTib, '4', 5,
         5000, 0, "3", "0"},
        {"margin credit", ZOR_TEST_MARGIN(VobMsgCreditTradeER_v8), Report::kCredit, '4', 5, 5000, 0,
         "3", "0"},
        {"margin bond", ZOR_TEST_MARGIN(VobMsgBondDistributionTradeER_v8), Report::kBond, '4', 5,
         5000, 0, "92", "1"},
        {"margin bond order", ZOR_TEST_MARGIN(VobMsgBondDistributionTradeER_v8), Report::kBond, '4',
         5, 0, 0, "3", "0"},
        {"margin cash", ZOR_TEST_MARGIN(VobMsgCashAuctionTradeER_v8), Report::kCash, '4', 5, 5000,
         0, "3", "0"},
        {"margin repay", ZOR_TEST_MARGIN(VobMsgMarginRepayTradeER_v8), Report::kRepay, '4', 5, 5000,
         0, "3", "0"},
        {"margin ack", ZOR_TEST_MARGIN(VobMsgOrderStatusAck_v8), Report::kAck, '4', 5, 5000, 0,
         "92", "1"},
        {"margin tib", ZOR_TEST_MARGIN(VobMsgTibAfterHourAuctionTradeER_v8), Report::kTib, '4', 5,
         5000, 0, "92", "1"},
        {"margin mapping bond", ZOR_TEST_MARGIN(Mapping_VobMsgBondDistributionTradeER_v8),
         Report::kBond, '4', 5, 5000, 0, "3", "0"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.converter);
        // A new copy for each case, so the four values set below don't carry over to the next one;
        // all the other facts stay those of CancelFill.
        gs::FillFacts fill = zor_test::returns::CancelFill();
        fill.exec_type = c.exec_type;
        fill.order_status = c.order_status;
        fill.orig_cl_ord_no = c.orig_cl_ord_no;
        fill.reject_reason_code = c.reject_reason_code;
        const Fields got = c.read(Frame(c.report, fill));
        // Only the two derived fields are checked here; the full set of fields is compared in
        // EveryConverterOverItsReport.
        EXPECT_EQ(got.at("ord_status"), c.ord_status);
        EXPECT_EQ(got.at("ord_sign"), c.ord_sign);
    }
}

// A reject as it is put into the report, and the code and text a converter other than a Mapping
// one must show for it.
struct RejectCase {
    uint16_t code;
    const char* text;  // as sent; the report holds 5 characters of it
    // Takes part in choosing the text: the same reject text can have a meaning in one market and
    // only the general wording in another.
    uint16_t market_id;
    const char* error_id;
    const char* error_text;
};

// A converter with its report kind but no expected fields, for tests that apply one rule to all
// converters and so need no row of values for each.
struct ReaderOf {
    const char* converter;
    Reader read;
    Report report;
    bool mapping;  // presents no reject at all
};

// Every converter of both classes, with the report it reads.
std::vector<ReaderOf> AllConverters() {
    // Nine cash and twelve margin converters. The list is kept by hand, so a new converter must be
    // added here to be covered by the reject and cut report tests, and separately to the table in
    // EveryConverterOverItsReport.
    return {
        {"cash 1", ZOR_TEST_CASH(VobMsgCashAuctionTradeER_v8), Report::kCash, false},
        {"cash 2", ZOR_TEST_CASH(Mapping_VobMsgCashAuctionTradeER_v8), Report::kCash, true},
        {"cash 3", ZOR_TEST_CASH(VobMsgETFRedemptionTradeER_v8), Report::kEtf, false},
        {"cash 4", ZOR_TEST_CASH(VobMsgOrderStatusAck_v8), Report::kAck, false},
        {"cash 5", ZOR_TEST_CASH(Mapping_VobMsgOrderStatusAck_v8), Report::kAck, true},
        {"cash 6", ZOR_TEST_CASH(VobMsgRepoAuctionTradeER_v8), Report::kRepo, false},
        {"cash 7", ZOR_TEST_CASH(Mapping_VobMsgRepoAuctionTradeER_v8), Report::kRepo, true},
        {"cash 8", ZOR_TEST_CASH(VobMsgTibAfterHourAuctionTradeER_v8), Report::kTib, false},
        {"cash 9", ZOR_TEST_CASH(Mapping_VobMsgTibAfterHourAuctionTradeER_v8), Report::kTib, true},
        {"margin bond", ZOR_TEST_MARGIN(VobMsgBondDistributionTradeER_v8), Report::kBond, false},
        {"margin cash", ZOR_TEST_MARGIN(VobMsgCashAuctionTradeER_v8), Report::kCash, false},
        {"margin credit", ZOR_TEST_MARGIN(VobMsgCreditTradeER_v8), Report::kCredit, false},
        {"margin repay", ZOR_TEST_MARGIN(VobMsgMarginRepayTradeER_v8), Report::kRepay, false},
        {"margin ack", ZOR_TEST_MARGIN(VobMsgOrderStatusAck_v8), Report::kAck, false},
        {"margin tib", ZOR_TEST_MARGIN(VobMsgTibAfterHourAuctionTradeER_v8), Report::kTib, false},
        {"margin mapping bond", ZOR_TEST_MARGIN(Mapping_VobMsgBondDistributionTradeER_v8),
         Report::kBond, true},
        {"margin mapping cash", ZOR_TEST_MARGIN(Mapping_VobMsgCashAuctionTradeER_v8), Report::kCash,
         true},
        {"margin mapping credit", ZOR_TEST_MARGIN(Mapping_VobMsgCreditTradeER_v8), Report::kCredit,
         true},
        {"margin mapping repay", ZOR_TEST_MARGIN(Mapping_VobMsgMarginRepayTradeER_v8),
         Report::kRepay, true},
        {"margin mapping ack", ZOR_TEST_MARGIN(Mapping_VobMsgOrderStatusAck_v8), Report::kAck,
         true},
        {"margin mapping tib", ZOR_TEST_MARGIN(Mapping_VobMsgTibAfterHourAuctionTradeER_v8),
         Report::kTib, true},
    };
}

// The reject rules for every converter: the reject text is the report's 5 characters; a Mapping
// converter shows neither code nor text.
TEST(OrderReturns, RejectCodeAndText) {
    // The code shown is 300000 plus a number. For code 5 that is 300005. For code 100 the text
    // decides: "90005 abc" is cut to 90005 and gives 390005 with a wording of its own, while
    // 12345, 231 and abc give 300100 and are quoted in the message. Of these only 231 has a known
    // meaning in market 101; the others get the general wording. Code 0 isn't a reject and shows 0
    // with the success text.
    const std::vector<RejectCase> rejects = {
        {0, "", 101, "0", "成功"},
        {100, "90005 abc", 101, "390005", "报盘方式错误"},
        {100, "12345678", 103, "300100", "交易所拒绝，错误代码：12345-具体原因见交易所接口文档"},
        {100, "231", 101, "300100", "交易所拒绝，错误代码：231-账号可卖出的余额不足"},
        {100, "abc", 101, "300100", "交易所拒绝，错误代码：abc-具体原因见交易所接口文档"},
        {5, "", 101, "300005", "重复发行"},
    };
    // Runs every reject through every converter, so the rule must come out the same for all report
    // layouts, not only for the cash one.
    for (const ReaderOf& c : AllConverters()) {
        for (const RejectCase& r : rejects) {
            SCOPED_TRACE(std::string(c.converter) + " / " + r.text);
            gs::FillFacts fill = zor_test::returns::CancelFill();
            fill.reject_reason_code = r.code;
            fill.ord_rej_reason = r.text;
            // An ETF report's market is its record's.
            std::vector<gs::ConstituentFacts> units = zor_test::returns::Units();
            // Only the first record is changed, because a reader returns the fields of the first
            // return and that one carries the first record. The order gets the same market below,
            // for the reports that take it from their head.
            units[0].market_id = r.market_id;
            const Fields got =
                c.read(Frame(c.report, fill, zor_test::returns::Order(r.market_id), units));
            // A Mapping converter must show 0 and an empty text even for the row with code 0,
            // where the others show the success text.
            EXPECT_EQ(got.at("reject_reason_code"), c.mapping ? "0" : r.error_id);
            EXPECT_EQ(got.at("ord_rej_reason"), c.mapping ? "" : r.error_text);
        }
    }
}

// The reject text is looked up in the market of the record delivered, not the report's head.
TEST(OrderReturns, EtfRejectTextInTheRecordsMarket) {
    // The head is in market 101, the records in 103 and then 101, and 231 has a meaning of its own
    // only in 101. Were the head's market used, both returns would carry the specific wording; the
    // first must carry the general one.
    gs::FillFacts fill = zor_test::returns::CancelFill();
    fill.reject_reason_code = 100;
    fill.ord_rej_reason = "231";
    std::vector<gs::ConstituentFacts> units = zor_test::returns::Units();
    units[0].market_id = 103;
    units[1].market_id = 101;
    const std::string frame = Frame(Report::kEtf, fill, zor_test::returns::Order(101), units);
    msg::ResponseOnStack<ZORRtnCashAuctionOrderMsgImpl,
                         ZORRtnCashAuctionOrderMsg_VobMsgETFRedemptionTradeER_v8>
        stack(frame.data(), frame.size());
    // Bound once and read again at each step: the walk moves the view from record to record, and
    // the getters of this same object then answer for the current record.
    const ZORRtnCashAuctionOrderMsg& rtn = stack.impl;
    std::vector<std::string> texts;
    // The text has to be read inside the callback, while its record is the current one. Each is
    // stored as a std::string of its own, so a later step can't alter what was collected.
    msg::WalkResult(stack.view, 0, [&](bool) { texts.push_back(rtn.GetOrdRejReason()); });
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "交易所拒绝，错误代码：231-具体原因见交易所接口文档",
                         "交易所拒绝，错误代码：231-账号可卖出的余额不足",
                     }));
}

// One return per component record present, in order, and at least one.
TEST(OrderReturns, EtfReportWalk) {
    using View = ZORRtnCashAuctionOrderMsg_VobMsgETFRedemptionTradeER_v8;
    // A list of records to frame, an optional false count, and the returns the walk must deliver.
    struct WalkCase {
        const char* name;
        std::vector<gs::ConstituentFacts> units;
        uint32_t claimed;  // the count word as sent; 0: as built
        // One string for each return: security, market, last price, last quantity, value traded
        // and ETF trade report type, joined with bars.
        std::vector<std::string> delivered;
    };
    // The third record is a copy of the first with another security, so the first and third
    // returns differ only in that field and a walk that went back to the first record would show.
    std::vector<gs::ConstituentFacts> three = zor_test::returns::Units();
    three.push_back(three[0]);
    three[2].security_id = "159919";
    // With no records there is still one return, its record fields at their defaults and the
    // security empty. With two records and a count of five, the walk must stop at the records
    // really present, not at the count.
    const std::vector<WalkCase> cases = {
        {"three",
         three,
         0,
         {"510050|101|2.5000|1000.00|250.0000|1", "000001|102|15.0000|200.00|300.0000|2",
          "159919|101|2.5000|1000.00|250.0000|1"}},
        {"none", {}, 0, {"|0|0.0000|0.00|0.0000|0"}},
        {"two claiming five",
         zor_test::returns::Units(),
         5,
         {"510050|101|2.5000|1000.00|250.0000|1", "000001|102|15.0000|200.00|300.0000|2"}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Not const, because the count word may be overwritten in place before the frame is read.
        std::string frame = Frame(Report::kEtf, zor_test::returns::CancelFill(),
                                  zor_test::returns::Order(), c.units);
        if (c.claimed != 0) {
            // The group's count word, behind the empty yeb_info.
            constexpr size_t kCountAt = 245;
            // Proves that the offset still points at the count before anything is written there.
            // If the report's layout shifts, the test stops here instead of overwriting some other
            // field and failing later for an unclear reason.
            ASSERT_EQ(vob::LoadBE<uint32_t>(&frame[kCountAt]), c.units.size());
            vob::StoreBE<uint32_t>(&frame[kCountAt], c.claimed);
        }
        msg::ResponseOnStack<ZORRtnCashAuctionOrderMsgImpl, View> stack(frame.data(), frame.size());
        const ZORRtnCashAuctionOrderMsg& rtn = stack.impl;
        std::vector<std::string> got;
        // Prices, quantities and values are taken from the print form, where they have fixed
        // decimals such as 2.5000, so they compare as plain text; the other three come from the
        // getters.
        msg::WalkResult(stack.view, 0, [&](bool last) {
            const Fields f = ParseFields(stack.view.ToString(), "ZORRtnCashAuctionOrderMsg");
            got.push_back(std::string(rtn.GetSecurityId()) + "|" +
                          std::to_string(rtn.GetMarketId()) + "|" + f.at("last_px") + "|" +
                          f.at("last_qty") + "|" + f.at("total_value_traded") + "|" +
                          std::to_string(rtn.GetEtfTradeReportType()));
            // The return was added just above, so the size already counts it. For three records
            // the flag must be false, false, true; for the report without records it must be true
            // at once.
            EXPECT_EQ(last, got.size() == c.delivered.size());
            EXPECT_EQ(rtn.GetClOrdNo(), 5001);  // the head stays the report's
        });
        // Also catches a walk that delivers too few returns, which the checks inside the callback
        // can't notice.
        EXPECT_EQ(got, c.delivered);
    }
}

// A report without records is delivered once, whatever the converter.
TEST(OrderReturns, FlatReportsGiveOneReturn) {
    const std::string frame = Frame(Report::kCash, zor_test::returns::CancelFill());
    msg::ResponseOnStack<ZORRtnCashAuctionOrderMsgImpl,
                         ZORRtnCashAuctionOrderMsg_Mapping_VobMsgCashAuctionTradeER_v8>
        cash(frame.data(), frame.size());
    // Shared by both walks, so the 2 expected at the end is one call for each. The count is needed
    // because a callback that never ran would leave its own check on the last flag untested.
    int calls = 0;
    msg::WalkResult(cash.view, 0, [&](bool last) {
        ++calls;
        EXPECT_TRUE(last);
    });
    msg::ResponseOnStack<ZORRtnMarginOrderMsgImpl, ZORRtnMarginOrderMsg_VobMsgCashAuctionTradeER_v8>
        margin(frame.data(), frame.size());
    msg::WalkResult(margin.view, 0, [&](bool) { ++calls; });
    EXPECT_EQ(calls, 2);
}

// A report cut short reads defaults past its end; reading never leaves its bytes (the
// sanitizers watch).
TEST(OrderReturns, ShortReportsReadDefaults) {
    const std::string whole = Frame(Report::kCash, zor_test::returns::CancelFill());
    // Starts from an empty report and includes the full length, so each possible end of the bytes
    // is tried, also in the middle of a number or a text.
    for (size_t size = 0; size <= whole.size(); ++size) {
        const std::string cut = whole.substr(0, size);
        msg::ResponseOnStack<ZORRtnCashAuctionOrderMsgImpl,
                             ZORRtnCashAuctionOrderMsg_VobMsgCashAuctionTradeER_v8>
            cash(cut.data(), static_cast<uint32_t>(cut.size()));
        // The result isn't used. Printing goes through all the fields, which makes the converter
        // read at each offset it knows, including those past the cut.
        cash.view.ToString();
        msg::ResponseOnStack<ZORRtnMarginOrderMsgImpl,
                             ZORRtnMarginOrderMsg_Mapping_VobMsgCashAuctionTradeER_v8>
            margin(cut.data(), static_cast<uint32_t>(cut.size()));
        margin.view.ToString();
        // A value is checked only for these shortest cuts, where the customer id must still be
        // empty; longer cuts are run for the reads alone.
        if (size < 20) {
            EXPECT_STREQ(cash.impl.GetCustId(), "");
        }
    }
}

// Every converter over its report cut at every length: a cut report reads the wire's defaults
// past its end, never beyond its bytes (the cut copies are sized exactly, the sanitizers watch);
// one cut to its head alone presents no order at all.
TEST(OrderReturns, EveryConverterReadsCutReports) {
    constexpr size_t kHead = 16;
    for (const ReaderOf& c : AllConverters()) {
        SCOPED_TRACE(c.converter);
        const std::string whole = Frame(c.report, zor_test::returns::CancelFill());
        // The full length is left out here, since EveryConverterOverItsReport already checks the
        // uncut reports field by field.
        for (size_t size = 0; size < whole.size(); ++size) {
            // The cut copy is a temporary that is gone after this statement; the fields returned
            // are values of their own and can still be checked below.
            const Fields got = c.read(whole.substr(0, size));
            // Just this one length has fixed expectations. At the others, the point is that
            // reading and printing finish within the bytes given.
            if (size == kHead) {
                EXPECT_EQ(got.at("cust_id"), "");
                EXPECT_EQ(got.at("cl_ord_no"), "0");
                EXPECT_EQ(got.at("ord_status"), "0");
                // Holds for converters with the cancel rule too: the earlier order's number also
                // lies past the cut and reads as 0, so the report no longer counts as a cancel and
                // the sign falls from 1 to 0.
                EXPECT_EQ(got.at("ord_sign"), "0");
                EXPECT_EQ(got.at("price"), "0.0000");
                EXPECT_EQ(got.at("reject_reason_code"), "0");
            }
        }
    }
}

// An acknowledgement names the ETF trade report type by its business type (0 for an ETF
// creation or redemption, else 255); its Mapping view always gives 255.
TEST(OrderReturns, AckEtfTradeReportType) {
    // No report kind in the row, because all of these converters read the acknowledgement.
    struct Case {
        const char* converter;
        Reader read;
        uint8_t business_type;
        const char* etf_trade_report_type;
    };
    // Business type 12 is the ETF case. The two rows giving 255 for types 1 and 2 show that the
    // answer depends on the type, and the last row gives the Mapping converter the same 12 to show
    // that it doesn't look at it.
    const std::vector<Case> cases = {
        {"cash 4 ETF", ZOR_TEST_CASH(VobMsgOrderStatusAck_v8), 12, "0"},
        {"cash 4 cash", ZOR_TEST_CASH(VobMsgOrderStatusAck_v8), 1, "255"},
        {"cash 4 repo", ZOR_TEST_CASH(VobMsgOrderStatusAck_v8), 2, "255"},
        {"cash 5 ETF", ZOR_TEST_CASH(Mapping_VobMsgOrderStatusAck_v8), 12, "255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.converter);
        gs::OrderFacts order = zor_test::returns::Order();
        // Set on the order and not on the fill: the business type is one of the order's facts, and
        // Frame takes the two separately.
        order.business_type = c.business_type;
        const Fields got = c.read(Frame(Report::kAck, zor_test::returns::CancelFill(), order));
        EXPECT_EQ(got.at("etf_trade_report_type"), c.etf_trade_report_type);
        // Shows that the type did reach the converter, so that a 255 from the Mapping view isn't
        // merely the result of a type that was never read. to_string takes the uint8_t as a
        // number, giving "12" and not a character.
        EXPECT_EQ(got.at("business_type"), std::to_string(c.business_type));
    }
}

}  // namespace order_returns_test
}  // namespace zovuv_ori
}  // namespace zor
