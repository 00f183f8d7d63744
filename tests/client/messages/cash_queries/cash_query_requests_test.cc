// The cash query requests other than the trade query (trade_order_query_test.cc), as the
// application and the request path use them.
#include "client/messages/requests/cash_queries/cash_query_requests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/messages/requests/cash_queries/trade_order_query.h"
#include "tests/client/messages/made_request.h"
#include "tests/client/messages/message_test_util.h"
#include "tests/client/messages/row_check.h"

namespace zor {
namespace zovuv_ori {
namespace cash_query_requests_test {

using zor_test::CheckByteForm;
using zor_test::CheckSessionFields;
using zor_test::Hex;
using zor_test::Made;
using zor_test::ScopedNoTransforms;
using zor_test::ScopedTaggedTransforms;
using zor_test::Unhex;

using AssetQuery = ZORReqCashAssetQueryMsgImpl;
using SecurityInfoQuery = ZORReqCashExtQuerySecurityInfoMsgImpl;
using FundQuery = ZORReqCashFundQueryMsgImpl;
using MaxQtyQuery = ZORReqCashMaxOrderQtyQueryMsgImpl;
using OrderFlowQuery = ZORReqCashOrderFlowQueryMsgImpl;
using OrderQuery = ZORReqCashOrderQueryMsgImpl;
using ShareQuery = ZORReqCashShareQueryMsgImpl;
using TradeCollectQuery = ZORReqCashTradeCollectQueryMsgImpl;
using TradeQuery = ZORReqCashTradeOrderQueryMsgImpl;

// Checks nine cash query requests from both sides: through the public setters and getters the
// application uses, and through the wire message that is sent. Made supplies a request with its
// message, implementation and wire views, and the tests set values through one view and read them
// through another or from the raw frame. The first tests cover field mapping and the presets of a
// fresh query, and the later ones cover dropped branch ids, password digests, price range flags,
// session fields and the byte form. Scoped helpers swap the password transforms for the length of
// a test.
TEST(CashQueryRequests, EveryAccessorReachesItsWireField) {
    ScopedNoTransforms none;
    // The macro expands to whole statements, so these lines carry no semicolons.
    ZOR_CHECK_ROWS_OF(ZORReqCashAssetQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqCashExtQuerySecurityInfoMsg)
    ZOR_CHECK_ROWS_OF(ZORReqCashFundQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqCashMaxOrderQtyQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqCashOrderFlowQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqCashOrderQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqCashShareQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqCashTradeCollectQueryMsg)
    ZOR_CHECK_ROWS_OF(ZORReqCashTradeOrderQueryMsg)  // on the plain form
}

// What is kept of a fresh query once the query itself is gone. The text is a std::string, so it
// owns its characters.
struct Fresh {
    uint32_t msg_type;
    std::string print;
};

// Makes a query, checks that it starts without an instance and without range errors, and returns
// its type and printed form. The returned string is built before made is destroyed, so no pointer
// into the request escapes.
template <class Impl>
Fresh MakeFresh() {
    Made<Impl> made;
    // A query that no instance has taken on holds -1.
    EXPECT_EQ(made.impl()->m_instance_id, -1);
    EXPECT_TRUE(made.impl()->Check());
    EXPECT_EQ(made.impl()->BadFieldText(), "");
    return {made.wire()->MsgType(), made.impl()->ToString()};
}

TEST(CashQueryRequests, FreshQueriesHoldTheirPresetsAndPrintTheirDefaults) {
    struct Case {
        Fresh got;
        Fresh want;
    };
    // MakeFresh runs while this table is built, before the loop sets its trace, so a failure
    // inside it does not name the query. The expected texts also fix the order of the fields,
    // which differs between queries. In the order query side=0 is the character '0', whereas the
    // maximum quantity query starts with a space.
    const std::vector<Case> cases = {
        {MakeFresh<AssetQuery>(),
         {3000046,
          "ZORReqCashAssetQueryMsg: <cust_id=|fund_account_id=|branch_id=|account_id=|password=|"
          "currency=|market_id=0|>"}},
        {MakeFresh<SecurityInfoQuery>(),
         {3000045,
          "ZORReqCashExtQuerySecurityInfoMsg: <cust_id=|fund_account_id=|password=|account_id=|"
          "market_id=0|security_id=|return_num=0|>"}},
        {MakeFresh<FundQuery>(),
         {3000033,
          "ZORReqCashFundQueryMsg: <cust_id=|fund_account_id=|branch_id=|account_id=|password=|"
          "currency=|market_id=0|>"}},
        {MakeFresh<MaxQtyQuery>(),
         {3000013,
          "ZORReqCashMaxOrderQtyQueryMsg: <cust_id=|fund_account_id=|account_id=|market_id=0|"
          "branch_id=|security_id=|password=|business_type=0|side= |price=0.0000|order_type= |>"}},
        {MakeFresh<OrderFlowQuery>(),
         {3001006, "ZORReqCashOrderFlowQueryMsg: <cust_id=|account_id=|market_id=0|password=|>"}},
        {MakeFresh<OrderQuery>(),
         {3000002,
          "ZORReqCashOrderQueryMsg: <cust_id=|fund_account_id=|branch_id=|account_id=|password=|"
          "cl_ord_no=0|market_id=0|security_id=|business_type=0|side=0|order_query_condition=0|"
          "return_num=0|return_seq=1|batch_cl_ord_no=0|query_index=0|>"}},
        {MakeFresh<ShareQuery>(),
         {3000017,
          "ZORReqCashShareQueryMsg: <cust_id=|fund_account_id=|branch_id=|password=|account_id=|"
          "business_type=0|market_id=0|security_id=|return_num=0|>"}},
        {MakeFresh<TradeCollectQuery>(),
         {3000009,
          "ZORReqCashTradeCollectQueryMsg: <cust_id=|fund_account_id=|account_id=|password=|"
          "market_id=0|security_id=|business_type=0|>"}},
        // The trade query's form leaves its query condition out.
        {MakeFresh<TradeQuery>(),
         {3000035,
          "ZORReqCashTradeOrderQueryMsg: <cust_id=|fund_account_id=|account_id=|password=|"
          "market_id=0|security_id=|business_type=0|return_num=0|return_seq=1|cl_ord_no=0|"
          "cl_ord_id=|exec_id=|batch_cl_ord_no=0|query_index=0|>"}},
    };
    for (const Case& c : cases) {
        // The expected text starts with the message name, so a failure shows which query it
        // belongs to.
        SCOPED_TRACE(c.want.print);
        EXPECT_EQ(c.got.msg_type, c.want.msg_type);
        EXPECT_EQ(c.got.print, c.want.print);
    }
}

TEST(CashQueryRequests, OrderQueryPresetsAreInItsFrame) {
    Made<OrderQuery> query;
    vob::VobMsgExtQueryOrder_v8 blank;
    // The whole default frame is taken and only the three presets are patched in, so a further
    // byte changed by the request's constructor would fail the comparison. The offsets count from
    // the start of the frame.
    std::string want(blank.Data(), blank.Size());
    // A character, so the byte is 0x30, while the two presets below are the number 1.
    want[115] = '0';  // side
    want[133] = 1;    // return_seq
    want[134] = 1;    // business_abstract_type
    EXPECT_EQ(Hex(query.Frame()), Hex(want));
    EXPECT_EQ(query.msg->GetSide(), '0');
    EXPECT_EQ(query.msg->GetReturnSeq(), 1);
    EXPECT_EQ(query.msg->GetMarketId(), 0);
    EXPECT_EQ(query.msg->GetBusinessType(), 0);
    EXPECT_EQ(query.msg->GetOrderQueryCondition(), 0);
    // Compared with the blank message and not with a literal: the request must leave the wire
    // message's own default alone.
    EXPECT_EQ(query.msg->GetQueryIndex(), blank.GetQueryIndex());
    EXPECT_EQ(query.msg->GetReturnNum(), blank.GetReturnNum());

    // The batch number keeps all 64 bits, and prints unsigned.
    query.msg->SetBatchClOrdNo(UINT64_MAX);
    EXPECT_EQ(query.msg->GetBatchClOrdNo(), UINT64_MAX);
    // The eight bytes from 135 follow directly on the business_abstract_type byte at 134.
    EXPECT_EQ(Hex(query.Frame().substr(135, 8)), "ff ff ff ff ff ff ff ff");
    // The bars on both sides make the search match the complete value, not a part of a longer
    // number.
    EXPECT_NE(std::string(query.impl()->ToString()).find("|batch_cl_ord_no=18446744073709551615|"),
              std::string::npos);
}

TEST(CashQueryRequests, OrderAndShareQueriesCarryNoBranch) {
    Made<OrderQuery> order;
    Made<ShareQuery> share;
    // The frames are copied before the setters run, so the later comparison shows that the branch
    // id changed no byte at all, not just that the getter hides it.
    const std::string order_before = order.Frame();
    const std::string share_before = share.Frame();
    order.msg->SetBranchId("B1");
    share.msg->SetBranchId("B1");
    EXPECT_STREQ(order.msg->GetBranchId(), "");
    EXPECT_STREQ(share.msg->GetBranchId(), "");
    EXPECT_EQ(order.Frame(), order_before);
    EXPECT_EQ(share.Frame(), share_before);
    // The share query's account group stays empty; its own account_id is the message's field.
    share.msg->SetAccountId("A1");
    EXPECT_EQ(share.wire()->GetAccountIDArrayCount(), 0u);
    EXPECT_EQ(std::string(share.wire()->GetAccountId()), "A1");
}

TEST(CashQueryRequests, EveryQueryDigestsItsPassword) {
    // The tagged transform spells out its input instead of hashing it, so S:pw|C1 shows that both
    // the password and the key C1 reached it. A query that stored the password as given would
    // yield a different text.
    ScopedTaggedTransforms tagged;
    EXPECT_EQ(zor_test::PasswordThenKey<AssetQuery>(), "S:pw|C1");
    EXPECT_EQ(zor_test::PasswordThenKey<SecurityInfoQuery>(), "S:pw|C1");
    EXPECT_EQ(zor_test::PasswordThenKey<FundQuery>(), "S:pw|C1");
    EXPECT_EQ(zor_test::PasswordThenKey<MaxQtyQuery>(), "S:pw|C1");
    EXPECT_EQ(zor_test::PasswordThenKey<OrderFlowQuery>(), "S:pw|C1");
    EXPECT_EQ(zor_test::PasswordThenKey<OrderQuery>(), "S:pw|C1");
    EXPECT_EQ(zor_test::PasswordThenKey<ShareQuery>(), "S:pw|C1");
    EXPECT_EQ(zor_test::PasswordThenKey<TradeCollectQuery>(), "S:pw|C1");
    EXPECT_EQ(zor_test::PasswordThenKey<TradeQuery>(), "S:pw|C1");
}

TEST(CashQueryRequests, MaxQuantityPriceIsCheckedAgainstThePriceRange) {
    // One price in the sequence: the value set, the integer expected on the wire, and whether the
    // query still passes its check afterwards.
    struct Step {
        double in;
        int64_t stored;
        bool valid_after;
    };
    // Prices are stored times 10000, so 10.125 becomes 101250. The range ends at 9999999999999 on
    // either side of zero, and 1000000000.0 is the first step beyond it. The order of the rows
    // matters: once a price is out of range the query stays invalid, so valid rows have to come
    // first.
    const std::vector<Step> steps = {
        {10.125, 101250, true},
        {999999999.9999, 9999999999999, true},
        {-999999999.9999, -9999999999999, true},
        {1000000000.0, 10000000000000, false},  // stored and flagged
        {1.0, 10000, false},                    // the flag stays
    };
    // One query serves the whole sequence, as a new one for each step would hide that the flag
    // stays.
    Made<MaxQtyQuery> query;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.in);
        query.msg->SetPrice(s.in);
        EXPECT_EQ(query.wire()->GetPrice(), s.stored);
        // The getter divides the stored integer, so it returns even the flagged price as it was
        // set.
        EXPECT_EQ(query.msg->GetPrice(), static_cast<double>(s.stored) / 10000.0);
        EXPECT_EQ(query.impl()->Check(), s.valid_after);
        EXPECT_EQ(query.impl()->BadFieldText(), s.valid_after ? "" : "(price)");
        // The price has the lowest bit of the flags, the same state that Check and BadFieldText
        // report.
        EXPECT_EQ(query.impl()->range_flags, s.valid_after ? 0 : 0x01);
    }
}

TEST(CashQueryRequests, NoQueryHasATimeAndOnlyTheMaximumQuantityAnOrderWay) {
    CheckSessionFields<AssetQuery>("asset", false, false);
    CheckSessionFields<SecurityInfoQuery>("security information", false, false);
    CheckSessionFields<FundQuery>("fund", false, false);
    // The second flag stands for the order way, and this is the one query that has it.
    CheckSessionFields<MaxQtyQuery>("maximum quantity", false, true);
    CheckSessionFields<OrderFlowQuery>("order flow", false, false);
    CheckSessionFields<OrderQuery>("order", false, false);
    CheckSessionFields<ShareQuery>("share", false, false);
    CheckSessionFields<TradeCollectQuery>("trade collection", false, false);
    CheckSessionFields<TradeQuery>("trade", false, false);
}

TEST(CashQueryRequests, ByteFormRoundTripsAndRefusesAFrameOneByteOff) {
    // Without a transform the password set below goes through the round trip as plain text.
    ScopedNoTransforms none;
    // The lambda takes auto*, so the helper may pass whichever message pointer it has for the
    // query type.
    CheckByteForm<FundQuery>("fund", [](auto* m) {
        m->SetCustId("C1");
        m->SetPassword("pw");
        m->SetCurrency("CNY");
        m->SetMarketId(102);
    });
    CheckByteForm<OrderQuery>("order", [](auto* m) {
        m->SetCustId("C1");
        // A negative order number and the largest batch number check that sign and full width
        // survive the trip.
        m->SetClOrdNo(-9);
        m->SetBatchClOrdNo(UINT64_MAX);
        m->SetQueryIndex(40);
        m->SetReturnNum(20);
    });
    CheckByteForm<ShareQuery>("share", [](auto* m) {
        // Uses the share query's own account field, the one that is filled in place of the account
        // group.
        m->SetAccountId("A1");
        m->SetSecurityId("600000");
        m->SetReturnNum(100);
    });
}

}  // namespace cash_query_requests_test
}  // namespace zovuv_ori
}  // namespace zor
