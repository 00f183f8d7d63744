#include "client/instrumentation/journal_text.h"

#include <algorithm>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "client/instrumentation/journal_rows.h"
#include "tests/client/instrumentation/journal_test_util.h"
#include "tests/client/wire/all_messages.h"
#include "tests/client/wire/orders/order_messages.h"
#include "tests/client/wire/queries_cash/query_cash_messages.h"
#include "tests/client/wire/queries_info/query_info_messages.h"
#include "tests/client/wire/queries_margin/query_margin_messages.h"
#include "tests/client/wire/transfers/transfer_messages.h"
#include "tests/support/child.h"

namespace zor::zovuv_ori {
namespace journal_text_test {

using zor_test::journal::Bytes;
using zor_test::journal::Cut;
using zor_test::journal::Head;
using zor_test::journal::Record;
using zor_test::journal::Serialize;

template <class M>
constexpr bool kTestOnly = std::is_same_v<M, vob::wire_test::VobTestFixture> ||
                           std::is_same_v<M, vob::wire_test::VobTestFixtureTwin> ||
                           std::is_same_v<M, vob::wire_test::VobTestFlat> ||
                           std::is_same_v<M, vob::wire_test::VobTestArrayFixture> ||
                           std::is_same_v<M, vob::wire_test::VobTestTwoGroups>;

// Every wire class of the lists, as a default frame: the raw record decodes through the class's
// own row (the row's name is the class's, the key its MsgType), and the line is the class's own
// print of those bytes after the tag. Every shorter cut of the frame decodes too, reading
// nothing past its end: below six bytes as an unknown type, from six on as the class prints
// the bytes it holds.
template <class List>
void CheckWireRows(List list, std::set<uint32_t>& seen) {
    zor_test::ForEachMessage(list, [&](auto* tag) {
        using M = std::remove_pointer_t<decltype(tag)>;
        if constexpr (!kTestOnly<M>) {
            SCOPED_TRACE(M::kName);
            M built;
            const Bytes frame(built.Data(), built.Data() + built.Size());
            const journal::ExternalRow* row = journal::FindExternalRow(built.MsgType());
            ASSERT_NE(row, nullptr);
            EXPECT_STREQ(row->name, M::kName);
            EXPECT_TRUE(seen.insert(built.MsgType()).second);

            M wrapped(frame.data(), static_cast<uint32_t>(frame.size()));
            const std::string line = Serialize(Record(0, 5, frame));
            EXPECT_EQ(line, "[5] " + std::string(wrapped.ToString()));
            EXPECT_EQ(line.rfind("[5] " + std::string(M::kName) + ": <", 0), 0u) << line;

            for (size_t n = 0; n < frame.size(); ++n) {
                const Bytes cut = Cut(frame, n);
                const std::string text = Serialize(Record(0, 5, cut));
                if (n < 6) {
                    EXPECT_EQ(text.rfind("DeserializeExternalMsg, Unknown MsgType: ", 0), 0u)
                        << n << ": " << text;
                } else {
                    M short_one(cut.data(), static_cast<uint32_t>(n));
                    EXPECT_EQ(text, "[5] " + std::string(short_one.ToString())) << n;
                }
            }
        }
    });
}

TEST(JournalExternalTable, EveryTypeDecodesThroughItsOwnClass) {
    std::set<uint32_t> seen;
    CheckWireRows(zor_test::SessionWireMessages{}, seen);
    CheckWireRows(zor_test::OrderWireMessages{}, seen);
    CheckWireRows(zor_test::QueryCashWireMessages{}, seen);
    CheckWireRows(zor_test::QueryInfoWireMessages{}, seen);
    CheckWireRows(zor_test::QueryMarginWireMessages{}, seen);
    CheckWireRows(zor_test::TransferWireMessages{}, seen);
    EXPECT_EQ(seen.size(), 118u);

    // 118 wire classes and five FPGA record types, each key once. The FPGA rows print through
    // the printers the message layer installs (tests/client/messages/journal checks them).
    ASSERT_EQ(journal::ExternalRowCount(), 123u);
    const journal::ExternalRow* rows = journal::ExternalRows();
    std::vector<std::pair<uint32_t, std::string>> records;
    for (size_t i = 0; i < journal::ExternalRowCount(); ++i) {
        if (i > 0) {
            EXPECT_LT(rows[i - 1].msg_type, rows[i].msg_type);
        }
        if (seen.count(rows[i].msg_type) == 0) {
            EXPECT_EQ(rows[i].print, nullptr);
            records.emplace_back(rows[i].msg_type, rows[i].name);
        }
    }
    const std::vector<std::pair<uint32_t, std::string>> expected = {{1107001, "QReqNewOrder"},
                                                                    {2107002, "FRtnOrder"},
                                                                    {2107015, "FRtnOrder"},
                                                                    {2107102, "FRspOrder"},
                                                                    {19107001, "QReqCancelOrder"}};
    EXPECT_EQ(records, expected);
}

TEST(JournalText, UnknownTypesShortRecordsAndTags) {
    vob::VobMsgLogout logout;
    const Bytes frame(logout.Data(), logout.Data() + logout.Size());
    const std::string print = logout.ToString();
    struct Case {
        const char* what;
        Bytes record;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"unknown type", Record(0, 9, Head(6, 8)),
         "DeserializeExternalMsg, Unknown MsgType: 6 MsgVer: 8"},
        {"all ones", Record(0, 9, Head(0xFFFFFFFF, 0xFFFF)),
         "DeserializeExternalMsg, Unknown MsgType: 4294967295 MsgVer: 65535"},
        {"tag 0", Record(0, 0, frame), "[0] " + print},
        {"tag 255", Record(0, 255, frame), "[255] " + print},
        // A known type and any version: the version never picks the class.
        {"version",
         Record(0, 1,
                [&] {
                    Bytes b = frame;
                    b[4] = b[5] = static_cast<char>(0xFF);
                    return b;
                }()),
         "[1] " + print},
        // Short messages: the bytes they lack read as 0, known types included.
        {"four bytes", Record(0, 1, Head(3, 0, 4)),
         "DeserializeExternalMsg, Unknown MsgType: 3 MsgVer: 0"},
        {"five bytes", Record(0, 1, Head(3, 8, 5)),
         "DeserializeExternalMsg, Unknown MsgType: 3 MsgVer: 0"},
        {"no message", Record(0, 1, {}), "DeserializeExternalMsg, Unknown MsgType: 0 MsgVer: 0"},
        {"cash, short", Record(7, 1, Head(3100002, 8, 3)),
         "DeserializeAPICashMsg, Unknown MsgType: 3099904 MsgVer: 0"},
        {"margin, short", Record(57, 1, Head(3100102, 8, 0)),
         "DeserializeAPIMarginMsg, Unknown MsgType: 0 MsgVer: 0"},
        // Records without their kind or tag byte.
        {"empty record", {}, "DeserializeExternalMsg, Unknown MsgType: 0 MsgVer: 0"},
        {"kind only",
         {static_cast<char>(60)},
         "DeserializeAPIMarginMsg, Unknown MsgType: 0 MsgVer: 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Serialize(c.record), c.text) << c.what;
}

// An application may install a global locale that groups digits; journal numbers never change.
TEST(JournalText, NumbersIgnoreTheGlobalLocale) {
    struct Grouping : std::numpunct<char> {
        char do_thousands_sep() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale saved =
        std::locale::global(std::locale(std::locale::classic(), new Grouping));
    vob::VobMsgCashAuctionOrder_v8 order;
    order.SetClientSeqId(1234567);
    order.SetPrice(-105000);
    const Bytes frame(order.Data(), order.Data() + order.Size());
    const std::string line = Serialize(Record(0, 200, frame));
    const std::string unknown = Serialize(Record(0, 200, Head(3000099, 1000)));
    std::ostringstream stream;  // what a stream-built text would have said
    stream << 1234567;
    std::locale::global(saved);
    EXPECT_EQ(stream.str(), "1,234,567");
    EXPECT_EQ(line.rfind("[200] VobMsgCashAuctionOrder_v8: <", 0), 0u) << line;
    EXPECT_NE(line.find("|price=-105000|"), std::string::npos) << line;
    EXPECT_NE(line.find("|client_seq_id=1234567|"), std::string::npos) << line;
    EXPECT_EQ(unknown, "DeserializeExternalMsg, Unknown MsgType: 3000099 MsgVer: 1000");
}

TEST(JournalText, FormatUnsigned) {
    EXPECT_EQ(FormatUnsigned(0), "0");
    EXPECT_EQ(FormatUnsigned(7), "7");
    EXPECT_EQ(FormatUnsigned(3000037), "3000037");
    EXPECT_EQ(FormatUnsigned(4294967295u), "4294967295");
}

// Rows registered by the layers above stay in the process, so the scenarios that add them run
// in a fresh copy of this binary. Their message types are made up; no real row can meet them.
std::string Tell(const char* message, uint32_t length) {
    unsigned sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(message[i]);
    return std::to_string(length) + " bytes, sum " + std::to_string(sum);
}
std::string Plain(const char*, uint32_t) { return "plain"; }
std::string Mapping(const char*, uint32_t) { return "mapping"; }
std::string Order(const char*, uint32_t) { return "order answer"; }
std::string Cancel(const char*, uint32_t) { return "cancel answer"; }

TEST(JournalRowsChild, TypedRowsChooseByKind) {
    ZOR_CHILD_ONLY();
    static const journal::TypedRow kCash[] = {
        {9990002, 10, &Mapping},
        {9990002, journal::kAnyKind, &Plain},
        {9990003, 5, &Order},
        {9990003, 6, &Cancel},
        {9990004, 9, &Tell, journal::FpgaRecord::kFRtnOrder},
    };
    static const journal::TypedRow kMargin[] = {{9990001, journal::kAnyKind, &Plain}};
    ASSERT_TRUE(journal::RegisterTypedRows(journal::TypedSide::kCash, kCash, std::size(kCash)));
    ASSERT_TRUE(
        journal::RegisterTypedRows(journal::TypedSide::kMargin, kMargin, std::size(kMargin)));

    Bytes fpga = Head(9990004, 8, 20);
    fpga[19] = 3;
    unsigned sum = 0;
    for (char c : fpga) sum += static_cast<unsigned char>(c);

    struct Case {
        uint8_t kind;
        uint32_t msg_type;
        std::string text;
    };
    const std::vector<Case> cases = {
        // Kinds up to 50 are cash, from 51 on margin.
        {50, 9990001, "DeserializeAPICashMsg, Unknown MsgType: 9990001 MsgVer: 8"},
        {51, 9990001, "[3] plain"},
        {255, 9990001, "[3] plain"},
        {51, 9990002, "DeserializeAPIMarginMsg, Unknown MsgType: 9990002 MsgVer: 8"},
        // A split row: its own kinds, and a default for every other kind.
        {10, 9990002, "[3] mapping"},
        {9, 9990002, "[3] plain"},
        {1, 9990002, "[3] plain"},
        // A split row without a default.
        {5, 9990003, "[3] order answer"},
        {6, 9990003, "[3] cancel answer"},
        {7, 9990003, "Unknown BinaryDataType: 7"},
        {50, 9990003, "Unknown BinaryDataType: 50"},
        // An FPGA record journaled short is printed from a zeroed record of full size.
        {9, 9990004, "[3] 246 bytes, sum " + std::to_string(sum)},
        {10, 9990004, "Unknown BinaryDataType: 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg_type);
        SCOPED_TRACE(c.kind);
        const Bytes message = c.msg_type == 9990004 ? fpga : Head(c.msg_type, 8);
        EXPECT_EQ(Serialize(Record(c.kind, 3, message)), c.text);
    }
}

TEST(JournalRowsChild, FpgaRecordsPrintWholeThroughTheirSlot) {
    ZOR_CHILD_ONLY();
    struct Case {
        uint32_t msg_type;
        journal::FpgaRecord record;
        size_t size;
    };
    const std::vector<Case> cases = {
        {1107001, journal::FpgaRecord::kQReqNewOrder, 127},
        {19107001, journal::FpgaRecord::kQReqCancelOrder, 106},
        {2107002, journal::FpgaRecord::kFRtnOrder, 246},
        {2107015, journal::FpgaRecord::kFRtnOrder, 246},
        {2107102, journal::FpgaRecord::kFRspOrder, 214},
    };
    for (const Case& c : cases) ASSERT_TRUE(journal::SetFpgaRecordPrinter(c.record, &Tell));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg_type);
        for (size_t n : {size_t{6}, size_t{40}, c.size - 1, c.size, c.size + 8}) {
            Bytes record = Head(c.msg_type, 0x0102, n);
            std::fill(record.begin() + 6, record.end(), 1);
            unsigned sum = 0;
            for (char b : record) sum += static_cast<unsigned char>(b);
            // Short: the full record with the rest zero. Long: as received.
            const size_t seen = std::max(n, c.size);
            EXPECT_EQ(Serialize(Record(0, 8, record)),
                      "[8] " + std::to_string(seen) + " bytes, sum " + std::to_string(sum));
        }
    }
}

TEST(JournalRows, RegisteredRowsAndPrinters) {
    for (const char* scenario : {"JournalRowsChild.TypedRowsChooseByKind",
                                 "JournalRowsChild.FpgaRecordsPrintWholeThroughTheirSlot"}) {
        const zor_test::ChildResult child = zor_test::RunSelf(scenario);
        EXPECT_EQ(child.exit_code, 0) << scenario << "\n" << child.out << child.err;
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    }
}

}  // namespace journal_text_test
}  // namespace zor::zovuv_ori
