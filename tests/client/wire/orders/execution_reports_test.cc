// Execution reports without records: default frames and print texts from the field tables,
// tails that follow yeb_info, shorter bodies from older gateways, fixed-text cutting and
// trimming, the credit and repayment twins, and copies.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/wire/orders/execution_report_messages.h"
#include "tests/client/wire/orders/report_test_util.h"
#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace execution_reports_test {

using zor_test::Bytes;
using zor_test::DefaultReportHeadHex;
using zor_test::FillAll;
using zor_test::GetterText;
using zor_test::Hex;
using zor_test::HexSpaces;
using zor_test::HexZeros;
using zor_test::IsExact;
using zor_test::kReportHeadText;
using zor_test::ShortCopy;
using zor_test::Unhex;

// Checks six report classes by comparing their bytes with frames assembled from hex and their
// fields with known body offsets. A frame is a 16-byte header, the body and four trailing bytes,
// and the header made here holds type, version 8 and body length in big-endian order. With
// yeb_info empty the shared head fills 229 body bytes, so a report's own tail starts at offset 229
// and shifts by the length of yeb_info. Reports are first built through setters, then read back
// from wrapped, sometimes shortened, bytes, which must outlive the report that wraps them.
std::string HeaderHex(uint32_t msg_type, uint32_t body_length) {
    std::string h(16, '\0');
    StoreBE<uint32_t>(h.data(), msg_type);
    StoreBE<uint16_t>(h.data() + 4, 8);
    StoreBE<uint32_t>(h.data() + 12, body_length);
    return Hex(h);
}

// Expected values for one report class. The hex and the text describe the same tail fields, so a
// change to a field table has to be made in both, in the same order.
struct DefaultCase {
    // Counts the whole frame: for the bond report 16 header bytes, 244 body bytes and 4 trailing
    // bytes give 264.
    uint32_t size;
    std::string tail_hex;   // behind fee
    std::string tail_text;  // behind "fee=0|"
};

// Joins header, shared head, the case's tail and four zero bytes into the expected frame, so a
// failure in the shared head shows up for each class, while a wrong tail shows up just for its
// own.
template <class M>
void ExpectDefault(const DefaultCase& c) {
    SCOPED_TRACE(M::kName);
    M m;
    EXPECT_EQ(m.Size(), c.size);
    // A fresh report has no spare room. Capacity grows past the size once a variable part is
    // added, as the yeb_info test shows.
    EXPECT_EQ(m.Capacity(), c.size);
    EXPECT_EQ(m.MsgType(), M::kMsgType);
    EXPECT_EQ(m.MsgVersion(), 8);
    // GetBodySize includes the four trailing bytes, while the length word in the header leaves
    // them out: a frame of 377 gives 361 here and 357 in the header.
    EXPECT_EQ(m.GetBodySize(), c.size - 16);
    // The expected hex passes through Unhex and back through Hex so that both sides have the same
    // spacing and a mismatch is still readable.
    EXPECT_EQ(Hex(Bytes(m)), Hex(Unhex(HeaderHex(M::kMsgType, c.size - 20) +
                                       DefaultReportHeadHex() + c.tail_hex + "00000000")));
    EXPECT_EQ(std::string(m.ToString()),
              std::string(M::kName) + ": <" + kReportHeadText + c.tail_text + "> ");
}

