// The ETF information, ETF component, new-share hit and OPU results: every class against its row
// table, then each class's own rules, walked as dispatch walks them.
#include "client/messages/responses/info_results.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/client/messages/rsp_row_check.h"

namespace zor {
namespace zovuv_ori {
namespace info_results_test {

using EtfView = ZORRspExtQueryResultETFInfoMsg_VobMsgExtQueryResultETFInfo_v8;
using ComponentView =
    ZORRspExtQueryResultETFComponentInfoMsg_VobMsgExtQueryResultETFComponentInfo_v8;
using HitView = ZORRspNewShareHitQueryResultMsg_VobMsgNewShareHitQueryResult_v8;
using OpuView = ZORRspOpuQueryResultMsg_VobMsgOpuQueryResult_v8;
// The results with a byte form walk the wire's record iterator too (it cuts what Serialize
// gives); the new-share result reads by the cursor alone.
static_assert(EtfView::kIterator && ComponentView::kIterator && OpuView::kIterator &&
              !HitView::kIterator);

// Copies a built message into an owned frame by pointer and size, so zero bytes inside it are kept
// and the frame no longer depends on the builder.
std::string Bytes(const vob::ExternalMessageBase& m) { return std::string(m.Data(), m.Size()); }

// From one class name it forms the Impl type, the trace label and the name of the row table. The
// braces give each use its own stack object and end the trace label before the next class is
// checked.
#define ZOR_CHECK_CLASS(Public, Converter)                   \
    {                                                        \
        SCOPED_TRACE(#Public);                               \
        msg::ResponseOnStack<Public##Impl, Converter> stack; \
        ZOR_CHECK_RSP_ROWS(stack, ZOR_RSP_ROWS_##Public);    \
    }

// Classes are listed by hand, each paired with its converter; a result added to this group needs
// its own line, or its row table goes unchecked here.
TEST(InfoResultRows, EveryClass){
    // clang-format off
    ZOR_CHECK_CLASS(ZORRspExtQueryResultETFInfoMsg, EtfView)
    ZOR_CHECK_CLASS(ZORRspExtQueryResultETFComponentInfoMsg, ComponentView)
    ZOR_CHECK_CLASS(ZORRspNewShareHitQueryResultMsg, HitView)
    ZOR_CHECK_CLASS(ZORRspOpuQueryResultMsg, OpuView)
    // clang-format on
}

TEST(EtfInfoQueryResult, FlagsRatiosAndPrint) {
    vob::VobMsgExtQueryResultETFInfo_v8 page;
    // One record and a total of 1 make this page the whole answer, which is why its single
    // callback is expected to be flagged.
    page.SetTotalNum(1);
    // Creates record 0, which the indexed setters below fill.
    page.AddETFInfoArray();
    page.SetMarketId(0, 101);
    page.SetSecurityId(0, "510050", 6);
    page.SetSecuritySymbol(0, "50ETF", 5);
    page.SetSecurityType(0, 14);
    // The field is a byte, so -1 is stored as 0xFF and comes back unsigned as 255, in the getter
    // and in the print form alike.
    page.SetPrType(0, -1);
    page.SetIsPdBroker(0, 0);
    // A flag byte of 2 checks that any nonzero value counts as true. It prints as 1, not as the
    // stored 2.
    page.SetIsPurchase(0, 2);
    page.SetIsRedemption(0, 1);
    // Quantities are divided by 100: 90000000 prints as 900000.00, and the limit of -100 below
    // prints as -1.00.
    page.SetPurchaseRedemptionUnit(0, 90000000);
    page.SetEstimateCashComponent(0, -123456);
    // Ratios use a divisor of 100000: 5000 gives 0.05, printed as 0.05000.
    page.SetMaxCashRatio(0, 5000);
    page.SetTotalRecordNum(0, 50);
    page.SetNav(0, 28765);
    // Money is divided by 10000, so 2588850000 prints as 258885.0000. The raw value is beyond a
    // signed 32-bit integer, so a narrower read would show a wrong amount.
    page.SetNavPerCu(0, 2588850000);
    page.SetPurchaseLimitPerUser(0, 100);
    page.SetRedemptionLimitPerUser(0, 0);
    page.SetNetPurchaseLimitPerUser(0, -100);
    page.SetNetRedemptionLimitPerUser(0, 1);
    const std::string frame = Bytes(page);
    msg::ResponseOnStack<ZORRspExtQueryResultETFInfoMsgImpl, EtfView> etf(
        frame.data(), static_cast<uint32_t>(frame.size()));
    const ZORRspExtQueryResultETFInfoMsg& m = etf.impl;
    std::vector<bool> flags;
    msg::WalkResult(etf.view, 0, [&](bool last) {
        flags.push_back(last);
        EXPECT_TRUE(m.GetIsPurchase());  // a byte of 2
        EXPECT_FALSE(m.GetIsPdBroker());
        EXPECT_EQ(m.GetPrType(), 255);
        EXPECT_EQ(m.GetMaxCashRatio(), 0.05);
        // The print is compared inside the callback, while the cursor stands on the record; it is
        // wrapped in a string so that contents are compared.
        EXPECT_EQ(std::string(etf.view.ToString()),
                  "ZORRspExtQueryResultETFInfoMsg: <market_id=101|security_id=510050|"
                  "security_symbol=50ETF|security_type=14|pr_type=255|is_pd_broker=0|"
                  "is_purchase=1|is_redemption=1|purchase_redemption_unit=900000.00|"
                  "estimate_cash_component=-12.3456|max_cash_ratio=0.05000|total_record_num=50|"
                  "nav=2.8765|nav_per_cu=258885.0000|purchase_limit_per_user=1.00|"
                  "redemption_limit_per_user=0.00|net_purchase_limit_per_user=-1.00|"
                  "net_redemption_limit_per_user=0.01|>");
    });
    EXPECT_EQ(flags, std::vector<bool>{true});
}

// Ratios print with exactly five decimals, from the value x 100000 rounded half away from zero.
TEST(EtfComponentQueryResult, RatiosPrintWithFiveDecimals) {
    struct Case {
        double ratio;
        const char* printed;
    };
    // 0.000005 x 100000 = 0.5 rounds up to 1 and prints 0.00001. -0.000004 gives -0.4, which
    // rounds to zero but keeps its sign. 21474.83647 scales to 2147483647, the largest signed
    // 32-bit value.
    const Case cases[] = {{0.1, "0.10000"},        {-0.05, "-0.05000"},
                          {0.0, "0.00000"},        {-0.000004, "-0.00000"},
                          {0.000005, "0.00001"},   {-0.025, "-0.02500"},
                          {1.23456789, "1.23457"}, {21474.83647, "21474.83647"}};
    for (const Case& c : cases) {
        std::string out;
        // The form is used on its own, with a title and a single field, so ratios that no wire
        // integer could carry exactly can be tried as well.
        msg::PrintForm form(out, "T");
        form.Fixed5("premium_ratio", c.ratio);
        EXPECT_EQ(std::string(form.Finish()), std::string("T: <premium_ratio=") + c.printed + "|>")
            << c.ratio;
    }
}

// The ETF itself in every callback, one component each; pr_type is read behind the group.
TEST(EtfComponentQueryResult, ComponentsOfOneEtf) {
    vob::VobMsgExtQueryResultETFComponentInfo_v8 page;
    page.SetMarketId(101);
    page.SetSecurityId("510050", 6);
    page.SetSecuritySymbol("50ETF", 5);
    // The index of the last record is zero-based: 2 + 1 = 3 reaches the total of 3, so the answer
    // ends with this page and its last component is flagged.
    page.SetLastIndex(2);
    page.SetTotalNum(3);
    const char* ids[] = {"600000", "600036", "601318"};
    for (uint32_t i = 0; i < 3; ++i) {
        page.AddETFComponentInfoArray();
        page.SetComponentMarketId(i, 101);
        page.SetComponentSecurityId(i, ids[i], 6);
        // The flags run 0, 1, 2 with the record index, so a getter reading a neighbouring record
        // would show in the print of the second component.
        page.SetSubstituteFlag(i, static_cast<int8_t>(i));
        page.SetPremiumRatio(i, 10000);
        // Negative ratios are scaled the same way: -2500 / 100000 = -0.025, printed with five
        // decimals as -0.02500.
        page.SetRedemptionPremiumRatio(i, -2500);
        // The quantities are 10000, 20000 and 30000; the second divides by 100 to the 200.00
        // expected in the print below.
        page.SetComponentShareQty(i, 10000 * (i + 1));
        page.SetPurchaseCashSubstitute(i, 0);
        page.SetRedemptionCashSubstitute(i, 50);
    }
    // This field belongs to the message, but it lies after the group, so its place in the bytes
    // depends on the records before it. Every callback must still read 1.
    page.SetPrType(1);
    const std::string frame = Bytes(page);
    msg::ResponseOnStack<ZORRspExtQueryResultETFComponentInfoMsgImpl, ComponentView> component(
        frame.data(), static_cast<uint32_t>(frame.size()));
    const ZORRspExtQueryResultETFComponentInfoMsg& m = component.impl;
    std::vector<std::string> got;
    std::vector<bool> flags;
    std::vector<std::string> prints;
    msg::WalkResult(component.view, 0, [&](bool last) {
        EXPECT_STREQ(m.GetSecurityId(), "510050");
        EXPECT_EQ(m.GetPrType(), 1);
        EXPECT_EQ(m.GetPremiumRatio(), 0.1);
        EXPECT_EQ(m.GetRedemptionPremiumRatio(), -0.025);
        got.emplace_back(m.GetComponentSecurityId());
        flags.push_back(last);
        // Each text is copied as it is made, because ToString describes the record the cursor is
        // on at that moment.
        prints.push_back(component.view.ToString());
    });
    EXPECT_EQ(got, (std::vector<std::string>{"600000", "600036", "601318"}));
    EXPECT_EQ(flags, (std::vector<bool>{false, false, true}));
    // The second component is the one checked. Its symbol was not set, and it prints as an empty
    // value with its name kept.
    EXPECT_EQ(prints[1],
              "ZORRspExtQueryResultETFComponentInfoMsg: <market_id=101|security_id=510050|"
              "security_symbol=50ETF|component_market_id=101|component_security_id=600036|"
              "component_security_symbol=|substitute_flag=1|premium_ratio=0.10000|"
              "redemption_premium_ratio=-0.02500|component_share_qty=200.00|"
              "purchase_cash_substitute=0.0000|redemption_cash_substitute=0.0050|pr_type=1|>");
}

// An empty page: one callback, flagged when no page follows, with the message's fields only.
TEST(NewShareHitQueryResult, EmptyGroupGivesOneFlaggedCallback) {
    const std::string long_extra(1500, 'e');
    // With last_index at -1, the next index is 0. A total of 0 is thereby reached and the callback
    // is flagged; with a total of 5 more pages follow and it is not.
    for (const uint32_t total_num : {0u, 5u}) {
        SCOPED_TRACE(total_num);
        vob::VobMsgNewShareHitQueryResult_v8 page;
        page.SetCustId("C1", 2);
        page.SetExtraData(long_extra.data(), static_cast<uint32_t>(long_extra.size()));
        page.SetLastIndex(-1);
        page.SetTotalNum(total_num);
        const std::string frame = Bytes(page);
        msg::ResponseOnStack<ZORRspNewShareHitQueryResultMsgImpl, HitView> hit(
            frame.data(), static_cast<uint32_t>(frame.size()));
        const ZORRspNewShareHitQueryResultMsg& m = hit.impl;
        std::vector<bool> flags;
        msg::WalkResult(hit.view, 0, [&](bool last) {
            flags.push_back(last);
            EXPECT_STREQ(m.GetCustId(), "C1");
            // The message holds 1500 characters; the getter gives the first 1000.
            EXPECT_EQ(std::string(m.GetExtraData()), long_extra.substr(0, 1000));
            // From here on the fields belong to a record. With none present, texts read as empty
            // and numbers as 0, while the head fields above still read.
            EXPECT_STREQ(m.GetFundAccountId(), "");
            EXPECT_STREQ(m.GetSecurityType(), "");
            EXPECT_EQ(m.GetHitQty(), 0.0);
            EXPECT_EQ(m.GetPayDate(), 0);
        });
        EXPECT_EQ(flags, std::vector<bool>{total_num == 0});
    }
}

TEST(NewShareHitQueryResult, PrintForm) {
    vob::VobMsgNewShareHitQueryResult_v8 page;
    page.SetCustId("C1", 2);
    // The value itself contains an equals sign, and the print form shows it unescaped as
    // extra_data=x=1.
    page.SetExtraData("x=1", 3);
    page.SetTotalNum(1);
    page.AddNewShareHitUnit();
    page.SetFundAccountId(0, "F1", 2);
    page.SetAccountId(0, "A1", 2);
    page.SetBranchId(0, "B1", 2);
    page.SetTradeDate(0, 20240102);
    page.SetSecurityId(0, "732001", 6);
    page.SetSecuritySymbol(0, "XYSG", 4);
    page.SetMarketId(0, 101);
    // Six characters are set and five are read back, so the print shows ABCDE.
    page.SetSecurityType(0, "ABCDEF", 6);
    // Prices and values are divided by 10000 and quantities by 100: 123400 prints as 12.3400,
    // while the hit_qty of 50000 prints as 500.00.
    page.SetPrice(0, 123400);
    page.SetHitDate(0, 20240103);
    page.SetHitQty(0, 50000);
    page.SetHitValue(0, 6170000);
    page.SetPayDate(0, 20240104);
    page.SetPayQty(0, 50000);
    page.SetPayValue(0, 6170000);
    page.SetGiveUpQty(0, 0);
    page.SetLastQty(0, 50000);
    page.SetFrozenValue(0, 1);
    const std::string frame = Bytes(page);
    msg::ResponseOnStack<ZORRspNewShareHitQueryResultMsgImpl, HitView> hit(
        frame.data(), static_cast<uint32_t>(frame.size()));
    // The view starts before the first record; without this step the record fields would print
    // empty.
    hit.view.Next();
    EXPECT_EQ(std::string(hit.view.ToString()),
              "ZORRspNewShareHitQueryResultMsg: <cust_id=C1|fund_account_id=F1|account_id=A1|"
              "extra_data=x=1|branch_id=B1|trade_date=20240102|security_id=732001|"
              "security_symbol=XYSG|market_id=101|security_type=ABCDE|price=12.3400|"
              "hit_date=20240103|hit_qty=500.00|hit_value=617.0000|pay_date=20240104|"
              "pay_qty=500.00|pay_value=617.0000|give_up_qty=0.00|last_qty=500.00|"
              "frozen_value=0.0001|>");
}

// A result with one OPU per entry: server port "P<i>", opu_id 10 + i.
std::string OpuAnswer(size_t opus, const std::string& long_text = "") {
    vob::VobMsgOpuQueryResult_v8 m;
    m.SetAccountId("A1", 2);
    m.SetMarketId(102);
    m.SetBranchId("B1", 2);
    // A non-empty long_text replaces the numbered port in every entry, so the same builder serves
    // the short prints and the text that exceeds its width.
    for (uint32_t i = 0; i < opus; ++i) {
        m.AddOpuIDArray();
        m.SetOpuId(i, static_cast<uint16_t>(10 + i));
        const std::string port = long_text.empty() ? "P" + std::to_string(i) : long_text;
        m.SetServerPort(i, port.data(), static_cast<uint32_t>(port.size()));
        m.SetPlatformId(i, 2);
        m.SetBizList(i, "1,2", 3);
        m.SetTargetCompId(i, "T", 1);
    }
    return Bytes(m);
}

TEST(OpuQueryResult, OneAnswerTheLastOpuFlagged) {
    const std::string frame = OpuAnswer(2);
    msg::ResponseOnStack<ZORRspOpuQueryResultMsgImpl, OpuView> opu(
        frame.data(), static_cast<uint32_t>(frame.size()));
    static_assert(!OpuView::kFinal, "the OPU result's flag is IsLast");
    const ZORRspOpuQueryResultMsg& m = opu.impl;
    std::vector<bool> flags;
    std::vector<std::string> prints;
    msg::WalkResult(opu.view, 0, [&](bool last) {
        flags.push_back(last);
        // The caller's count is 1 while two OPUs are present. The first callback must still be
        // unflagged, which a rule based on the requested count would get wrong.
        EXPECT_EQ(opu.view.IsFinal(1), last);  // not paged: return_num plays no part
        EXPECT_STREQ(m.GetAccountId(), "A1");
        prints.push_back(opu.view.ToString());
    });
    EXPECT_EQ(flags, (std::vector<bool>{false, true}));
    // The second entry has index 1, hence opu_id 10 + 1 = 11 and port P1; the account, market and
    // branch repeat from the head.
    EXPECT_EQ(prints[1],
              "ZORRspOpuQueryResultMsg: <account_id=A1|market_id=102|branch_id=B1|opu_id=11|"
              "server_port=P1|platform_id=2|biz_list=1,2|target_comp_id=T|>");

    // A text beyond 1000 characters is cut.
    const std::string long_port(1200, 'p');
    const std::string long_frame = OpuAnswer(1, long_port);
    msg::ResponseOnStack<ZORRspOpuQueryResultMsgImpl, OpuView> cut(
        long_frame.data(), static_cast<uint32_t>(long_frame.size()));
    cut.view.Next();
    // 1200 characters are sent and the first 1000 come back.
    EXPECT_EQ(std::string(cut.impl.GetServerPort()), long_port.substr(0, 1000));
}

// A NewMessage object reads nothing until Deserialize; then its first OPU.
TEST(OpuQueryResult, DeserializeReadsTheFirstOpu) {
    const std::string frame = OpuAnswer(2);
    ZORRspOpuQueryResultMsg* msg = ZORRspOpuQueryResultMsg::NewMessage();
    // Before loading, a number reads 0 and a text reads as empty, so the object can be read at
    // once.
    EXPECT_EQ(msg->GetOpuId(), 0);
    EXPECT_STREQ(msg->GetServerPort(), "");
    ASSERT_TRUE(msg->Deserialize({static_cast<uint32_t>(frame.size()), frame.data()}));
    // No cursor step is taken here: loading alone puts the object on entry 0, whose id is 10 + 0.
    EXPECT_EQ(msg->GetOpuId(), 10);
    EXPECT_STREQ(msg->GetServerPort(), "P0");
    EXPECT_STREQ(msg->GetBranchId(), "B1");
    // The object came from NewMessage and is handed back through the matching DeleteMessage.
    ZORRspOpuQueryResultMsg::DeleteMessage(msg);
}

#undef ZOR_CHECK_CLASS

}  // namespace info_results_test
}  // namespace zovuv_ori
}  // namespace zor
