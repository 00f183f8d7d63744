// The cash order, trade-order, order-flow, share, security-information and trade-collect results:
// every class against its row table, then each class's own rules, walked as dispatch walks them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client/messages/responses/cash_order_results.h"
#include "client/messages/responses/cash_share_results.h"
#include "tests/client/messages/rsp_byte_form_check.h"

namespace zor {
namespace zovuv_ori {
namespace cash_list_results_test {

// The stack objects of one converter over a default wire message, checked against ROWS.
#define ZOR_CHECK_FORM(Public, Converter, ROWS)              \
    {                                                        \
        SCOPED_TRACE(#Converter);                            \
        msg::ResponseOnStack<Public##Impl, Converter> stack; \
        ZOR_CHECK_RSP_ROWS(stack, ROWS);                     \
    }

using OrderView = ZORRspCashOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8;
using PlainTradeView = ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrder_v8;
using EtfTradeView = ZORRspCashTradeOrderQueryResultMsg_VobMsgETFQueryResultTradeOrder_v8;
using EnhancedTradeView =
    ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrderEnhanceEx_v8;
using FlowView = ZORRspCashOrderFlowQueryResultMsg_VobMsgExtQueryResultOrderFlow_v8;
using ShareView = ZORRspCashShareQueryResultMsg_VobMsgExtQueryResultShareEx_v8;
using SecurityView = ZORRspCashExtQueryResultSecurityInfoMsg_VobMsgExtQueryResultSecurityInfo_v8;
using CollectView = ZORRspCashCollectQueryResultMsg_VobExtQueryResultTradeCollect_v8;
// Only the results with a byte form move the wire's record iterator in a walk.
static_assert(OrderView::kIterator && PlainTradeView::kIterator && EtfTradeView::kIterator &&
              EnhancedTradeView::kIterator && ShareView::kIterator && !FlowView::kIterator &&
              !SecurityView::kIterator && !CollectView::kIterator);

// The length is passed explicitly because a frame is binary: its numbers hold zero bytes, and a
// copy made from a plain C string would stop at the first one.
std::string Bytes(const vob::ExternalMessageBase& m) { return std::string(m.Data(), m.Size()); }

// The trade-order class appears three times because one Impl serves three wire forms, and each
// form needs a row table of its own. SCOPED_TRACE in the macro names the converter, so a failing
// row can be told apart from the same row under another form.
TEST(CashListResultRows, EveryClassAndTradeForm) {
    // clang-format off
    ZOR_CHECK_FORM(ZORRspCashOrderQueryResultMsg, OrderView,
                   ZOR_RSP_ROWS_ZORRspCashOrderQueryResultMsg)
    ZOR_CHECK_FORM(ZORRspCashTradeOrderQueryResultMsg, PlainTradeView, ZOR_RSP_ROWS_TradeOrderPlain)
    ZOR_CHECK_FORM(ZORRspCashTradeOrderQueryResultMsg, EtfTradeView, ZOR_RSP_ROWS_TradeOrderEtf)
    ZOR_CHECK_FORM(ZORRspCashTradeOrderQueryResultMsg, EnhancedTradeView,
                   ZOR_RSP_ROWS_TradeOrderEnhanced)
    ZOR_CHECK_FORM(ZORRspCashOrderFlowQueryResultMsg, FlowView,
                   ZOR_RSP_ROWS_ZORRspCashOrderFlowQueryResultMsg)
    ZOR_CHECK_FORM(ZORRspCashShareQueryResultMsg, ShareView,
                   ZOR_RSP_ROWS_ZORRspCashShareQueryResultMsg)
    ZOR_CHECK_FORM(ZORRspCashExtQueryResultSecurityInfoMsg, SecurityView,
                   ZOR_RSP_ROWS_ZORRspCashExtQueryResultSecurityInfoMsg)
    ZOR_CHECK_FORM(ZORRspCashCollectQueryResultMsg, CollectView,
                   ZOR_RSP_ROWS_ZORRspCashCollectQueryResultMsg)
    // clang-format on
}

// ---- Order result

using OrderOnStack = msg::ResponseOnStack<ZORRspCashOrderQueryResultMsgImpl, OrderView>;

// An order page: last_index/total_num and one record per entry of `indexes` (its index field).
std::string OrderPage(const std::vector<int64_t>& indexes, int64_t last_index, int64_t total_num) {
    // An empty `indexes` gives a page with head fields and no records, which the status test uses
    // as its empty answer.
    vob::VobMsgExtQueryResultOrder_v8 page;
    page.SetCustId("C1", 2);
    page.SetLastIndex(last_index);
    page.SetTotalNum(total_num);
    // The record has to be appended before its index is set, because the setter addresses it by
    // position i.
    for (uint32_t i = 0; i < indexes.size(); ++i) {
        page.AddOrderArray();
        page.SetIndex(i, indexes[i]);
    }
    return Bytes(page);
}

// GetIndex falls back on last_index only on the record IsFinal marked, and only for index 0. The
// index's low 32 bits are the number.
TEST(CashOrderQueryResult, IndexOfTheFinalRecord) {
    struct Case {
        std::vector<int64_t> indexes;
        int64_t last_index;
        int64_t total_num;
        // A return_num of 0 means that no count was asked for, so the page's own totals decide
        // which record is final.
        int64_t return_num;
        std::vector<int64_t> got;
    };
    // In row 1, last_index 9 is total_num 10 less one, so the third record is final and its index
    // 0 reads as 9. Row 2 has the same 9 against 50, so nothing is final and the 0 stays. Row 3 is
    // final because the third record meets the requested 3. In row 5 the final record's
    // 0x100000005 keeps its low half, 5, and does not fall back on last_index 1, while -2 survives
    // as a negative number.
    const std::vector<Case> cases = {
        {{0, 0, 0}, 9, 10, 0, {0, 0, 9}},         // the last page
        {{0, 0, 0}, 9, 50, 0, {0, 0, 0}},         // more pages follow
        {{0, 0, 0}, 9, 50, 3, {0, 0, 9}},         // the caller asked for 3
        {{7, 8, 12}, 12, 13, 0, {7, 8, 12}},      // indexes of their own
        {{-2, 0x100000005LL}, 1, 2, 0, {-2, 5}},  // four bytes, sign-extended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total_num << "/" << c.return_num);
        const std::string frame = OrderPage(c.indexes, c.last_index, c.total_num);
        OrderOnStack order(frame.data(), static_cast<uint32_t>(frame.size()));
        std::vector<int64_t> got;
        // GetIndex takes no position: it reads the record on which the walk has put the view's
        // cursor. It therefore has to be called inside the callback, once the walk has decided
        // whether this record is final.
        msg::WalkResult(order.view, c.return_num,
                        [&](bool) { got.push_back(order.impl.GetIndex()); });
        EXPECT_EQ(got, c.got);
    }
}

TEST(CashOrderQueryResult, OrdSignAndStatusText) {
    struct Case {
        int64_t orig_cl_ord_no;
        uint16_t reject_reason_code;
        std::string reject_text;
        uint16_t market_id;
        uint8_t ord_sign;
        std::string info;
    };
    // A zero orig_cl_ord_no gives sign 0 and a nonzero one gives 1, with -1 included so that a
    // "greater than zero" test would fail. Reason code 0 gives the success text and 1 a fixed text
    // of its own. Code 100 turns to the exchange's text, looked up by market: "202" under market
    // 101 finds a row, and the last two rows find none.
    const std::vector<Case> cases = {
        {0, 0, "", 101, 0, "成功"},
        {5001, 1, "", 101, 1, "证券编码与市场编码在交易信息表中不存在"},
        {-1, 100, "202", 101, 1, "交易所拒绝，错误代码：202-无效操作员代码"},
        // No exchange table for Hong Kong: the text names the code.
        {0, 100, "12345", 103, 0, "交易所拒绝，错误代码：12345-具体原因见交易所接口文档"},
        // A Shanghai code without a row.
        {0, 100, "99", 101, 0, "交易所拒绝，错误代码：99-具体原因见交易所接口文档"},
    };
    // All the cases share one page, so a getter that kept reading record 0 or held on to an
    // earlier record's text would fail on the later rows.
    vob::VobMsgExtQueryResultOrder_v8 page;
    for (uint32_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        page.AddOrderArray();
        page.SetOrigClOrdNo(i, c.orig_cl_ord_no);
        page.SetRejectReasonCode(i, c.reject_reason_code);
        // The text goes in with its length, so the empty reject text of the first two cases is
        // stored as zero bytes.
        page.SetOrdRejReason(i, c.reject_text.data(), static_cast<uint32_t>(c.reject_text.size()));
        page.SetMarketId(i, c.market_id);
    }
    const std::string frame = Bytes(page);
    OrderOnStack order(frame.data(), static_cast<uint32_t>(frame.size()));
    // The counter lives outside the callback and pairs each visited record with its case, which
    // relies on the walk going in the order the records were added.
    size_t i = 0;
    msg::WalkResult(order.view, 0, [&](bool) {
        SCOPED_TRACE(i);
        EXPECT_EQ(order.impl.GetOrdSign(), cases[i].ord_sign);
        EXPECT_EQ(std::string(order.impl.GetOrderStatusInfo()), cases[i].info);
        ++i;
    });
    // Without this check a walk that made no callbacks, or stopped early, would pass with its
    // expectations never run.
    EXPECT_EQ(i, cases.size());

    // No order, no status: a refused query (the default message, cursor -1) and an empty page.
    OrderOnStack refused;
    EXPECT_STREQ(refused.impl.GetOrderStatusInfo(), "");
    // The values -1 and 0 keep the relation of a last page, last_index being total_num less one,
    // while there is no record to describe.
    const std::string empty = OrderPage({}, -1, 0);
    OrderOnStack none(empty.data(), static_cast<uint32_t>(empty.size()));
    msg::WalkResult(none.view, 0, [&](bool) { EXPECT_STREQ(none.impl.GetOrderStatusInfo(), ""); });
}

// Each kind of field gets a value that shows its scale: prices and amounts are divided by 10000
// and print with four decimals, quantities are divided by 100 and print with two. So 105000 prints
// as 10.5000 and a quantity of 10000 as 100.00.
TEST(CashOrderQueryResult, PrintForm) {
    vob::VobMsgExtQueryResultOrder_v8 page;
    page.SetCustId("C1", 2);
    page.SetFundAccountId("F1", 2);
    page.AddOrderArray();
    page.SetClientFeatureCode(0, "CFC", 3);
    page.SetBusinessType(0, 1);
    page.SetSecurityId(0, "600000", 6);
    page.SetSecuritySymbol(0, "PFYH", 4);
    page.SetMarketId(0, 101);
    page.SetAccountId(0, "A1", 2);
    // Side and order type are characters and print as such, while the order status below is a
    // number. All of them look like digits in the text, so mixing up '1' and 1 here would change
    // the output.
    page.SetSide(0, '1');
    page.SetOrdType(0, '2');
    page.SetOrdStatus(0, 2);
    page.SetTransactTime(0, 20240102093000123);
    page.SetOrderPrice(0, 105000);
    page.SetExecPrice(0, 104999);
    // The wire's exec id comes out under the public name confirm_exec_id, so a search for exec_id
    // in the printed form should allow for the prefix.
    page.SetExecId(0, "E1", 2);
    page.SetOrderQty(0, 10000);
    page.SetLeavesQty(0, 0);
    page.SetCumQty(0, 10000);
    page.SetClOrdNo(0, 77);
    page.SetOrderId(0, "O1", 2);
    page.SetClOrdId(0, "K1", 2);
    page.SetFrozenTradeValue(0, 1050000);
    // The fee shares the scale of the amounts: 50 becomes 0.0050, which also shows that leading
    // zeros after the point are kept.
    page.SetFrozenFee(0, 50);
    page.SetCurrency(0, "CNY", 3);
    page.SetOrderEntrustedAmt(0, 1050000);
    page.SetOrderCumTransactionAmt(0, 1049990);
    page.SetExecType(0, 'F');
    page.SetSecurityType(0, 1);
    page.SetCanceledQty(0, 0);
    page.SetOrderFlag(0, 'N');
    page.SetBatchClOrdNo(0, 9);
    page.SetOpuId(0, 3);
    page.SetIndex(0, 4);
    page.SetExchangeTransactTime(0, 20240102093000456);
    const std::string frame = Bytes(page);
    OrderOnStack order(frame.data(), static_cast<uint32_t>(frame.size()));
    // A fresh view stands before the first record with cursor -1. Without this step the record's
    // fields would have nothing to read.
    order.view.Next();
    // Fields print in the class's own order, not in that of the setters: cust_id and
    // fund_account_id come from the page head but appear after order_flag. The derived fields
    // print too: orig_cl_ord_no was left at 0, which gives ord_sign=0, and the unset reject code
    // gives the success text.
    EXPECT_EQ(std::string(order.view.ToString()),
              "ZORRspCashOrderQueryResultMsg: <client_feature_code=CFC|business_type=1|"
              "security_id=600000|security_symbol=PFYH|market_id=101|account_id=A1|side=1|"
              "ord_type=2|ord_sign=0|ord_status=2|order_status_info=成功|"
              "transact_time=20240102093000123|order_price=10.5000|exec_price=10.4999|"
              "confirm_exec_id=E1|order_qty=100.00|leaves_qty=0.00|cum_qty=100.00|cl_ord_no=77|"
              "order_id=O1|cl_ord_id=K1|orig_cl_ord_no=0|frozen_trade_value=105.0000|"
              "frozen_fee=0.0050|currency=CNY|order_entrusted_amt=105.0000|"
              "order_cum_transaction_amt=104.9990|exec_type=F|security_type=1|canceled_qty=0.00|"
              "order_flag=N|cust_id=C1|fund_account_id=F1|batch_cl_ord_no=9|opu_id=3|index=4|"
              "exchange_transact_time=20240102093000456|>");
}

// ---- Trade-order result

// A trade record of the plain or enhanced form: record i carries exec id "E<i>" and cancel
// flag, reject code 100 with text "202" (a Shanghai row) and market `market`.
template <class Wire>
void AddPlainTrade(Wire& m, uint32_t i, uint16_t market) {
    // The record group is looked up through CursorGroups because the two wire types share these
    // setters but each has its own group. The append adds one record at the end, so callers must
    // pass i as 0, 1, 2 and so on; a gap would address a record that is not there.
    m.template AppendRecord<msg::CursorGroups<Wire>::kGroup>();
    const std::string exec = "E" + std::to_string(i);
    m.SetExecId(i, exec.data(), static_cast<uint32_t>(exec.size()));
    m.SetMarketId(i, market);
    // The value 2 is the one the enhanced form turns into true, so the plain form's false in the
    // tests shows a field left unread and not a zero on the wire.
    m.SetCancelFlag(i, 2);
    m.SetRejectReasonCode(i, 100);
    m.SetOrdRejReason(i, "202", 3);
    m.SetBatchClOrdNo(i, 9);
    m.SetOrdStatus(i, 2);
    // Quantities are scaled by 100, so this reads as 123.45; the odd digits expose a wrong scale
    // or lost decimals.
    m.SetLastQty(i, 12345);
}

// An ETF trade page: one trade per entry of `shares`, holding that many component share records;
// trade i has exec id "E<i>", share (i, j) exec id "S<i><j>" and quantity 100 * (j + 1).
vob::VobMsgETFQueryResultTradeOrder_v8 EtfTrades(const std::vector<uint32_t>& shares) {
    using Trade = vob::VobEFTTradeOrderArray_v8;
    using Share = vob::VobETFShareRecordArray_v8;
    // Trade and share carry different values for the same kind of field, so that a test can tell
    // which level a getter read: security 510050 against 600000, market 101 against 102, quantity
    // 99900 against 100 and up.
    vob::VobMsgETFQueryResultTradeOrder_v8 m;
    m.SetCustId("C1", 2);
    // The last index is the count less one, which makes the last trade of the page final. With no
    // trades this gives -1 and 0.
    m.SetLastIndex(static_cast<int64_t>(shares.size()) - 1);
    m.SetTotalNum(static_cast<int64_t>(shares.size()));
    for (uint32_t i = 0; i < shares.size(); ++i) {
        // A trade must exist before its fields are set and before shares are added to it, so the
        // calls nest in the same way as the data.
        m.AddEFTTradeOrderArrayRecord();
        const std::string exec = "E" + std::to_string(i);
        Trade::SetExecId(m, i, exec.data(), static_cast<uint32_t>(exec.size()));
        Trade::SetSecurityId(m, i, "510050", 6);
        Trade::SetMarketId(m, i, 101);
        Trade::SetLastQty(m, i, 99900);
        // A fee is set on the trade and none on its shares, so a nonzero fee seen during a share's
        // callback has come from the trade.
        Trade::SetFee(m, i, 5);
        for (uint32_t j = 0; j < shares[i]; ++j) {
            Trade::AddETFShareRecordArrayRecord(m, i);
            const std::string share_exec = "S" + std::to_string(i) + std::to_string(j);
            Share::SetExecId(m, i, j, share_exec.data(), static_cast<uint32_t>(share_exec.size()));
            Share::SetSecurityId(m, i, j, "600000", 6);
            Share::SetMarketId(m, i, j, 102);
            // Quantities grow with j, so share 0 reads as 1.00 and share 1 as 2.00; two shares of
            // one trade can then be told apart by quantity as well as by exec id.
            Share::SetQty(m, i, j, 100 * (j + 1));
            Share::SetPrice(m, i, j, 105000);
            Share::SetAmt(m, i, j, 3);
            Share::SetEtfTradeReportType(m, i, j, 2);
        }
    }
    return m;
}

// A snapshot of one callback. The texts are held as std::string because the getters follow the
// cursor, and the expectations run after the walk has moved on.
struct TradeCall {
    std::string exec_id;
    std::string security_id;
    uint16_t market_id;
    double last_qty;
    bool last;
    std::string bytes;  // what Serialize gave
};

template <class View>
std::vector<TradeCall> WalkTrades(const std::string& frame, int64_t return_num = 0) {
    // The result is built over the caller's frame and used within this function alone; what goes
    // back is the snapshots, which hold their own text and bytes.
    msg::ResponseOnStack<ZORRspCashTradeOrderQueryResultMsgImpl, View> result(
        frame.data(), static_cast<uint32_t>(frame.size()));
    const ZORRspCashTradeOrderQueryResultMsg& m = result.impl;
    std::vector<TradeCall> calls;
    msg::WalkResult(result.view, return_num, [&](bool last) {
        // Serialize hands back a pointer and a length, so the bytes are copied into the snapshot
        // at once, while the cursors still stand on this trade and share.
        const ZORSerializedMsg bytes = m.Serialize();
        calls.push_back({m.GetExecId(), m.GetSecurityId(), m.GetMarketId(), m.GetLastQty(), last,
                         std::string(bytes.data, bytes.size)});
    });
    return calls;
}

// One callback per component share; a trade without any still gets one, with the share's
// fields empty and the trade's read.
TEST(CashTradeOrderQueryResult, EtfTradesWalkTheirShares) {
    struct Case {
        std::vector<uint32_t> shares;
        std::vector<std::string> exec_ids;
    };
    // With {2, 0, 1} the walk gives S00 and S01 for trade 0, one call with an empty exec id for
    // trade 1, and S20 for trade 2: four calls for three shares. An answer with no trades still
    // makes one call, with empty fields.
    const std::vector<Case> cases = {
        {{2, 0, 1}, {"S00", "S01", "", "S20"}},
        {{0, 2}, {"", "S10", "S11"}},
        {{}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shares.size());
        const std::string frame = Bytes(EtfTrades(c.shares));
        const auto calls = WalkTrades<EtfTradeView>(frame);
        // This has to be an ASSERT, because the loop below uses one index for both lists and would
        // run past the shorter one.
        ASSERT_EQ(calls.size(), c.exec_ids.size());
        for (size_t k = 0; k < calls.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(calls[k].exec_id, c.exec_ids[k]);
            // An empty expected id marks the call for a trade without shares. The security must
            // then be empty and the market 0; the trade's own 510050 and 101 must not show
            // through.
            const bool share = !c.exec_ids[k].empty();
            EXPECT_EQ(calls[k].security_id, share ? "600000" : "");
            EXPECT_EQ(calls[k].market_id, share ? 102 : 0);
            // The flag belongs to the last call, not to each call of the last trade: for {0, 2}
            // both S10 and S11 lie in the final trade, and S11 alone is flagged.
            EXPECT_EQ(calls[k].last, k + 1 == calls.size());
        }
    }
}

// The ETF form reads the other fields from the trade and leaves the ones it lacks empty.
TEST(CashTradeOrderQueryResult, EtfFormFields) {
    auto m = EtfTrades({1});
    // The helper set 0 and 1 here. With 7 and 8 the trade is still final, since 7 is 8 less one,
    // but the fallback now gives a number that differs from the record's own index 0.
    m.SetLastIndex(7);
    m.SetTotalNum(8);
    vob::VobEFTTradeOrderArray_v8::SetIndex(m, 0, 0);
    vob::VobEFTTradeOrderArray_v8::SetEtfReportComponentNum(m, 0, 3);
    const std::string frame = Bytes(m);
    msg::ResponseOnStack<ZORRspCashTradeOrderQueryResultMsgImpl, EtfTradeView> result(
        frame.data(), static_cast<uint32_t>(frame.size()));
    const ZORRspCashTradeOrderQueryResultMsg& t = result.impl;
    msg::WalkResult(result.view, 0, [&](bool last) {
        EXPECT_TRUE(last);
        // Price, quantity and amount come from the share: 105000 gives 10.5, 100 gives 1.0 where
        // the trade's 99900 would give 999.0, and 3 gives 0.0003. EXPECT_EQ compares doubles
        // exactly; a single division of the wire integer by its scale yields the same double as
        // the literal, while multiplying by 0.0001 could differ in the last bit.
        EXPECT_EQ(t.GetLastPx(), 10.5);
        EXPECT_EQ(t.GetLastQty(), 1.0);
        EXPECT_EQ(t.GetTotalValueTraded(), 0.0003);
        EXPECT_EQ(t.GetFee(), 0.0005);  // the trade's
        EXPECT_EQ(t.GetEtfTradeReportType(), 2);
        EXPECT_EQ(t.GetEtfReportComponentNum(), 3);
        // From here to the reject text come the fields the ETF form lacks. They must read as zero,
        // false or an empty string, and the text must be a real empty string because EXPECT_STREQ
        // tells that from null.
        EXPECT_EQ(t.GetBatchClOrdNo(), 0u);
        EXPECT_EQ(t.GetOrdStatus(), 0);
        EXPECT_FALSE(t.GetCancelFlag());
        EXPECT_EQ(t.GetRejectReasonCode(), 0);
        EXPECT_STREQ(t.GetOrdRejReason(), "");
        EXPECT_EQ(t.GetIndex(), 7);  // index 0 on the final record: last_index
        EXPECT_STREQ(t.GetCustId(), "C1");
    });
}

// The plain form carries cancel_flag and the reject fields too, but does not read them; the
// enhanced form does, with the exchange's text and no text of its own when there is none.
TEST(CashTradeOrderQueryResult, PlainAndEnhancedForms) {
    vob::VobMsgExtQueryResultTradeOrder_v8 plain;
    vob::VobMsgExtQueryResultTradeOrderEnhanceEx_v8 enhanced;
    // Both forms are filled by the same helper, so any difference in what they report comes from
    // the form and not from the data.
    AddPlainTrade(plain, 0, 101);
    AddPlainTrade(enhanced, 0, 101);
    // The second enhanced record differs from the first in its market and exec id, which isolates
    // the effect of the market on the reject text.
    AddPlainTrade(enhanced, 1, 103);
    const std::string plain_frame = Bytes(plain);
    msg::ResponseOnStack<ZORRspCashTradeOrderQueryResultMsgImpl, PlainTradeView> p(
        plain_frame.data(), static_cast<uint32_t>(plain_frame.size()));
    // The tag is the message type, the same number that a frame carries in its first four bytes.
    EXPECT_EQ(p.view.GetTag(), 3100003u);
    p.view.Next();
    EXPECT_STREQ(p.impl.GetExecId(), "E0");
    // The wire holds cancel flag 2, reject code 100 and text "202" here, yet the plain form
    // reports none of them; its batch number and order status, further down, are read.
    EXPECT_FALSE(p.impl.GetCancelFlag());
    EXPECT_EQ(p.impl.GetRejectReasonCode(), 0);
    EXPECT_STREQ(p.impl.GetOrdRejReason(), "");
    EXPECT_EQ(p.impl.GetEtfTradeReportType(), 0);
    EXPECT_EQ(p.impl.GetBatchClOrdNo(), 9u);
    EXPECT_EQ(p.impl.GetOrdStatus(), 2);

    const std::string enhanced_frame = Bytes(enhanced);
    msg::ResponseOnStack<ZORRspCashTradeOrderQueryResultMsgImpl, EnhancedTradeView> e(
        enhanced_frame.data(), static_cast<uint32_t>(enhanced_frame.size()));
    EXPECT_EQ(e.view.GetTag(), 3100052u);
    EXPECT_EQ(e.impl.GetRejectReasonCode(), 0);  // before the first record: nothing to describe
    EXPECT_STREQ(e.impl.GetOrdRejReason(), "");
    e.view.Next();
    EXPECT_TRUE(e.impl.GetCancelFlag());
    // The wire's 100 is reported as 300100 in both markets. The code is thus independent of
    // whether a text for it can be found.
    EXPECT_EQ(e.impl.GetRejectReasonCode(), 300100);
    EXPECT_STREQ(e.impl.GetOrdRejReason(), "交易所拒绝，错误代码：202-无效操作员代码");
    e.view.Next();
    EXPECT_EQ(e.impl.GetRejectReasonCode(), 300100);
    // The order result would name the code in a general sentence for this market; the trade result
    // gives an empty text, so the two must not share that fallback.
    EXPECT_STREQ(e.impl.GetOrdRejReason(), "");  // Hong Kong: no table, no fallback
}

TEST(CashTradeOrderQueryResult, PrintForms) {
    vob::VobMsgExtQueryResultTradeOrderEnhanceEx_v8 enhanced;
    enhanced.SetCustId("C1", 2);
    enhanced.SetFundAccountId("F1", 2);
    enhanced.SetLastIndex(0);
    enhanced.SetTotalNum(1);
    // This call appends record 0, so it must come before the setters below that address it.
    AddPlainTrade(enhanced, 0, 101);
    enhanced.SetBusinessType(0, 1);
    enhanced.SetSecurityId(0, "600000", 6);
    enhanced.SetSide(0, '1');
    enhanced.SetExecType(0, 'F');
    enhanced.SetLastPx(0, 105000);
    enhanced.SetTotalValueTraded(0, 1296225);
    enhanced.SetCurrency(0, "CNY", 3);
    enhanced.SetIndex(0, 0);
    const std::string frame = Bytes(enhanced);
    msg::ResponseOnStack<ZORRspCashTradeOrderQueryResultMsgImpl, EnhancedTradeView> e(
        frame.data(), static_cast<uint32_t>(frame.size()));
    e.view.Next();
    // IsFinal decides from the page head: last_index 0 is total_num 1 less one, so record 0 is
    // final though no count was asked for.
    EXPECT_TRUE(e.view.IsFinal(0));
    // Characters that were never set print as a space, as ord_type does, and unset texts print as
    // nothing. The cancel flag prints as 1 although the wire holds 2, because the form prints the
    // getter's bool.
    EXPECT_EQ(std::string(e.view.ToString()),
              "ZORRspCashTradeOrderQueryResultMsg: <business_type=1|security_id=600000|"
              "security_symbol=|market_id=101|account_id=|side=1|ord_type= |exec_type=F|"
              "exec_id=E0|cl_ord_no=0|order_id=|cl_ord_id=|transact_time=0|last_px=10.5000|"
              "last_qty=123.45|total_value_traded=129.6225|fee=0.0000|currency=CNY|"
              "security_type=0|etf_trade_report_type=0|fund_account_id=F1|cust_id=C1|"
              "batch_cl_ord_no=9|cancel_flag=1|reject_reason_code=300100|"
              "ord_rej_reason=交易所拒绝，错误代码：202-无效操作员代码|index=0|ord_status=2|"
              "etf_report_component_num=0|>");

    const std::string etf = Bytes(EtfTrades({1}));
    msg::ResponseOnStack<ZORRspCashTradeOrderQueryResultMsgImpl, EtfTradeView> t(
        etf.data(), static_cast<uint32_t>(etf.size()));
    // One step of the ETF view lands on trade 0 and its share 0, not on the trade alone, which is
    // why the share's S00 is printed.
    t.view.Next();
    // One line mixes three levels: cust_id from the head, fee from the trade, and security,
    // market, exec id, price and quantity from the share. The keys are the same as for the
    // enhanced form, and those the ETF form cannot fill stay in place with empty values.
    EXPECT_EQ(std::string(t.view.ToString()),
              "ZORRspCashTradeOrderQueryResultMsg: <business_type=0|security_id=600000|"
              "security_symbol=|market_id=102|account_id=|side= |ord_type= |exec_type= |"
              "exec_id=S00|cl_ord_no=0|order_id=|cl_ord_id=|transact_time=0|last_px=10.5000|"
              "last_qty=1.00|total_value_traded=0.0003|fee=0.0005|currency=|security_type=0|"
              "etf_trade_report_type=2|fund_account_id=|cust_id=C1|batch_cl_ord_no=0|"
              "cancel_flag=0|reject_reason_code=0|ord_rej_reason=|index=0|ord_status=0|"
              "etf_report_component_num=0|>");
}

// NewMessage starts with no form; Deserialize builds the form its frame names, switches to
// another one, reloads the same one, and refuses anything else without a change.
TEST(CashTradeOrderQueryResult, DeserializeSwitchesForms) {
    vob::VobMsgExtQueryResultTradeOrder_v8 plain;
    AddPlainTrade(plain, 0, 101);
    vob::VobMsgExtQueryResultTradeOrderEnhanceEx_v8 enhanced;
    AddPlainTrade(enhanced, 0, 101);
    AddPlainTrade(enhanced, 1, 102);
    const std::string plain_frame = Bytes(plain);
    const std::string enhanced_frame = Bytes(enhanced);
    const std::string etf_frame = Bytes(EtfTrades({2}));
    // This is a well-formed plain frame with nothing but its type changed, so a refusal can be
    // blamed on the type alone.
    std::string unknown = plain_frame;
    vob::StoreBE<uint32_t>(&unknown[0], 3100002);

    ZORRspCashTradeOrderQueryResultMsg* msg = ZORRspCashTradeOrderQueryResultMsg::NewMessage();
    // The cast gives access to `inner`, the object of the current form. The test goes through
    // impl->inner each time and keeps no pointer to it, since loading another form changes what
    // stands there.
    auto* impl = static_cast<ZORRspCashTradeOrderQueryResultMsgImpl*>(msg);
    // The returned message points into the string it is given, so the callers pass named strings
    // that live through the whole test.
    auto as = [](const std::string& s) {
        return ZORSerializedMsg{static_cast<uint32_t>(s.size()), s.data()};
    };
    // An object without a form serialises to a null pointer and size 0. Building a std::string
    // from null is not allowed, so the empty literal stands in for it.
    auto serialized = [&] {
        const ZORSerializedMsg b = msg->Serialize();
        return std::string(b.data == nullptr ? "" : b.data, b.size);
    };
    // Tag 0 stands for "no form yet". In that state the getters must still answer with empty
    // values, and a refused frame must not create a form.
    EXPECT_EQ(impl->inner->GetTag(), 0u);
    EXPECT_STREQ(msg->GetExecId(), "");
    EXPECT_EQ(msg->Serialize().size, 0u);
    EXPECT_EQ(msg->Serialize().data, nullptr);
    EXPECT_FALSE(msg->Deserialize(as(unknown)));
    EXPECT_EQ(impl->inner->GetTag(), 0u);

    ASSERT_TRUE(msg->Deserialize(as(plain_frame)));
    EXPECT_EQ(impl->inner->GetTag(), 3100003u);
    EXPECT_STREQ(msg->GetExecId(), "E0");
    EXPECT_FALSE(msg->GetCancelFlag());
    // Serialising gives back the whole frame byte for byte, including the cancel and reject fields
    // that this form does not report.
    EXPECT_EQ(serialized(), plain_frame);

    // The object holds a plain form at this point. The flag turning from false to true shows that
    // the new form's own reading rules are in use, not just its bytes.
    ASSERT_TRUE(msg->Deserialize(as(enhanced_frame)));
    EXPECT_EQ(impl->inner->GetTag(), 3100052u);
    EXPECT_TRUE(msg->GetCancelFlag());
    EXPECT_EQ(serialized(), enhanced_frame);

    // Refused, unchanged: an unknown type, a wrong length, a cut frame.
    const std::string longer = enhanced_frame + "x";
    // Each entry breaks one rule: a type that is not a trade order, one byte more than the frame's
    // length field accounts for, 19 bytes where a frame needs at least 20, no data, and a plain
    // frame short of one byte. The last one names a different known form, so it would catch code
    // that switches forms before checking the length.
    for (const ZORSerializedMsg& bad :
         {as(unknown), ZORSerializedMsg{static_cast<uint32_t>(longer.size()), longer.data()},
          ZORSerializedMsg{19, enhanced_frame.data()}, ZORSerializedMsg{0, nullptr},
          ZORSerializedMsg{static_cast<uint32_t>(plain_frame.size() - 1), plain_frame.data()}}) {
        EXPECT_FALSE(msg->Deserialize(bad));
        EXPECT_EQ(impl->inner->GetTag(), 3100052u);
        // Comparing the bytes as well as the tag catches a refused load that kept the form but had
        // already overwritten its content.
        EXPECT_EQ(serialized(), enhanced_frame);
    }

    ASSERT_TRUE(msg->Deserialize(as(etf_frame)));
    EXPECT_EQ(impl->inner->GetTag(), 3100037u);
    EXPECT_STREQ(msg->GetExecId(), "S00");  // cursors at (0, 0)
    EXPECT_EQ(msg->GetMarketId(), 102);
    // The same form is loaded twice in a row, which covers the path where no switch is needed.
    ASSERT_TRUE(msg->Deserialize(as(etf_frame)));  // the same form reloads
    EXPECT_EQ(serialized(), etf_frame);
    ZORRspCashTradeOrderQueryResultMsg::DeleteMessage(msg);
    // Deleting null is allowed and does nothing, as with delete itself.
    ZORRspCashTradeOrderQueryResultMsg::DeleteMessage(nullptr);
}

// What a callback serialises is its own trade (and share); a NewMessage object reads it back.
TEST(CashTradeOrderQueryResult, ByteFormKeepsTheCallbacksShare) {
    // Two shares and one trade without any give three callbacks: S00, S01 and one with an empty
    // exec id.
    const std::string frame = Bytes(EtfTrades({2, 0}));
    const auto calls = WalkTrades<EtfTradeView>(frame);
    ASSERT_EQ(calls.size(), 3u);
    // One object takes all the calls in turn, so anything left from an earlier one would show: the
    // third call expects an empty exec id right after S01.
    ZORRspCashTradeOrderQueryResultMsg* copy = ZORRspCashTradeOrderQueryResultMsg::NewMessage();
    for (const TradeCall& call : calls) {
        SCOPED_TRACE(call.exec_id);
        ASSERT_TRUE(
            copy->Deserialize({static_cast<uint32_t>(call.bytes.size()), call.bytes.data()}));
        // A reader with no walk behind it must come to the same share. For S01 that means the
        // serialised bytes lead to the second share with its quantity 2.00, and not back to S00.
        EXPECT_STREQ(copy->GetExecId(), call.exec_id.c_str());
        EXPECT_EQ(copy->GetLastQty(), call.last_qty);
        const ZORSerializedMsg again = copy->Serialize();
        // Loading and serialising again changes nothing, so a message can be handed on any number
        // of times without losing its share.
        EXPECT_EQ(std::string(again.data, again.size), call.bytes);
    }
    ZORRspCashTradeOrderQueryResultMsg::DeleteMessage(copy);
}

// Whatever frame of a known type comes, reading, walking and printing stay inside its bytes.
TEST(CashTradeOrderQueryResult, DamagedFramesReadSafely) {
    // The seed is fixed, and the standard defines this generator's output exactly, so a failing
    // round can be repeated.
    std::mt19937 random(56);
    const uint32_t types[] = {3100003, 3100037, 3100052};
    ZORRspCashTradeOrderQueryResultMsg* msg = ZORRspCashTradeOrderQueryResultMsg::NewMessage();
    auto* impl = static_cast<ZORRspCashTradeOrderQueryResultMsgImpl*>(msg);
    for (int round = 0; round < 600; ++round) {
        // Sizes run from 20, a frame with an empty body, up to 619.
        const uint32_t size = 20 + random() % 600;
        std::string frame(size, '\0');
        // About one byte in four takes any value and the others lie between 0 and 2. Fully random
        // bytes would mostly give huge numbers that are turned down at the first range check; the
        // small ones let some reads get further into the frame.
        for (char& c : frame) c = static_cast<char>(random() % 4 == 0 ? random() : random() % 3);
        vob::StoreBE<uint32_t>(&frame[0], types[round % 3]);
        // The length field must agree with the size, the 20 bytes around the body not being
        // counted, or Deserialize would refuse the frame and the damaged body would never be read.
        vob::StoreBE<uint32_t>(&frame[12], size - 20);
        ASSERT_TRUE(msg->Deserialize({size, frame.data()}));
        // The results are dropped on purpose, since random bytes have no expected values. These
        // calls run before the walk, so they also cover the position that Deserialize leaves.
        msg->GetOrdRejReason();
        msg->GetIndex();
        msg->Serialize();
        // WalkResult and ToString are used on the concrete view, so the tag picks the cast. The
        // default branch can only be 3100052, the one type left in the list above.
        switch (impl->inner->GetTag()) {
            case 3100003:
                msg::WalkResult(*static_cast<PlainTradeView*>(impl->inner), 0, [&](bool) {
                    static_cast<PlainTradeView*>(impl->inner)->ToString();
                });
                break;
            case 3100037:
                msg::WalkResult(*static_cast<EtfTradeView*>(impl->inner), 0,
                                [&](bool) { static_cast<EtfTradeView*>(impl->inner)->ToString(); });
                break;
            default:
                msg::WalkResult(*static_cast<EnhancedTradeView*>(impl->inner), 0, [&](bool) {
                    static_cast<EnhancedTradeView*>(impl->inner)->ToString();
                });
        }
    }
    ZORRspCashTradeOrderQueryResultMsg::DeleteMessage(msg);
}

// ---- Order-flow result

TEST(CashOrderFlowQueryResult, TwoLevelWalkAndPrint) {
    vob::VobMsgExtQueryResultOrderFlow_v8 flow;
    flow.SetCustId("C1", 2);
    // Two details, none, and one: the middle record checks that an order-flow record without
    // details is still visited.
    const std::vector<uint32_t> details = {2, 0, 1};
    for (uint32_t i = 0; i < details.size(); ++i) {
        flow.AddOrderFlowArray();
        flow.SetAccountId(i, "A1", 2);
        flow.SetMarketId(i, static_cast<uint16_t>(101 + i));
        flow.SetOrderTotalCount(i, 12345);
        for (uint32_t j = 0; j < details[i]; ++j) {
            flow.AddParameterDetailArray(i);
            // The value encodes its position: record 0 gives 1 and 2, record 2 gives 21. A detail
            // read from the wrong record would therefore show in the list.
            flow.SetRiskControlIndicator(i, j, static_cast<uint16_t>(10 * i + j + 1));
            flow.SetCalculateDimension(i, j, 2);
            flow.SetWarnValue(i, j, 5000);
            flow.SetLimitValue(i, j, 20000);
            flow.SetLimitOperation(i, j, 3);
        }
    }
    const std::string frame = Bytes(flow);
    msg::ResponseOnStack<ZORRspCashOrderFlowQueryResultMsgImpl, FlowView> result(
        frame.data(), static_cast<uint32_t>(frame.size()));
    const ZORRspCashOrderFlowQueryResultMsg& m = result.impl;
    std::vector<std::pair<int32_t, int32_t>> visits;
    std::vector<uint16_t> indicators;
    std::vector<bool> flags;
    std::vector<std::string> prints;
    // The requested count of 7 matches neither the three records nor the four visits, so the flag
    // has to come from reaching the end of the data.
    msg::WalkResult(result.view, 7, [&](bool last) {
        visits.emplace_back(result.view.record_cursor(), result.view.sub_record_cursor());
        indicators.push_back(m.GetRiskControlIndicator());
        flags.push_back(last);
        prints.push_back(result.view.ToString());
        EXPECT_EQ(m.GetOrderTotalCount(), 1.2345);  // x 10000, not x 100
    });
    // Record 1 has no details and is visited once with its inner cursor at 0, the same pair a
    // first detail would have. The cursors alone do not tell whether a detail is there.
    EXPECT_EQ(visits, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {1, 0}, {2, 0}}));
    // The third value is 0 because record 1 has no detail to read; it must not repeat the 2 of the
    // visit before.
    EXPECT_EQ(indicators, (std::vector<uint16_t>{1, 2, 0, 21}));
    EXPECT_EQ(flags, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(prints[0],
              "ZORRspCashOrderFlowQueryResultMsg: <cust_id=C1|account_id=A1|market_id=101|"
              "order_total_count=1.2345|risk_control_indicator=1|calculate_dimension=2|"
              "warning_value=0.5000|limit_value=2.0000|limit_operation=3|>");
    // For the record without details the head and record fields are still filled, market 102 among
    // them, and the detail fields print as zeros with their usual decimals.
    EXPECT_EQ(prints[2],
              "ZORRspCashOrderFlowQueryResultMsg: <cust_id=C1|account_id=A1|market_id=102|"
              "order_total_count=1.2345|risk_control_indicator=0|calculate_dimension=0|"
              "warning_value=0.0000|limit_value=0.0000|limit_operation=0|>");

    // An answer without records: one callback, flagged, with the head only.
    vob::VobMsgExtQueryResultOrderFlow_v8 empty;
    empty.SetCustId("C2", 2);
    const std::string empty_frame = Bytes(empty);
    msg::ResponseOnStack<ZORRspCashOrderFlowQueryResultMsgImpl, FlowView> none(
        empty_frame.data(), static_cast<uint32_t>(empty_frame.size()));
    // The vector still holds the four flags of the first walk, and the check below compares the
    // whole of it.
    flags.clear();
    msg::WalkResult(none.view, 0, [&](bool last) {
        flags.push_back(last);
        EXPECT_STREQ(none.impl.GetCustId(), "C2");
        EXPECT_STREQ(none.impl.GetAccountId(), "");
    });
    EXPECT_EQ(flags, std::vector<bool>{true});
}

// ---- Share, security-information and trade-collect results

TEST(CashShareQueryResult, RealizedProfitIsScaledBy100AndPrintsWith4Decimals) {
    vob::VobMsgExtQueryResultShareEx_v8 page;
    page.SetCustId("C1", 2);
    page.SetFundAccountId("F1", 2);
    page.SetLastIndex(0);
    page.SetTotalNum(1);
    // The setters below take a position, so the record has to be there first. The two calls above
    // without a position write to the page head.
    page.AddShareArrayEx();
    page.SetSecurityId(0, "600000", 6);
    page.SetMarketId(0, 101);
    page.SetAccountId(0, "A1", 2);
    page.SetFundAccountId(0, "RECORD", 6);  // the message's is the one read
    page.SetBranchId(0, "B1", 2);
    page.SetInitQty(0, 10000);
    page.SetLeavesQty(0, 20000);
    page.SetAvailableQty(0, 5050);
    // Profit and realised profit get the same wire number to show their different scales: 12345
    // reads as 1.2345 here and as 123.45 for the realised one.
    page.SetProfitLoss(0, 12345);
    // The smallest negative step must keep its sign and its last decimal, giving -0.0001.
    page.SetMarketValue(0, -1);
    page.SetCostPrice(0, 105000);
    page.SetLastPrice(0, 106000);
    // One wire unit of a quantity is a hundredth, so this prints as 0.01 and shows that small
    // quantities are not rounded away.
    page.SetStockBuy(0, 1);
    page.SetStockSale(0, 0);
    page.SetSecurityType(0, 1);
    page.SetEtfRedemptionQty(0, 100);
    page.SetRealizeProfitLoss(0, 12345);
    page.SetExtraInfo(0, "X", 1);
    const std::string frame = Bytes(page);
    msg::ResponseOnStack<ZORRspCashShareQueryResultMsgImpl, ShareView> share(
        frame.data(), static_cast<uint32_t>(frame.size()));
    share.view.Next();
    EXPECT_EQ(share.impl.GetRealizeProfitLoss(), 123.45);
    EXPECT_EQ(share.impl.GetProfitLoss(), 1.2345);
    EXPECT_STREQ(share.impl.GetFundAccountId(), "F1");
    // The realised profit is read with the quantity scale but printed with the four decimals of an
    // amount, hence 123.4500. The scale and the number of decimals are separate choices for each
    // field.
    EXPECT_EQ(std::string(share.view.ToString()),
              "ZORRspCashShareQueryResultMsg: <security_id=600000|security_symbol=|market_id=101|"
              "account_id=A1|fund_account_id=F1|branch_id=B1|init_qty=100.00|leaves_qty=200.00|"
              "available_qty=50.50|profit_loss=1.2345|market_value=-0.0001|cost_price=10.5000|"
              "last_price=10.6000|stock_buy=0.01|stock_sale=0.00|security_type=1|cust_id=C1|"
              "etf_redemption_qty=1.00|realize_profit_loss=123.4500|extra_info=X|>");
}

TEST(CashSecurityInfoQueryResult, FlagsStatusAndPriceTick) {
    struct Case {
        int64_t price_tick;  // x 10000 on the wire
        std::string printed;
    };
    // Dividing by 10000 turns 100 into 0.0100 and 123456 into 12.3456. Zero and a negative tick
    // are there because they must print like any other number, with no special text.
    const std::vector<Case> cases = {
        {100, "0.0100"}, {0, "0.0000"}, {123456, "12.3456"}, {-100, "-0.0100"}};
    vob::VobMsgExtQueryResultSecurityInfo_v8 page;
    page.SetCustId("C1", 2);
    for (uint32_t i = 0; i < cases.size(); ++i) {
        page.AddSecurityInfoArray();
        page.SetPriceTick(i, cases[i].price_tick);
        // Day trading is true for the wire value 2 and false for 0, while the price limit below is
        // true for 1. The two flags are coded differently, so their conversions cannot be assumed
        // to match.
        page.SetDayTrading(i, static_cast<uint8_t>(i == 0 ? 2 : 0));
        page.SetHasPriceLimit(i, 1);
        page.SetSecurityStatus(i, 7);  // the status byte is not what is read
        // The top bit is set on purpose: the value must travel as an unsigned 64-bit number and
        // print as 9223372036854775809, where a signed path would give a negative one.
        page.SetSecurityStatusRights(i, 0x8000000000000001ULL);
        page.SetNoProfit(i, 'N');
    }
    const std::string frame = Bytes(page);
    msg::ResponseOnStack<ZORRspCashExtQueryResultSecurityInfoMsgImpl, SecurityView> info(
        frame.data(), static_cast<uint32_t>(frame.size()));
    const ZORRspCashExtQueryResultSecurityInfoMsg& m = info.impl;
    size_t i = 0;
    msg::WalkResult(info.view, 0, [&](bool) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.GetDayTrading(), i == 0);
        EXPECT_TRUE(m.GetHasPriceLimit());
        EXPECT_EQ(m.GetSecurityStatus(), 0x8000000000000001ULL);
        const std::string text = info.view.ToString();
        // The search includes the bar on either side and the field name, so 0.0100 cannot match
        // inside -0.0100 or a longer number. The full text is shown on failure.
        EXPECT_NE(text.find("|price_tick=" + cases[i].printed + "|"), std::string::npos) << text;
        ++i;
    });
    ASSERT_EQ(i, cases.size());

