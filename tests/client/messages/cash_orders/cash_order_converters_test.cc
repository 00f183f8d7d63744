// The cash order converters, one per business type, as NewMessage makes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "client/messages/requests/cash_orders/cash_order_requests.h"
#include "client/wire/codec.h"
#include "tests/client/messages/message_test_util.h"
#include "tests/client/messages/row_check.h"
#include "zor_zovuv_ori/zor_constants.h"

namespace cash_order_converters_test {

namespace fast = zor::zovuv_ori::fast;
using zor::api::g_sha256_password_encrypt;
using zor::vob::LoadBE;
using zor::zovuv_ori::ZORReqCashAuctionOrderMsg;
using zor::zovuv_ori::ZORReqCashAuctionOrderMsgBase;
using zor::zovuv_ori::ZORSerializedMsg;
using zor_test::Hex;
using zor_test::ScopedTransform;
using zor_test::SpyTransform;
using zor_test::Unhex;
using E = fast::OrderCacheEntry;

// Tests that must hold for each converter loop over this list, so a business type added to
// NewMessage is covered by them once it is added here.
const uint8_t kBusinessTypes[] = {1, 2, 12, 14, 97};

// A cash order made by NewMessage, seen as the request path sees it.
struct Order {
    // NewMessage returns null for a type it does not know, and base() would then hand out a null
    // pointer. Build an Order from a type in kBusinessTypes; the test of unknown types calls
    // NewMessage directly.
    explicit Order(uint8_t business_type)
        : msg(ZORReqCashAuctionOrderMsg::NewMessage(business_type)) {}
    ~Order() { ZORReqCashAuctionOrderMsg::DeleteMessage(msg); }
    ZORReqCashAuctionOrderMsgBase* base() {
        return static_cast<ZORReqCashAuctionOrderMsgBase*>(msg);
    }
    // W has to be the wire class that belongs to the order's business type, for example
    // VobMsgCashAuctionOrder_v8 for type 1. The static_cast does not check it, and a wrong pair
    // would read one layout through another.
    template <class W>
    W* wire() {
        return static_cast<W*>(base()->GetWireMsg());
    }
    std::string Frame() { return std::string(base()->Data(), base()->Size()); }
    std::string Summary() { return std::string(base()->order_summary, E::kSize); }
    // Valid for type 1 alone: the other converters return a null record, and a string cannot be
    // built from null with length 127.
    std::string Record() { return std::string(base()->GetConstFastRecord(), 127); }
    ZORReqCashAuctionOrderMsg* msg;
};

// Head fields every cash order's frame has at the same message offset.
constexpr size_t kSideAt = 79;
// Side and order type take one byte each, price and quantity eight, which gives 79, 80, 81 and 89.
// They lie in front of the password at 126, so a longer password does not move them.
constexpr size_t kOrderTypeAt = 80;
constexpr size_t kPriceAt = 81;
constexpr size_t kOrderQtyAt = 89;

// Sets fields that each converter accepts. The five that differ by business type, namely side,
// price, order type, batch number and opu_id, are left to the caller. The quantity 100 becomes
// 10000 on the wire, in hundredths.
void FillIdentity(ZORReqCashAuctionOrderMsg* msg) {
    msg->SetCustId("CUST0001");
    msg->SetFundAccountId("FUND0001");
    msg->SetBranchId("BR01");
    msg->SetAccountId("A123456789");
    msg->SetPassword("pw");
    msg->SetSecurityId("600000");
    msg->SetMarketId(101);
    msg->SetOrderQty(100);
}

void Patch(std::string& frame, size_t offset, std::string_view bytes) {
    frame.replace(offset, bytes.size(), bytes);
}

// The bytes of a wire message that no converter has touched. Comparing them with a fresh Order
// shows exactly what NewMessage adds.
template <class W>
std::string DefaultFrame() {
    W wire;
    return std::string(wire.Data(), wire.Size());
}

TEST(CashOrderConverters, OnlyTheFiveBusinessTypesHaveAConverter) {
    for (uint8_t type : kBusinessTypes) {
        Order o(type);
        ASSERT_NE(o.msg, nullptr) << int{type};
        EXPECT_EQ(o.base()->m_instance_id, -1);
        EXPECT_EQ(o.Summary(), std::string(E::kSize, '\0'));
        EXPECT_TRUE(o.base()->Check());
        // The message type follows from the business type: type 1 gives 1001001, type 12 gives
        // 1012001 and type 97 gives 1097001.
        EXPECT_EQ(o.base()->GetWireMsg()->MsgType(), 1000001u + 1000u * type);
    }
    for (int type : {0, 3, 13, 99, 255}) {
        EXPECT_EQ(ZORReqCashAuctionOrderMsg::NewMessage(static_cast<uint8_t>(type)), nullptr)
            << type;
    }
    ZORReqCashAuctionOrderMsg::DeleteMessage(nullptr);
}

// What the builder writes into each fresh wire order, and nothing else.
TEST(CashOrderConverters, PresetsOfEachBusinessType) {
    using namespace zor::vob;
    struct Case {
        uint8_t type;
        std::string default_frame;
        std::vector<std::pair<size_t, std::string>> patches;
    };
    // Byte 16, the first of the body, holds the business type itself, so "\x61" is 97. Types 2,
    // 12, 14 and 97 also preset the order type 'a'; type 1 leaves it to the caller.
    const std::vector<Case> cases = {
        {1, DefaultFrame<VobMsgCashAuctionOrder_v8>(), {{16, "\x01"}, {164, "1"}}},
        {2, DefaultFrame<VobMsgRepoAuctionOrder_v8>(), {{16, "\x02"}, {kOrderTypeAt, "a"}}},
        // price 0 is the default already
        {12, DefaultFrame<VobMsgETFRedemptionOrder_v8>(), {{16, "\x0c"}, {kOrderTypeAt, "a"}}},
        // an empty branch_id and password are the defaults already
        {14, DefaultFrame<VobMsgRightsIssueOrder_v8>(), {{16, "\x0e"}, {kOrderTypeAt, "a"}}},
        {97,
         DefaultFrame<VobMsgTibAfterHourAuctionOrder_v8>(),
         {{16, "\x61"}, {kOrderTypeAt, "a"}, {164, "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.type});
        std::string want = c.default_frame;
        for (const auto& [offset, bytes] : c.patches) Patch(want, offset, bytes);
        Order o(c.type);
        EXPECT_EQ(Hex(o.Frame()), Hex(want));
        // Blank branch_id at body offset 119 (ten spaces), empty password string at 110.
        EXPECT_EQ(o.Frame().substr(135, 10), std::string(10, ' '));
        // A message offset is the body offset plus the 16 header bytes: 110 + 16 = 126 and 119 +
        // 16 = 135. An empty string still takes four bytes for its length.
        EXPECT_EQ(Hex(o.Frame().substr(126, 4)), "00 00 00 00");
    }
}

// Every accessor that reaches a field: the getter, the wire field and, for the auction
// converter, the FPGA record field.
#define CHECK_CONVERTER_ROWS(type, Wire, Converter)                                 \
    {                                                                               \
        SCOPED_TRACE(#Converter);                                                   \
        Order o(type);                                                              \
        ZORReqCashAuctionOrderMsg* rows_msg = o.msg;                                \
        zor::vob::Wire* rows_wire = o.wire<zor::vob::Wire>();                       \
        [[maybe_unused]] const char* rows_record = o.base()->GetConstFastRecord();  \
        using RowsRecord [[maybe_unused]] = fast::QReqNewOrder;                     \
        ZOR_CHECK_ROWS(ZOR_REQ_ROWS_##Converter)                                    \
    }

// The three macro arguments must belong together: the number picks the converter, Wire is the
// class its frame is cast to without a check, and Converter names the row list. The record pointer
// is null for the four types that keep no record.
TEST(CashOrderConverters, EveryRowReachesItsWireFieldAndRecordField) {
    ScopedTransform none(g_sha256_password_encrypt, nullptr);
    CHECK_CONVERTER_ROWS(1, VobMsgCashAuctionOrder_v8,
                         ZORReqCashAuctionOrderMsg_VobMsgCashAuctionOrder_v8)
    CHECK_CONVERTER_ROWS(2, VobMsgRepoAuctionOrder_v8,
                         ZORReqCashAuctionOrderMsg_VobMsgRepoAuctionOrder_v8)
    CHECK_CONVERTER_ROWS(12, VobMsgETFRedemptionOrder_v8,
                         ZORReqCashAuctionOrderMsg_VobMsgETFRedemptionOrder_v8)
    CHECK_CONVERTER_ROWS(14, VobMsgRightsIssueOrder_v8,
                         ZORReqCashAuctionOrderMsg_VobMsgRightsIssueOrder_v8)
    CHECK_CONVERTER_ROWS(97, VobMsgTibAfterHourAuctionOrder_v8,
                         ZORReqCashAuctionOrderMsg_VobMsgTibAfterHourAuctionOrder_v8)
}

// The converter matrix: which of the five accessors that differ reach the wire, and what the
// getters, the frame and the summary then hold. A no-op changes neither frame nor summary.
TEST(CashOrderConverters, MatrixOfTheAccessorsThatDiffer) {
    ScopedTransform none(g_sha256_password_encrypt, nullptr);
    struct Matrix {
        uint8_t type;
        // Each flag tells whether that setter reaches the wire. Type 1 takes all five and type 14
        // none; there even the side comes from the market.
        bool side, price, order_type, batch, opu;
    };
    const Matrix matrix[] = {
        {1, true, true, true, true, true},      {2, true, true, false, false, false},
        {12, true, false, false, true, false},  {14, false, false, false, false, false},
        {97, true, true, false, false, false},
    };
    for (const Matrix& m : matrix) {
        SCOPED_TRACE(int{m.type});
        Order o(m.type);
        FillIdentity(o.msg);
        o.base()->SetClientSeqId(77);
        const std::string frame = o.Frame();
        const std::string summary = o.Summary();
        // Pairs each setter with its flag, so that the two loops below can pick the no-ops first
        // and the effective ones second. The values differ from the presets, for example '2'
        // against the order type 'a', so a setter that wrongly wrote would show.
        const std::vector<std::pair<bool, std::function<void()>>> setters = {
            {m.side, [&] { o.msg->SetSide('B'); }},
            {m.price, [&] { o.msg->SetPrice(10.5); }},
            {m.order_type, [&] { o.msg->SetOrderType('2'); }},
            {m.batch, [&] { o.msg->SetBatchClOrdNo(7); }},
            {m.opu, [&] { o.msg->SetOpuId(3); }},
        };
        for (const auto& [reaches, set] : setters) {
            // The no-ops have to run first: once an effective setter has changed the frame, it
            // could no longer be compared with the copy taken after FillIdentity.
            if (!reaches) set();
        }
        EXPECT_EQ(Hex(o.Frame()), Hex(frame));
        EXPECT_EQ(Hex(o.Summary()), Hex(summary));
        for (const auto& [reaches, set] : setters) {
            if (reaches) set();
        }

        // The getter of a no-op field reports blank or zero and not the byte on the wire: type 2
        // answers ' ' for the order type although its frame holds 'a', and type 14 answers ' ' for
        // the side although market 101 made it '2'.
        EXPECT_EQ(o.msg->GetSide(), m.side ? 'B' : ' ');
        EXPECT_EQ(o.msg->GetPrice(), m.price ? 10.5 : 0.0);
        EXPECT_EQ(o.msg->GetOrderType(), m.order_type ? '2' : ' ');
        EXPECT_EQ(o.msg->GetBatchClOrdNo(), m.batch ? 7u : 0u);
        EXPECT_EQ(o.msg->GetOpuId(), m.opu ? 3 : 0);
        EXPECT_STREQ(o.msg->GetCustId(), "CUST0001");
        EXPECT_STREQ(o.msg->GetFundAccountId(), "FUND0001");
        EXPECT_STREQ(o.msg->GetBranchId(), "BR01");
        EXPECT_STREQ(o.msg->GetAccountId(), "A123456789");
        EXPECT_STREQ(o.msg->GetPassword(), "pw");
        EXPECT_STREQ(o.msg->GetSecurityId(), "600000");
        EXPECT_EQ(o.msg->GetMarketId(), 101);
        EXPECT_EQ(o.msg->GetOrderQty(), 100.0);
        EXPECT_EQ(o.base()->GetClientSeqId(), 77);

        // The rights issue's side is the market's; the others' preset order type stays.
        const char wire_side = m.side ? 'B' : '2';
        const char wire_order_type = m.order_type ? '2' : 'a';
        const std::string now = o.Frame();
        EXPECT_EQ(now[kSideAt], wire_side);
        EXPECT_EQ(now[kOrderTypeAt], wire_order_type);
        // Price counts ten-thousandths and quantity hundredths: 10.5 * 10000 = 105000 and 100 *
        // 100 = 10000.
        EXPECT_EQ(LoadBE<int64_t>(now.data() + kPriceAt), m.price ? 105000 : 0);
        EXPECT_EQ(LoadBE<int64_t>(now.data() + kOrderQtyAt), 10000);

        // The summary holds what the setters wrote, in every converter.
        char want[E::kSize] = {};
        fast::Put<E::client_seq_id>(want, int64_t{77});
        fast::Put<E::cust_id>(want, "CUST0001");
        fast::Put<E::account_id>(want, "A123456789");
        fast::Put<E::fund_account_id>(want, "FUND0001");
        fast::Put<E::security_id>(want, "600000");
        fast::Put<E::market_id>(want, uint16_t{101});
        fast::Put<E::price>(want, int64_t{m.price ? 105000 : 0});
        fast::Put<E::order_qty>(want, int64_t{10000});
        fast::Put<E::side>(want, wire_side);
        // The preset 'a' goes to the frame and not to the summary, so a converter that ignores
        // SetOrderType leaves this byte zero. business_type is not put here either, because the
        // setters do not write it.
        fast::Put<E::order_type>(want, m.order_type ? '2' : '\0');
        fast::Put<E::batch_cl_ord_no>(want, uint64_t{m.batch ? 7u : 0u});
        EXPECT_EQ(Hex(o.Summary()), Hex(std::string(want, E::kSize)));

        // Only the auction converter keeps the FPGA record.
        const bool record = m.type == 1;
        EXPECT_EQ(o.base()->GetConstFastRecord() != nullptr, record);
        EXPECT_EQ(o.base()->GetFastRecord() != nullptr, record);
        EXPECT_EQ(o.base()->GetFastRecordSize(), record ? 127u : 0u);
    }
}

TEST(CashOrderConverters, RightsIssueSideFollowsTheMarket) {
    const struct {
        uint16_t market;
        char side;
    } cases[] = {{101, '2'}, {102, '1'}, {104, '0'}, {0, '0'}};
    // One order goes through the markets in turn, so each SetMarketId has to replace the side the
    // previous one left. 101 gives '2', 102 gives '1', and the other two values give '0'.
    Order o(14);
    // This call has no effect: GetSide stays blank throughout, even for market 102, where the
    // frame's own side happens to be '1'.
    o.msg->SetSide('1');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.market);
        o.msg->SetMarketId(c.market);
        EXPECT_EQ(o.Frame()[kSideAt], c.side);
        EXPECT_EQ(fast::Get<E::side>(o.base()->order_summary), c.side);
        EXPECT_EQ(fast::Get<E::market_id>(o.base()->order_summary), c.market);
        EXPECT_EQ(o.msg->GetSide(), ' ');
        EXPECT_EQ(o.msg->GetMarketId(), c.market);
    }
}

// The filled auction order in its three forms: the frame, the FPGA record and the summary.
TEST(CashOrderConverters, FilledAuctionOrderGoldenFrameRecordAndSummary) {
    ScopedTransform none(g_sha256_password_encrypt, nullptr);
    Order o(1);
    FillIdentity(o.msg);
    o.msg->SetSide('1');
    o.msg->SetPrice(10.5);
    o.msg->SetOrderType('2');
    o.msg->SetBatchClOrdNo(7);
    o.msg->SetOpuId(3);
    o.base()->SetClientSeqId(0x0102030405060708);
    o.base()->SetClientOrderTime(0x1122334455667788);
    o.base()->SetOrderWay("1");

    // The default frame with each field at its message offset, big-endian; the password's two
    // bytes move everything behind it by 2.
    std::string want = DefaultFrame<zor::vob::VobMsgCashAuctionOrder_v8>();
    // The whole frame is 274 bytes and body_length leaves out 20 of them, the 16 in front of the
    // body and 4 behind it: 254 is 0xfe.
    Patch(want, 12, Unhex("00 00 00 fe"));  // body_length 254
    Patch(want, 16, Unhex("01"));
    Patch(want, 17, "600000  ");
    Patch(want, 25, Unhex("00 65"));
    Patch(want, 27, Unhex("11 22 33 44 55 66 77 88"));
    Patch(want, 35, "CUST0001        ");
    Patch(want, 51, "FUND0001        ");
    Patch(want, 67, "A123456789  ");
    Patch(want, 79, "12");
    Patch(want, 81, Unhex("00 00 00 00 00 01 9a 28"));
    Patch(want, 89, Unhex("00 00 00 00 00 00 27 10"));
    Patch(want, 97, Unhex("01 02 03 04 05 06 07 08"));
    Patch(want, 109, "1");
    // The four length bytes become six, a length of 2 and the text "pw", so the fields behind are
    // addressed as their default offset + 2.
    want.replace(126, 4, Unhex("00 00 00 02") + "pw");
    Patch(want, 135 + 2, "BR01      ");
    Patch(want, 164 + 2, "1");
    Patch(want, 165 + 2, Unhex("00 00 00 00 00 00 00 07"));
    Patch(want, 173 + 2, "1                               ");
    Patch(want, 205 + 2, Unhex("00 03"));
    ASSERT_EQ(want.size(), 274u);
    EXPECT_EQ(Hex(o.Frame()), Hex(want));
    ZORSerializedMsg bytes = o.msg->Serialize();
    EXPECT_EQ(Hex(std::string(bytes.data, bytes.size)), Hex(want));

    // Numbers are little-endian here, so 10000 reads 10 27, and texts are padded with blanks. The
    // fields add up to 127 bytes. Password and client order time have no place in the record.
    EXPECT_EQ(Hex(o.Record()),
              Hex(Unhex("00 10 e4 39"                                       // type word
                        "00 00 00 00"                                       // the sender's
                        "01"                                                // always 1
                        "03 00"                                             // opu_id
                        "07 00 00 00 00 00 00 00"                           // batch_cl_ord_no
                        "31"                                                // side
                        "10 27 00 00 00 00 00 00"                           // order_qty 100
                        "28 9a 01 00 00 00 00 00"                           // price 10.5
                        "32"                                                // order_type
                        "43 55 53 54 30 30 30 31 20 20 20 20 20 20 20 20"   // cust_id
                        "46 55 4e 44 30 30 30 31 20 20 20 20 20 20 20 20"   // fund_account_id
                        "42 52 30 31 20 20 20 20 20 20"                     // branch_id
                        "41 31 32 33 34 35 36 37 38 39 20 20"               // account_id
                        "36 30 30 30 30 30 20 20"                           // security_id
                        "65 00"                                             // market_id
                        "31 20 20 20"                                       // order way
                        "08 07 06 05 04 03 02 01"                           // client_seq_id
                        "00 00 00 00 00 00 00 00 00 00"                     // the sender's
                        "00 00 00 00")));                                   // zero tail

    // The summary pads texts with zero bytes where the record uses blanks. business_type is still
    // 0 although the frame holds 1, and request_id is 0 as well, since no setter called here
    // writes them.
    EXPECT_EQ(Hex(o.Summary()),
              Hex(Unhex("00 00 00 00 00 00 00 00"                           // request_id
                        "08 07 06 05 04 03 02 01"                           // client_seq_id
                        "43 55 53 54 30 30 30 31 00 00 00 00 00 00 00 00"   // cust_id
                        "41 31 32 33 34 35 36 37 38 39 00 00 00"            // account_id
                        "46 55 4e 44 30 30 30 31 00 00 00 00 00 00 00 00"   // fund_account_id
                        "36 30 30 30 30 30 00 00"                           // security_id
                        "65 00"                                             // market_id
                        "28 9a 01 00 00 00 00 00"                           // price
                        "10 27 00 00 00 00 00 00"                           // order_qty
                        "31"                                                // side
                        "00"                                                // business_type
                        "32"                                                // order_type
                        "07 00 00 00 00 00 00 00")));                       // batch_cl_ord_no

    EXPECT_STREQ(o.base()->ToString(),
                 "ZORReqCashAuctionOrderMsg: <cust_id=CUST0001|fund_account_id=FUND0001|"
                 "branch_id=BR01|account_id=A123456789|password=******|security_id=600000|"
                 "market_id=101|side=1|order_qty=100.00|price=10.5000|order_type=2|"
                 "batch_cl_ord_no=7|opu_id=3|>");
}

TEST(CashOrderConverters, FreshRecordHoldsTheTypeWordAndOneOnly) {
    Order o(1);
    // Nine bytes and 118 zeros make up the 127. Text fields hold zeros until they are first set,
    // not blanks.
    EXPECT_EQ(Hex(o.Record()),
              Hex(Unhex("00 10 e4 39 00 00 00 00 01") + std::string(118, '\0')));
    EXPECT_EQ(o.base()->GetFastRecord(), o.base()->GetConstFastRecord());
}

// The summary's texts: cut to its own widths, NUL-terminated only when shorter.
TEST(CashOrderConverters, SummaryTextsStayInTheirFields) {
    for (uint8_t type : kBusinessTypes) {
        SCOPED_TRACE(int{type});
        Order o(type);
        // The account_id field begins at 32, right behind the 16 bytes of cust_id. Because it is
        // set first, a terminating zero written after a full cust_id would wipe its 'A' and fail
        // the check below.
        o.msg->SetAccountId("ACC1");
        o.msg->SetCustId("0123456789ABCDEF");  // 16: fills the field, no NUL
        o.msg->SetSecurityId("60000012");      // 8
        const std::string s = o.Summary();
        EXPECT_EQ(s.substr(16, 16), "0123456789ABCDEF");
        EXPECT_EQ(s.substr(32, 13), std::string("ACC1") + std::string(9, '\0'));
        EXPECT_EQ(s.substr(61, 8), "60000012");
        EXPECT_EQ(s[69], '\0');
        // The account field is 13 wide, one more than the wire's.
        o.msg->SetAccountId("ABCDEFGHIJKLMNOP");
        EXPECT_EQ(o.Summary().substr(32, 13), "ABCDEFGHIJKLM");
        // The same call leaves two different cuts, 13 characters up to M in the summary and 12 up
        // to L on the wire, so the summary's text is not read back from the frame.
        EXPECT_STREQ(o.msg->GetAccountId(), "ABCDEFGHIJKL");
        EXPECT_EQ(o.Summary().substr(16, 16), "0123456789ABCDEF");
        EXPECT_EQ(o.Summary().substr(45, 16), std::string(16, '\0'));
        o.msg->SetCustId(nullptr);
        EXPECT_EQ(o.Summary().substr(16, 16), "0123456789ABCDEF");
    }
}

// Scaling half away from zero; out-of-range values are written anyway and flagged. A
// converter without a price takes none and flags nothing.
TEST(CashOrderConverters, ScalingAndRangeTable) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        bool price;
        double value;
        int64_t scaled;
        const char* flagged;  // BadFieldText afterwards
    };
    // Some rows worked out: 0.125 * 100 = 12.5 goes to 13, -0.00005 * 10000 = -0.5 goes to -1, and
    // 1234.56789 * 10000 = 12345678.9 goes to 12345679. A quantity of 1e13 and a price of 1e9 are
    // flagged; the values one step below, 9999999999999.99 and 999999999.9999, still pass. Minus
    // infinity becomes -kMax and not the int64_t minimum.
    const Case cases[] = {
        {false, 0.125, 13, ""},
        {false, -0.125, -13, ""},
        {false, 1.005, 100, ""},  // the double nearest 1.005 lies just below it
        {false, 0.0, 0, ""},
        {false, nan, 0, "(order_qty)"},  // stored as 0, never sent as one
        {false, 9999999999999.99, 999999999999999, ""},
        {false, -9999999999999.99, -999999999999999, ""},
        {false, 1e13, 1000000000000000, "(order_qty)"},
        // Past the field: its largest value of the sign, read back with its sign.
        {false, inf, kMax, "(order_qty)"},
        {false, -inf, -kMax, "(order_qty)"},
        {false, 1e300, kMax, "(order_qty)"},
        {false, 9223372036854775808.0, kMax, "(order_qty)"},
        {true, 1234.56789, 12345679, ""},
        {true, -0.00005, -1, ""},
        {true, 999999999.9999, 9999999999999, ""},
        {true, 1e9, 10000000000000, "(price)"},
        {true, -1e9, -10000000000000, "(price)"},
        {true, inf, kMax, "(price)"},
        {true, -inf, -kMax, "(price)"},
        {true, nan, 0, "(price)"},
    };
    for (const Case& c : cases) {
        for (uint8_t type : kBusinessTypes) {
            SCOPED_TRACE(std::string(c.price ? "price " : "order_qty ") + std::to_string(c.value) +
                         " type " + std::to_string(type));
            // Needs a new order each time, because a range flag set by one case would stay for the
            // next.
            Order o(type);
            // Each converter takes a quantity; a price is taken by 1, 2 and 97 alone. For 12 and
            // 14 the price rows therefore expect 0 on the wire, an empty flag text and a passing
            // Check.
            const bool takes = !c.price || type == 1 || type == 2 || type == 97;
            c.price ? o.msg->SetPrice(c.value) : o.msg->SetOrderQty(c.value);
            const int64_t scaled = takes ? c.scaled : 0;
            const std::string frame = o.Frame();
            EXPECT_EQ(LoadBE<int64_t>(frame.data() + (c.price ? kPriceAt : kOrderQtyAt)), scaled);
            EXPECT_EQ(c.price ? fast::Get<E::price>(o.base()->order_summary)
                              : fast::Get<E::order_qty>(o.base()->order_summary),
                      scaled);
            if (type == 1) {
                const std::string rec = o.Record();
                EXPECT_EQ(c.price ? fast::Get<fast::QReqNewOrder::price>(rec.data())
                                  : fast::Get<fast::QReqNewOrder::order_qty>(rec.data()),
                          scaled);
            }
            const std::string flagged = takes ? c.flagged : "";
            EXPECT_EQ(o.base()->BadFieldText(), flagged);
            EXPECT_EQ(o.base()->Check(), flagged.empty());
            if (takes) {
                // Reading back gives the rounded number, so 0.125 comes back as 0.13, and a NaN
                // comes back as 0.
                EXPECT_EQ(c.price ? o.msg->GetPrice() : o.msg->GetOrderQty(),
                          static_cast<double>(c.scaled) / (c.price ? 10000.0 : 100.0));
            }
        }
    }
}

TEST(CashOrderConverters, RangeFlagsNeverClear) {
    Order o(1);
    o.msg->SetOrderQty(1e13);
    EXPECT_EQ(o.base()->BadFieldText(), "(order_qty)");
    o.msg->SetPrice(1e9);
    EXPECT_EQ(o.base()->BadFieldText(), "(order_qty)(price)");
    o.msg->SetOrderQty(100);
    o.msg->SetPrice(10);
    // Valid values replace the stored numbers but do not bring Check back to true, and the flag
    // text keeps both names.
    EXPECT_FALSE(o.base()->Check());
    EXPECT_EQ(o.base()->BadFieldText(), "(order_qty)(price)");
    // What was written last is what goes out.
    EXPECT_EQ(fast::Get<fast::QReqNewOrder::order_qty>(o.Record().data()), 10000);

    Order price_only(97);
    price_only.msg->SetPrice(-1e9);
    EXPECT_EQ(price_only.base()->BadFieldText(), "(price)");
}

// The password is transformed once, keyed by the cust_id, whichever setter comes first.
TEST(CashOrderConverters, PasswordIsTransformedOnceKeyedByTheCustId) {
    SpyTransform spy;
    for (uint8_t type : kBusinessTypes) {
        SCOPED_TRACE(int{type});
        ScopedTransform installed(g_sha256_password_encrypt, &spy);
        Order key_first(type);
        key_first.msg->SetCustId("C1");
        key_first.msg->SetPassword("pw");
        Order password_first(type);
        password_first.msg->SetPassword("pw");
        password_first.msg->SetCustId("C1");
        // The spy writes out its text and key. A transform that ran in SetPassword without waiting
        // for the cust_id would lack C1 in the second order, and one that ran twice would show a
        // nested E(...).
        EXPECT_STREQ(key_first.msg->GetPassword(), "E(pw|C1)");
        EXPECT_STREQ(password_first.msg->GetPassword(), "E(pw|C1)");
        EXPECT_EQ(std::string(password_first.base()->ToString()).find("pw"), std::string::npos);
    }
    zor::api::EncryptImplSha256 sha256;
    ScopedTransform installed(g_sha256_password_encrypt, &sha256);
    for (uint8_t type : kBusinessTypes) {
        Order o(type);
        o.msg->SetPassword("123456");
        o.msg->SetCustId("C1");
        EXPECT_STREQ(o.msg->GetPassword(),
                     "8d969eef6ecad3c29a3a629280e686cf0c3f5d5a86aff3ca12020c923adc6c92");
    }
}

// One character: both wire fields; longer: order_way_ext only; empty: no wire field, but the
// record's four bytes become blanks.
TEST(CashOrderConverters, OrderWayReachesWireAndRecord) {
    struct Step {
        const char* text;
        char order_way;
        std::string ext;
        std::string record;
    };
    // The steps build on each other, since one order runs through them. "12" leaves order_way at
    // the '1' of the first step rather than writing its own first character; "ABCDEF" makes that
    // visible, because an 'A' would appear otherwise.
    const Step steps[] = {
        {"1", '1', "1", "1   "},
        {"12", '1', "12", "12  "},
        {"", '1', "12", "    "},
        {nullptr, '1', "12", "    "},
        {"ABCDEF", '1', "ABCDEF", "ABCD"},
    };
    Order o(1);
    auto* wire = o.wire<zor::vob::VobMsgCashAuctionOrder_v8>();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text != nullptr ? s.text : "(null)");
        o.base()->SetOrderWay(s.text);
        EXPECT_EQ(wire->GetOrderWay(), s.order_way);
        EXPECT_EQ(std::string(wire->GetOrderWayExt()), s.ext);
        EXPECT_STREQ(o.base()->GetOrderWay(), s.ext.c_str());
        EXPECT_EQ(o.Record().substr(101, 4), s.record);
    }
}

