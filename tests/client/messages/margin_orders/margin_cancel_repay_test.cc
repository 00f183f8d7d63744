// The margin cancel and the external repayment request.
#include "client/messages/requests/margin_orders/margin_cancel_repay_requests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "client/wire/codec.h"
#include "tests/client/messages/made_request.h"
#include "tests/client/messages/message_test_util.h"
#include "tests/client/messages/row_check.h"

namespace zor {
namespace zovuv_ori {
namespace margin_cancel_repay_test {

using vob::LoadBE;
using zor_test::CheckSessionFields;
using zor_test::Hex;
using zor_test::Made;
using zor_test::Unhex;

using Cancel = ZORReqMarginCancelOrderMsgImpl;
using Repay = ZORReqMarginExtRepayMsg_VobMsgExtRepay_v8;

// Overwrites as many bytes as it is given, so the frame keeps its length as long as the patch ends
// inside it. The golden frames rely on this: a patch that changed the length would shift the
// offsets of the patches after it. An offset past the end throws std::out_of_range.
void Patch(std::string& frame, size_t offset, std::string_view bytes) {
    frame.replace(offset, bytes.size(), bytes);
}

template <class W>
std::string DefaultFrame() {
    // The expected frames start from the bytes of a default-built wire message, so a test patches
    // just the fields it cares about. The bytes are copied out because the message dies when the
    // function returns.
    W wire;
    return std::string(wire.Data(), wire.Size());
}

TEST(MarginCancelAndRepay, EveryAccessorReachesItsWireField) {
    ZOR_CHECK_ROWS_OF(ZORReqMarginCancelOrderMsg)
    {
        // ZOR_CHECK_ROWS_OF derives the implementation's name by adding Impl to the public class's
        // name. The repayment's implementation is not named that way, so the macro's body is
        // written out here, with the same two local names for the row check.
        Made<Repay> made;
        auto* rows_msg = made.msg;
        auto* rows_wire = made.wire();
        ZOR_CHECK_ROWS(ZOR_REQ_ROWS_ZORReqMarginExtRepayMsg_VobMsgExtRepay_v8)
    }
}

TEST(MarginCancelAndRepay, SessionFieldsReachTheWire) {
    // The two flags say that the class has a time field and an order way. With both true, a time
    // or order way that reads back as 0 or empty fails the test.
    CheckSessionFields<Cancel>("cancel", true, true);
    CheckSessionFields<Repay>("repayment", true, true);
}

TEST(MarginCancelAndRepay, FreshCancelCarriesMarketZeroAndIsAlwaysValid) {
    Made<Cancel> made;
    std::string want = DefaultFrame<vob::VobMsgCancelOrder_v8>();
    // The market is written into the expected frame explicitly, so the test holds whatever market
    // a default wire message carries.
    Patch(want, 25, Unhex("00 00"));
    EXPECT_EQ(Hex(made.Frame()), Hex(want));
    EXPECT_EQ(made.wire()->MsgType(), 19000001u);
    EXPECT_EQ(made.impl()->m_instance_id, -1);
    EXPECT_EQ(made.msg->GetMarketId(), 0);
    EXPECT_EQ(made.impl()->GetFastRecord(), nullptr);

    // -1 must come back unchanged through both the request and the wire: the original order number
    // is signed and is not range checked.
    made.msg->SetOrigCliOrdNo(-1);
    EXPECT_EQ(made.msg->GetOrigCliOrdNo(), -1);
    EXPECT_EQ(made.wire()->GetOrigCliOrdNo(), -1);
    // Together with the -1 above, the largest batch number and market show that extreme values in
    // these fields raise no flag and leave the bad-field text empty.
    made.msg->SetBatchClOrdNo(UINT64_MAX);
    made.msg->SetMarketId(UINT16_MAX);
    EXPECT_TRUE(made.impl()->Check());
    EXPECT_EQ(made.impl()->BadFieldText(), "");
    // Passes if the call simply returns: deleting a null request is allowed.
    ZORReqMarginCancelOrderMsg::DeleteMessage(nullptr);
}

TEST(MarginCancelAndRepay, FilledCancelGoldenFrameAndPrint) {
    Made<Cancel> made;
    made.msg->SetCustId("CUST0001");
    made.msg->SetFundAccountId("FUND0001");
    made.msg->SetAccountId("A123456789");
    made.msg->SetBranchId("BR01");
    made.msg->SetOrigCliOrdNo(-1);
    made.msg->SetBatchClOrdNo(7);
    made.msg->SetMarketId(101);
    // Eight different byte values make a swapped or shifted byte visible in the frame. Offset 97
    // below expects them most significant first.
    made.impl()->SetClientSeqId(0x0102030405060708);
    made.impl()->SetClientOrderTime(0x1122334455667788);
    made.impl()->SetOrderWay("1");

    std::string want = DefaultFrame<vob::VobMsgCancelOrder_v8>();
    // 101 is 0x65, stored as two big-endian bytes.
    Patch(want, 25, Unhex("00 65"));
    Patch(want, 27, Unhex("11 22 33 44 55 66 77 88"));
    // Text fields are padded with spaces to their full width: eight characters of cust_id are
    // followed by eight spaces to fill sixteen bytes.
    Patch(want, 35, "CUST0001        ");
    Patch(want, 51, "FUND0001        ");
    Patch(want, 67, "A123456789  ");
    Patch(want, 97, Unhex("01 02 03 04 05 06 07 08"));
    Patch(want, 109, "1");
    // -1 in two's complement is eight ff bytes.
    Patch(want, 134, Unhex("ff ff ff ff ff ff ff ff"));
    Patch(want, 142, "BR01      ");
    Patch(want, 152, Unhex("00 00 00 00 00 00 00 07"));
    // A one-character order way lands in two places: the single byte at 109 and this 32-byte text
    // field.
    Patch(want, 160, "1" + std::string(31, ' '));
    EXPECT_EQ(Hex(made.Frame()), Hex(want));

    // The print form holds the seven fields of the public class. The sequence id, order time and
    // order way set above reach the frame but are not printed.
    EXPECT_STREQ(made.impl()->ToString(),
                 "ZORReqMarginCancelOrderMsg: <cust_id=CUST0001|fund_account_id=FUND0001|"
                 "account_id=A123456789|branch_id=BR01|orig_cl_ord_no=-1|batch_cl_ord_no=7|"
                 "market_id=101|>");
}

TEST(MarginCancelAndRepay, FreshRepaymentCarriesCny) {
    Made<Repay> made;
    std::string want = DefaultFrame<vob::VobMsgExtRepay_v8>();
    // The preset fills a four-byte field, so the three letters take one trailing space. The getter
    // strips it again, as the check for "CNY" below shows.
    Patch(want, 80, "CNY ");
    EXPECT_EQ(Hex(made.Frame()), Hex(want));
    EXPECT_EQ(made.wire()->MsgType(), 8000106u);
    EXPECT_STREQ(made.msg->GetCurrency(), "CNY");
    EXPECT_EQ(made.impl()->m_instance_id, -1);
    EXPECT_TRUE(made.impl()->Check());
    EXPECT_STREQ(made.impl()->ToString(),
                 "ZORReqMarginExtRepayMsg: <cust_id=|fund_account_id=|account_id=|branch_id=|"
                 "market_id=0|currency=CNY|repay_value=0.0000|repay_way=0|>");
    // Four characters use the whole field and leave no room for padding or a terminator, yet the
    // getter must still return exactly these four.
    made.msg->SetCurrency("HKDX");
    EXPECT_STREQ(made.msg->GetCurrency(), "HKDX");
    // A null text is ignored, so the earlier currency stays.
    made.msg->SetCurrency(nullptr);
    EXPECT_STREQ(made.msg->GetCurrency(), "HKDX");
    ZORReqMarginExtRepayMsg::DeleteMessage(nullptr);
}

// The amount is scaled by 10000 half away from zero and written whatever its size; beyond a
// price's range it is flagged as "(price)", for good.
TEST(MarginCancelAndRepay, RepaymentAmountScalingAndRange) {
    const double inf = std::numeric_limits<double>::infinity();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // The limit lies at a scaled size of 10000000000000: 999999999.9999 is one step below it and
    // passes, 1e9 reaches it and is flagged. Rounding shows in -0.00005, which scales to -0.5 and
    // becomes -1. The infinities clamp to plus and minus the largest int64, so the negative end is
    // -kMax and not the type's minimum.
    const struct {
        double value;
        int64_t scaled;
        bool flagged;
    } cases[] = {
        {1234.56789, 12345679, false},
        {-0.00005, -1, false},
        {0.0, 0, false},
        {std::nan(""), 0, true},  // stored as 0, never sent as one
        {999999999.9999, 9999999999999, false},
        {-999999999.9999, -9999999999999, false},
        {1e9, 10000000000000, true},
        {-1e9, -10000000000000, true},
        {inf, kMax, true},
        {-inf, -kMax, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A new request for each case is needed because a flag, once raised, would carry over into
        // the next one.
        Made<Repay> made;
        made.msg->SetRepayValue(c.value);
        // The amount is a big-endian int64 at offset 85, right behind the one-byte repay way.
        EXPECT_EQ(LoadBE<int64_t>(made.Frame().data() + 85), c.scaled);
        EXPECT_EQ(made.msg->GetRepayValue(), static_cast<double>(c.scaled) / 10000.0);
        EXPECT_EQ(made.impl()->Check(), !c.flagged);
        EXPECT_EQ(made.impl()->BadFieldText(), c.flagged ? "(price)" : "");
        // 1 is well within range. A flagged request must keep its flag after this good value, and
        // an unflagged one must stay clean.
        made.msg->SetRepayValue(1);
        EXPECT_EQ(made.impl()->BadFieldText(), c.flagged ? "(price)" : "");
    }
}

TEST(MarginCancelAndRepay, FilledRepaymentGoldenFrameAndPrint) {
    Made<Repay> made;
    made.msg->SetCustId("CUST0001");
    made.msg->SetFundAccountId("FUND0001");
    made.msg->SetAccountId("A123456789");
    made.msg->SetBranchId("BR01");
    made.msg->SetMarketId(102);
    made.msg->SetRepayWay(1);
    made.msg->SetRepayValue(1234.56789);
    made.impl()->SetClientSeqId(0x0102030405060708);
    made.impl()->SetClientOrderTime(0x1122334455667788);
    made.impl()->SetOrderWay("1");

    std::string want = DefaultFrame<vob::VobMsgExtRepay_v8>();
    Patch(want, 16, Unhex("11 22 33 44 55 66 77 88"));  // time, the body's first field
    Patch(want, 24, "CUST0001        ");
    Patch(want, 40, "FUND0001        ");
    Patch(want, 56, "BR01      ");
    // In this frame the branch and market come before the account, unlike in the cancel's frame
    // and in the print form, so offsets cannot be carried over between the two messages.
    Patch(want, 66, Unhex("00 66"));
    Patch(want, 68, "A123456789  ");
    Patch(want, 80, "CNY ");
    // One patch covers two neighbouring fields: the repay way 1 at 84, then the amount at 85.
    // 1234.56789 times 10000 is 12345678.9, which rounds to 12345679, or 0xbc614f.
    Patch(want, 84, Unhex("01 00 00 00 00 00 bc 61 4f"));
    Patch(want, 93, "1");
    Patch(want, 98, Unhex("01 02 03 04 05 06 07 08"));
    Patch(want, 134, "1" + std::string(31, ' '));
    EXPECT_EQ(Hex(made.Frame()), Hex(want));

    // The amount prints as 1234.5679, the rounded value on the wire, not the 1234.56789 that was
    // set.
    EXPECT_STREQ(made.impl()->ToString(),
                 "ZORReqMarginExtRepayMsg: <cust_id=CUST0001|fund_account_id=FUND0001|"
                 "account_id=A123456789|branch_id=BR01|market_id=102|currency=CNY|"
                 "repay_value=1234.5679|repay_way=1|>");
}

}  // namespace margin_cancel_repay_test
}  // namespace zovuv_ori
}  // namespace zor
