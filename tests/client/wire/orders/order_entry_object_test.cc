// Order-entry and cancel messages as objects: print forms, copies of owning and wrapping
// messages, frames too short for their header, and setters on received bytes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/client/wire/orders/order_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace order_entry_object_test {

using zor_test::Bytes;

// Pins the whole text, so a change in the order, name or form of a field shows up here. Unset
// numbers print as 0, unset single characters as a blank and unset texts as nothing.
TEST(OrderEntryObjectTest, PrintFormsOfFreshMessages) {
    VobMsgCashAuctionOrder_v8 auction;  // as the builders preset it
    auction.SetBusinessType(1);
    auction.SetCashMargin('1');
    EXPECT_STREQ(auction.ToString(),
                 "VobMsgCashAuctionOrder_v8: <business_type=1|security_id=|market_id=0|"
                 "client_order_time=0|cust_id=|fund_account_id=|account_id=|side= |order_type= |"
                 "price=0|order_qty=0|client_seq_id=0|client_feature_code=|order_way= |"
                 "user_info=|password=|yeb_info=|enforce_flag= |branch_id=|stop_px=0|min_qty=0|"
                 "max_price_levels=0|time_in_force= |cash_margin=1|batch_cl_ord_no=0|"
                 "order_way_ext=|opu_id=0|particular_flags=0|extra_data=|force_close_flag=0|"
                 "share_unit=|trader_id=|> ");

    VobMsgCancelOrder_v8 cancel;
    EXPECT_STREQ(cancel.ToString(),
                 "VobMsgCancelOrder_v8: <business_type=0|security_id=|market_id=0|"
                 "client_order_time=0|cust_id=|fund_account_id=|account_id=|side= |order_type= |"
                 "price=0|order_qty=0|client_seq_id=0|client_feature_code=|order_way= |"
                 "user_info=|password=|yeb_info=|orig_cli_ord_no=0|branch_id=|batch_cl_ord_no=0|"
                 "order_way_ext=|opu_id=0|force_close_flag=0|share_unit=|trader_id=|"
                 "orig_client_seq_id=0|trade_account_id=|> ");

    VobMsgIssueOrder_v8 issue;
    // Checks just the end of the text, where this class goes from order_way_ext straight to
    // extra_data, without the opu_id that the two classes above print.
    EXPECT_NE(std::string(issue.ToString())
                  .find("|branch_id=|order_way_ext=|extra_data=|share_unit=|trader_id=|> "),
              std::string::npos);
}

// A print check by fragments: each entry of holds must occur in the text and no entry of lacks
// may. The bars around a fragment tie it to a complete field.
struct PrintCase {
    const char* what;
    std::function<std::string()> print;
    std::vector<std::string> holds;
    std::vector<std::string> lacks;
};

template <class M, class F>
std::function<std::string()> Printed(F f) {
    // Prints the message twice, once as built and once through a second object laid over the same
    // bytes, and expects equal texts. The text is returned as a string of its own because both
    // messages end with the call.
    return [f] {
        M m;
        f(m);
        // This object reads the bytes of m in place, so m has to outlive it.
        M received(m.Data(), m.Size());
        std::string text = received.ToString();
        EXPECT_EQ(text, m.ToString());
        return text;
    };
}

