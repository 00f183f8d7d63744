// Order-entry and cancel messages: fields behind a string move with it, fixed texts are cut
// and padded, strings are cut at 100000 and grow the buffer in whole 1024-byte steps, and a
// short body reads defaults from the first field it does not hold.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/client/wire/orders/order_entry_test_util.h"
#include "tests/client/wire/orders/order_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace order_entry_layout_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::WireBytes;

// Holds copies of the frame bytes, the capacity and the getter's result, so that it stays valid
// after the message that produced it is gone.
struct Snapshot {
    std::string bytes;
    uint32_t capacity = 0;
    std::string read;  // what the case's getter returned, when it has one
};

// Wraps a case's steps so that a table can hold cases of different message classes under one
// function type. M is named by the caller, and F is deduced from the generic lambda.
template <class M, class F>
std::function<Snapshot()> Run(F f) {
    // A new message is built inside the call, so no case sees fields or buffer growth left behind
    // by another.
    return [f] {
        M m;
        Snapshot s;
        // The steps must run before the bytes and the capacity are taken, since both depend on
        // what the setters wrote.
        s.read = f(m);
        EXPECT_TRUE(IsExact(m)) << M::kName;
        s.bytes = Bytes(m);
        s.capacity = m.Capacity();
        return s;
    };
}

std::string Be(const WireBytes& b) { return b.Body(); }
// Gives the expected bytes of a fixed text field: Padded("BR", 10) stands for BR followed by eight
// blanks.
std::string Padded(std::string_view s, size_t width) { return Be(WireBytes().Text(s, width)); }

// One expected run of bytes in the finished frame. The field name is used just to label a failure.
struct Probe {
    const char* field;
    // Counted from the start of the body, so the test adds the 16 header bytes: body offset 103 is
    // frame offset 119.
    uint32_t body_offset;
    std::string bytes;
};

struct ShiftCase {
    const char* what;
    std::function<Snapshot()> run;  // moves the fields, then writes the probes' values
    // Length of the whole frame, which is 20 more than the length stored in the header: 16 header
    // bytes and 4 after the body.
    uint32_t size;
    // Expected buffer size. In the table it is the default frame plus one 1024-byte step, as in
    // 237 + 1024, because none of these cases adds more than 1024 bytes.
    uint32_t capacity;
    std::vector<Probe> probes;
};

const std::string k10 = "0123456789";

