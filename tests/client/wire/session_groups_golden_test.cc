// Anonymous sync, business rejection, customer login and FPGA table messages: default and
// built frames byte for byte, fields that move with earlier strings and records, and the
// golden gateway frames decoded and rebuilt.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/wire/anony_sync_messages.h"
#include "client/wire/biz_rejection_message.h"
#include "client/wire/cust_login_messages.h"
#include "client/wire/fpga_account_messages.h"
#include "client/wire/fpga_security_messages.h"
#include "tests/client/wire/golden_session_frames.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace session_groups_golden_test {

using zor_test::Bytes;
using zor_test::Hex;
using zor_test::IsExact;
using zor_test::Unhex;

// Hex of n spaces, and of n zero bytes.
std::string Sp(size_t n) {
    // Returns hex digits rather than raw bytes, so the result can be joined with the hex literals
    // below before Unhex turns the whole into a frame. Text fields of fixed width are padded with
    // spaces, which is why an unset one is a run of 20.
    std::string out;
    for (size_t i = 0; i < n; ++i) out += "20";
    return out;
}
// Two digits stand for one byte, so Zero(8) is 16 characters and fills one 8-byte number.
std::string Zero(size_t n) { return std::string(2 * n, '0'); }

// Prints received bytes as message class M. Returning std::string copies the text before the local
// message is destroyed.
template <class M>
std::string Text(std::string_view s) {
    M m(s.data(), static_cast<uint32_t>(s.size()));
    return m.ToString();
}

// One expected frame. build is a function so that each message is created inside the loop, under
// its own trace name, and hex may hold spaces between fields because Unhex drops them.
struct GoldenCase {
    const char* name;
    std::function<std::unique_ptr<ExternalMessageBase>()> build;
    std::string hex;
    const char* text;  // null: not compared (zero-filled records print raw bytes)
};

// Both fields are set because an appended record starts as zero bytes. A record here is one
// partition byte and a four-byte index with no length of its own, so the stated length grows from
// 16 to 21 and -1 appears as ffffffff.
std::unique_ptr<VobMsgAnonySync> SyncWithOneRecord() {
    auto m = std::make_unique<VobMsgAnonySync>();
    m->AddNoPartitionArray();
    m->SetPartition(0, 0);
    m->SetIndex(0, -1);
    return m;
}

