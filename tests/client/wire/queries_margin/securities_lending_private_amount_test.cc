// Securities-lending private amount query: the request's paging fields behind its strings and
// across pages, and the result's 95-byte records with their one-byte flag at an odd place.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/wire/queries_margin/securities_lending_private_amount_messages.h"
#include "client/wire/query_paging.h"
#include "tests/client/wire/queries_margin/margin_test_bytes.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor::vob {
namespace securities_lending_private_amount_test {

using namespace zor_test;

using Request = VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8;
using Result = VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8;
using Quota = VobSecurityPrivateAmountArray_v8;

// A 6-byte client_feature_code: query_index at 106, body 122.
TEST(SecuritiesLendingPrivateAmountTest, Request) {
    Request m;
    m.SetBranchId("B1", 2);
    m.SetMarketId(102);
    m.SetSecurityId("000001", 6);
    m.SetReturnNum(150);
    // Set last on purpose: branch_id to return_num are already written when the six bytes go in,
    // so the setter has to push them back. Query_index sits at 100 with an empty string and at 106
    // here.
    m.SetClientFeatureCode("FEAT06", 6);
    EXPECT_EQ(Hex(Bytes(m)),
              Hex(Frame(3000129, Spaces(44) + Zeros(8) + BE<uint32_t>(6) + "FEAT06" + Spaces(16) +
                                     Zeros(8) + Padded("B1", 10) + BE<uint16_t>(102) +
                                     Padded("000001", 8) + BE<int64_t>(0) + BE<int64_t>(150))));
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 122u);
    // Written after the string has grown, so the setter must follow the shifted offset. The 16 in
    // the check below is the frame header in front of the body, and a negative value shows that
    // all eight bytes are stored signed.
    m.SetQueryIndex(-7);
    EXPECT_EQ(LoadBE<int64_t>(m.Data() + 16 + 106), -7);
    EXPECT_STREQ(m.ToString(),
                 "VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8: <cust_id=|"
                 "fund_account_id=|account_id=|client_seq_id=0|client_feature_code=FEAT06|"
                 "user_info=|password=|yeb_info=|branch_id=B1|market_id=102|"
                 "security_id=000001|query_index=-7|return_num=150|> ");
}

// The kept request across the pages of two queries: 250 records in pages of 100 with no limit,
// and a limit of 150 met by the second page.
TEST(SecuritiesLendingPrivateAmountTest, PagingOnTheKeptRequest) {
    using O = QueryPageOutcome;
    // One received page and what the call must make of it. Pages of one query run in order on the
    // same request, so each row starts from the state the row before left behind.
    struct Page {
        int64_t last_index, total_num;
        uint32_t records;
        O outcome;
        // On an ending outcome these repeat the previous row's values, because only kNextPage
        // rewrites the request. The first query ends with last_index 249 of 250 and still holds
        // 200, the index it last asked for.
        int64_t query_index, return_num;  // of the kept request afterwards
    };
    struct Query {
        // The limit the caller asked for; 0 means none and stays 0 on every page. With 150, the
        // first page's 100 records leave 50, and the second page's 50 records use that up although
        // the total is 400.
        int64_t return_num;
        std::vector<Page> pages;
    };
    const std::vector<Query> queries = {
        {0,
         {{99, 250, 100, O::kNextPage, 100, 0},
          {199, 250, 100, O::kNextPage, 200, 0},
          {249, 250, 50, O::kComplete, 200, 0}}},
        {150, {{99, 400, 100, O::kNextPage, 100, 50}, {149, 400, 50, O::kReturnNumMet, 100, 50}}},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.return_num);
        Request sent;
        sent.SetReturnNum(q.return_num);
        // The copy must own its bytes: PrepareNextPage rewrites kept, and the check after the loop
        // expects the request as sent to hold query_index 0 still.
        Request kept(sent);
        for (const Page& p : q.pages) {
            SCOPED_TRACE(p.last_index);
            EXPECT_EQ(PrepareNextPage(kept, p.last_index, p.total_num, p.records), p.outcome);
            EXPECT_EQ(kept.GetQueryIndex(), p.query_index);
            EXPECT_EQ(kept.GetReturnNum(), p.return_num);
        }
        EXPECT_EQ(sent.GetQueryIndex(), 0);
    }
}