// The probe offsets are the empty-string offsets plus the bytes added by the strings ahead of
// them. A field in front of the changed string keeps its offset, and one behind it moves by
// exactly the added length.
std::vector<ShiftCase> ShiftCases() {
    return {
        {"auction client_feature_code +10",
         Run<VobMsgCashAuctionOrder_v8>([](auto& m) {
             // The ten characters move order_way from 93 to 103 and trader_id from 220 to 230. The
             // last field then ends at 262, which is the frame size of 282 less 20.
             m.SetClientFeatureCode(k10.data(), 10);
             m.SetOrderWay('W');
             m.SetBranchId("BR", 2);
             m.SetCashMargin('1');
             m.SetTraderId("T", 1);
             return "";
         }),
         282,
         1296,
         {{"order_way", 103, "W"},
          {"password length", 120, Be(WireBytes().U32(0))},
          {"branch_id", 129, Padded("BR", 10)},
          {"cash_margin", 158, "1"},
          {"trader_id", 230, Padded("T", 32)}}},
        {"rights issue password of 44",
         Run<VobMsgRightsIssueOrder_v8>([](auto& m) {
             const std::string pw(44, 'p');
             // The string starts at 110 with a 4-byte length, so its 44 characters end at 158,
             // where the still empty yeb_info has its own length.
             m.SetPassword(pw.data(), 44);
             m.SetBranchId("BR", 2);
             m.SetTraderId("T", 1);
             return "";
         }),
         281,
         237 + 1024,
         {{"password", 110, Be(WireBytes().Str(std::string(44, 'p')))},
          {"yeb_info length", 158, Be(WireBytes().U32(0))},
          {"branch_id", 163, Padded("BR", 10)},
          {"trader_id", 229, Padded("T", 32)}}},
        {"after-hours extra_data +5",
         Run<VobMsgTibAfterHourAuctionOrder_v8>([](auto& m) {
             m.SetBatchClOrdNo(42);  // before the move: it keeps its value
             // extra_data begins at 181 and takes 4 + 5 bytes, which puts batch_cl_ord_no at 190
             // instead of 185. Its 42 must be carried along, because it is not written again.
             m.SetExtraData("12345", 5);
             m.SetTraderId("T", 1);
             return "";
         }),
         270,
         265 + 1024,
         {{"extra_data", 181, Be(WireBytes().Str("12345"))},
          {"batch_cl_ord_no", 190, Be(WireBytes().U64(42))},
          {"trader_id", 218, Padded("T", 32)}}},
        {"issue extra_data +6",
         Run<VobMsgIssueOrder_v8>([](auto& m) {
             // With the length field at 161, the six characters end at 171, and share_unit starts
             // there. An empty extra_data would leave it at 165.
             m.SetExtraData("123456", 6);
             m.SetShareUnit("SU", 2);
             m.SetTraderId("T", 1);
             return "";
         }),
         243,
         237 + 1024,
         {{"share_unit", 171, Padded("SU", 20)}, {"trader_id", 191, Padded("T", 32)}}},
        {"etf one related account",
         Run<VobMsgETFRedemptionOrder_v8>([](auto& m) {
             // The new record is 18 bytes long, and its length field counts its own four bytes: 4
             // + 2 + 12. The frame therefore grows from 249 to 267, and share_unit follows the
             // record at 195.
             m.AddRelatedAccountInfoArray();
             return "";
         }),
         267,
         249 + 1024,
         {{"record count", 173, Be(WireBytes().U32(1))},
          {"record", 177, Be(WireBytes().U32(18).U16(0).Text("", 12))},
          {"share_unit", 195, Padded("", 20)}}},
        {"cancel yeb_info +4",
         Run<VobMsgCancelOrder_v8>([](auto& m) {
             m.SetYebInfo("yeb4", 4);
             // Written after yeb_info has grown, so the setter has to find the moved place, 122
             // instead of 118. The negative value also checks the signed 8-byte form.
             m.SetOrigCliOrdNo(-2);
             m.SetBranchId("BR", 2);
             m.SetBatchClOrdNo(7);
             m.SetTradeAccountId("TA", 2);
             return "";
         }),
         280,
         276 + 1024,
         {{"orig_cli_ord_no", 122, Be(WireBytes().I64(-2))},
          {"branch_id", 130, Padded("BR", 10)},
          {"batch_cl_ord_no", 140, Be(WireBytes().U64(7))},
          {"trade_account_id", 243, Padded("TA", 17)}}},
        {"bond client_feature_code +10",
         Run<VobMsgBondDistributionOrder_v8>([](auto& m) {
             m.SetClientFeatureCode(k10.data(), 10);
             m.SetOrderWay('W');
             m.SetBranchId("BR", 2);
             // The probe behind this field expects a zero length at 171: the last string is still
             // empty but keeps its four length bytes.
             m.SetOrderWayExt("OWX", 3);
             return "";
         }),
         195,
         185 + 1024,
         {{"order_way", 103, "W"},
          {"branch_id", 129, Padded("BR", 10)},
          {"order_way_ext", 139, Padded("OWX", 32)},
          {"extra_data length", 171, Be(WireBytes().U32(0))}}},
        {"bond extra_data of 20, the last field",
         Run<VobMsgBondDistributionOrder_v8>([](auto& m) {
             m.SetOrderWayExt("OWX", 3);
             // Nothing follows this string, so order_way_ext stays at 129 and just the end of the
             // frame moves, from 185 to 205.
             m.SetExtraData("abcdefghijklmnopqrst", 20);
             return "";
         }),
         205,
         185 + 1024,
         {{"order_way_ext", 129, Padded("OWX", 32)},
          {"extra_data", 161, Be(WireBytes().Str("abcdefghijklmnopqrst"))}}},
        {"credit preset, client_feature_code +5",
         Run<VobMsgCreditOrder_v8>([](auto& m) {
             m.SetBusinessType(99);
             // Set before client_feature_code grows, so this value has to travel with the move,
             // from 148 to 153. order_way and comb_no are written afterwards at their new places.
             m.SetCashMargin('2');
             m.SetClientFeatureCode("12345", 5);
             m.SetOrderWay('W');
             m.SetCombNo(-1);
             return std::string(1, m.GetCashMargin());
         }),
         221,
         216 + 1024,
         {{"business_type", 0, "\x63"},
          {"order_way", 98, "W"},
          {"cash_margin", 153, "2"},
          {"comb_no", 197, "\xff\xff\xff\xff"}}},
        {"repay preset, json_msg +10",
         Run<VobMsgMarginRepayOrder_v8>([](auto& m) {
             m.SetBusinessType(101);
             // cash_margin lies at 148, directly in front of json_msg, so the ten added characters
             // leave it in place while order_way_ext moves from 153 to 163.
             m.SetCashMargin('3');
             m.SetJsonMsg(k10.data(), 10);
             m.SetOrderWayExt("OWX", 3);
             m.SetForceCloseFlag(1);
             // The two different bytes show the byte order: the high byte 01 must come first on
             // the wire.
             m.SetOpuId(0x0102);
             return "";
         }),
         226,
         216 + 1024,
         {{"business_type", 0, "\x65"},
          {"cash_margin", 148, "3"},
          {"order_way_ext", 163, Padded("OWX", 32)},
          {"force_close_flag", 195, "\x01"},
          {"opu_id", 204, "\x01\x02"}}},
        {"non-trade preset, json_msg +10",
         Run<VobMsgMarginNoTrade_v8>([](auto& m) {
             m.SetBusinessType(100);
             m.SetPrice(0);
             m.SetOrderType('1');
             // This field and the price are ahead of json_msg and keep their offsets.
             // order_way_ext, force_close_flag and batch_cl_ord_no move by ten.
             m.SetCirculationType('0');
             m.SetJsonMsg(k10.data(), 10);
             m.SetOrderWayExt("OWX", 3);
             m.SetForceCloseFlag(1);
             m.SetBatchClOrdNo(7);
             return "";
         }),
         225,
         215 + 1024,
         {{"business_type", 0, "\x64"},
          {"order_type", 64, "1"},
          {"price", 65, Be(WireBytes().I64(0))},
          {"circulation_type", 129, "0"},
          {"order_way_ext", 164, Padded("OWX", 32)},
          {"force_close_flag", 196, "\x01"},
          {"batch_cl_ord_no", 197, Be(WireBytes().U64(7))}}},
        {"swap extra_data +5",
         Run<VobMsgSwapPutbackOrder_v8>([](auto& m) {
             m.SetExtraData("12345", 5);
             m.SetShareUnit("SU", 2);
             m.SetTraderId("T", 1);
             return "";
         }),
         244,
         239 + 1024,
         {{"share_unit", 172, Padded("SU", 20)}, {"trader_id", 192, Padded("T", 32)}}},
        {"swap yeb_info +4",
         Run<VobMsgSwapPutbackOrder_v8>([](auto& m) {
             // yeb_info is ahead of extra_data, so this case also moves a string's length field:
             // the empty extra_data is found at 167 instead of 163.
             m.SetYebInfo("yeb4", 4);
             m.SetEnforceFlag('E');
             m.SetBranchId("BR", 2);
             m.SetShareNegotiability("N1", 2);
             m.SetOrderWayExt("OWX", 3);
             m.SetShareUnit("SU", 2);
             m.SetTraderId("T", 1);
             return "";
         }),
         243,
         239 + 1024,
         {{"enforce_flag", 122, "E"},
          {"branch_id", 123, Padded("BR", 10)},
          {"share_negotiability", 133, "N1"},
          {"order_way_ext", 135, Padded("OWX", 32)},
          {"extra_data length", 167, Be(WireBytes().U32(0))},
          {"share_unit", 171, Padded("SU", 20)},
          {"trader_id", 191, Padded("T", 32)}}},
    };
}

