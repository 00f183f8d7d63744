// Customer login request and answer: fixed texts cut and padded, the two-level group read by
// index, printed in place, walked by the cursors and extracted one account at a time, and
// answers cut short.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/wire/cust_login_messages.h"
#include "tests/client/wire/golden_session_frames.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace cust_login_test {

using zor_test::Bytes;

using zor_test::IsExact;

std::string GoldenAnswer() {
    return zor_test::golden::GoldenFrame(zor_test::golden::kCustLoginRespTwoFundAccounts);
}

TEST(CustLoginTest, RequestTextsAreCutAndPaddedToTheirWidths) {
    VobMsgCustLoginReq_v8 m;
    const std::string id20 = "12345678901234567890";
    m.SetCustId(id20.data(), 20);
    m.SetFundAccountId("F123", 4);
    m.SetBranchId("BRANCH-0001-X", 13);
    m.SetOrderWay('1');
    m.SetOrderWayExt("1", 1);
    EXPECT_EQ(m.Size(), 158u);
    EXPECT_EQ(std::string(m.Data() + 36, 16), "1234567890123456");
    EXPECT_EQ(std::string(m.Data() + 52, 16), "F123" + std::string(12, ' '));
    EXPECT_EQ(std::string(m.Data() + 68, 10), "BRANCH-000");
    EXPECT_EQ(m.Data()[119], '1');
    EXPECT_EQ(std::string(m.Data() + 120, 32), "1" + std::string(31, ' '));
    EXPECT_EQ(m.GetCustId(), "1234567890123456");
    EXPECT_EQ(m.GetFundAccountId(), "F123");

    // A longer order way fills only order_way_ext; blanks read back as empty text.
    m.SetOrderWay(' ');
    m.SetOrderWayExt("ABCD", 4);
    m.SetCustId("", 0);
    EXPECT_EQ(std::string(m.Data() + 120, 32), "ABCD" + std::string(28, ' '));
    EXPECT_EQ(m.GetOrderWay(), ' ');
    EXPECT_EQ(m.GetCustId(), "");
    EXPECT_TRUE(IsExact(m));
}

TEST(CustLoginTest, AddingRecordsKeepsEveryLengthInStep) {
    VobMsgCustLoginResp_v8 m;
    m.AddFundAccountUnit();
    EXPECT_EQ(m.Size(), 392u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 53), 34u);
    m.AddAccountUnit(0);
    EXPECT_EQ(m.Size(), 412u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 392u);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 49), 1u);   // fund-account count
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 53), 54u);  // its record length
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 83), 1u);   // nested count
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 87), 20u);  // the account record's length
    EXPECT_EQ(m.GetAccountUnitCount(0), 1u);

    // A fund account added after the first goes behind its accounts; fields after the group
    // keep their values.
    m.SetRejectDesc("r", 1);
    m.AddFundAccountUnit();
    m.AddAccountUnit(1);
    m.AddAccountUnit(0);
    m.SetAccountId(0, 1, "second", 6);
    m.SetAccountId(1, 0, "third", 5);
    EXPECT_EQ(m.Size(), 412u + 1 + 34 + 20 + 20);
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 53), 74u);
    EXPECT_EQ(m.GetAccountId(0, 1), "second");
    EXPECT_EQ(m.GetAccountId(1, 0), "third");
    EXPECT_EQ(m.GetRejectDesc(), "r");
    EXPECT_TRUE(IsExact(m));
}

TEST(CustLoginTest, IndexedReadsOfTheTwoFundAccountAnswer) {
    const std::string bytes = GoldenAnswer();
    VobMsgCustLoginResp_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));

    // What the session layer collects for the FPGA account query: every account id in order.
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < m.GetFundAccountUnitCount(); ++i) {
        for (uint32_t j = 0; j < m.GetAccountUnitCount(i); ++j) {
            ids.emplace_back(m.GetAccountId(i, j));
        }
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"A000000001", "A000000002", "0100000003"}));
    EXPECT_EQ(m.GetAccountId(1, 1), "0100000003");

    // Out of range at either level reads defaults.
    EXPECT_EQ(m.GetAccountUnitCount(2), 0u);
    EXPECT_EQ(m.GetAccountId(0, 1), "");
    EXPECT_EQ(m.GetMarketId(0, 1), 0);
    EXPECT_EQ(m.GetAccountId(2, 0), "");
    EXPECT_EQ(m.GetFundAccountId(2), "");
    EXPECT_EQ(m.GetBranchId(UINT32_MAX), "");
    EXPECT_EQ(m.GetPartitionNo(1, UINT32_MAX), 0);
    EXPECT_STREQ(m.PrintFundAccountUnit(2), "");
    EXPECT_STREQ(m.PrintAccountUnit(0, 1), "");
    EXPECT_STREQ(m.PrintAccountUnit(1, 1),
                 "VobMsgCustLoginRespAccountUnit_v8: <account_id=0100000003|market_id=102|"
                 "account_role=3|partition_no=2|> ");
}