TEST(ExecutionReportsTest, DefaultFramesAndPrintTextsFollowTheFieldTables) {
    // Sixteen bytes that open the tail of the cash, after-hours, credit and repayment reports: 1
    // for cash_margin, 8 for orig_cl_ord_no, 2 for reject_reason_code and 5 for ord_rej_reason.
    const std::string cash_margin_tail = "20" + HexZeros(8) + "0000" + HexSpaces(5);
    const std::string cash_margin_text =
        "cash_margin= |orig_cl_ord_no=0|reject_reason_code=0|ord_rej_reason=|";
    // The size adds up as 20 bytes of framing, 229 of head, 16 of common tail and 112 of fields
    // that follow: 377.
    ExpectDefault<VobMsgCashAuctionTradeER_v8>(
        {377,
         cash_margin_tail + HexZeros(8) + HexZeros(4) + HexZeros(8) + HexZeros(8) + "0000" + "20" +
             HexSpaces(20) + HexSpaces(32) + HexSpaces(12) + HexSpaces(17),
         cash_margin_text + "parent_cl_ord_no=0|particular_flags=0|batch_cl_ord_no=0|"
                            "net_total_value_traded=0|opu_id=0|order_type= |share_unit=|trader_id=|"
                            "offer_account_id=|trade_account_id=|"});
    // Without cash_margin the tail opens directly with orig_cl_ord_no at body offset 229.
    ExpectDefault<VobMsgBondDistributionTradeER_v8>(
        {264, HexZeros(8) + "0000" + HexSpaces(5),
         "orig_cl_ord_no=0|reject_reason_code=0|ord_rej_reason=|"});
    // The 8-byte maturity_date comes first here and pushes orig_cl_ord_no to body offset 237.
    ExpectDefault<VobMsgRepoAuctionTradeER_v8>(
        {326,
         HexZeros(8) + HexZeros(8) + "0000" + HexSpaces(5) + "0000" + HexSpaces(20) + HexSpaces(32),
         "maturity_date=0|orig_cl_ord_no=0|reject_reason_code=0|ord_rej_reason=|opu_id=0|"
         "share_unit=|trader_id=|"});
    ExpectDefault<VobMsgTibAfterHourAuctionTradeER_v8>(
        {319, cash_margin_tail + "0000" + HexSpaces(20) + HexSpaces(32),
         cash_margin_text + "opu_id=0|share_unit=|trader_id=|"});
    // One expectation serves both margin reports, since their layouts are the same: 20 + 229 + 16
    // + 2 + 8 = 275.
    const DefaultCase margin = {275, cash_margin_tail + "0000" + HexZeros(8),
                                cash_margin_text + "opu_id=0|batch_cl_ord_no=0|"};
    ExpectDefault<VobMsgCreditTradeER_v8>(margin);
    ExpectDefault<VobMsgMarginRepayTradeER_v8>(margin);
}

// Every tail field moves with yeb_info: orig_cl_ord_no, then reject_reason_code 8 and
// ord_rej_reason 10 bytes behind it in every report; the print text changes only in yeb_info.
template <class M>
void ExpectTailFollowsYebInfo(uint32_t orig_offset, uint32_t yeb_length, uint32_t capacity,
                              const std::function<void(M&)>& set_last,
                              const std::function<void(const M&)>& check_last) {
    SCOPED_TRACE(std::string(M::kName) + " yeb_info " + std::to_string(yeb_length));
    M m;
    // The tail is filled before yeb_info is set, so SetYebInfo has to move values that are already
    // there. Setting yeb_info first would leave the move untested.
    m.SetOrigClOrdNo(-77);
    m.SetRejectReasonCode(4321);
    m.SetOrdRejReason("12345", 5);
    set_last(m);
    // Copied into a string now, because it is the baseline that the text printed after the move is
    // compared with.
    std::string before = m.ToString();
    const std::string yeb(yeb_length, 'y');
    m.SetYebInfo(yeb.data(), yeb_length);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), M::kDefaultBodyLength + yeb_length);
    EXPECT_EQ(m.Size(), M::kDefaultSize + yeb_length);
    EXPECT_EQ(m.Capacity(), capacity);
    // orig_offset is the body offset with an empty yeb_info. For the cash report, 230 plus 10
    // bytes of yeb_info puts the field at body offset 240.
    const char* orig = m.Data() + 16 + orig_offset + yeb_length;
    EXPECT_EQ(LoadBE<int64_t>(orig), -77);
    EXPECT_EQ(LoadBE<uint16_t>(orig + 8), 4321);
    EXPECT_EQ(std::string(orig + 10, 5), "12345");
    check_last(m);
    EXPECT_TRUE(IsExact(m));
    // Eleven is the length of the empty "|yeb_info=|" entry, which is swapped for the filled one.
    // The rest of the baseline has to match unchanged.
    before.replace(before.find("|yeb_info=|"), 11, "|yeb_info=" + yeb + "|");
    EXPECT_EQ(m.ToString(), before);
}

