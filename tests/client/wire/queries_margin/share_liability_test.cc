// Share liability query: the request's account list between branch_id and its own fields, and
// the result's te_partition_no behind its group, found by walking the records; records cut
// short and damaged groups.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/queries_margin/share_liability_messages.h"
#include "tests/client/wire/queries_margin/margin_test_bytes.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace share_liability_test {

using namespace zor_test;

using Request = VobMsgExtQueryShareLiability_v8;
using Account = VobAccountIDArray_v8;
using Result = VobMsgExtQueryResultShareLiability_v8;
using Liability = VobShareLiabilityArray_v8;

// Body offsets of branch_id, the count word, market_id and return_num as strings and accounts
// move them; the values move along.
TEST(ShareLiabilityTest, RequestFieldsAroundTheAccountList) {
    // Steps add up: each change is applied to the same request, so the offsets of a row include
    // the effects of the rows above it. One account record takes 42 bytes, moving market_id from
    // 94 to 136, and the 5-byte string then moves it to 141. The list sits behind branch_id and
    // the count word, so adding an account leaves those two at 80 and 90, while the string moves
    // them as well.
    struct Step {
        const char* name;
        void (*change)(Request&);
        uint32_t branch_at, count_at, market_at, return_num_at, body;
    };
    const std::vector<Step> steps = {
        {"built", [](Request&) {}, 80, 90, 94, 112, 120},
        {"one account", [](Request& m) { m.AddAccountIDArray(); }, 80, 90, 136, 154, 162},
        {"5-byte client_feature_code", [](Request& m) { m.SetClientFeatureCode("FEAT5", 5); }, 85,
         95, 141, 159, 167},
    };
    // Filled once, before the steps, and never set again in the loop: the checks on the values
    // therefore prove that inserting bytes carried the old contents along.
    Request m;
    m.SetBranchId("B1", 2);
    m.SetMarketId(101);
    m.SetSecurityId("600000", 6);
    m.SetQueryIndex(4);
    m.SetReturnNum(100);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change(m);
        const char* body = m.Data() + 16;
        EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), s.body);
        EXPECT_EQ(std::string(body + s.branch_at, 10), Padded("B1", 10));
        EXPECT_EQ(LoadBE<uint32_t>(body + s.count_at), m.GetAccountIDArrayCount());
        EXPECT_EQ(LoadBE<uint16_t>(body + s.market_at), 101);
        EXPECT_EQ(LoadBE<int64_t>(body + s.return_num_at), 100);
        EXPECT_EQ(m.GetMarketId(), 101);
        EXPECT_EQ(m.GetSecurityId(), "600000");
        EXPECT_EQ(m.GetQueryIndex(), 4);
        EXPECT_EQ(m.GetReturnNum(), 100);
        EXPECT_TRUE(IsExact(m));
    }
    // The same string on a request without accounts: the body grows from 120 to 125 and the count
    // word, moved from 90 to 95, must still read 0.
    Request fresh;
    fresh.SetClientFeatureCode("FEAT5", 5);
    EXPECT_EQ(LoadBE<uint32_t>(fresh.Data() + 12), 125u);
    EXPECT_EQ(LoadBE<uint32_t>(fresh.Data() + 16 + 95), 0u);

    // The account's own branch_id and the request's are two fields.
    Account::SetBranchId(m, 0, "B9", 2);
    EXPECT_EQ(m.GetBranchId(), "B1");
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryShareLiability_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=0|client_feature_code=FEAT5|user_info=|password=|yeb_info=|"
                 "branch_id=B1|VobAccountIDArray_v8: <account_id=|fund_account_id=|branch_id=B9|> "
                 "market_id=101|security_id=600000|query_index=4|return_num=100|> ");
}