// Each hex string spells the frame in wire order: 16 bytes ending with the length, then the
// fields, then four zero bytes that the length does not count. Strings of variable size are a
// four-byte length followed by their characters, so an empty one is 00000000. When a field
// changes, the hex, its stated length and the text have to change together.
std::vector<GoldenCase> GoldenCases() {
    // The four FPGA messages open with the same 52 bytes: cust_id and fund_account_id of 16 each,
    // account_id of 12, and the 8-byte client_seq_id.
    const std::string fpga_head = Sp(16) + Sp(16) + Sp(12) + Zero(8);
    return {
        {"anony sync default", [] { return std::make_unique<VobMsgAnonySync>(); },
         "0000001e 0000 0000 00000000 00000010 0000000000000000 00000000 00000000 00000000",
         "VobMsgAnonySync: <client_seq_id=0|yeb_info=|> "},
        {"anony sync with one record", [] { return SyncWithOneRecord(); },
         "0000001e 0000 0000 00000000 00000015 0000000000000000 00000001 00 ffffffff"
         " 00000000 00000000",
         "VobMsgAnonySync: <client_seq_id=0|VobNoPartitionArray: <partition=0|index=-1|> "
         "yeb_info=|> "},
        {"anony sync finish default", [] { return std::make_unique<VobMsgAnonySyncFinish>(); },
         "0000001f 0000 0000 00000000 00000012 0000 00000000 0000000000000000 00000000 00000000",
         "VobMsgAnonySyncFinish: <reason_code=0|reason_message=|client_seq_id=0|yeb_info=|> "},
        {"business rejection default", [] { return std::make_unique<VobMsgBizRejection_v8>(); },
         "007a1206 0008 0000 00000000 0000005c" + Zero(8) + Zero(8) + "00000000 0000" + Sp(50) +
             Sp(16) + "00000000 00000000",
         "VobMsgBizRejection_v8: <transact_time=0|client_seq_id=0|msg_type=0|"
         "reject_reason_code=0|business_reject_text=|user_info=|yeb_info=|> "},
        {"customer login request default", [] { return std::make_unique<VobMsgCustLoginReq_v8>(); },
         "007a120d 0008 0000 00000000 0000008a" + Zero(8) + Zero(8) + "00000000" + Sp(16) + Sp(16) +
             Sp(10) + Sp(12) + Sp(16) + "00000000 00000000 00000000 00 20" + Sp(32) +
             "00 00 00000000",
         "VobMsgCustLoginReq_v8: <time=0|client_seq_id=0|client_feature_code=|cust_id=|"
         "fund_account_id=|branch_id=|account_id=|user_info=|extra_data=|yeb_info=|"
         "password=|login_mode=0|order_way= |order_way_ext=|is_unify_login=0|"
         "order_partition=0|> "},
        {"customer login answer default", [] { return std::make_unique<VobMsgCustLoginResp_v8>(); },
         "007a120e 0008 0000 00000000 00000152" + Zero(16) + Sp(16) + "00 00000000" + Sp(16) +
             "00000000 00000000 00 00" + Sp(16) + Sp(255) + "00000000 00000000",
         "VobMsgCustLoginResp_v8: <client_seq_id=0|transact_time=0|cust_id=|"
         "permisson_error_code=0|user_info=|extra_data=|yeb_info=|is_multi_partitions=0|"
         "multi_channel_result=0|fund_account_id=|cust_name=|reject_desc=|> "},
        {"customer login answer with one fund account holding one account",
         [] {
             auto m = std::make_unique<VobMsgCustLoginResp_v8>();
             // Adds 54 bytes to the default frame, 338 + 54 = 392 or 0x188. The record length 0x36
             // counts its own four bytes: 4 + 26 + 4 for the inner count + 20 for the account. The
             // account's length 0x14 likewise is 4 + 16. Both records stay zero-filled, not
             // space-filled, because nothing is set in them.
             m->AddFundAccountUnit();
             // The index names the fund account that receives the new account, so that fund
             // account must have been added first.
             m->AddAccountUnit(0);
             return m;
         },
         "007a120e 0008 0000 00000000 00000188" + Zero(16) + Sp(16) + "00 00000001" + "00000036" +
             Zero(26) + "00000001" + "00000014" + Zero(16) + Sp(16) + "00000000 00000000 00 00" +
             Sp(16) + Sp(255) + "00000000 00000000",
         nullptr},
        {"FPGA account query default",
         [] { return std::make_unique<VobMsgFPGAAccountInfoQuery_v8>(); },
         "002dc6fd 0008 0000 00000000 00000057" + fpga_head + "00000000" + Sp(16) +
             "00000000 00000000 0000 00 00000000 00000000",
         "VobMsgFPGAAccountInfoQuery_v8: <cust_id=|fund_account_id=|account_id=|"
         "client_seq_id=0|client_feature_code=|user_info=|password=|yeb_info=|"
         "login_index=0|request_source=0|> "},
        {"FPGA account query with two ids",
         [] {
             // Each id record takes 16 bytes, its four-byte length and a 12-byte id, so two of
             // them raise the length from 87 to 119 (0x77). The ten-character id is padded with
             // two spaces and "AB" with ten, and the printed text shows neither padding.
             auto m = std::make_unique<VobMsgFPGAAccountInfoQuery_v8>();
             m->AddFPGAAcountIdArray();
             m->SetAccountId(0, "0123456789", 10);
             m->AddFPGAAcountIdArray();
             m->SetAccountId(1, "AB", 2);
             return m;
         },
         "002dc6fd 0008 0000 00000000 00000077" + fpga_head + "00000000" + Sp(16) +
             "00000000 00000000 0000 00 00000002" + "00000010 30313233343536373839 2020" +
             "00000010 4142" + Sp(10) + "00000000",
         "VobMsgFPGAAccountInfoQuery_v8: <cust_id=|fund_account_id=|account_id=|"
         "client_seq_id=0|client_feature_code=|user_info=|password=|yeb_info=|"
         "login_index=0|request_source=0|VobFPGAAcountIdArray_v8: <account_id=0123456789|> "
         "VobFPGAAcountIdArray_v8: <account_id=AB|> > "},
        {"FPGA account answer default",
         [] { return std::make_unique<VobMsgFPGAAccountInfoQueryResult_v8>(); },
         "002f4d9d 0008 0000 00000000 0000005c" + fpga_head + "0000" + Sp(16) +
             "00000000 00 0000 00000000 00 00000000 00000000 0000 00000000",
         "VobMsgFPGAAccountInfoQueryResult_v8: <cust_id=|fund_account_id=|account_id=|"
         "client_seq_id=0|query_result_code=0|user_info=|yeb_info=|is_fpga_mode=0|"
         "login_index=0|request_source=0|client_feature_code=|fpga_ip=|fpga_port=0|> "},
        {"FPGA account answer with a record holding an 8-character ip",
         [] {
             auto m = std::make_unique<VobMsgFPGAAccountInfoQueryResult_v8>();
             m->SetIsFpgaMode(1);
             m->AddFPGAAccountInfoArray();
             m->SetSecAccountId(0, "A000000001", 10);
             m->SetMarketId(0, 101);
             m->SetSecAccountIdx(0, 300);
             m->SetFundAccountIdx(0, 2);
             m->SetCustIdx(0, 7);
             m->SetFpgaIp(0, "10.0.0.8", 8);
             m->SetFpgaPort(0, 9001);
             m->SetFpgaTag(0, 1);
             m->SetToken(0, 5);
             return m;
         },
         "002f4d9d 0008 0000 00000000 0000008b" + fpga_head + "0000" + Sp(16) +
             "00000000 01 0000 00000001" + "0000002f 41303030303030303031 2020" +
             "0065 012c 0002 0007 00000008 31302e302e302e38 2329 01 0000000000000005" +
             "00 00000000 00000000 0000 00000000",
         "VobMsgFPGAAccountInfoQueryResult_v8: <cust_id=|fund_account_id=|account_id=|"
         "client_seq_id=0|query_result_code=0|user_info=|yeb_info=|is_fpga_mode=1|"
         "login_index=0|VobFPGAAccountInfoArray_v8: <sec_account_id=A000000001|market_id=101|"
         "sec_account_idx=300|fund_account_idx=2|cust_idx=7|fpga_ip=10.0.0.8|fpga_port=9001|"
         "fpga_tag=1|token=******|> request_source=0|client_feature_code=|fpga_ip=|"
         "fpga_port=0|> "},
        {"FPGA security query default",
         [] { return std::make_unique<VobMsgFPGASecurityInfoQuery_v8>(); },
         "002dc6fc 0008 0000 00000000 00000051" + fpga_head + "00000000" + Sp(16) +
             "00000000 00000000 00 00000000",
         "VobMsgFPGASecurityInfoQuery_v8: <cust_id=|fund_account_id=|account_id=|"
         "client_seq_id=0|client_feature_code=|user_info=|password=|yeb_info=|"
         "request_source=0|> "},
        {"FPGA security answer default",
         [] { return std::make_unique<VobMsgFPGASecurityInfoQueryResult_v8>(); },
         "002f4d9c 0008 0000 00000000 0000004f" + fpga_head + "0000" + Sp(16) +
             "00000000 00000000 00 00000000",
         "VobMsgFPGASecurityInfoQueryResult_v8: <cust_id=|fund_account_id=|account_id=|"
         "client_seq_id=0|query_result_code=0|user_info=|yeb_info=|request_source=0|> "},
        {"FPGA security answer with two records",
         [] {
             // Records here have a fixed size of 14 bytes: length, an 8-byte id and a two-byte
             // index. Two of them raise the message length from 79 to 107 (0x6b), and
             // request_source moves 28 bytes further on.
             auto m = std::make_unique<VobMsgFPGASecurityInfoQueryResult_v8>();
             m->AddFPGASecurityInfoArray();
             m->SetSecuritId(0, "600000", 6);
             m->SetSecuritIdx(0, 1);
             m->AddFPGASecurityInfoArray();
             m->SetSecuritId(1, "000001", 6);
             m->SetSecuritIdx(1, 2);
             return m;
         },
         "002f4d9c 0008 0000 00000000 0000006b" + fpga_head + "0000" + Sp(16) +
             "00000000 00000002 0000000e 363030303030 2020 0001"
             " 0000000e 303030303031 2020 0002 00 00000000",
         "VobMsgFPGASecurityInfoQueryResult_v8: <cust_id=|fund_account_id=|account_id=|"
         "client_seq_id=0|query_result_code=0|user_info=|yeb_info=|"
         "VobFPGASecurityInfoArray_v8: <securit_id=600000|securit_idx=1|> "
         "VobFPGASecurityInfoArray_v8: <securit_id=000001|securit_idx=2|> request_source=0|> "},
    };
}

