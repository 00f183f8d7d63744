// The request framework through a small request made for these tests: a few accessors of every
// kind over the cash auction order, declared the way every request class is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "client/messages/framework/wire_request.h"
#include "client/messages/records/order_cache_entry.h"
#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/messages/message_test_util.h"
#include "tests/client/messages/row_check.h"

namespace zor {
namespace zovuv_ori {
namespace framework_test {

// The abstract interface that callers hold. TestOrderMsgImpl implements these accessors from the
// row table below, so a new pair here needs a row there, with a kind that matches its parameter
// type.
class TestOrderMsg {
public:
    virtual ~TestOrderMsg() = default;
    virtual ZORSerializedMsg Serialize() = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;
    virtual void SetCustId(const char* v) = 0;
    virtual const char* GetCustId() = 0;
    virtual void SetPassword(const char* v) = 0;
    virtual const char* GetPassword() = 0;
    virtual void SetSecurityId(const char* v) = 0;
    virtual const char* GetSecurityId() = 0;
    virtual void SetSide(char v) = 0;
    virtual char GetSide() = 0;
    virtual void SetOrderQty(double v) = 0;
    virtual double GetOrderQty() = 0;
    virtual void SetPrice(double v) = 0;
    virtual double GetPrice() = 0;
    virtual void SetMarketId(uint16_t v) = 0;
    virtual uint16_t GetMarketId() = 0;
    virtual void SetExtraData(const char* v) = 0;
    virtual const char* GetExtraData() = 0;
};

// clang-format off
#define ZOR_REQ_ROWS_TestOrderMsg(F, M)             \
    F(Text<16>,         CustId,     cust_id)        \
    F(DigestPassword,   Password,   password)       \
    F(Text<8>,          SecurityId, security_id)    \
    F(Value<char>,      Side,       side)           \
    F(Quantity,         OrderQty,   order_qty)      \
    F(Price,            Price,      price)          \
    F(Value<uint16_t>,  MarketId,   market_id)      \
    F(Text<1000>,       ExtraData,  extra_data)
// A print row gives the format, the printed label and the accessor to read. Masked keeps the
// password out of the text, and extra_data has no row, so it does not appear in ToString. The rows
// also fix the order of the output.
#define ZOR_PRINT_TestOrderMsg(P)                                                      \
    P(Text, cust_id, CustId) P(Masked, password, Password) P(Text, security_id, SecurityId) \
    P(Char, side, Side) P(Fixed2, order_qty, OrderQty) P(Fixed4, price, Price)         \
    P(Int, market_id, MarketId)
// clang-format on

class TestOrderMsgImpl final
    : public msg::WireRequest<TestOrderMsgImpl, vob::VobMsgCashAuctionOrder_v8,
                              msg::Request<TestOrderMsg>> {
public:
    using WireRequest::WireRequest;
    // The name under which BadFieldText reports a quantity outside its range; the tests below
    // expect it ahead of "(price)".
    static constexpr const char* kRangeBit0Text = "(order_qty)";
    ZOR_REQUEST_ACCESSORS(ZOR_REQ_ROWS_TestOrderMsg)
    ZOR_REQUEST_PRINT("TestOrderMsg", ZOR_PRINT_TestOrderMsg)

    // A second record kept in step with the wire, as the cash orders keep their order record.
    template <size_t K, class V>
    void OnWritten(const V& stored) {
        using E = fast::OrderCacheEntry;
        // K is known at compile time, so for other fields both branches vanish and the hook does
        // nothing. `stored` is the value as written to the wire: a quantity of 100.5 arrives here
        // as 10050 and needs no further scaling.
        if constexpr (K == WireLayout::k_cust_id) fast::Put<E::cust_id>(summary, stored);
        if constexpr (K == WireLayout::k_order_qty) fast::Put<E::order_qty>(summary, stored);
    }
    // Starts as zeros, so bytes that no setter has reached stay zero.
    char summary[fast::OrderCacheEntry::kSize] = {};
};

}  // namespace framework_test
}  // namespace zovuv_ori
}  // namespace zor

