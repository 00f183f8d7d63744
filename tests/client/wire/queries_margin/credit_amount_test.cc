// Credit amount query: the request without paging fields, and the result's 54-byte records:
// their place behind yeb_info, appends, records shorter or longer than the table, and indexes
// at the count.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/queries_margin/credit_amount_messages.h"
#include "tests/client/wire/queries_margin/margin_test_bytes.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace credit_amount_test {

using namespace zor_test;

using Request = VobMsgExtQueryCreditAmount_v8;
using Result = VobMsgExtQueryResultCreditAmount_v8;
using Amounts = VobCreditAmountArray_v8;

// A 10-byte client_feature_code: market_id at 100, body 102; a copy ending after branch_id
// reads market_id as 0.
TEST(CreditAmountTest, Request) {
    Request m;
    m.SetBranchId("B1", 2);
    m.SetMarketId(101);
    m.SetClientFeatureCode("0123456789", 10);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Frame(3000102, Spaces(44) + Zeros(8) + BE<uint32_t>(10) +
                                                    "0123456789" + Spaces(16) + Zeros(8) +
                                                    Padded("B1", 10) + BE<uint16_t>(101))));
    EXPECT_EQ(LoadBE<uint16_t>(m.Data() + 16 + 100), 101);
    Request cut(m.Data(), 16 + 100);
    EXPECT_EQ(cut.GetBranchId(), "B1");
    EXPECT_EQ(cut.GetMarketId(), 0);
}

std::string AmountsBytes(const std::string& branch, int64_t base) {
    std::string r = BE<uint32_t>(54) + Padded(branch, 10);
    for (int64_t v = 0; v < 5; ++v) r += BE<int64_t>(base + v);
    return r;
}

// An appended record at body 94 reads an empty branch and zeros; its branch_id setter writes
// body 98 to 107 only. With a 5-byte yeb_info the paging fields sit at 79 and 87, the count at
// 95 and the first record at 99.
TEST(CreditAmountTest, RecordsBehindYebInfo) {
    Result m;
    m.AddCreditAmountArray();
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 148u);
    EXPECT_EQ(Hex(std::string_view(m.Data() + 16 + 94, 54)),
              Hex(BE<uint32_t>(54) + Spaces(10) + Zeros(40)));
    EXPECT_EQ(Amounts::GetBranchId(m, 0), "");
    EXPECT_EQ(Amounts::GetSecurityRequiredAmount(m, 0), 0);
    const std::string before = Bytes(m);
    Amounts::SetBranchId(m, 0, "BRANCH-0001", 11);
    const std::string after = Bytes(m);
    for (size_t k = 0; k < after.size(); ++k) {
        if (after[k] != before[k]) {
            EXPECT_GE(k, 16u + 98);
            EXPECT_LE(k, 16u + 107);
        }
    }
    EXPECT_EQ(Amounts::GetBranchId(m, 0), "BRANCH-000");

    m.SetLastIndex(2);
    m.SetTotalNum(3);
    Amounts::SetFinancingSecurityAmount(m, 0, -1);
    Amounts::SetFinancingAmount(m, 0, 2);
    Amounts::SetSecurityAmount(m, 0, 3);
    Amounts::SetFinancingRequiredAmount(m, 0, 4);
    Amounts::SetSecurityRequiredAmount(m, 0, 5);
    m.SetYebInfo("yebin", 5);
    const char* body = m.Data() + 16;
    EXPECT_EQ(LoadBE<int64_t>(body + 79), 2);
    EXPECT_EQ(LoadBE<int64_t>(body + 87), 3);
    EXPECT_EQ(LoadBE<uint32_t>(body + 95), 1u);
    EXPECT_EQ(Hex(std::string_view(body + 99, 54)),
              Hex(BE<uint32_t>(54) + "BRANCH-000" + BE<int64_t>(-1) + BE<int64_t>(2) +
                  BE<int64_t>(3) + BE<int64_t>(4) + BE<int64_t>(5)));
    EXPECT_TRUE(IsExact(m));
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQueryResultCreditAmount_v8: <cust_id=|fund_account_id=|account_id=|"
                 "client_seq_id=0|query_result_code=0|user_info=|yeb_info=yebin|last_index=2|"
                 "total_num=3|VobCreditAmountArray_v8: <branch_id=BRANCH-000|"
                 "financing_security_amount=-1|financing_amount=2|security_amount=3|"
                 "financing_required_amount=4|security_required_amount=5|> > ");
}

// A record read by its own length word: 46 lacks the last amount, 60 carries six more bytes
// that are stepped over; index 3 of three reads defaults and prints nothing, leaving the print
// text handed out before.
TEST(CreditAmountTest, RecordLengths) {
    std::string r60 = AmountsBytes("B2", 20) + "extra!";
    StoreBE<uint32_t>(r60.data(), 60);
    const std::string bytes =
        Frame(3100102,
              PageBody(2, 3, {CutRecord(AmountsBytes("B1", 10), 46), r60, AmountsBytes("B3", 30)}));
    Result m(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(m.GetCreditAmountArrayPresentCount(), 3u);
    struct Want {
        const char* branch;
        int64_t financing_required, security_required;
    };
    const std::vector<Want> want = {{"B1", 13, 0}, {"B2", 23, 24}, {"B3", 33, 34}, {"", 0, 0}};
    for (uint32_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Amounts::GetBranchId(m, i), want[i].branch);
        EXPECT_EQ(Amounts::GetFinancingRequiredAmount(m, i), want[i].financing_required);
        EXPECT_EQ(Amounts::GetSecurityRequiredAmount(m, i), want[i].security_required);
    }
    const char* whole = m.ToString();
    const std::string text = whole;
    EXPECT_NE(text.find("<branch_id=B1|financing_security_amount=10|financing_amount=11|"
                        "security_amount=12|financing_required_amount=13|"
                        "security_required_amount=0|> "),
              std::string::npos);
    EXPECT_STREQ(Amounts::ToString(m, 3), "");
    EXPECT_EQ(std::string(whole), text);
}

}  // namespace credit_amount_test
}  // namespace zor::vob
