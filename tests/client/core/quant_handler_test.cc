// The callback interface: every slot reaches the application's override with its arguments in
// place, and a handler that overrides nothing takes every callback and does nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/errors/rsp_error_info_impl.h"
#include "tests/support/recording_quant_handler.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace quant_handler_test {

using zor::zovuv_ori::ZORQuantHandler;
using zor::zovuv_ori::ZORRspErrorInfoImpl;

// Groups the callbacks by which arguments they take. The checks use it to decide whether a request
// id, an error and an is_last flag should have arrived.
enum class Kind { kEvent, kReturn, kOrder, kTransfer, kQuery };

// One callback under test: its name as the recorder should report it, its group, and a uniform way
// to call it whatever its real signature.
struct Slot {
    const char* name;
    Kind kind;
    // Calls the slot with request id `id`, error `e` and is_last `last` where it takes them.
    std::function<void(ZORQuantHandler&, int64_t id, const ZORRspErrorInfoImpl* e, bool last)> call;
};

// Every callback in slot order. The message pointers are null: nothing here reads them.
std::vector<Slot> AllSlots() {
    using H = ZORQuantHandler;
    using E = const ZORRspErrorInfoImpl*;
    // clang-format off
#define ZOR_EVENT(n) {#n, Kind::kEvent, [](H& h, int64_t, E, bool) { h.n("event " #n); }}
// Pushed messages answer no request, so the id and the error are dropped here.
#define ZOR_RTN(n) {#n, Kind::kReturn, [](H& h, int64_t, E, bool) { h.n(nullptr); }}
// Order replies take the error before the id; the transfer and query replies below take the id
// first. A callback listed under the wrong macro would not compile, as a pointer and an integer
// would change places.
#define ZOR_ORDER(n) {#n, Kind::kOrder, [](H& h, int64_t id, E e, bool) { h.n(nullptr, e, id); }}
#define ZOR_TRANSFER(n) \
    {#n, Kind::kTransfer, [](H& h, int64_t id, E e, bool) { h.n(nullptr, id, e); }}
// The only group that passes `last` on, since a query's answer may come in several parts.
#define ZOR_QUERY(n) \
    {#n, Kind::kQuery, [](H& h, int64_t id, E e, bool last) { h.n(nullptr, id, e, last); }}
    // clang-format on
    return {
        {"OnLogin", Kind::kEvent, [](H& h, int64_t, E, bool) { h.OnLogin(nullptr); }},
        ZOR_EVENT(OnLogout),
        ZOR_EVENT(OnRecovering),
        {"OnRspSubsPlatFormState", Kind::kOrder,
         [](H& h, int64_t id, E e, bool) { h.OnRspSubsPlatFormState(e, id); }},
        ZOR_RTN(OnRtnPlatFormStatePushResult),
        ZOR_ORDER(OnRspCashAuctionOrder),
        ZOR_RTN(OnRtnCashAuctionOrder),
        ZOR_ORDER(OnRspCashCancelOrder),
        ZOR_QUERY(OnRspCashOrderQueryResult),
        ZOR_QUERY(OnRspCashShareQueryResult),
        ZOR_TRANSFER(OnRspCashExternalInsTETransFundResp),
        ZOR_TRANSFER(OnRspCashExtFundTransferResultOther),
        ZOR_QUERY(OnRspCashTradeOrderQueryResult),
        ZOR_QUERY(OnRspCashExtQueryResultSecurityInfo),
        ZOR_QUERY(OnRspCashFundQueryResult),
        ZOR_QUERY(OnRspCashAssetQueryResult),
        ZOR_QUERY(OnRspCashCollectQueryResult),
        ZOR_QUERY(OnRspCashMaxOrderQueryResult),
        ZOR_QUERY(OnRspExtQueryResultETFInfo),
        ZOR_QUERY(OnRspExtQueryResultETFComponentInfo),
        ZOR_QUERY(OnRspOpuQueryResult),
        ZOR_TRANSFER(OnRspCashBankSecuritiesFundTransferResult),
        ZOR_TRANSFER(OnRspExtShareTransferResult),
        ZOR_QUERY(OnRspNewShareHitQueryResult),
        ZOR_ORDER(OnRspMarginOrder),
        ZOR_RTN(OnRtnMarginOrder),
        ZOR_ORDER(OnRspExtRepayResultOther),
        ZOR_ORDER(OnRspMarginCancelOrder),
        ZOR_TRANSFER(OnRspMarginExternalInsTETransFundResp),
        ZOR_TRANSFER(OnRspMarginExtFundTransferResultOther),
        ZOR_TRANSFER(OnRspExternalInsTETransCreditAmountResp),
        ZOR_TRANSFER(OnRspExternalInsTETransCrdbuyAmountResp),
        ZOR_QUERY(OnRspMarginShareQueryResult),
        ZOR_QUERY(OnRspMarginTradingPrivateAmoutQueryResult),
        ZOR_QUERY(OnRspMarginOrderQueryResult),
        ZOR_QUERY(OnRspMarginTradeOrderQueryResult),
        ZOR_QUERY(OnRspMarginFundQueryResult),
        ZOR_QUERY(OnRspMarginMaxOrderQueryResult),
        ZOR_QUERY(OnRspMarginQuerySecuritiesLendingPrivateAmountQueryResult),
        ZOR_QUERY(OnRspMarginQueryMarginUseableQueryResult),
        ZOR_QUERY(OnRspMarginQueryFundLiabilityQueryResult),
        ZOR_QUERY(OnRspMarginQueryContractSpecificationsQueryResult),
        ZOR_QUERY(OnRspMarginQueryCreditAmountQueryResult),
        ZOR_QUERY(OnRspMarginQueryShareLiabilityQueryResult),
        ZOR_QUERY(OnRspMarginUnderlyingQueryResult),
        ZOR_QUERY(OnRspCashOrderFlowQueryResult),
        ZOR_RTN(OnRtnCashRiskControlWarning),
        ZOR_TRANSFER(OnRspCashExtRealtimeFundQueryResult),
    };
#undef ZOR_EVENT
#undef ZOR_RTN
#undef ZOR_ORDER
#undef ZOR_TRANSFER
#undef ZOR_QUERY
}

// Calls each slot once with values of its own and compares the recorder's list with the slots,
// position by position.
TEST(QuantHandler, EverySlotReachesItsOverrideWithItsArguments) {
    const std::vector<Slot> slots = AllSlots();
    // Guards the table itself: a callback added to or dropped from it must be matched by a change
    // here.
    ASSERT_EQ(slots.size(), 48u);
    zor_test::RecordingQuantHandler recorder;
    // Calling through the base class makes each call go through virtual dispatch, as it would from
    // the library.
    ZORQuantHandler& handler = recorder;
    for (size_t i = 0; i < slots.size(); ++i) {
        // The numbers differ by slot so that mixed-up calls show: slot 3 gets request id 103 and
        // error -1003.
        ZORRspErrorInfoImpl error(-static_cast<int32_t>(1000 + i));
        slots[i].call(handler, static_cast<int64_t>(100 + i), &error, true);
    }

    const std::vector<zor_test::HandlerCall> calls = recorder.Calls();
    // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(calls.size(), slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        const zor_test::HandlerCall& c = calls[i];
        SCOPED_TRACE(slots[i].name);
        EXPECT_EQ(c.name, slots[i].name);
        const Kind kind = slots[i].kind;
        // Events and pushed messages carry neither an id nor an error, so the record must show 0
        // and no error although the test supplied both.
        if (kind != Kind::kEvent && kind != Kind::kReturn) {
            EXPECT_EQ(c.request_id, static_cast<int64_t>(100 + i));
            EXPECT_TRUE(c.has_error);
            EXPECT_EQ(c.error_id, -static_cast<int32_t>(1000 + i));
            // All slots were called with true, but only the query group forwards the flag; for the
            // others the record must read false.
            EXPECT_EQ(c.is_last, kind == Kind::kQuery);
        } else {
            EXPECT_FALSE(c.has_error);
            EXPECT_EQ(c.request_id, 0);
        }
    }
    // Positions 1 and 2 are the events given a text built from their own names. OnLogin at 0 gets
    // a null pointer, so it has no text to compare.
    EXPECT_EQ(calls[1].text, "event OnLogout");
    EXPECT_EQ(calls[2].text, "event OnRecovering");
}

// An application overrides only what it uses: the others take the call and do nothing.
TEST(QuantHandler, AHandlerThatOverridesNothingTakesEveryCallback) {
    struct OnlyLogout : ZORQuantHandler {
        // A std::string cannot be assigned from a null pointer, so this relies on the slot passing
        // real text, which ZOR_EVENT does.
        void OnLogout(const char* description) override { seen = description; }
        std::string seen;
    } handler;
    ZORRspErrorInfoImpl error(-1);
    // One round with an error and one without, with both values of is_last, so the default bodies
    // are seen to cope with a null error too.
    for (const Slot& slot : AllSlots()) slot.call(handler, 7, &error, false);
    for (const Slot& slot : AllSlots()) slot.call(handler, 7, nullptr, true);
    EXPECT_EQ(handler.seen, "event OnLogout");

    // The interface can be created and used as it is, so none of its callbacks is pure virtual.
    ZORQuantHandler* plain = new ZORQuantHandler;
    for (const Slot& slot : AllSlots()) slot.call(*plain, 0, nullptr, false);
    delete plain;
}

}  // namespace quant_handler_test
