// Order status acknowledgement: the default frame and a rejected order built as the rejection
// path builds it, both as golden images; shorter bodies from older gateways; the fields
// behind the three strings; the print forms of index, batch and trimmed texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/orders/order_status_ack_message.h"
#include "tests/client/wire/orders/report_test_util.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace order_status_ack_test {

using zor_test::Bytes;
using zor_test::DefaultOrderStateHeadHex;
using zor_test::Hex;
using zor_test::HexSpaces;
using zor_test::HexText;
using zor_test::HexZeros;
using zor_test::IsExact;
using zor_test::kOrderStateHeadText;
using zor_test::ShortCopy;
using zor_test::Unhex;

// Behind the head: yeb_info to orig_client_seq_id, every string empty.
std::string DefaultAckTailHex() {
    // The tail takes 271 bytes, body offsets 153 to 423, so with the 153-byte head it gives the
    // body length 424 (0x1a8) of the golden frames. The four-byte zero runs at 153, 283 and 331
    // are the length words of yeb_info, extra_data and external_rej_code; the one at 270 is the
    // number particular_flags. A field added here must also change the 1a8 and the 444 below.
    return HexZeros(4) + HexZeros(32) + "0000" + HexSpaces(5) + "202020" + "00" + HexSpaces(6) +
           HexSpaces(40) + HexSpaces(16) + HexZeros(8) + HexZeros(4) + "00" + HexZeros(8) +
           HexZeros(4) + HexSpaces(32) + HexSpaces(10) + "0000" + HexZeros(4) + HexSpaces(20) +
           HexSpaces(32) + HexSpaces(12) + HexSpaces(17) + HexZeros(8);
}

// Fields stand in wire order, as in DefaultAckTailHex. Single chars print their blank, while
// padded texts print empty. The closing bracket is left out, so the caller appends it.
constexpr char kDefaultAckTailText[] =
    "yeb_info=|client_seq_id=0|orig_cli_ord_no=0|frozen_trade_value=0|frozen_fee=0|"
    "reject_reason_code=0|ord_rej_reason=|ord_type= |time_in_force= |position_effect= |"
    "covered_or_uncovered=0|account_sub_code=|security_symbol=|secondary_order_id=|"
    "parent_cl_ord_no=0|particular_flags=0|sub_message_flag=0|batch_cl_ord_no=0|extra_data=|"
    "exec_id=|orig_cl_ord_id=|opu_id=0|external_rej_code=|share_unit=|trader_id=|"
    "offer_account_id=|trade_account_id=|orig_client_seq_id=0|";

// The 444 bytes are 12 of header, 4 of length word, 424 of body and 4 behind it. With every string
// empty, Capacity() is the same as Size().
TEST(OrderStatusAckTest, DefaultFrameFollowsTheFieldTable) {
    VobMsgOrderStatusAck_v8 m;
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Unhex("002c4021 0008 0000 00000000 000001a8" + DefaultOrderStateHeadHex() +
                        DefaultAckTailHex() + "00000000")));
    EXPECT_EQ(m.Size(), 444u);
    EXPECT_EQ(m.Capacity(), 444u);
    EXPECT_EQ(m.MsgType(), 2900001u);
    EXPECT_EQ(m.MsgVersion(), 8);
    EXPECT_EQ(m.GetExecType(), ' ');
    // This 0 belongs to a message built here; one received with a body too short for the field
    // reads 255 instead, as ShorterBodiesReadTheFieldsTheyHold checks.
    EXPECT_EQ(m.GetSubMessageFlag(), 0);
    EXPECT_EQ(std::string(m.ToString()), std::string("VobMsgOrderStatusAck_v8: <") +
                                             kOrderStateHeadText + kDefaultAckTailText + "> ");
}

