// The print form of every request class, filled as an application fills it: the text the
// "Message from client: " debug lines and the journal show. Passwords never print in clear.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/messages/framework/request.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor {
namespace zovuv_ori {
namespace request_print_forms_test {

// The one password every filled password field in the table receives. The first test searches each
// printed form for this text, so it must not also occur in a label or in any other value a row
// sets. It is six characters long, as is the mask "******".
constexpr const char kClear[] = "Secr3t";

// A request from its class's NewMessage(args), filled by `fill`, printed and deleted.
template <class Public, class... A>
std::string Print(const std::function<void(Public*)>& fill, A... args) {
    // Public is named at the call, while A is deduced from whatever follows the lambda. The order
    // rows pass a uint8_t there and the other rows pass nothing, which selects NewMessage().
    // Because Public is given explicitly, a plain lambda converts to the std::function parameter
    // without a cast at the call.
    Public* m = Public::NewMessage(args...);
    // Runs before printing, so the text reflects the filled object. An empty lambda leaves the
    // message as NewMessage made it, which is how the table shows default values.
    fill(m);
    // static_cast does no check at run time: it relies on NewMessage handing out an object that is
    // a msg::Request<Public>. The text is held in a std::string of its own, so it can be returned
    // once the message is deleted.
    std::string text = static_cast<msg::Request<Public>*>(m)->ToString();
    // The object goes back through the DeleteMessage of the same class that made it, not through a
    // plain delete.
    Public::DeleteMessage(m);
    return text;
}

// One table entry, built by position as {printed form, expected form, masked passwords}. Both
// strings are complete before the test starts comparing, so a row holds no pointer to a message.
struct Row {
    std::string got;
    std::string want;
    // Compared with the number of masked fields, so a password left empty does not count. The
    // second row prints "password=|" and therefore has 0; the other rows with 0 have no password
    // label at all.
    int passwords;  // password fields the form holds
};

// Counts the places where part starts, overlapping ones included, since the search resumes one
// character after each hit: "aa" is found twice in "aaa". Matching is by plain substring, so
// "password=******|" is also found at the end of "fund_password=******|" and
// "bank_password=******|". The transfer row with three passwords depends on that to reach 3.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Builds the whole table in one go: each Print call creates, fills, prints and deletes its message
// while the vector is being initialised, so a crash in any class happens here and not in the
// comparing loop. To cover a new request class, add a row with its full expected form.
std::vector<Row> Rows() {
    using CashOrder = ZORReqCashAuctionOrderMsg;
    using MarginOrder = ZORReqMarginOrderMsg;
    // Expected forms read "Class: <label=value|label=value|>", with a "|" after each field, the
    // last one included. Adjacent literals join into one string with nothing between them, so a
    // break may fall anywhere, but a stray space inside a literal would fail the comparison. The
    // order of fields is the class's own and need not match the order of the setter calls.
    return {
        // Orders and cancels.
        {Print<CashOrder>(
             [](CashOrder* m) {
                 // Each statement chains setters with the comma operator, which runs them left to
                 // right and drops their results.
                 m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetBranchId("B1");
                 m->SetAccountId("A1"), m->SetPassword(kClear), m->SetSecurityId("600000");
                 // Quantity and price use different precision: 100 prints as 100.00 with two
                 // decimals, 10.5 as 10.5000 with four. The side is given as a character and
                 // prints as that character, so '1' shows as 1.
                 m->SetMarketId(101), m->SetSide('1'), m->SetOrderQty(100), m->SetPrice(10.5);
                 m->SetOrderType('b'), m->SetBatchClOrdNo(7), m->SetOpuId(3);
             },
             uint8_t{1}),
         "ZORReqCashAuctionOrderMsg: <cust_id=C1|fund_account_id=F1|branch_id=B1|account_id=A1|"
         "password=******|security_id=600000|market_id=101|side=1|order_qty=100.00|"
         "price=10.5000|order_type=b|batch_cl_ord_no=7|opu_id=3|>",
         1},
        // The ETF creation and redemption order keeps no side nor order type: blanks.
        {Print<CashOrder>([](CashOrder*) {}, uint8_t{12}),
         "ZORReqCashAuctionOrderMsg: <cust_id=|fund_account_id=|branch_id=|account_id=|"
         "password=|security_id=|market_id=0|side= |order_qty=0.00|price=0.0000|order_type= |"
         "batch_cl_ord_no=0|opu_id=0|>",
         0},
        {Print<ZORReqCashCancelOrderMsg>([](ZORReqCashCancelOrderMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetBranchId("B1");
             // A negative original order number shows that this field is signed: it prints as -1,
             // not as a huge positive value.
             m->SetAccountId("A1"), m->SetPassword(kClear), m->SetOrigClOrdNo(-1);
             // The batch number is unsigned and 64 bits wide. Its largest value must print as
             // 18446744073709551615; a signed conversion would turn it into -1.
             m->SetBatchClOrdNo(UINT64_MAX), m->SetMarketId(102), m->SetOpuId(3);
         }),
         "ZORReqCashCancelOrderMsg: <cust_id=C1|fund_account_id=F1|branch_id=B1|account_id=A1|"
         "password=******|orig_cl_ord_no=-1|batch_cl_ord_no=18446744073709551615|market_id=102|"
         "opu_id=3|>",
         1},
        {Print<MarginOrder>(
             [](MarginOrder* m) {
                 // This fill leaves several fields alone to pin their defaults for type 1: the
                 // share negotiability, destination and repay list texts are empty, redeliver_type
                 // is 255 and immediate_effect is 0. A caller who does not set redeliver_type thus
                 // sees 255, not 0.
                 m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
                 m->SetBranchId("B1"), m->SetSecurityId("600000"), m->SetPrice(10.5);
                 m->SetOrderQty(100), m->SetSide('2'), m->SetOrderType('a');
                 m->SetMarketId(101), m->SetBatchClOrdNo(9);
             },
             uint8_t{1}),
         "ZORReqMarginOrderMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|branch_id=B1|"
         "security_id=600000|price=10.5000|order_qty=100.00|side=2|order_type=a|market_id=101|"
         "share_negotiability=|dest_pbu_id=|dest_account_id=|redeliver_type=255|"
         "designated_repay_list=|immediate_effect=0|batch_cl_ord_no=9|>",
         0},
        {Print<MarginOrder>(
             [](MarginOrder* m) {
                 // The quantity 0.125 is exact in binary and lies midway between 0.12 and 0.13.
                 // The form expects 0.13, so the two-decimal rounding moves a tie away from zero;
                 // a formatter that rounds ties to even would give 0.12 and fail this row.
                 m->SetCustId("C1"), m->SetSide('3'), m->SetOrderQty(0.125);
                 // The destination fields, redeliver type, repay list and immediate effect are set
                 // only in this row, created with type 100, and here they replace the defaults
                 // seen in the row before. The order type is left unset and prints as a single
                 // blank.
                 m->SetDestPbuId("P1"), m->SetDestAccountId("D1"), m->SetRedeliverType(1);
                 // The repay list is text that prints as given, brackets and comma included.
                 m->SetDesignatedRepayList("[1,2]"), m->SetImmediateEffect(1);
             },
             uint8_t{100}),
         "ZORReqMarginOrderMsg: <cust_id=C1|fund_account_id=|account_id=|branch_id=|"
         "security_id=|price=0.0000|order_qty=0.13|side=3|order_type= |market_id=0|"
         "share_negotiability=|dest_pbu_id=P1|dest_account_id=D1|redeliver_type=1|"
         "designated_repay_list=[1,2]|immediate_effect=1|batch_cl_ord_no=0|>",
         0},
        {Print<ZORReqMarginCancelOrderMsg>([](ZORReqMarginCancelOrderMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             // The setter is spelled SetOrigCliOrdNo while the printed label is orig_cl_ord_no;
             // the cash cancel class uses SetOrigClOrdNo for the same label. As there, one signed
             // and one unsigned extreme are checked.
             m->SetBranchId("B1"), m->SetOrigCliOrdNo(-1), m->SetBatchClOrdNo(UINT64_MAX);
             m->SetMarketId(102);
         }),
         "ZORReqMarginCancelOrderMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|branch_id=B1|"
         "orig_cl_ord_no=-1|batch_cl_ord_no=18446744073709551615|market_id=102|>",
         0},
        {Print<ZORReqMarginExtRepayMsg>([](ZORReqMarginExtRepayMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             // A negative amount at half of the last printed digit: -0.00005 becomes -0.0001, so
             // it neither collapses to zero nor loses its sign. The fill sets no currency, yet the
             // form shows CNY, which is the value the message has without any setter call.
             m->SetBranchId("B1"), m->SetMarketId(101), m->SetRepayValue(-0.00005);
             m->SetRepayWay(2);
         }),
         "ZORReqMarginExtRepayMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|branch_id=B1|"
         "market_id=101|currency=CNY|repay_value=-0.0001|repay_way=2|>",
         0},

        // Cash queries.
        {Print<ZORReqCashOrderQueryMsg>([](ZORReqCashOrderQueryMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             // The order number is signed and prints as -5. The branch is not set in this fill, so
             // its label stays in the form with nothing after it.
             m->SetPassword(kClear), m->SetClOrdNo(-5), m->SetMarketId(101);
             m->SetSecurityId("600000"), m->SetBusinessType(12), m->SetSide('1');
             m->SetOrderQueryCondition(1), m->SetReturnNum(50), m->SetReturnSeq(1);
             // Two neighbouring fields with opposite signedness: the batch number prints its full
             // unsigned range, while the query index keeps -1.
             m->SetBatchClOrdNo(UINT64_MAX), m->SetQueryIndex(-1);
         }),
         "ZORReqCashOrderQueryMsg: <cust_id=C1|fund_account_id=F1|branch_id=|account_id=A1|"
         "password=******|cl_ord_no=-5|market_id=101|security_id=600000|business_type=12|side=1|"
         "order_query_condition=1|return_num=50|return_seq=1|"
         "batch_cl_ord_no=18446744073709551615|query_index=-1|>",
         1},
        {Print<ZORReqCashShareQueryMsg>([](ZORReqCashShareQueryMsg* m) {
             // Branch is left out here as well, and prints as an empty field instead of being
             // dropped from the form.
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetPassword(kClear);
             m->SetAccountId("A1"), m->SetBusinessType(1), m->SetMarketId(102);
             m->SetSecurityId("000001"), m->SetReturnNum(10);
         }),
         "ZORReqCashShareQueryMsg: <cust_id=C1|fund_account_id=F1|branch_id=|password=******|"
         "account_id=A1|business_type=1|market_id=102|security_id=000001|return_num=10|>",
         1},
        {Print<ZORReqCashTradeOrderQueryMsg>([](ZORReqCashTradeOrderQueryMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             m->SetPassword(kClear), m->SetMarketId(101), m->SetSecurityId("600000");
             m->SetBusinessType(1), m->SetReturnNum(20), m->SetReturnSeq(2), m->SetClOrdNo(8);
             m->SetClOrdId("O1"), m->SetExecId("E1"), m->SetBatchClOrdNo(4);
             // The query condition is set, but this form has no label for it: after
             // batch_cl_ord_no comes query_index. The margin trade query further down does print
             // its trade_order_query_condition.
             m->SetTradeOrderQueryCondition(3), m->SetQueryIndex(6);
         }),
         "ZORReqCashTradeOrderQueryMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "password=******|market_id=101|security_id=600000|business_type=1|return_num=20|"
         "return_seq=2|cl_ord_no=8|cl_ord_id=O1|exec_id=E1|batch_cl_ord_no=4|query_index=6|>",
         1},
        {Print<ZORReqCashExtQuerySecurityInfoMsg>([](ZORReqCashExtQuerySecurityInfoMsg* m) {
             // This class has no branch label, unlike the share query above, so the password
             // follows the fund account directly.
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetPassword(kClear);
             m->SetAccountId("A1"), m->SetMarketId(101), m->SetSecurityId("600000");
             m->SetReturnNum(1);
         }),
         "ZORReqCashExtQuerySecurityInfoMsg: <cust_id=C1|fund_account_id=F1|password=******|"
         "account_id=A1|market_id=101|security_id=600000|return_num=1|>",
         1},
        {Print<ZORReqCashFundQueryMsg>([](ZORReqCashFundQueryMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetBranchId("B1");
             m->SetAccountId("A1"), m->SetPassword(kClear), m->SetCurrency("CNY");
             m->SetMarketId(101);
         }),
         "ZORReqCashFundQueryMsg: <cust_id=C1|fund_account_id=F1|branch_id=B1|account_id=A1|"
         "password=******|currency=CNY|market_id=101|>",
         1},
        {Print<ZORReqCashAssetQueryMsg>([](ZORReqCashAssetQueryMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetBranchId("B1");
             // A currency other than CNY shows that the printed value comes from the setter and
             // not from a default.
             m->SetAccountId("A1"), m->SetPassword(kClear), m->SetCurrency("HKD");
             m->SetMarketId(103);
         }),
         "ZORReqCashAssetQueryMsg: <cust_id=C1|fund_account_id=F1|branch_id=B1|account_id=A1|"
         "password=******|currency=HKD|market_id=103|>",
         1},
        {Print<ZORReqCashTradeCollectQueryMsg>([](ZORReqCashTradeCollectQueryMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             m->SetPassword(kClear), m->SetMarketId(104), m->SetSecurityId("830000");
             m->SetBusinessType(1);
         }),
         "ZORReqCashTradeCollectQueryMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "password=******|market_id=104|security_id=830000|business_type=1|>",
         1},
        {Print<ZORReqCashMaxOrderQtyQueryMsg>([](ZORReqCashMaxOrderQtyQueryMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             m->SetMarketId(101), m->SetBranchId("B1"), m->SetSecurityId("600000");
             m->SetPassword(kClear), m->SetBusinessType(1), m->SetSide('1');
             // The positive counterpart of the repayment row: 0.00005 rounds up to 0.0001 at four
             // decimals. The order type prints here as the 'a' that was set; the margin version of
             // this query differs.
             m->SetPrice(0.00005), m->SetOrderType('a');
         }),
         "ZORReqCashMaxOrderQtyQueryMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "market_id=101|branch_id=B1|security_id=600000|password=******|business_type=1|side=1|"
         "price=0.0001|order_type=a|>",
         1},
        {Print<ZORReqCashOrderFlowQueryMsg>([](ZORReqCashOrderFlowQueryMsg* m) {
             // The shortest form with a password: customer, account, market and password, without
             // a fund account or branch.
             m->SetCustId("C1"), m->SetAccountId("A1"), m->SetMarketId(101);
             m->SetPassword(kClear);
         }),
         "ZORReqCashOrderFlowQueryMsg: <cust_id=C1|account_id=A1|market_id=101|password=******|>",
         1},
        {Print<ZORReqCashExtRealtimeFundQueryMsg>([](ZORReqCashExtRealtimeFundQueryMsg* m) {
             // Here the branch comes first in the form, ahead of the customer, so the order cannot
             // be copied from the other fund queries.
             m->SetBranchId("B1"), m->SetCustId("C1"), m->SetFundAccountId("F1");
             m->SetPassword(kClear), m->SetCurrency("CNY");
         }),
         "ZORReqCashExtRealtimeFundQueryMsg: <branch_id=B1|cust_id=C1|fund_account_id=F1|"
         "password=******|currency=CNY|>",
         1},

        // Information queries.
        // pr_type is set as a character and reads back as its number.
        {Print<ZORReqExtQueryETFInfoMsg>([](ZORReqExtQueryETFInfoMsg* m) {
             m->SetMarketId(101), m->SetSecurityId("510050"), m->SetReturnNum(5);
             // The character '1' has code 49, and that is what the form shows. Side is also set as
             // a character but prints as one, so the two must not be handled alike.
             m->SetPrType('1');
         }),
         "ZORReqExtQueryETFInfoMsg: <market_id=101|security_id=510050|return_num=5|pr_type=49|>",
         0},
        {Print<ZORReqExtQueryETFComponentInfoMsg>([](ZORReqExtQueryETFComponentInfoMsg* m) {
             m->SetMarketId(101), m->SetSecurityId("510050"), m->SetComponentSecurityId("600000");
             // As in the row above, the character '2' prints as its code 50.
             m->SetReturnNum(5), m->SetPrType('2');
         }),
         "ZORReqExtQueryETFComponentInfoMsg: <market_id=101|security_id=510050|"
         "component_security_id=600000|return_num=5|pr_type=50|>",
         0},
        {Print<ZORReqOpuQueryMsg>([](ZORReqOpuQueryMsg* m) {
             // The only row that sets no customer or fund account; the form goes straight from
             // account to market and branch.
             m->SetAccountId("A1"), m->SetMarketId(102), m->SetBranchId("B1");
         }),
         "ZORReqOpuQueryMsg: <account_id=A1|market_id=102|branch_id=B1|>", 0},
        {Print<ZORReqNewShareHitQueryMsg>([](ZORReqNewShareHitQueryMsg* m) {
             m->SetBranchId("B1"), m->SetCustId("C1"), m->SetFundAccountId("F1");
             m->SetAccountId("A1"), m->SetPassword(kClear), m->SetMarketId(101);
             // Dates are plain integers written year, month, day and print digit for digit:
             // 20240101 stays 20240101, with no separators.
             m->SetSecurityId("732000"), m->SetStartDate(20240101), m->SetEndDate(20240131);
             m->SetHitDate(20240115), m->SetExtraData("x"), m->SetReturnNum(3);
         }),
         "ZORReqNewShareHitQueryMsg: <branch_id=B1|cust_id=C1|fund_account_id=F1|account_id=A1|"
         "password=******|market_id=101|security_id=732000|start_date=20240101|"
         "end_date=20240131|hit_date=20240115|extra_data=x|return_num=3|>",
         1},

        // Transfers.
        {Print<ZORReqCashBankSecuritiesFundTransferOtherMsg>(
             [](ZORReqCashBankSecuritiesFundTransferOtherMsg* m) {
                 m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetBranchId("B1");
                 m->SetAccountId("A1"), m->SetMarketId(101), m->SetCurrency("CNY");
                 // The three password fields get the same clear text, and each must be masked on
                 // its own. The row expects 3, which fails if only the field labelled plain
                 // "password" is covered.
                 m->SetTransferWay(2), m->SetTransferValue(100.5), m->SetPassword(kClear);
                 m->SetFundPassword(kClear), m->SetBankPassword(kClear), m->SetRemark("r");
             }),
         "ZORReqCashBankSecuritiesFundTransferOtherMsg: <cust_id=C1|fund_account_id=F1|"
         "branch_id=B1|account_id=A1|market_id=101|currency=CNY|transfer_way=2|"
         "transfer_value=100.5000|password=******|fund_password=******|bank_password=******|"
         "remark=r|>",
         3},
        {Print<ZORReqCashExtFundTransferOtherMsg>([](ZORReqCashExtFundTransferOtherMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             m->SetBranchId("B1"), m->SetPassword(kClear), m->SetTransferWay(1);
             // An amount with exactly four decimals passes through unrounded as 12345.6789.
             m->SetTransferValue(12345.6789), m->SetMarketId(101), m->SetFundProperty('1');
         }),
         "ZORReqCashExtFundTransferOtherMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "branch_id=B1|password=******|transfer_way=1|transfer_value=12345.6789|market_id=101|"
         "fund_property=1|>",
         1},
        {Print<ZORReqCashExternalInsTETransFundReqMsg>(
             [](ZORReqCashExternalInsTETransFundReqMsg* m) {
                 m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetBranchId("B1");
                 m->SetPassword(kClear), m->SetFundOutAccountId("O1"), m->SetFundOutMarketId(101);
                 // The outgoing and incoming sides get different accounts and markets, O1 with 101
                 // and I1 with 102, so a form that swapped the two sides would not match.
                 m->SetFundInAccountId("I1"), m->SetFundInMarketId(102), m->SetValue(0.5);
                 m->SetFundProperty('2');
             }),
         "ZORReqCashExternalInsTETransFundReqMsg: <cust_id=C1|fund_account_id=F1|branch_id=B1|"
         "password=******|fund_out_account_id=O1|fund_out_market_id=101|fund_in_account_id=I1|"
         "fund_in_market_id=102|value=0.5000|fund_property=2|>",
         1},
        {Print<ZORReqExtShareTransferMsg>([](ZORReqExtShareTransferMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetBranchId("B1");
             m->SetAccountId("A1"), m->SetSecurityId("600000"), m->SetMarketId(101);
             // The value of a share transfer prints as a whole number, -300, with its sign and no
             // decimals. In the fund transfers the label "value" has four decimals.
             m->SetPassword(kClear), m->SetTransferType(1), m->SetValue(-300);
         }),
         "ZORReqExtShareTransferMsg: <cust_id=C1|fund_account_id=F1|branch_id=B1|account_id=A1|"
         "security_id=600000|market_id=101|password=******|transfer_type=1|value=-300|>",
         1},
        {Print<ZORReqMarginExternalInsTETransFundReqMsg>(
             [](ZORReqMarginExternalInsTETransFundReqMsg* m) {
                 m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetBranchId("B1");
                 m->SetCurrency("CNY"), m->SetFundOutAccountId("O1"), m->SetFundOutMarketId(101);
                 // A whole amount still prints four decimals: 7 becomes 7.0000, unlike the value
                 // of the share transfer above.
                 m->SetFundInAccountId("I1"), m->SetFundInMarketId(102), m->SetValue(7);
                 m->SetFundProperty('1');
             }),
         "ZORReqMarginExternalInsTETransFundReqMsg: <cust_id=C1|fund_account_id=F1|branch_id=B1|"
         "currency=CNY|fund_out_account_id=O1|fund_out_market_id=101|fund_in_account_id=I1|"
         "fund_in_market_id=102|value=7.0000|fund_property=1|>",
         0},
        {Print<ZORReqMarginExtFundTransferOtherMsg>([](ZORReqMarginExtFundTransferOtherMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             m->SetBranchId("B1"), m->SetCurrency("CNY"), m->SetTransferWay(2);
             // The fifth decimal is rounded, not cut off: 1.23456 becomes 1.2346, where truncation
             // would give 1.2345.
             m->SetTransferValue(1.23456), m->SetMarketId(102);
         }),
         "ZORReqMarginExtFundTransferOtherMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "branch_id=B1|currency=CNY|transfer_way=2|transfer_value=1.2346|market_id=102|>",
         0},
        {Print<ZORReqExternalInsTETransCreditAmountReqMsg>(
             [](ZORReqExternalInsTETransCreditAmountReqMsg* m) {
                 m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetBranchId("B1");
                 m->SetFundOutAccountId("O1"), m->SetFundOutMarketId(101);
                 // Total, fund and stocks values are 3, 1 and 2, all different, so a mix-up
                 // between the three shows in the text.
                 m->SetFundInAccountId("I1"), m->SetFundInMarketId(102), m->SetTotalValue(3);
                 m->SetFundValue(1), m->SetStocksValue(2);
             }),
         "ZORReqExternalInsTETransCreditAmountReqMsg: <cust_id=C1|fund_account_id=F1|"
         "branch_id=B1|fund_out_account_id=O1|fund_out_market_id=101|fund_in_account_id=I1|"
         "fund_in_market_id=102|total_value=3.0000|fund_value=1.0000|stocks_value=2.0000|>",
         0},
        {Print<ZORReqExternalInsTETransCrdbuyAmountReqMsg>(
             [](ZORReqExternalInsTETransCrdbuyAmountReqMsg* m) {
                 m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetBranchId("B1");
                 m->SetFundOutAccountId("O1"), m->SetFundOutMarketId(101);
                 m->SetFundInAccountId("I1"), m->SetFundInMarketId(102), m->SetValue(99.99);
             }),
         "ZORReqExternalInsTETransCrdbuyAmountReqMsg: <cust_id=C1|fund_account_id=F1|"
         "branch_id=B1|fund_out_account_id=O1|fund_out_market_id=101|fund_in_account_id=I1|"
         "fund_in_market_id=102|value=99.9900|>",
         0},

        // Margin queries.
        {Print<ZORReqMarginShareQueryMsg>([](ZORReqMarginShareQueryMsg* m) {
             // The branch is set to B1 here, yet the expected form has an empty branch_id. The
             // text follows what the message reports back, not what was passed to the setter; the
             // margin fund query below does print its B1.
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetBranchId("B1");
             m->SetAccountId("A1"), m->SetBusinessType(1), m->SetMarketId(101);
             m->SetSecurityId("600000"), m->SetReturnNum(9);
         }),
         "ZORReqMarginShareQueryMsg: <cust_id=C1|fund_account_id=F1|branch_id=|account_id=A1|"
         "business_type=1|market_id=101|security_id=600000|return_num=9|>",
         0},
        {Print<ZORReqMarginTradingAvailableAmtQueryMsg>(
             [](ZORReqMarginTradingAvailableAmtQueryMsg* m) {
                 m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
                 m->SetBranchId("B1"), m->SetCurrency("CNY");
             }),
         "ZORReqMarginTradingAvailableAmtQueryMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "branch_id=B1|currency=CNY|>",
         0},
        {Print<ZORReqMarginOrderQueryMsg>([](ZORReqMarginOrderQueryMsg* m) {
             // The margin order query has no password and no query index, which the cash version
             // has. Its branch is simply not set, hence the empty field.
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             m->SetClOrdNo(11), m->SetMarketId(101), m->SetSecurityId("600000");
             m->SetBusinessType(1), m->SetSide('2'), m->SetOrderQueryCondition(2);
             m->SetReturnNum(30), m->SetReturnSeq(1), m->SetBatchClOrdNo(5);
         }),
         "ZORReqMarginOrderQueryMsg: <cust_id=C1|fund_account_id=F1|branch_id=|account_id=A1|"
         "cl_ord_no=11|market_id=101|security_id=600000|business_type=1|side=2|"
         "order_query_condition=2|return_num=30|return_seq=1|batch_cl_ord_no=5|>",
         0},
        {Print<ZORReqMarginTradeOrderQueryMsg>([](ZORReqMarginTradeOrderQueryMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             m->SetMarketId(101), m->SetSecurityId("600000"), m->SetBusinessType(1);
             m->SetReturnNum(20), m->SetReturnSeq(2), m->SetClOrdNo(8), m->SetClOrdId("O1");
             // Unlike in the cash trade query, the condition set here appears in the form, as its
             // last field.
             m->SetExecId("E1"), m->SetBatchClOrdNo(4), m->SetTradeOrderQueryCondition(3);
         }),
         "ZORReqMarginTradeOrderQueryMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "market_id=101|security_id=600000|business_type=1|return_num=20|return_seq=2|"
         "cl_ord_no=8|cl_ord_id=O1|exec_id=E1|batch_cl_ord_no=4|trade_order_query_condition=3|>",
         0},
        {Print<ZORReqMarginFundQueryMsg>([](ZORReqMarginFundQueryMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetBranchId("B1");
             m->SetAccountId("A1"), m->SetCurrency("CNY"), m->SetMarketId(101);
         }),
         "ZORReqMarginFundQueryMsg: <cust_id=C1|fund_account_id=F1|branch_id=B1|account_id=A1|"
         "currency=CNY|market_id=101|>",
         0},
        {Print<ZORReqMarginExtQueryMarginUseableMsg>([](ZORReqMarginExtQueryMarginUseableMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             // The query contents are given as a character and print as that character, not as its
             // code 49 as pr_type would.
             m->SetBranchId("B1"), m->SetQueryContents('1'), m->SetMarketId(101);
             m->SetSecurityId("600000");
         }),
         "ZORReqMarginExtQueryMarginUseableMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "branch_id=B1|query_contents=1|market_id=101|security_id=600000|>",
         0},
        {Print<ZORReqMarginExtQueryFundLiabilityMsg>([](ZORReqMarginExtQueryFundLiabilityMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             m->SetBranchId("B1"), m->SetCurrency("CNY");
         }),
         "ZORReqMarginExtQueryFundLiabilityMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "branch_id=B1|currency=CNY|>",
         0},
        {Print<ZORReqMarginMaxOrderQtyQueryMsg>([](ZORReqMarginMaxOrderQtyQueryMsg* m) {
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             m->SetMarketId(101), m->SetBranchId("B1"), m->SetSecurityId("600000");
             // The order type is set to 'a', but the expected form shows a blank, while the cash
             // version of this query prints the 'a'. The price 8.88 is padded to 8.8800.
             m->SetBusinessType(1), m->SetSide('1'), m->SetPrice(8.88), m->SetOrderType('a');
             m->SetRedeliverType(2);
         }),
         "ZORReqMarginMaxOrderQtyQueryMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "market_id=101|branch_id=B1|security_id=600000|business_type=1|side=1|price=8.8800|"
         "order_type= |redeliver_type=2|>",
         0},
        {Print<ZORReqMarginTradingAvailableQtyQueryMsg>(
             [](ZORReqMarginTradingAvailableQtyQueryMsg* m) {
                 m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
                 m->SetBranchId("B1"), m->SetMarketId(101), m->SetSecurityId("600000");
                 m->SetReturnNum(4);
             }),
         "ZORReqMarginTradingAvailableQtyQueryMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "branch_id=B1|market_id=101|security_id=600000|return_num=4|>",
         0},
        {Print<ZORReqMarginExtQueryContractSpecificationsMsg>(
             [](ZORReqMarginExtQueryContractSpecificationsMsg* m) {
                 m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
                 // The flag is a single character and the margin set a string, though both look
                 // the same once printed.
                 m->SetBranchId("B1"), m->SetCloseOutFlag('1'), m->SetCashMarginSet("2");
                 m->SetOpeningDate(20240102), m->SetOpeningSerialNum("S9");
                 m->SetReturnNum(10), m->SetReturnSeq(1), m->SetContractSerialNum("K1");
                 m->SetSecurityId("600000");
             }),
         "ZORReqMarginExtQueryContractSpecificationsMsg: <cust_id=C1|fund_account_id=F1|"
         "account_id=A1|branch_id=B1|close_out_flag=1|cash_margin_set=2|opening_date=20240102|"
         "opening_serial_num=S9|return_num=10|return_seq=1|contract_serial_num=K1|"
         "security_id=600000|>",
         0},
        {Print<ZORReqMarginExtQueryCreditAmountMsg>([](ZORReqMarginExtQueryCreditAmountMsg* m) {
             // The four identifying fields are all that this form holds.
             m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
             m->SetBranchId("B1");
         }),
         "ZORReqMarginExtQueryCreditAmountMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "branch_id=B1|>",
         0},
        {Print<ZORReqMarginExtQueryShareLiabilityMsg>(
             [](ZORReqMarginExtQueryShareLiabilityMsg* m) {
                 m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
                 m->SetBranchId("B1"), m->SetMarketId(102), m->SetSecurityId("000001");
                 m->SetReturnNum(2);
             }),
         "ZORReqMarginExtQueryShareLiabilityMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "branch_id=B1|market_id=102|security_id=000001|return_num=2|>",
         0},
        {Print<ZORReqMarginExtQueryMarginUnderlyingMsg>(
             [](ZORReqMarginExtQueryMarginUnderlyingMsg* m) {
                 m->SetCustId("C1"), m->SetFundAccountId("F1"), m->SetAccountId("A1");
                 m->SetBranchId("B1"), m->SetMarketId(101), m->SetSecurityId("600000");
                 // 300 does not fit in eight bits. Were the type narrowed to one byte anywhere
                 // between setter and print, it would show as 44 (300 - 256).
                 m->SetUnderlyingQueryType(300), m->SetIsQueryMarginQty(1), m->SetReturnNum(7);
             }),
         "ZORReqMarginExtQueryMarginUnderlyingMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
         "branch_id=B1|market_id=101|security_id=600000|underlying_query_type=300|"
         "is_query_margin_qty=1|return_num=7|>",
         0},
    };
}

// Checks each row in three ways. The EXPECT macros do not stop at a failure, so one run reports
// all the classes whose form has changed.
TEST(RequestPrintForms, EveryRequestClassPrintsItsFieldsWithPasswordsMasked) {
    for (const Row& row : Rows()) {
        // The assertions fail on the same lines for every row; the trace adds the expected form,
        // and with it the class name, to the failure message.
        SCOPED_TRACE(row.want);
        // Comparing the complete text pins the labels, their order, the number formats and the
        // empty fields together.
        EXPECT_EQ(row.got, row.want);
        // Does not depend on the expected text: if someone pasted a form with a clear password
        // into the table, the comparison above would pass and this check would still fail.
        EXPECT_EQ(row.got.find(kClear), std::string::npos);
        // Ties the masks to the row's own count, so a masked field that disappears from both texts
        // is still noticed. The cast keeps the comparison between unsigned values.
        EXPECT_EQ(Count(row.got, "password=******|"), static_cast<size_t>(row.passwords));
    }
}

// An empty password prints nothing, like every credential of the wire classes; the print text
// is rebuilt from the getters on each call.
TEST(RequestPrintForms, EmptyPasswordsPrintNothingAndEachCallReadsTheGetters) {
    ZORReqCashBankSecuritiesFundTransferOtherMsg* m =
        ZORReqCashBankSecuritiesFundTransferOtherMsg::NewMessage();
    // A second pointer to the same object: the setters are called through m and the text is read
    // through request, so each change made through m must show in the next print.
    auto* request = static_cast<msg::Request<ZORReqCashBankSecuritiesFundTransferOtherMsg>*>(m);
    // Only the middle of the three passwords is filled, which shows that each field is masked by
    // its own content and not by that of its neighbours.
    m->SetPassword(""), m->SetFundPassword(kClear), m->SetBankPassword("");
    const std::string first = request->ToString();
    // The leading "|" ties the first label to the plain password field; without it, "password=|"
    // would also match the end of bank_password. The three fields are expected side by side, as in
    // the table row for this class.
    EXPECT_NE(first.find("|password=|fund_password=******|bank_password=|"), std::string::npos)
        << first;
    // With no setter call in between, the text must be identical, so a call may not append to the
    // result of the one before.
    EXPECT_EQ(request->ToString(), first);
    m->SetTransferValue(100.5);
    // first is a separate string and keeps the old text, which allows the lengths of the two
    // prints to be compared below.
    const std::string second = request->ToString();
    EXPECT_NE(second.find("|transfer_value=100.5000|"), std::string::npos) << second;
    // Six characters grow to eight, and no other field may change length.
    EXPECT_EQ(second.size(), first.size() + 2);  // "0.0000" became "100.5000"
    // Reached even when a check above fails, because EXPECT carries on. An ASSERT in this test
    // would return early and leave the message undeleted.
    ZORReqCashBankSecuritiesFundTransferOtherMsg::DeleteMessage(m);
}

}  // namespace request_print_forms_test
}  // namespace zovuv_ori
}  // namespace zor