// Keeps the same values as LiabilityBytes and LiabilityText, so the three must be changed
// together. Neighbouring numbers differ, which makes a swapped or misplaced field show up, and
// init_qty and the security code tell the records apart.
void FillLiability(Result& m, uint32_t i) {
    const std::string code = "60000" + std::to_string(i);
    Liability::SetSecurityId(m, i, code.data(), 6);
    Liability::SetSecuritySymbol(m, i, "SAMPLE CO", 9);
    Liability::SetMarketId(m, i, 101);
    Liability::SetAccountId(m, i, "A1", 2);
    Liability::SetRealTimeQty(m, i, 250);
    Liability::SetMarketValue(m, i, 500);
    Liability::SetInitQty(m, i, 10 + i);
    Liability::SetTodayOpen(m, i, 11);
    Liability::SetTodayRepay(m, i, 12);
    Liability::SetTodayLeaves(m, i, 13);
    Liability::SetMarginRequired(m, i, 14);
    Liability::SetTempAdd(m, i, 15);
    Liability::SetTempSub(m, i, -16);
    Liability::SetPrivateAmountOccupied(m, i, 17);
    Liability::SetPublicAmountOccupied(m, i, 18);
    Liability::SetPrivateAmountFrozen(m, i, 19);
    Liability::SetPublicAmountFrozen(m, i, 20);
    Liability::SetTodayDesignateRepayQty(m, i, 21);
}

// The length word counts itself: 4 + 8 + 40 + 2 + 12 gives 66 bytes, and fourteen 8-byte numbers
// bring the record to 178. That puts today_open at 90 and today_repay at 98, which the cut at 100
// further down depends on.
std::string LiabilityBytes(uint32_t i) {
    std::string r = BE<uint32_t>(178) + Padded("60000" + std::to_string(i), 8) +
                    Padded("SAMPLE CO", 40) + BE<uint16_t>(101) + Padded("A1", 12) +
                    BE<int64_t>(250) + BE<int64_t>(500) + BE<int64_t>(10 + i);
    // Eleven fields from today_open to today_designate_repay_qty take 11 to 21 in wire order;
    // temp_sub, the sixth, is the negative one.
    for (int64_t v = 11; v <= 21; ++v) r += BE<int64_t>(v == 16 ? -16 : v);
    return r;
}

std::string LiabilityText(uint32_t i) {
    return "VobShareLiabilityArray_v8: <security_id=60000" + std::to_string(i) +
           "|security_symbol=SAMPLE CO|market_id=101|account_id=A1|real_time_qty=250|"
           "market_value=500|init_qty=" +
           std::to_string(10 + i) +
           "|today_open=11|today_repay=12|today_leaves=13|margin_required=14|temp_add=15|"
           "temp_sub=-16|private_amount_occupied=17|public_amount_occupied=18|"
           "private_amount_frozen=19|public_amount_frozen=20|today_designate_repay_qty=21|> ";
}

// A 3-byte yeb_info and two records: last_index at 77, the count at 93, the records at 97 and
// 275, te_partition_no at 453, body 454. The one-record view keeps te_partition_no.
TEST(ShareLiabilityTest, ResultWithPartitionBehindTheGroup) {
    Result m;
    m.SetLastIndex(1);
    m.SetTotalNum(2);
    // Set while the group is still empty, so both added records must push this byte back without
    // losing it; 255 is the largest value it can hold.
    m.SetTePartitionNo(255);
    m.AddShareLiabilityArray();
    m.AddShareLiabilityArray();
    FillLiability(m, 0);
    FillLiability(m, 1);
    // Comes after the records are filled, so three bytes are inserted in front of the whole group:
    // paging fields, count, both records and te_partition_no all move by 3.
    m.SetYebInfo("yeb", 3);
    const std::string head = Spaces(44) + Zeros(10) + Spaces(16) + BE<uint32_t>(3) + "yeb";
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Frame(3100108, head + BE<int64_t>(1) + BE<int64_t>(2) + BE<uint32_t>(2) +
                                     LiabilityBytes(0) + LiabilityBytes(1) + Unhex("ff"))));
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 16 + 275), 178u);
    // The cast matters: where plain char is signed, the byte ff would compare as -1 and not as
    // 255.
    EXPECT_EQ(static_cast<uint8_t>(m.Data()[16 + 453]), 255);
    EXPECT_EQ(m.GetTePartitionNo(), 255);
    EXPECT_TRUE(IsExact(m));
    const std::string text = m.ToString();
    EXPECT_EQ(text,
              "VobMsgExtQueryResultShareLiability_v8: <cust_id=|fund_account_id=|account_id=|"
              "client_seq_id=0|query_result_code=0|user_info=|yeb_info=yeb|last_index=1|"
              "total_num=2|" +
                  LiabilityText(0) + LiabilityText(1) + "te_partition_no=255|> ");

    const std::string bytes = Bytes(m);
    Result received(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(received.GetShareLiabilityArrayPresentCount(), 2u);
    // Starts the walk on the first record, and one NextRecord moves to the second, which is why
    // the view below is expected to hold LiabilityBytes(1).
    EXPECT_EQ(received.BeginRecords(), 2u);
    EXPECT_TRUE(received.NextRecord());
    // A complete message of its own: same head and paging fields, a count of 1, the current record
    // and the trailing byte, with a body of 454 - 178 = 276. The string_view owns no bytes, so it
    // is used here while received is still alive.
    std::string_view one = received.CurrentRecordMessage();
    EXPECT_EQ(Hex(one), Hex(Frame(3100108, head + BE<int64_t>(1) + BE<int64_t>(2) +
                                               BE<uint32_t>(1) + LiabilityBytes(1) + Unhex("ff"))));
    Result wrapped(one.data(), static_cast<uint32_t>(one.size()));
    EXPECT_EQ(wrapped.GetTePartitionNo(), 255);
    // The second record of the received page is index 0 in the one-record message.
    EXPECT_EQ(std::string(Liability::ToString(wrapped, 0)), LiabilityText(1));
}

