// The margin order converters, one per business type, as NewMessage makes them.
#include "client/messages/requests/margin_orders/margin_order_requests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "client/wire/codec.h"
#include "tests/client/messages/message_test_util.h"
#include "tests/client/messages/row_check.h"

namespace zor {
namespace zovuv_ori {
namespace margin_order_converters_test {

using vob::LoadBE;
using zor_test::Hex;
using zor_test::Unhex;

// The types for which NewMessage returns an object. kCarries below lists the same nine, so a new
// converter has to be added to both.
const uint8_t kBusinessTypes[] = {1, 3, 13, 14, 15, 97, 99, 100, 101};

// A margin order made by NewMessage, seen as the request path sees it.
struct Order {
    // For an unsupported type msg is null. The destructor copes with that, but base() then gives
    // null too, so a test must check msg before using an order whose type may be unknown.
    explicit Order(uint8_t business_type) : msg(ZORReqMarginOrderMsg::NewMessage(business_type)) {}
    ~Order() { ZORReqMarginOrderMsg::DeleteMessage(msg); }
    Order(const Order&) = delete;
    Order& operator=(const Order&) = delete;
    ZORReqMarginOrderMsgBase* base() { return static_cast<ZORReqMarginOrderMsgBase*>(msg); }
    template <class W>
    W* wire() {
        // The cast is unchecked: W has to be the wire class that belongs to the order's business
        // type.
        return static_cast<W*>(base()->GetWireMsg());
    }
    // Returns a copy, so a frame taken before a setter call can be compared with one taken after
    // it.
    std::string Frame() { return std::string(base()->Data(), base()->Size()); }
    ZORReqMarginOrderMsg* msg;
};

// Head fields every order's frame has at the same message offset.
constexpr size_t kSideAt = 79;
// Directly behind the one-byte side, so a two-character patch at kSideAt sets both fields.
constexpr size_t kOrderTypeAt = 80;
// Eight big-endian bytes holding the price times 10000, so 10.5 is stored as 105000.
constexpr size_t kPriceAt = 81;
// Eight big-endian bytes holding the quantity times 100, not times 10000 as for the price: 100 is
// stored as 10000.
constexpr size_t kOrderQtyAt = 89;

// What the converter of each business type carries besides the seven fields all carry.
struct Carries {
    uint8_t type;
    // True means that the setter writes the wire and the getter reads it back. False means that
    // the setter does nothing and the getter returns a fixed value, even where the wire class has
    // such a field. non_trade stands for five accessors at once: destination PBU, destination
    // account, redeliver type, repay list and immediate effect.
    bool side, price, order_type, batch, negotiability, non_trade;
    char no_side;  // GetSide where the side is not the application's
};
// Types 13 and 14 both refuse the application's side but report it differently: 13 returns its
// preset '1', while 14 returns a blank although its wire side follows the market.
const Carries kCarries[] = {
    {1, true, true, true, true, false, false, ' '},
    {3, true, true, false, false, false, false, ' '},
    {13, false, true, false, false, false, false, '1'},
    {14, false, false, false, false, false, false, ' '},
    {15, true, true, false, false, true, false, ' '},
    {97, true, true, false, false, false, false, ' '},
    {99, true, true, true, false, false, false, ' '},
    {100, true, false, false, false, false, true, ' '},
    {101, true, true, true, false, false, false, ' '},
};

// Sets the seven fields that each converter carries. For type 14 the market set here also decides
// the side on the wire, so a frame meant as a baseline has to be taken after this call.
void FillShared(ZORReqMarginOrderMsg* msg) {
    msg->SetCustId("CUST0001");
    msg->SetFundAccountId("FUND0001");
    msg->SetAccountId("A123456789");
    msg->SetBranchId("BR01");
    msg->SetSecurityId("600000");
    msg->SetMarketId(102);
    msg->SetOrderQty(100);
}

// Keeps the frame's length when the patch fits inside it. The non-trade test, which has to insert
// bytes, calls replace itself for that one step.
void Patch(std::string& frame, size_t offset, std::string_view bytes) {
    frame.replace(offset, bytes.size(), bytes);
}

template <class W>
std::string DefaultFrame() {
    W wire;
    return std::string(wire.Data(), wire.Size());
}

// The vtable slot a pointer to a virtual member function names: on this ABI the pointer's first
// word is 1 + the slot's byte offset.
template <class F>
size_t SlotOf(F f) {
    // The decoding below assumes a member pointer made of two words, the function word and an
    // adjustment to this. Another ABI stops the build here instead of giving wrong slots.
    static_assert(sizeof(F) == 2 * sizeof(uintptr_t));
    uintptr_t words[2];
    // memcpy is the defined way to look at the pointer's bytes; a cast to an integer type is not
    // allowed for member pointers.
    std::memcpy(words, &f, sizeof(words));
    // A remainder of 1 marks a virtual function. For a non-virtual one the word would be a code
    // address, and the slot number computed from it would be meaningless.
    EXPECT_EQ(words[0] % sizeof(void*), 1u);
    // With 8-byte pointers, a first word of 17 means byte offset 16, which is slot 2.
    return (words[0] - 1) / sizeof(void*);
}

// The slot order is the binary interface: after the two destructor slots, the accessors in the
// order of their tables, setter before getter.
TEST(MarginOrderConverters, PublicClassesKeepTheirSlotOrder) {
    using O = ZORReqMarginOrderMsg;
    // Callers built against the class call through slot numbers, so inserting, removing or
    // swapping a virtual function shifts the slots behind it and breaks them. The seventeen pairs
    // here take slots 2 to 35.
    const size_t order[] = {
        SlotOf(&O::SetCustId),           SlotOf(&O::GetCustId),
        SlotOf(&O::SetFundAccountId),    SlotOf(&O::GetFundAccountId),
        SlotOf(&O::SetAccountId),        SlotOf(&O::GetAccountId),
        SlotOf(&O::SetBranchId),         SlotOf(&O::GetBranchId),
        SlotOf(&O::SetSecurityId),       SlotOf(&O::GetSecurityId),
        SlotOf(&O::SetPrice),            SlotOf(&O::GetPrice),
        SlotOf(&O::SetOrderQty),         SlotOf(&O::GetOrderQty),
        SlotOf(&O::SetSide),             SlotOf(&O::GetSide),
        SlotOf(&O::SetOrderType),        SlotOf(&O::GetOrderType),
        SlotOf(&O::SetMarketId),         SlotOf(&O::GetMarketId),
        SlotOf(&O::SetShareNegotiability), SlotOf(&O::GetShareNegotiability),
        SlotOf(&O::SetDestPbuId),        SlotOf(&O::GetDestPbuId),
        SlotOf(&O::SetDestAccountId),    SlotOf(&O::GetDestAccountId),
        SlotOf(&O::SetRedeliverType),    SlotOf(&O::GetRedeliverType),
        SlotOf(&O::SetDesignatedRepayList), SlotOf(&O::GetDesignatedRepayList),
        SlotOf(&O::SetImmediateEffect),  SlotOf(&O::GetImmediateEffect),
        SlotOf(&O::SetBatchClOrdNo),     SlotOf(&O::GetBatchClOrdNo),
    };
    using C = ZORReqMarginCancelOrderMsg;
    // Seven pairs, taking slots 2 to 15.
    const size_t cancel[] = {
        SlotOf(&C::SetCustId),        SlotOf(&C::GetCustId),
        SlotOf(&C::SetFundAccountId), SlotOf(&C::GetFundAccountId),
        SlotOf(&C::SetAccountId),     SlotOf(&C::GetAccountId),
        SlotOf(&C::SetBranchId),      SlotOf(&C::GetBranchId),
        SlotOf(&C::SetOrigCliOrdNo),  SlotOf(&C::GetOrigCliOrdNo),
        SlotOf(&C::SetBatchClOrdNo),  SlotOf(&C::GetBatchClOrdNo),
        SlotOf(&C::SetMarketId),      SlotOf(&C::GetMarketId),
    };
    using R = ZORReqMarginExtRepayMsg;
    // Eight pairs, taking slots 2 to 17.
    const size_t repay[] = {
        SlotOf(&R::SetCustId),        SlotOf(&R::GetCustId),
        SlotOf(&R::SetFundAccountId), SlotOf(&R::GetFundAccountId),
        SlotOf(&R::SetAccountId),     SlotOf(&R::GetAccountId),
        SlotOf(&R::SetBranchId),      SlotOf(&R::GetBranchId),
        SlotOf(&R::SetMarketId),      SlotOf(&R::GetMarketId),
        SlotOf(&R::SetCurrency),      SlotOf(&R::GetCurrency),
        SlotOf(&R::SetRepayValue),    SlotOf(&R::GetRepayValue),
        SlotOf(&R::SetRepayWay),      SlotOf(&R::GetRepayWay),
    };
    // Adding 2 skips the destructor slots: SetCustId at index 0 must sit in slot 2 and GetCustId
    // in slot 3. The index is printed on failure and points to the first accessor that moved.
    for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(order[i], i + 2) << i;
    for (size_t i = 0; i < std::size(cancel); ++i) EXPECT_EQ(cancel[i], i + 2) << i;
    for (size_t i = 0; i < std::size(repay); ++i) EXPECT_EQ(repay[i], i + 2) << i;
}

TEST(MarginOrderConverters, OnlyTheNineBusinessTypesHaveAConverter) {
    for (uint8_t type : kBusinessTypes) {
        Order o(type);
        // Has to be an ASSERT, since the checks below go through the pointer. The type is printed
        // as int because a uint8_t would be streamed as a character.
        ASSERT_NE(o.msg, nullptr) << int{type};
        EXPECT_EQ(o.base()->m_instance_id, -1);
        EXPECT_EQ(o.base()->range_flags, 0);
        EXPECT_TRUE(o.base()->Check());
        EXPECT_EQ(o.base()->BadFieldText(), "");
        // The message type encodes the business type: 13 gives 1000001 + 13000 = 1013001.
        EXPECT_EQ(o.base()->GetWireMsg()->MsgType(), 1000001u + 1000u * type);
        // Margin orders go out on the gateway path only.
        EXPECT_EQ(o.base()->GetConstFastRecord(), nullptr);
        EXPECT_EQ(o.base()->GetFastRecordSize(), 0u);
    }
    // Takes both ends of the uint8_t range and values right beside supported ones, such as 2, 12
    // and 102. NewMessage reports an unknown type by returning null.
    for (int type : {0, 2, 12, 102, 255}) {
        EXPECT_EQ(ZORReqMarginOrderMsg::NewMessage(static_cast<uint8_t>(type)), nullptr) << type;
    }
    ZORReqMarginOrderMsg::DeleteMessage(nullptr);
}

// What the builder writes into each fresh wire order, and nothing else.
TEST(MarginOrderConverters, PresetsOfEachBusinessType) {
    using namespace vob;
    // Used for types 1, 97, 99 and 101. In the non-trade frame of type 100 the same offset holds
    // the immediate effect.
    constexpr size_t kCashMarginAt = 164;
    struct Case {
        uint8_t type;
        std::string default_frame;
        // Pairs of offset and bytes to lay over the default frame. Offset 16 takes the business
        // type in each case. Types 1, 99 and 101 have no patch at kOrderTypeAt because there the
        // application supplies the order type; the other six get a preset. Type 13's "1a" sets its
        // side and order type together.
        std::vector<std::pair<size_t, std::string>> patches;
    };
    // An empty branch_id and password are the defaults already, as is the non-trade's price 0.
    const std::vector<Case> cases = {
        {1, DefaultFrame<VobMsgCashAuctionOrder_v8>(), {{16, "\x01"}, {kCashMarginAt, "1"}}},
        {3, DefaultFrame<VobMsgBondDistributionOrder_v8>(), {{16, "\x03"}, {kOrderTypeAt, "a"}}},
        {13, DefaultFrame<VobMsgIssueOrder_v8>(), {{16, "\x0d"}, {kSideAt, "1a"}}},
        {14, DefaultFrame<VobMsgRightsIssueOrder_v8>(), {{16, "\x0e"}, {kOrderTypeAt, "a"}}},
        {15, DefaultFrame<VobMsgSwapPutbackOrder_v8>(), {{16, "\x0f"}, {kOrderTypeAt, "a"}}},
        {97,
         DefaultFrame<VobMsgTibAfterHourAuctionOrder_v8>(),
         {{16, "\x61"}, {kOrderTypeAt, "a"}, {kCashMarginAt, "1"}}},
        {99, DefaultFrame<VobMsgCreditOrder_v8>(), {{16, "\x63"}, {kCashMarginAt, "2"}}},
        {100,
         DefaultFrame<VobMsgMarginNoTrade_v8>(),
         {{16, "\x64"}, {kOrderTypeAt, "1"}, {145, "0"}}},
        {101, DefaultFrame<VobMsgMarginRepayOrder_v8>(), {{16, "\x65"}, {kCashMarginAt, "3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.type});
        std::string want = c.default_frame;
        for (const auto& [offset, bytes] : c.patches) Patch(want, offset, bytes);
        Order o(c.type);
        // Comparing whole frames also catches a preset that was added by mistake, since a byte not
        // named in the patches must still equal the wire default.
        EXPECT_EQ(Hex(o.Frame()), Hex(want));
        // An unset branch_id is ten spaces, not zero bytes.
        EXPECT_EQ(o.Frame().substr(135, 10), std::string(10, ' '));
        EXPECT_EQ(Hex(o.Frame().substr(126, 4)), "00 00 00 00");
        EXPECT_EQ(LoadBE<int64_t>(o.Frame().data() + kPriceAt), 0);
    }
}

// Every accessor: the getter, and the wire field of those that reach one.
#define CHECK_CONVERTER_ROWS(type, Wire)                                 \
    {                                                                    \
        SCOPED_TRACE(#Wire);                                             \
        Order o(type);                                                   \
        ZORReqMarginOrderMsg* rows_msg = o.msg;                          \
        vob::Wire* rows_wire = o.wire<vob::Wire>();                      \
        ZOR_CHECK_ROWS(ZOR_REQ_ROWS_ZORReqMarginOrderMsg_##Wire)         \
    }

// The wire name picks both the row table and the cast of the wire pointer, so the number and the
// name in a line must belong to the same converter.
TEST(MarginOrderConverters, EveryRowReachesItsWireField) {
    CHECK_CONVERTER_ROWS(1, VobMsgCashAuctionOrder_v8)
    CHECK_CONVERTER_ROWS(3, VobMsgBondDistributionOrder_v8)
    CHECK_CONVERTER_ROWS(13, VobMsgIssueOrder_v8)
    CHECK_CONVERTER_ROWS(14, VobMsgRightsIssueOrder_v8)
    CHECK_CONVERTER_ROWS(15, VobMsgSwapPutbackOrder_v8)
    CHECK_CONVERTER_ROWS(97, VobMsgTibAfterHourAuctionOrder_v8)
    CHECK_CONVERTER_ROWS(99, VobMsgCreditOrder_v8)
    CHECK_CONVERTER_ROWS(100, VobMsgMarginNoTrade_v8)
    CHECK_CONVERTER_ROWS(101, VobMsgMarginRepayOrder_v8)
}

// The converter matrix: all seventeen accessors of every converter. A no-op leaves the frame as
// it was and its getter gives the fixed value; the others read back what they wrote.
TEST(MarginOrderConverters, MatrixOfAllAccessors) {
    for (const Carries& c : kCarries) {
        SCOPED_TRACE(int{c.type});
        Order o(c.type);
        FillShared(o.msg);
        // Taken after the shared fields are filled, so that whatever differs later comes from the
        // setters below. For type 14 it already holds the side '1' that market 102 brings.
        const std::string frame = o.Frame();
        // The flag beside each setter comes from the kCarries row and says whether the call should
        // reach the wire. The lambdas refer to the local order and must not outlive this pass of
        // the loop.
        const std::vector<std::pair<bool, std::function<void()>>> setters = {
            {c.side, [&] { o.msg->SetSide('B'); }},
            {c.price, [&] { o.msg->SetPrice(10.5); }},
            {c.order_type, [&] { o.msg->SetOrderType('2'); }},
            {c.batch, [&] { o.msg->SetBatchClOrdNo(7); }},
            {c.negotiability, [&] { o.msg->SetShareNegotiability("01"); }},
            {c.non_trade, [&] { o.msg->SetDestPbuId("PBU001"); }},
            {c.non_trade, [&] { o.msg->SetDestAccountId("B123456789"); }},
            {c.non_trade, [&] { o.msg->SetRedeliverType(1); }},
            {c.non_trade, [&] { o.msg->SetDesignatedRepayList("[1]"); }},
            {c.non_trade, [&] { o.msg->SetImmediateEffect(1); }},
        };
        // The expected no-ops run first and on their own. Mixed with the real setters, a stray
        // write could not be told apart from a wanted one.
        for (const auto& [reaches, set] : setters) {
            if (!reaches) set();
        }
        EXPECT_EQ(Hex(o.Frame()), Hex(frame));
        // Now the setters that do reach the wire run, giving the getters below something to read
        // back.
        for (const auto& [reaches, set] : setters) {
            if (reaches) set();
        }

        EXPECT_STREQ(o.msg->GetCustId(), "CUST0001");
        EXPECT_STREQ(o.msg->GetFundAccountId(), "FUND0001");
        EXPECT_STREQ(o.msg->GetAccountId(), "A123456789");
        EXPECT_STREQ(o.msg->GetBranchId(), "BR01");
        EXPECT_STREQ(o.msg->GetSecurityId(), "600000");
        EXPECT_EQ(o.msg->GetMarketId(), 102);
        EXPECT_EQ(o.msg->GetOrderQty(), 100.0);
        // B is read back where the side is the application's. Otherwise the fixed value comes
        // back, whatever the wire holds.
        EXPECT_EQ(o.msg->GetSide(), c.side ? 'B' : c.no_side);
        EXPECT_EQ(o.msg->GetPrice(), c.price ? 10.5 : 0.0);
        EXPECT_EQ(o.msg->GetOrderType(), c.order_type ? '2' : ' ');
        EXPECT_EQ(o.msg->GetBatchClOrdNo(), c.batch ? 7u : 0u);
        EXPECT_STREQ(o.msg->GetShareNegotiability(), c.negotiability ? "01" : "");
        EXPECT_STREQ(o.msg->GetDestPbuId(), c.non_trade ? "PBU001" : "");
        EXPECT_STREQ(o.msg->GetDestAccountId(), c.non_trade ? "B123456789" : "");
        // The fixed value for a missing redeliver type is 255, while the missing immediate effect
        // below gives 0. A caller can therefore tell an absent redeliver type from a type 0, but
        // not an absent immediate effect from an unset one.
        EXPECT_EQ(o.msg->GetRedeliverType(), c.non_trade ? 1 : 255);
        EXPECT_STREQ(o.msg->GetDesignatedRepayList(), c.non_trade ? "[1]" : "");
        EXPECT_EQ(o.msg->GetImmediateEffect(), c.non_trade ? 1 : 0);

        const std::string now = o.Frame();
        // Where the side is not carried, the byte must equal the earlier snapshot: the preset '1'
        // for type 13 and the market's '1' for type 14.
        EXPECT_EQ(now[kSideAt], c.side ? 'B' : frame[kSideAt]);
        EXPECT_EQ(now[kOrderTypeAt], c.order_type ? '2' : frame[kOrderTypeAt]);
        // 10.5 times 10000 is 105000. Without a price field the eight bytes stay zero.
        EXPECT_EQ(LoadBE<int64_t>(now.data() + kPriceAt), c.price ? 105000 : 0);
        EXPECT_EQ(LoadBE<int64_t>(now.data() + kOrderQtyAt), 10000);
    }
}

// The preset order type and the issue's preset side stay on the wire behind their no-ops.
TEST(MarginOrderConverters, NoOpGettersHideThePresets) {
    Order issue(13);
    // The issue has a fixed side, so '2' is dropped and both the getter and the wire keep '1'.
    issue.msg->SetSide('2');
    EXPECT_EQ(issue.msg->GetSide(), '1');
    EXPECT_EQ(issue.Frame()[kSideAt], '1');
    // The getter answers with a blank while the frame carries 'a', so GetOrderType cannot be used
    // to learn what is sent.
    EXPECT_EQ(issue.msg->GetOrderType(), ' ');
    EXPECT_EQ(issue.Frame()[kOrderTypeAt], 'a');
    Order non_trade(100);
    EXPECT_EQ(non_trade.msg->GetOrderType(), ' ');
    EXPECT_EQ(non_trade.Frame()[kOrderTypeAt], '1');
    Order credit(99);
    // The credit order's wire class does have a batch number, yet its converter does not fill it,
    // so the wire stays at 0.
    credit.msg->SetBatchClOrdNo(7);
    EXPECT_EQ(credit.wire<vob::VobMsgCreditOrder_v8>()->GetBatchClOrdNo(), 0u);
}

TEST(MarginOrderConverters, RightsIssueSideFollowsTheMarket) {
    const struct {
        // Market 101 gives '2', 102 gives '1', and other values such as 104 or the unset 0 give
        // '0'.
        uint16_t market;
        char side;
    } cases[] = {{101, '2'}, {102, '1'}, {104, '0'}, {0, '0'}};
    // One order goes through the cases in turn, which shows that the side is worked out anew at
    // each SetMarketId and not just at the first.
    Order o(14);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.market);
        o.msg->SetMarketId(c.market);
        // Called after the market so that a setter which did write would overwrite the derived
        // side and fail the check for markets 101, 104 and 0.
        o.msg->SetSide('1');
        EXPECT_EQ(o.Frame()[kSideAt], c.side);
        EXPECT_EQ(o.msg->GetSide(), ' ');
        EXPECT_EQ(o.msg->GetMarketId(), c.market);
    }
    // Only the rights issue: elsewhere the market leaves the side alone.
    for (uint8_t type : kBusinessTypes) {
        if (type == 14) continue;
        Order other(type);
        // The side is set before the market, so a converter that derived the side from the market
        // would replace the B with something else.
        other.msg->SetSide('B');
        other.msg->SetMarketId(101);
        // Type 13 shows its preset '1' because it ignored the B as well.
        EXPECT_EQ(other.Frame()[kSideAt], type == 13 ? '1' : 'B') << int{type};
    }
}

// The list travels whole in json_msg and the fields behind it move; the getter gives at most
// 1000 characters.
TEST(MarginOrderConverters, DesignatedRepayListTravelsInJsonMsg) {
    Order o(100);
    auto* wire = o.wire<vob::VobMsgMarginNoTrade_v8>();
    o.msg->SetBatchClOrdNo(9);  // a no-op: the batch number stays the wire's
    // Two characters go into order_way_ext, which lies behind json_msg. Reading it back after each
    // change of the list shows that the field moved intact with the list's length.
    o.base()->SetOrderWay("AB");
    // One bracket, 1498 digits and one bracket make 1500 characters, well over what the getter
    // returns.
    const std::string list = "[" + std::string(1498, '7') + "]";
    o.msg->SetDesignatedRepayList(list.c_str());
    EXPECT_EQ(std::string(wire->GetJsonMsg()), list);
    // 215 is the frame's size with an empty list, and the list adds its own length.
    EXPECT_EQ(o.base()->Size(), 215u + 1500u);
    // The cut is made on reading. The wire check above has already shown that the full 1500
    // characters are sent.
    EXPECT_EQ(std::string(o.msg->GetDesignatedRepayList()), list.substr(0, 1000));
    EXPECT_STREQ(o.base()->GetOrderWay(), "AB");
    // A shorter list must shrink the frame again, to 215 + 3 = 218, without leaving the old tail
    // behind.
    o.msg->SetDesignatedRepayList("[2]");
    EXPECT_STREQ(o.msg->GetDesignatedRepayList(), "[2]");
    EXPECT_EQ(o.base()->Size(), 218u);
    EXPECT_STREQ(o.base()->GetOrderWay(), "AB");
    EXPECT_EQ(wire->GetBatchClOrdNo(), 0u);
    // Null does not clear the list; the earlier one stays.
    o.msg->SetDesignatedRepayList(nullptr);
    EXPECT_STREQ(o.msg->GetDesignatedRepayList(), "[2]");
}

// Every converter takes the order way alike: one character into both fields, a longer text
// into order_way_ext only, an empty one nowhere; the getter reads order_way_ext.
TEST(MarginOrderConverters, OrderWayOfEveryConverter) {
    // Longer than the 32 characters of order_way_ext, so the last eight are cut off.
    const std::string long_text(40, 'W');
    // The steps build on one another and must keep their order: each expects what the earlier ones
    // left. After "1", the text "23" leaves the single character at '1', and the empty and null
    // steps keep both fields as they were.
    const struct {
        const char* text;
        char order_way;
        std::string ext;
    } steps[] = {
        {"1", '1', "1"},
        {"23", '1', "23"},
        {"", '1', "23"},
        {nullptr, '1', "23"},
        {long_text.c_str(), '1', std::string(32, 'W')},
        {"4", '4', "4"},
    };
    for (uint8_t type : kBusinessTypes) {
        Order o(type);
        // Kept to check after the steps that setting the order way works on the same wire object
        // and does not replace it, so a pointer held by a caller stays usable.
        const vob::ExternalMessageBase* wire = o.base()->GetWireMsg();
        for (const auto& s : steps) {
            // A std::string must not be built from a null pointer, so the null step gets a
            // readable label instead.
            SCOPED_TRACE(std::to_string(type) + " " + (s.text != nullptr ? s.text : "(null)"));
            o.base()->SetOrderWay(s.text);
            const std::string frame = o.Frame();
            // Offset 109 holds the order way only while the feature code is empty. That code's
            // text starts at 109, behind its four-byte length, and would push the order way back.
            EXPECT_EQ(frame[109], s.order_way);
            EXPECT_STREQ(o.base()->GetOrderWay(), s.ext.c_str());
            // Searches for the text padded to the full 32 characters. The padding shows that a
            // shorter text replaced the earlier one completely, as when "4" follows the forty W's.
            EXPECT_NE(frame.find(s.ext + std::string(32 - s.ext.size(), ' ')), std::string::npos);
        }
        EXPECT_EQ(wire, o.base()->GetWireMsg());
    }
}

TEST(MarginOrderConverters, SessionFieldsReachTheWire) {
    for (uint8_t type : kBusinessTypes) {
        SCOPED_TRACE(int{type});
        Order o(type);
        o.base()->SetClientSeqId(-7);
        o.base()->SetClientOrderTime(0x1122334455667788);
        o.base()->SetClientFeatureCode("PC;IIP=127.0.0.1");
        // Null must leave the code set just before; the getter and the frame below still expect
        // it.
        o.base()->SetClientFeatureCode(nullptr);
        EXPECT_EQ(o.base()->GetClientSeqId(), -7);
        EXPECT_EQ(o.base()->GetClientOrderTime(), 0x1122334455667788);
        EXPECT_STREQ(o.base()->GetClientFeatureCode(), "PC;IIP=127.0.0.1");
        const std::string frame = o.Frame();
        EXPECT_EQ(LoadBE<int64_t>(frame.data() + 97), -7);
        EXPECT_EQ(Hex(frame.substr(27, 8)), "11 22 33 44 55 66 77 88");
        // The feature code is sent as a four-byte big-endian length, here 16, followed by its text
        // without padding. The literal starts with zero bytes, so its size of 20 has to be given;
        // otherwise the string would end before its first character.
        EXPECT_EQ(frame.substr(105, 20), std::string("\0\0\0\x10PC;IIP=127.0.0.1", 20));
    }
}

// Scaling half away from zero; out-of-range values are written anyway and flagged for good.
// A converter without a price takes none and flags nothing.
TEST(MarginOrderConverters, ScalingAndRangeFlags) {
    for (const Carries& c : kCarries) {
        SCOPED_TRACE(int{c.type});
        Order o(c.type);
        o.msg->SetPrice(1234.56789);
        // -0.125 times 100 is -12.5, which goes to -13. Rounding half up would give -12, so a
        // negative half shows the direction.
        o.msg->SetOrderQty(-0.125);
        EXPECT_EQ(LoadBE<int64_t>(o.Frame().data() + kPriceAt), c.price ? 12345679 : 0);
        EXPECT_EQ(LoadBE<int64_t>(o.Frame().data() + kOrderQtyAt), -13);
        EXPECT_EQ(o.msg->GetPrice(), c.price ? 1234.5679 : 0.0);
        // The largest values that pass: the price scales to 9999999999999 and the quantity to
        // 999999999999999. Check() must still be true here, or the later failures would prove
        // nothing about the limit.
        o.msg->SetPrice(999999999.9999);
        o.msg->SetOrderQty(9999999999999.99);
        EXPECT_TRUE(o.base()->Check());

        // One step above the largest price. A converter without a price ignores it, so its frame
        // stays at 0 and Check() still passes.
        o.msg->SetPrice(1e9);
        EXPECT_EQ(LoadBE<int64_t>(o.Frame().data() + kPriceAt), c.price ? 10000000000000 : 0);
        EXPECT_EQ(o.base()->Check(), !c.price);
        EXPECT_EQ(o.base()->BadFieldText(), c.price ? "(price)" : "");
        // Scales to 1000000000000000, one step over the largest quantity. Since each converter
        // carries a quantity, the check fails for each of them.
        o.msg->SetOrderQty(1e13);
        EXPECT_FALSE(o.base()->Check());
        // The text names the fields in a fixed order, quantity first, although the price was
        // flagged earlier.
        EXPECT_EQ(o.base()->BadFieldText(), c.price ? "(order_qty)(price)" : "(order_qty)");
        // Good values replace the bad ones on the wire but do not clear the flags, so an order
        // that once went out of range needs a fresh message.
        o.msg->SetPrice(10);
        o.msg->SetOrderQty(100);
        EXPECT_FALSE(o.base()->Check());
        EXPECT_EQ(o.base()->BadFieldText(), c.price ? "(order_qty)(price)" : "(order_qty)");
        EXPECT_EQ(LoadBE<int64_t>(o.Frame().data() + kOrderQtyAt), 10000);
    }
}

TEST(MarginOrderConverters, FreshFormsPrintTheirNoOpValues) {
    for (const Carries& c : kCarries) {
        SCOPED_TRACE(int{c.type});
        Order o(c.type);
        // A carried side is still blank in a fresh order. Otherwise the getter's fixed value is
        // printed, which is '1' for type 13.
        const std::string side(1, c.side ? ' ' : c.no_side);
        // The non-trade order prints the 0 of its fresh wire field, the others the 255 of their
        // no-op getter.
        const char* redeliver = c.non_trade ? "0" : "255";
        EXPECT_EQ(std::string(o.base()->ToString()),
                  "ZORReqMarginOrderMsg: <cust_id=|fund_account_id=|account_id=|branch_id=|"
                  "security_id=|price=0.0000|order_qty=0.00|side=" + side +
                      "|order_type= |market_id=0|share_negotiability=|dest_pbu_id=|"
                      "dest_account_id=|redeliver_type=" + redeliver +
                      "|designated_repay_list=|immediate_effect=0|batch_cl_ord_no=0|>");
    }
}

// A filled non-trade order: its frame field by field, json_msg moving what follows it, and its
// print form.
TEST(MarginOrderConverters, FilledNonTradeOrderGoldenFrameAndPrint) {
    Order o(100);
    FillShared(o.msg);
    // Replaces the market 102 from FillShared, so the frame below must show 101, or 0x65, with
    // nothing left of the first value.
    o.msg->SetMarketId(101);
    o.msg->SetSide('1');
    o.msg->SetDestPbuId("PBU001");
    o.msg->SetDestAccountId("B123456789");
    o.msg->SetRedeliverType(2);
    o.msg->SetImmediateEffect(1);
    o.msg->SetDesignatedRepayList("[1]");
    o.base()->SetClientSeqId(0x0102030405060708);
    o.base()->SetClientOrderTime(0x1122334455667788);
    o.base()->SetOrderWay("1");

    std::string want = DefaultFrame<vob::VobMsgMarginNoTrade_v8>();
    // The whole frame is 218 bytes: 16 before the body, 198 of body and 4 behind it. The three
    // characters of the list are part of the 198, so the length must be patched along with the
    // list.
    Patch(want, 12, Unhex("00 00 00 c6"));  // body_length 198
    Patch(want, 16, Unhex("64"));
    Patch(want, 17, "600000  ");
    Patch(want, 25, Unhex("00 65"));
    Patch(want, 27, Unhex("11 22 33 44 55 66 77 88"));
    Patch(want, 35, "CUST0001        ");
    Patch(want, 51, "FUND0001        ");
    Patch(want, 67, "A123456789  ");
    // The first '1' is the side set above; the second is the preset order type, which the
    // application cannot change.
    Patch(want, 79, "11");
    // The quantity 100 times 100 is 10000, or 0x2710.
    Patch(want, 89, Unhex("00 00 00 00 00 00 27 10"));
    Patch(want, 97, Unhex("01 02 03 04 05 06 07 08"));
    Patch(want, 109, "1");
    Patch(want, 135, "BR01      ");
    // Three fields in a row: the preset '0' at 145, the six characters of the PBU, and the account
    // padded to twelve. They end at 164, where the next patch begins.
    Patch(want, 145, "0PBU001B123456789  ");
    // The immediate effect 1 comes before the redeliver type 2 on the wire, the reverse of the
    // order in which they are set above.
    Patch(want, 164, Unhex("01 02"));
    // Four length bytes become seven, the length 3 and the list itself, so the frame grows here.
    // Patches behind this point have to come later and add 3 to their offsets.
    want.replace(166, 4, Unhex("00 00 00 03") + "[1]");
    Patch(want, 170 + 3, "1" + std::string(31, ' '));
    // Stops the test if the expected frame itself was built wrong, before a long hex comparison
    // hides the cause. 218 is the empty-list size 215 plus 3.
    ASSERT_EQ(want.size(), 218u);
    EXPECT_EQ(Hex(o.Frame()), Hex(want));

    // order_type prints as a blank although the frame carries '1', because the print form shows
    // what the getter returns.
    EXPECT_STREQ(o.base()->ToString(),
                 "ZORReqMarginOrderMsg: <cust_id=CUST0001|fund_account_id=FUND0001|"
                 "account_id=A123456789|branch_id=BR01|security_id=600000|price=0.0000|"
                 "order_qty=100.00|side=1|order_type= |market_id=101|share_negotiability=|"
                 "dest_pbu_id=PBU001|dest_account_id=B123456789|redeliver_type=2|"
                 "designated_repay_list=[1]|immediate_effect=1|batch_cl_ord_no=0|>");
}

TEST(MarginOrderConverters, FilledAuctionAndSwapPrintTheirFields) {
    Order auction(1);
    FillShared(auction.msg);
    auction.msg->SetSide('2');
    auction.msg->SetPrice(10.5);
    auction.msg->SetOrderType('2');
    // The largest value checks that the batch number is printed as unsigned; a signed conversion
    // would print -1.
    auction.msg->SetBatchClOrdNo(UINT64_MAX);
    EXPECT_STREQ(auction.base()->ToString(),
                 "ZORReqMarginOrderMsg: <cust_id=CUST0001|fund_account_id=FUND0001|"
                 "account_id=A123456789|branch_id=BR01|security_id=600000|price=10.5000|"
                 "order_qty=100.00|side=2|order_type=2|market_id=102|share_negotiability=|"
                 "dest_pbu_id=|dest_account_id=|redeliver_type=255|designated_repay_list=|"
                 "immediate_effect=0|batch_cl_ord_no=18446744073709551615|>");
    Order swap(15);
    // One character more than the two-byte field holds. The third is dropped, and the getter, the
    // frame and the print form must agree on "01".
    swap.msg->SetShareNegotiability("012");
    EXPECT_STREQ(swap.msg->GetShareNegotiability(), "01");
    EXPECT_EQ(swap.Frame().substr(145, 2), "01");
    // The bars on both sides are part of the search, so an uncut "012" would not match.
    EXPECT_NE(std::string(swap.base()->ToString()).find("|share_negotiability=01|"),
              std::string::npos);
}

}  // namespace margin_order_converters_test
}  // namespace zovuv_ori
}  // namespace zor

#undef CHECK_CONVERTER_ROWS