TEST(OrderEntryObjectTest, NumbersPrintByTheirKindAndPasswordsAreMasked) {
    const PrintCase kCases[] = {
        {"u64 with the top bit prints unsigned, i64 signed",
         Printed<VobMsgCancelOrder_v8>([](auto& m) {
             // Both fields receive the same 64 bits, with just the top one set. The sign in the
             // text therefore depends on the field's type alone: 9223372036854775808 against
             // -9223372036854775808.
             m.SetBatchClOrdNo(0x8000000000000000ull);
             m.SetOrigCliOrdNo(INT64_MIN);
         }),
         {"|batch_cl_ord_no=9223372036854775808|", "|orig_cli_ord_no=-9223372036854775808|"},
         {}},
        {"a password holding a value prints the mask",
         Printed<VobMsgCashAuctionOrder_v8>([](auto& m) { m.SetPassword("s3cr3t", 6); }),
         {"|password=******|"},
         {"s3cr3t"}},
        {"the cancel's password too",
         Printed<VobMsgCancelOrder_v8>([](auto& m) {
             m.SetPassword("s3cr3t", 6);
             m.SetCustId("C1", 2);
         }),
         {"|password=******|", "|cust_id=C1|"},
         {"s3cr3t"}},
        {"negative prices and quantities",
         Printed<VobMsgRepoAuctionOrder_v8>([](auto& m) {
             m.SetPrice(-1);
             m.SetStopPx(-20);
             // 65535 has all 16 bits set, so it would print as -1 if the field were taken as
             // signed.
             m.SetMaxPriceLevels(65535);
         }),
         {"|price=-1|", "|stop_px=-20|", "|max_price_levels=65535|"},
         {}},
        {"credit order: comb_no is signed, batch_cl_ord_no unsigned",
         Printed<VobMsgCreditOrder_v8>([](auto& m) {
             // All bits are set in this field and in batch_cl_ord_no. One must print as -1 and the
             // other as 18446744073709551615.
             m.SetCombNo(-1);
             m.SetBatchClOrdNo(0xFFFFFFFFFFFFFFFFull);
             m.SetPositionType(2);
             m.SetOpuId(3);
         }),
         {"|time_in_force= |cash_margin= |order_way_ext=|batch_cl_ord_no=18446744073709551615|"
          "opu_id=3|position_type=2|comb_no=-1|> "},
         {}},
        {"repayment order tail",
         Printed<VobMsgMarginRepayOrder_v8>([](auto& m) {
             m.SetJsonMsg("{\"a\":1}", 7);
             m.SetForceCloseFlag(1);
         }),
         {"|cash_margin= |json_msg={\"a\":1}|order_way_ext=|force_close_flag=1|"
          "batch_cl_ord_no=0|opu_id=0|> "},
         {}},
        {"non-trade tail, redeliver_type 255",
         Printed<VobMsgMarginNoTrade_v8>([](auto& m) {
             m.SetCirculationType('0');
             m.SetImmediateEffect(1);
             // The field is a single byte, but it prints as a number from 0 to 255, unlike
             // circulation_type, which prints as the character it holds.
             m.SetRedeliverType(255);
             m.SetDestPbuId("P1", 2);
         }),
         {"|branch_id=|circulation_type=0|dest_pbu_id=P1|dest_account_id=|immediate_effect=1|"
          "redeliver_type=255|json_msg=|order_way_ext=|force_close_flag=0|batch_cl_ord_no=0|> "},
         {}},
        {"bond order from its builder",
         Printed<VobMsgBondDistributionOrder_v8>([](auto& m) {
             m.SetBusinessType(3);
             m.SetOrderType('a');
         }),
         {"VobMsgBondDistributionOrder_v8: <business_type=3|", "|order_type=a|",
          "|branch_id=|order_way_ext=|extra_data=|> "},
         {}},
        {"swap put-back order from its builder",
         Printed<VobMsgSwapPutbackOrder_v8>([](auto& m) {
             m.SetBusinessType(15);
             m.SetBranchId("", 0);
             // A password set to an empty text prints nothing after the equals sign. The mask
             // appears when the field holds a value.
             m.SetPassword("", 0);
             m.SetOrderType('a');
         }),
         {"VobMsgSwapPutbackOrder_v8: <business_type=15|security_id=|market_id=0|",
          "|side= |order_type=a|", "|user_info=|password=|yeb_info=|",
          "|branch_id=|share_negotiability=|order_way_ext=|extra_data=|share_unit=|trader_id=|> "},
         {}},
    };
    for (const PrintCase& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string text = c.print();
        for (const std::string& s : c.holds) EXPECT_NE(text.find(s), std::string::npos) << s;
        for (const std::string& s : c.lacks) EXPECT_EQ(text.find(s), std::string::npos) << s;
    }
}