namespace framework_test {

using zor::api::g_sha256_password_encrypt;
using zor::vob::VobMsgCashAuctionOrder_v8;
using zor::zovuv_ori::framework_test::TestOrderMsg;
using zor::zovuv_ori::framework_test::TestOrderMsgImpl;
using zor::zovuv_ori::ZORSerializedMsg;
using zor_test::ScopedTransform;
using zor_test::SpyTransform;

// A request over its own wire message, freed as DeleteMessage frees one.
struct Order {
    // wire has to be declared before msg: members are initialised in declaration order, and msg is
    // built over the wire pointer.
    Order() : wire(new VobMsgCashAuctionOrder_v8), msg(new TestOrderMsgImpl(wire)) {}
    // This is the sole release in the fixture. DeleteRequest frees the wire message together with
    // the request, so a separate delete of wire would free it twice.
    ~Order() { zor::zovuv_ori::msg::DeleteRequest<TestOrderMsg>(msg); }
    VobMsgCashAuctionOrder_v8* wire;
    TestOrderMsgImpl* msg;
};

std::string View(std::string_view v) { return std::string(v); }

TEST(MessageFramework, EveryRowOfTheTableRoundTrips) {
    // Without a transform the password reaches the wire as given, so its row can be checked like a
    // plain text.
    ScopedTransform none(g_sha256_password_encrypt, nullptr);
    Order o;
    // The row macro receives just the table; the request and the wire message it works on are
    // these two locals, so their names must stay.
    TestOrderMsgImpl* rows_msg = o.msg;
    VobMsgCashAuctionOrder_v8* rows_wire = o.wire;
    ZOR_CHECK_ROWS(ZOR_REQ_ROWS_TestOrderMsg)
}

// A setter cuts at the field width, and trailing blanks are dropped on reading. The cases share
// one request, so "C1  " after a 16-character id also shows that nothing of the longer text
// remains.
TEST(MessageFramework, TextsAreCutToTheirWidthAndReadWithoutPadding) {
    struct Case {
        std::string in;
        std::string wire;    // what the wire field then reads
        std::string getter;  // what the getter returns
    };
    const std::string long_text(1500, 'x');
    const std::vector<Case> cases = {
        {"0123456789ABCDEF", "0123456789ABCDEF", "0123456789ABCDEF"},  // exactly 16
        {"0123456789ABCDEFGHIJ", "0123456789ABCDEF", "0123456789ABCDEF"},
        {"C1  ", "C1", "C1"},
        {"", "", ""},
    };
    Order o;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        o.msg->SetCustId(c.in.c_str());
        EXPECT_EQ(View(o.wire->GetCustId()), c.wire);
        EXPECT_STREQ(o.msg->GetCustId(), c.getter.c_str());
    }
    o.msg->SetCustId("KEEP");
    // Null means no change, unlike the empty string above, which clears the field.
    o.msg->SetCustId(nullptr);
    EXPECT_STREQ(o.msg->GetCustId(), "KEEP");

    // A string field holds the whole text; its getter gives at most its width.
    o.msg->SetExtraData(long_text.c_str());
    // The width of 1000 limits the getter's buffer, not what is sent: all 1500 characters are in
    // the wire message while the getter returns the first 1000.
    EXPECT_EQ(o.wire->GetExtraData().size(), 1500u);
    EXPECT_EQ(std::string(o.msg->GetExtraData()), long_text.substr(0, 1000));

    // Each getter has a buffer of its own.
    o.msg->SetSecurityId("600000");
    // Both pointers are taken before either is compared; with a shared buffer the second call
    // would overwrite the first text.
    const char* cust = o.msg->GetCustId();
    const char* security = o.msg->GetSecurityId();
    EXPECT_STREQ(cust, "KEEP");
    EXPECT_STREQ(security, "600000");
}