TEST(CustLoginTest, AccountsPrintInsideTheirFundAccountAndRunIntoUserInfo) {
    const std::string bytes = GoldenAnswer();
    VobMsgCustLoginResp_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgCustLoginResp_v8: <client_seq_id=7|transact_time=20240305093000123|"
                 "cust_id=C0001|permisson_error_code=0|"
                 "VobMsgCustLoginRespFundAccountUnit_v8: <fund_account_id=F0001|branch_id=B01|"
                 "VobMsgCustLoginRespAccountUnit_v8: <account_id=A000000001|market_id=101|"
                 "account_role=1|partition_no=1|> > "
                 "VobMsgCustLoginRespFundAccountUnit_v8: <fund_account_id=F0002|branch_id=B02|"
                 "VobMsgCustLoginRespAccountUnit_v8: <account_id=A000000002|market_id=101|"
                 "account_role=2|partition_no=1|> "
                 "VobMsgCustLoginRespAccountUnit_v8: <account_id=0100000003|market_id=102|"
                 "account_role=3|partition_no=2|> > "
                 "user_info=|extra_data=|yeb_info=|is_multi_partitions=1|multi_channel_result=0|"
                 "fund_account_id=F0001|cust_name=CUSTOMER ONE|reject_desc=|> ");
}

TEST(CustLoginTest, PermissonErrorCodeIsSigned) {
    VobMsgCustLoginResp_v8 m;
    m.SetPermissonErrorCode(static_cast<int8_t>(0xFF));
    EXPECT_EQ(static_cast<uint8_t>(m.Data()[48]), 0xFF);
    VobMsgCustLoginResp_v8 received(m.Data(), m.Size());
    EXPECT_EQ(received.GetPermissonErrorCode(), -1);
    EXPECT_NE(std::string(received.ToString()).find("|permisson_error_code=-1|"),
              std::string::npos);
}

// The cursor example: one fund account holding two accounts, all strings empty.
TEST(CustLoginTest, CursorWalksAccountPairsAndExtractsEachAsAMessage) {
    VobMsgCustLoginResp_v8 built;
    built.SetCustId("C9", 2);
    built.AddFundAccountUnit();
    built.SetFundAccountId(0, "F9", 2);
    built.AddAccountUnit(0);
    built.AddAccountUnit(0);
    built.SetAccountId(0, 0, "first", 5);
    built.SetAccountId(0, 1, "second", 6);
    built.SetMarketId(0, 1, 102);
    built.SetIsMultiPartitions(1);
    ASSERT_EQ(built.Size(), 432u);
    VobMsgCustLoginResp_v8 m(built.Data(), built.Size());

    EXPECT_EQ(m.CursorBegin(), 2u);
    const char* expected_ids[] = {"first", "second"};
    for (const char* id : expected_ids) {
        SCOPED_TRACE(id);
        std::string_view one = m.ExtractCurrentRecord();
        ASSERT_EQ(one.size(), 412u);
        EXPECT_EQ(m.LastExtractLength(), 412u);
        EXPECT_EQ(LoadBE<uint32_t>(one.data() + 12), 392u);
        EXPECT_EQ(LoadBE<uint32_t>(one.data() + 53), 54u);
        VobMsgCustLoginResp_v8 e(one.data(), static_cast<uint32_t>(one.size()));
        EXPECT_TRUE(IsExact(e));
        EXPECT_EQ(e.GetFundAccountUnitCount(), 1u);
        EXPECT_EQ(e.GetAccountUnitCount(0), 1u);
        EXPECT_EQ(e.GetAccountId(0, 0), id);
        EXPECT_EQ(e.GetFundAccountId(0), "F9");
        EXPECT_EQ(e.GetCustId(), "C9");
        EXPECT_EQ(e.GetIsMultiPartitions(), 1);
        EXPECT_TRUE(m.CursorNext());  // the second step moves past the last pair
    }
    EXPECT_EQ(m.ExtractCurrentRecord().size(), 0u);
    EXPECT_EQ(m.LastExtractLength(), 0u);
    EXPECT_FALSE(m.CursorNext());
    EXPECT_EQ(Bytes(m), Bytes(built));
}