// The expected capacities are the default size plus 1024, for example 377 + 1024 = 1401, whatever
// the length of yeb_info. The last field of a tail is checked as well, since it is the one a move
// that stops too early would miss.
TEST(ExecutionReportsTest, TailsFollowYebInfo) {
    ExpectTailFollowsYebInfo<VobMsgCashAuctionTradeER_v8>(
        230, 10, 1401, [](auto& m) { m.SetTradeAccountId("T-17", 4); },
        [](const auto& m) { EXPECT_EQ(std::string(m.Data() + 16 + 350, 4), "T-17"); });
    ExpectTailFollowsYebInfo<VobMsgBondDistributionTradeER_v8>(
        229, 7, 1288, [](auto&) {},
        [](const auto& m) {
            EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 236), -77);
            EXPECT_EQ(std::string(m.Data() + 16 + 246, 5), "12345");
            EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 251u);
        });
    // maturity_date lies in front of orig_cl_ord_no, so it is checked separately at 229 + 3 = 232.
    // Reading three bytes of trader_id also shows the blank behind "TR".
    ExpectTailFollowsYebInfo<VobMsgRepoAuctionTradeER_v8>(
        237, 3, 1350,
        [](auto& m) {
            m.SetMaturityDate(20250101);
            m.SetTraderId("TR", 2);
        },
        [](const auto& m) {
            EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 232), 20250101);
            EXPECT_EQ(std::string(m.Data() + 16 + 277, 3), "TR ");
        });
    ExpectTailFollowsYebInfo<VobMsgTibAfterHourAuctionTradeER_v8>(
        230, 3, 1343,
        [](auto& m) {
            m.SetCashMargin('2');
            m.SetTraderId("TR", 2);
        },
        [](const auto& m) {
            EXPECT_EQ(m.Data()[16 + 232], '2');
            EXPECT_EQ(std::string(m.Data() + 16 + 270, 3), "TR ");
        });
    // Both lengths expect capacity 1299, which shows that the added room does not depend on the
    // text. Offset 247 is where batch_cl_ord_no starts while yeb_info is empty.
    for (uint32_t n : {3u, 7u}) {
        // The highest and the lowest bit are both set, so a lost byte or a swapped byte order
        // changes the value.
        const auto set_batch = [](auto& m) { m.SetBatchClOrdNo(0x8000000000000001u); };
        const auto batch_at = [n](const auto& m) {
            EXPECT_EQ(LoadBE<uint64_t>(m.Data() + 16 + 247 + n), 0x8000000000000001u);
        };
        ExpectTailFollowsYebInfo<VobMsgCreditTradeER_v8>(230, n, 1299, set_batch, batch_at);
        ExpectTailFollowsYebInfo<VobMsgMarginRepayTradeER_v8>(230, n, 1299, set_batch, batch_at);
    }
}