// A quantity is scaled by 100 and a price by 10000. A value out of range sets a flag that later
// good values do not clear, so a request that was bad once keeps failing Check.
TEST(MessageFramework, DoublesAreScaledHalfAwayFromZeroAndFlagsStick) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Order o;
    o.msg->SetOrderQty(100.5);
    EXPECT_EQ(o.wire->GetOrderQty(), 10050);
    EXPECT_EQ(o.msg->GetOrderQty(), 100.5);
    o.msg->SetPrice(-1.25);
    EXPECT_EQ(o.wire->GetPrice(), -12500);
    EXPECT_EQ(o.msg->GetPrice(), -1.25);
    o.msg->SetOrderQty(9999999999999.99);  // scaled 999999999999999: the largest accepted
    o.msg->SetPrice(999999999.9999);       // scaled 9999999999999
    EXPECT_TRUE(o.msg->Check());
    EXPECT_EQ(o.msg->BadFieldText(), "");

    // 1e13 times 100 is 1000000000000000, one more than the largest accepted value.
    o.msg->SetOrderQty(1e13);  // written anyway, and flagged
    EXPECT_EQ(o.wire->GetOrderQty(), 1000000000000000);
    EXPECT_FALSE(o.msg->Check());
    EXPECT_EQ(o.msg->BadFieldText(), "(order_qty)");
    // 1e9 times 10000 is 10000000000000, again one past the limit.
    o.msg->SetPrice(1e9);
    EXPECT_EQ(o.msg->BadFieldText(), "(order_qty)(price)");
    // Both values are in range now, yet the flags from before remain.
    o.msg->SetOrderQty(1);
    o.msg->SetPrice(1.0);
    EXPECT_FALSE(o.msg->Check());
    EXPECT_EQ(o.msg->BadFieldText(), "(order_qty)(price)");

    // NaN is written as 0 and flagged, so it never leaves as a price or quantity of 0.
    Order n;
    n.msg->SetPrice(nan);
    EXPECT_EQ(n.wire->GetPrice(), 0);
    EXPECT_EQ(n.msg->BadFieldText(), "(price)");
    // Here the price was flagged first, but the quantity is still named first: the text follows a
    // fixed order, not the order of the calls.
    n.msg->SetOrderQty(nan);
    EXPECT_EQ(n.wire->GetOrderQty(), 0);
    EXPECT_EQ(n.msg->BadFieldText(), "(order_qty)(price)");
}

// The steps build on one another over a single request. One character goes to the char field and
// the text field, a longer text to the text field alone, and an empty or null text changes
// neither. So after "ABCDEF" the char field still holds the '1' of the first step.
TEST(MessageFramework, OrderWayOfOneCharacterGoesToBothFieldsLongerToTheTextOnly) {
    struct Step {
        const char* text;
        char order_way;
        std::string ext;
    };
    // The last text has 40 characters and is cut to the 32 that the text field holds, while the
    // char field keeps 'Z' from the step before.
    const std::vector<Step> steps = {
        {"1", '1', "1"},
        {"ABCDEF", '1', "ABCDEF"},
        {"", '1', "ABCDEF"},
        {nullptr, '1', "ABCDEF"},
        {"Z", 'Z', "Z"},
        {"0123456789012345678901234567890123456789", 'Z', "01234567890123456789012345678901"},
    };
    Order o;
    // An order way that was not set is a blank on the wire, not a zero byte.
    EXPECT_EQ(o.wire->GetOrderWay(), ' ');
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text != nullptr ? s.text : "(null)");
        o.msg->SetOrderWay(s.text);
        EXPECT_EQ(o.wire->GetOrderWay(), s.order_way);
        EXPECT_EQ(View(o.wire->GetOrderWayExt()), s.ext);
        EXPECT_EQ(std::string(o.msg->GetOrderWay()), s.ext);
    }
}

// OnWritten runs after a setter has stored something, and it copies the stored form. The summary
// therefore shows the cut cust_id at offset 16 and the scaled quantity at offset 79: 100.5 is
// 10050, or 0x2742, which lies there as 42 27.
TEST(MessageFramework, AClassKeepsItsOwnRecordInStepThroughOnWritten) {
    Order o;
    o.msg->SetCustId("0123456789ABCDEFGH");
    o.msg->SetOrderQty(100.5);
    o.msg->SetCustId(nullptr);  // wrote nothing, so nothing to keep in step
    EXPECT_EQ(std::string(o.msg->summary + 16, 16), "0123456789ABCDEF");
    EXPECT_EQ(zor_test::Hex(std::string(o.msg->summary + 79, 8)), "42 27 00 00 00 00 00 00");
}

