// Transfer messages whose strings grow and shrink (the fields behind them move, the buffer
// grows in whole steps) and received transfer messages cut short.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/transfers/field_by_name.h"
#include "tests/client/wire/transfers/transfer_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace transfer_layout_test {

using zor_test::BodyCase;
using zor_test::Bytes;
using zor_test::DefaultMessageOffset;
using zor_test::DefaultWidth;
using zor_test::ExpectBodyCases;
using zor_test::GetterText;
using zor_test::IsExact;

// Checks transfer messages from two sides. The first test runs a table of ShiftCase rows: each
// calls ExpectShift for its own message class, which sets one string, compares the whole message
// with an image built by hand, looks for the listed fields at literal offsets, then empties the
// string and expects the starting bytes back. The second test fills one message per block and
// hands it to ExpectBodyCases with pairs of a body length and the getter text expected at that
// length. Offsets in Moved count from the body, which starts 16 bytes into the message.
struct Moved {
    const char* field;
    uint32_t body_offset;  // after the shift
};

// One row of the shift table: the string to set and the numbers expected afterwards. size is
// body_length plus 20 in each row, 16 bytes ahead of the body and 4 behind it. capacity is the
// size with the string empty plus 1024: the first row gives 189 - 10 = 179, and 179 + 1024 = 1203.
struct ShiftCase {
    // Points at ExpectShift for one message class, so rows for different classes fit in one
    // vector. The row itself is passed back in as the argument.
    void (*run)(const ShiftCase&);
    const char* field;
    // In bytes. The rows with 256 and 300 need more than the lowest byte of the length word, so a
    // length cut to one byte would show.
    uint32_t length;
    uint32_t body_length, size, capacity;
    // A field listed here need not move: one ahead of the string must stay. In the
    // client_feature_code row value is at 82, its place with all strings empty, while user_info
    // goes from 102 to 107.
    std::vector<Moved> moved;
};

// Sets the string on a message whose fixed fields hold values and whose strings are empty,
// checks the whole image (the tail moved by the length, nothing else changed), the lengths,
// the allocation and where the named later fields now lie; then empties it again.
template <class M>
void ExpectShift(const ShiftCase& c) {
    SCOPED_TRACE(std::string(M::kName) + "." + c.field + " " + std::to_string(c.length));
    M m;
    // Without values in the fixed fields, a field copied to the wrong place could still compare
    // equal among default bytes.
    zor_test::FillFixed(m);
    // Taken before the string is set: the expected image is built from it, and the last step must
    // return to it.
    const std::string before = Bytes(m);
    const std::string fields_before = GetterText(m, false);
    std::string text(c.length, ' ');
    // Changing letters make a byte lost or shifted by one inside the text visible, which a run of
    // one letter would hide.
    for (uint32_t i = 0; i < c.length; ++i) text[i] = static_cast<char>('a' + i % 26);

    // Without the string in place the checks below mean nothing, so a failed set ends the
    // function.
    ASSERT_TRUE(zor_test::SetTextField(m, c.field, text));
    const uint32_t at = DefaultMessageOffset<M>(c.field);
    // A string is a 4-byte big-endian length word followed by its bytes, and `at` is the message
    // offset of that word. The image keeps what lies before it, leaves room for the new word,
    // inserts the text and resumes behind the old word. In the VobExternalInsTETransFundReq_v8 row
    // `at` is 16 + 24 = 40, and with 5 bytes of text the tail that began at 44 begins at 49.
    std::string image = before.substr(0, at) + std::string(4, '\0') + text + before.substr(at + 4);
    StoreBE<uint32_t>(image.data() + at, c.length);
    // Offset 12 holds the body length, also big-endian. Adding to the old value keeps the image
    // independent of the table, whose own number is compared separately below.
    StoreBE<uint32_t>(image.data() + 12, LoadBE<uint32_t>(before.data() + 12) + c.length);
    EXPECT_TRUE(Bytes(m) == image);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), c.body_length);
    EXPECT_EQ(m.Size(), c.size);
    // The two cash-bank rows, with 256 and 10 bytes, both expect 1223: capacity depends on the
    // step reached, not on the exact length.
    EXPECT_EQ(m.Capacity(), c.capacity);
    EXPECT_TRUE(IsExact(m));
    for (const Moved& f : c.moved) {
        SCOPED_TRACE(f.field);
        const uint32_t width = DefaultWidth<M>(f.field);
        // The table offset counts from the body and needs the 16 added; DefaultMessageOffset
        // already counts from the start of the message.
        EXPECT_EQ(std::string(m.Data() + 16 + f.body_offset, width),
                  before.substr(DefaultMessageOffset<M>(f.field), width));
    }
    std::string fields = fields_before;
    const std::string label = std::string("|") + c.field + "=|";
    // The leading bar keeps password from matching inside fund_password or bank_password. The
    // label has to be found, as replace throws std::out_of_range when given npos.
    fields.replace(fields.find(label), label.size(), std::string("|") + c.field + "=" + text + "|");
    EXPECT_EQ(GetterText(m, false), fields);

    // Emptying has to pull the tail back and restore both the string's length word and the body
    // length. The capacity stays as it was, so a string that shrinks does not give buffer space
    // back.
    ASSERT_TRUE(zor_test::SetTextField(m, c.field, ""));
    EXPECT_TRUE(Bytes(m) == before);
    EXPECT_EQ(m.Capacity(), c.capacity);
}