// The rejection path fills a default acknowledgement from the saved order and the rejection,
// in this order; everything else keeps its default (no reject code, exec_type a blank,
// sub_message_flag 0).
TEST(OrderStatusAckTest, RejectedOrderBuiltFieldByField) {
    VobMsgOrderStatusAck_v8 m;
    m.SetCustId("C0001", 5);
    m.SetAccountId("A123456789", 10);
    m.SetFundAccountId("F77", 3);
    m.SetSecurityId("600000", 6);
    m.SetMarketId(101);
    m.SetPrice(123400);
    m.SetOrderQty(10000);
    m.SetSide('1');
    m.SetBusinessType(1);
    m.SetOrdType('2');
    m.SetBatchClOrdNo(77);
    m.SetTransactTime(20240305093000123);
    // The image is the default one with twelve fields replaced. Numbers are big-endian: market 101
    // is 0065, price 123400 is 1e208 and quantity 10000 is 2710, the last two in eight bytes each.
    const std::string head = "00" + HexZeros(4) + "01" + HexZeros(8) + HexText("600000", 8) +
                             "0065" + "20" + "00" + HexText("C0001", 16) + HexText("F77", 16) +
                             HexText("A123456789", 12) + "000000000001e208" + "0000000000002710" +
                             HexZeros(16) + "31" + "0047e8734336bbbb" + HexSpaces(16) +
                             HexSpaces(16) + HexSpaces(10);
    // In 322020 only the first byte, ord_type, is set; time_in_force and position_effect keep
    // their blanks. The 4d is 77 in batch_cl_ord_no. No variable-length string is set, so the body
    // length stays 1a8.
    const std::string tail = HexZeros(4) + HexZeros(32) + "0000" + HexSpaces(5) + "322020" + "00" +
                             HexSpaces(6) + HexSpaces(40) + HexSpaces(16) + HexZeros(8) +
                             HexZeros(4) + "00" + "000000000000004d" + HexZeros(4) + HexSpaces(32) +
                             HexSpaces(10) + "0000" + HexZeros(4) + HexSpaces(20) + HexSpaces(32) +
                             HexSpaces(12) + HexSpaces(17) + HexZeros(8);
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Unhex("002c4021 0008 0000 00000000 000001a8" + head + tail + "00000000")));
    EXPECT_TRUE(IsExact(m));
    const std::string text = m.ToString();
    const std::string head_text =
        "VobMsgOrderStatusAck_v8: <partition=0|index=0|business_type=1|client_order_no=0|"
        "security_id=600000|market_id=101|exec_type= |order_status=0|cust_id=C0001|"
        "fund_account_id=F77|account_id=A123456789|price=123400|order_qty=10000|"
        "leaves_qty=0|cum_qty=0|side=1|transact_time=20240305093000123|";
    // The head is compared as a whole prefix, the tail only by fragments. The bars on both sides
    // of a fragment keep ord_type=2 from matching a longer value.
    EXPECT_EQ(text.substr(0, head_text.size()), head_text);
    EXPECT_NE(text.find("|ord_type=2|"), std::string::npos);
    EXPECT_NE(text.find("|sub_message_flag=0|batch_cl_ord_no=77|"), std::string::npos);
}