// The session fields come with the framework and need no rows in the table. This request declares
// no mirror record, so the fast record accessors must report null and size 0 while the wire
// accessors work as usual.
TEST(MessageFramework, SessionFieldsGoToTheWireAndNoRecordWithoutAMirror) {
    Order o;
    o.msg->SetClientSeqId(0x0102030405060708);
    o.msg->SetClientOrderTime(20240105093000123);
    o.msg->SetClientFeatureCode("PC;IIP=1.2.3.4");
    o.msg->SetClientFeatureCode(nullptr);
    EXPECT_EQ(o.wire->GetClientSeqId(), 0x0102030405060708);
    EXPECT_EQ(o.msg->GetClientSeqId(), 0x0102030405060708);
    EXPECT_EQ(o.wire->GetClientOrderTime(), 20240105093000123);
    EXPECT_EQ(o.msg->GetClientOrderTime(), 20240105093000123);
    EXPECT_EQ(View(o.wire->GetClientFeatureCode()), "PC;IIP=1.2.3.4");
    EXPECT_STREQ(o.msg->GetClientFeatureCode(), "PC;IIP=1.2.3.4");
    EXPECT_EQ(o.msg->GetWireMsg(), o.wire);
    // Same pointer, not just equal bytes: the request hands out the wire message's own buffer.
    EXPECT_EQ(o.msg->Data(), o.wire->Data());
    EXPECT_EQ(o.msg->Size(), o.wire->Size());
    EXPECT_EQ(o.msg->GetFastRecord(), nullptr);
    EXPECT_EQ(o.msg->GetConstFastRecord(), nullptr);
    EXPECT_EQ(o.msg->GetFastRecordSize(), 0u);
    // -1 is the value a fresh request carries, and Deserialize goes back to it.
    EXPECT_EQ(o.msg->m_instance_id, -1);
}

// The stored password depends on cust_id, and the two may be set in either order. The request
// keeps the clear text, so a new key derives from that again; deriving from the wire value instead
// would give E(E(pw|C1)|C2).
TEST(MessageFramework, PasswordIsTransformedOnceWhateverTheOrderOfItsKey) {
    // The spy is declared before the object that installs it, so it is destroyed after it and the
    // slot does not outlive its target.
    SpyTransform spy;
    ScopedTransform installed(g_sha256_password_encrypt, &spy);
    Order key_first;
    key_first.msg->SetCustId("C1");
    key_first.msg->SetPassword("pw");
    Order password_first;
    password_first.msg->SetPassword("pw");
    password_first.msg->SetCustId("C1");
    EXPECT_EQ(View(key_first.wire->GetPassword()), "E(pw|C1)");
    EXPECT_EQ(View(password_first.wire->GetPassword()), "E(pw|C1)");
    EXPECT_STREQ(password_first.msg->GetPassword(), "E(pw|C1)");

    // Another cust_id derives it again from the clear text, keyed by the new id.
    password_first.msg->SetCustId("C2");
    EXPECT_EQ(View(password_first.wire->GetPassword()), "E(pw|C2)");
    // A null cust_id changes nothing, so nothing is derived.
    int calls = spy.calls;
    // Comparing the call count catches a needless second derivation, which the wire value alone
    // would not reveal since its result would be the same.
    password_first.msg->SetCustId(nullptr);
    EXPECT_EQ(spy.calls, calls);

    // A password that came in a frame has no clear text here: a new key leaves it alone.
    Order loaded;
    // The frame carries the derived password E(pw|C2) and no clear text. If the setter transformed
    // that again for C3, the password would be spoiled, so it has to stay as loaded.
    ASSERT_TRUE(loaded.msg->Deserialize(password_first.msg->Serialize()));
    loaded.msg->SetCustId("C3");
    EXPECT_EQ(View(loaded.wire->GetPassword()), "E(pw|C2)");
}

