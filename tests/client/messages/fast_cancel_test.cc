// The fast cancel: made by NewMessageFast over a send slot of a fake FPGA connection.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "client/messages/requests/cash_cancel_order.h"
#include "client/session/transport/udp_connection_impl.h"
#include "tests/client/messages/message_test_util.h"

namespace fast_cancel_test {

using zor::zovuv_ori::ZORReqCashCancelOrderMsg;
using zor::zovuv_ori::ZORReqCashCancelOrderMsgBase;
using zor::zovuv_ori::ZORSerializedMsg;
using zor_test::AnyApi;
using zor_test::FakeSlotPool;
using zor_test::Hex;
using zor_test::ScopedFastSlots;
using zor_test::Unhex;

// Tests cancels whose record is written straight into a slot lent by a connection's pool, and
// compares them with cancels made the normal way. ScopedFastSlots installs a pool and an instance
// id, NewMessageFast takes a slot from that pool, and deleting or releasing the cancel gives the
// slot back. The fake pool counts what is lent and returned, so the tests can see that a slot goes
// back once. Base reaches the calls that the public class does not offer, such as the record, the
// stamps and the release.
ZORReqCashCancelOrderMsgBase* Base(ZORReqCashCancelOrderMsg* msg) {
    return static_cast<ZORReqCashCancelOrderMsgBase*>(msg);
}

TEST(FastCancel, NoApiNoConnectionNoSlotGiveNull) {
    // Nothing resolves an API object yet.
    EXPECT_EQ(ZORReqCashCancelOrderMsg::NewMessageFast(AnyApi()), nullptr);

    // A single slot, so the second request below finds the pool empty.
    auto pool = std::make_shared<FakeSlotPool>(1);
    {
        ScopedFastSlots slots(pool, 5);
        EXPECT_EQ(ZORReqCashCancelOrderMsg::NewMessageFast(nullptr), nullptr);
        // The slot is still free at this point, so the null comes from the closed connection and
        // not from an empty pool.
        pool->open = false;
        EXPECT_EQ(ZORReqCashCancelOrderMsg::NewMessageFast(AnyApi()), nullptr);
        pool->open = true;
        // Also shows that the refused calls above kept nothing: had one of them taken the only
        // slot, this would be null.
        ZORReqCashCancelOrderMsg* first = ZORReqCashCancelOrderMsg::NewMessageFast(AnyApi());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(ZORReqCashCancelOrderMsg::NewMessageFast(AnyApi()), nullptr);  // pool empty
        ZORReqCashCancelOrderMsg::DeleteMessage(first);
    }
    // An instance without an FPGA connection has no pool.
    ScopedFastSlots none(nullptr, 5);
    EXPECT_EQ(ZORReqCashCancelOrderMsg::NewMessageFast(AnyApi()), nullptr);
    // The one cancel that was made has given its slot back, and the refused ones hold none.
    EXPECT_EQ(pool->Outstanding(), 0u);
}

TEST(FastCancel, FreshSlotHoldsTheTagAndZerosAndBelongsToTheInstance) {
    auto pool = std::make_shared<FakeSlotPool>(2);
    ScopedFastSlots slots(pool, 42);
    ZORReqCashCancelOrderMsg* msg = ZORReqCashCancelOrderMsg::NewMessageFast(AnyApi());
    ASSERT_NE(msg, nullptr);
    const char* rec = Base(msg)->GetConstFastRecord();
    ASSERT_NE(rec, nullptr);
    // The slot came filled with aa: the record's 106 bytes are all written, nothing after them.
    EXPECT_EQ(Hex(std::string(rec, 106)), Hex(Unhex("01 23 8c b9") + std::string(102, '\0')));
    // The cast is needed where char is signed: the byte aa would read as -86 and never equal 0xAA.
    EXPECT_EQ(static_cast<unsigned char>(rec[106]), 0xAA);
    EXPECT_EQ(Base(msg)->m_instance_id, 42);
    // Data is the slot itself and not a copy, so what a setter writes is already in the buffer to
    // be sent.
    EXPECT_EQ(Base(msg)->Data(), rec);
    EXPECT_EQ(Base(msg)->Size(), 106u);
    EXPECT_EQ(Base(msg)->GetFastRecordSize(), 106u);
    // A fast cancel has no wire message, so a caller that handles both kinds has to expect null
    // here.
    EXPECT_EQ(Base(msg)->GetWireMsg(), nullptr);

    ZORReqCashCancelOrderMsg::DeleteMessage(msg);
    EXPECT_EQ(pool->Outstanding(), 0u);
    EXPECT_EQ(pool->returns, 1);
    EXPECT_EQ(pool->foreign_returns, 0);
}

TEST(FastCancel, SettersWriteTheSlotAsTheNormalCancelWritesItsRecord) {
    auto pool = std::make_shared<FakeSlotPool>(1);
    ScopedFastSlots slots(pool, 1);
    ZORReqCashCancelOrderMsg* fast = ZORReqCashCancelOrderMsg::NewMessageFast(AnyApi());
    ZORReqCashCancelOrderMsg* normal = ZORReqCashCancelOrderMsg::NewMessage();
    ASSERT_NE(fast, nullptr);
    // The same calls go to both cancels in the same order, so any difference between the records
    // comes from the way they were made.
    for (ZORReqCashCancelOrderMsg* msg : {fast, normal}) {
        // Twenty letters for a field that keeps sixteen: the getter below gives back A to P.
        msg->SetCustId("ABCDEFGHIJKLMNOPQRST");
        // The trailing space and tab are trimmed, so the getter returns F1.
        msg->SetFundAccountId("F1 \t");
        msg->SetBranchId("B1");
        msg->SetAccountId("A123456789");
        // Null leaves the earlier text in place, so A123456789 is still read back below.
        msg->SetAccountId(nullptr);
        msg->SetPassword("pw");
        msg->SetOrigClOrdNo(-1);
        msg->SetBatchClOrdNo(9);
        msg->SetMarketId(102);
        msg->SetOpuId(4);
        Base(msg)->SetClientSeqId(77);
        Base(msg)->SetOrderWay("12345");
    }
    EXPECT_EQ(Hex(std::string(Base(fast)->GetConstFastRecord(), 106)),
              Hex(std::string(Base(normal)->GetConstFastRecord(), 106)));

    // Getters give the kept texts, trimmed, and the record's numbers.
    EXPECT_STREQ(fast->GetCustId(), "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(fast->GetFundAccountId(), "F1");
    EXPECT_STREQ(fast->GetBranchId(), "B1");
    EXPECT_STREQ(fast->GetAccountId(), "A123456789");
    // The password cannot be read back from a fast cancel, and the print form below shows nothing
    // after its equals sign.
    EXPECT_STREQ(fast->GetPassword(), "");
    EXPECT_EQ(fast->GetOrigClOrdNo(), -1);
    EXPECT_EQ(fast->GetBatchClOrdNo(), 9u);
    EXPECT_EQ(fast->GetMarketId(), 102);
    EXPECT_EQ(fast->GetOpuId(), 4);
    EXPECT_EQ(Base(fast)->GetClientSeqId(), 77);
    EXPECT_STREQ(Base(fast)->GetOrderWay(), "12345");
    EXPECT_STREQ(Base(fast)->ToString(),
                 "ZORReqCashCancelOrderMsg: <cust_id=ABCDEFGHIJKLMNOP|fund_account_id=F1|"
                 "branch_id=B1|account_id=A123456789|password=|orig_cl_ord_no=-1|"
                 "batch_cl_ord_no=9|market_id=102|opu_id=4|>");

    // What a fast cancel does not have.
    ZORSerializedMsg bytes = fast->Serialize();
    EXPECT_EQ(bytes.size, 0u);
    EXPECT_EQ(bytes.data, nullptr);
    ZORSerializedMsg frame = normal->Serialize();
    // The frame comes from a normal cancel, and the fast one still refuses it. The refusal also
    // leaves the instance id at 1.
    EXPECT_FALSE(fast->Deserialize(frame));
    EXPECT_EQ(Base(fast)->m_instance_id, 1);
    // The order time and the feature code are dropped without an error, so their getters keep
    // answering 0 and an empty text.
    Base(fast)->SetClientOrderTime(123);
    EXPECT_EQ(Base(fast)->GetClientOrderTime(), 0);
    Base(fast)->SetClientFeatureCode("PC");
    EXPECT_STREQ(Base(fast)->GetClientFeatureCode(), "");
    EXPECT_TRUE(Base(fast)->Check());
    EXPECT_EQ(Base(fast)->BadFieldText(), "");

    ZORReqCashCancelOrderMsg::DeleteMessage(normal);
    ZORReqCashCancelOrderMsg::DeleteMessage(fast);
    EXPECT_EQ(pool->Outstanding(), 0u);
}

TEST(FastCancel, ReleasedRecordIsGivenBackOnceAndLeavesSettersHarmless) {
    auto pool = std::make_shared<FakeSlotPool>(1);
    ScopedFastSlots slots(pool, 1);
    ZORReqCashCancelOrderMsg* msg = ZORReqCashCancelOrderMsg::NewMessageFast(AnyApi());
    ASSERT_NE(msg, nullptr);
    msg->SetCustId("C1");
    Base(msg)->ReleaseFastRecord();
    // The second release must do nothing. Were the slot handed back twice, the pool could lend it
    // to two cancels at once.
    Base(msg)->ReleaseFastRecord();
    EXPECT_EQ(pool->returns, 1);
    EXPECT_EQ(Base(msg)->GetConstFastRecord(), nullptr);
    EXPECT_EQ(Base(msg)->Data(), nullptr);
    // Setters called after the release have no record to write to. The numbers are lost and read
    // as 0, while the customer id set earlier survives because texts are kept outside the slot.
    msg->SetMarketId(101);
    msg->SetAccountId("A1");
    Base(msg)->SetOrderWay("1");
    Base(msg)->SetClientSeqId(1);
    EXPECT_EQ(msg->GetMarketId(), 0);
    EXPECT_EQ(Base(msg)->GetClientSeqId(), 0);
    EXPECT_STREQ(msg->GetCustId(), "C1");
    // The result is not checked: the call just has to get through without a record to read.
    Base(msg)->ToString();
    ZORReqCashCancelOrderMsg::DeleteMessage(msg);
    // Deleting a cancel that was already released does not return the slot again.
    EXPECT_EQ(pool->returns, 1);
    EXPECT_EQ(pool->foreign_returns, 0);
}

// A fast cancel deleted after its API object was released gives its slot back to no one: the
// connection's pool is gone, and the request only held a weak reference to it.
TEST(FastCancel, SlotOutlivingItsPoolIsNotReturned) {
    auto pool = std::make_shared<FakeSlotPool>(1);
    std::weak_ptr<FakeSlotPool> watch = pool;
    // Declared outside the block so that the cancel outlives the pool that lent its slot.
    ZORReqCashCancelOrderMsg* msg;
    {
        ScopedFastSlots slots(pool, 1);
        pool.reset();  // the resolver holds the only owner, as the client core would
        msg = ZORReqCashCancelOrderMsg::NewMessageFast(AnyApi());
        ASSERT_NE(msg, nullptr);
    }
    // The live cancel did not keep the pool alive, so it holds no owning reference.
    EXPECT_TRUE(watch.expired());
    // Nothing is asserted afterwards: the delete itself is the check, as it must not call into a
    // pool that is gone.
    ZORReqCashCancelOrderMsg::DeleteMessage(msg);
}

// The pool over a real reliable-UDP connection lends nothing before the connection is up.
TEST(FastCancel, UnconnectedUdpConnectionLendsNoSlot) {
    // Without a connection there is no pool at all, whereas an unconnected one gives a pool that
    // lends nothing.
    EXPECT_EQ(zor::zovuv_ori::fast::MakeFpgaSlotPool(nullptr), nullptr);
    zor::api::impl::UDPConnectionImpl connection;
    std::shared_ptr<zor::zovuv_ori::fast::FpgaSlotPool> pool =
        zor::zovuv_ori::fast::MakeFpgaSlotPool(&connection);
    ASSERT_NE(pool, nullptr);
    ScopedFastSlots slots(pool, 1);
    EXPECT_EQ(ZORReqCashCancelOrderMsg::NewMessageFast(AnyApi()), nullptr);
    pool->DeleteBuffer(nullptr);  // nothing to give back to: does nothing
}

}  // namespace fast_cancel_test
