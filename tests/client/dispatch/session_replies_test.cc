// The session replies the gateway handler hands to the client core: the gateway version, the
// configuration, the subscription and customer-login answers, and the two FPGA tables.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/messages/records/fpga_records.h"
#include "client/wire/config_info_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/client/dispatch/kit/frame_builder.h"
#include "tests/gateway_sim/session_answers.h"

namespace zor_test {
namespace session_replies_test {

namespace sim = gateway_sim;
using zor::api::LogLevel;
namespace fast = zor::zovuv_ori::fast;

// Feeds session answers to the handler and checks what it passes to the rig's services: versions,
// FPGA mode calls, subscription results, login frames and table entries. Well-formed answers come
// mostly from the gateway_sim helpers, while FrameBuilder makes those that are short or claim too
// many records. The FPGA table tests set services.fpga_mode before feeding, because a table is
// stored only while that mode is on. An account table must also begin with a tagged record.
TEST(SessionReplies, TheThirdPieceOfTheGatewayVersionIsTheClientsVersion) {
    struct Case {
        const char* text;
        const char* version;
    };
    // The text is split at each underscore and the third piece taken; later pieces are dropped, so
    // "_build7" does not reach the version. "A_B" has only two pieces and gives Unknown.
    const std::vector<Case> cases = {
        {"A_B_V3.2.3.3", "V3.2.3.3"},
        {"X_Y_V3.2.3.3_build7", "V3.2.3.3"},
        {"A__V3", "V3"},  // an empty piece counts
        {"A_B", "Unknown"},
        {"", "Unknown"},
        {"__", ""},  // three empty pieces: the third is the empty text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DispatchRig rig;
        rig.Feed(sim::VersionQueryAnswer(c.text));
        EXPECT_EQ(rig.services.Versions(), std::vector<std::string>{c.version});
        // An empty third piece counts as known: "__" logs "ZORVersion: " with nothing after it,
        // not the failure line.
        const bool known = std::string(c.version) != "Unknown";
        const auto lines = rig.log.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text.rfind("Receive message: VobMsgVOBVersionQueryResult_v8: <", 0),
                  0u);
        EXPECT_EQ(lines[1].level, LogLevel::kInfo);
        EXPECT_EQ(lines[1].text, known ? "ZORVersion: " + std::string(c.version)
                                       : "Get ZORVersion Failure, ZORVersion: Unknown.");
    }
}

TEST(SessionReplies, TheSessionsOwnEmptyVersionAnswerGivesUnknown) {
    DispatchRig rig;
    zor::vob::VobMsgVOBVersionQueryResult_v8 none;  // what the session hands on without answer
    // The version text of a default answer is empty, so there is no third piece to take.
    rig.Feed(none);
    EXPECT_EQ(rig.services.Versions(), std::vector<std::string>{"Unknown"});
}

TEST(SessionReplies, TheConfigurationChoosesTheAccountFamilyAndSwitchesFpgaOn) {
    DispatchRig rig;
    EXPECT_EQ(rig.handler.business_abstract_type(), 0);  // cash until the gateway says

    // The first value sets the account family, the second is the FPGA flag.
    rig.Feed(sim::ConfigInfoAnswer({2, 0}));
    EXPECT_EQ(rig.handler.business_abstract_type(), 2);
    EXPECT_TRUE(rig.handler.IsMarginFamily());
    // A flag of 0 makes no call at all, rather than a call with false.
    EXPECT_TRUE(rig.services.FpgaModeCalls().empty());

    rig.Feed(sim::ConfigInfoAnswer({1, 1}));
    EXPECT_EQ(rig.handler.business_abstract_type(), 1);
    EXPECT_FALSE(rig.handler.IsMarginFamily());
    EXPECT_EQ(rig.services.FpgaModeCalls(), std::vector<bool>{true});

    // An older gateway's answer ends before the flags: cash, and FPGA left as it was.
    rig.Feed(FrameBuilder(8100025).Str("yeb").U8(1).U8(1).Build());
    // The missing family reads as 0 and overwrites the 1 set before, so a short answer resets the
    // family instead of keeping it.
    EXPECT_EQ(rig.handler.business_abstract_type(), 0);
    // The list holds every mode call so far; a single true after three answers shows that the
    // short one made none.
    EXPECT_EQ(rig.services.FpgaModeCalls(), std::vector<bool>{true});

    // Nothing but the journal says a configuration came.
    EXPECT_TRUE(rig.log.Lines().empty());
    EXPECT_EQ(rig.recorder.OfKind(0).size(), 3u);
}

TEST(SessionReplies, TheAccountFamilyStaysUntilTheNextConfiguration) {
    DispatchRig rig;
    rig.Feed(sim::ConfigInfoAnswer({3, 0}));
    // A second login without a configuration step delivers other session replies only.
    rig.Feed(sim::SubscriptionAnswer(1));
    rig.Feed(sim::VersionQueryAnswer("A_B_V3.2.3.3"));
    EXPECT_EQ(rig.handler.business_abstract_type(), 3);
}

TEST(SessionReplies, TheSubscriptionAnswerIsLoggedAndHandedOn) {
    DispatchRig rig;
    rig.Feed(sim::SubscriptionAnswer(1, "y"));
    rig.Feed(FrameBuilder(8000023).Build());  // an empty body reads 0
    // Results are listed in feed order, and the empty body is still handed on as a result of 0.
    EXPECT_EQ(rig.services.SubscribeResults(), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(rig.LinesWith(LogLevel::kInfo,
                            "Receive message: VobMsgSubscriptMsgResult_v8: <sub_ret=1|yeb_info=y|>"),
              1u);
}

TEST(SessionReplies, TheCustomerAnswerIsHandedOnWhole) {
    DispatchRig rig;
    sim::CustomerAnswer customer;
    customer.cust_id = "C001";
    const std::string frame = sim::CustLoginAnswer(customer);
    rig.Feed(frame);
    // The service gets the frame byte for byte as it was fed, not a selection of fields.
    EXPECT_EQ(rig.services.CustLoginResps(), std::vector<std::string>{frame});
}

// ---- FPGA security table ------------------------------------------------------------------

TEST(SessionReplies, EverySecurityIsStoredAtItsSixDigitCode) {
    DispatchRig rig;
    rig.services.fpga_mode = true;
    rig.log.max_level = LogLevel::kVerbose;
    // The code is read as a number, so "000001" is stored at 1. The index fills the low 16 bits
    // under 0xFFFF: 3 becomes 0xFFFF0003, and 65534 (0xFFFE) becomes 0xFFFFFFFE.
    rig.Feed(sim::FpgaSecurityAnswer("C001", 0, {{"600000", 3}, {"000001", 4}, {"999999", 65534}}));
    const std::vector<std::pair<uint32_t, uint32_t>> stored = {
        {600000, 0xFFFF0003u}, {1, 0xFFFF0004u}, {999999, 0xFFFFFFFEu}};
    EXPECT_EQ(rig.services.SecurityInfos(), stored);
    // The table has no receive line of its own.
    EXPECT_EQ(rig.LinesWith(LogLevel::kDebug, "Receive message"), 0u);
    EXPECT_EQ(rig.LinesWith(LogLevel::kInfo, "Receive message"), 0u);
}

TEST(SessionReplies, ASecurityIdThatIsNotSixDigitsIsSkippedWithAWarning) {
    DispatchRig rig;
    rig.services.fpga_mode = true;
    // Covers a short code, a colon (the character just after '9' in ASCII), letters and an empty
    // code. The good record comes last, so it is stored only if a bad one is skipped without
    // ending the walk.
    rig.Feed(sim::FpgaSecurityAnswer(
        "C001", 0, {{"60000", 1}, {"6000:0", 2}, {"ABCDEF", 3}, {"", 4}, {"000002", 5}}));
    // Only the good one, and nothing near the end of the table from the letters.
    EXPECT_EQ(rig.services.SecurityInfos(),
              (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0xFFFF0005u}}));
    EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, "Invalid securit_id, skip it. securit_id: "), 4u);
    // The warning carries both the rejected text and its index, so the record can be found in the
    // table.
    EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, "securit_id: 6000:0, securit_idx: 2"), 1u);
}

