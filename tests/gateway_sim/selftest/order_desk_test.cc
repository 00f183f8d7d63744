// The order desk: each order type answered by its acknowledgement and its family's fill (status
// filled or partly filled), cancels accepted while quantity is left and refused after, every
// transfer answered by its own answer, the received types named, and the numbering file that
// holds each number it gives.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "client/wire/codec.h"
#include "client/wire/framing.h"
#include "client/wire/orders/cancel_order.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/credit_orders.h"
#include "client/wire/orders/etf_redemption_order.h"
#include "client/wire/orders/execution_report_messages.h"
#include "client/wire/orders/issue_orders.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "client/wire/transfers/ext_fund_transfer_messages.h"
#include "client/wire/transfers/ext_repay_messages.h"
#include "client/wire/transfers/ext_share_transfer_messages.h"
#include "client/wire/transfers/te_crdbuy_amount_messages.h"
#include "client/wire/transfers/te_credit_amount_messages.h"
#include "client/wire/transfers/te_fund_messages.h"
#include "tests/gateway_sim/order_desk.h"
#include "tests/gateway_sim/type_names.h"
#include "tests/support/temp_dir.h"

namespace zor_test::gateway_sim {
namespace order_desk_test {

namespace vob = zor::vob;

// Cuts the frame with the client's own framing code, so the simulator's answers are read as the
// client would read them.
uint32_t TypeOf(const std::string& frame) {
    return vob::CutFrame(frame.data(), frame.size()).msg_type;
}

// An order of class M for `qty` shares (scaled by 100) at 10.5000.
template <class M>
std::string Order(int64_t seq, int64_t qty) {
    M m;
    m.SetClientSeqId(seq);
    m.SetBusinessType(1);
    m.SetCustId("C001", 4);
    m.SetAccountId("A0001", 5);
    m.SetSecurityId("600000", 6);
    m.SetMarketId(101);
    m.SetSide('1');
    // Prices are scaled by 10000: 10.5 becomes 105000. Quantities are scaled by 100, so a qty of
    // 20000 is 200 shares.
    m.SetPrice(105000);
    m.SetOrderQty(qty);
    return std::string(m.Data(), m.Size());
}

// orig is the order number the desk gave in its acknowledgement, not the client_seq_id of the
// order.
std::string Cancel(int64_t seq, int64_t orig) {
    vob::VobMsgCancelOrder_v8 m;
    m.SetClientSeqId(seq);
    m.SetCustId("C001", 4);
    m.SetOrigCliOrdNo(orig);
    return std::string(m.Data(), m.Size());
}

vob::VobMsgOrderStatusAck_v8 Ack(const std::string& frame) {
    return vob::VobMsgOrderStatusAck_v8(frame.data(), static_cast<uint32_t>(frame.size()));
}

// Every report shares the head and the fill's leading fields, so one class reads them all.
vob::VobMsgCashAuctionTradeER_v8 Report(const std::string& frame) {
    return vob::VobMsgCashAuctionTradeER_v8(frame.data(), static_cast<uint32_t>(frame.size()));
}

// Finds the responder by the frame's type; at() throws when there is none, which fails the test.
// The desk remembers orders between calls, so an order and its cancel must go through the same
// Script.
std::vector<std::string> Answer(Script& s, const std::string& frame) {
    return s.responders.at(TypeOf(frame))(frame);
}

TEST(OrderDesk, EachOrderIsAcknowledgedThenFilledWithTheStatusOfItsFill) {
    struct Case {
        const char* name;
        std::string order;
        int fill_percent;
        uint32_t report_type;  // 0: the acknowledgement alone
        uint8_t status;
        int64_t cum_qty;
        bool confirm = false;  // the exchange's confirmation follows the acknowledgement
    };
    // A whole fill has status 2 and a partial one 1: 50 percent of 20000 is 10000 with status 1.
    // Issue orders get no fill report even at 100 percent, so their report type is 0.
    const std::vector<Case> cases = {
        {"auction, whole", Order<vob::VobMsgCashAuctionOrder_v8>(11, 20000), 100, 2001015, 2,
         20000},
        {"auction, half", Order<vob::VobMsgCashAuctionOrder_v8>(12, 20000), 50, 2001015, 1, 10000},
        {"auction, none", Order<vob::VobMsgCashAuctionOrder_v8>(13, 20000), 0, 0, 0, 0},
        {"margin trade", Order<vob::VobMsgCreditOrder_v8>(14, 30000), 100, 2099015, 2, 30000},
        {"margin repayment", Order<vob::VobMsgMarginRepayOrder_v8>(15, 30000), 50, 2101015, 1,
         15000},
        {"ETF", Order<vob::VobMsgETFRedemptionOrder_v8>(16, 90000), 100, 2012015, 2, 90000},
        {"issue", Order<vob::VobMsgIssueOrder_v8>(17, 10000), 100, 0, 0, 0},
        {"auction, half, confirmed", Order<vob::VobMsgCashAuctionOrder_v8>(18, 20000), 50, 2001015,
         1, 10000, true},
        {"issue, confirmed", Order<vob::VobMsgIssueOrder_v8>(19, 10000), 100, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desk for each case starts its numbering again, which is why every case expects
        // order number 100001.
        Script s;
        DeskRules rules;
        rules.fill_percent = c.fill_percent;
        rules.confirm_orders = c.confirm;
        InstallOrderDesk(s, rules);
        const std::vector<std::string> out = Answer(s, c.order);
        // One acknowledgement, plus a confirmation if asked for, plus a fill if the case has one:
        // "auction, half, confirmed" gives 3 and "issue, confirmed" gives 2.
        ASSERT_EQ(out.size(), 1u + (c.confirm ? 1u : 0u) + (c.report_type == 0 ? 0u : 1u));
        const auto ack = Ack(out[0]);
        EXPECT_EQ(TypeOf(out[0]), 2900001u);
        EXPECT_EQ(ack.GetExecType(), '1');
        EXPECT_EQ(ack.GetOrderStatus(), 0);
        EXPECT_EQ(ack.GetRejectReasonCode(), 0);
        // Every order shares the head, client_seq_id included.
        const int64_t seq =
            vob::VobMsgCancelOrder_v8(c.order.data(), static_cast<uint32_t>(c.order.size()))
                .GetClientSeqId();
        // The cases number their orders from 11, so a field misread as 0 fails here instead of
        // matching another 0 below.
        EXPECT_GE(seq, 11);
        EXPECT_EQ(ack.GetClientSeqId(), seq);
        EXPECT_EQ(ack.GetClientOrderNo(), 100001);
        if (c.confirm) {
            // A state change of the order (exec_type not '1'): the client delivers it as a
            // return only.
            const auto confirmed = Ack(out[1]);
            EXPECT_EQ(TypeOf(out[1]), 2900001u);
            EXPECT_EQ(confirmed.GetExecType(), '0');
            EXPECT_EQ(confirmed.GetOrderStatus(), 0);
            EXPECT_EQ(confirmed.GetOrigCliOrdNo(), 0);
            EXPECT_EQ(confirmed.GetClientOrderNo(), 100001);
            EXPECT_EQ(confirmed.GetClientSeqId(), seq);
            EXPECT_GT(confirmed.GetIndex(), ack.GetIndex());
        }
        // Without a fill, out.back() is the acknowledgement or the confirmation and must not be
        // read as a report.
        if (c.report_type == 0) continue;
        EXPECT_EQ(TypeOf(out.back()), c.report_type);
        const auto fill = Report(out.back());
        EXPECT_EQ(fill.GetExecType(), 'F');
        EXPECT_EQ(fill.GetOrderStatus(), c.status);
        EXPECT_EQ(fill.GetClientOrderNo(), 100001);
        // The whole filled quantity comes in one report, so the last and the cumulative quantity
        // agree. For the margin repayment both are 15000, and 30000 - 15000 leaves 15000.
        EXPECT_EQ(fill.GetLastQty(), c.cum_qty);
        EXPECT_EQ(fill.GetCumQty(), c.cum_qty);
        EXPECT_EQ(fill.GetLeavesQty(), fill.GetOrderQty() - c.cum_qty);
        EXPECT_EQ(fill.GetLastPx(), 105000);
        EXPECT_GT(fill.GetIndex(), ack.GetIndex());
    }
}

TEST(OrderDesk, ACancelIsAcceptedWhileQuantityIsLeftAndRefusedAfter) {
    Script s;
    DeskRules rules;
    rules.fill_percent = 50;
    InstallOrderDesk(s, rules);
    ASSERT_EQ(Answer(s, Order<vob::VobMsgCashAuctionOrder_v8>(1, 20000)).size(), 2u);  // 100001

    // Half filled: the cancel waits, then the order is reported partly cancelled.
    std::vector<std::string> out = Answer(s, Cancel(2, 100001));
    ASSERT_EQ(out.size(), 2u);
    const auto ack = Ack(out[0]);
    EXPECT_EQ(ack.GetExecType(), '1');
    // 12 is the waiting status of a partly filled order; one with no fill waits with 11, as the
    // last part of this test shows. The reports that follow end in 5 and 4.
    EXPECT_EQ(ack.GetOrderStatus(), 12);
    EXPECT_EQ(ack.GetRejectReasonCode(), 0);
    EXPECT_EQ(ack.GetOrigCliOrdNo(), 100001);
    // A cancel takes a number of its own from the same sequence as orders, so it gets 100002 and
    // names the order through OrigCliOrdNo.
    EXPECT_EQ(ack.GetClientOrderNo(), 100002);
    EXPECT_EQ(ack.GetClientSeqId(), 2);
    // The cancel is reported in the message type of the order's own family, told from a fill by
    // exec_type '4' in place of 'F'.
    EXPECT_EQ(TypeOf(out[1]), 2001015u);
    const auto report = Report(out[1]);
    EXPECT_EQ(report.GetExecType(), '4');
    EXPECT_EQ(report.GetOrderStatus(), 5);
    EXPECT_EQ(report.GetOrigClOrdNo(), 100001);
    EXPECT_EQ(report.GetClientOrderNo(), 100002);
    EXPECT_EQ(report.GetCumQty(), 10000);
    // 10000 of the 20000 were never filled, but the cancel closes them, so nothing is left while
    // the cumulative quantity stays at 10000.
    EXPECT_EQ(report.GetLeavesQty(), 0);

    // Nothing left: refused, and so is a cancel of an order never taken.
    struct Refusal {
        int64_t orig;
        uint16_t code;
        uint8_t status;
    };
    // The first refusal relies on the cancel above having closed 100001, and it repeats that
    // order's status, 5. Number 777 was never given out, so there is no status to repeat and 0 is
    // sent.
    for (const Refusal& r : {Refusal{100001, kNothingToCancel, 5}, Refusal{777, kNoSuchOrder, 0}}) {
        SCOPED_TRACE(r.orig);
        out = Answer(s, Cancel(3, r.orig));
        ASSERT_EQ(out.size(), 1u);
        const auto refused = Ack(out[0]);
        EXPECT_EQ(refused.GetExecType(), '1');
        EXPECT_EQ(refused.GetRejectReasonCode(), r.code);
        EXPECT_EQ(refused.GetOrderStatus(), r.status);
        EXPECT_EQ(refused.GetOrigCliOrdNo(), r.orig);
        EXPECT_EQ(refused.GetBusinessType(), 1);
        EXPECT_EQ(refused.GetClientSeqId(), 3);
    }

    // Filled whole, then cancelled: refused; never filled: cancelled whole.
    Script whole;
    // The default rules fill an order whole, so the cancel finds no open quantity and the order
    // keeps status 2.
    InstallOrderDesk(whole);
    Answer(whole, Order<vob::VobMsgCashAuctionOrder_v8>(1, 20000));
    out = Answer(whole, Cancel(2, 100001));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Ack(out[0]).GetRejectReasonCode(), kNothingToCancel);
    EXPECT_EQ(Ack(out[0]).GetOrderStatus(), 2);
    Script none;
    // Only the fill percentage changes from the rules used above. This desk is new, so its first
    // order is 100001 again.
    rules.fill_percent = 0;
    InstallOrderDesk(none, rules);
    Answer(none, Order<vob::VobMsgCashAuctionOrder_v8>(1, 20000));
    out = Answer(none, Cancel(2, 100001));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(Ack(out[0]).GetOrderStatus(), 11);
    EXPECT_EQ(Report(out[1]).GetOrderStatus(), 4);
    EXPECT_EQ(Report(out[1]).GetLeavesQty(), 0);
}

// Sets just the client_seq_id, a field the request classes used here share. The test tells the
// answers apart by type, not by content.
template <class Request>
std::string Transfer(int64_t seq) {
    Request m;
    m.SetClientSeqId(seq);
    return std::string(m.Data(), m.Size());
}

TEST(OrderDesk, EveryTransferGetsItsAnswer) {
    Script s;
    InstallOrderDesk(s);
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {Transfer<vob::VobExternalInsTETransFundReq_v8>(1), 8100002},
        {Transfer<vob::VobMsgExtFundTransfer_v8>(2), 8000010},
        {Transfer<vob::VobMsgCashBankSecuritiesFundTransfer_v8>(3), 8000045},
        {Transfer<vob::VobMsgExtRepay_v8>(4), 8000107},
        {Transfer<vob::VobMsgExternalShareTransfer_v8>(5), 8000021},
        {Transfer<vob::VobExternalInsTETransCreditAmountReq_v8>(6), 8000033},
        {Transfer<vob::VobExternalInsTETransCrdbuyAmountReq_v8>(7), 8000035},
    };
    for (const auto& [request, answer] : cases) {
        SCOPED_TRACE(answer);
        const std::vector<std::string> out = Answer(s, request);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(TypeOf(out[0]), answer);
    }
}

TEST(OrderDesk, ReceivedTypesAreCountedByName) {
    // Groups come in rising order of type number, not in order of arrival: 0, 3, 4242, 1001001,
    // 19000001. A type without a name is printed as its number.
    EXPECT_EQ(CountByName({1001001, 3, 0, 1001001, 19000001, 4242}),
              "Heartbeat x1, VobMsgLogin x1, type 4242 x1, VobMsgCashAuctionOrder_v8 x2, "
              "VobMsgCancelOrder_v8 x1");
}

// The numbering file's text for `next`: right-aligned in its width, then a newline.
std::string Kept(int64_t next) {
    // The digits must fit the width, since the subtraction is unsigned. The longest number tested,
    // INT64_MAX, has 19.
    const std::string digits = std::to_string(next);
    return std::string(NumberingFile::kNumberingWidth - digits.size(), ' ') + digits + "\n";
}

// Writing into a file keeps its inode, while putting a new file in its place changes it. That is
// how the test tells the two ways of storing apart. A failed stat gives 0.
ino_t Inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Most numbers change only the last eight digits, which are stored where they are; the others
// make the file anew, and the numbers after them are stored in the new file.
TEST(NumberingFile, HoldsEveryNumberGivenAcrossTheRareChangesOfItsLeadingDigits) {
    TempDir tmp;
    const std::string path = tmp.File("numbering");
    // From 99999998 the second step reaches 100000000 and from 199999998 it reaches 200000000, so
    // both change the leading digits. From 1 none of the steps does. The last start ends exactly
    // at INT64_MAX without overflowing.
    for (const int64_t first : {int64_t{1}, int64_t{99999998}, int64_t{199999998},
                                int64_t{9999999999999998}, INT64_MAX - 3}) {
        SCOPED_TRACE(first);
        // All starts share one path, so Make has to replace the number an earlier round left
        // there.
        const std::unique_ptr<NumberingFile> file = NumberingFile::Make(path, first);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ReadFile(path), Kept(first));
        for (int64_t step = 1; step <= 3; ++step) {
            const std::string before = Kept(first + step - 1);
            const ino_t inode = Inode(path);
            EXPECT_TRUE(file->Hold(first + step));
            const std::string now = Kept(first + step);
            EXPECT_EQ(ReadFile(path), now);
            // Everything before the last eight characters. Going from 99999999 to 100000000 turns
            // the last of these from a blank into a 1, so the file must be a new one.
            const size_t leading = NumberingFile::kNumberingWidth - 8;
            const bool leading_changed = before.compare(0, leading, now, 0, leading) != 0;
            EXPECT_EQ(Inode(path) != inode, leading_changed) << "made anew: " << now;
        }
        // The file written beside the real one must not be left behind.
        EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    }
    EXPECT_EQ(NumberingFile::Make(tmp.File("no/such/dir"), 1), nullptr);
}