// Compares each built message with its table row as bytes first and as text second. Hex is
// compared instead of raw strings so that a failure prints readable digits.
TEST(SessionGroupsGoldenTest, BuiltFramesMatchTheFieldTables) {
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ExternalMessageBase> m = c.build();
        std::string expected = Unhex(c.hex);
        EXPECT_EQ(Hex(Bytes(*m)), Hex(expected));
        // Ties the length field to the real size, independently of the hex table: 16 bytes up to
        // the end of the field and the last four are not counted.
        EXPECT_EQ(LoadBE<uint32_t>(m->Data() + 12) + 20, m->Size());
        if (c.text != nullptr) {
            EXPECT_STREQ(m->ToString(), c.text);
            // The same bytes, received, print the same.
            std::unique_ptr<ExternalMessageBase> copy(m->Clone());
            EXPECT_STREQ(copy->ToString(), c.text);
        }
    }
}

// Every byte of a string or record moves the later fields: checked at their message offsets
// in the built bytes and through the getters of the same bytes received.
TEST(SessionGroupsGoldenTest, LaterFieldsMoveWithEarlierStringsAndRecords) {
    // A message with some variable parts filled, and the places where fixed offsets would go
    // wrong. Offsets count from the start of the frame, not of the body, so the first body field
    // is at 16.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ExternalMessageBase>()> build;
        // Does not include the 20 bytes outside the count, so the frame size is this plus 20.
        uint32_t body_length;
        std::vector<std::pair<uint32_t, std::string>> at;  // offset, hex expected there
        // Receives the built message's own buffer, which stays alive until the end of the loop
        // pass.
        std::function<void(const char* data, uint32_t size)> read;
    };
    const std::vector<Case> cases = {
        {"3-byte client_feature_code in the login request",
         [] {
             // Three characters raise the length from 138 to 141. The code's length stays at 32,
             // cust_id moves from 36 to 39, and order_partition, the last counted byte, ends up at
             // 16 + 141 - 1 = 156.
             auto m = std::make_unique<VobMsgCustLoginReq_v8>();
             m->SetClientFeatureCode("abc", 3);
             m->SetCustId("C1", 2);
             m->SetOrderPartition(9);
             return m;
         },
         141,
         {{32, "00000003 616263"}, {39, "4331" + Sp(14)}, {156, "09 00000000"}},
         [](const char* d, uint32_t n) {
             VobMsgCustLoginReq_v8 m(d, n);
             EXPECT_EQ(m.GetClientFeatureCode(), "abc");
             EXPECT_EQ(m.GetCustId(), "C1");
             EXPECT_EQ(m.GetOrderPartition(), 9);
         }},
        {"5-byte reason_message in the sync finish",
         [] {
             // Two strings grow the default 18 bytes by 5 and 1 to 24. The reason text starts at
             // 22 after the code and its length, so client_seq_id sits at 27 and yeb_info at 35.
             auto m = std::make_unique<VobMsgAnonySyncFinish>();
             m->SetReasonCode(3);
             m->SetReasonMessage("abcde", 5);
             m->SetClientSeqId(0x0102030405060708);
             m->SetYebInfo("y", 1);
             return m;
         },
         24,
         {{16, "0003 00000005 6162636465"}, {27, "0102030405060708"}, {35, "00000001 79"}},
         [](const char* d, uint32_t n) {
             VobMsgAnonySyncFinish m(d, n);
             EXPECT_EQ(m.GetReasonCode(), 3);
             EXPECT_EQ(m.GetReasonMessage(), "abcde");
             EXPECT_EQ(m.GetClientSeqId(), 0x0102030405060708);
             EXPECT_EQ(m.GetYebInfo(), "y");
         }},
        {"two partition records in the sync",
         [] {
             // The count is at 24 and the records follow at 28 without lengths of their own. Two
             // records of 5 bytes put yeb_info at 38, and the length is 16 + 10 + 2 = 28.
             auto m = std::make_unique<VobMsgAnonySync>();
             m->AddNoPartitionArray();
             m->AddNoPartitionArray();
             m->SetPartition(0, 1);
             m->SetIndex(0, 10);
             m->SetPartition(1, 2);
             m->SetIndex(1, -1);
             // Set after the records, so the setter has to find the field behind them.
             m->SetYebInfo("yb", 2);
             return m;
         },
         28,
         {{24, "00000002 01 0000000a 02 ffffffff"}, {38, "00000002 7962"}},
         [](const char* d, uint32_t n) {
             VobMsgAnonySync m(d, n);
             EXPECT_EQ(m.GetNoPartitionArrayCount(), 2u);
             EXPECT_EQ(m.GetPartition(1), 2);
             EXPECT_EQ(m.GetIndex(1), -1);
             EXPECT_EQ(m.GetYebInfo(), "yb");
         }},
        {"yeb_info and a record ahead of the FPGA answer's tail",
         [] {
             // The two yeb_info characters move is_fpga_mode from 90 to 92 and the first record to
             // 99. That record is 39 + 7 = 46 bytes (0x2e), which puts the tail at 145.
             auto m = std::make_unique<VobMsgFPGAAccountInfoQueryResult_v8>();
             m->SetYebInfo("ab", 2);
             m->SetIsFpgaMode(1);
             m->AddFPGAAccountInfoArray();
             m->SetFpgaIp(0, "1.2.3.4", 7);
             // Without an index the setter writes the message's own fpga_ip, a different field
             // from the record's. Giving them different values shows a mix-up of the two
             // overloads.
             m->SetFpgaIp("5.6.7.8", 7);
             m->SetFpgaPort(8080);
             return m;
         },
         92 + 2 + 39 + 7 + 7,
         {{92, "01"}, {99, "0000002e"}, {145, "00 00000000 00000007 352e362e372e38 1f90"}},
         [](const char* d, uint32_t n) {
             VobMsgFPGAAccountInfoQueryResult_v8 m(d, n);
             EXPECT_EQ(m.GetIsFpgaMode(), 1);
             EXPECT_EQ(m.GetFpgaIp(0), "1.2.3.4");
             EXPECT_EQ(m.GetFpgaIp(), "5.6.7.8");
             EXPECT_EQ(m.GetFpgaPort(), 8080);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ExternalMessageBase> m = c.build();
        EXPECT_EQ(LoadBE<uint32_t>(m->Data() + 12), c.body_length);
        EXPECT_EQ(m->Size(), c.body_length + 20);
        for (const auto& [offset, hex] : c.at) {
            std::string want = Unhex(hex);
            // Must stop the test here: the view built on the next line would otherwise read past
            // the end of the frame.
            ASSERT_LE(offset + want.size(), m->Size());
            EXPECT_EQ(Hex(std::string_view(m->Data() + offset, want.size())), Hex(want))
                << "at offset " << offset;
        }
        // Getters run on a message made from the received bytes, so they have to work out the
        // positions from the lengths and counts in the data, not from anything the builder
        // remembered.
        c.read(m->Data(), m->Size());
    }
}

// ---- The golden gateway frames -------------------------------------------------------------

TEST(SessionGroupsGoldenTest, CustomerLoginAnswerFixtureDecodesAndRebuilds) {
    const std::string bytes =
        zor_test::golden::GoldenFrame(zor_test::golden::kCustLoginRespTwoFundAccounts);
    // The default frame is 358 bytes; a fund account with one account adds 54 and one with two
    // adds 74, which gives 486.
    ASSERT_EQ(bytes.size(), 486u);
    VobMsgCustLoginResp_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_TRUE(IsExact(m));
    EXPECT_EQ(m.MsgType(), 8000014u);
    EXPECT_EQ(m.GetClientSeqId(), 7);
    EXPECT_EQ(m.GetTransactTime(), 20240305093000123);
    EXPECT_EQ(m.GetCustId(), "C0001");
    // Presence is asked separately from the value, since a code of 0 is also what an unset field
    // holds.
    EXPECT_TRUE(m.HasPermissonErrorCode());
    EXPECT_EQ(m.GetPermissonErrorCode(), 0);
    EXPECT_EQ(m.GetIsMultiPartitions(), 1);
    // Without an index this is the message's own fund account id; with one, below, it is the id
    // inside that fund account record.
    EXPECT_EQ(m.GetFundAccountId(), "F0001");
    EXPECT_EQ(m.GetCustName(), "CUSTOMER ONE");
    // Stops the test if the count is wrong, because the indexed getters after it assume two fund
    // accounts.
    ASSERT_EQ(m.GetFundAccountUnitCount(), 2u);
    EXPECT_EQ(m.GetFundAccountId(1), "F0002");
    EXPECT_EQ(m.GetBranchId(1), "B02");
    EXPECT_EQ(m.GetAccountUnitCount(0), 1u);
    EXPECT_EQ(m.GetAccountUnitCount(1), 2u);
    // The first index picks the fund account and the second the account within it. Reaching this
    // one means stepping over the first fund account and then over one account of the second.
    EXPECT_EQ(m.GetAccountId(1, 1), "0100000003");
    EXPECT_EQ(m.GetMarketId(1, 1), 102);
    EXPECT_EQ(m.GetAccountRole(1, 1), 3);
    EXPECT_EQ(m.GetPartitionNo(1, 1), 2);

    VobMsgCustLoginResp_v8 built;
    built.SetClientSeqId(7);
    built.SetTransactTime(20240305093000123);
    built.SetCustId("C0001", 5);
    built.SetPermissonErrorCode(0);
    struct Account {
        const char* id;
        uint16_t market;
        uint8_t role;
        uint8_t partition;
    };
    // Mirrors the nesting on the wire: a fund account with its own list of accounts, one in the
    // first and two in the second.
    const std::vector<std::pair<const char*, std::vector<Account>>> funds = {
        {"F0001", {{"A000000001", 101, 1, 1}}},
        {"F0002", {{"A000000002", 101, 2, 1}, {"0100000003", 102, 3, 2}}},
    };
    // Accounts are added while their fund account is still the last one, so an inner record is
    // appended before the next outer record exists. The two outer records end up 54 and 74 bytes
    // long.
    for (uint32_t i = 0; i < funds.size(); ++i) {
        built.AddFundAccountUnit();
        built.SetFundAccountId(i, funds[i].first, 5);
        built.SetBranchId(i, i == 0 ? "B01" : "B02", 3);
        for (uint32_t j = 0; j < funds[i].second.size(); ++j) {
            const Account& a = funds[i].second[j];
            built.AddAccountUnit(i);
            built.SetAccountId(i, j, a.id, 10);
            built.SetMarketId(i, j, a.market);
            built.SetAccountRole(i, j, a.role);
            built.SetPartitionNo(i, j, a.partition);
        }
    }
    // These fields lie behind the fund accounts, so the 128 bytes of records have already moved
    // them: is_multi_partitions is at 77 in a default message and at 205 here.
    built.SetIsMultiPartitions(1);
    built.SetFundAccountId("F0001", 5);
    built.SetCustName("CUSTOMER ONE", 12);
    EXPECT_EQ(Hex(Bytes(built)), Hex(bytes));
}

// Covers two records of different length, 47 bytes with an ip and 39 without, so the frame is 112
// + 47 + 39 = 198 bytes.
TEST(SessionGroupsGoldenTest, FPGAAccountAnswerFixtureDecodesAndRebuilds) {
    const std::string bytes = zor_test::golden::GoldenFrame(zor_test::golden::kFPGAAccountAnswer);
    ASSERT_EQ(bytes.size(), 198u);
    VobMsgFPGAAccountInfoQueryResult_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_TRUE(IsExact(m));
    EXPECT_EQ(m.GetIsFpgaMode(), 1);
    EXPECT_EQ(m.GetLoginIndex(), 3);
    ASSERT_EQ(m.GetFPGAAccountInfoArrayCount(), 2u);
    // With an empty yeb_info the first record starts at 97, and its first four bytes are its
    // length, those four included.
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 97), 47u);
    EXPECT_EQ(m.GetSecAccountId(0), "A000000001");
    EXPECT_EQ(m.GetSecAccountIdx(0), 300);
    EXPECT_EQ(m.GetFundAccountIdx(0), 2);
    EXPECT_EQ(m.GetCustIdx(0), 7);
    EXPECT_EQ(m.GetFpgaIp(0), "10.0.0.8");
    EXPECT_EQ(m.GetFpgaPort(0), 9001);
    EXPECT_EQ(m.GetFpgaTag(0), 1);
    EXPECT_EQ(m.GetToken(0), 0x0102030405060708u);
    EXPECT_EQ(m.GetSecAccountId(1), "A000000002");
    // An empty ip inside a record still has its four-byte length, and the token behind it must be
    // read 8 bytes nearer to the record's start than in record 0.
    EXPECT_EQ(m.GetFpgaIp(1), "");
    EXPECT_EQ(m.GetFpgaTag(1), 0);
    EXPECT_EQ(m.GetToken(1), 0x1112131415161718u);
    EXPECT_EQ(m.GetFpgaIp(), "");
    EXPECT_EQ(m.GetFpgaPort(), 0);

    VobMsgFPGAAccountInfoQueryResult_v8 built;
    built.SetCustId("C0001", 5);
    built.SetFundAccountId("F0001", 5);
    built.SetClientSeqId(8);
    built.SetIsFpgaMode(1);
    built.SetLoginIndex(3);
    for (uint32_t i = 0; i < 2; ++i) {
        built.AddFPGAAccountInfoArray();
        built.SetSecAccountId(i, i == 0 ? "A000000001" : "A000000002", 10);
        built.SetMarketId(i, 101);
        // Gives 300 and 301. The sum is a 32-bit value, so it is narrowed explicitly to the
        // field's type.
        built.SetSecAccountIdx(i, static_cast<uint16_t>(300 + i));
        built.SetFundAccountIdx(i, 2);
        built.SetCustIdx(i, 7);
        built.SetToken(i, i == 0 ? 0x0102030405060708u : 0x1112131415161718u);
    }
    // The ip of record 0 is filled in last on purpose of order: the record grows from 39 to 47
    // bytes, so its port, tag and already stored token move by 8, and record 1 moves from 136 to
    // 144. Setting it inside the loop would not cover that shift.
    built.SetFpgaIp(0, "10.0.0.8", 8);
    built.SetFpgaPort(0, 9001);
    built.SetFpgaTag(0, 1);
    EXPECT_EQ(Hex(Bytes(built)), Hex(bytes));
}

