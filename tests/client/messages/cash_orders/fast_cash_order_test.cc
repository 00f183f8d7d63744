// The fast cash order: made by NewMessageFast over a send slot of a fake FPGA connection.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "client/messages/requests/cash_orders/cash_order_requests.h"
#include "tests/client/messages/message_test_util.h"

namespace fast_cash_order_test {

using zor::api::g_sha256_password_encrypt;
using zor::zovuv_ori::ZORReqCashAuctionOrderMsg;
using zor::zovuv_ori::ZORReqCashAuctionOrderMsgBase;
using zor::zovuv_ori::ZORSerializedMsg;
using zor_test::AnyApi;
using zor_test::FakeSlotPool;
using zor_test::Hex;
using zor_test::ScopedFastSlots;
using zor_test::ScopedTransform;
using zor_test::Unhex;

// Exercises a cash auction order that writes straight into a borrowed 127-byte send slot.
// ScopedFastSlots puts a fake pool and an instance id within reach of NewMessageFast, the setters
// then fill the slot's record, and DeleteMessage hands the slot back to the pool. Base upcasts to
// reach the base class members, and Record copies the record so that it can be compared after
// later setters have run. An order from NewMessage given the same calls serves as the reference
// for the bytes. The customer id is also kept outside the record, so it still reads back after the
// slot is released.
ZORReqCashAuctionOrderMsgBase* Base(ZORReqCashAuctionOrderMsg* msg) {
    return static_cast<ZORReqCashAuctionOrderMsgBase*>(msg);
}
// The explicit length keeps the zero bytes inside the record, where a C string would stop. The
// slot must still be held, since GetConstFastRecord returns null after release.
std::string Record(ZORReqCashAuctionOrderMsg* msg) {
    return std::string(Base(msg)->GetConstFastRecord(), 127);
}

TEST(FastCashOrder, NoApiNoConnectionNoSlotGiveNull) {
    EXPECT_EQ(ZORReqCashAuctionOrderMsg::NewMessageFast(AnyApi()), nullptr);  // no resolver
    auto pool = std::make_shared<FakeSlotPool>(1);
    {
        // The inner scope drops this pool again before the case without a connection is set up
        // below.
        ScopedFastSlots slots(pool, 5);
        EXPECT_EQ(ZORReqCashAuctionOrderMsg::NewMessageFast(nullptr), nullptr);
        pool->open = false;
        EXPECT_EQ(ZORReqCashAuctionOrderMsg::NewMessageFast(AnyApi()), nullptr);
        pool->open = true;
        // The two refused calls above must not have used up the pool's single slot, or this one
        // would fail.
        ZORReqCashAuctionOrderMsg* first = ZORReqCashAuctionOrderMsg::NewMessageFast(AnyApi());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(ZORReqCashAuctionOrderMsg::NewMessageFast(AnyApi()), nullptr);  // none free
        // Deleting the order returns the slot, which the Outstanding check at the end of the test
        // relies on.
        ZORReqCashAuctionOrderMsg::DeleteMessage(first);
    }
    ScopedFastSlots none(nullptr, 5);  // an instance without an FPGA connection
    EXPECT_EQ(ZORReqCashAuctionOrderMsg::NewMessageFast(AnyApi()), nullptr);
    EXPECT_EQ(pool->Outstanding(), 0u);
}

// The slot comes filled with aa: all 127 bytes are written, the tail as zeros.
TEST(FastCashOrder, FreshSlotIsAFreshRecordOfTheCreatingInstance) {
    auto pool = std::make_shared<FakeSlotPool>(1);
    ScopedFastSlots slots(pool, 42);
    ZORReqCashAuctionOrderMsg* msg = ZORReqCashAuctionOrderMsg::NewMessageFast(AnyApi());
    ASSERT_NE(msg, nullptr);
    const char* rec = Base(msg)->GetConstFastRecord();
    // Nine leading bytes and 118 zeros make up the 127, so an aa left anywhere in the record would
    // show.
    EXPECT_EQ(Hex(Record(msg)), Hex(Unhex("00 10 e4 39 00 00 00 00 01") + std::string(118, '\0')));
    // The byte just past the record still has the fill value, which shows that preparing the slot
    // stops at 127 bytes.
    EXPECT_EQ(static_cast<unsigned char>(rec[127]), 0xAA);
    // The id is the one given to ScopedFastSlots, as NewMessageFast takes no id itself.
    EXPECT_EQ(Base(msg)->m_instance_id, 42);
    EXPECT_EQ(Base(msg)->Data(), rec);
    EXPECT_EQ(Base(msg)->GetFastRecord(), rec);
    EXPECT_EQ(Base(msg)->Size(), 127u);
    EXPECT_EQ(Base(msg)->GetFastRecordSize(), 127u);
    EXPECT_EQ(Base(msg)->GetWireMsg(), nullptr);
    // The record's side and order type are zero bytes until set; they print as nothing.
    EXPECT_EQ(Base(msg)->GetSide(), '\0');
    EXPECT_STREQ(Base(msg)->ToString(),
                 "ZORReqCashAuctionOrderMsg: <cust_id=|fund_account_id=|branch_id=|account_id=|"
                 "password=|security_id=|market_id=0|side=|order_qty=0.00|price=0.0000|"
                 "order_type=|batch_cl_ord_no=0|opu_id=0|>");
    ZORReqCashAuctionOrderMsg::DeleteMessage(msg);
    EXPECT_EQ(pool->Outstanding(), 0u);
    EXPECT_EQ(pool->returns, 1);
}

// The same calls on a fast order and on an auction converter give the same 127 bytes.
TEST(FastCashOrder, SlotHoldsWhatTheAuctionConverterKeeps) {
    ScopedTransform none(g_sha256_password_encrypt, nullptr);
    auto pool = std::make_shared<FakeSlotPool>(1);
    ScopedFastSlots slots(pool, 1);
    ZORReqCashAuctionOrderMsg* fast = ZORReqCashAuctionOrderMsg::NewMessageFast(AnyApi());
    ZORReqCashAuctionOrderMsg* normal = ZORReqCashAuctionOrderMsg::NewMessage(1);
    ASSERT_NE(fast, nullptr);
    // Both orders go through one loop, so a difference in the records can only come from how each
    // kind stores the values.
    for (ZORReqCashAuctionOrderMsg* msg : {fast, normal}) {
        // Twenty characters for a field of 16: what is kept ends at P.
        msg->SetCustId("ABCDEFGHIJKLMNOPQRST");
        msg->SetFundAccountId("F1 \t");
        msg->SetBranchId("B1");
        msg->SetAccountId("A123456789");
        // A null text is ignored and does not clear the field: A123456789 is still read back
        // below.
        msg->SetAccountId(nullptr);
        msg->SetPassword("pw");
        msg->SetSecurityId("600000");
        msg->SetMarketId(101);
        msg->SetSide('2');
        msg->SetOrderQty(100);
        msg->SetPrice(-10.25);
        msg->SetOrderType('a');
        msg->SetBatchClOrdNo(0x8000000000000001);
        msg->SetOpuId(65535);
        Base(msg)->SetClientSeqId(77);
        // The order way holds four characters, so the fifth is dropped and 1234 is read back.
        Base(msg)->SetOrderWay("12345");
    }
    EXPECT_EQ(Hex(Record(fast)), Hex(Record(normal)));
    // Quantities are stored in hundredths, low byte first: 100 becomes 10000, which is 0x2710.
    EXPECT_EQ(Hex(Record(fast).substr(20, 8)), "10 27 00 00 00 00 00 00");
    // The security id fills eight bytes, padded with spaces and not with zeros.
    EXPECT_EQ(Record(fast).substr(91, 8), "600000  ");

    // Getters: the kept texts, trimmed, and the record's values.
    EXPECT_STREQ(fast->GetCustId(), "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(fast->GetFundAccountId(), "F1");
    EXPECT_STREQ(fast->GetBranchId(), "B1");
    EXPECT_STREQ(fast->GetAccountId(), "A123456789");
    // The fast order keeps no password, yet its record equals the converter's, so the password has
    // no place in these 127 bytes.
    EXPECT_STREQ(fast->GetPassword(), "");
    EXPECT_STREQ(fast->GetSecurityId(), "600000");
    EXPECT_EQ(fast->GetMarketId(), 101);
    EXPECT_EQ(fast->GetSide(), '2');
    EXPECT_EQ(fast->GetOrderQty(), 100.0);
    EXPECT_EQ(fast->GetPrice(), -10.25);
    EXPECT_EQ(fast->GetOrderType(), 'a');
    // The top bit is set, so a detour through a signed number or a double would change the value
    // or its printed form.
    EXPECT_EQ(fast->GetBatchClOrdNo(), 0x8000000000000001u);
    EXPECT_EQ(fast->GetOpuId(), 65535);
    EXPECT_EQ(Base(fast)->GetClientSeqId(), 77);
    EXPECT_STREQ(Base(fast)->GetOrderWay(), "1234");
    EXPECT_STREQ(Base(fast)->ToString(),
                 "ZORReqCashAuctionOrderMsg: <cust_id=ABCDEFGHIJKLMNOP|fund_account_id=F1|"
                 "branch_id=B1|account_id=A123456789|password=|security_id=600000|"
                 "market_id=101|side=2|order_qty=100.00|price=-10.2500|order_type=a|"
                 "batch_cl_ord_no=9223372036854775809|opu_id=65535|>");
    // The summary is the converters' only.
    EXPECT_EQ(std::string(Base(fast)->order_summary, 98), std::string(98, '\0'));

    ZORReqCashAuctionOrderMsg::DeleteMessage(normal);
    ZORReqCashAuctionOrderMsg::DeleteMessage(fast);
    EXPECT_EQ(pool->Outstanding(), 0u);
}

TEST(FastCashOrder, KeptTextsAreTrimmedOfWhiteSpaceOnly) {
    auto pool = std::make_shared<FakeSlotPool>(1);
    ScopedFastSlots slots(pool, 1);
    ZORReqCashAuctionOrderMsg* msg = ZORReqCashAuctionOrderMsg::NewMessageFast(AnyApi());
    ASSERT_NE(msg, nullptr);
    msg->SetCustId("C1  ");
    // The record pads to 16 bytes with spaces while the getter gives the trimmed text, so the two
    // are checked separately.
    EXPECT_EQ(Record(msg).substr(37, 16), "C1" + std::string(14, ' '));
    EXPECT_STREQ(msg->GetCustId(), "C1");
    // Bytes of Chinese text are not white space, whatever the sign of char.
    msg->SetBranchId("\xe4\xb8\xad\xa0");
    // The last byte, a0, counts as a space in some single-byte character sets, and it is negative
    // where char is signed. It has to survive the trimming.
    EXPECT_STREQ(msg->GetBranchId(), "\xe4\xb8\xad\xa0");
    EXPECT_EQ(Record(msg).substr(69, 10), "\xe4\xb8\xad\xa0      ");
    // An empty text, unlike a null one, does overwrite: C1 is replaced by 16 spaces. A field that
    // was never set holds zeros instead.
    msg->SetCustId("");
    EXPECT_STREQ(msg->GetCustId(), "");
    EXPECT_EQ(Record(msg).substr(37, 16), std::string(16, ' '));
    ZORReqCashAuctionOrderMsg::DeleteMessage(msg);
}

// No password, no byte form, no time or feature code; range flags as the converters'.
TEST(FastCashOrder, WhatAFastOrderDoesNotHaveAndItsRangeFlags) {
    auto pool = std::make_shared<FakeSlotPool>(1);
    ScopedFastSlots slots(pool, 9);
    ZORReqCashAuctionOrderMsg* msg = ZORReqCashAuctionOrderMsg::NewMessageFast(AnyApi());
    ASSERT_NE(msg, nullptr);
    // Copied before the three setters, so the comparison proves that none of them touches the
    // record.
    const std::string fresh = Record(msg);
    msg->SetPassword("pw");
    Base(msg)->SetClientOrderTime(123);
    Base(msg)->SetClientFeatureCode("PC");
    EXPECT_EQ(Record(msg), fresh);
    EXPECT_STREQ(msg->GetPassword(), "");
    EXPECT_EQ(Base(msg)->GetClientOrderTime(), 0);
    EXPECT_STREQ(Base(msg)->GetClientFeatureCode(), "");
    ZORSerializedMsg bytes = msg->Serialize();
    EXPECT_EQ(bytes.size, 0u);
    EXPECT_EQ(bytes.data, nullptr);
    ZORReqCashAuctionOrderMsg* normal = ZORReqCashAuctionOrderMsg::NewMessage(1);
    // The bytes come from a normal order, so the refusal is due to the receiver being a fast
    // order. Its instance id must stay 9.
    EXPECT_FALSE(msg->Deserialize(normal->Serialize()));
    EXPECT_EQ(Base(msg)->m_instance_id, 9);
    ZORReqCashAuctionOrderMsg::DeleteMessage(normal);

    EXPECT_TRUE(Base(msg)->Check());
    // Times 100 this is 10 to the 15th, or 0x00038D7EA4C68000. It fits the eight bytes, but the
    // order is flagged as out of range.
    msg->SetOrderQty(1e13);
    EXPECT_EQ(Hex(Record(msg).substr(20, 8)), "00 80 c6 a4 7e 8d 03 00");  // written anyway
    EXPECT_EQ(Base(msg)->BadFieldText(), "(order_qty)");
    // Infinity has no scaled integer, so the price is held at the largest magnitude: the bytes
    // read as -(2^63 - 1), about -9.22e14 after dividing by 10000.
    msg->SetPrice(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(Hex(Record(msg).substr(28, 8)), "01 00 00 00 00 00 00 80");
    EXPECT_LT(msg->GetPrice(), -9.2e14);  // its sign kept
    // A valid quantity does not clear the earlier flag, so order_qty is still listed next to
    // price.
    msg->SetOrderQty(1);
    EXPECT_FALSE(Base(msg)->Check());
    EXPECT_EQ(Base(msg)->BadFieldText(), "(order_qty)(price)");
    ZORReqCashAuctionOrderMsg::DeleteMessage(msg);
}

TEST(FastCashOrder, ReleasedSlotIsGivenBackOnceAndLeavesEveryCallHarmless) {
    auto pool = std::make_shared<FakeSlotPool>(1);
    ScopedFastSlots slots(pool, 1);
    ZORReqCashAuctionOrderMsg* msg = ZORReqCashAuctionOrderMsg::NewMessageFast(AnyApi());
    ASSERT_NE(msg, nullptr);
    msg->SetCustId("C1");
    msg->SetOrderQty(5);
    Base(msg)->ReleaseFastRecord();
    // The second release must find nothing to give back, which the count of one return confirms.
    Base(msg)->ReleaseFastRecord();
    EXPECT_EQ(pool->returns, 1);
    EXPECT_EQ(Base(msg)->GetConstFastRecord(), nullptr);
    EXPECT_EQ(Base(msg)->GetFastRecord(), nullptr);
    EXPECT_EQ(Base(msg)->Data(), nullptr);

    // From here the setters run without a record. Those that would write to it must do nothing,
    // while the customer id is still kept.
    msg->SetCustId("C2");
    msg->SetSecurityId("600000");
    msg->SetMarketId(101);
    msg->SetSide('1');
    msg->SetOrderQty(1e13);
    msg->SetPrice(1);
    msg->SetOrderType('2');
    msg->SetBatchClOrdNo(1);
    msg->SetOpuId(1);
    Base(msg)->SetOrderWay("1");
    Base(msg)->SetClientSeqId(1);
    EXPECT_STREQ(msg->GetCustId(), "C2");
    EXPECT_EQ(msg->GetMarketId(), 0);
    // Without a record the side reads as a space, unlike the zero byte of a fresh record.
    EXPECT_EQ(msg->GetSide(), ' ');
    EXPECT_EQ(msg->GetOrderQty(), 0.0);
    EXPECT_EQ(msg->GetPrice(), 0.0);
    EXPECT_EQ(msg->GetBatchClOrdNo(), 0u);
    EXPECT_EQ(Base(msg)->GetClientSeqId(), 0);
    EXPECT_FALSE(Base(msg)->Check());
    // Only has to run without a record; the text is not compared.
    Base(msg)->ToString();

    // Deleting after a release must free the order without returning the slot a second time.
    ZORReqCashAuctionOrderMsg::DeleteMessage(msg);
    EXPECT_EQ(pool->returns, 1);
    EXPECT_EQ(pool->foreign_returns, 0);
}

}  // namespace fast_cash_order_test