// Older gateways send shorter bodies: what ends inside the body reads, the rest defaults.
TEST(ExecutionReportsTest, ShorterBodiesReadTheFieldsTheyHold) {
    // The fields are set to non-default values before the cut. A zero or an empty text read
    // afterwards therefore comes from the missing bytes, not from a field nobody set.
    VobMsgCashAuctionTradeER_v8 cash;
    cash.SetLeavesQty(300);
    cash.SetCumQty(200);
    cash.SetClientSeqId(9);
    cash.SetExecId("X1", 2);
    // At 100 bytes leaves_qty is complete but cum_qty is not. At 170 cum_qty and client_seq_id are
    // complete, while exec_id still reads as empty rather than as a partial text.
    for (uint32_t body : {100u, 170u}) {
        SCOPED_TRACE(body);
        ShortCopy cut(cash, body);
        VobMsgCashAuctionTradeER_v8 m(cut.bytes.get(), cut.size);
        EXPECT_EQ(m.GetLeavesQty(), 300);
        EXPECT_EQ(m.GetCumQty(), body == 170 ? 200 : 0);
        EXPECT_EQ(m.GetClientSeqId(), body == 170 ? 9 : 0);
        EXPECT_EQ(m.GetExecId(), "");
        EXPECT_EQ(m.GetCashMargin(), ' ');
    }

    VobMsgBondDistributionTradeER_v8 bond;
    bond.SetFee(5);
    bond.SetOrigClOrdNo(8);
    bond.SetRejectReasonCode(100);
    bond.SetOrdRejReason("231", 3);
    {
        // The body stops right behind fee, so the complete tail falls back to its defaults.
        ShortCopy cut(bond, 229);
        VobMsgBondDistributionTradeER_v8 m(cut.bytes.get(), cut.size);
        EXPECT_EQ(m.GetFee(), 5);
        EXPECT_EQ(m.GetOrigClOrdNo(), 0);
        EXPECT_EQ(m.GetRejectReasonCode(), 0);
        EXPECT_EQ(m.GetOrdRejReason(), "");
    }

    VobMsgTibAfterHourAuctionTradeER_v8 after_hours;
    after_hours.SetCashMargin('1');
    after_hours.SetOrigClOrdNo(8);
    after_hours.SetOpuId(3);
    after_hours.SetShareUnit("S", 1);
    {
        // Byte 229, the last one kept, is cash_margin. The printed text has to apply the same
        // defaults as the getters.
        ShortCopy cut(after_hours, 230);
        VobMsgTibAfterHourAuctionTradeER_v8 m(cut.bytes.get(), cut.size);
        EXPECT_EQ(m.GetCashMargin(), '1');
        EXPECT_EQ(m.GetOrigClOrdNo(), 0);
        EXPECT_EQ(m.GetOpuId(), 0);
        EXPECT_EQ(m.GetShareUnit(), "");
        EXPECT_NE(std::string(m.ToString()).find("|cash_margin=1|orig_cl_ord_no=0|"),
                  std::string::npos);
    }

    VobMsgRepoAuctionTradeER_v8 repo;
    repo.SetOrigClOrdNo(8);
    repo.SetRejectReasonCode(100);
    repo.SetOpuId(3);
    {
        // 229 + 8 for maturity_date + 8 for orig_cl_ord_no is 245, so reject_reason_code is the
        // first field outside the body.
        ShortCopy cut(repo, 245);
        VobMsgRepoAuctionTradeER_v8 m(cut.bytes.get(), cut.size);
        EXPECT_EQ(m.GetOrigClOrdNo(), 8);
        EXPECT_EQ(m.GetRejectReasonCode(), 0);
        EXPECT_EQ(m.GetOpuId(), 0);
    }

    VobMsgMarginRepayTradeER_v8 repay;
    repay.SetOrigClOrdNo(8);
    repay.SetRejectReasonCode(100);
    repay.SetOrdRejReason("231", 3);
    repay.SetOpuId(3);
    repay.SetBatchClOrdNo(4);
    // orig_cl_ord_no ends at 238 and opu_id at 247. The longer body therefore holds everything but
    // batch_cl_ord_no, which would need 255.
    for (uint32_t body : {238u, 247u}) {
        SCOPED_TRACE(body);
        ShortCopy cut(repay, body);
        VobMsgMarginRepayTradeER_v8 m(cut.bytes.get(), cut.size);
        EXPECT_EQ(m.GetOrigClOrdNo(), 8);
        EXPECT_EQ(m.GetRejectReasonCode(), body == 247 ? 100 : 0);
        EXPECT_EQ(m.GetOrdRejReason(), body == 247 ? "231" : "");
        EXPECT_EQ(m.GetOpuId(), body == 247 ? 3 : 0);
        EXPECT_EQ(m.GetBatchClOrdNo(), 0u);
    }
}

