// The transfer requests and the real-time fund query, as the application and the request path
// use them.
#include "client/messages/requests/transfers/transfer_requests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/client/messages/made_request.h"
#include "tests/client/messages/message_test_util.h"
#include "tests/client/messages/row_check.h"

namespace zor {
namespace zovuv_ori {
namespace transfer_requests_test {

using zor_test::CheckByteForm;
using zor_test::CheckSessionFields;
using zor_test::Hex;
using zor_test::Made;
using zor_test::ScopedNoTransforms;
using zor_test::ScopedTaggedTransforms;
using zor_test::Unhex;

using BankTransfer = ZORReqCashBankSecuritiesFundTransferOtherMsgImpl;
using CashExtTransfer = ZORReqCashExtFundTransferOtherMsgImpl;
using RealtimeFund = ZORReqCashExtRealtimeFundQueryMsgImpl;
using CashTeTransfer = ZORReqCashExternalInsTETransFundReqMsgImpl;
using ShareTransfer = ZORReqExtShareTransferMsgImpl;
using CrdbuyTransfer = ZORReqExternalInsTETransCrdbuyAmountReqMsgImpl;
using CreditTransfer = ZORReqExternalInsTETransCreditAmountReqMsgImpl;
using MarginExtTransfer = ZORReqMarginExtFundTransferOtherMsgImpl;
using MarginTeTransfer = ZORReqMarginExternalInsTETransFundReqMsgImpl;

// Copies the view into a string of its own, so the text stays valid after the message it came from
// is gone.
std::string View(std::string_view v) { return std::string(v); }

// Each probe provides a Has_ trait that tells at compile time whether a wire layout has the field.
// MakeFresh uses the two traits to leave out getters that a message lacks.
ZOR_MSG_FIELD_PROBE(currency)
ZOR_MSG_FIELD_PROBE(fund_property)

TEST(TransferRequests, EveryAccessorReachesItsWireField) {
    // With no transforms in place a password reads back exactly as it was set, so password fields
    // can go through the same row checks as plain text.
    ScopedNoTransforms none;
    ZOR_CHECK_ROWS_OF(ZORReqCashBankSecuritiesFundTransferOtherMsg)
    ZOR_CHECK_ROWS_OF(ZORReqCashExtFundTransferOtherMsg)
    ZOR_CHECK_ROWS_OF(ZORReqCashExtRealtimeFundQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqCashExternalInsTETransFundReqMsg)
    ZOR_CHECK_ROWS_OF(ZORReqExtShareTransferMsg)
    ZOR_CHECK_ROWS_OF(ZORReqExternalInsTETransCrdbuyAmountReqMsg)
    ZOR_CHECK_ROWS_OF(ZORReqExternalInsTETransCreditAmountReqMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginExtFundTransferOtherMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginExternalInsTETransFundReqMsg)
}

// What a fresh request shows: its wire message, presets and print form with every getter at its
// default.
struct Fresh {
    // The wire values are kept beside the print form because the two don't cover the same fields.
    // A cash external transfer, for example, holds currency CNY on the wire but doesn't print it.
    uint32_t msg_type;
    std::string print;
    std::string currency;  // on the wire
    char fund_property;    // on the wire; 0 where the message has none
};

// Builds one request, touches no setter and copies out what it shows. The strings must be copies,
// since the request is destroyed on return. The expectations inside hold for each request type:
// instance id -1, no range flag and a passing Check.
template <class Impl>
Fresh MakeFresh() {
    Made<Impl> made;
    Fresh fresh{made.wire()->MsgType(), made.impl()->ToString(), "", 0};
    using L = typename Impl::WireLayout;
    // The branch not taken is discarded at compile time, so a message without GetCurrency still
    // compiles here and keeps the empty string given above. The next line does the same for the
    // fund property and keeps 0.
    if constexpr (Has_currency<L>::value) fresh.currency = View(made.wire()->GetCurrency());
    if constexpr (Has_fund_property<L>::value) fresh.fund_property = made.wire()->GetFundProperty();
    EXPECT_EQ(made.impl()->m_instance_id, -1);
    EXPECT_EQ(made.impl()->range_flags, 0);
    EXPECT_TRUE(made.impl()->Check());
    return fresh;
}

// Pins the presets message by message, because they differ between close relatives: the cash
// partition transfer starts with currency CNY and fund property ' ', the margin one with no
// currency and fund property '0'.
TEST(TransferRequests, FreshRequestsHoldTheirPresetsAndPrintTheirDefaults) {
    struct Case {
        Fresh got;
        Fresh want;
    };
    // The cash and margin forms of a transfer share a message type: 8000009 for the external ones,
    // 8100001 for the partition ones. The type alone therefore can't tell them apart, but the name
    // at the start of the print form does. An empty currency here stands both for a field left
    // blank and for a message without that field.
    const std::vector<Case> cases = {
        {MakeFresh<BankTransfer>(),
         {8000044,
          "ZORReqCashBankSecuritiesFundTransferOtherMsg: <cust_id=|fund_account_id=|branch_id=|"
          "account_id=|market_id=0|currency=CNY|transfer_way=0|transfer_value=0.0000|password=|"
          "fund_password=|bank_password=|remark=|>",
          "CNY", 0}},
        {MakeFresh<CashExtTransfer>(),
         {8000009,
          "ZORReqCashExtFundTransferOtherMsg: <cust_id=|fund_account_id=|account_id=|branch_id=|"
          "password=|transfer_way=0|transfer_value=0.0000|market_id=0|fund_property= |>",
          "CNY", ' '}},
        {MakeFresh<RealtimeFund>(),
         {3000039,
          "ZORReqCashExtRealtimeFundQueryMsg: <branch_id=|cust_id=|fund_account_id=|password=|"
          "currency=|>",
          "", 0}},
        {MakeFresh<CashTeTransfer>(),
         {8100001,
          "ZORReqCashExternalInsTETransFundReqMsg: <cust_id=|fund_account_id=|branch_id=|"
          "password=|fund_out_account_id=|fund_out_market_id=0|fund_in_account_id=|"
          "fund_in_market_id=0|value=0.0000|fund_property= |>",
          "CNY", ' '}},
        {MakeFresh<ShareTransfer>(),
         {8000020,
          "ZORReqExtShareTransferMsg: <cust_id=|fund_account_id=|branch_id=|account_id=|"
          "security_id=|market_id=0|password=|transfer_type=0|value=0|>",
          "", 0}},
        {MakeFresh<CrdbuyTransfer>(),
         {8000034,
          "ZORReqExternalInsTETransCrdbuyAmountReqMsg: <cust_id=|fund_account_id=|branch_id=|"
          "fund_out_account_id=|fund_out_market_id=0|fund_in_account_id=|fund_in_market_id=0|"
          "value=0.0000|>",
          "", 0}},
        {MakeFresh<CreditTransfer>(),
         {8000032,
          "ZORReqExternalInsTETransCreditAmountReqMsg: <cust_id=|fund_account_id=|branch_id=|"
          "fund_out_account_id=|fund_out_market_id=0|fund_in_account_id=|fund_in_market_id=0|"
          "total_value=0.0000|fund_value=0.0000|stocks_value=0.0000|>",
          "", 0}},
        {MakeFresh<MarginExtTransfer>(),
         {8000009,
          "ZORReqMarginExtFundTransferOtherMsg: <cust_id=|fund_account_id=|account_id=|"
          "branch_id=|currency=|transfer_way=0|transfer_value=0.0000|market_id=0|>",
          "", ' '}},
        {MakeFresh<MarginTeTransfer>(),
         {8100001,
          "ZORReqMarginExternalInsTETransFundReqMsg: <cust_id=|fund_account_id=|branch_id=|"
          "currency=|fund_out_account_id=|fund_out_market_id=0|fund_in_account_id=|"
          "fund_in_market_id=0|value=0.0000|fund_property=0|>",
          "", '0'}},
    };
    for (const Case& c : cases) {
        // The expected print form starts with the message name, so a failure shows which request
        // it belongs to.
        SCOPED_TRACE(c.want.print);
        EXPECT_EQ(c.got.msg_type, c.want.msg_type);
        EXPECT_EQ(c.got.print, c.want.print);
        EXPECT_EQ(c.got.currency, c.want.currency);
        EXPECT_EQ(c.got.fund_property, c.want.fund_property);
    }
}

// The masks have the same six stars for each password, so the print form doesn't give away a
// length. Market and transfer way print as plain numbers, and amounts print with four decimals.
TEST(TransferRequests, FilledPrintFormsMaskEveryPasswordAndPrintCodesAsNumbers) {
    ScopedNoTransforms none;
    Made<BankTransfer> bank;
    bank.msg->SetCustId("C1");
    bank.msg->SetFundAccountId("F1");
    bank.msg->SetBranchId("B1");
    bank.msg->SetAccountId("A1");
    bank.msg->SetMarketId(101);
    bank.msg->SetTransferWay(2);
    bank.msg->SetTransferValue(100.5);
    bank.msg->SetPassword("secret1");
    bank.msg->SetFundPassword("secret2");
    bank.msg->SetBankPassword("secret3");
    bank.msg->SetRemark("note");
    const std::string printed = bank.impl()->ToString();
    EXPECT_EQ(printed,
              "ZORReqCashBankSecuritiesFundTransferOtherMsg: <cust_id=C1|fund_account_id=F1|"
              "branch_id=B1|account_id=A1|market_id=101|currency=CNY|transfer_way=2|"
              "transfer_value=100.5000|password=******|fund_password=******|"
              "bank_password=******|remark=note|>");
    // The three passwords all begin with the same word, so one search covers them all.
    EXPECT_EQ(printed.find("secret"), std::string::npos);
    // The wire message's own print form masks them too.
    EXPECT_EQ(std::string(bank.wire()->ToString()).find("secret"), std::string::npos);

    // A password that was not set prints as empty instead of as stars, so the log form still shows
    // whether one was given. The share count prints as a signed integer without decimals, unlike
    // the money amounts.
    Made<ShareTransfer> share;
    share.msg->SetSecurityId("600000");
    share.msg->SetTransferType(1);
    share.msg->SetValue(-300);
    EXPECT_STREQ(share.impl()->ToString(),
                 "ZORReqExtShareTransferMsg: <cust_id=|fund_account_id=|branch_id=|account_id=|"
                 "security_id=600000|market_id=0|password=|transfer_type=1|value=-300|>");

    Made<CashTeTransfer> te;
    te.msg->SetFundProperty('1');
    // Half of the smallest step: -0.00005 times 10000 is -0.5, which rounds away from zero to -1
    // and prints as -0.0001. Only the end of the print form is compared, as the rest is covered by
    // the other cases.
    te.msg->SetValue(-0.00005);
    EXPECT_NE(std::string(te.impl()->ToString()).find("|value=-0.0001|fund_property=1|>"),
              std::string::npos);
}

// Runs the amount cases against one accessor: scaling, read-back, range and the sticky flag.
template <class Impl, class WireGet>
void CheckAmount(const char* name, const std::string& bad_text,
                 void (Impl::PublicClass::*set)(double), double (Impl::PublicClass::*get)(),
                 WireGet wire_get) {
    // The setter and getter come in as member pointers of the public class, while wire_get reads
    // the raw integer from the wire message. That way the scaling is checked on its own and not
    // only through a round trip, where two matching errors would cancel out.
    SCOPED_TRACE(name);
    struct Step {
        double in;
        // In units of 0.0001, the scale the wire message uses.
        int64_t stored;
        double read;
        // The state of the whole request after this step, not of this value alone.
        bool valid_after;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The order matters, because all steps run on one request and the flag is sticky: the valid
    // values must come before the first one out of range. As an example, 1.23456 becomes 12345.6,
    // is stored as 12346 and reads back as 1.2346. The limit lies between 999999999999999 and
    // 1000000000000000 stored units, and the negative side accepts the same size.
    const std::vector<Step> steps = {
        {1.23456, 12346, 1.2346, true},
        {-0.00005, -1, -0.0001, true},
        {0.0, 0, 0.0, true},
        {99999999999.9999, 999999999999999, 99999999999.9999, true},
        {-99999999999.9999, -999999999999999, -99999999999.9999, true},
        {100000000000.0, 1000000000000000, 100000000000.0, false},  // stored, and flagged
        {1.0, 10000, 1.0, false},                                   // the flag stays
    };
    Made<Impl> made;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.in);
        (made.msg->*set)(s.in);
        EXPECT_EQ(wire_get(*made.wire()), s.stored);
        // The comparison is exact. These stored values are below 2^53, so a double holds them
        // without loss, and one division by 10000 gives the double nearest to the decimal.
        // Multiplying by 0.0001 instead could miss it in the last bit.
        EXPECT_EQ((made.msg->*get)(), s.read);
        EXPECT_EQ(made.impl()->Check(), s.valid_after);
        // The text is empty as long as the request is valid and afterwards names the field in
        // parentheses.
        EXPECT_EQ(made.impl()->BadFieldText(), s.valid_after ? "" : bad_text);
        // The first bit is expected for each amount, including all three amounts of the credit
        // request, which share it.
        EXPECT_EQ(made.impl()->range_flags, s.valid_after ? 0 : 0x01);
    }
    // NaN is stored as 0 and flagged: it is never sent as an amount of 0.
    Made<Impl> not_a_number;
    (not_a_number.msg->*set)(nan);
    // This needs a new request: on the one above the flag is already set, so it couldn't show that
    // NaN raises it.
    EXPECT_EQ(wire_get(*not_a_number.wire()), 0);
    EXPECT_FALSE(not_a_number.impl()->Check());
    EXPECT_EQ(not_a_number.impl()->BadFieldText(), bad_text);
    // A value beyond what an int64 holds is flagged as well, and reads back with its sign.
    Made<Impl> huge;
    (huge.msg->*set)(-1e300);
    // The scaled value would be -1e304, so it is clamped to the negative of the int64 maximum. The
    // clamp is symmetric and stops one short of the int64 minimum.
    EXPECT_EQ(wire_get(*huge.wire()), -std::numeric_limits<int64_t>::max());
    // The clamped integer divided by 10000 is about -9.22e14, so a bound is enough here to prove
    // the sign and the size.
    EXPECT_LT((huge.msg->*get)(), -9.2e14);
    EXPECT_FALSE(huge.impl()->Check());
}

TEST(TransferRequests, EveryAmountScalesByTenThousandAndFlagsOutOfRangeValues) {
    // The expected text is the name of the field in parentheses. The lambdas take auto& because
    // each request has a wire message type of its own.
    CheckAmount<BankTransfer>("bank transfer", "(transfer_value)",
                              &ZORReqCashBankSecuritiesFundTransferOtherMsg::SetTransferValue,
                              &ZORReqCashBankSecuritiesFundTransferOtherMsg::GetTransferValue,
                              [](auto& w) { return w.GetTransferValue(); });
    CheckAmount<CashExtTransfer>("cash external transfer", "(transfer_value)",
                                 &ZORReqCashExtFundTransferOtherMsg::SetTransferValue,
                                 &ZORReqCashExtFundTransferOtherMsg::GetTransferValue,
                                 [](auto& w) { return w.GetTransferValue(); });
    // The partition transfers and the credit-buy amount call their field value, so the expected
    // text differs from that of the external transfers.
    CheckAmount<CashTeTransfer>(
        "cash partition transfer", "(value)", &ZORReqCashExternalInsTETransFundReqMsg::SetValue,
        &ZORReqCashExternalInsTETransFundReqMsg::GetValue, [](auto& w) { return w.GetValue(); });
    CheckAmount<CrdbuyTransfer>("credit-buy amount", "(value)",
                                &ZORReqExternalInsTETransCrdbuyAmountReqMsg::SetValue,
                                &ZORReqExternalInsTETransCrdbuyAmountReqMsg::GetValue,
                                [](auto& w) { return w.GetValue(); });
    CheckAmount<CreditTransfer>("credit total", "(total_value)",
                                &ZORReqExternalInsTETransCreditAmountReqMsg::SetTotalValue,
                                &ZORReqExternalInsTETransCreditAmountReqMsg::GetTotalValue,
                                [](auto& w) { return w.GetTotalValue(); });
    // Any of the three credit amounts flags the request under the one text.
    CheckAmount<CreditTransfer>("credit fund part", "(total_value)",
                                &ZORReqExternalInsTETransCreditAmountReqMsg::SetFundValue,
                                &ZORReqExternalInsTETransCreditAmountReqMsg::GetFundValue,
                                [](auto& w) { return w.GetFundValue(); });
    // A new request is made for each part, so this shows that the stocks part alone raises the
    // flag reported as total_value.
    CheckAmount<CreditTransfer>("credit stocks part", "(total_value)",
                                &ZORReqExternalInsTETransCreditAmountReqMsg::SetStocksValue,
                                &ZORReqExternalInsTETransCreditAmountReqMsg::GetStocksValue,
                                [](auto& w) { return w.GetStocksValue(); });
    CheckAmount<MarginExtTransfer>("margin external transfer", "(transfer_value)",
                                   &ZORReqMarginExtFundTransferOtherMsg::SetTransferValue,
                                   &ZORReqMarginExtFundTransferOtherMsg::GetTransferValue,
                                   [](auto& w) { return w.GetTransferValue(); });
    CheckAmount<MarginTeTransfer>(
        "margin partition transfer", "(value)", &ZORReqMarginExternalInsTETransFundReqMsg::SetValue,
        &ZORReqMarginExternalInsTETransFundReqMsg::GetValue, [](auto& w) { return w.GetValue(); });
}

// Compares the whole frame, byte for byte, to catch a value that is scaled like money, a field at
// the wrong offset or a wrong byte order.
TEST(TransferRequests, ShareTransferValueIsAShareCountSentAsGiven) {
    ScopedNoTransforms none;
    Made<ShareTransfer> share;
    share.msg->SetCustId("CUST0001");
    share.msg->SetAccountId("A123456789");
    share.msg->SetSecurityId("600000");
    share.msg->SetMarketId(101);
    share.msg->SetTransferType(1);
    share.msg->SetValue(300);
    share.msg->SetPassword("pw");
    // Each byte of the number is different, so a swapped or shifted byte would show in the
    // comparison. The time below is chosen the same way.
    share.impl()->SetClientSeqId(0x0102030405060708);
    share.impl()->SetClientOrderTime(0x1122334455667788);
    share.impl()->SetOrderWay("1");

    // The default frame with each field at its message offset; the password's 2 bytes move what
    // follows it by 2.
    vob::VobMsgExternalShareTransfer_v8 blank;
    // The size is passed explicitly because the frame is binary and contains zero bytes, at which
    // a plain C string copy would stop.
    std::string want(blank.Data(), blank.Size());
    // Overwrites as many bytes as it is given, so it leaves the frame length and all later offsets
    // alone.
    auto patch = [&want](size_t at, std::string_view bytes) {
        want.replace(at, bytes.size(), bytes);
    };
    patch(16, Unhex("11 22 33 44 55 66 77 88"));  // transact_time
    // Text fields have a fixed width and are filled with spaces on the right: 8 characters and 8
    // spaces make the 16 bytes here.
    patch(24, "CUST0001        ");
    patch(66, "A123456789  ");
    patch(78, Unhex("01"));
    patch(79, Unhex("00 00 00 00 00 00 01 2c"));  // 300, not 3000000
    patch(87, "600000  ");
    // Numbers go out with the high byte first, so market 101 is 00 65.
    patch(95, Unhex("00 65"));
    // The one replacement that changes the length: the 4-byte count of an empty password gives way
    // to a count of 2 and the two characters. Offsets after it are written as the blank offset
    // plus 2.
    want.replace(97, 4, Unhex("00 00 00 02") + "pw");
    patch(101 + 2, "1");
    patch(102 + 2, Unhex("01 02 03 04 05 06 07 08"));
    patch(142 + 2, "1                               ");
    // The length stands before the password, so its own offset doesn't move, but its value has to
    // include the added bytes.
    patch(12, Unhex("00 00 00 c6"));  // body length 198
    EXPECT_EQ(Hex(share.Frame()), Hex(want));
    EXPECT_EQ(share.msg->GetValue(), 300);
    EXPECT_EQ(share.impl()->GetClientOrderTime(), 0x1122334455667788);

    // No range applies to a share count.
    share.msg->SetValue(INT64_MAX);
    EXPECT_EQ(share.wire()->GetValue(), INT64_MAX);
    EXPECT_TRUE(share.impl()->Check());
}

// The tagged transforms write out what was done: R or S for the kind, then the clear text, then
// the key after the bar. The five requests listed are those that print a password field; the other
// four print none.
TEST(TransferRequests, ExternalTransfersUsePublicKeyAndPartitionTransfersTheDigest) {
    ScopedTaggedTransforms tagged;
    // Set before its key, the password is still transformed once, with that key.
    EXPECT_EQ(zor_test::PasswordThenKey<BankTransfer>(), "R:pw|C1");
    EXPECT_EQ(zor_test::PasswordThenKey<CashExtTransfer>(), "R:pw|C1");
    EXPECT_EQ(zor_test::PasswordThenKey<RealtimeFund>(), "R:pw|C1");
    EXPECT_EQ(zor_test::PasswordThenKey<ShareTransfer>(), "R:pw|C1");
    EXPECT_EQ(zor_test::PasswordThenKey<CashTeTransfer>(), "S:pw|C1");
}

TEST(TransferRequests, BankTransferKeysOnlyThePasswordAgainWhenTheCustIdChanges) {
    ScopedTaggedTransforms tagged;
    Made<BankTransfer> bank;
    bank.msg->SetPassword("pw");
    bank.msg->SetFundPassword("fp");
    bank.msg->SetBankPassword("bp");
    // No customer id is set yet, so the key after the bar is empty.
    EXPECT_STREQ(bank.msg->GetPassword(), "R:pw|");
    bank.msg->SetCustId("C1");
    EXPECT_STREQ(bank.msg->GetPassword(), "R:pw|C1");
    // The fund and bank passwords keep the key that was current when they were set. Set the
    // customer id before these two if they are to carry it.
    EXPECT_STREQ(bank.msg->GetFundPassword(), "R:fp|");
    EXPECT_STREQ(bank.msg->GetBankPassword(), "R:bp|");
    bank.msg->SetCustId("C2");  // from the clear text again: never transformed twice
    EXPECT_STREQ(bank.msg->GetPassword(), "R:pw|C2");
    // Setting the fund password again picks up the customer id that is current now.
    bank.msg->SetFundPassword("fp");
    EXPECT_STREQ(bank.msg->GetFundPassword(), "R:fp|C2");
    // A null pointer leaves the stored password as it was, so it can't be used to clear one.
    bank.msg->SetPassword(nullptr);
    EXPECT_STREQ(bank.msg->GetPassword(), "R:pw|C2");
}

TEST(TransferRequests, PasswordStoredBeforeStartUpIsTransformedWhenTheRequestIsStamped) {
    // Declared outside both scopes, so that one request lives through the change from no
    // transforms to the tagged ones.
    Made<CashExtTransfer> request;
    {
        ScopedNoTransforms none;
        request.msg->SetCustId("C1");
        request.msg->SetPassword("123456");
        EXPECT_STREQ(request.msg->GetPassword(), "123456");  // in clear until then
        request.impl()->SetClientSeqId(1);                   // still none: stays as it is
        EXPECT_STREQ(request.msg->GetPassword(), "123456");
    }
    ScopedTaggedTransforms tagged;
    // Stamping the sequence id is what triggers the transform that was put off, using the customer
    // id stored earlier. A second transform would wrap the result again and show as a nested R:
    // prefix in the checks below.
    request.impl()->SetClientSeqId(2);
    EXPECT_STREQ(request.msg->GetPassword(), "R:123456|C1");
    request.impl()->SetClientSeqId(3);  // once only
    EXPECT_STREQ(request.msg->GetPassword(), "R:123456|C1");
    // The later stamp still updates the sequence id although the password is left alone.
    EXPECT_EQ(request.wire()->GetClientSeqId(), 3);
}

// The two flags at the end vary by group: both true for the external and share transfers, true and
// false for the partition transfers and credit amounts, both false for the query.
TEST(TransferRequests, SessionFieldsGoWhereEachMessageKeepsThem) {
    CheckSessionFields<BankTransfer>("bank transfer", true, true);
    CheckSessionFields<CashExtTransfer>("cash external transfer", true, true);
    CheckSessionFields<RealtimeFund>("real-time fund query", false, false);
    CheckSessionFields<CashTeTransfer>("cash partition transfer", true, false);
    CheckSessionFields<ShareTransfer>("share transfer", true, true);
    CheckSessionFields<CrdbuyTransfer>("credit-buy amount", true, false);
    CheckSessionFields<CreditTransfer>("credit amount", true, false);
    CheckSessionFields<MarginExtTransfer>("margin external transfer", true, true);
    CheckSessionFields<MarginTeTransfer>("margin partition transfer", true, false);
    // The time goes to the field each message names.
    Made<BankTransfer> bank;
    // One setter serves all requests, but the wire field behind it is called Time, ClientTime or
    // TransactTime depending on the message. A different number is used for each.
    bank.impl()->SetClientOrderTime(5);
    EXPECT_EQ(bank.wire()->GetTime(), 5);
    Made<CashTeTransfer> te;
    te.impl()->SetClientOrderTime(6);
    EXPECT_EQ(te.wire()->GetClientTime(), 6);
    Made<ShareTransfer> share;
    share.impl()->SetClientOrderTime(7);
    EXPECT_EQ(share.wire()->GetTransactTime(), 7);
}

TEST(TransferRequests, ByteFormRoundTripsAndRefusesAFrameOneByteOff) {
    ScopedNoTransforms none;
    // The fund password stays unset between two that are set, so the byte form has to carry an
    // empty password among filled ones.
    CheckByteForm<BankTransfer>("bank transfer", [](auto* m) {
        m->SetCustId("C1");
        m->SetTransferValue(12.5);
        m->SetPassword("pw");
        m->SetBankPassword("bp");
        m->SetRemark("a remark");
    });
    // The negative amount, stored as -30000, takes the sign through the byte form.
    CheckByteForm<CashExtTransfer>("cash external transfer", [](auto* m) {
        m->SetCustId("C1");
        m->SetTransferValue(-3);
        m->SetFundProperty('1');
    });
    // The real-time fund query takes the bytes too.
    CheckByteForm<RealtimeFund>("real-time fund query", [](auto* m) {
        // The currency is blank in a fresh query, so this value can only come back from the bytes.
        m->SetBranchId("B1");
        m->SetCustId("C1");
        m->SetPassword("pw");
        m->SetCurrency("HKD");
    });
    CheckByteForm<CashTeTransfer>("cash partition transfer", [](auto* m) {
        m->SetFundOutAccountId("OUT");
        m->SetFundInMarketId(102);
        // Stored as 10000000000, which doesn't fit in 32 bits, so a cut to a narrower integer
        // would show.
        m->SetValue(1e6);
    });
    CheckByteForm<ShareTransfer>("share transfer", [](auto* m) {
        m->SetSecurityId("000001");
        m->SetValue(300);
    });
}

}  // namespace transfer_requests_test
}  // namespace zovuv_ori
}  // namespace zor
