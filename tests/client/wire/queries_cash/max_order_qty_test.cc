// Maximum order quantity queries, both request forms and their one result: strings that move
// the fields behind them (mid-body in the margin form, the two trailing strings of the cash
// form), char fields read as a space when cut off, and the print forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/queries_cash/max_order_qty_messages.h"
#include "tests/client/wire/queries_cash/frame_pieces.h"
#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace max_order_qty_test {

using zor_test::BodyCase;
using zor_test::Bytes;
using zor_test::ExpectBodyCases;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;
using zor_test::frame::BE;
using zor_test::frame::Padded;
using zor_test::frame::Spaces;
using zor_test::frame::Str;
using zor_test::frame::Zeros;

using MarginRequest = VobMsgExtQueryMaxOrderQty_v8;
using CashRequest = VobMsgNewExtQueryMaxOrderQty_v8;
using Result = VobMsgExtQueryMaxOrderQtyResult_v8;

// json_msg is set in the middle, so order_way and the fields after it are written behind a string
// that already has content. The values sit at edges: security_id is one character too long,
// redeliver_type is the largest value of a byte, and business_type 49 has the same byte as side
// '1' but prints as a number.
MarginRequest FilledMargin() {
    MarginRequest m;
    m.SetCustId("C1", 2);
    m.SetMarketId(101);
    m.SetSecurityId("600000123", 9);  // cut to eight
    m.SetBranchId("B1", 2);
    m.SetBusinessType(49);
    m.SetSide('1');
    m.SetPrice(105000);
    m.SetImmediateEffect(1);
    m.SetRedeliverType(255);
    m.SetJsonMsg("{}", 2);
    m.SetOrderWay('7');
    m.SetOrderWayExt("7x", 2);
    m.SetForceCloseFlag(2);
    m.SetOrderType('U');
    m.SetShareUnit("SU", 2);
    return m;
}

// A 5-byte client_feature_code puts market_id at body 85 and keeps every value behind it;
// setting it back empty restores the 171-byte body.
TEST(MaxOrderQtyTest, MarginRequestFieldsMoveWithItsStrings) {
    MarginRequest m = FilledMargin();
    // Five more bytes in front of fields that are all filled: everything from user_info on has to
    // move, including json_msg with its own length word.
    m.SetClientFeatureCode("CFC01", 5);
    // The 0x31 is business_type and the "1" after it is side: equal bytes on the wire, told apart
    // only in the print as 49 and 1.
    const std::string tail = BE<uint16_t>(101) + "60000012" + Padded("B1", 10) + Unhex("31") + "1" +
                             BE<int64_t>(105000) + Unhex("01 ff") + Str("{}") + "7" +
                             Padded("7x", 32) + Unhex("02") + "U" + Padded("SU", 20);
    const std::string head =
        Padded("C1", 16) + Spaces(28) + Zeros(8) + Str("CFC01") + Spaces(16) + Str("") + Str("");
    // The body is 0xb2, that is 178: the 171 bytes with both strings empty, plus 5 for
    // client_feature_code and 2 for json_msg.
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Unhex("002dc6c1 0008 0000 00000000 000000b2") + head + tail + Zeros(4)));
    EXPECT_EQ(m.Size(), 198u);
    EXPECT_EQ(LoadBE<uint16_t>(m.Data() + 16 + 85), 101);
    EXPECT_EQ(m.GetSecurityId(), "60000012");
    EXPECT_EQ(m.GetOrderType(), 'U');
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryMaxOrderQty_v8: <cust_id=C1|fund_account_id=|account_id=|"
                 "client_seq_id=0|client_feature_code=CFC01|user_info=|password=|yeb_info=|"
                 "market_id=101|security_id=60000012|branch_id=B1|business_type=49|side=1|"
                 "price=105000|immediate_effect=1|redeliver_type=255|json_msg={}|order_way=7|"
                 "order_way_ext=7x|force_close_flag=2|order_type=U|share_unit=SU|> ");

    // The two strings shrink one after the other, so the fields behind json_msg move back twice,
    // by 5 and then by 2 bytes, and must keep their values.
    m.SetClientFeatureCode("", 0);
    m.SetJsonMsg("", 0);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 171u);
    EXPECT_EQ(m.Size(), 191u);
    EXPECT_EQ(m.GetShareUnit(), "SU");
    EXPECT_EQ(m.GetForceCloseFlag(), 2);
    EXPECT_EQ(m.Data()[16 + 116], '7');  // order_way right after the empty json_msg
    EXPECT_TRUE(IsExact(m));
}