// A gateway with a shorter layout: each field present reads, each later one its default;
// sub_message_flag absent reads 255, so such an acknowledgement still answers its request.
TEST(OrderStatusAckTest, ShorterBodiesReadTheFieldsTheyHold) {
    // The fields set here differ from what an absent field reads as, so each getter shows whether
    // its bytes were used. yeb_info stays empty, which keeps the fields up to extra_data at their
    // default offsets.
    VobMsgOrderStatusAck_v8 full;
    full.SetOrderId("O-1", 3);
    full.SetClOrdId("CL7", 3);
    full.SetClientSeqId(5);
    full.SetSubMessageFlag(1);
    full.SetBatchClOrdNo(99);
    full.SetExtraData("xy", 2);
    struct Case {
        uint32_t body_length;
        std::string_view cl_ord_id;
        int64_t client_seq_id;
        uint8_t sub_message_flag;
        uint64_t batch;
        std::string_view extra_data;
    };
    // Most lengths sit one byte before or exactly at the end of a field. client_seq_id takes
    // offsets 157 to 164, so a body of 164 misses it and 165 holds it. extra_data has its length
    // word at 283 and two text bytes behind it: 288 cuts the text in half and reads as empty, not
    // as "x".
    const std::vector<Case> cases = {
        {143, "", 0, 255, 0, ""},    {152, "", 0, 255, 0, ""},     {153, "CL7", 0, 255, 0, ""},
        {164, "CL7", 0, 255, 0, ""}, {165, "CL7", 5, 255, 0, ""},  {274, "CL7", 5, 255, 0, ""},
        {275, "CL7", 5, 1, 0, ""},   {282, "CL7", 5, 1, 0, ""},    {283, "CL7", 5, 1, 99, ""},
        {288, "CL7", 5, 1, 99, ""},  {289, "CL7", 5, 1, 99, "xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body_length);
        // The copy is declared before the message that reads it, so its block outlives m. The
        // block ends right behind the four trailing bytes.
        ShortCopy cut(full, c.body_length);
        VobMsgOrderStatusAck_v8 m(cut.bytes.get(), cut.size);
        EXPECT_EQ(m.GetOrderId(), c.body_length >= 143 ? "O-1" : "");
        EXPECT_EQ(m.GetClOrdId(), c.cl_ord_id);
        EXPECT_EQ(m.GetYebInfo(), "");
        EXPECT_EQ(m.GetClientSeqId(), c.client_seq_id);
        EXPECT_EQ(m.GetSubMessageFlag(), c.sub_message_flag);
        EXPECT_EQ(m.GetBatchClOrdNo(), c.batch);
        EXPECT_EQ(m.GetExtraData(), c.extra_data);
        EXPECT_EQ(m.GetExecId(), "");
        EXPECT_EQ(m.GetOrdType(), ' ');
        const std::string flag = "|sub_message_flag=" + std::to_string(c.sub_message_flag) + "|";
        EXPECT_NE(std::string(m.ToString()).find(flag), std::string::npos);
    }
}

// The three variable-length strings lie inline in the body, so setting one must shift the values
// already written behind it. Here yeb_info is set last, after three such fields have their values.
TEST(OrderStatusAckTest, StringsMoveEveryFieldBehindThem) {
    VobMsgOrderStatusAck_v8 m;
    m.SetClientSeqId(0x0102030405060708);
    m.SetExecId("E-42", 4);
    m.SetOrigClientSeqId(-3);
    m.SetYebInfo("0123456789", 10);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 434u);
    EXPECT_EQ(m.Size(), 454u);
    EXPECT_EQ(m.Capacity(), 1468u);
    // Ten bytes of yeb_info add ten to each later offset: client_seq_id goes from 157 to 167 and
    // exec_id from 287 to 297. The 16 skips the header and the length word.
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 167), 0x0102030405060708);
    EXPECT_EQ(std::string(m.Data() + 16 + 297, 4), "E-42");

    m.SetExtraData("abcde", 5);
    // extra_data sits between client_seq_id and exec_id, so its five bytes move exec_id on to 302
    // but leave client_seq_id at 167. orig_client_seq_id, by default at 416, has now moved by 10 +
    // 5.
    EXPECT_EQ(std::string(m.Data() + 16 + 302, 4), "E-42");
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 416 + 15), -3);
    EXPECT_EQ(m.Size(), 459u);
    EXPECT_TRUE(IsExact(m));
    EXPECT_EQ(m.GetYebInfo(), "0123456789");
    EXPECT_EQ(m.GetExtraData(), "abcde");
    EXPECT_EQ(m.GetClientSeqId(), 0x0102030405060708);
    EXPECT_EQ(m.GetExecId(), "E-42");
    EXPECT_EQ(m.GetOrigClientSeqId(), -3);

    m.SetExternalRejCode("R9", 2);
    EXPECT_EQ(m.GetExternalRejCode(), "R9");
    EXPECT_EQ(m.GetOrigClientSeqId(), -3);
    EXPECT_TRUE(IsExact(m));
}

TEST(OrderStatusAckTest, PrintFormsOfIndexBatchAndTexts) {
    VobMsgOrderStatusAck_v8 m;
    // 2147483648 is 2^31: the getter returns it unsigned, but the text shows the same 32 bits as a
    // signed number. batch_cl_ord_no, set to 2^63 below, prints unsigned.
    m.SetIndex(2147483648u);
    m.SetBatchClOrdNo(9223372036854775808u);
    // Only trailing blanks are dropped, since they cannot be told from the padding; the leading
    // ones are part of the value.
    m.SetOrdRejReason("  x  ", 5);
    m.SetSecuritySymbol("\xe5\xb9\xb3\xe5\xae\x89\xe9\x93\xb6\xe8\xa1\x8c", 12);
    EXPECT_EQ(m.GetIndex(), 2147483648u);
    EXPECT_EQ(m.GetOrdRejReason(), "  x");
    const std::string text = m.ToString();
    EXPECT_NE(text.find("|index=-2147483648|"), std::string::npos);
    EXPECT_NE(text.find("|batch_cl_ord_no=9223372036854775808|"), std::string::npos);
    EXPECT_NE(text.find("|ord_rej_reason=  x|"), std::string::npos);
    EXPECT_NE(text.find("|security_symbol=\xe5\xb9\xb3\xe5\xae\x89\xe9\x93\xb6\xe8\xa1\x8c|"),
              std::string::npos);
}

}  // namespace order_status_ack_test
}  // namespace zor::vob
