// Every factory of the public message classes in one place: which business types make an
// order, the presets a fresh request holds, and NewMessage/DeleteMessage for every class.

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client/messages/framework/request.h"
#include "client/messages/requests/cash_queries/trade_order_query.h"
#include "client/wire/codec.h"
#include "tests/support/heap_count.h"
#include "zor_zovuv_ori/zor_records.h"
#include "zor_zovuv_ori/zor_req_messages.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"
#include "zor_zovuv_ori/zor_rtn_messages.h"

namespace factories_test {

using namespace zor::zovuv_ori;

// Which business types have a converter, and nothing allocated for the others.
TEST(Factories, OrderFamiliesMakeAnOrderOnlyForTheirBusinessTypes) {
    // The two sets overlap without being equal: 2 and 12 make a cash order but no margin order, 3
    // and 13 the reverse, and 1 makes both.
    const std::set<int> cash = {1, 2, 12, 14, 97};
    const std::set<int> margin = {1, 3, 13, 14, 15, 97, 99, 100, 101};
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end. Each value from 0 to 255 then fits the cast below unchanged.
    for (int type = 0; type < 256; ++type) {
        SCOPED_TRACE(type);
        const auto bt = static_cast<uint8_t>(type);
        if (cash.count(type) != 0) {
            auto* order = ZORReqCashAuctionOrderMsg::NewMessage(bt);
            ASSERT_NE(order, nullptr);
            // Byte 16 of the frame holds the business type, so this shows that the order was built
            // for the type asked for. The cast to char gives both sides the same type: for values
            // above 127, a signed char and a uint8_t would not compare equal.
            EXPECT_EQ(static_cast<msg::Request<ZORReqCashAuctionOrderMsg>*>(order)->Data()[16],
                      char(bt));
            ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        } else {
            // Created after SCOPED_TRACE has built its text, so that the count is about the
            // factory call. Zero means that an unknown type is turned down before any object is
            // made.
            zor_test::HeapCount count;
            EXPECT_EQ(ZORReqCashAuctionOrderMsg::NewMessage(bt), nullptr);
            EXPECT_EQ(count.Allocations(), 0u);
        }
        // The margin factory is tried for the same type whatever the cash factory answered, so a
        // type in both sets makes two orders in one pass.
        if (margin.count(type) != 0) {
            auto* order = ZORReqMarginOrderMsg::NewMessage(bt);
            ASSERT_NE(order, nullptr);
            EXPECT_EQ(static_cast<msg::Request<ZORReqMarginOrderMsg>*>(order)->Data()[16],
                      char(bt));
            ZORReqMarginOrderMsg::DeleteMessage(order);
        } else {
            zor_test::HeapCount count;
            EXPECT_EQ(ZORReqMarginOrderMsg::NewMessage(bt), nullptr);
            EXPECT_EQ(count.Allocations(), 0u);
        }
    }
}

// The frame a fresh request of class Public would send.
template <class Public>
std::string FreshFrame() {
    // NewMessage returns the public class, while Data and Size belong to the request beneath it.
    // The cast holds only for classes whose factory really makes a msg::Request of that class.
    Public* msg = Public::NewMessage();
    auto* request = static_cast<msg::Request<Public>*>(msg);
    // The size is passed because frames contain zero bytes. The copy has to be taken before
    // DeleteMessage, since Data points into the request.
    std::string frame(request->Data(), request->Size());
    Public::DeleteMessage(msg);
    return frame;
}

// Writes the number as eight bytes, highest first, by filling the string from its end with the
// lowest byte each time. For 258, index 7 gets 2, index 6 gets 1 and the other six stay zero.
std::string BigEndian64(int64_t value) {
    std::string bytes(8, '\0');
    // The index is signed so that the loop can end at -1; an unsigned one would never fall below
    // zero.
    for (int i = 7; i >= 0; --i, value >>= 8) bytes[static_cast<size_t>(i)] = char(value & 0xFF);
    return bytes;
}

// Packs the local date into one number, year times 10000 plus month times 100 plus day. tm_year
// counts from 1900 and tm_mon from 0, so a tm_year of 100, tm_mon of 0 and tm_mday of 5 give
// 20000105.
int64_t Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Local time, not UTC: near midnight the two can name different days.
    localtime_r(&now, &local);
    return (local.tm_year + 1900) * 10000LL + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// The presets a factory writes, read back as bytes of the fresh frame at their offsets.
TEST(Factories, FreshRequestsCarryTheirPresetsInTheFrame) {
    struct Case {
        const char* name;
        // A function and not a finished frame, so the request is made when the row is checked and
        // a failure is reported under that row's name.
        std::function<std::string()> frame;
        size_t offset;
        std::string bytes;
    };
    // Read before any frame is made, so the date in a frame is this day or, if midnight passes in
    // between, a later one.
    const int64_t today_before = Today();
    // Expected bytes that contain a zero are given with a length, because a bare literal would end
    // at the first zero. The first row is split into three literals since \x00 followed directly
    // by 0 would be read as one longer escape; joined, they are the bytes 00 30 00. The rows at
    // offset 133 cover two fields, the return sequence and then the abstract type, which is 1 for
    // cash and 2 for margin.
    const std::vector<Case> cases = {
        {"cash order query: business type, side, condition", FreshFrame<ZORReqCashOrderQueryMsg>,
         114,
         std::string("\x00"
                     "0"
                     "\x00",
                     3)},
        {"cash order query: return seq, abstract type 1", FreshFrame<ZORReqCashOrderQueryMsg>, 133,
         "\x01\x01"},
        {"cash order query: market", FreshFrame<ZORReqCashOrderQueryMsg>, 104,
         std::string("\x00\x00", 2)},
        {"margin order query: abstract type 2", FreshFrame<ZORReqMarginOrderQueryMsg>, 133,
         "\x01\x02"},
        {"cash TE fund transfer: currency", FreshFrame<ZORReqCashExternalInsTETransFundReqMsg>, 106,
         "CNY "},
        {"margin TE fund transfer: fund property",
         FreshFrame<ZORReqMarginExternalInsTETransFundReqMsg>, 142, "0"},
        {"cash external fund transfer: currency", FreshFrame<ZORReqCashExtFundTransferOtherMsg>, 78,
         "CNY "},
        {"bank-securities transfer: currency",
         FreshFrame<ZORReqCashBankSecuritiesFundTransferOtherMsg>, 80, "CNY "},
        {"margin repayment: currency", FreshFrame<ZORReqMarginExtRepayMsg>, 80, "CNY "},
        {"margin-trading amount query: currency",
         FreshFrame<ZORReqMarginTradingAvailableAmtQueryMsg>, 106, "CNY "},
        {"contract query: close-out flag",
         FreshFrame<ZORReqMarginExtQueryContractSpecificationsMsg>, 106, "0"},
        {"ETF component query: pr_type", FreshFrame<ZORReqExtQueryETFComponentInfoMsg>, 130,
         "\x01"},
        {"margin max quantity query: redeliver type", FreshFrame<ZORReqMarginMaxOrderQtyQueryMsg>,
         127, "\xff"},
        {"new-share hit query: end date", FreshFrame<ZORReqNewShareHitQueryMsg>, 124,
         BigEndian64(today_before)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string frame = c.frame();
        // Checked first because substr throws when the offset lies past the end and quietly
        // returns less when the frame is too short. A failure here ends the whole test, so later
        // rows are not tried.
        ASSERT_GE(frame.size(), c.offset + c.bytes.size());
        std::string got = frame.substr(c.offset, c.bytes.size());
        // A midnight between the two readings of the clock.
        if (c.offset == 124 && got != c.bytes) {
            // Offset 124 appears in one row, the end date, so the number alone picks it out. The
            // clock is read again because today_before may already be yesterday.
            EXPECT_EQ(got, BigEndian64(Today()));
        } else {
            EXPECT_EQ(got, c.bytes);
        }
    }
}

// The trade-order query's three forms: abstract type 1 and return_seq 1 in each, business
// type 0, 12 and 0.
TEST(Factories, TradeOrderQueryPresetsEachOfItsThreeForms) {
    auto* query = ZORReqCashTradeOrderQueryMsg::NewMessage();
    auto* impl = static_cast<ZORReqCashTradeOrderQueryMsgImpl*>(query);
    // GetWireMsg has to be cast to the plain form's class before its fields can be read, while the
    // other two forms come from getters that need no cast.
    auto* plain = static_cast<zor::vob::VobMsgExtQueryTradeOrderEx_v8*>(impl->GetWireMsg());
    EXPECT_EQ(plain->MsgType(), 3000035u);
    EXPECT_EQ(plain->GetBusinessAbstractType(), 1);
    EXPECT_EQ(plain->GetBusinessType(), 0);
    EXPECT_EQ(plain->GetReturnSeq(), 1);
    EXPECT_EQ(impl->GetETFWireMsg()->MsgType(), 3000037u);
    EXPECT_EQ(impl->GetETFWireMsg()->GetBusinessAbstractType(), 1);
    EXPECT_EQ(impl->GetETFWireMsg()->GetBusinessType(), 12);
    EXPECT_EQ(impl->GetETFWireMsg()->GetReturnSeq(), 1);
    EXPECT_EQ(impl->GetEnhanceWireMsg()->MsgType(), 3000052u);
    EXPECT_EQ(impl->GetEnhanceWireMsg()->GetBusinessAbstractType(), 1);
    EXPECT_EQ(impl->GetEnhanceWireMsg()->GetBusinessType(), 0);
    EXPECT_EQ(impl->GetEnhanceWireMsg()->GetReturnSeq(), 1);
    // Freed last, because the form pointers read above come from this query.
    ZORReqCashTradeOrderQueryMsg::DeleteMessage(query);
}

// NewMessage then DeleteMessage for every class with a factory (the sanitizer's leak check
// sees anything left behind), and DeleteMessage of null for each.
TEST(Factories, EveryClassIsMadeAndFreedAndNullIsIgnored) {
// Expands to one table row: the class name as text and a function that makes, frees and then frees
// null. ASSERT_NE returns from that function alone, so a class that fails does not stop the ones
// after it.
#define MADE_AND_FREED(Class)                       \
    {                                               \
#Class, [] {                                      \
         Class* made = Class::NewMessage();            \
         ASSERT_NE(made, nullptr);                     \
         Class::DeleteMessage(made);                   \
         Class::DeleteMessage(nullptr);                \
     } \
    }
    // The list is kept by hand, so a new class with a factory needs its own row. The last two rows
    // are not requests or responses but offer the same pair of calls.
    const std::vector<std::pair<const char*, std::function<void()>>> classes = {
        MADE_AND_FREED(ZORReqCashCancelOrderMsg),
        MADE_AND_FREED(ZORReqMarginCancelOrderMsg),
        MADE_AND_FREED(ZORReqCashOrderQueryMsg),
        MADE_AND_FREED(ZORReqMarginOrderQueryMsg),
        MADE_AND_FREED(ZORReqMarginTradeOrderQueryMsg),
        MADE_AND_FREED(ZORReqCashTradeOrderQueryMsg),
        MADE_AND_FREED(ZORReqCashShareQueryMsg),
        MADE_AND_FREED(ZORReqMarginShareQueryMsg),
        MADE_AND_FREED(ZORReqCashExternalInsTETransFundReqMsg),
        MADE_AND_FREED(ZORReqMarginExternalInsTETransFundReqMsg),
        MADE_AND_FREED(ZORReqCashExtFundTransferOtherMsg),
        MADE_AND_FREED(ZORReqMarginExtFundTransferOtherMsg),
        MADE_AND_FREED(ZORReqCashBankSecuritiesFundTransferOtherMsg),
        MADE_AND_FREED(ZORReqExtShareTransferMsg),
        MADE_AND_FREED(ZORReqExternalInsTETransCreditAmountReqMsg),
        MADE_AND_FREED(ZORReqExternalInsTETransCrdbuyAmountReqMsg),
        MADE_AND_FREED(ZORReqCashExtQuerySecurityInfoMsg),
        MADE_AND_FREED(ZORReqCashFundQueryMsg),
        MADE_AND_FREED(ZORReqCashAssetQueryMsg),
        MADE_AND_FREED(ZORReqCashTradeCollectQueryMsg),
        MADE_AND_FREED(ZORReqCashMaxOrderQtyQueryMsg),
        MADE_AND_FREED(ZORReqMarginMaxOrderQtyQueryMsg),
        MADE_AND_FREED(ZORReqExtQueryETFInfoMsg),
        MADE_AND_FREED(ZORReqExtQueryETFComponentInfoMsg),
        MADE_AND_FREED(ZORReqOpuQueryMsg),
        MADE_AND_FREED(ZORReqNewShareHitQueryMsg),
        MADE_AND_FREED(ZORReqMarginTradingAvailableAmtQueryMsg),
        MADE_AND_FREED(ZORReqMarginTradingAvailableQtyQueryMsg),
        MADE_AND_FREED(ZORReqMarginFundQueryMsg),
        MADE_AND_FREED(ZORReqMarginExtQueryMarginUseableMsg),
        MADE_AND_FREED(ZORReqMarginExtQueryFundLiabilityMsg),
        MADE_AND_FREED(ZORReqMarginExtQueryContractSpecificationsMsg),
        MADE_AND_FREED(ZORReqMarginExtQueryCreditAmountMsg),
        MADE_AND_FREED(ZORReqMarginExtQueryShareLiabilityMsg),
        MADE_AND_FREED(ZORReqMarginExtQueryMarginUnderlyingMsg),
        MADE_AND_FREED(ZORReqCashOrderFlowQueryMsg),
        MADE_AND_FREED(ZORReqCashExtRealtimeFundQueryMsg),
        MADE_AND_FREED(ZORReqMarginExtRepayMsg),
        MADE_AND_FREED(ZORRspCashAuctionOrderMsg),
        MADE_AND_FREED(ZORRspCashCancelOrderMsg),
        MADE_AND_FREED(ZORRspCashFundQueryResultMsg),
        MADE_AND_FREED(ZORRspCashBankSecuritiesFundTransferResultMsg),
        MADE_AND_FREED(ZORRspExtShareTransferResultMsg),
        MADE_AND_FREED(ZORRspCashExternalInsTETransFundRespMsg),
        MADE_AND_FREED(ZORRspCashExtFundTransferResultOtherMsg),
        MADE_AND_FREED(ZORRspCashExtRealtimeFundQueryResultMsg),
        MADE_AND_FREED(ZORRtnCashAuctionOrderMsg),
        MADE_AND_FREED(ZORRspCashOrderQueryResultMsg),
        MADE_AND_FREED(ZORRspCashTradeOrderQueryResultMsg),
        MADE_AND_FREED(ZORRspCashShareQueryResultMsg),
        MADE_AND_FREED(ZORRspOpuQueryResultMsg),
        MADE_AND_FREED(ZORRspExtQueryResultETFInfoMsg),
        MADE_AND_FREED(ZORRspExtQueryResultETFComponentInfoMsg),
        MADE_AND_FREED(ZORLoginProperty),
        MADE_AND_FREED(ClientFeatureCode),
    };
#undef MADE_AND_FREED
    for (const auto& [name, made_and_freed] : classes) {
        // Puts the class name into any failure, as the checks inside the rows share the macro's
        // text.
        SCOPED_TRACE(name);
        made_and_freed();
    }
    // The two order classes are not in the table because their NewMessage needs a business type.
    // The first test makes and frees them, which leaves the null case for here.
    ZORReqCashAuctionOrderMsg::DeleteMessage(nullptr);
    ZORReqMarginOrderMsg::DeleteMessage(nullptr);
}

}  // namespace factories_test