// The cash form ends in two strings: a 6-byte announcement_number makes body 179, and
// proxy_form_number (body 175 then) is read and written behind its new end.
TEST(MaxOrderQtyTest, CashRequestTrailingStrings) {
    // proxy_form_number is written first, and announcement_number then grows in front of it. The
    // last string of the body has to move with its length word, not just the fixed fields.
    CashRequest m;
    m.SetProxyFormNumber("PF1", 3);
    // The temporary string is gone after this statement, so the later check of 32 characters also
    // needs the setter to have copied them. The field cuts the 40 given to its width.
    m.SetOrderWayExt(std::string(40, 'w').data(), 40);
    m.SetSide('2');
    m.SetOrderType('0');
    m.SetOrderWay('1');
    m.SetPrice(-7);
    m.SetAnnouncementNumber("AN-001", 6);
    // The body is 173 with both trailing strings empty: 173 + 6 + 3 = 182. Replacing "PF1" with
    // eight characters adds 5 more, giving 187, the 0xbb in the header.
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 182u);
    EXPECT_EQ(m.GetProxyFormNumber(), "PF1");
    m.SetProxyFormNumber("PROXY-22", 8);
    EXPECT_EQ(m.GetAnnouncementNumber(), "AN-001");
    EXPECT_EQ(m.GetProxyFormNumber(), "PROXY-22");
    EXPECT_EQ(m.GetOrderWayExt(), std::string(32, 'w'));
    // The unset fields in front of side are market_id (2 zeros), security_id and branch_id (18
    // spaces) and business_type (1 zero). The single zero between order_type and order_way is
    // trd_sub_type.
    const std::string tail = Zeros(2) + Spaces(18) + Zeros(1) + "2" + BE<int64_t>(-7) + "0" +
                             Zeros(1) + "1" + std::string(32, 'w') + Spaces(20) + Str("AN-001") +
                             Str("PROXY-22");
    const std::string head = Spaces(44) + Zeros(12) + Spaces(16) + Zeros(8);
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Unhex("002dc6cd 0008 0000 00000000 000000bb") + head + tail + Zeros(4)));
    EXPECT_TRUE(IsExact(m));

    // The opposite order on a new message: announcement_number first, then the string behind it.
    // The write has to land after the new end of announcement_number, at 165 + 4 + 6 = 175.
    CashRequest fresh;
    fresh.SetAnnouncementNumber("AN-001", 6);
    EXPECT_EQ(LoadBE<uint32_t>(fresh.Data() + 12), 179u);
    fresh.SetProxyFormNumber("P", 1);
    EXPECT_EQ(std::string(fresh.Data() + 16 + 175, 5), Str("P"));
    EXPECT_TRUE(IsExact(fresh));
}

// Received bytes cut before side read a space from every char field and 0 from price.
TEST(MaxOrderQtyTest, CutRequestsReadCharFieldsAsSpaces) {
    // The char fields hold values other than a space, so a space in the print can only come from
    // the field being cut off.
    CashRequest m;
    m.SetSide('1');
    m.SetOrderType('U');
    m.SetOrderWay('9');
    m.SetPrice(42);
    m.SetBusinessType(2);
    const std::string head =
        "cust_id=|fund_account_id=|account_id=|client_seq_id=0|client_feature_code=|"
        "user_info=|password=|yeb_info=|market_id=0|security_id=|branch_id=|";
    const std::string rest =
        "order_way_ext=|corporate_action_id=|announcement_number=|"
        "proxy_form_number=|";
    // side is the byte at 101, price covers 102 to 110, and order_type, trd_sub_type and order_way
    // are the bytes at 110, 111 and 112. Each of the three lengths therefore ends exactly on a
    // field boundary, and the next field is the first to read as its default.
    ExpectBodyCases(m, {{101, head +
                                  "business_type=2|side= |price=0|order_type= |"
                                  "trd_sub_type=0|order_way= |" +
                                  rest},
                        {110, head +
                                  "business_type=2|side=1|price=42|order_type= |"
                                  "trd_sub_type=0|order_way= |" +
                                  rest},
                        {113, head +
                                  "business_type=2|side=1|price=42|order_type=U|"
                                  "trd_sub_type=0|order_way=9|" +
                                  rest}});

    MarginRequest margin = FilledMargin();
    const std::string margin_head =
        "cust_id=C1|fund_account_id=|account_id=|client_seq_id=0|client_feature_code=|"
        "user_info=|password=|yeb_info=|market_id=101|security_id=60000012|branch_id=B1|"
        "business_type=49|side=1|price=105000|immediate_effect=1|redeliver_type=255|";
    // json_msg has its length word at 112 and its two characters at 116. A body of 117 holds only
    // the first character, so the string reads as empty rather than as "{", and order_way behind
    // it is absent. A body of 152 ends right after force_close_flag, which leaves order_type as a
    // space.
    ExpectBodyCases(margin, {{117, margin_head + "json_msg=|order_way= |order_way_ext=|"
                                                 "force_close_flag=0|order_type= |share_unit=|"},
                             {152, margin_head + "json_msg={}|order_way=7|order_way_ext=7x|"
                                                 "force_close_flag=2|order_type= |share_unit=|"}});
}

// One result answers both request forms; a body that ends after an empty yeb_info reads its
// own fields as defaults.
TEST(MaxOrderQtyTest, ResultReadsAndCuts) {
    Result m;
    m.SetClientSeqId(5);
    m.SetBranchId("B7", 2);
    m.SetMaxOrderQty(120000);
    m.SetTheoreticalOrderQty(-3);
    m.SetShareUnit("S", 1);
    // Set after the fields behind it, the single character moves branch_id from 74 to 75 and
    // max_order_qty from 84 to 85, an odd offset.
    m.SetYebInfo("y", 1);
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 85), 120000);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryMaxOrderQtyResult_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=5|query_result_code=0|user_info=|yeb_info=y|branch_id=B7|"
                 "max_order_qty=120000|theoretical_order_qty=-3|share_unit=S|> ");
    // Clearing yeb_info moves the fields back, so the cut lengths below count from an empty string
    // that ends at 74.
    m.SetYebInfo("", 0);
    const std::string head =
        "cust_id=|fund_account_id=|account_id=|client_seq_id=5|query_result_code=0|"
        "user_info=|yeb_info=|";
    // theoretical_order_qty covers 92 to 100. At 99 one byte is missing and it reads 0, not a
    // number made from the seven bytes that did arrive.
    ExpectBodyCases(m, {{74, head + "branch_id=|max_order_qty=0|theoretical_order_qty=0|"
                                    "share_unit=|"},
                        {99, head + "branch_id=B7|max_order_qty=120000|"
                                    "theoretical_order_qty=0|share_unit=|"}});
}

}  // namespace max_order_qty_test
}  // namespace zor::vob
