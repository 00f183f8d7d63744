// Order-entry and cancel messages against frames written by hand from their field tables:
// the default frames, and every field set through its named setter over the sample head.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/client/wire/orders/order_entry_test_util.h"
#include "tests/client/wire/orders/order_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace order_entry_golden_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::HexSpaces;
using zor_test::IsExact;
using zor_test::SampleHeadBytes;
using zor_test::SampleIdentityBytes;
using zor_test::SampleLimitTermsBytes;
using zor_test::Unhex;
using zor_test::WireBytes;

// Compares order and cancel messages with frames assembled independently of the message classes.
// One table checks the size, type and empty variable parts of fresh messages, and two of those
// frames are also written out byte by byte. A second table pairs a message filled through its
// setters with the same frame put together field by field, so a setter that writes to the wrong
// place shows up as a byte difference. Where a message has no groups, it is also wrapped again to
// check that the getters return what was set.
struct DefaultFrame {
    // A plain function pointer to an instance of Make, so messages of different classes fit in one
    // table and are created when their row is checked.
    std::unique_ptr<ExternalMessageBase> (*make)();
    const char* name;
    uint32_t type;
    // Leaves out the 16 header bytes and the 4 trailing ones, so the frame is 20 bytes longer.
    uint32_t body_length;
    // Counted from the start of the body, with the variable parts in front of them empty. Add 16
    // for the position in the frame.
    std::vector<uint32_t> string_words;  // body offsets of the string length words
};

template <class M>
std::unique_ptr<ExternalMessageBase> Make() {
    return std::make_unique<M>();
}

// The offsets can be derived by adding field widths. For the auction order, 118 bytes of identity
// fields, 11 more of head, 19 of limit terms, 1 + 8 + 32 + 2 + 4 of its own fields lead to the
// length word at 195.
TEST(OrderEntryGoldenTest, DefaultFramesHaveTheirSizesTypesAndEmptyStrings) {
    // The first three offsets are the same in each row because the messages open with the same 118
    // bytes. In the ETF row, 173 is the word that counts the related accounts, not a text length.
    // It is zero by default as well.
    const DefaultFrame kTable[] = {
        {Make<VobMsgCashAuctionOrder_v8>, "auction", 1001001, 252, {89, 110, 114, 195}},
        {Make<VobMsgRepoAuctionOrder_v8>, "repo", 1002001, 236, {89, 110, 114, 180}},
        {Make<VobMsgTibAfterHourAuctionOrder_v8>, "after-hours", 1097001, 245, {89, 110, 114, 181}},
        {Make<VobMsgETFRedemptionOrder_v8>, "etf", 1012001, 229, {89, 110, 114, 161, 173}},
        {Make<VobMsgIssueOrder_v8>, "issue", 1013001, 217, {89, 110, 114, 161}},
        {Make<VobMsgRightsIssueOrder_v8>, "rights issue", 1014001, 217, {89, 110, 114, 161}},
        {Make<VobMsgCancelOrder_v8>, "cancel", 19000001, 256, {89, 110, 114}},
        {Make<VobMsgBondDistributionOrder_v8>, "bond", 1003001, 165, {89, 110, 114, 161}},
        {Make<VobMsgCreditOrder_v8>, "credit", 1099001, 196, {89, 110, 114}},
        {Make<VobMsgMarginRepayOrder_v8>, "repay", 1101001, 196, {89, 110, 114, 149}},
        {Make<VobMsgMarginNoTrade_v8>, "non-trade", 1100001, 195, {89, 110, 114, 150}},
        {Make<VobMsgSwapPutbackOrder_v8>, "swap", 1015001, 219, {89, 110, 114, 163}},
    };
    for (const DefaultFrame& row : kTable) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<ExternalMessageBase> m = row.make();
        const char* d = m->Data();
        EXPECT_EQ(m->Size(), row.body_length + 20);
        EXPECT_EQ(m->MsgType(), row.type);
        EXPECT_EQ(m->MsgVersion(), 8);
        EXPECT_EQ(LoadBE<uint32_t>(d + 12), row.body_length);
        // Bytes 6 to 11 of the header, behind type and version, are zero in a fresh message.
        EXPECT_EQ(LoadBE<uint16_t>(d + 6), 0);
        EXPECT_EQ(LoadBE<uint32_t>(d + 8), 0u);
        // The last four bytes of the frame lie behind the body and start out as zero.
        EXPECT_EQ(LoadBE<uint32_t>(d + m->Size() - 4), 0u);
        for (uint32_t at : row.string_words) {
            EXPECT_EQ(LoadBE<uint32_t>(d + 16 + at), 0u) << at;
        }
    }
}

