// The dispatch table: every type the gateway connection delivers has its row, each row is
// reached by its own messages, and an unlisted type is an unknown message.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/dispatch/dispatch_table.h"
#include "client/wire/biz_rejection_message.h"
#include "client/wire/config_info_messages.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/fpga_account_messages.h"
#include "client/wire/fpga_security_messages.h"
#include "client/wire/orders/etf_redemption_report_message.h"
#include "client/wire/orders/execution_report_messages.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "client/wire/platform_state_messages.h"
#include "client/wire/queries_cash/asset_query_messages.h"
#include "client/wire/queries_cash/fund_ex_query_messages.h"
#include "client/wire/queries_cash/fund_query_messages.h"
#include "client/wire/queries_cash/max_order_qty_messages.h"
#include "client/wire/queries_cash/order_flow_messages.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/queries_cash/realtime_fund_messages.h"
#include "client/wire/queries_cash/share_query_messages.h"
#include "client/wire/queries_cash/trade_collect_messages.h"
#include "client/wire/queries_cash/trade_query_messages.h"
#include "client/wire/queries_info/etf_component_info_messages.h"
#include "client/wire/queries_info/etf_info_messages.h"
#include "client/wire/queries_info/etf_trade_order_messages.h"
#include "client/wire/queries_info/new_share_hit_messages.h"
#include "client/wire/queries_info/opu_query_messages.h"
#include "client/wire/queries_info/security_info_messages.h"
#include "client/wire/queries_margin/contract_specifications_messages.h"
#include "client/wire/queries_margin/credit_amount_messages.h"
#include "client/wire/queries_margin/fund_liability_messages.h"
#include "client/wire/queries_margin/margin_trading_private_amount_messages.h"
#include "client/wire/queries_margin/margin_underlying_messages.h"
#include "client/wire/queries_margin/margin_useable_messages.h"
#include "client/wire/queries_margin/securities_lending_private_amount_messages.h"
#include "client/wire/queries_margin/share_liability_messages.h"
#include "client/wire/risk_control_messages.h"
#include "client/wire/token_messages.h"
#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "client/wire/transfers/ext_fund_transfer_messages.h"
#include "client/wire/transfers/ext_repay_messages.h"
#include "client/wire/transfers/ext_share_transfer_messages.h"
#include "client/wire/transfers/te_crdbuy_amount_messages.h"
#include "client/wire/transfers/te_credit_amount_messages.h"
#include "client/wire/transfers/te_fund_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/client/dispatch/kit/frame_builder.h"

