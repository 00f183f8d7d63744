#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/core/business/business_client.h"
#include "client/messages/records/fpga_records.h"
#include "client/messages/requests/cash_cancel_order.h"
#include "client/messages/requests/cash_orders/cash_order_requests.h"
#include "tests/client/core/business/sender_rig.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/support/heap_count.h"

namespace order_modes_test {

using namespace zor::zovuv_ori;
using zor::api::LogLevel;
using zor_test::CaptureLogSink;
using zor_test::FrameType;
using zor_test::RecordingSendState;

// A business client initialised over a recording session state.
struct ClientRig {
    explicit ClientRig(int32_t instance_id = 7) {
        context.Init(&state, "test");
        BusinessInitArg arg;
        arg.instance_id = instance_id;
        arg.order_way = "12345";
        arg.client_feature_code = "FEATURE";
        arg.context = &context;
        client.Init(arg);
    }
    uint64_t Seq(uint32_t n) const {
        return (uint64_t{client.init_param().seq_id_prefix} << 32) | n;
    }
    // FPGA mode on, its channel up, one account and one security in the tables.
    void FpgaOn(bool on = true, bool connected = true) {
        context.is_fpga_mode = on;
        context.fpga_connected = connected ? 1 : 0;
        client.ReplaceFPGA();  // the old mode, if any, freed at once
        client.fpga_order_mode()->accounts().Insert(
            fast::MakeFpgaAccountEntry("A123456789", 1, 3, 4, 0x1122334455667788ull, 9));
        client.fpga_order_mode()->securities()->Set(600000, 0xFFFF0011u);
    }