// The two frames written out whole: zeros, and blanks for char and char[N].
TEST(OrderEntryGoldenTest, AuctionAndCancelDefaultFramesByteForByte) {
    // The 118 bytes both messages begin with. The zero words at 89, 110 and 114 are the lengths of
    // empty strings, so a filled string would push back everything behind it.
    const std::string head =
        "00" + HexSpaces(8) + "0000 0000000000000000" + HexSpaces(16 + 16 + 12) +
        "20 20 0000000000000000 0000000000000000 0000000000000000 00000000 20" + HexSpaces(16) +
        "00000000 00000000";
    // The first five groups are the header: 0x000f4629 is type 1001001, then come version 8, six
    // zero bytes and the body length 0xfc, which is 252.
    const std::string auction =
        "000f4629 0008 0000 00000000 000000fc" + head + "20" + HexSpaces(10) +
        "0000000000000000 0000000000000000 0000 20 20"
        "0000000000000000" +
        HexSpaces(32) + "0000 00000000 00000000 00" + HexSpaces(20 + 32) + "00000000";
    // The cancel message continues directly behind the 118 shared bytes with an 8-byte number,
    // without the one-byte and ten-byte blanks the auction order has there. Its body length 0x100
    // is 256.
    const std::string cancel = "0121eac1 0008 0000 00000000 00000100" + head + "0000000000000000" +
                               HexSpaces(10) + "0000000000000000" + HexSpaces(32) + "0000 00" +
                               HexSpaces(20 + 32) + "0000000000000000" + HexSpaces(17) + "00000000";
    EXPECT_EQ(Hex(Bytes(VobMsgCashAuctionOrder_v8())), Hex(Unhex(auction)));
    EXPECT_EQ(Hex(Bytes(VobMsgCancelOrder_v8())), Hex(Unhex(cancel)));
}

// Both sides are functions, so the frames are built while the row's trace is active and a failed
// check inside the builder names its row.
struct FilledFrame {
    const char* name;
    std::function<std::string()> built;     // every field set through the named setters
    std::function<std::string()> expected;  // the same frame from the field table
};

// Turns a setter lambda into a function that creates the message, fills it and returns its bytes.
// The lambda is captured by value because the returned function is called after Build has ended.
template <class M, class Set>
std::function<std::string()> Build(Set set) {
    return [set] {
        M m;
        set(m);
        EXPECT_TRUE(IsExact(m)) << M::kName;
        // Wrapped again, the getters read back what the setters wrote.
        if constexpr (!M::kHasGroups) {
            // The second message wraps the buffer of the first, so it must not outlive it.
            // Messages with groups are left out of this comparison at compile time and are checked
            // through their bytes alone.
            M again(m.Data(), m.Size());
            EXPECT_EQ(zor_test::GetterText(again, false), zor_test::GetterText(m, false));
        }
        return Bytes(m);
    };
}