TEST(TransferLayoutTest, StringsMoveTheFieldsBehindThemAndGrowInWholeSteps) {
    // The numbers are literals, so a changed field width fails here even if messages and helpers
    // still agree with each other. For remark in VobMsgExtFundTransfer_v8 the empty body is 200
    // bytes: 300 more make 500, the size is 520, password goes from 79 to 379, and the capacity is
    // 220 + 1024 = 1244.
    const std::vector<ShiftCase> cases = {
        {&ExpectShift<VobExternalInsTETransCreditAmountReq_v8>,
         "password",
         10,
         169,
         189,
         1203,
         {{"fund_account_id", 38}, {"extra_data", 165}}},
        {&ExpectShift<VobExternalInsTETransCrdbuyAmountReq_v8>,
         "password",
         7,
         150,
         170,
         1187,
         {{"value", 89}}},
        {&ExpectShift<VobExternalInsTETransCrdbuyAmountReq_v8>,
         "client_feature_code",
         5,
         148,
         168,
         1187,
         {{"value", 82}, {"user_info", 107}, {"opchannel", 143}}},
        {&ExpectShift<VobExternalInsTETransFundReq_v8>,
         "password",
         5,
         205,
         225,
         1244,
         {{"fund_account_id", 33}, {"comments", 201}}},
        {&ExpectShift<VobMsgCashBankSecuritiesFundTransfer_v8>,
         "fund_password",
         256,
         435,
         455,
         1223,
         {{"bank_password", 399}, {"order_way_ext", 403}}},
        {&ExpectShift<VobMsgCashBankSecuritiesFundTransfer_v8>,
         "remark",
         10,
         189,
         209,
         1223,
         {{"password", 91}, {"client_seq_id", 95}, {"order_way", 131}}},
        {&ExpectShift<VobMsgExtFundTransfer_v8>,
         "remark",
         300,
         500,
         520,
         1244,
         {{"password", 379}, {"order_way", 383}, {"trader_id", 468}}},
        {&ExpectShift<VobMsgExtFundTransferResult_v8>,
         "reject_desc",
         10,
         283,
         303,
         1317,
         {{"transact_time", 21}, {"serial_no", 275}}},
        {&ExpectShift<VobMsgExtRepay_v8>,
         "json_msg",
         20,
         171,
         191,
         1195,
         {{"order_way_ext", 138}, {"force_close_flag", 170}}},
        {&ExpectShift<VobMsgExtRepayResult_v8>, "yeb_info", 9, 55, 75, 1090, {{"repay_amt", 47}}},
        {&ExpectShift<VobMsgExternalShareTransfer_v8>,
         "password",
         300,
         496,
         516,
         1240,
         {{"order_way", 385}, {"client_seq_id", 386}}},
        {&ExpectShift<VobMsgExternalShareTransferResult_v8>,
         "reject_desc",
         10,
         142,
         162,
         1176,
         {{"transact_time", 21}, {"serial_no", 134}}},
    };
    for (const ShiftCase& c : cases) c.run(c);
}