// When the file cannot be made anew, the number is still kept, in the file as it is, and the
// desk tells it.
TEST(NumberingFile, ANumberTheFileCannotBeMadeAnewForIsKeptWhereItIs) {
    TempDir tmp;
    const std::string path = tmp.File("numbering");
    DeskRules rules;
    // Giving out 99999999 means the file must hold 100000000 next, which changes the leading
    // digits and calls for a new file.
    rules.first_order_no = 99999999;
    rules.numbering = NumberingFile::Make(path, rules.first_order_no);
    ASSERT_NE(rules.numbering, nullptr);
    // A directory under that name cannot be opened for writing as a file. Unlike taking away
    // permissions, this also works when the tests run as root.
    ASSERT_EQ(mkdir((path + ".part").c_str(), 0700), 0);  // what it writes beside the file
    Script s;
    InstallOrderDesk(s, rules);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Ack(Answer(s, Order<vob::VobMsgCashAuctionOrder_v8>(1, 100))[0]).GetClientOrderNo(),
              99999999);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("cannot write the order numbering to " + path), std::string::npos) << told;
    // The file holds the next number to give, not the last one given: 99999999 went to the order,
    // so 100000000 is kept.
    EXPECT_EQ(ReadFile(path), Kept(100000000));
    EXPECT_EQ(Ack(Answer(s, Cancel(2, 99999999))[0]).GetClientOrderNo(), 100000000);
    // From 100000000 to 100000001 only the last eight digits change, so the number is stored in
    // place although the directory still blocks a new file.
    EXPECT_EQ(ReadFile(path), Kept(100000001));
}

}  // namespace order_desk_test
}  // namespace zor_test::gateway_sim