TEST(CashOrderConverters, FreshFormsPrintAlikeWithBlanksForTheNoOps) {
    for (uint8_t type : kBusinessTypes) {
        SCOPED_TRACE(int{type});
        Order o(type);
        // The types with the preset order type 'a' print a blank here as well, as the text follows
        // the getters and not the frame.
        EXPECT_STREQ(o.base()->ToString(),
                     "ZORReqCashAuctionOrderMsg: <cust_id=|fund_account_id=|branch_id=|"
                     "account_id=|password=|security_id=|market_id=0|side= |order_qty=0.00|"
                     "price=0.0000|order_type= |batch_cl_ord_no=0|opu_id=0|>");
    }
    Order etf(12);
    etf.msg->SetOrderQty(100);
    // Type 12 takes the quantity and the batch number but no price, so 10.5 leaves the text at
    // 0.0000. The largest uint64_t must print without a sign.
    etf.msg->SetPrice(10.5);
    etf.msg->SetBatchClOrdNo(UINT64_MAX);
    const std::string text = etf.base()->ToString();
    EXPECT_NE(text.find("|order_qty=100.00|price=0.0000|order_type= |"
                        "batch_cl_ord_no=18446744073709551615|opu_id=0|>"),
              std::string::npos)
        << text;
}

// Serialize and Deserialize: the auction and ETF orders copy whole frames, the others have no
// byte form.
TEST(CashOrderConverters, RoundTripOfTheOrdersWithAByteForm) {
    ScopedTransform none(g_sha256_password_encrypt, nullptr);
    for (uint8_t type : {1, 12}) {
        SCOPED_TRACE(int{type});
        Order a(type);
        FillIdentity(a.msg);
        a.msg->SetSide('1');
        a.msg->SetPrice(10.5);
        a.msg->SetOrderType('2');
        a.msg->SetBatchClOrdNo(7);
        a.msg->SetOpuId(3);
        a.base()->SetOrderWay("9");
        Order b(type);
        b.base()->m_instance_id = 4;
        // The 55 marks b's own state: after Deserialize the frame equals a's in full, while the
        // summary and the record of type 1 still show 55.
        b.base()->SetClientSeqId(55);
        const std::string b_summary = b.Summary();

        ASSERT_TRUE(b.msg->Deserialize(a.msg->Serialize()));
        EXPECT_EQ(b.base()->m_instance_id, -1);
        EXPECT_EQ(Hex(b.Frame()), Hex(a.Frame()));
        EXPECT_STREQ(b.base()->ToString(), a.base()->ToString());
        EXPECT_STREQ(b.msg->GetPassword(), "pw");
        EXPECT_STREQ(b.base()->GetOrderWay(), "9");
        if (type == 1) {
            // The summary is refreshed from the frame (business_type included); client_seq_id
            // stays, and the record is not refreshed.
            std::string want = a.Summary();
            // a's summary is the starting point, but two fields differ from it: b keeps its
            // sequence id 55, and business_type becomes 1, which a's setters did not write.
            fast::Put<E::client_seq_id>(&want[0], int64_t{55});
            fast::Put<E::business_type>(&want[0], uint8_t{1});
            EXPECT_EQ(Hex(b.Summary()), Hex(want));
            // Nine bytes up to the 01 and 96 zeros lead to offset 105, where client_seq_id holds
            // 0x37 = 55; 14 more zeros fill the record up to 127.
            EXPECT_EQ(Hex(b.Record()), Hex(Unhex("00 10 e4 39 00 00 00 00 01") +
                                           std::string(96, '\0') +
                                           Unhex("37 00 00 00 00 00 00 00") +
                                           std::string(14, '\0')));
        } else {
            // The ETF order takes over the frame but leaves its summary as it was, so after
            // Deserialize the summary does not describe the frame.
            EXPECT_EQ(Hex(b.Summary()), Hex(b_summary));
        }
    }
    for (uint8_t type : {2, 14, 97}) {
        SCOPED_TRACE(int{type});
        Order a(type);
        FillIdentity(a.msg);
        ZORSerializedMsg bytes = a.msg->Serialize();
        EXPECT_EQ(bytes.size, 0u);
        EXPECT_EQ(bytes.data, nullptr);
        Order auction(1);
        const std::string before = a.Frame();
        a.base()->m_instance_id = 4;
        // The bytes are a well-formed auction frame; the refusal comes from the converter. Unlike
        // types 1 and 12, it touches nothing at all, and even the instance id keeps its 4.
        EXPECT_FALSE(a.msg->Deserialize(auction.msg->Serialize()));
        EXPECT_EQ(a.Frame(), before);
        EXPECT_EQ(a.base()->m_instance_id, 4);
    }
}