TEST(OrderEntryLayoutTest, FieldsBehindAStringMoveWithIt) {
    for (const ShiftCase& c : ShiftCases()) {
        SCOPED_TRACE(c.what);
        Snapshot s = c.run();
        EXPECT_EQ(s.bytes.size(), c.size);
        // The body length is stored big-endian at header offset 12 and must follow the growth: a
        // frame of 282 bytes stores 262.
        EXPECT_EQ(LoadBE<uint32_t>(s.bytes.data() + 12), c.size - 20);
        EXPECT_EQ(s.capacity, c.capacity);
        for (const Probe& p : c.probes) {
            // A frame that is too short stops the test here, because substr throws when its start
            // lies beyond the end of the string.
            ASSERT_LE(16 + p.body_offset + p.bytes.size(), s.bytes.size()) << p.field;
            EXPECT_EQ(Hex(s.bytes.substr(16 + p.body_offset, p.bytes.size())), Hex(p.bytes))
                << p.field;
        }
    }
}

// One fixed-width text: the bytes expected in the frame, blanks included, and the text expected
// back from the getter. No string is filled in these cases, so the offsets are those of the
// default layout.
struct TextCase {
    const char* what;
    std::function<Snapshot()> run;  // sets the text and returns the getter's view
    uint32_t body_offset;
    std::string stored;
    std::string read;
};