namespace zor_test {
namespace dispatch_table_test {

namespace dt = zor::zovuv_ori::dispatch_table;
using zor::api::LogLevel;

// Each row's wire class is the one of its message type.
#define ZOR_CHECK_ROW_TYPE(type, wire, deal) \
    static_assert(zor::vob::wire::kMsgType == type, #wire " is not of type " #type);
// The list macro passes three arguments for each row, so the checker takes deal too although it
// uses only the type and the class. A mismatch stops the build instead of failing at run time.
ZOR_DISPATCH_TYPES(ZOR_CHECK_ROW_TYPE)
#undef ZOR_CHECK_ROW_TYPE

// A minimal valid message of each row: its wire class's default message.
struct RowMessage {
    uint32_t type;
    // The whole message as it would arrive, type word at the front, so its size is also the length
    // a delivery must be given.
    std::string frame;
};
// Expands the same list that the check above uses, so a row added there gets a message here
// without further work. The order of the list is the order of the result, and the raw journal
// records are later compared with it index by index.
std::vector<RowMessage> DefaultMessages() {
    std::vector<RowMessage> out;
#define ZOR_DEFAULT_MESSAGE(type, wire, deal)       \
    {                                               \
        zor::vob::wire m;                           \
        out.push_back({type, std::string(m.Data(), m.Size())}); \
    }
    ZOR_DISPATCH_TYPES(ZOR_DEFAULT_MESSAGE)
#undef ZOR_DEFAULT_MESSAGE
    return out;
}

// Guards g_reached, which RecordRow fills and TakeReached empties.
std::mutex g_reached_mutex;
std::vector<std::pair<uint32_t, uint32_t>> g_reached;  // (type in the frame, length)

// Stands in for the function of a row. A row holds a plain function pointer that can carry no
// state, so results go to a global. The type is read from the first four bytes of the frame,
// big-endian, which shows what really arrived.
void RecordRow(zor::zovuv_ori::MessageHandlerExt&, const char* data, uint32_t len) {
    std::lock_guard<std::mutex> lock(g_reached_mutex);
    g_reached.emplace_back(zor::vob::LoadBE<uint32_t>(data), len);
}

// Swaps the list for an empty one under the lock, so a call returns only the deliveries since the
// call before it.
std::vector<std::pair<uint32_t, uint32_t>> TakeReached() {
    std::lock_guard<std::mutex> lock(g_reached_mutex);
    return std::exchange(g_reached, {});
}

// The fixed count makes adding or removing a row a deliberate change: this number and the one in
// the test that feeds every row must follow.
TEST(DispatchTable, ListsTheFiftyTypesOfTheGatewayConnectionOnce) {
    ASSERT_EQ(dt::RowCount(), 50u);
    for (uint32_t i = 0; i < dt::RowCount(); ++i) {
        const zor::zovuv_ori::DispatchRow& row = dt::RowAt(i);
        // Compares addresses, not contents. If two rows shared a type, Find could return only one
        // of them and the check would fail for the other.
        EXPECT_EQ(dt::Find(row.msg_type), &row) << row.msg_type;
    }
    // Includes both ends of the 32-bit range, where a search could run past the table.
    for (uint32_t unlisted : {0u, 1u, 8000001u, 9999999u, 2107102u, 0xFFFFFFFFu}) {
        EXPECT_EQ(dt::Find(unlisted), nullptr) << unlisted;
    }
    // Every function registered while the library loaded went into its row.
    EXPECT_EQ(dt::RefusedRegistrations(), 0u);
    // These rows must have a function without any registration by the test. The ASSERT comes first
    // because the next line reads through the pointer.
    for (uint32_t inline_type : {3100060u, 3100061u, 8000014u, 8000023u, 8100024u, 8100025u}) {
        ASSERT_NE(dt::Find(inline_type), nullptr);
        EXPECT_NE(dt::Find(inline_type)->deal, nullptr) << inline_type;
    }
}

void SomeDelivery(zor::zovuv_ori::MessageHandlerExt&, const char*, uint32_t) {}
// Its name is that of a real row's function with a suffix added, so a comparison of only the
// beginning of the name would wrongly accept it.
void DealVobMsgOrderStatusAck_v8_Test(zor::zovuv_ori::MessageHandlerExt&, const char*, uint32_t) {}

TEST(DispatchTable, ARowTakesOneFunctionOfItsOwnName) {
    // The count belongs to the whole process and the refusals below stay in it, so this test
    // measures from its starting value. The test above expects zero and relies on running earlier.
    const uint32_t refused = dt::RefusedRegistrations();
    // An unlisted type, a wrong name and a null function are refused and counted.
    EXPECT_FALSE(dt::Register(9999999, "SomeDelivery", &SomeDelivery));
    EXPECT_FALSE(dt::Register(2900001, "DealVobMsgOrderStatusAck_v8_Test",
                              &DealVobMsgOrderStatusAck_v8_Test));
    // Type and name both fit here, which leaves the null pointer as the only reason to refuse.
    EXPECT_FALSE(dt::Register(2900001, "DealVobMsgOrderStatusAck_v8", nullptr));
    EXPECT_EQ(dt::RefusedRegistrations(), refused + 3);

    // A second function for a row that has one is refused; the first stays.
    const zor::zovuv_ori::DealFunc own = dt::Find(8100025)->deal;
    // The name is the right one for this row, so the refusal can only come from the row being
    // taken.
    EXPECT_FALSE(dt::Register(8100025, "OnVobConfigInfoResult", &SomeDelivery));
    EXPECT_TRUE(dt::Register(8100025, "OnVobConfigInfoResult", own));  // the same again is fine
    EXPECT_EQ(dt::Find(8100025)->deal, own);
    // Three refusals above and one here make four; repeating the same function added nothing.
    EXPECT_EQ(dt::RefusedRegistrations(), refused + 4);
}

TEST(DispatchTable, EachTypeReachesItsOwnRowWithItsWholeFrame) {
    DispatchRig rig;
    // The hooks stay in this vector until the test ends, so every row is replaced before the first
    // frame is fed.
    std::vector<std::unique_ptr<ScopedDispatchRow>> hooks;
    for (uint32_t i = 0; i < dt::RowCount(); ++i) {
        hooks.push_back(std::make_unique<ScopedDispatchRow>(dt::RowAt(i).msg_type, &RecordRow));
    }
    // Drops anything recorded earlier, so that each frame below can be expected to give exactly
    // one entry.
    TakeReached();
    const std::vector<RowMessage> messages = DefaultMessages();
    ASSERT_EQ(messages.size(), 50u);
    for (const RowMessage& m : messages) {
        SCOPED_TRACE(m.type);
        rig.Feed(m.frame);
        const auto reached = TakeReached();
        ASSERT_EQ(reached.size(), 1u);
        EXPECT_EQ(reached[0].first, m.type);
        EXPECT_EQ(reached[0].second, m.frame.size());
    }
    // Every frame went to the journal raw, and nothing was unknown.
    const auto raw = rig.recorder.OfKind(0);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(raw.size(), messages.size());
    for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(raw[i].bytes, messages[i].frame);
    EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, "Unknown recv_message"), 0u);
    // RecordRow took the place of the real functions, so no return can reach the application.
    EXPECT_TRUE(rig.app.Calls().empty());
}

TEST(DispatchTable, AnUnlistedTypeGivesOneWarningOneRawRecordAndNoCallback) {
    DispatchRig rig;
    const std::string frame = FrameBuilder(9999999, 8).U32(1).Build();
    rig.Feed(frame);
    const auto lines = rig.log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::kWarning);
    EXPECT_EQ(lines[0].text, "Unknown recv_message, msg_type:9999999, msg_ver:8");
    const auto raw = rig.recorder.Entries();
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].kind, 0);
    EXPECT_EQ(raw[0].bytes, frame);
    EXPECT_TRUE(rig.app.Calls().empty());
    // The version is printed as a number whatever its size.
    rig.Feed(4242, 4000000000u, FrameBuilder(4000000000u, 4242).Build());
    // 4000000000 is above 2147483647, so a type printed as a signed 32-bit number would come out
    // negative. Version 4242 does not fit in one byte.
    EXPECT_EQ(rig.LinesWith(LogLevel::kWarning,
                            "Unknown recv_message, msg_type:4000000000, msg_ver:4242"),
              1u);
}

TEST(DispatchTable, ARowWithoutItsFunctionYetTakesItsMessagesQuietly) {
    DispatchRig rig;
    // A listed row with a null function differs from an unlisted type: the raw frame is still
    // journalled, but there is no warning and no call.
    ScopedDispatchRow pending(3100002, nullptr);
    zor::vob::VobMsgExtQueryResultOrder_v8 result;
    rig.Feed(result);
    EXPECT_TRUE(rig.log.Lines().empty());
    EXPECT_EQ(rig.recorder.OfKind(0).size(), 1u);
    EXPECT_TRUE(rig.app.Calls().empty());
}

}  // namespace dispatch_table_test
}  // namespace zor_test