TEST(CustLoginTest, CursorCrossesFundAccountsInWireOrder) {
    const std::string bytes = GoldenAnswer();
    VobMsgCustLoginResp_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    struct Pair {
        const char* fund;
        const char* account;
        uint16_t market;
    };
    const Pair pairs[] = {
        {"F0001", "A000000001", 101}, {"F0002", "A000000002", 101}, {"F0002", "0100000003", 102}};
    EXPECT_EQ(m.CursorBegin(), 1u);
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.account);
        std::string_view one = m.ExtractCurrentRecord();
        ASSERT_EQ(one.size(), 358u + 34 + 20);
        VobMsgCustLoginResp_v8 e(one.data(), static_cast<uint32_t>(one.size()));
        EXPECT_TRUE(IsExact(e));
        EXPECT_EQ(e.GetFundAccountId(0), p.fund);
        EXPECT_EQ(e.GetAccountId(0, 0), p.account);
        EXPECT_EQ(e.GetMarketId(0, 0), p.market);
        EXPECT_EQ(e.GetCustName(), "CUSTOMER ONE");
        EXPECT_TRUE(m.CursorNext());
    }
    EXPECT_FALSE(m.CursorNext());

    // No fund account at all: the extract is the whole message.
    VobMsgCustLoginResp_v8 empty;
    EXPECT_EQ(empty.CursorBegin(), 0u);
    EXPECT_EQ(empty.ExtractCurrentRecord().size(), 358u);
}

// An answer cut before permisson_error_code reads 0 there, as an accepted customer would:
// the presence query tells the two apart.
TEST(CustLoginTest, PresenceQueryTellsAMissingPermissonErrorCodeFromZero) {
    const std::string bytes = GoldenAnswer();
    struct Row {
        uint32_t body_length;  // rewritten; the frame keeps its bytes
        uint32_t held;         // bytes given to the wrapper
        bool present;
    };
    const Row rows[] = {
        {466, 486, true},  // whole
        {33, 486, true},   // the body ends right after the byte
        {32, 486, false},  // the body ends right before it
        {466, 48, false},  // only 48 bytes received
        {466, 49, true},  {466, 16, false}, {0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.body_length) + "/" + std::to_string(row.held));
        std::string copy = bytes;
        StoreBE<uint32_t>(copy.data() + 12, row.body_length);
        std::unique_ptr<char[]> held(new char[row.held]);
        std::memcpy(held.get(), copy.data(), row.held);
        VobMsgCustLoginResp_v8 m(row.held == 0 ? nullptr : held.get(), row.held);
        EXPECT_EQ(m.HasPermissonErrorCode(), row.present);
        EXPECT_EQ(m.GetPermissonErrorCode(), 0);
        if (!row.present) {
            EXPECT_EQ(m.GetFundAccountUnitCount(), 0u);
            EXPECT_EQ(m.GetAccountId(0, 0), "");
        }
    }
    EXPECT_TRUE(VobMsgCustLoginResp_v8().HasPermissonErrorCode());
}

TEST(CustLoginTest, NestedCountBeyondTheRecordsReadsDefaults) {
    // Fund account record 0 claims 3 accounts but holds one.
    VobMsgCustLoginResp_v8 built;
    built.AddFundAccountUnit();
    built.AddAccountUnit(0);
    built.SetAccountId(0, 0, "ONLY", 4);
    built.SetCustName("N", 1);
    std::string bytes = Bytes(built);
    StoreBE<uint32_t>(bytes.data() + 83, 3);
    VobMsgCustLoginResp_v8 m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetAccountUnitCount(0), 3u);
    EXPECT_EQ(m.GetAccountId(0, 0), "ONLY");
    EXPECT_EQ(m.GetAccountId(0, 1), "");
    EXPECT_EQ(m.GetAccountId(0, 2), "");
    EXPECT_EQ(m.GetCustName(), "N");  // still found after the group
    m.ToString();
    // What a reader that visits every record may trust.
    EXPECT_EQ(m.GetFundAccountUnitPresentCount(), 1u);
    EXPECT_EQ(m.GetAccountUnitPresentCount(0), 1u);
    EXPECT_EQ(m.GetAccountUnitPresentCount(1), 0u);

    // A fund-account count of four billion: what follows the record is read as records too,
    // but no more than the bytes can hold.
    StoreBE<uint32_t>(bytes.data() + 49, 0xFFFFFFFFu);
    VobMsgCustLoginResp_v8 claims(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(claims.GetFundAccountUnitCount(), 0xFFFFFFFFu);
    EXPECT_GE(claims.GetFundAccountUnitPresentCount(), 1u);
    EXPECT_LE(claims.GetFundAccountUnitPresentCount(), bytes.size() / 4);
}

}  // namespace cust_login_test
}  // namespace zor::vob