std::vector<TextCase> TextCases() {
    return {
        {"security_id 600000", Run<VobMsgCashAuctionOrder_v8>([](auto& m) {
             m.SetSecurityId("600000", 6);
             return std::string(m.GetSecurityId());
         }),
         1, "600000  ", "600000"},
        {"cust_id of 20 keeps 16", Run<VobMsgCashAuctionOrder_v8>([](auto& m) {
             m.SetCustId("12345678901234567890", 20);
             return std::string(m.GetCustId());
         }),
         19, "1234567890123456", "1234567890123456"},
        {"leading blanks and NULs stay", Run<VobMsgRepoAuctionOrder_v8>([](auto& m) {
             // The explicit length of 4 carries the NUL through. The one trailing blank cannot be
             // told from padding, so it is stored but not read back.
             m.SetUserInfo(" \0a ", 4);
             return std::string(m.GetUserInfo());
         }),
         94, std::string(" \0a", 3) + std::string(13, ' '), std::string(" \0a", 3)},
        {"trade_account_id of 20 keeps 17", Run<VobMsgCancelOrder_v8>([](auto& m) {
             m.SetTradeAccountId("ABCDEFGHIJKLMNOPQRST", 20);
             return std::string(m.GetTradeAccountId());
         }),
         239, "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ"},
        {"trade_account_id of blanks reads empty", Run<VobMsgCancelOrder_v8>([](auto& m) {
             // A text made up entirely of blanks is the same on the wire as padding, so the getter
             // returns an empty text.
             m.SetTradeAccountId("                 ", 17);
             return std::string(m.GetTradeAccountId());
         }),
         239, std::string(17, ' '), ""},
        {"share_unit of 25 keeps 20", Run<VobMsgIssueOrder_v8>([](auto& m) {
             m.SetShareUnit("ABCDEFGHIJKLMNOPQRSTUVWXY", 25);
             return std::string(m.GetShareUnit());
         }),
         165, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"trader_id of 3", Run<VobMsgIssueOrder_v8>([](auto& m) {
             m.SetTraderId("abc", 3);
             return std::string(m.GetTraderId());
         }),
         185, "abc" + std::string(29, ' '), "abc"},
        {"share_negotiability of 3 keeps 2", Run<VobMsgSwapPutbackOrder_v8>([](auto& m) {
             // The field is two bytes wide, so the third character is dropped and must not spill
             // into order_way_ext, which starts right behind it at 131.
             m.SetShareNegotiability("XYZ", 3);
             return std::string(m.GetShareNegotiability());
         }),
         129, "XY", "XY"},
        {"share_negotiability of 1", Run<VobMsgSwapPutbackOrder_v8>([](auto& m) {
             m.SetShareNegotiability("X", 1);
             return std::string(m.GetShareNegotiability());
         }),
         129, "X ", "X"},
        {"dest_pbu_id of 8 keeps 6", Run<VobMsgMarginNoTrade_v8>([](auto& m) {
             m.SetDestPbuId("12345678", 8);
             return std::string(m.GetDestPbuId());
         }),
         130, "123456", "123456"},
        {"dest_account_id of 5", Run<VobMsgMarginNoTrade_v8>([](auto& m) {
             m.SetDestAccountId("A1234", 5);
             return std::string(m.GetDestAccountId());
         }),
         136, "A1234" + std::string(7, ' '), "A1234"},
    };
}