// With no transform installed the clear text itself goes to the wire and comes back from the
// getter. Printing is the one place here that must hide it, whatever the transform.
TEST(MessageFramework, PasswordPassesThroughWithoutTransformAndPrintsMasked) {
    ScopedTransform none(g_sha256_password_encrypt, nullptr);
    Order o;
    // An unset password prints as empty rather than as stars, so the log tells whether one was
    // given.
    EXPECT_NE(std::string(o.msg->ToString()).find("|password=|"), std::string::npos);
    o.msg->SetPassword("123456");
    EXPECT_STREQ(o.msg->GetPassword(), "123456");
    std::string printed = o.msg->ToString();
    EXPECT_NE(printed.find("|password=******|"), std::string::npos);
    EXPECT_EQ(printed.find("123456"), std::string::npos);
}

// Values pass through the getters, so they print unscaled, with two decimals for a quantity and
// four for a price. A fresh side is a blank, which is why "side= " has a space.
TEST(MessageFramework, PrintFormReadsEveryFieldThroughItsGetter) {
    Order o;
    EXPECT_STREQ(o.msg->ToString(),
                 "TestOrderMsg: <cust_id=|password=|security_id=|side= |order_qty=0.00|"
                 "price=0.0000|market_id=0|>");
    o.msg->SetCustId("C1");
    o.msg->SetSecurityId("600000");
    o.msg->SetSide('1');
    o.msg->SetOrderQty(100);
    o.msg->SetPrice(10.5);
    o.msg->SetMarketId(101);
    const char* text = o.msg->ToString();
    EXPECT_STREQ(text,
                 "TestOrderMsg: <cust_id=C1|password=|security_id=600000|side=1|order_qty=100.00|"
                 "price=10.5000|market_id=101|>");
    // Kept until the next call, which replaces it.
    o.msg->SetPrice(-0.00005);
    // -0.00005 times 10000 is -0.5, which rounds away from zero to -1 and prints as -0.0001.
    EXPECT_STREQ(o.msg->ToString(),
                 "TestOrderMsg: <cust_id=C1|password=|security_id=600000|side=1|order_qty=100.00|"
                 "price=-0.0001|market_id=101|>");
}

// A refused frame leaves the fields as they were but still resets m_instance_id to -1. An accepted
// one replaces the whole content, so b ends up byte for byte like a.
TEST(MessageFramework, DeserializeTakesOneWholeFrameOrChangesNothingButTheOwner) {
    Order a;
    a.msg->SetCustId("C1");
    a.msg->SetSecurityId("600000");
    a.msg->SetOrderQty(100);
    a.msg->SetExtraData("extra");
    Order b;
    b.msg->SetCustId("OLD");
    b.msg->m_instance_id = 7;
    ZORSerializedMsg frame = a.msg->Serialize();
    ASSERT_EQ(frame.size, a.wire->Size());
    // Serialize returns a pointer into the wire message and copies nothing, so the frame is good
    // only as long as that message is left alone.
    ASSERT_EQ(frame.data, a.wire->Data());

    const std::string bytes(frame.data, frame.size);
    const std::string longer = bytes + "x";
    // The first two are one byte off the length the frame itself states. 19 bytes are fewer than
    // the smallest frame of 20, and the last two have no data to read.
    const std::vector<ZORSerializedMsg> refused = {
        {frame.size - 1, frame.data},
        {frame.size + 1, longer.data()},
        {19, frame.data},
        {0, nullptr},
        {frame.size, nullptr},
    };
    for (const ZORSerializedMsg& r : refused) {
        SCOPED_TRACE(r.size);
        // Set anew in each round, because the refusal before has already put it back to -1.
        b.msg->m_instance_id = 7;
        EXPECT_FALSE(b.msg->Deserialize(r));
        EXPECT_EQ(b.msg->m_instance_id, -1);
        EXPECT_STREQ(b.msg->GetCustId(), "OLD");
    }

    ASSERT_TRUE(b.msg->Deserialize(frame));
    // The full comparison also covers fields without a getter check below.
    EXPECT_EQ(std::string(b.wire->Data(), b.wire->Size()), bytes);
    EXPECT_STREQ(b.msg->GetCustId(), "C1");
    EXPECT_STREQ(b.msg->GetSecurityId(), "600000");
    EXPECT_EQ(b.msg->GetOrderQty(), 100.0);
    EXPECT_STREQ(b.msg->GetExtraData(), "extra");
    EXPECT_STREQ(b.msg->ToString(), a.msg->ToString());
    // A frame may be its own object's.
    ASSERT_TRUE(b.msg->Deserialize(b.msg->Serialize()));
    EXPECT_STREQ(b.msg->GetCustId(), "C1");
}

