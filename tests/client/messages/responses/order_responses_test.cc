// Order and cancel answers: read from the acknowledgement, and filled from the saved request
// when the gateway refuses it.
#include "client/messages/responses/order_responses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/messages/records/order_cache_entry.h"
#include "client/wire/orders/bond_distribution_order.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/credit_orders.h"
#include "client/wire/orders/issue_orders.h"
#include "client/wire/orders/margin_no_trade.h"
#include "client/wire/orders/repo_auction_order.h"
#include "client/wire/orders/swap_putback_order.h"
#include "client/wire/orders/tib_after_hour_order.h"

namespace zor {
namespace zovuv_ori {
namespace order_responses_test {

using vob::VobMsgBizRejection_v8;
using vob::VobMsgCancelOrder_v8;
using vob::VobMsgOrderStatusAck_v8;
using CashOrderView = ZORRspCashAuctionOrderMsg_VobMsgOrderStatusAck_v8;
using MarginOrderView = ZORRspMarginOrderMsg_VobMsgOrderStatusAck_v8;

// Gives the trait Has_batch_cl_ord_no that the margin test below asks whether an order layout has
// a batch_cl_ord_no field. The answer is known at compile time, so a setter that a class lacks is
// never compiled.
ZOR_MSG_FIELD_PROBE(batch_cl_ord_no)

constexpr int64_t kRejectedAt = 20240105093000123;

// Shared by the tests that fill an answer. Only the time and the reason code are set here, so any
// identity, price or quantity seen in a filled answer must have come from the saved order or the
// request.
VobMsgBizRejection_v8 Rejection() {
    VobMsgBizRejection_v8 rejection;
    rejection.SetTransactTime(kRejectedAt);
    rejection.SetRejectReasonCode(100);
    return rejection;
}

// A cash order entry as the TE order mode keeps it: short texts end in a NUL, and the bytes after
// that NUL hold leftovers the answer must not show.
std::string SavedOrder() {
    using E = fast::OrderCacheEntry;
    // Starts as all NUL bytes, so a field that is not written below reads as empty or zero and not
    // as stray memory.
    std::string entry(E::kSize, '\0');
    char* e = entry.data();
    fast::Put<E::request_id>(e, int64_t{42});
    fast::Put<E::client_seq_id>(e, uint64_t{0x0000000700000001});
    // The length 11 is C1, the NUL and the eight letters after it. The letters lie inside the
    // field on purpose: a reader that took the whole width would give more than the C1 expected
    // later.
    std::memcpy(e + E::cust_id::kOffset, "C1\0LEFTOVER", 11);
    fast::Put<E::account_id>(e, "A12345678901");  // 12 characters and the terminator
    // Sixteen characters fill the field, so there is no terminator to find. The reader has to stop
    // at the field's width, or it would run on into whatever follows in the entry.
    fast::Put<E::fund_account_id>(e, "0123456789ABCDEF");  // the whole field, no NUL
    // The eight bytes are the six digits, a NUL and a leftover Z, which must not turn up behind
    // 600000 in the answer.
    std::memcpy(e + E::security_id::kOffset, "600000\0Z", 8);
    fast::Put<E::market_id>(e, uint16_t{101});
    // Prices are held as integers scaled by 10000 and quantities by 100, so 105000 has to read as
    // 10.5 and the 10000 on the next line as 100.0.
    fast::Put<E::price>(e, int64_t{105000});
    fast::Put<E::order_qty>(e, int64_t{10000});
    fast::Put<E::side>(e, '1');
    fast::Put<E::business_type>(e, uint8_t{1});
    fast::Put<E::order_type>(e, '2');
    fast::Put<E::batch_cl_ord_no>(e, uint64_t{77});
    return entry;
}

TEST(OrderResponses, RejectedCashOrderCarriesTheSavedOrder) {
    const std::string entry = SavedOrder();
    // Built without bytes, the answer stands over a default message of its own, which the fill may
    // write. The getters on impl then show what view has filled in.
    msg::ResponseOnStack<ZORRspCashAuctionOrderMsgImpl, CashOrderView> answer;
    answer.view.FillFromSavedOrder(entry.data(), Rejection());
    const ZORRspCashAuctionOrderMsg& msg = answer.impl;
    EXPECT_STREQ(msg.GetCustId(), "C1");
    EXPECT_STREQ(msg.GetAccountId(), "A12345678901");
    EXPECT_STREQ(msg.GetFundAccountId(), "0123456789ABCDEF");
    EXPECT_STREQ(msg.GetSecurityId(), "600000");
    EXPECT_STREQ(msg.GetSecuritySymbol(), "");
    EXPECT_EQ(msg.GetMarketId(), 101);
    // The saved entry was given no order number, and a refused order has none to report, so the
    // field stays at its default of 0.
    EXPECT_EQ(msg.GetClOrdNo(), 0);
    EXPECT_EQ(msg.GetBatchClOrdNo(), 77u);
    EXPECT_EQ(msg.GetPrice(), 10.5);
    EXPECT_EQ(msg.GetOrderQty(), 100.0);
    EXPECT_EQ(msg.GetSide(), '1');
    EXPECT_EQ(msg.GetBusinessType(), 1);
    EXPECT_EQ(msg.GetOrderType(), '2');
    // Taken from the rejection: the saved entry above was given no time.
    EXPECT_EQ(msg.GetTransactTime(), kRejectedAt);
    // Checks the whole print form at once: the order of the fields, four decimals for the price,
    // two for the quantity, an empty symbol that still keeps its name, and the bar after the last
    // field.
    EXPECT_STREQ(answer.view.ToString(),
                 "ZORRspCashAuctionOrderMsg: <cust_id=C1|fund_account_id=0123456789ABCDEF|"
                 "account_id=A12345678901|security_id=600000|security_symbol=|market_id=101|"
                 "cl_ord_no=0|batch_cl_ord_no=77|price=10.5000|order_qty=100.00|side=1|"
                 "business_type=1|order_type=2|transact_time=20240105093000123|>");
}

// Received bytes are only read: a fill over them changes nothing.
TEST(OrderResponses, FillsNeverWriteIntoReceivedBytes) {
    VobMsgOrderStatusAck_v8 received;
    received.SetCustId("REAL", 4);
    received.SetClientOrderNo(9);
    // A separate copy of the frame, which the three answers read. The message itself stays
    // untouched as the reference for the comparison at the end.
    const std::string bytes(received.Data(), received.Size());
    const std::string entry = SavedOrder();
    // The cancel and the order both name the customer OTHER while the received bytes say REAL, so
    // a fill that went through would show in the customer id.
    VobMsgCancelOrder_v8 cancel;
    cancel.SetCustId("OTHER", 5);
    vob::VobMsgCashAuctionOrder_v8 order;
    order.SetCustId("OTHER", 5);

    // All three answers stand on the same buffer, so a write through one of them would also show
    // in the others and in the byte comparison. Each of the three fill methods is tried once.
    msg::ResponseOnStack<ZORRspCashAuctionOrderMsgImpl, CashOrderView> a(bytes.data(), bytes.size());
    a.view.FillFromSavedOrder(entry.data(), Rejection());
    msg::ResponseOnStack<ZORRspCashCancelOrderMsgImpl,
                         ZORRspCashCancelOrderMsg_VobMsgOrderStatusAck_v8>
        b(bytes.data(), bytes.size());
    b.view.FillFromCancelRequest(cancel, Rejection());
    msg::ResponseOnStack<ZORRspMarginOrderMsgImpl, MarginOrderView> c(bytes.data(), bytes.size());
    c.view.FillFromOrderRequest(order, Rejection());

    EXPECT_EQ(bytes, std::string(received.Data(), received.Size()));
    // The bytes being equal is not enough: an answer could also have switched to another message.
    // Reading through each impl shows that it still gives the received data.
    for (const char* cust : {a.impl.GetCustId(), b.impl.GetCustId(), c.impl.GetCustId()}) {
        EXPECT_STREQ(cust, "REAL");
    }
    // The received frame was given no time, so 0 shows that the rejection's time was not taken
    // over either.
    EXPECT_EQ(a.impl.GetTransactTime(), 0);
}

TEST(OrderResponses, RejectedCancelCarriesTheOrderToCancel) {
    VobMsgCancelOrder_v8 cancel;
    // Two blanks pad the id to four characters. The answers are expected to show C1 without them.
    cancel.SetCustId("C1  ", 4);
    cancel.SetFundAccountId("F1", 2);
    cancel.SetAccountId("A1", 2);
    // The number of the order to be cancelled. It has to come back as orig_cl_ord_no, while
    // cl_ord_no, the number of the cancel itself, stays 0 in a refused answer.
    cancel.SetOrigCliOrdNo(123456789);
    cancel.SetBatchClOrdNo(9);

    msg::ResponseOnStack<ZORRspCashCancelOrderMsgImpl,
                         ZORRspCashCancelOrderMsg_VobMsgOrderStatusAck_v8>
        cash;
    cash.view.FillFromCancelRequest(cancel, Rejection());
    msg::ResponseOnStack<ZORRspMarginCancelOrderMsgImpl,
                         ZORRspMarginCancelOrderMsg_VobMsgOrderStatusAck_v8>
        margin;
    margin.view.FillFromCancelRequest(cancel, Rejection());

    // One text serves both answers: the cash and the margin class print the same fields in the
    // same order and differ only in the class name put in front.
    const std::string expected =
        "<cust_id=C1|fund_account_id=F1|account_id=A1|cl_ord_no=0|orig_cl_ord_no=123456789|"
        "transact_time=20240105093000123|batch_cl_ord_no=9|>";
    EXPECT_EQ(std::string(cash.view.ToString()), "ZORRspCashCancelOrderMsg: " + expected);
    EXPECT_EQ(std::string(margin.view.ToString()), "ZORRspMarginCancelOrderMsg: " + expected);
    EXPECT_EQ(cash.impl.GetOrigClOrdNo(), 123456789);
    EXPECT_EQ(margin.impl.GetClOrdNo(), 0);
}

// The saved margin order, as the message its type names; only the cash auction order keeps its
// batch number, and any other type writes nothing.
TEST(OrderResponses, RejectedMarginOrderByMessageType) {
    // One request type per case. The make function builds a fresh request, filled tells whether
    // the fill should accept that type, and batch is the number expected in the answer afterwards.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<vob::ExternalMessageBase>()> make;
        bool filled;
        uint64_t batch;
    };
    // Every order class has the same identity setters; batch_cl_ord_no where it has one.
    auto order = [](auto* m) {
        m->SetCustId("C1", 2);
        m->SetFundAccountId("F1", 2);
        m->SetAccountId("A1", 2);
        m->SetSecurityId("600000", 6);
        m->SetMarketId(102);
        m->SetPrice(123456);
        // A negative quantity shows that the sign survives the copy. Price and quantity are
        // compared below on the wire as 123456 and -300, so no scaling or rounding can hide a
        // difference.
        m->SetOrderQty(-300);
        m->SetSide('B');
        m->SetBusinessType(99);
        m->SetOrderType('U');
        // Takes ownership of the raw pointer. The callers pass the result of new directly, so the
        // object must not be deleted or wrapped a second time elsewhere.
        return std::unique_ptr<vob::ExternalMessageBase>(m);
    };
    // Gives a batch number of 77 to each type that can hold one. Where such a type still expects 0
    // in the answer, the 0 proves that the fill left the number out, not that it was missing from
    // the request.
    auto batched = [order](auto* m) {
        using L = typename std::remove_pointer_t<decltype(m)>::Layout;
        // Has to be if constexpr: a class without the field need not have the setter, and a plain
        // if would still compile the call.
        if constexpr (Has_batch_cl_ord_no<L>::value) m->SetBatchClOrdNo(77);
        return order(m);
    };
    // The lambdas capture order and batched by reference, which is sound because they are called
    // only in the loop below, within the same scope. The repo order and the cancel are the two
    // types the fill must ignore.
    const std::vector<Case> cases = {
        {"cash auction", [&] { return batched(new vob::VobMsgCashAuctionOrder_v8); }, true, 77},
        {"bond distribution", [&] { return batched(new vob::VobMsgBondDistributionOrder_v8); },
         true, 0},
        {"issue", [&] { return batched(new vob::VobMsgIssueOrder_v8); }, true, 0},
        {"rights issue", [&] { return batched(new vob::VobMsgRightsIssueOrder_v8); }, true, 0},
        {"swap put-back", [&] { return batched(new vob::VobMsgSwapPutbackOrder_v8); }, true, 0},
        {"after hours", [&] { return batched(new vob::VobMsgTibAfterHourAuctionOrder_v8); }, true,
         0},
        {"credit", [&] { return batched(new vob::VobMsgCreditOrder_v8); }, true, 0},
        {"no trade", [&] { return batched(new vob::VobMsgMarginNoTrade_v8); }, true, 0},
        {"repay", [&] { return batched(new vob::VobMsgMarginRepayOrder_v8); }, true, 0},
        {"repo (not a margin order)", [&] { return order(new vob::VobMsgRepoAuctionOrder_v8); },
         false, 0},
        {"cancel", [&] { return std::unique_ptr<vob::ExternalMessageBase>(
                             new VobMsgCancelOrder_v8); }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = c.make();
        msg::ResponseOnStack<ZORRspMarginOrderMsgImpl, MarginOrderView> answer;
        // The default message before the fill. For an ignored type the bytes must match it
        // exactly, which also catches a change in a field that no getter here looks at.
        const std::string before(answer.wire.Data(), answer.wire.Size());
        answer.view.FillFromOrderRequest(*request, Rejection());
        const ZORRspMarginOrderMsg& msg = answer.impl;
        if (!c.filled) {
            EXPECT_EQ(std::string(answer.wire.Data(), answer.wire.Size()), before);
            EXPECT_EQ(msg.GetTransactTime(), 0);
            continue;
        }
        EXPECT_STREQ(msg.GetCustId(), "C1");
        EXPECT_STREQ(msg.GetFundAccountId(), "F1");
        EXPECT_STREQ(msg.GetAccountId(), "A1");
        EXPECT_STREQ(msg.GetSecurityId(), "600000");
        EXPECT_EQ(msg.GetMarketId(), 102);
        EXPECT_EQ(answer.wire.GetPrice(), 123456);  // copied as the scaled integers
        EXPECT_EQ(answer.wire.GetOrderQty(), -300);
        EXPECT_EQ(msg.GetSide(), 'B');
        EXPECT_EQ(msg.GetBusinessType(), 99);
        EXPECT_EQ(msg.GetOrderType(), 'U');
        EXPECT_EQ(msg.GetBatchClOrdNo(), c.batch);
        EXPECT_EQ(msg.GetClOrdNo(), 0);
        EXPECT_STREQ(msg.GetSecuritySymbol(), "");
        EXPECT_EQ(msg.GetTransactTime(), kRejectedAt);
    }
}

TEST(OrderResponses, ReceivedAcknowledgementReadsAndPrints) {
    VobMsgOrderStatusAck_v8 ack;
    // This test uses values at the edges: a symbol of forty characters, a negative order number,
    // the largest unsigned batch number, and a business type of 200, too large for a signed byte.
    // The print form must show each of them unchanged, with the numbers as digits.
    ack.SetCustId("CUST", 4);
    ack.SetSecuritySymbol("0123456789012345678901234567890123456789", 40);
    ack.SetPrice(105000);
    ack.SetOrderQty(10000);
    ack.SetClientOrderNo(-5);
    ack.SetBatchClOrdNo(UINT64_MAX);
    ack.SetMarketId(101);
    ack.SetBusinessType(200);
    ack.SetSide('2');
    ack.SetOrdType('U');
    // Reads the acknowledgement's own bytes. No fill is called, so what is printed comes from the
    // frame alone, and a field never set prints as empty or 0.
    msg::ResponseOnStack<ZORRspMarginOrderMsgImpl, MarginOrderView> answer(ack.Data(), ack.Size());
    EXPECT_STREQ(answer.view.ToString(),
                 "ZORRspMarginOrderMsg: <cust_id=CUST|fund_account_id=|account_id=|"
                 "security_id=|price=10.5000|order_qty=100.00|side=2|order_type=U|market_id=101|"
                 "security_symbol=0123456789012345678901234567890123456789|cl_ord_no=-5|"
                 "business_type=200|transact_time=0|batch_cl_ord_no=18446744073709551615|>");
    // One message, one callback.
    int calls = 0;
    msg::WalkResult(answer.view, 0, [&](bool last) {
        ++calls;
        EXPECT_TRUE(last);
    });
    EXPECT_EQ(calls, 1);
}

TEST(OrderResponses, FreshCancelAnswerPrintsEmpty) {
    // NewMessage hands out the public interface only. The two casts go down to the implementation
    // and then to the converter behind inner, where ToString is. They are unchecked, so they
    // depend on the factory pairing exactly these two classes.
    ZORRspCashCancelOrderMsg* msg = ZORRspCashCancelOrderMsg::NewMessage();
    auto* view = static_cast<ZORRspCashCancelOrderMsg_VobMsgOrderStatusAck_v8*>(
        static_cast<ZORRspCashCancelOrderMsgImpl*>(msg)->inner);
    EXPECT_STREQ(view->ToString(),
                 "ZORRspCashCancelOrderMsg: <cust_id=|fund_account_id=|account_id=|cl_ord_no=0|"
                 "orig_cl_ord_no=0|transact_time=0|batch_cl_ord_no=0|>");
    // Messages from NewMessage go back through DeleteMessage of the same class, not through a
    // plain delete.
    ZORRspCashCancelOrderMsg::DeleteMessage(msg);
}

}  // namespace order_responses_test
}  // namespace zovuv_ori
}  // namespace zor