TEST(OrderEntryLayoutTest, FixedTextsAreCutAndPaddedAndReadWithoutTrailingBlanks) {
    for (const TextCase& c : TextCases()) {
        SCOPED_TRACE(c.what);
        Snapshot s = c.run();
        // Both sides are compared as hex, which keeps blanks and NULs visible in a failure
        // message.
        EXPECT_EQ(Hex(s.bytes.substr(16 + c.body_offset, c.stored.size())), Hex(c.stored));
        EXPECT_EQ(Hex(s.read), Hex(c.read));
    }
}

TEST(OrderEntryLayoutTest, StringsAreCutAt100000AndGrowByWholeSteps) {
    VobMsgCashAuctionOrder_v8 m;
    // Both fields lie behind client_feature_code, and trader_id lies behind extra_data too. They
    // are set once, first, so the later checks show that their values survive the moves.
    m.SetOrderWay('1');
    m.SetTraderId("T9", 2);

    // Up to 1024 bytes beyond the default frame: one step.
    const std::string grow(1025, 'g');
    m.SetClientFeatureCode(grow.data(), 1000);
    EXPECT_EQ(m.Size(), 1272u);
    EXPECT_EQ(m.Capacity(), 1296u);
    // 272 + 1024 is 1296, which fills the buffer exactly, so no further step is taken. One more
    // character needs 1297 bytes and brings the next step, to 2320.
    m.SetClientFeatureCode(grow.data(), 1024);
    EXPECT_EQ(m.Capacity(), 1296u);
    m.SetClientFeatureCode(grow.data(), 1025);
    EXPECT_EQ(m.Capacity(), 2320u);

    // Longer than 100000: exactly 100000 stored; the capacity steps on from the old one.
    const std::string huge(100007, 'h');
    m.SetExtraData(huge.data(), 100007);
    EXPECT_EQ(m.GetExtraData().size(), 100000u);
    EXPECT_EQ(m.Size(), 272u + 1025 + 100000);
    // The frame needs 101297 bytes, 98977 more than the 2320 at hand. That is a little over 96
    // steps of 1024, so 97 are added.
    EXPECT_EQ(m.Capacity(), 2320u + 97 * 1024);
    EXPECT_EQ(m.GetOrderWay(), '1');
    EXPECT_EQ(m.GetTraderId(), "T9");
    EXPECT_TRUE(IsExact(m));

    // Shrinking keeps the buffer.
    m.SetExtraData("", 0);
    m.SetClientFeatureCode("", 0);
    EXPECT_EQ(m.Size(), 272u);
    EXPECT_EQ(m.Capacity(), 2320u + 97 * 1024);
    EXPECT_EQ(m.GetTraderId(), "T9");
}