    // The whole form of the first record.
    msg::ResponseOnStack<ZORRspCashExtQueryResultSecurityInfoMsgImpl, SecurityView> first(
        frame.data(), static_cast<uint32_t>(frame.size()));
    // A second view is built because the first has already walked to the end of the page.
    first.view.Next();
    EXPECT_EQ(std::string(first.view.ToString()),
              "ZORRspCashExtQueryResultSecurityInfoMsg: <cust_id=C1|fund_account_id=|account_id=|"
              "market_id=0|security_id=|security_symbol=|security_type=0|prev_close_price=0.0000|"
              "price_upper_limit=0.0000|price_lower_limit=0.0000|price_tick=0.0100|"
              "buy_qty_lower_limit=0.00|sell_qty_lower_limit=0.00|day_trading=1|"
              "has_price_limit=1|security_status=9223372036854775809|buy_qty_unit=0.00|"
              "sell_qty_unit=0.00|market_buy_qty_unit=0.00|market_sell_qty_unit=0.00|"
              "market_buy_qty_upper_limit=0.00|market_buy_qty_lower_limit=0.00|"
              "market_sell_qty_upper_limit=0.00|market_sell_qty_lower_limit=0.00|"
              "buy_qty_upper_limit=0.00|sell_qty_upper_limit=0.00|no_profit=N|"
              "weighted_voting_rights= |is_registration= |is_vie= |>");
}

// The price tick prints rounded at the fourth decimal, half away from zero, and keeps the sign
// of a negative tick that rounds to 0.
TEST(CashSecurityInfoQueryResult, PriceTickPrintForm) {
    struct Case {
        double tick;
        const char* printed;
    };
    // Half a step at the fourth decimal rounds outward on both sides: 0.00005 gives 0.0001 and
    // -0.00005 gives -0.0001. The value -0.00004 rounds to zero but keeps its minus, while
    // negative zero itself prints without one, so the sign comes from comparing the value with
    // zero and not from its sign bit.
    const Case cases[] = {{0.01, "0.0100"},      {0.0, "0.0000"},     {-0.0, "0.0000"},
                          {-0.00004, "-0.0000"}, {0.00005, "0.0001"}, {-0.00005, "-0.0001"},
                          {12.3456, "12.3456"}};
    for (const Case& c : cases) {
        std::string out;
        // The form writes into `out`, which is declared inside the loop so that each case starts
        // from an empty text.
        msg::PrintForm form(out, "T");
        form.Fixed4("price_tick", c.tick);
        EXPECT_EQ(std::string(form.Finish()), std::string("T: <price_tick=") + c.printed + "|>")
            << c.tick;
    }
}

TEST(CashCollectQueryResult, OneAnswerTheLastRecordFlagged) {
    vob::VobExtQueryResultTradeCollect_v8 collect;
    collect.SetCustId("C1", 2);
    collect.SetFundAccountId("F1", 2);
    collect.SetAccountId("A1", 2);
    for (uint32_t i = 0; i < 2; ++i) {
        collect.AddTradeCollectArray();
        // The two records differ in security and market and agree in the amounts, so the print of
        // the second shows which record was read.
        collect.SetSecurityId(i, i == 0 ? "600000" : "000001", 6);
        collect.SetBuyAvgPrice(i, 105000);
        collect.SetBuyCumQty(i, 10000);
        collect.SetBuyTotalValueTraded(i, 1050000);
        collect.SetSellAvgPrice(i, 0);
        collect.SetSellCumQty(i, 0);
        collect.SetSellTotalValueTraded(i, 0);
        collect.SetTotalValueTraded(i, 1050000);
        collect.SetMarketId(i, static_cast<uint16_t>(101 + i));
        collect.SetCurrency(i, "CNY", 3);
        collect.SetSecurityType(i, 1);
    }
    const std::string frame = Bytes(collect);
    msg::ResponseOnStack<ZORRspCashCollectQueryResultMsgImpl, CollectView> result(
        frame.data(), static_cast<uint32_t>(frame.size()));
    static_assert(!CollectView::kFinal, "the trade collect's flag is IsLast");
    std::vector<bool> flags;
    std::vector<std::string> prints;
    // A count of 1 is passed on purpose. If it were used as for the order result, the first record
    // would be flagged; the expected flags show that the walk goes on and marks the second.
    msg::WalkResult(result.view, 1, [&](bool last) {
        flags.push_back(last);
        prints.push_back(result.view.ToString());
    });
    EXPECT_EQ(flags, (std::vector<bool>{false, true}));
    // The head's three ids print the same for each record, while 000001 and market 102 show that
    // the cursor has moved to the second one.
    EXPECT_EQ(prints[1],
              "ZORRspCashCollectQueryResultMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
              "buy_avg_price=10.5000|buy_cum_qty=100.00|buy_total_value_traded=105.0000|"
              "sell_avg_price=0.0000|sell_cum_qty=0.00|sell_total_value_traded=0.0000|"
              "total_value_traded=105.0000|security_id=000001|security_symbol=|market_id=102|"
              "currency=CNY|security_type=1|>");
}

#undef ZOR_CHECK_FORM

}  // namespace cash_list_results_test
}  // namespace zovuv_ori
}  // namespace zor