TEST(SessionGroupsGoldenTest, FPGASecurityAnswerFixtureDecodesAndRebuilds) {
    const std::string bytes = zor_test::golden::GoldenFrame(zor_test::golden::kFPGASecurityAnswer);
    // 99 bytes for an answer without records, plus two of 14.
    ASSERT_EQ(bytes.size(), 127u);
    VobMsgFPGASecurityInfoQueryResult_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_TRUE(IsExact(m));
    EXPECT_EQ(m.GetCustId(), "C0001");
    EXPECT_EQ(m.GetClientSeqId(), 9);
    ASSERT_EQ(m.GetFPGASecurityInfoArrayCount(), 2u);
    EXPECT_EQ(m.GetSecuritId(0), "600000");
    EXPECT_EQ(m.GetSecuritIdx(0), 1);
    EXPECT_EQ(m.GetSecuritId(1), "000001");
    EXPECT_EQ(m.GetSecuritIdx(1), 2);

    // Fields that are not set here keep their defaults, spaces for fixed text and zero for
    // numbers, and the stored frame has to hold the same.
    VobMsgFPGASecurityInfoQueryResult_v8 built;
    built.SetCustId("C0001", 5);
    built.SetClientSeqId(9);
    for (uint32_t i = 0; i < 2; ++i) {
        built.AddFPGASecurityInfoArray();
        // Six characters go into an 8-byte field, so two spaces of padding are part of the
        // comparison.
        built.SetSecuritId(i, i == 0 ? "600000" : "000001", 6);
        built.SetSecuritIdx(i, static_cast<uint16_t>(i + 1));
    }
    EXPECT_EQ(Hex(Bytes(built)), Hex(bytes));
}