// Builds the expected record independently of the setters. The length word counts itself: 4 + 2 +
// 8 + 3 * 8 + 1 + 6 * 8 + 8 = 95, which puts the flag at 38 and the last field at 87 within the
// record. Keep i to one digit, since FillQuota passes exactly six characters of the code.
std::string QuotaBytes(uint32_t i) {
    std::string r = BE<uint32_t>(95) + BE<uint16_t>(101) + Padded("60000" + std::to_string(i), 8) +
                    BE<int64_t>(1) + BE<int64_t>(2) + BE<int64_t>(3) + Unhex("02");
    for (int64_t v = 4; v <= 9; ++v) r += BE<int64_t>(v);
    // i is widened first because -10 - i would be computed in uint32_t: for i = 0 that gives
    // 4294967286 instead of -10.
    return r + BE<int64_t>(-10 - int64_t{i});
}

// Must write the same values as QuotaBytes, field for field; a change in one needs the same change
// in the other. The record has to be added before it is filled.
void FillQuota(Result& m, uint32_t i) {
    const std::string code = "60000" + std::to_string(i);
    Quota::SetMarketId(m, i, 101);
    Quota::SetSecurityId(m, i, code.data(), 6);
    Quota::SetPrivateAmount(m, i, 1);
    Quota::SetPrivateAmountOccupied(m, i, 2);
    Quota::SetPublicAmountOccupied(m, i, 3);
    Quota::SetFirstUsePrivateAmount(m, i, 2);
    Quota::SetRefEndQty(m, i, 4);
    Quota::SetTodayRepayQty(m, i, 5);
    Quota::SetPrivateAvailable(m, i, 6);
    Quota::SetPublicAvailable(m, i, 7);
    Quota::SetTodayRepayTotalQty(m, i, 8);
    Quota::SetRepayQtyTransferAvailable(m, i, 9);
    Quota::SetTransferAvailableQuota(m, i, -10 - int64_t{i});
}

// Two records: body 284, the second record at 189 with its flag at 227 and its last field at
// 276; the flag prints as a digit.
TEST(SecuritiesLendingPrivateAmountTest, Records) {
    Result m;
    m.AddSecurityPrivateAmountArray();
    m.AddSecurityPrivateAmountArray();
    FillQuota(m, 0);
    FillQuota(m, 1);
    EXPECT_EQ(Hex(Bytes(m)), Hex(Frame(3100129, PageBody(0, 0, {QuotaBytes(0), QuotaBytes(1)}))));
    const char* body = m.Data() + 16;
    EXPECT_EQ(LoadBE<uint32_t>(m.Data() + 12), 284u);
    // The page head takes 94 bytes with an empty yeb_info, so the second record starts at 94 + 95
    // = 189.
    EXPECT_EQ(LoadBE<uint32_t>(body + 189), 95u);
    EXPECT_EQ(static_cast<uint8_t>(body[227]), 2);
    EXPECT_EQ(LoadBE<int64_t>(body + 276), -11);
    EXPECT_STREQ(Quota::ToString(m, 1),
                 "VobSecurityPrivateAmountArray_v8: <market_id=101|security_id=600001|"
                 "private_amount=1|private_amount_occupied=2|public_amount_occupied=3|"
                 "first_use_private_amount=2|ref_end_qty=4|today_repay_qty=5|"
                 "private_available=6|public_available=7|today_repay_total_qty=8|"
                 "repay_qty_transfer_available=9|transfer_available_quota=-11|> ");

    // A record whose length word is 40 holds the fields up to the flag.
    const std::string bytes =
        Frame(3100129, PageBody(1, 2, {CutRecord(QuotaBytes(0), 40), QuotaBytes(1)}));
    Result cut(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(cut.GetSecurityPrivateAmountArrayPresentCount(), 2u);
    EXPECT_EQ(Quota::GetSecurityId(cut, 0), "600000");
    EXPECT_EQ(Quota::GetPublicAmountOccupied(cut, 0), 3);
    EXPECT_EQ(Quota::GetFirstUsePrivateAmount(cut, 0), 2);
    // ref_end_qty starts at 39, so a 40-byte record holds just one of its eight bytes. A field
    // that is only partly covered reads as 0, not as a number made from the bytes that are there.
    EXPECT_EQ(Quota::GetRefEndQty(cut, 0), 0);
    EXPECT_EQ(Quota::GetTransferAvailableQuota(cut, 0), 0);
    // The second record is found by stepping over the 40 bytes the first one claims, not a fixed
    // 95, so its last field still reads in full.
    EXPECT_EQ(Quota::GetTransferAvailableQuota(cut, 1), -11);
    // Index 2 is one past the two records present; the getter answers with the default.
    EXPECT_EQ(Quota::GetMarketId(cut, 2), 0);
}

}  // namespace securities_lending_private_amount_test
}  // namespace zor::vob