// Bytes that are not one whole frame change nothing but the owner id.
TEST(CashOrderConverters, MalformedFramesAreRefused) {
    Order a(1);
    FillIdentity(a.msg);
    const std::string frame = a.Frame();
    const std::string longer = frame + "x";
    // A body length whose frame size wraps around to 16 in 32 bits.
    const std::string wraps = std::string(12, '\0') + Unhex("ff ff ff fc");
    std::string zero_body = frame;
    Patch(zero_body, 12, Unhex("00 00 00 00"));
    // The entries point into the strings above, which must outlive the array and stay unchanged.
    // 19 is one byte less than the smallest frame, an empty body plus 20, and the last entry pairs
    // a plausible size with a null pointer.
    const ZORSerializedMsg refused[] = {
        {static_cast<uint32_t>(frame.size() - 1), frame.data()},
        {static_cast<uint32_t>(longer.size()), longer.data()},
        {19, frame.data()},
        {16, wraps.data()},
        {static_cast<uint32_t>(zero_body.size()), zero_body.data()},
        {0, nullptr},
        {static_cast<uint32_t>(frame.size()), nullptr},
    };
    for (uint8_t type : {1, 12}) {
        Order b(type);
        b.msg->SetCustId("OLD");
        const std::string b_frame = b.Frame();
        const std::string b_summary = b.Summary();
        for (const ZORSerializedMsg& bytes : refused) {
            SCOPED_TRACE(std::to_string(type) + " size " + std::to_string(bytes.size));
            b.base()->m_instance_id = 7;
            EXPECT_FALSE(b.msg->Deserialize(bytes));
            EXPECT_EQ(b.base()->m_instance_id, -1);
            EXPECT_EQ(b.Frame(), b_frame);
            EXPECT_EQ(b.Summary(), b_summary);
        }
    }
}

