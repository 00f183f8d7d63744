// The margin query requests, as the application and the request path use them.
#include "client/messages/requests/margin_queries/margin_query_requests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/client/messages/made_request.h"
#include "tests/client/messages/message_test_util.h"
#include "tests/client/messages/row_check.h"

namespace zor {
namespace zovuv_ori {
namespace margin_query_requests_test {

using zor_test::CheckSessionFields;
using zor_test::Hex;
using zor_test::Made;
using zor_test::ScopedNoTransforms;

using ContractQuery = ZORReqMarginExtQueryContractSpecificationsMsgImpl;
using CreditAmountQuery = ZORReqMarginExtQueryCreditAmountMsgImpl;
using UseableQuery = ZORReqMarginExtQueryMarginUseableMsgImpl;
using FundLiabilityQuery = ZORReqMarginExtQueryFundLiabilityMsgImpl;
using ShareLiabilityQuery = ZORReqMarginExtQueryShareLiabilityMsgImpl;
using UnderlyingQuery = ZORReqMarginExtQueryMarginUnderlyingMsgImpl;
using AvailableAmtQuery = ZORReqMarginTradingAvailableAmtQueryMsgImpl;
using AvailableQtyQuery = ZORReqMarginTradingAvailableQtyQueryMsgImpl;
using FundQuery = ZORReqMarginFundQueryMsgImpl;
using MaxQtyQuery = ZORReqMarginMaxOrderQtyQueryMsgImpl;
using OrderQuery = ZORReqMarginOrderQueryMsgImpl;
using ShareQuery = ZORReqMarginShareQueryMsgImpl;
using TradeQuery = ZORReqMarginTradeOrderQueryMsgImpl;

// The same thirteen query classes are listed here, in the table of fresh queries and in the
// CheckSessionFields calls at the end. Nothing ties the three lists together, so a new query class
// has to be added to each by hand.
TEST(MarginQueryRequests, EveryAccessorReachesItsWireField) {
    ScopedNoTransforms none;
    ZOR_CHECK_ROWS_OF(ZORReqMarginExtQueryContractSpecificationsMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginExtQueryCreditAmountMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginExtQueryMarginUseableMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginExtQueryFundLiabilityMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginExtQueryShareLiabilityMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginExtQueryMarginUnderlyingMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginTradingAvailableAmtQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginTradingAvailableQtyQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginFundQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginMaxOrderQtyQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginOrderQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginShareQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqMarginTradeOrderQueryMsg)
}

// What a new query shows, copied out by value because the message it comes from is gone once
// MakeFresh returns.
struct Fresh {
    uint32_t msg_type;
    std::string print;
    std::string password;  // what the wire's password field holds
};

// The three expectations run while the case table is being built, before the loop sets its trace,
// so a failure in here is reported without the print form of its row. The returned strings are
// built before the local message is destroyed.
template <class Impl>
Fresh MakeFresh() {
    Made<Impl> made;
    EXPECT_EQ(made.impl()->m_instance_id, -1);
    EXPECT_TRUE(made.impl()->Check());
    EXPECT_EQ(made.impl()->BadFieldText(), "");
    return {made.wire()->MsgType(), made.impl()->ToString(),
            std::string(made.wire()->GetPassword())};
}

TEST(MarginQueryRequests, FreshQueriesHoldTheirPresetsAndPrintTheirDefaults) {
    struct Case {
        Fresh got;
        uint32_t msg_type;
        std::string print;
    };
    // A character field prints as the character itself, so a flag preset to '0' looks like a
    // number 0 (close_out_flag, the order query's side) and a blank one shows as a space
    // (query_contents). Presets easy to miss in the texts are currency=CNY, redeliver_type=255 and
    // the return_seq=1 of the order and trade queries.
    const std::vector<Case> cases = {
        {MakeFresh<ContractQuery>(), 3000101,
         "ZORReqMarginExtQueryContractSpecificationsMsg: <cust_id=|fund_account_id=|account_id=|"
         "branch_id=|close_out_flag=0|cash_margin_set=|opening_date=0|opening_serial_num=|"
         "return_num=0|return_seq=0|contract_serial_num=|security_id=|>"},
        {MakeFresh<CreditAmountQuery>(), 3000102,
         "ZORReqMarginExtQueryCreditAmountMsg: <cust_id=|fund_account_id=|account_id=|"
         "branch_id=|>"},
        {MakeFresh<UseableQuery>(), 3000103,
         "ZORReqMarginExtQueryMarginUseableMsg: <cust_id=|fund_account_id=|account_id=|"
         "branch_id=|query_contents= |market_id=0|security_id=|>"},
        {MakeFresh<FundLiabilityQuery>(), 3000107,
         "ZORReqMarginExtQueryFundLiabilityMsg: <cust_id=|fund_account_id=|account_id=|"
         "branch_id=|currency=|>"},
        {MakeFresh<ShareLiabilityQuery>(), 3000108,
         "ZORReqMarginExtQueryShareLiabilityMsg: <cust_id=|fund_account_id=|account_id=|"
         "branch_id=|market_id=0|security_id=|return_num=0|>"},
        {MakeFresh<UnderlyingQuery>(), 3000119,
         "ZORReqMarginExtQueryMarginUnderlyingMsg: <cust_id=|fund_account_id=|account_id=|"
         "branch_id=|market_id=0|security_id=|underlying_query_type=0|is_query_margin_qty=0|"
         "return_num=0|>"},
        {MakeFresh<AvailableAmtQuery>(), 3000128,
         "ZORReqMarginTradingAvailableAmtQueryMsg: <cust_id=|fund_account_id=|account_id=|"
         "branch_id=|currency=CNY|>"},
        {MakeFresh<AvailableQtyQuery>(), 3000129,
         "ZORReqMarginTradingAvailableQtyQueryMsg: <cust_id=|fund_account_id=|account_id=|"
         "branch_id=|market_id=0|security_id=|return_num=0|>"},
        {MakeFresh<FundQuery>(), 3000014,
         "ZORReqMarginFundQueryMsg: <cust_id=|fund_account_id=|branch_id=|account_id=|"
         "currency=|market_id=0|>"},
        {MakeFresh<MaxQtyQuery>(), 3000001,
         "ZORReqMarginMaxOrderQtyQueryMsg: <cust_id=|fund_account_id=|account_id=|market_id=0|"
         "branch_id=|security_id=|business_type=0|side= |price=0.0000|order_type= |"
         "redeliver_type=255|>"},
        {MakeFresh<OrderQuery>(), 3000002,
         "ZORReqMarginOrderQueryMsg: <cust_id=|fund_account_id=|branch_id=|account_id=|"
         "cl_ord_no=0|market_id=0|security_id=|business_type=0|side=0|order_query_condition=0|"
         "return_num=0|return_seq=1|batch_cl_ord_no=0|>"},
        {MakeFresh<ShareQuery>(), 3000017,
         "ZORReqMarginShareQueryMsg: <cust_id=|fund_account_id=|branch_id=|account_id=|"
         "business_type=0|market_id=0|security_id=|return_num=0|>"},
        {MakeFresh<TradeQuery>(), 3000052,
         "ZORReqMarginTradeOrderQueryMsg: <cust_id=|fund_account_id=|account_id=|market_id=0|"
         "security_id=|business_type=0|return_num=0|return_seq=1|cl_ord_no=0|cl_ord_id=|"
         "exec_id=|batch_cl_ord_no=0|trade_order_query_condition=0|>"},
    };
    for (const Case& c : cases) {
        // The expected print form starts with the message name, so it also labels the row when one
        // of the checks below fails.
        SCOPED_TRACE(c.print);
        EXPECT_EQ(c.got.msg_type, c.msg_type);
        EXPECT_EQ(c.got.print, c.print);
        EXPECT_EQ(c.got.password, "");  // no margin query carries one
    }
}

// The presets are bytes of the frame, on top of the wire message's own defaults.
TEST(MarginQueryRequests, PresetsAreInTheFrame) {
    {
        // The expected frame is a default wire message with three bytes changed. Comparing whole
        // frames also catches a preset that nobody listed, which a check by getters would miss.
        Made<OrderQuery> query;
        vob::VobMsgExtQueryOrder_v8 blank;
        std::string want(blank.Data(), blank.Size());
        // The character '0', byte 0x30; a zero byte here would not match.
        want[115] = '0';  // side
        want[133] = 1;    // return_seq
        want[134] = 2;    // business_abstract_type: margin orders
        EXPECT_EQ(Hex(query.Frame()), Hex(want));
    }
    {
        Made<TradeQuery> query;
        // The abstract type tells the two kinds of query apart on the wire: 2 for orders above, 3
        // for trades here. business_type is a separate field and stays 0.
        EXPECT_EQ(query.wire()->GetBusinessAbstractType(), 3);  // margin trades
        EXPECT_EQ(query.wire()->GetReturnSeq(), 1);
        EXPECT_EQ(query.wire()->GetBusinessType(), 0);
    }
    {
        Made<ContractQuery> query;
        // The flag is the character '0', not the number 0, which the print form cannot show.
        // Unlike the order and trade queries, this one starts return_seq at 0.
        EXPECT_EQ(query.msg->GetCloseOutFlag(), '0');
        EXPECT_EQ(query.msg->GetReturnSeq(), 0);
        // market_id is reached by nothing and goes out as 0.
        query.msg->SetSecurityId("600000");
        EXPECT_EQ(query.wire()->GetMarketId(), 0);
    }
    {
        Made<MaxQtyQuery> query;
        // Asked from both sides: what the application reads back and what the frame carries have
        // to agree on the preset.
        EXPECT_EQ(query.msg->GetRedeliverType(), 255);
        EXPECT_EQ(query.wire()->GetRedeliverType(), 255);
    }
    {
        Made<AvailableAmtQuery> query;
        EXPECT_STREQ(query.msg->GetCurrency(), "CNY");
    }
}

TEST(MarginQueryRequests, CustIdIsCutToItsFieldAndNullChangesNothing) {
    Made<ContractQuery> query;
    query.msg->SetCustId("ABCDEFGHIJKLMNOPQRST");  // 20 characters
    // The field holds 16 characters, so A to P stay and Q to T are dropped.
    EXPECT_STREQ(query.msg->GetCustId(), "ABCDEFGHIJKLMNOP");
    // Taken after the cut, so the comparison below covers the two null calls alone. security_id
    // was still empty at this point, which tests null on an unset field as well as on a filled
    // one.
    const std::string before = query.Frame();
    query.msg->SetCustId(nullptr);
    query.msg->SetSecurityId(nullptr);
    EXPECT_EQ(query.Frame(), before);
    EXPECT_STREQ(query.msg->GetCustId(), "ABCDEFGHIJKLMNOP");
}

// On these two classes SetBranchId is accepted and has no effect: the getter keeps answering an
// empty text and the frame stays byte for byte the same. A caller gets no sign that the value was
// dropped.
TEST(MarginQueryRequests, OrderAndShareQueriesCarryNoBranch) {
    Made<OrderQuery> order;
    Made<ShareQuery> share;
    const std::string order_before = order.Frame();
    const std::string share_before = share.Frame();
    order.msg->SetBranchId("1234");
    share.msg->SetBranchId("1234");
    EXPECT_STREQ(order.msg->GetBranchId(), "");
    EXPECT_STREQ(share.msg->GetBranchId(), "");
    EXPECT_EQ(order.Frame(), order_before);
    EXPECT_EQ(share.Frame(), share_before);
    // The print form keeps its branch_id slot, but empty. The bars on both sides matter:
    // "|branch_id=1234|" would not match this search.
    EXPECT_NE(std::string(order.impl()->ToString()).find("|branch_id=|"), std::string::npos);
    EXPECT_NE(std::string(share.impl()->ToString()).find("|branch_id=|"), std::string::npos);
}

// Both name the account in the head; their account groups go out with no records.
TEST(MarginQueryRequests, ShareAndShareLiabilityQueriesSendAnEmptyAccountGroup) {
    Made<ShareQuery> share;
    Made<ShareLiabilityQuery> liability;
    share.msg->SetAccountId("A1");
    // Has no effect on a share query, so further down the wire's branch is checked for the
    // liability query alone.
    share.msg->SetBranchId("B1");
    liability.msg->SetAccountId("A1");
    liability.msg->SetBranchId("B1");
    liability.msg->SetSecurityId("600000");
    // SetAccountId fills the single account field of the head and adds no record to the group, so
    // the count stays 0 even though an account is named.
    EXPECT_EQ(share.wire()->GetAccountIDArrayCount(), 0u);
    EXPECT_EQ(liability.wire()->GetAccountIDArrayCount(), 0u);
    EXPECT_EQ(std::string(share.wire()->GetAccountId()), "A1");
    EXPECT_EQ(std::string(liability.wire()->GetAccountId()), "A1");
    EXPECT_EQ(std::string(liability.wire()->GetBranchId()), "B1");
    // The group's count word sits right behind branch_id.
    EXPECT_EQ(Hex(liability.Frame().substr(106, 4)), "00 00 00 00");
}

// The order type can be set but is dropped: the getter, the wire field and the print form all stay
// at the blank.
TEST(MarginQueryRequests, MaxQuantityOrderTypeReachesNothing) {
    Made<MaxQtyQuery> query;
    query.msg->SetOrderType('1');
    EXPECT_EQ(query.msg->GetOrderType(), ' ');
    EXPECT_EQ(query.wire()->GetOrderType(), ' ');
    EXPECT_NE(std::string(query.impl()->ToString()).find("|order_type= |"), std::string::npos);
}

// The price is checked against the price range on bit 0 ("(price)"), which stays once set, so
// the request path refuses the query as it refuses the cash one.
TEST(MarginQueryRequests, MaxQuantityPriceIsScaledAndChecked) {
    // valid_after is the state of the whole query after this step, not a verdict on this price
    // alone, because an earlier bad price still counts.
    struct Step {
        double in;
        int64_t stored;
        bool valid_after;
    };
    // The stored price is the input times 10000, rounded: 1.23456 gives 12345.6 and is kept as
    // 12346. The order of the rows matters, since they all go to one object: a row that expects
    // true has to stand before the 1000000000.0 row, which sets the flag for good.
    const std::vector<Step> steps = {
        {1.23456, 12346, true},
        {-2.5, -25000, true},
        {0.0, 0, true},
        {999999999.9999, 9999999999999, true},
        {-999999999.9999, -9999999999999, true},
        {1000000000.0, 10000000000000, false},  // stored and flagged
        {1.0, 10000, false},                    // the flag stays
    };
    Made<MaxQtyQuery> query;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.in);
        query.msg->SetPrice(s.in);
        EXPECT_EQ(query.wire()->GetPrice(), s.stored);
        // Reading back divides the stored integer, so the application gets the rounded price and
        // not its own input: 1.23456 comes back as 1.2346.
        EXPECT_EQ(query.msg->GetPrice(), static_cast<double>(s.stored) / 10000.0);
        EXPECT_EQ(query.impl()->Check(), s.valid_after);
        // One flag bit drives all three answers: Check turns false, the text names the field, and
        // range_flags holds 0x01.
        EXPECT_EQ(query.impl()->BadFieldText(), s.valid_after ? "" : "(price)");
        EXPECT_EQ(query.impl()->range_flags, s.valid_after ? 0 : 0x01);
    }
    // NaN is stored as 0 and flagged: it is never sent as a price of 0.
    Made<MaxQtyQuery> nan;
    nan.msg->SetPrice(std::nan(""));
    EXPECT_EQ(nan.wire()->GetPrice(), 0);
    EXPECT_EQ(nan.impl()->BadFieldText(), "(price)");
    Made<MaxQtyQuery> printed;
    // The print form shows the stored value with four decimals, so it matches what is sent and not
    // what was passed in.
    printed.msg->SetPrice(1.23456);
    EXPECT_NE(std::string(printed.impl()->ToString()).find("|price=1.2346|"), std::string::npos);
}

TEST(MarginQueryRequests, MaxQuantityOrderWay) {
    Made<MaxQtyQuery> query;
    // Null and the empty text both leave the field alone. The expected value is read from a new
    // wire message and not written as a literal, so the test follows the wire's own default.
    query.impl()->SetOrderWay(nullptr);
    query.impl()->SetOrderWay("");
    EXPECT_EQ(query.wire()->GetOrderWay(), vob::VobMsgExtQueryMaxOrderQty_v8().GetOrderWay());
    query.impl()->SetOrderWay("A");
    // One call fills two wire fields: the one-character field gets the first character, the
    // extended field the whole text. With "A" they look the same; "AB" below tells them apart.
    EXPECT_EQ(query.wire()->GetOrderWay(), 'A');
    EXPECT_EQ(std::string(query.wire()->GetOrderWayExt()), "A");
    query.impl()->SetOrderWay("AB");
    EXPECT_EQ(query.wire()->GetOrderWay(), 'A');
    EXPECT_EQ(std::string(query.wire()->GetOrderWayExt()), "AB");
    // The getter answers from the full text, so the second character is not lost to the
    // application.
    EXPECT_STREQ(query.impl()->GetOrderWay(), "AB");
}

// The two flags say, in this order, whether the class has a time and whether it has an order way.
// Only the maximum quantity query passes true, and only for the second.
TEST(MarginQueryRequests, NoQueryHasATimeAndOnlyTheMaximumQuantityAnOrderWay) {
    CheckSessionFields<ContractQuery>("contract specifications", false, false);
    CheckSessionFields<CreditAmountQuery>("credit amount", false, false);
    CheckSessionFields<UseableQuery>("margin useable", false, false);
    CheckSessionFields<FundLiabilityQuery>("fund liability", false, false);
    CheckSessionFields<ShareLiabilityQuery>("share liability", false, false);
    CheckSessionFields<UnderlyingQuery>("margin underlying", false, false);
    CheckSessionFields<AvailableAmtQuery>("available amount", false, false);
    CheckSessionFields<AvailableQtyQuery>("available quantity", false, false);
    CheckSessionFields<FundQuery>("fund", false, false);
    CheckSessionFields<MaxQtyQuery>("maximum quantity", false, true);
    CheckSessionFields<OrderQuery>("order", false, false);
    CheckSessionFields<ShareQuery>("share", false, false);
    CheckSessionFields<TradeQuery>("trade", false, false);
}

}  // namespace margin_query_requests_test
}  // namespace zovuv_ori
}  // namespace zor