// A response made by NewMessage: its implementation holds an inner converter over a wire message.
struct FakeResponse {
    // DeleteResponse is handed a pointer to this base, and the virtual destructor lets the object
    // be destroyed through it.
    virtual ~FakeResponse() = default;
};
// Does not free its wire message. Deleting the converter alone would leak it, so DeleteResponse
// has to release the wire message as well.
struct FakeConverter {
    virtual ~FakeConverter() = default;
    zor::vob::ExternalMessageBase* GetWireMsg() { return wire; }
    zor::vob::ExternalMessageBase* wire = nullptr;
};
// Has no destructor that frees inner, which may also be null. Everything the object points to is
// left to DeleteResponse.
struct FakeResponseImpl : FakeResponse {
    FakeConverter* inner = nullptr;
};

// Whatever a shape leaves behind, the leak check at exit reports.
TEST(MessageFramework, DeleteMessageShapesFreeWhatTheObjectOwns) {
    namespace msg = zor::zovuv_ori::msg;
    // Both shapes have to accept null and do nothing.
    msg::DeleteRequest<TestOrderMsg>(nullptr);
    msg::DeleteResponse<FakeResponseImpl, FakeResponse>(nullptr);
    // The full chain of three objects: implementation, converter and wire message.
    auto* full = new FakeResponseImpl;
    full->inner = new FakeConverter;
    full->inner->wire = new VobMsgCashAuctionOrder_v8;
    msg::DeleteResponse<FakeResponseImpl>(static_cast<FakeResponse*>(full));
    // The chain now ends early, first with a converter that has no wire message and then with no
    // converter at all. Each missing link must be skipped without being followed.
    auto* without_wire = new FakeResponseImpl;
    without_wire->inner = new FakeConverter;
    msg::DeleteResponse<FakeResponseImpl>(static_cast<FakeResponse*>(without_wire));
    msg::DeleteResponse<FakeResponseImpl>(static_cast<FakeResponse*>(new FakeResponseImpl));
}

// Deserialize accepts any frame whose length is consistent, of any type: whatever it holds,
// reading and printing it stays inside its bytes (the sanitizers watch).
TEST(MessageFramework, ForeignFramesReadSafely) {
    // The fixed seed gives the same frames in each run, so a failing round can be repeated.
    std::mt19937 random(49);
    Order o;
    for (int round = 0; round < 3000; ++round) {
        // Sizes run from 20, the smallest frame, to 419.
        uint32_t size = 20 + random() % 400;
        std::string frame(size, '\0');
        // About three quarters of the bytes are 0, 1 or 2 and the rest arbitrary. Where such bytes
        // are read as a length, both small values and values far beyond the frame occur.
        for (char& c : frame) c = static_cast<char>(random() % 4 == 0 ? random() : random() % 3);
        uint32_t body = size - 20;
        // Writes the body length at offset 12, high byte first, as the one thing Deserialize
        // checks. A frame of 300 bytes has a body of 280, or 0x118, stored as 00 00 01 18.
        for (int i = 0; i < 4; ++i) frame[12 + i] = static_cast<char>(body >> (24 - 8 * i));
        ASSERT_TRUE(o.msg->Deserialize({size, frame.data()}));
        // The values are random and not compared; the calls matter for the memory they touch.
        o.msg->GetCustId();
        o.msg->GetPassword();
        o.msg->GetSecurityId();
        o.msg->GetOrderQty();
        o.msg->GetExtraData();
        o.msg->GetOrderWay();
        o.msg->GetClientFeatureCode();
        o.msg->ToString();
        // Writing into a foreign frame stays inside it as well.
        o.msg->SetCustId("C1");
        // With cust_id set just before, this also runs the password path over a frame whose fields
        // are arbitrary.
        o.msg->SetPassword("pw");
        o.msg->SetOrderWay("AB");
        o.msg->ToString();
    }
}

}  // namespace framework_test

#undef ZOR_REQ_ROWS_TestOrderMsg
#undef ZOR_PRINT_TestOrderMsg