TEST(ExecutionReportsTest, FixedTextsAreCutPaddedAndTrimmedOfBlanksOnly) {
    struct Case {
        std::string input;
        std::string stored;  // the 8 bytes of security_id
        std::string read;
    };
    // Explicit lengths keep the zero bytes, which would otherwise end the literals. A zero byte
    // counts as text and stops the trimming: "600000" plus a zero byte is padded with one blank
    // and reads back as seven bytes. Leading blanks stay too.
    const std::vector<Case> cases = {
        {"600000", "600000  ", "600000"},
        {"60000012345", "60000012", "60000012"},
        {std::string("600000\0", 7), std::string("600000\0 ", 8), std::string("600000\0", 7)},
        {std::string("6000001\0", 8), std::string("6000001\0", 8), std::string("6000001\0", 8)},
        {"        ", "        ", ""},
        {" 6000 ", " 6000   ", " 6000"},
        {"", "        ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.input));
        VobMsgRepoAuctionTradeER_v8 m;
        m.SetSecurityId(c.input.data(), static_cast<uint32_t>(c.input.size()));
        EXPECT_EQ(std::string(m.Data() + 16 + 14, 8), c.stored);
        EXPECT_EQ(m.GetSecurityId(), c.read);
    }

    VobMsgRepoAuctionTradeER_v8 m;
    m.SetOrdRejReason("12345678", 8);
    EXPECT_EQ(m.GetOrdRejReason(), "12345");
    // Writing a shorter text over "12345" must blank the rest of the field, otherwise this would
    // read "17345".
    m.SetOrdRejReason("17", 2);
    EXPECT_EQ(std::string(m.Data() + 16 + 247, 5), "17   ");
    EXPECT_EQ(m.GetOrdRejReason(), "17");
    const std::string long_text(40, 'z');
    m.SetShareUnit(long_text.data(), 25);
    m.SetTraderId(long_text.data(), 40);
    EXPECT_EQ(m.GetShareUnit(), long_text.substr(0, 20));
    EXPECT_EQ(m.GetTraderId(), long_text.substr(0, 32));
    // Fixed texts are cut to their width, 20 and 32 bytes here, and so never change the frame's
    // size.
    EXPECT_EQ(m.Size(), 326u);
}

TEST(ExecutionReportsTest, CreditAndRepaymentReportsDifferOnlyInTypeAndName) {
    VobMsgCreditTradeER_v8 credit;
    VobMsgMarginRepayTradeER_v8 repay;
    // The type word fills the first four bytes, so the comparison starts behind it.
    EXPECT_EQ(Bytes(credit).substr(4), Bytes(repay).substr(4));
    EXPECT_EQ(Hex(Bytes(repay).substr(0, 4)), "00 20 0f 17");

    FillAll(credit);
    // These calls come after FillAll so that it cannot overwrite them. The value is 2 to the power
    // of 63, which would print as negative if it were treated as signed.
    credit.SetBatchClOrdNo(9223372036854775808u);
    credit.SetIndex(0xFFFFFFFEu);
    const std::string bytes = Bytes(credit);
    VobMsgCreditTradeER_v8 as_credit(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The bytes still carry the credit type. The repayment class reads them by position all the
    // same, which makes the two sets of getters comparable.
    VobMsgMarginRepayTradeER_v8 as_repay(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(GetterText(as_credit, false), GetterText(as_repay, false));
    const std::string credit_text = as_credit.ToString();
    const std::string repay_text = as_repay.ToString();
    EXPECT_EQ(credit_text.substr(std::string("VobMsgCreditTradeER_v8").size()),
              repay_text.substr(std::string("VobMsgMarginRepayTradeER_v8").size()));
    EXPECT_NE(credit_text.find("|batch_cl_ord_no=9223372036854775808|"), std::string::npos);
    // index is set as an unsigned value but printed as a signed one, so 0xFFFFFFFE appears as -2.
    EXPECT_NE(credit_text.find("<partition=65|index=-2|"), std::string::npos);
}

TEST(ExecutionReportsTest, CopiesOwnWhatTheSourceOwnsAndShareWhatItWraps) {
    VobMsgCashAuctionTradeER_v8 built;
    built.SetYebInfo("abc", 3);
    built.SetOpuId(12);
    ASSERT_EQ(built.Capacity(), 1401u);
    std::unique_ptr<ExternalMessageBase> owned_copy(built.Clone());
    EXPECT_NE(owned_copy->Data(), built.Data());
    EXPECT_EQ(Bytes(*owned_copy), Bytes(built));
    // The clone is sized to its content, 377 + 3 = 380, and does not take over the spare room of
    // the source.
    EXPECT_EQ(static_cast<VobMsgCashAuctionTradeER_v8&>(*owned_copy).Capacity(), 380u);
    built.SetOpuId(13);
    EXPECT_EQ(static_cast<VobMsgCashAuctionTradeER_v8&>(*owned_copy).GetOpuId(), 12);

    const std::string bytes = Bytes(built);
    VobMsgCashAuctionTradeER_v8 wrapped(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::unique_ptr<ExternalMessageBase> shared_copy(wrapped.Clone());
    // Cloning a wrapping report copies no bytes. Both reports point into the string above, which
    // has to live as long as either of them.
    EXPECT_EQ(shared_copy->Data(), bytes.data());
    EXPECT_EQ(std::string(shared_copy->ToString()), std::string(wrapped.ToString()));
    // A wrapping report is only read: setters leave the received bytes alone.
    wrapped.SetOpuId(99);
    wrapped.SetYebInfo("zzzzzz", 6);
    EXPECT_EQ(Bytes(wrapped), Bytes(built));
}

}  // namespace execution_reports_test
}  // namespace zor::vob