TEST(SessionReplies, ASecurityTableWithFpgaOffStoresNothingAndWarnsOnce) {
    DispatchRig rig;
    rig.services.fpga_mode = false;
    // Two valid records but one warning: the mode is checked for the table, not for each record.
    rig.Feed(sim::FpgaSecurityAnswer("C001", 0, {{"600000", 3}, {"000001", 4}}));
    EXPECT_TRUE(rig.services.SecurityInfos().empty());
    EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, "Not fpga mode, cannot set security_info. "), 1u);
}

TEST(SessionReplies, ASecurityTableIsReadOnlyAsFarAsItsRecordsArePresent) {
    DispatchRig rig;
    rig.services.fpga_mode = true;
    // The count claims a million records; two are there, the second cut short.
    FrameBuilder frame(3100060);
    frame.Text("C001", 16).Text("", 16).Text("", 12).I64(0).U16(0).Text("", 16).Str("");
    frame.Group(1000000);
    frame.Record().Text("600000", 8).U16(3).End();
    // Holds four of the eight code bytes and no index, so nothing may be stored for it.
    frame.Record().Text("6000", 4).End();
    rig.Feed(frame.Build());
    EXPECT_EQ(rig.services.SecurityInfos(),
              (std::vector<std::pair<uint32_t, uint32_t>>{{600000, 0xFFFF0003u}}));
}

// ---- FPGA account table -------------------------------------------------------------------

