// The fake gateway's answers to orders read back through the client's own classes.

#include "tests/gateway_sim/order_answers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/client/wire/wire_test_util.h"

namespace zor_test::gateway_sim {
namespace order_answers_test {

using namespace zor::vob;

// Wraps a frame that the caller keeps alive.
template <class M>
M Wrap(const std::string& frame) {
    // Reads the type and length words before anything else, so the frame needs at least its 16
    // header bytes. The 20 added to the body length stands for the header and the four trailing
    // bytes. A mismatch is recorded and the test goes on.
    EXPECT_EQ(LoadBE<uint32_t>(frame.data()), M::kMsgType);
    EXPECT_EQ(LoadBE<uint32_t>(frame.data() + 12) + 20, frame.size());
    return M(frame.data(), static_cast<uint32_t>(frame.size()));
}

// Leaves_qty equals order_qty, so the order starts out unfilled. Tests change their own copy, as
// the ETF case does with business_type.
OrderFacts Order() {
    OrderFacts o;
    o.partition = 3;
    o.index = 41;
    o.client_order_no = 9001;
    o.client_seq_id = 17;
    o.cust_id = "C0001";
    o.fund_account_id = "F0001";
    o.account_id = "A123456789";
    o.price = 123400;
    o.order_qty = 10000;
    o.leaves_qty = 10000;
    o.order_id = "GW-1";
    o.cl_ord_id = "CL-1";
    return o;
}

TEST(OrderAnswersTest, AcknowledgementCarriesWhatDispatchReads) {
    // The frame is kept in a named string because the wrapped message reads from it. A temporary
    // passed to Wrap would be gone before the first getter runs.
    const std::string accepted = OrderStatusAck(Order());
    auto ack = Wrap<VobMsgOrderStatusAck_v8>(accepted);
    EXPECT_EQ(ack.GetPartition(), 3);
    EXPECT_EQ(ack.GetIndex(), 41u);
    EXPECT_EQ(ack.GetClientOrderNo(), 9001);
    EXPECT_EQ(ack.GetClientSeqId(), 17);
    EXPECT_EQ(ack.GetCustId(), "C0001");
    // Neither this value nor the flag below is set in Order(); both come from OrderStatusAck when
    // it is called without AckFacts.
    EXPECT_EQ(ack.GetExecType(), '1');
    EXPECT_EQ(ack.GetSubMessageFlag(), 1);
    EXPECT_EQ(ack.GetRejectReasonCode(), 0);
    EXPECT_EQ(ack.GetOrigCliOrdNo(), 0);

    // A refused cancel: the reason code and its text travel together with the number of the order
    // that was to be cancelled, 8999.
    AckFacts rejected;
    rejected.reject_reason_code = 100;
    rejected.ord_rej_reason = "231";
    rejected.orig_cli_ord_no = 8999;
    const std::string refused = OrderStatusAck(Order(), rejected);
    auto cancel = Wrap<VobMsgOrderStatusAck_v8>(refused);
    EXPECT_EQ(cancel.GetRejectReasonCode(), 100);
    EXPECT_EQ(cancel.GetOrdRejReason(), "231");
    EXPECT_EQ(cancel.GetOrigCliOrdNo(), 8999);
}

TEST(OrderAnswersTest, ReportsCarryTheOrderTheFillAndTheirOwnTail) {
    FillFacts fill;
    fill.exec_id = "EX-1";
    fill.last_px = 123400;
    fill.last_qty = 5000;
    fill.total_value_traded = 61700000;
    // The callable fills fields that belong to this report class alone, which the order and fill
    // facts do not cover.
    const std::string cash = ExecutionReport<VobMsgCashAuctionTradeER_v8>(
        Order(), fill, [](VobMsgCashAuctionTradeER_v8& m) { m.SetCashMargin('1'); });
    auto report = Wrap<VobMsgCashAuctionTradeER_v8>(cash);
    EXPECT_EQ(report.GetClientSeqId(), 17);
    EXPECT_EQ(report.GetExecType(), 'F');
    EXPECT_EQ(report.GetExecId(), "EX-1");
    EXPECT_EQ(report.GetLastQty(), 5000);
    EXPECT_EQ(report.GetTotalValueTraded(), 61700000);
    EXPECT_EQ(report.GetCashMargin(), '1');
    EXPECT_EQ(report.GetOrderId(), "GW-1");

    // Set after the cash frame was built, so it shows up just in the frames made from here on.
    fill.orig_cl_ord_no = 8999;
    const std::string repo_frame = ExecutionReport<VobMsgRepoAuctionTradeER_v8>(
        Order(), fill, [](VobMsgRepoAuctionTradeER_v8& m) { m.SetMaturityDate(20250101); });
    auto repo = Wrap<VobMsgRepoAuctionTradeER_v8>(repo_frame);
    EXPECT_EQ(repo.GetMaturityDate(), 20250101);
    EXPECT_EQ(repo.GetOrigClOrdNo(), 8999);
    // No callable is passed, so cash_margin keeps its blank default while the shared
    // orig_cl_ord_no is still filled in.
    const std::string credit_frame = ExecutionReport<VobMsgCreditTradeER_v8>(Order(), fill);
    auto credit = Wrap<VobMsgCreditTradeER_v8>(credit_frame);
    EXPECT_EQ(credit.GetOrigClOrdNo(), 8999);
    EXPECT_EQ(credit.GetCashMargin(), ' ');

    OrderFacts etf_order = Order();
    etf_order.business_type = 12;
    const std::string etf =
        EtfRedemptionReport(etf_order, fill,
                            {{"000001", 102, 100, 1230000, 123000, 1, "EX-1a", "A0001", 'F'},
                             {"600000", 101, 200, 2460000, 123000, 1, "EX-1b", "A0002", 'F'}});
    auto units = Wrap<VobMsgETFRedemptionTradeER_v8>(etf);
    // The present count comes from the records reached in the body, whereas the component number
    // is a separate tail field. Both have to agree with the two units passed in.
    EXPECT_EQ(units.GetConstituentStockUnitPresentCount(), 2u);
    EXPECT_EQ(units.GetEtfReportComponentNum(), 2);
    // Reading the second record shows that the first one's length leads to the right place.
    EXPECT_EQ(units.GetSecurityId(1), "600000");
    EXPECT_EQ(units.GetAmt(1), 2460000);
    EXPECT_EQ(units.GetOrigClOrdNo(), 8999);
}

}  // namespace order_answers_test
}  // namespace zor_test::gateway_sim
