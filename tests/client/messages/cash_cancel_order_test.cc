/*
 * Checks that a cash cancel request keeps its two forms in step: the big-endian wire frame and the
 * 106-byte little-endian record. Setters write the frame and, where it has the field, the record;
 * getters, ToString and Serialize are compared with bytes spelled out by hand. Cancel owns a
 * message and opens its base, wire and record views. The password passes through the global
 * transform g_sha256_password_encrypt, so tests that set one first install the transform they
 * need. Deserialize goes the other way and replaces the frame but not the record.
 */
#include "client/messages/requests/cash_cancel_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "client/wire/codec.h"
#include "tests/client/messages/message_test_util.h"
#include "tests/client/messages/row_check.h"
#include "zor_zovuv_ori/zor_constants.h"

namespace cash_cancel_order_test {

using zor::api::g_sha256_password_encrypt;
using zor::vob::VobMsgCancelOrder_v8;
using zor::zovuv_ori::ZORMarketIDConst;
using zor::zovuv_ori::ZORReqCashCancelOrderMsg;
using zor::zovuv_ori::ZORReqCashCancelOrderMsgBase;
using zor::zovuv_ori::ZORSerializedMsg;
using zor_test::Hex;
using zor_test::ScopedTransform;
using zor_test::SpyTransform;
using zor_test::Unhex;

// A cancel made by NewMessage, seen as the request path sees it.
struct Cancel {
    Cancel() : msg(ZORReqCashCancelOrderMsg::NewMessage()) {}
    // The wrapper owns msg, so a copied Cancel would delete the same message twice; the tests keep
    // each one as a local.
    ~Cancel() { ZORReqCashCancelOrderMsg::DeleteMessage(msg); }
    ZORReqCashCancelOrderMsgBase* base() { return static_cast<ZORReqCashCancelOrderMsgBase*>(msg); }
    VobMsgCancelOrder_v8* wire() { return static_cast<VobMsgCancelOrder_v8*>(base()->GetWireMsg()); }
    // The explicit length keeps zero bytes, at which a plain C string would stop. The result is a
    // copy, so a record taken earlier can be compared with a later one.
    std::string Record() { return std::string(base()->GetConstFastRecord(), 106); }
    ZORReqCashCancelOrderMsg* msg;
};

void Fill(ZORReqCashCancelOrderMsg* msg) {
    msg->SetCustId("CUST0001");
    msg->SetFundAccountId("FUND0001");
    msg->SetBranchId("BR01");
    msg->SetAccountId("A123456789");
    msg->SetPassword("pw");
    msg->SetOrigClOrdNo(123456789);
    msg->SetBatchClOrdNo(7);
    msg->SetMarketId(ZORMarketIDConst::kShangHai);
    msg->SetOpuId(3);
}

// Overwrites in place, so offsets behind the patch stay valid. The bytes must fit: replace()
// clamps the removed count at the end of the string, and a patch running over it would lengthen
// the frame.
void Patch(std::string& frame, size_t offset, std::string_view bytes) {
    frame.replace(offset, bytes.size(), bytes);
}

// The filled cancel in the FPGA layout, every field at its offset, numbers little-endian.
const char kFilledRecord[] =
    "01 23 8c b9"                                       // tag
    "00 00"                                             // account indexes: the sender's
    "03 00"                                             // opu_id
    "15 cd 5b 07 00 00 00 00"                           // orig_cl_ord_no 123456789
    "07 00 00 00 00 00 00 00"                           // batch_cl_ord_no
    "43 55 53 54 30 30 30 31 20 20 20 20 20 20 20 20"   // cust_id
    "46 55 4e 44 30 30 30 31 20 20 20 20 20 20 20 20"   // fund_account_id
    "42 52 30 31 20 20 20 20 20 20"                     // branch_id
    "41 31 32 33 34 35 36 37 38 39 20 20"               // account_id
    "65 00"                                             // market_id 101
    "31 20 20 20"                                       // order_way
    "08 07 06 05 04 03 02 01"                           // request_id
    "00 00 00 00 00 00 00 00"                           // token: the sender's
    "00 00"                                             // login_index: the sender's
    "00 00 00 00";                                      // tail

TEST(CashCancelOrder, FilledCancelGoldenFrameAndRecord) {
    // With no transform installed the password is stored as given, which lets the expected frame
    // hold a readable "pw".
    ScopedTransform none(g_sha256_password_encrypt, nullptr);
    Cancel c;
    Fill(c.msg);
    c.base()->SetClientSeqId(0x0102030405060708);
    c.base()->SetClientOrderTime(0x1122334455667788);
    c.base()->SetOrderWay("1");

    // The default cancel frame with each field written at its message offset, big-endian; the
    // password's 2 bytes move everything after it by 2.
    std::string want(VobMsgCancelOrder_v8().Data(), VobMsgCancelOrder_v8().Size());
    Patch(want, 25, Unhex("00 65"));
    Patch(want, 27, Unhex("11 22 33 44 55 66 77 88"));
    Patch(want, 35, "CUST0001        ");
    Patch(want, 51, "FUND0001        ");
    Patch(want, 67, "A123456789  ");
    Patch(want, 97, Unhex("01 02 03 04 05 06 07 08"));
    Patch(want, 109, "1");
    // An empty password is four zero length bytes at 126. Putting a length of 2 and two characters
    // in their place inserts 2 bytes, which is why the later offsets are written as default offset
    // + 2.
    want.replace(126, 4, Unhex("00 00 00 02") + "pw");
    Patch(want, 134 + 2, Unhex("00 00 00 00 07 5b cd 15"));
    Patch(want, 142 + 2, "BR01      ");
    Patch(want, 152 + 2, Unhex("00 00 00 00 00 00 00 07"));
    Patch(want, 160 + 2, "1                               ");
    Patch(want, 192 + 2, Unhex("00 03"));
    Patch(want, 12, Unhex("00 00 01 02"));  // body_length 258
    ASSERT_EQ(want.size(), 278u);
    EXPECT_EQ(Hex(std::string(c.base()->Data(), c.base()->Size())), Hex(want));
    ZORSerializedMsg bytes = c.msg->Serialize();
    EXPECT_EQ(Hex(std::string(bytes.data, bytes.size)), Hex(want));

    // The record has no place for the password or the client order time. The value given to
    // SetClientSeqId shows up as request_id, with its bytes reversed: 08 07 and so on down to 01.
    EXPECT_EQ(Hex(c.Record()), Hex(Unhex(kFilledRecord)));
    EXPECT_EQ(c.base()->GetFastRecord(), c.base()->GetConstFastRecord());
    EXPECT_EQ(c.base()->GetFastRecordSize(), 106u);

    EXPECT_STREQ(c.msg->GetCustId(), "CUST0001");
    EXPECT_STREQ(c.msg->GetFundAccountId(), "FUND0001");
    EXPECT_STREQ(c.msg->GetBranchId(), "BR01");
    EXPECT_STREQ(c.msg->GetAccountId(), "A123456789");
    EXPECT_STREQ(c.msg->GetPassword(), "pw");
    EXPECT_EQ(c.msg->GetOrigClOrdNo(), 123456789);
    EXPECT_EQ(c.msg->GetBatchClOrdNo(), 7u);
    EXPECT_EQ(c.msg->GetMarketId(), 101);
    EXPECT_EQ(c.msg->GetOpuId(), 3);
    EXPECT_EQ(c.base()->GetClientSeqId(), 0x0102030405060708);
    EXPECT_EQ(c.base()->GetClientOrderTime(), 0x1122334455667788);
    EXPECT_STREQ(c.base()->GetOrderWay(), "1");
    // The two-character password prints as six asterisks; sequence id, order time and order way
    // are not part of the text.
    EXPECT_STREQ(c.base()->ToString(),
                 "ZORReqCashCancelOrderMsg: <cust_id=CUST0001|fund_account_id=FUND0001|"
                 "branch_id=BR01|account_id=A123456789|password=******|"
                 "orig_cl_ord_no=123456789|batch_cl_ord_no=7|market_id=101|opu_id=3|>");
}

TEST(CashCancelOrder, EveryAccessorReachesItsWireFieldAndRecordField) {
    ScopedTransform none(g_sha256_password_encrypt, nullptr);
    Cancel c;
    // ZOR_CHECK_ROWS picks up rows_msg, rows_wire, rows_record and RowsRecord by name from this
    // scope, so these names cannot be changed here alone.
    ZORReqCashCancelOrderMsg* rows_msg = c.msg;
    VobMsgCancelOrder_v8* rows_wire = c.wire();
    const char* rows_record = c.base()->GetConstFastRecord();
    using RowsRecord = zor::zovuv_ori::fast::QReqCancelOrder;
    ZOR_CHECK_ROWS(ZOR_REQ_ROWS_ZORReqCashCancelOrderMsg)
}

TEST(CashCancelOrder, FreshCancelPrintsEmptyFieldsAndNeverFails) {
    Cancel c;
    EXPECT_STREQ(c.base()->ToString(),
                 "ZORReqCashCancelOrderMsg: <cust_id=|fund_account_id=|branch_id=|account_id=|"
                 "password=|orig_cl_ord_no=0|batch_cl_ord_no=0|market_id=0|opu_id=0|>");
    EXPECT_EQ(c.base()->m_instance_id, -1);
    EXPECT_EQ(c.wire()->MsgType(), 19000001u);
    // A fresh record: its tag and nothing else.
    EXPECT_EQ(Hex(c.Record()), Hex(Unhex("01 23 8c b9") + std::string(102, '\0')));
    // Extreme values show the signedness of each field: orig_cl_ord_no prints -1, whereas
    // batch_cl_ord_no prints 2^64 - 1. Neither counts as a bad field below.
    c.msg->SetOrigClOrdNo(-1);
    c.msg->SetBatchClOrdNo(UINT64_MAX);
    EXPECT_NE(std::string(c.base()->ToString())
                  .find("|orig_cl_ord_no=-1|batch_cl_ord_no=18446744073709551615|"),
              std::string::npos);
    EXPECT_TRUE(c.base()->Check());
    EXPECT_EQ(c.base()->BadFieldText(), "");
    ZORReqCashCancelOrderMsg::DeleteMessage(nullptr);
}

TEST(CashCancelOrder, TextsAreCutAlikeOnTheWireAndInTheRecord) {
    Cancel c;
    c.msg->SetCustId("ABCDEFGHIJKLMNOPQRST");  // 20 characters
    EXPECT_STREQ(c.msg->GetCustId(), "ABCDEFGHIJKLMNOP");
    // cust_id starts at 24, behind the tag, the account indexes, opu_id and two numbers: 4 + 2 + 2
    // + 8 + 8. Three texts of 16, 16 and 10 bytes later, account_id starts at 66.
    EXPECT_EQ(c.Record().substr(24, 16), "ABCDEFGHIJKLMNOP");
    c.msg->SetAccountId("A1");
    EXPECT_EQ(c.Record().substr(66, 12), "A1          ");
    // A null text changes nothing anywhere.
    c.msg->SetAccountId(nullptr);
    EXPECT_STREQ(c.msg->GetAccountId(), "A1");
    EXPECT_EQ(c.Record().substr(66, 12), "A1          ");

    // The empty order way writes no wire field but blanks the record's.
    c.base()->SetOrderWay("ABCDEF");
    EXPECT_EQ(c.Record().substr(80, 4), "ABCD");
    // A text longer than one character goes to the extended field alone, so the single-character
    // field keeps its blank.
    EXPECT_EQ(c.wire()->GetOrderWay(), ' ');
    c.base()->SetOrderWay("");
    EXPECT_EQ(c.Record().substr(80, 4), "    ");
    // The two forms differ after an empty text: the frame still holds "ABCDEF" while the record's
    // four bytes are blank.
    EXPECT_EQ(std::string(c.wire()->GetOrderWayExt()), "ABCDEF");
}

TEST(CashCancelOrder, PasswordDigestIsKeyedByTheCustIdWhicheverComesFirst) {
    // The spy's output names both its text and its key: "E(pw|C1)" shows that pw was transformed
    // under C1 and just once, since a second pass would wrap the text again. It is declared before
    // the ScopedTransform that takes its address and so outlives it.
    SpyTransform spy;
    ScopedTransform installed(g_sha256_password_encrypt, &spy);
    Cancel key_first;
    key_first.msg->SetCustId("C1");
    key_first.msg->SetPassword("pw");
    Cancel password_first;
    password_first.msg->SetPassword("pw");
    password_first.msg->SetCustId("C1");
    EXPECT_STREQ(key_first.msg->GetPassword(), "E(pw|C1)");
    EXPECT_STREQ(password_first.msg->GetPassword(), "E(pw|C1)");
    // The print form never shows it, transformed or not.
    EXPECT_EQ(std::string(password_first.base()->ToString()).find("pw"), std::string::npos);
}

TEST(CashCancelOrder, RealDigestGivesTheSha256HexOfThePassword) {
    zor::api::EncryptImplSha256 sha256;
    ScopedTransform installed(g_sha256_password_encrypt, &sha256);
    Cancel c;
    c.msg->SetPassword("123456");
    c.msg->SetCustId("C1");
    // This is the SHA-256 of "123456" alone in 64 hex digits; the cust_id set after the password
    // leaves no trace in it.
    EXPECT_STREQ(c.msg->GetPassword(),
                 "8d969eef6ecad3c29a3a629280e686cf0c3f5d5a86aff3ca12020c923adc6c92");
}

TEST(CashCancelOrder, DeserializeCopiesTheFrameAndLeavesTheRecord) {
    ScopedTransform none(g_sha256_password_encrypt, nullptr);
    Cancel a;
    Fill(a.msg);
    Cancel b;
    b.msg->SetCustId("OTHER");
    b.base()->m_instance_id = 3;
    std::string record_before = b.Record();

    ZORSerializedMsg frame = a.msg->Serialize();
    // One byte short: the call is refused and the fields keep their values, but the instance id is
    // reset to -1 all the same.
    EXPECT_FALSE(b.msg->Deserialize({frame.size - 1, frame.data}));
    EXPECT_EQ(b.base()->m_instance_id, -1);
    EXPECT_STREQ(b.msg->GetCustId(), "OTHER");

    // Set again because the refused call already reset it; otherwise the -1 after the good frame
    // would prove nothing.
    b.base()->m_instance_id = 3;
    ASSERT_TRUE(b.msg->Deserialize(frame));
    EXPECT_EQ(b.base()->m_instance_id, -1);
    EXPECT_STREQ(b.base()->ToString(), a.base()->ToString());
    EXPECT_STREQ(b.msg->GetPassword(), "pw");
    // The frame now carries CUST0001 while the record keeps OTHER.
    EXPECT_EQ(b.Record(), record_before);
}

TEST(CashCancelOrder, SeqIdAndNumbersReachWireAndRecordAlike) {
    Cancel c;
    // Negative and top-bit values expose a wrong width, sign or byte order: -2 is
    // 0xfffffffffffffffe, so its little-endian field starts with fe, and 0x8000000000000001 reads
    // 01 first and 80 last.
    c.msg->SetOrigClOrdNo(-2);
    c.msg->SetBatchClOrdNo(0x8000000000000001);
    c.msg->SetMarketId(102);
    c.msg->SetOpuId(65535);
    c.base()->SetClientSeqId(-5);
    const std::string rec = c.Record();
    using zor::vob::LoadBE;
    EXPECT_EQ(c.wire()->GetOrigCliOrdNo(), -2);
    EXPECT_EQ(Hex(rec.substr(8, 8)), "fe ff ff ff ff ff ff ff");
    EXPECT_EQ(c.wire()->GetBatchClOrdNo(), 0x8000000000000001u);
    EXPECT_EQ(Hex(rec.substr(16, 8)), "01 00 00 00 00 00 00 80");
    EXPECT_EQ(c.wire()->GetMarketId(), 102);
    EXPECT_EQ(Hex(rec.substr(78, 2)), "66 00");
    EXPECT_EQ(c.wire()->GetOpuId(), 65535);
    EXPECT_EQ(Hex(rec.substr(6, 2)), "ff ff");
    EXPECT_EQ(c.wire()->GetClientSeqId(), -5);
    EXPECT_EQ(Hex(rec.substr(84, 8)), "fb ff ff ff ff ff ff ff");
}

}  // namespace cash_cancel_order_test
