// The simulator's answers built from the request it received: the head echoed, query pages cut
// by query_index and return_num, orders acknowledged in their partition, and the responder
// installed by message type in place of the simulator's silence.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/queries_cash/asset_query_messages.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/responders.h"

namespace zor_test::gateway_sim {
namespace responders_test {

using zor::vob::VobMsgCashAuctionOrder_v8;
using zor::vob::VobMsgExtQueryAssetEx_v8;
using zor::vob::VobMsgExtQueryOrder_v8;
using zor::vob::VobMsgExtQueryResultAssetEx_v8;
using zor::vob::VobMsgExtQueryResultOrder_v8;
using zor::vob::VobMsgOrderStatusAck_v8;

// The length is passed explicitly, so zero bytes inside a message survive the copy; a plain
// C-string construction would stop at the first one.
template <class M>
std::string Bytes(const M& m) {
    return std::string(m.Data(), m.Size());
}

// Builds one order query as raw bytes, the form a responder takes. The customer and account ids
// are fixed, so tests vary only the sequence number they match the answer by and the two paging
// fields.
std::string OrderQuery(int64_t seq, int64_t query_index, int64_t return_num) {
    VobMsgExtQueryOrder_v8 q;
    q.SetCustId("C001", 4);
    q.SetFundAccountId("F001", 4);
    q.SetAccountId("A001", 4);
    q.SetClientSeqId(seq);
    q.SetQueryIndex(query_index);
    q.SetReturnNum(return_num);
    return Bytes(q);
}

TEST(Responders, AnEchoAnswerCarriesTheRequestsHead) {
    VobMsgExtQueryAssetEx_v8 q;
    q.SetCustId("C001", 4);
    q.SetClientSeqId(77);
    // The callback sets nothing but the result code, so the sequence number 77 and customer C001
    // checked below can only have been copied by EchoResponder itself.
    Responder r = EchoResponder<VobMsgExtQueryAssetEx_v8, VobMsgExtQueryResultAssetEx_v8>(
        [](const VobMsgExtQueryAssetEx_v8&, VobMsgExtQueryResultAssetEx_v8& a) {
            a.SetQueryResultCode(7);
        });
    const std::vector<std::string> out = r(Bytes(q));
    ASSERT_EQ(out.size(), 1u);
    VobMsgExtQueryResultAssetEx_v8 a(out[0].data(), static_cast<uint32_t>(out[0].size()));
    EXPECT_EQ(a.MsgType(), 3100046u);
    EXPECT_EQ(a.GetClientSeqId(), 77);
    EXPECT_EQ(a.GetCustId(), "C001");
    EXPECT_EQ(a.GetQueryResultCode(), 7);
}

TEST(Responders, PagesFollowQueryIndexAndReturnNum) {
    // Nine records in all, four to a page when the query's return_num is 0. The callback gets i,
    // the slot within the page, and n, the record's place in the whole result: the page starting
    // at 8 fills slot 0 with n = 8, giving 1008.
    Responder r = PagedResponder<VobMsgExtQueryOrder_v8, VobMsgExtQueryResultOrder_v8>(
        9, 4, [](VobMsgExtQueryResultOrder_v8& m, uint32_t i, int64_t n) {
            m.SetClOrdNo(i, 1000 + n);
        });
    struct Case {
        int64_t query_index;
        int64_t return_num;
        std::vector<int64_t> records;  // cl_ord_no of each record
        int64_t last_index;
    };
    // In each row last_index is query_index plus the number of records minus 1: 4 + 4 - 1 = 7 for
    // the second page, and 9 + 0 - 1 = 8 for the empty one. The row {6, 10} asks for ten records
    // but only three remain, so it ends at 8.
    const std::vector<Case> cases = {
        {0, 0, {1000, 1001, 1002, 1003}, 3},
        {4, 0, {1004, 1005, 1006, 1007}, 7},
        {8, 0, {1008}, 8},
        {0, 2, {1000, 1001}, 1},
        {6, 10, {1006, 1007, 1008}, 8},
        {9, 0, {}, 8},  // past the end: an empty page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query_index);
        const std::vector<std::string> out = r(OrderQuery(55, c.query_index, c.return_num));
        ASSERT_EQ(out.size(), 1u);
        VobMsgExtQueryResultOrder_v8 page(out[0].data(), static_cast<uint32_t>(out[0].size()));
        EXPECT_EQ(page.GetClientSeqId(), 55);
        EXPECT_EQ(page.GetCustId(), "C001");
        EXPECT_EQ(page.GetTotalNum(), 9);
        EXPECT_EQ(page.GetLastIndex(), c.last_index);
        // Both counts are asserted, not just expected, because the loop below would otherwise read
        // records that a short page does not hold.
        ASSERT_EQ(page.GetOrderArrayCount(), c.records.size());
        ASSERT_EQ(page.GetOrderArrayPresentCount(), c.records.size());
        for (uint32_t i = 0; i < c.records.size(); ++i) EXPECT_EQ(page.GetClOrdNo(i), c.records[i]);
    }
}

TEST(Responders, OrdersAreAcknowledgedInTurnUnderTheirOwnNumbers) {
    // One responder serves both orders, since the index is expected to run on from 1 to 2 between
    // calls.
    Responder r = OrderResponder<VobMsgCashAuctionOrder_v8>();
    std::vector<std::string> acks;
    // The upper 32 bits hold 1 and the lower ones 1, then 2, so the first number is 4294967297.
    // The operand must be int64_t, as shifting a 32-bit int by 32 is undefined.
    for (int64_t seq : {(int64_t{1} << 32) | 1, (int64_t{1} << 32) | 2}) {
        VobMsgCashAuctionOrder_v8 order;
        order.SetClientSeqId(seq);
        order.SetCustId("C001", 4);
        order.SetSecurityId("600000", 6);
        order.SetPrice(123400);
        order.SetOrderQty(10000);
        order.SetSide('1');
        order.SetBusinessType(1);
        const std::vector<std::string> out = r(Bytes(order));
        ASSERT_EQ(out.size(), 1u);
        acks.push_back(out[0]);
    }
    for (uint32_t i = 0; i < acks.size(); ++i) {
        VobMsgOrderStatusAck_v8 ack(acks[i].data(), static_cast<uint32_t>(acks[i].size()));
        // The acks were stored in sending order, so i + 1 rebuilds the lower half of each order's
        // number; for i = 1 the whole is 4294967298.
        EXPECT_EQ(ack.GetClientSeqId(), (int64_t{1} << 32) | (i + 1));
        EXPECT_EQ(ack.GetPartition(), 1);
        EXPECT_EQ(ack.GetIndex(), i + 1);
        EXPECT_EQ(ack.GetClientOrderNo(), i + 1);
        EXPECT_EQ(ack.GetCustId(), "C001");
        EXPECT_EQ(ack.GetPrice(), 123400);
        EXPECT_EQ(ack.GetExecType(), '1');
    }
}

// Stands in for a connection by recording frames in memory, so the test can count answers as soon
// as OnBytes returns, without a socket or a wait.
class KeepingPeer : public Peer {
public:
    // The delay is ignored: a frame scheduled for later would be recorded at once.
    void Deliver(std::string frame, std::chrono::milliseconds) override {
        frames.push_back(std::move(frame));
    }
    void Drop() override {}
    std::vector<std::string> frames;
};

TEST(Responders, TheSimulatorAnswersABusinessFrameByItsType) {
    Script script;
    // The key is the message type that OrderQuery's frames carry. With no callback the page still
    // counts its two records, their fields left unfilled by the test.
    script.responders[3000002] = PagedResponder<VobMsgExtQueryOrder_v8, VobMsgExtQueryResultOrder_v8>(
        2, 10, nullptr);
    GatewaySimulator sim(script);
    KeepingPeer peer;
    const uint64_t id = sim.Attach(&peer);
    const std::string query = OrderQuery(99, 0, 0);
    sim.OnBytes(id, query.data(), query.size());
    ASSERT_EQ(peer.frames.size(), 1u);
    VobMsgExtQueryResultOrder_v8 page(peer.frames[0].data(),
                                      static_cast<uint32_t>(peer.frames[0].size()));
    EXPECT_EQ(page.GetClientSeqId(), 99);
    EXPECT_EQ(page.GetOrderArrayCount(), 2u);
    // Types without a responder keep the simulator's silence.
    const std::string other = OrderQuery(1, 0, 0).replace(0, 4, std::string("\x00\x2d\xc6\xc1", 4));
    // The replaced first four bytes are the big-endian message type, changed from 3000002 to
    // 3000001, which has no entry in the script. The count must therefore stay at 1, the earlier
    // answer.
    sim.OnBytes(id, other.data(), other.size());
    EXPECT_EQ(peer.frames.size(), 1u);
}

}  // namespace responders_test
}  // namespace zor_test::gateway_sim