    RecordingSendState state;
    zor::api::SessionStateContext context;
    BusinessClientOriginal client;
};

struct Order {
    explicit Order(uint8_t type = 1, const char* account = "A123456789",
                   const char* security = "600000")
        : msg(ZORReqCashAuctionOrderMsg::NewMessage(type)) {
        msg->SetCustId("C1");
        msg->SetAccountId(account);
        msg->SetSecurityId(security);
        msg->SetMarketId(101);
        msg->SetOrderQty(100);
        msg->SetPrice(10.5);
    }
    ~Order() { ZORReqCashAuctionOrderMsg::DeleteMessage(msg); }
    ZORReqCashAuctionOrderMsgBase* base() const {
        return static_cast<ZORReqCashAuctionOrderMsgBase*>(msg);
    }
    ZORReqCashAuctionOrderMsg* msg;
};

struct Cancel {
    explicit Cancel(const char* account = "A123456789")
        : msg(ZORReqCashCancelOrderMsg::NewMessage()) {
        msg->SetCustId("C1");
        msg->SetAccountId(account);
        msg->SetMarketId(101);
        msg->SetOrigClOrdNo(5);
    }
    ~Cancel() { ZORReqCashCancelOrderMsg::DeleteMessage(msg); }
    ZORReqCashCancelOrderMsgBase* base() const {
        return static_cast<ZORReqCashCancelOrderMsgBase*>(msg);
    }
    ZORReqCashCancelOrderMsg* msg;
};

// TE orders number from their own counter; a query between them does not move it, a cancel
// draws the senders' shared counter. Each order's summary lands in the ring at its number.
TEST(TEOrderMode, OrdersCountOnTheirOwnAndCancelsShareTheSendersCounter) {
    ClientRig rig;
    Order first, second;
    Cancel cancel;
    auto* query = ZORReqCashOrderQueryMsg::NewMessage();

    ASSERT_EQ(rig.client.ReqCashAuctionOrder(first.msg, 501), ZORErrorCode::kSuccess);
    ASSERT_EQ(rig.client.ReqCashOrderQuery(query, 502), ZORErrorCode::kSuccess);
    ASSERT_EQ(rig.client.ReqCashCancelOrder(cancel.msg, 503), ZORErrorCode::kSuccess);
    ASSERT_EQ(rig.client.ReqCashAuctionOrder(second.msg, 504), ZORErrorCode::kSuccess);

    EXPECT_EQ(static_cast<uint64_t>(first.base()->GetClientSeqId()), rig.Seq(0));
    EXPECT_EQ(static_cast<uint64_t>(second.base()->GetClientSeqId()), rig.Seq(1));
    EXPECT_EQ(static_cast<uint64_t>(cancel.base()->GetClientSeqId()), rig.Seq(1));  // query: 0
    const auto frames = rig.state.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(FrameType(frames[0]), 1001001u);
    EXPECT_EQ(FrameType(frames[2]), 19000001u);
    EXPECT_TRUE(rig.state.fpga_frames().empty());

    // The ring: request id, number, then the rest of the summary, at n * 98.
    TEOrderModeImpl* te = rig.client.te_order_mode();
    EXPECT_EQ(te->orders_written(), 2u);
    EXPECT_EQ(te->last_write_offset(), 98u);
    const char* entry = te->ring() + 98;
    EXPECT_EQ(fast::Get<fast::OrderCacheEntry::request_id>(entry), 504);
    EXPECT_EQ(static_cast<uint64_t>(fast::Get<fast::OrderCacheEntry::client_seq_id>(entry)),
              rig.Seq(1));
    EXPECT_EQ(std::memcmp(entry + 16, second.base()->order_summary + 16, 98 - 16), 0);
    EXPECT_EQ(std::string(fast::Bytes<fast::OrderCacheEntry::security_id>(entry).data(), 6),
              "600000");
    char record[fast::OrderCacheEntry::kSize];
    ASSERT_TRUE(te->FindOrderMessageCache(rig.Seq(1), record));
    EXPECT_EQ(std::memcmp(record, entry, sizeof record), 0);
    EXPECT_FALSE(te->FindOrderMessageCache(rig.Seq(1) + fast::OrderCacheEntry::kSize, record));
    EXPECT_EQ(te->answers_looked_up(), 2u);

    // The cancel is kept in the cancel map under its number.
    EXPECT_EQ(te->GetCancelMessageCache()->Count(), 1);
    ZORReqCashOrderQueryMsg::DeleteMessage(query);
}

// A refused order leaves the counter as it was; a failed order send keeps its ring entry and
// warns; a failed cancel send keeps nothing.
TEST(TEOrderMode, RefusalsAndFailedSends) {
    ClientRig rig;
    CaptureLogSink log;
    Order bad, good;
    bad.msg->SetPrice(1e10);
    EXPECT_EQ(rig.client.ReqCashAuctionOrder(bad.msg, 1), ZORErrorCode::kBasicFieldsError);
    EXPECT_TRUE(rig.state.frames().empty());
    EXPECT_NE(log.All().find("[7] [C1] Message basic fields error: (price). The flag stays for "
                             "the life of this request object: every later send of it is "
                             "refused too; make a new one."),
              std::string::npos);
    // A price in range afterwards reads back, and the object is still refused.
    bad.msg->SetPrice(10.5);
    EXPECT_EQ(bad.msg->GetPrice(), 10.5);
    EXPECT_EQ(rig.client.ReqCashAuctionOrder(bad.msg, 1), ZORErrorCode::kBasicFieldsError);
    EXPECT_TRUE(rig.state.frames().empty());

    rig.state.result = -6;
    EXPECT_EQ(rig.client.ReqCashAuctionOrder(good.msg, 2), -6);
    EXPECT_EQ(static_cast<uint64_t>(good.base()->GetClientSeqId()), rig.Seq(0));
    char record[fast::OrderCacheEntry::kSize];
    EXPECT_TRUE(rig.client.te_order_mode()->FindOrderMessageCache(rig.Seq(0), record));
    // More refusals within the second: counted for the next warning, not written each.
    EXPECT_EQ(rig.client.ReqCashAuctionOrder(good.msg, 4), -6);
    EXPECT_EQ(rig.client.ReqCashAuctionOrder(good.msg, 5), -6);
    int warnings = 0;
    for (const auto& line : log.Lines()) {
        if (line.text.find("Send ZORReqCashAuctionOrderMsg message failed") == std::string::npos) {
            continue;
        }
        ++warnings;
        EXPECT_EQ(line.level, LogLevel::kWarning);
        // No connection behind the test state: the -6 is told as a failed connection.
        EXPECT_EQ(line.text,
                  "[7] [C1] Send ZORReqCashAuctionOrderMsg message failed (-6): the connection "
                  "failed: wait for OnRecovering. Requests refused since the last such warning: 1, "
                  "the latest request_id: 2");
    }
    EXPECT_EQ(warnings, 1) << log.All();

    Cancel cancel;
    EXPECT_EQ(rig.client.ReqCashCancelOrder(cancel.msg, 3), -6);
    EXPECT_EQ(rig.client.te_order_mode()->GetCancelMessageCache()->Count(), 0);

    // A cancel of order 0: refused, nothing sent.
    rig.state.result = 0;
    const size_t sent = rig.state.frames().size();
    cancel.msg->SetOrigClOrdNo(0);
    EXPECT_EQ(rig.client.ReqCashCancelOrder(cancel.msg, 6), ZORErrorCode::kBasicFieldsError);
    EXPECT_EQ(rig.state.frames().size(), sent);
    EXPECT_EQ(rig.client.te_order_mode()->GetCancelMessageCache()->Count(), 0);

    // The refusals after the warning (two orders and the cancel) are told as the client goes.
    rig.client.Release();
    EXPECT_NE(log.All().find("[7] Requests refused since the last such warning: 3, the latest "
                             "ZORReqCashCancelOrderMsg request_id: 3 (-6)"),
              std::string::npos)
        << log.All();
}

// Which path an order or cancel takes, and what the caller gets.
TEST(BusinessClient, RoutesOrdersAndCancelsByFpgaStateAccountAndSecurity) {
    enum Path { kTe, kFpga, kNone };
    struct Case {
        const char* name;
        bool fpga_on, connected, create;
        bool cancel;
        uint8_t business_type;
        const char* account;
        const char* security;
        Path path;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"known account and security", true, true, true, false, 1, "A123456789", "600000", kFpga,
         0},
        {"unknown account falls back", true, true, true, false, 1, "B1", "600000", kTe, 0},
        {"unknown security refused", true, true, true, false, 1, "A123456789", "600001", kNone,
         -1027},
        {"non-digit security refused", true, true, true, false, 1, "A123456789", "6000AB", kNone,
         -1027},
        {"repo order has no record", true, true, true, false, 2, "A123456789", "600000", kTe, 0},
        {"ETF order has no record", true, true, true, false, 12, "A123456789", "600000", kTe, 0},
        {"channel down", true, false, true, false, 1, "A123456789", "600000", kTe, 0},
        {"FPGA mode off", false, true, true, false, 1, "A123456789", "600000", kTe, 0},
        {"no FPGA order mode", true, true, false, false, 1, "A123456789", "600000", kTe, 0},
        {"cancel, known account", true, true, true, true, 0, "A123456789", "", kFpga, 0},
        {"cancel, unknown account", true, true, true, true, 0, "B1", "", kTe, 0},
        {"cancel, channel down", true, false, true, true, 0, "A123456789", "", kTe, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        if (c.create) {
            rig.FpgaOn(c.fpga_on, c.connected);
        } else {
            rig.context.is_fpga_mode = c.fpga_on;
            rig.context.fpga_connected = c.connected ? 1 : 0;
        }
        int32_t result = 0;
        std::unique_ptr<Order> order;
        std::unique_ptr<Cancel> cancel;
        if (c.cancel) {
            cancel = std::make_unique<Cancel>(c.account);
            result = rig.client.ReqCashCancelOrder(cancel->msg, 777);
        } else {
            order = std::make_unique<Order>(c.business_type, c.account, c.security);
            result = rig.client.ReqCashAuctionOrder(order->msg, 777);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(rig.state.frames().size(), c.path == kTe ? 1u : 0u);
        const auto fpga = rig.state.fpga_frames();
        ASSERT_EQ(fpga.size(), c.path == kFpga ? 1u : 0u);
        if (c.path != kFpga) continue;

        // The record as it left: indexes, token and login index from the account entry, the
        // request id as the number, the first four characters of the order way.
        const char* rec = fpga[0].data();
        if (c.cancel) {
            using R = fast::QReqCancelOrder;
            ASSERT_EQ(fpga[0].size(), R::kSize);
            EXPECT_EQ(fast::Get<R::tag>(rec), fast::kQReqCancelOrderTag);
            EXPECT_EQ(fast::Get<R::fund_account_idx>(rec), 3);
            EXPECT_EQ(fast::Get<R::account_idx>(rec), 4);
            EXPECT_EQ(fast::Get<R::token>(rec), 0x1122334455667788ull);
            EXPECT_EQ(fast::Get<R::login_index>(rec), 9);
            EXPECT_EQ(fast::Get<R::request_id>(rec), 777);
            EXPECT_EQ(fast::Bytes<R::order_way>(rec), "1234");
        } else {
            using R = fast::QReqNewOrder;
            ASSERT_EQ(fpga[0].size(), R::kSize);
            EXPECT_EQ(fast::Get<R::tag>(rec), fast::kQReqNewOrderTag);
            EXPECT_EQ(fast::Get<R::fund_account_idx>(rec), 3);
            EXPECT_EQ(fast::Get<R::account_idx>(rec), 4);
            EXPECT_EQ(fast::Get<R::security_idx>(rec), 0x11);
            EXPECT_EQ(fast::Get<R::token>(rec), 0x1122334455667788ull);
            EXPECT_EQ(fast::Get<R::login_index>(rec), 9);
            EXPECT_EQ(fast::Get<R::request_id>(rec), 777);
            EXPECT_EQ(fast::Bytes<R::order_way>(rec), "1234");
            EXPECT_EQ(rig.client.te_order_mode()->orders_written(), 0u);
        }
    }
}

// After warm-up the TE order path allocates nothing (debug off).
TEST(TEOrderMode, OrderPathAllocatesNothingAfterWarmUp) {
    if (!zor_test::HeapCount::Available()) GTEST_SKIP() << "needs a sanitizer runtime";
    ClientRig rig;
    rig.state.keep_frames = false;
    Order order;
    ASSERT_EQ(rig.client.ReqCashAuctionOrder(order.msg, 1), ZORErrorCode::kSuccess);
    zor_test::HeapCount count;
    for (int i = 0; i < 100; ++i) (void)rig.client.ReqCashAuctionOrder(order.msg, 2 + i);
    EXPECT_EQ(count.Allocations(), 0u);
}

// Order number 1,024,000 reuses the first ring entry.
TEST(TEOrderMode, RingWrapsAfterItsCapacity) {
    ClientRig rig;
    rig.state.keep_frames = false;
    Order order;
    for (uint32_t n = 0; n <= TEOrderModeImpl::kRingCapacity; ++n) {
        ASSERT_EQ(rig.client.ReqCashAuctionOrder(order.msg, n), ZORErrorCode::kSuccess);
    }
    TEOrderModeImpl* te = rig.client.te_order_mode();
    EXPECT_EQ(te->last_write_offset(), 0u);
    char record[fast::OrderCacheEntry::kSize];
    ASSERT_TRUE(te->FindOrderMessageCache(rig.Seq(TEOrderModeImpl::kRingCapacity), record));
    EXPECT_EQ(std::memcmp(record, te->ring(), sizeof record), 0);
    EXPECT_FALSE(te->FindOrderMessageCache(rig.Seq(0), record));  // overwritten
}

// Init rebuilds every part: counters restart and the FPGA order mode is gone.
TEST(BusinessClient, InitRebuildsThePartsAndDropsTheFpgaMode) {
    ClientRig rig;
    rig.FpgaOn();
    Order order;
    auto* query = ZORReqCashOrderQueryMsg::NewMessage();
    ASSERT_EQ(rig.client.ReqCashOrderQuery(query, 1), ZORErrorCode::kSuccess);
    EXPECT_EQ(rig.client.init_param().request_no.load(), 1u);

    BusinessInitArg arg;
    arg.instance_id = 7;
    arg.context = &rig.context;
    arg.mode = 1;
    EXPECT_EQ(rig.client.Init(arg), 0);
    EXPECT_EQ(rig.client.fpga_order_mode(), nullptr);
    EXPECT_EQ(rig.client.init_param().request_no.load(), 0u);
    EXPECT_EQ(rig.client.business_common()->GetSaveMap(1)->Count(), 0);
    ASSERT_EQ(rig.client.ReqCashAuctionOrder(order.msg, 2), ZORErrorCode::kSuccess);
    EXPECT_EQ(rig.state.fpga_frames().size(), 0u);

    rig.client.Release();
    EXPECT_EQ(rig.client.ReqCashAuctionOrder(order.msg, 3),
              ZORErrorCode::kNotSuccessfullyConstructed);
    EXPECT_EQ(rig.client.ReqCashOrderQuery(query, 4), ZORErrorCode::kNotSuccessfullyConstructed);
    ZORReqCashOrderQueryMsg::DeleteMessage(query);
}

// The security table comes from huge pages when the system has them free, else from malloc
// with a warning; either way every security starts unknown.
TEST(FPGAOrderMode, SecurityTableStartsUnknownWhereverItComesFrom) {
    CaptureLogSink log;
    ClientRig rig;
    rig.client.ReplaceFPGA();  // the old mode, if any, freed at once
    fast::FpgaSecurityTable* table = rig.client.fpga_order_mode()->securities();
    ASSERT_NE(table, nullptr);
    for (uint32_t index : {0u, 1u, 600000u, fast::FpgaSecurityTable::kEntries - 1}) {
        EXPECT_EQ(table->EntryAt(index), 0xFFFFFFFFu) << index;
    }
    const std::string all = log.All();
    EXPECT_NE(all.find("Create FPGAMode."), std::string::npos);
    EXPECT_NE(all.find(table->huge_page() ? "Create huge page mapping success. "
                                          : "Create huge page mapping failed, use malloc. "),
              std::string::npos)
        << all;
}

TEST(BusinessClient, SeqIdPrefixWrapsInThirtyTwoBits) {
    EXPECT_EQ(MakeSeqIdPrefix(0x1234FFFFu, 2, 20240105093000007), 0x1FFFEu + 93000007u);
    EXPECT_EQ(MakeSeqIdPrefix(0xFFFFu, 70000, 20240105235959999),
              static_cast<uint32_t>(0xFFFFull * 70000 + 235959999));
    // Two instances started in the same millisecond differ by the process id's low bits.
    EXPECT_EQ(
        MakeSeqIdPrefix(4321, 2, 20240105093000007) - MakeSeqIdPrefix(4321, 1, 20240105093000007),
        4321u);
}

}  // namespace order_modes_test