sim::FpgaAccountTable Accounts(std::vector<uint8_t> tags) {
    sim::FpgaAccountTable table;
    table.cust_id = "C001";
    // The two bytes differ, so a swapped byte order would show in the packed entry.
    table.login_index = 0x0102;
    for (size_t i = 0; i < tags.size(); ++i) {
        sim::FpgaAccount a;
        // Ten characters, which leaves two blanks of padding in the entry's 12-byte id.
        a.sec_account_id = "A00000000" + std::to_string(i);
        a.market_id = 101;
        a.sec_account_idx = static_cast<uint16_t>(0x0310 + i);  // only the low byte is kept
        a.fund_account_idx = static_cast<uint16_t>(0x0420 + i);
        // Unlike the two indexes above, this one keeps both bytes: 0x0530 is packed as 30 05.
        a.cust_idx = static_cast<uint16_t>(0x0530 + i);
        a.fpga_ip = "127.0.0.1";
        a.fpga_port = 9000;
        a.fpga_tag = tags[i];
        a.token = 0x1122334455667788ull + i;
        table.accounts.push_back(a);
    }
    return table;
}

TEST(SessionReplies, ATaggedAccountTableStoresOnePackedEntryPerAccount) {
    DispatchRig rig;
    rig.services.fpga_mode = true;
    // The second account has tag 0 and is still stored; the first record's tag decides for the
    // whole table.
    rig.Feed(sim::FpgaAccountAnswer(Accounts({1, 0})));
    const std::vector<std::string> entries = rig.services.AccountInfos();
    ASSERT_EQ(entries.size(), 2u);
    // 12-byte id blank-padded, cust_idx, fund_account_idx and sec_account_idx (low bytes),
    // token, login_index, a zero byte; little-endian.
    std::string expected("A000000000  ", 12);
    expected += std::string("\x30\x05", 2);
    expected += std::string("\x20", 1);
    expected += std::string("\x10", 1);
    expected += std::string("\x88\x77\x66\x55\x44\x33\x22\x11", 8);
    expected += std::string("\x02\x01", 2);
    // The explicit length is needed: built from "\0" alone, the string would be empty and the
    // entry one byte short.
    expected += std::string("\0", 1);
    // 12 + 2 + 1 + 1 + 8 + 2 + 1 = 27 bytes.
    ASSERT_EQ(expected.size(), fast::FpgaAccountEntry::kSize);
    EXPECT_EQ(entries[0], expected);
    // The second account's indexes are one higher: 0x0531 in full, then the low bytes 0x21 and
    // 0x11.
    EXPECT_EQ(entries[1].substr(0, 16), std::string("A000000001  \x31\x05\x21\x11", 16));
}

TEST(SessionReplies, AnAccountTableWhoseFirstRecordIsUntaggedChangesNothing) {
    for (const std::vector<uint8_t>& tags :
         {std::vector<uint8_t>{0, 1, 1}, std::vector<uint8_t>{}}) {
        DispatchRig rig;
        rig.services.fpga_mode = true;
        rig.Feed(sim::FpgaAccountAnswer(Accounts(tags)));
        EXPECT_TRUE(rig.services.AccountInfos().empty());
        // Such a table is passed over silently, without even the warning that a table gets while
        // FPGA is off.
        EXPECT_TRUE(rig.log.Lines().empty());
    }
}

TEST(SessionReplies, AnAccountTableWithFpgaOffStoresNothingAndWarnsOnce) {
    DispatchRig rig;
    rig.services.fpga_mode = false;
    // Both accounts are tagged, so only the mode keeps them out.
    rig.Feed(sim::FpgaAccountAnswer(Accounts({1, 1})));
    EXPECT_TRUE(rig.services.AccountInfos().empty());
    EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, "Not fpga mode, cannot set fm_account_info. "),
              1u);
}

TEST(SessionReplies, AnAccountRecordCutToItsLengthWordGivesABlankEntry) {
    DispatchRig rig;
    rig.services.fpga_mode = true;
    FrameBuilder frame(3100061);
    frame.Text("C001", 16).Text("", 16).Text("", 12).I64(0).U16(0).Text("", 16).Str("");
    frame.U8(1).U16(9).Group(2);
    // The indexes 1, 2, 3 stand on the wire as security account, fund account and customer; the
    // entry packs them the other way round, as 03 00, 02, 01. Tag 1 lets the table through.
    frame.Record().Text("A001", 12).U16(101).U16(1).U16(2).U16(3).Str("").U16(0).U8(1).U64(5).End();
    frame.Record().End();  // nothing but its length: every field absent
    rig.Feed(frame.Build());
    const std::vector<std::string> entries = rig.services.AccountInfos();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].substr(0, 16), std::string("A001        \x03\x00\x02\x01", 16));
    // An absent id is padded like a short one, giving twelve blanks rather than zero bytes.
    EXPECT_EQ(entries[1].substr(0, 12), std::string(12, ' '));
    // Offset 24 follows the id (12), the three indexes (4) and the token (8). The value 9 comes
    // from the table's head, so it is present even for an empty record.
    EXPECT_EQ(entries[1].substr(24, 2), std::string("\x09\x00", 2));  // the table's login_index
}

}  // namespace session_replies_test
}  // namespace zor_test