TEST(SessionGroupsGoldenTest, BusinessRejectionFixtureDecodesAndRebuilds) {
    const std::string bytes =
        zor_test::golden::GoldenFrame(zor_test::golden::kBizRejectionOfCustLogin);
    // The same size as the default message: the reject text has a fixed width of 50, so its 15
    // characters replace spaces and move nothing.
    ASSERT_EQ(bytes.size(), 112u);
    VobMsgBizRejection_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_TRUE(IsExact(m));
    // MsgType is the type of this frame, while GetMsgType is a body field naming the rejected
    // message, here the customer login request (8000013 is 0x7a120d).
    EXPECT_EQ(m.MsgType(), 8000006u);
    EXPECT_EQ(m.GetMsgType(), 8000013u);
    EXPECT_EQ(m.GetTransactTime(), 20240305093000456);
    EXPECT_EQ(m.GetClientSeqId(), 42);
    EXPECT_EQ(m.GetRejectReasonCode(), 56);
    EXPECT_EQ(m.GetBusinessRejectText(), "customer locked");
    EXPECT_STREQ(m.ToString(),
                 "VobMsgBizRejection_v8: <transact_time=20240305093000456|client_seq_id=42|"
                 "msg_type=8000013|reject_reason_code=56|business_reject_text=customer locked|"
                 "user_info=|yeb_info=|> ");

    VobMsgBizRejection_v8 built;
    built.SetTransactTime(20240305093000456);
    built.SetClientSeqId(42);
    built.SetMsgType(8000013);
    built.SetRejectReasonCode(56);
    built.SetBusinessRejectText("customer locked", 15);
    EXPECT_EQ(Hex(Bytes(built)), Hex(bytes));
}

TEST(SessionGroupsGoldenTest, AnonySyncFinishFixtureDecodesAndRebuilds) {
    const std::string bytes = zor_test::golden::GoldenFrame(zor_test::golden::kAnonySyncFinish);
    // 38 bytes for the default message plus the nine characters of the reason text.
    ASSERT_EQ(bytes.size(), 47u);
    EXPECT_EQ(Text<VobMsgAnonySyncFinish>(bytes),
              "VobMsgAnonySyncFinish: <reason_code=0|reason_message=sync done|client_seq_id=0|"
              "yeb_info=|> ");
    // Only the text is set; the reason code, client_seq_id and yeb_info of the stored frame are at
    // their defaults.
    VobMsgAnonySyncFinish built;
    built.SetReasonMessage("sync done", 9);
    EXPECT_EQ(Hex(Bytes(built)), Hex(bytes));
}

}  // namespace session_groups_golden_test
}  // namespace zor::vob