// Any frame of consistent length is taken; refreshing the summary from it, reading, printing
// and writing stay inside the bytes (the sanitizers watch).
TEST(CashOrderConverters, ForeignFramesStayInsideTheirBytes) {
    // A fixed seed yields the same frames on each run, since the standard defines the output of
    // mt19937, so a failing round can be repeated.
    std::mt19937 random(50);
    for (uint8_t type : {1, 12}) {
        Order o(type);
        for (int round = 0; round < 500; ++round) {
            uint32_t size = 20 + random() % 300;
            std::string frame(size, '\0');
            // About three bytes in four are 0, 1 or 2 and the rest are arbitrary, so length fields
            // inside the body come out small as well as far too large.
            for (char& c : frame) c = static_cast<char>(random() % 4 == 0 ? random() : random() % 3);
            uint32_t body = size - 20;
            // Stores the body length big-endian at offset 12: a size of 300 gives 280 = 0x118,
            // bytes 00 00 01 18. Without it the frame would be refused as inconsistent.
            for (int i = 0; i < 4; ++i) frame[12 + i] = static_cast<char>(body >> (24 - 8 * i));
            ASSERT_TRUE(o.msg->Deserialize({size, frame.data()}));
            o.base()->ToString();
            o.base()->GetOrderWay();
            // From here on the setters write into the foreign layout, including the password,
            // whose length field may hold an arbitrary value.
            FillIdentity(o.msg);
            o.msg->SetPrice(1);
            o.msg->SetBatchClOrdNo(1);
            o.base()->SetOrderWay("AB");
            o.base()->SetClientSeqId(1);
            o.base()->ToString();
        }
    }
}

}  // namespace cash_order_converters_test

#undef CHECK_CONVERTER_ROWS