// The fixed fields of each class set, every string empty; the body then cut at the documented
// example lengths (the bracketed offsets hold).
TEST(OrderEntryLayoutTest, ShortBodiesReadDefaultsFromTheFirstFieldTheyDoNotHold) {
    using zor_test::BodyCasesFrom;
    using zor_test::ExpectBodyCases;
    using zor_test::FillFixedFields;
    {
        VobMsgCashAuctionOrder_v8 m;
        FillFixedFields(m);
        // Each pair gives a body length and the first field that no longer fits. A partly held
        // field counts as missing: trader_id runs from 220 to 252, so 251 bytes are not enough.
        // With 252 the body is complete, and nullptr says that no field is missing.
        ExpectBodyCases(m, BodyCasesFrom(m, {{100, "user_info"},
                                             {93, "order_way"},
                                             {148, "cash_margin"},
                                             {149, "batch_cl_ord_no"},
                                             {251, "trader_id"},
                                             {252, nullptr}}));
    }
    {
        VobMsgRepoAuctionOrder_v8 m;
        FillFixedFields(m);
        // order_way_ext ends at 180: at 179 it lacks one byte and is not held, while at 180 it is,
        // and extra_data becomes the first field missing.
        ExpectBodyCases(
            m, BodyCasesFrom(m, {{179, "order_way_ext"}, {180, "extra_data"}, {204, "trader_id"}}));
    }
    {
        VobMsgTibAfterHourAuctionOrder_v8 m;
        FillFixedFields(m);
        ExpectBodyCases(m, BodyCasesFrom(m, {{192, "batch_cl_ord_no"}, {193, "share_unit"}}));
    }
    {
        VobMsgIssueOrder_v8 m;
        FillFixedFields(m);
        // extra_data has its four length bytes at 161 to 164, so a body of 164 bytes cuts the
        // length itself and the string counts as not held.
        ExpectBodyCases(m, BodyCasesFrom(m, {{200, "trader_id"}, {164, "extra_data"}}));
    }
    {
        VobMsgCancelOrder_v8 m;
        FillFixedFields(m);
        // orig_cli_ord_no fills 118 to 125. A body of 125 bytes lacks its last byte, while 126
        // bytes hold it whole and stop right before branch_id.
        ExpectBodyCases(m, BodyCasesFrom(m, {{126, "branch_id"},
                                             {144, "order_way_ext"},
                                             {125, "orig_cli_ord_no"},
                                             {255, "trade_account_id"}}));
    }
    {
        VobMsgBondDistributionOrder_v8 m;
        FillFixedFields(m);
        ExpectBodyCases(m, BodyCasesFrom(m, {{129, "order_way_ext"}, {164, "extra_data"}}));
    }
    {
        VobMsgCreditOrder_v8 m;
        FillFixedFields(m);
        ExpectBodyCases(m, BodyCasesFrom(m, {{149, "order_way_ext"}, {195, "comb_no"}}));
    }
    {
        VobMsgMarginRepayOrder_v8 m;
        FillFixedFields(m);
        ExpectBodyCases(m, BodyCasesFrom(m, {{149, "json_msg"}, {185, "force_close_flag"}}));
    }
    {
        VobMsgMarginNoTrade_v8 m;
        FillFixedFields(m);
        ExpectBodyCases(m, BodyCasesFrom(m, {{150, "json_msg"}, {194, "batch_cl_ord_no"}}));
    }
    {
        VobMsgSwapPutbackOrder_v8 m;
        FillFixedFields(m);
        // In the last pair the 219 bytes are the whole body, the default frame of 239 less 20, so
        // every field is read as stored.
        ExpectBodyCases(
            m, BodyCasesFrom(m, {{163, "extra_data"}, {187, "trader_id"}, {219, nullptr}}));
    }
}

}  // namespace order_entry_layout_test
}  // namespace zor::vob