// Records cut short read what their length word covers; a damaged group (a length word of 0,
// a count beyond the records) takes the rest of the body, so te_partition_no reads 0 rather
// than a byte from inside the group.
TEST(ShareLiabilityTest, ShortRecordsAndDamagedGroups) {
    // The numbered fields are what records 0 and 1 must read as, and present is how many records
    // the walk reaches, which can be lower than the count word says.
    struct Case {
        const char* name;
        std::string body;
        uint32_t present;
        int64_t today_open0, today_repay0;
        int64_t init_qty1;
        uint8_t te;
    };
    const std::string te = Unhex("07");
    std::string zero_length = LiabilityBytes(0);
    // Overwrites the length word alone; the other 174 bytes stay. With a length of 0 the walk
    // cannot step on, so the intact second record is out of reach too and present is 0.
    StoreBE<uint32_t>(zero_length.data(), 0);
    // At length 100 today_open, ending at 98, reads 11, while today_repay has two of its eight
    // bytes and reads 0. In the last case the count word at 90 claims three records: both real
    // ones still read, but only the te byte is left where a third length word would start, so
    // te_partition_no reads 0.
    const std::vector<Case> cases = {
        {"length 100", PageBody(1, 2, {CutRecord(LiabilityBytes(0), 100), LiabilityBytes(1)}, te),
         2, 11, 0, 11, 7},
        {"length 0", PageBody(1, 2, {zero_length, LiabilityBytes(1)}, te), 0, 0, 0, 0, 0},
        {"count beyond the records",
         PageBody(1, 2, {LiabilityBytes(0), LiabilityBytes(1)}, te).replace(90, 4, BE<uint32_t>(3)),
         2, 11, 12, 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Frame(3100108, c.body);
        Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(m.GetShareLiabilityArrayPresentCount(), c.present);
        EXPECT_EQ(Liability::GetTodayOpen(m, 0), c.today_open0);
        EXPECT_EQ(Liability::GetTodayRepay(m, 0), c.today_repay0);
        // today_designate_repay_qty is the record's last field, so it reads 21 only where the
        // record is whole; a today_repay of 0 marks the cases where it is not.
        EXPECT_EQ(Liability::GetTodayDesignateRepayQty(m, 0), c.today_repay0 == 0 ? 0 : 21);
        EXPECT_EQ(Liability::GetInitQty(m, 1), c.init_qty1);
        EXPECT_EQ(m.GetTePartitionNo(), c.te);
        EXPECT_EQ(Liability::GetSecurityId(m, 2), "");
        // Prints the same bodies so that the text form also walks the cut and damaged groups; the
        // text itself is not compared.
        m.ToString();
    }
}

}  // namespace share_liability_test
}  // namespace zor::vob