// Holds one row per message class. When a field is added to a message, its setter call and its
// entry in the byte chain both belong here, the latter at the field's position in the frame.
std::vector<FilledFrame> FilledFrames() {
    std::vector<FilledFrame> rows;
    rows.push_back({"auction", Build<VobMsgCashAuctionOrder_v8>([](auto& m) {
                        zor_test::SetSampleHead(m);
                        zor_test::SetSampleLimitTerms(m);
                        m.SetCashMargin('1');
                        // With the top and bottom bits set, the value reveals both a signed
                        // conversion and a reversed byte order.
                        m.SetBatchClOrdNo(0x8000000000000001ull);
                        m.SetOrderWayExt("1", 1);
                        m.SetOpuId(9);
                        // Four different bytes, so any mix-up in their order shows.
                        m.SetParticularFlags(0x01020304);
                        m.SetExtraData("xd", 2);
                        m.SetForceCloseFlag(2);
                        m.SetShareUnit("su", 2);
                        m.SetTraderId("T1", 2);
                    }),
                    [] {
                        WireBytes b;
                        // The chain follows the field order of the frame. Text takes a fixed width
                        // whatever its content, while Str writes a length word and a text of that
                        // length, so "xd" moves the fields behind it by two bytes compared with
                        // the default frame.
                        SampleLimitTermsBytes(SampleHeadBytes(b))
                            .Char('1')
                            .U64(0x8000000000000001ull)
                            .Text("1", 32)
                            .U16(9)
                            .U32(0x01020304)
                            .Str("xd")
                            .U8(2)
                            .Text("su", 20)
                            .Text("T1", 32);
                        return b.Frame(1001001);
                    }});
    // The repo order has neither cash_margin nor batch_cl_ord_no, so order_way_ext follows the
    // limit terms directly.
    rows.push_back({"repo", Build<VobMsgRepoAuctionOrder_v8>([](auto& m) {
                        zor_test::SetSampleHead(m);
                        zor_test::SetSampleLimitTerms(m);
                        m.SetOrderWayExt("owx", 3);
                        m.SetExtraData("xd", 2);
                        m.SetShareUnit("su", 2);
                        m.SetTraderId("T1", 2);
                    }),
                    [] {
                        WireBytes b;
                        SampleLimitTermsBytes(SampleHeadBytes(b))
                            .Text("owx", 32)
                            .Str("xd")
                            .Text("su", 20)
                            .Text("T1", 32);
                        return b.Frame(1002001);
                    }});
    // Here batch_cl_ord_no comes behind extra_data, whereas in the auction order it precedes
    // order_way_ext. Its offset therefore depends on the length of extra_data.
    rows.push_back({"after-hours", Build<VobMsgTibAfterHourAuctionOrder_v8>([](auto& m) {
                        zor_test::SetSampleHead(m);
                        zor_test::SetSampleLimitTerms(m);
                        m.SetCashMargin('1');
                        m.SetOrderWayExt("owx", 3);
                        m.SetExtraData("xd", 2);
                        m.SetBatchClOrdNo(42);
                        m.SetShareUnit("su", 2);
                        m.SetTraderId("T1", 2);
                    }),
                    [] {
                        WireBytes b;
                        SampleLimitTermsBytes(SampleHeadBytes(b))
                            .Char('1')
                            .Text("owx", 32)
                            .Str("xd")
                            .U64(42)
                            .Text("su", 20)
                            .Text("T1", 32);
                        return b.Frame(1097001);
                    }});
    rows.push_back({"etf with two related accounts",
                    Build<VobMsgETFRedemptionOrder_v8>([](auto& m) {
                        zor_test::SetSampleHead(m);
                        m.SetOrderWayExt("owx", 3);
                        m.SetExtraData("xd", 2);
                        m.SetBatchClOrdNo(42);
                        // Both records are added before their fields are set by index. The share
                        // unit and trader id are set last and have to land behind the records.
                        m.AddRelatedAccountInfoArray();
                        m.AddRelatedAccountInfoArray();
                        // Just the first record gets a market id. The second keeps the default,
                        // which the expected frame shows as a zero between its length word and
                        // "B2".
                        m.SetRelatedMarketId(0, 101);
                        m.SetRelatedAccountId(0, "A1", 2);
                        m.SetRelatedAccountId(1, "B2", 2);
                        m.SetShareUnit("su", 2);
                        m.SetTraderId("T1", 2);
                    }),
                    [] {
                        WireBytes b;
                        // The count 2 stands in front of the records. Each record's length is 18
                        // and includes its own length word: 4 + 2 for the market id + 12 for the
                        // account id.
                        SampleHeadBytes(b)
                            .Text("owx", 32)
                            .Str("xd")
                            .U64(42)
                            .U32(2)
                            .U32(18)
                            .U16(101)
                            .Text("A1", 12)
                            .U32(18)
                            .U16(0)
                            .Text("B2", 12)
                            .Text("su", 20)
                            .Text("T1", 32);
                        return b.Frame(1012001);
                    }});
    // Generic in the message type, because the two issue orders have the same fields and differ in
    // their class and type number.
    auto issue_set = [](auto& m) {
        zor_test::SetSampleHead(m);
        m.SetOrderWayExt("owx", 3);
        m.SetExtraData("xd", 2);
        m.SetShareUnit("su", 2);
        m.SetTraderId("T1", 2);
    };
    // The type is a parameter, so both issue rows expect the same body under 1013001 and 1014001.
    // A field added to one of the classes alone would need chains of its own.
    auto issue_bytes = [](uint32_t type) {
        WireBytes b;
        SampleHeadBytes(b).Text("owx", 32).Str("xd").Text("su", 20).Text("T1", 32);
        return b.Frame(type);
    };
    // The helper is captured by value because the row is used after this function has returned and
    // its locals are gone.
    rows.push_back({"issue", Build<VobMsgIssueOrder_v8>(issue_set),
                    [issue_bytes] { return issue_bytes(1013001); }});
    rows.push_back({"rights issue", Build<VobMsgRightsIssueOrder_v8>(issue_set),
                    [issue_bytes] { return issue_bytes(1014001); }});
    // Starts from the sample identity instead of the full sample head, matching the shorter common
    // part of the cancel message.
    rows.push_back({"cancel", Build<VobMsgCancelOrder_v8>([](auto& m) {
                        zor_test::SetSampleIdentity(m);
                        // A negative number checks that the sign survives the eight-byte
                        // big-endian form.
                        m.SetOrigCliOrdNo(-3);
                        m.SetBranchId("B01", 3);
                        // Two below 2 to the power of 64: the same bits as -2, but the getter has
                        // to give the unsigned value back.
                        m.SetBatchClOrdNo(0xFFFFFFFFFFFFFFFEull);
                        m.SetOrderWayExt("1", 1);
                        m.SetOpuId(9);
                        m.SetForceCloseFlag(1);
                        m.SetShareUnit("su", 2);
                        m.SetTraderId("T1", 2);
                        m.SetOrigClientSeqId(76);
                        // Seventeen characters fill the field exactly. No blank follows, and the
                        // text ends right where the four trailing bytes begin.
                        m.SetTradeAccountId("TA0123456789ABCDE", 17);
                    }),
                    [] {
                        WireBytes b;
                        SampleIdentityBytes(b)
                            .I64(-3)
                            .Text("B01", 10)
                            .U64(0xFFFFFFFFFFFFFFFEull)
                            .Text("1", 32)
                            .U16(9)
                            .U8(1)
                            .Text("su", 20)
                            .Text("T1", 32)
                            .I64(76)
                            .Text("TA0123456789ABCDE", 17);
                        return b.Frame(19000001);
                    }});
    // The variable extra_data is the last field, so the body ends with its text and there is
    // nothing behind it to move.
    rows.push_back({"bond", Build<VobMsgBondDistributionOrder_v8>([](auto& m) {
                        zor_test::SetSampleHead(m);
                        m.SetOrderWayExt("owx", 3);
                        m.SetExtraData("xd", 2);
                    }),
                    [] {
                        WireBytes b;
                        SampleHeadBytes(b).Text("owx", 32).Str("xd");
                        return b.Frame(1003001);
                    }});
    // This tail has no string of its own, so its fields move just with the strings of the shared
    // head.
    rows.push_back({"credit", Build<VobMsgCreditOrder_v8>([](auto& m) {
                        zor_test::SetSampleHead(m);
                        zor_test::SetSampleLimitTerms(m);
                        m.SetCashMargin('2');
                        m.SetOrderWayExt("owx", 3);
                        m.SetBatchClOrdNo(42);
                        m.SetOpuId(9);
                        m.SetPositionType(3);
                        // The value -1 sets all four bytes to 0xff, so a field written too narrow
                        // at the end of the body would leave a difference.
                        m.SetCombNo(-1);
                    }),
                    [] {
                        WireBytes b;
                        SampleLimitTermsBytes(SampleHeadBytes(b))
                            .Char('2')
                            .Text("owx", 32)
                            .U64(42)
                            .U16(9)
                            .U8(3)
                            .I32(-1);
                        return b.Frame(1099001);
                    }});
    // The variable json_msg sits in front of order_way_ext here, so the two characters of "{}"
    // move order_way_ext and the three fields behind it.
    rows.push_back({"repay", Build<VobMsgMarginRepayOrder_v8>([](auto& m) {
                        zor_test::SetSampleHead(m);
                        zor_test::SetSampleLimitTerms(m);
                        m.SetCashMargin('3');
                        m.SetJsonMsg("{}", 2);
                        m.SetOrderWayExt("owx", 3);
                        m.SetForceCloseFlag(1);
                        m.SetBatchClOrdNo(42);
                        m.SetOpuId(9);
                    }),
                    [] {
                        WireBytes b;
                        SampleLimitTermsBytes(SampleHeadBytes(b))
                            .Char('3')
                            .Str("{}")
                            .Text("owx", 32)
                            .U8(1)
                            .U64(42)
                            .U16(9);
                        return b.Frame(1101001);
                    }});
    // Carries no limit terms: circulation_type follows the sample head directly, at the place
    // where other orders have their first limit term.
    rows.push_back({"non-trade", Build<VobMsgMarginNoTrade_v8>([](auto& m) {
                        zor_test::SetSampleHead(m);
                        m.SetCirculationType('0');
                        m.SetDestPbuId("P1", 2);
                        m.SetDestAccountId("D1", 2);
                        m.SetImmediateEffect(1);
                        // The largest value of one byte, which would come back as -1 if the field
                        // were read as signed.
                        m.SetRedeliverType(255);
                        m.SetJsonMsg("{}", 2);
                        m.SetOrderWayExt("owx", 3);
                        m.SetForceCloseFlag(1);
                        m.SetBatchClOrdNo(42);
                    }),
                    [] {
                        WireBytes b;
                        SampleHeadBytes(b)
                            .Char('0')
                            .Text("P1", 6)
                            .Text("D1", 12)
                            .U8(1)
                            .U8(255)
                            .Str("{}")
                            .Text("owx", 32)
                            .U8(1)
                            .U64(42);
                        return b.Frame(1100001);
                    }});
    // The two-byte share_negotiability comes before order_way_ext and is filled completely, so the
    // length word of extra_data is found at 163 in the default frame instead of 161 as in the
    // issue orders.
    rows.push_back(
        {"swap", Build<VobMsgSwapPutbackOrder_v8>([](auto& m) {
             zor_test::SetSampleHead(m);
             m.SetShareNegotiability("N1", 2);
             m.SetOrderWayExt("owx", 3);
             m.SetExtraData("xd", 2);
             m.SetShareUnit("su", 2);
             m.SetTraderId("T1", 2);
         }),
         [] {
             WireBytes b;
             SampleHeadBytes(b).Text("N1", 2).Text("owx", 32).Str("xd").Text("su", 20).Text("T1",
                                                                                            32);
             return b.Frame(1015001);
         }});
    return rows;
}

TEST(OrderEntryGoldenTest, EveryFieldLandsWhereItsTableSays) {
    for (const FilledFrame& row : FilledFrames()) {
        SCOPED_TRACE(row.name);
        // Comparing hex rather than raw bytes keeps the zero bytes visible in a failure message,
        // so the first differing field can be found by counting.
        EXPECT_EQ(Hex(row.built()), Hex(row.expected()));
    }
}

}  // namespace order_entry_golden_test
}  // namespace zor::vob