// Received messages whose body ends early (an older gateway): each case is read from the full
// frame with body_length rewritten and from exactly the bytes of the shorter body.
TEST(TransferLayoutTest, ShortBodiesReadTheirMissingFieldsAsDefaults) {
    {
        // Both fields that the shorter bodies drop, user_info and serial_no, get values here;
        // otherwise a default could not be told from a value that was read.
        VobExternalInsTETransCreditAmountResp_v8 full;
        full.SetClientSeqId(42);
        full.SetUnifyErrorCode(-7);
        full.SetCustId("C1", 2);
        full.SetFundAccountId("F1", 2);
        full.SetBranchId("B1", 2);
        full.SetUserInfo("U1", 2);
        full.SetSerialNo(9);
        const std::string head =
            "client_seq_id=42|unify_error_code=-7|unify_error_info=|yeb_info=|cust_id=C1|"
            "fund_account_id=F1|branch_id=B1|";
        // user_info takes 16 bytes from 62 and serial_no 8 bytes from 78. A body of 77 is one byte
        // short of user_info and 85 one byte short of serial_no; a field cut that way must read as
        // its default as a whole, never as part of its bytes. 86 is the full body.
        ExpectBodyCases(full, {
                                  {62, head + "user_info=|serial_no=0|"},
                                  {77, head + "user_info=|serial_no=0|"},
                                  {85, head + "user_info=U1|serial_no=0|"},
                                  {86, head + "user_info=U1|serial_no=9|"},
                              });
    }
    {
        VobExternalInsTETransCrdbuyAmountReq_v8 full;
        full.SetClientTime(20240105093000123);
        full.SetCustId("C1", 2);
        full.SetFundAccountId("F1", 2);
        full.SetFundOutMarketId(101);
        full.SetFundInMarketId(102);
        full.SetValue(5000000);
        full.SetClientSeqId(42);
        // These two bytes lengthen the body from 143 to 145, the longer case below.
        full.SetClientFeatureCode("cf", 2);
        full.SetOpchannel(3);
        const std::string head =
            "client_time=20240105093000123|cust_id=C1|password=|fund_account_id=F1|branch_id=|"
            "fund_out_account_id=|fund_out_market_id=101|fund_in_account_id=|"
            "fund_in_market_id=102|value=5000000|";
        // 90 ends right behind value, which starts at 82 and takes 8 bytes. 145 is the whole body,
        // so there user_info and the other empty strings are empty because they were never set.
        ExpectBodyCases(full, {
                                  {90, head + "client_seq_id=0|client_feature_code=|user_info=|"
                                              "yeb_info=|operation_staff=|opchannel=0|"
                                              "extra_data=|"},
                                  {145, head + "client_seq_id=42|client_feature_code=cf|"
                                               "user_info=|yeb_info=|operation_staff=|"
                                               "opchannel=3|extra_data=|"},
                              });
    }
    {
        VobExternalInsTETransFundReq_v8 full;
        full.SetCustId("C1", 2);
        full.SetValue(5000000);
        full.SetCurrency("CNY", 3);
        full.SetClientSeqId(42);
        // Differs from the default, a space, so the expected "fund_property= " shows that the set
        // value was not read.
        full.SetFundProperty('0');
        full.SetComments("ok", 2);
        const std::string head =
            "client_time=0|cust_id=C1|password=|fund_account_id=|branch_id=|"
            "fund_out_account_id=|fund_out_market_id=0|fund_in_account_id=|"
            "fund_in_market_id=0|value=5000000|";
        // The currency starts at 90, so this body stops exactly between two fields and everything
        // from currency on is default.
        ExpectBodyCases(full, {{90, head + "currency=|client_seq_id=0|client_feature_code=|"
                                           "user_info=|yeb_info=|fund_property= |"
                                           "operation_staff=|opchannel=0|share_unit=|"
                                           "trader_id=|comments=|"}});
    }
    {
        VobExternalInsTETransFundResp_v8 full;
        full.SetCustId("C1", 2);
        full.SetFundAccountId("F1", 2);
        full.SetBranchId("B1", 2);
        full.SetExternalInsErrorCode(7);
        full.SetClientSeqId(42);
        full.SetUserInfo("U1", 2);
        full.SetYebInfo("yb", 2);
        full.SetRejectDesc("no", 2);
        full.SetSerialNo(9);
        full.SetShareUnit("SU", 2);
        full.SetTraderId("T1", 2);
        const std::string head =
            "cust_id=C1|fund_account_id=F1|branch_id=B1|external_ins_error_code=7|"
            "client_seq_id=42|";
        // 52 ends behind client_seq_id. user_info then takes 16 bytes and yeb_info a length word
        // plus 2 bytes, which gives 52 + 16 + 6 = 74. 140 reaches far enough for all the values
        // set above.
        ExpectBodyCases(full, {
                                  {52, head + "user_info=|yeb_info=|reject_desc=|serial_no=0|"
                                              "share_unit=|trader_id=|"},
                                  {74, head + "user_info=U1|yeb_info=yb|reject_desc=|"
                                              "serial_no=0|share_unit=|trader_id=|"},
                                  {140, head + "user_info=U1|yeb_info=yb|reject_desc=no|"
                                               "serial_no=9|share_unit=SU|trader_id=T1|"},
                              });
    }
    {
        VobMsgCashBankSecuritiesFundTransfer_v8 full;
        full.SetCustId("C1", 2);
        full.SetMarketId(101);
        full.SetCurrency("CNY", 3);
        full.SetTransferWay(1);
        full.SetTransferValue(10000);
        full.SetRemark("rm", 2);
        full.SetPassword("pw", 2);
        full.SetClientSeqId(42);
        full.SetOrderWay('1');
        full.SetOrderWayExt("1", 1);
        // 77 ends behind transfer_value, which takes 8 bytes from 69. The strings set behind it
        // read empty, and order_way reads as a space, not as zero.
        ExpectBodyCases(full,
                        {{77,
                          "time=0|cust_id=C1|fund_account_id=|branch_id=|account_id=|market_id=101|"
                          "currency=CNY|transfer_way=1|transfer_value=10000|remark=|password=|"
                          "client_seq_id=0|client_feature_code=|user_info=|extra_data=|yeb_info=|"
                          "order_way= |operation_staff=|opchannel=0|fund_password=|"
                          "bank_password=|order_way_ext=|"}});
    }
    {
        VobMsgCashBankSecuritiesFundTransferResult_v8 full;
        full.SetPartition(2);
        full.SetIndex(77);
        full.SetTransactTime(93000000);
        full.SetClientSeqId(42);
        full.SetRejectReasonCode(5);
        full.SetTransferWay(1);
        full.SetTransferSerialNo(1001);
        full.SetBankTransferSerialNo(2002);
        full.SetYebInfo("yb", 2);
        full.SetUserInfo("U1", 2);
        full.SetRejectDesc("no", 2);
        full.SetExtraData("ex", 2);
        full.SetSerialNo(9);
        full.SetBusinessStatus(3);
        // The first eight fields take 1 + 4 + 8 + 8 + 2 + 1 + 8 + 8 = 40 bytes, so the body stops
        // just before yeb_info and the six fields from there on are default.
        ExpectBodyCases(full, {{40,
                                "partition=2|index=77|transact_time=93000000|client_seq_id=42|"
                                "reject_reason_code=5|transfer_way=1|transfer_serial_no=1001|"
                                "bank_transfer_serial_no=2002|yeb_info=|user_info=|reject_desc=|"
                                "extra_data=|serial_no=0|business_status=0|"}});
    }
    {
        using M = VobMsgExtFundTransferResult_v8;
        M full;
        full.SetIndex(-1);
        full.SetClientSeqId(42);
        full.SetCustId("C1", 2);
        full.SetCurrency("CNY", 3);
        full.SetUserInfo("U1", 2);
        full.SetSerialNo(9);
        // The twenty amounts, 1.0000 to 20.0000.
        wire::ForEachIndex<M::Layout::kCount>([&](auto k) {
            // WriteValue takes the field index as a template argument, so the index must be a
            // compile-time constant. `if constexpr` also keeps WriteValue from being instantiated
            // for the fields outside the amounts.
            constexpr size_t K = decltype(k)::value;
            if constexpr (K >= M::Layout::k_init_amt && K <= M::Layout::k_transfer_value) {
                // Each amount differs, so two swapped fields would show: init_amt gets 1 * 10000
                // and transfer_value, the twentieth, 20 * 10000 = 200000.
                full.WriteValue<K>(int64_t{10000} * (K - M::Layout::k_init_amt + 1));
            }
        });
        const std::string head =
            "partition=0|index=-1|reject_reason_code=0|reject_desc=|transact_time=0|"
            "client_seq_id=42|cust_id=C1|fund_account_id=|branch_id=|account_id=|currency=CNY|"
            "init_amt=10000|order_frozen=20000|buy_trade=30000|sell_trade=40000|"
            "unusual_frozen=50000|unusual_frozen_cancel=60000|fee_frozen=70000|"
            "fee_trade=80000|today_in=90000|today_out=100000|temp_add=110000|"
            "temp_sub=120000|temp_frozen=130000|temp_frozen_cancel=140000|"
            "pre_balance=150000|pre_available_t0=160000|pre_on_the_way_t1=170000|"
            "pre_on_the_way_t2=180000|pre_on_the_way_t3=190000|";
        // The amounts start at 85 with 8 bytes each. 237 = 85 + 19 * 8 leaves out just the
        // twentieth, transfer_value, and what follows it; 273 is the whole body.
        ExpectBodyCases(full,
                        {
                            {237, head + "transfer_value=0|user_info=|yeb_info=|serial_no=0|"},
                            {273, head + "transfer_value=200000|user_info=U1|yeb_info=|"
                                         "serial_no=9|"},
                        });
    }
    {
        VobMsgExtRepayResult_v8 full;
        full.SetTransactTime(93000000);
        full.SetClientSeqId(42);
        full.SetRejectReasonCode(5);
        full.SetUserInfo("U1", 2);
        full.SetYebInfo("yb", 2);
        full.SetRepayAmt(50000);
        const std::string head =
            "transact_time=93000000|client_seq_id=42|reject_reason_code=5|user_info=U1|";
        // yeb_info starts at 34, so 36 cuts through its 4-byte length word and the string must
        // read empty. 40 ends behind its two characters, and 48 adds the 8 bytes of repay_amt.
        ExpectBodyCases(full, {
                                  {36, head + "yeb_info=|repay_amt=0|"},
                                  {40, head + "yeb_info=yb|repay_amt=0|"},
                                  {48, head + "yeb_info=yb|repay_amt=50000|"},
                              });
    }
    {
        VobMsgExternalShareTransferResult_v8 full;
        full.SetIndex(3);
        full.SetClientSeqId(42);
        full.SetTransferType(1);
        full.SetValue(300);
        full.SetSecurityId("600000", 6);
        full.SetMarketId(101);
        full.SetExtraData("ex", 2);
        full.SetSerialNo(9);
        const std::string head =
            "partition=0|index=3|reject_reason_code=0|reject_desc=|transact_time=0|"
            "client_seq_id=42|cust_id=|fund_account_id=|branch_id=|account_id=|"
            "transfer_type=1|value=300|security_id=600000|market_id=101|user_info=|yeb_info=|"
            "extra_data=ex|";
        // The two bytes in extra_data put serial_no at 126 instead of 124. The first body ends
        // right there, the second holds all 8 bytes of the number.
        ExpectBodyCases(full, {
                                  {126, head + "serial_no=0|"},
                                  {134, head + "serial_no=9|"},
                              });
    }
}

}  // namespace transfer_layout_test
}  // namespace zor::vob