// A copy of a message that owns its buffer gets a buffer of its own, while a copy of a message
// laid over foreign bytes points to those same bytes. Clone must follow the same rule as the copy
// constructor.
TEST(OrderEntryObjectTest, CopiesOfOwningMessagesAreIndependentAndOfWrappersShareBytes) {
    VobMsgCancelOrder_v8 owner;
    owner.SetCustId("C1", 2);
    owner.ToString();
    VobMsgCancelOrder_v8 copy(owner);
    // Clone hands over a new object that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<ExternalMessageBase> clone(owner.Clone());
    EXPECT_NE(copy.Data(), owner.Data());
    EXPECT_EQ(copy.Capacity(), copy.Size());
    // Changing the owner after both copies exist shows that neither one reads its buffer: they
    // still return C1.
    owner.SetCustId("C2", 2);
    EXPECT_EQ(copy.GetCustId(), "C1");
    EXPECT_EQ(static_cast<VobMsgCancelOrder_v8&>(*clone).GetCustId(), "C1");
    EXPECT_EQ(clone->MsgType(), 19000001u);

    // Taken after the change, so the wrappers read C2. The string must outlive all three of them,
    // since they hold no bytes themselves.
    const std::string bytes = Bytes(owner);
    VobMsgCancelOrder_v8 wrapper(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VobMsgCancelOrder_v8 wrapper_copy(wrapper);
    std::unique_ptr<ExternalMessageBase> wrapper_clone(wrapper.Clone());
    EXPECT_EQ(wrapper_copy.Data(), bytes.data());
    EXPECT_EQ(wrapper_clone->Data(), bytes.data());
    EXPECT_EQ(wrapper_copy.GetCustId(), "C2");
}

TEST(OrderEntryObjectTest, SettersOnReceivedBytesChangeNothing) {
    VobMsgETFRedemptionOrder_v8 built;
    built.SetCustId("C1", 2);
    const std::string bytes = Bytes(built);
    // A separate writable copy, so that a setter writing through the pointer would make held
    // differ from bytes.
    std::string held = bytes;
    VobMsgETFRedemptionOrder_v8 m(held.data(), static_cast<uint32_t>(held.size()));
    m.SetCustId("C2", 2);
    m.SetPrice(5);
    // This call and the next would lengthen the frame on a message that owns its buffer. Here the
    // size has to stay as it was, too.
    m.SetClientFeatureCode("cfc", 3);
    m.AddRelatedAccountInfoArray();
    m.SetHeaderU16(1);
    m.SetHeaderU32(1);
    EXPECT_EQ(held, bytes);
    EXPECT_EQ(m.Size(), bytes.size());
    EXPECT_EQ(m.GetCustId(), "C1");
}

TEST(OrderEntryObjectTest, ShortFramesReadZeroHeaderValuesAndPrintNothingWhenEmpty) {
    VobMsgCashAuctionOrder_v8 built;
    built.SetHeaderU16(0x1234);
    built.SetHeaderU32(0x89abcdef);
    EXPECT_EQ(LoadBE<uint16_t>(built.Data() + 6), 0x1234);
    EXPECT_EQ(LoadBE<uint32_t>(built.Data() + 8), 0x89abcdefu);
    const std::string bytes = Bytes(built);
    // A number of bytes held and the header values expected from it. A header field reads as 0
    // until its last byte is there: the type needs 4 bytes, the version 6, the 16-bit value 8, the
    // 32-bit value 12 and the body length 16.
    struct Row {
        uint32_t held;
        uint32_t type;
        uint16_t version;
        uint16_t u16;
        uint32_t u32;
        uint32_t body_size;
    };
    // In the last row the header is complete but no body byte is held. GetBodySize still gives
    // 256: the stored 252 plus the 4 bytes behind the body.
    const Row kRows[] = {
        {3, 0, 0, 0, 0, 0},
        {4, 1001001, 0, 0, 0, 0},
        {6, 1001001, 8, 0, 0, 0},
        {8, 1001001, 8, 0x1234, 0, 0},
        {12, 1001001, 8, 0x1234, 0x89abcdef, 0},
        {16, 1001001, 8, 0x1234, 0x89abcdef, 256},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.held);
        // The block is exactly as long as the bytes held, so a read beyond them leaves the
        // allocation, where a memory checker can notice it.
        std::unique_ptr<char[]> p(new char[r.held]);
        std::memcpy(p.get(), bytes.data(), r.held);
        VobMsgCashAuctionOrder_v8 m(p.get(), r.held);
        EXPECT_EQ(m.MsgType(), r.type);
        EXPECT_EQ(m.MsgVersion(), r.version);
        EXPECT_EQ(m.GetHeaderU16(), r.u16);
        EXPECT_EQ(m.GetHeaderU32(), r.u32);
        EXPECT_EQ(m.GetBodySize(), r.body_size);
        // No row holds any of the body, so the text reads as empty and the single character as a
        // blank, the same values as in a fresh message.
        EXPECT_EQ(m.GetCustId(), "");
        EXPECT_EQ(m.GetSide(), ' ');
    }
    VobMsgCashAuctionOrder_v8 empty(nullptr, 0);
    EXPECT_STREQ(empty.ToString(), "");
    EXPECT_EQ(empty.GetPrice(), 0);

    // A second print of the same message gives the same text.
    const std::string first = built.ToString();
    EXPECT_EQ(std::string(built.ToString()), first);
}

}  // namespace order_entry_object_test
}  // namespace zor::vob
