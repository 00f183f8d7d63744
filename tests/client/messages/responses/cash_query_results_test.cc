// The cash fund, asset and maximum-quantity results, walked as dispatch walks them.
#include "client/messages/responses/cash_query_results.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/wire/codec.h"

namespace zor {
namespace zovuv_ori {
namespace cash_query_results_test {

using vob::VobMsgExtQueryResultFundEx_v8;
using FundView = ZORRspCashFundQueryResultMsg_VobMsgExtQueryResultFundEx_v8;
using FundOnStack = msg::ResponseOnStack<ZORRspCashFundQueryResultMsgImpl, FundView>;

// One input record for FundFrame. Tests write the raw wire integer, so 12345 stands for a balance
// of 1.2345.
struct Currency {
    std::string code;
    int64_t leaves_value;  // x 10000; the other balances are derived from it
};

// A fund result as the gateway sends it: head C1/F1/A1 and one record per currency.
std::string FundFrame(const std::vector<Currency>& currencies) {
    // Appends one group record per list entry and gives the three balances beside leaves_value the
    // same number, with frozen_all at 0. An empty list yields a frame with a head and no records.
    VobMsgExtQueryResultFundEx_v8 m;
    m.SetCustId("C1", 2);
    m.SetFundAccountId("F1", 2);
    m.SetAccountId("A1", 2);
    for (uint32_t i = 0; i < currencies.size(); ++i) {
        const Currency& c = currencies[i];
        // The record must be appended before the indexed setters below, since they address record
        // i.
        m.AddExtQueryFundArray();
        m.SetLeavesValue(i, c.leaves_value);
        m.SetInitLeavesValue(i, c.leaves_value);
        m.SetAvailableT0(i, c.leaves_value);
        m.SetAvailableT1(i, c.leaves_value);
        m.SetFrozenAll(i, 0);
        m.SetCurrency(i, c.code.data(), static_cast<uint32_t>(c.code.size()));
    }
    // The size is passed explicitly because the frame is binary: building the string from the
    // pointer alone would stop at the first zero byte.
    return std::string(m.Data(), m.Size());
}

// What one callback saw. The texts are owned strings, so they stay valid after Walk returns, when
// the stack object they were read through is gone.
struct Callback {
    std::string currency;
    double leaves_value;
    std::string cust_id;
    bool last;
    std::string bytes;  // what Serialize gave during the callback
};

// Drives the view as a caller would: the lambda receives just the flag and reads the current
// record through the public interface of the same stack object. Results come back in callback
// order.
std::vector<Callback> Walk(const std::string& frame) {
    FundOnStack fund(frame.data(), static_cast<uint32_t>(frame.size()));
    const ZORRspCashFundQueryResultMsg& msg = fund.impl;
    std::vector<Callback> calls;
    msg::WalkResult(fund.view, 0, [&](bool last) {
        // Serialize has to be called inside the callback, because its bytes follow the record the
        // walk is on; after the walk the per-currency form could not be collected.
        ZORSerializedMsg bytes = msg.Serialize();
        calls.push_back({msg.GetCurrency(), msg.GetLeavesValue(), msg.GetCustId(), last,
                         std::string(bytes.data, bytes.size)});
    });
    return calls;
}

TEST(CashFundQueryResult, OneCallbackPerCurrencyTheLastFlagged) {
    // Wire values are divided by 10000: 12345 gives 1.2345, 20000 gives 2.0 and 30000 gives 3.0.
    const auto calls = Walk(FundFrame({{"CNY", 12345}, {"HKD", 20000}, {"USD", 30000}}));
    ASSERT_EQ(calls.size(), 3u);
    const char* codes[] = {"CNY", "HKD", "USD"};
    const double leaves[] = {1.2345, 2.0, 3.0};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].currency, codes[i]);
        // Exact comparison is intended. It holds while the getter yields the double nearest to the
        // decimal value; a scaling that picks up rounding error would fail here.
        EXPECT_EQ(calls[i].leaves_value, leaves[i]);
        EXPECT_EQ(calls[i].cust_id, "C1");
        EXPECT_EQ(calls[i].last, i == 2);
    }
}

// The walk stops at the records the bytes hold, whatever the count word claims.
TEST(CashFundQueryResult, WalkFollowsTheRecordsPresentNotTheCountWord) {
    // The expected list doubles as the expected number of callbacks, so a case without visited
    // records lists one empty currency instead of an empty list.
    struct Case {
        size_t records;
        uint32_t count_word;
        uint32_t cut;  // bytes dropped from the end of the frame
        std::vector<std::string> currencies;
    };
    // Used for the cut case: 4 + 72 + 8 = 84 bytes go, 72 of them the third record, so two records
    // remain under a count word that still says 3.
    const uint32_t kRecordSize = 72;
    const std::vector<Case> cases = {
        {2, 2, 0, {"CNY", "HKD"}},
        {2, 5, 0, {"CNY", "HKD"}},           // claims 5
        {2, 0xFFFFFFFF, 0, {"CNY", "HKD"}},  // claims 4 billion
        {3, 3, 4 + kRecordSize + 8, {"CNY", "HKD"}},  // the last record and the tail cut off
        {2, 1, 0, {"CNY"}},                  // the count word is an upper bound too
        {0, 0, 0, {""}},                     // one callback with empty record fields
        {2, 0, 0, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.records << " records, count " << c.count_word);
        // Three currencies are prepared and resize keeps the first c.records of them, so a case
        // with more than three records would get entries with an empty code.
        std::vector<Currency> currencies = {{"CNY", 1}, {"HKD", 2}, {"USD", 3}};
        currencies.resize(c.records);
        std::string frame = FundFrame(currencies);
        // The count is big-endian at a fixed offset in the frame. A change to the head's layout
        // moves it, and this write would then damage another field. It is patched before the cut,
        // while the frame still has its full size.
        vob::StoreBE<uint32_t>(&frame[101], c.count_word);  // the group's count word
        frame.resize(frame.size() - c.cut);
        const auto calls = Walk(frame);
        // A fatal check, because the loop below indexes the expected list by callback.
        ASSERT_EQ(calls.size(), c.currencies.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].currency, c.currencies[i]);
            EXPECT_EQ(calls[i].cust_id, "C1");
            // The flag belongs to the last record visited, not to the last one claimed: with 2
            // records and a count of 5, the second callback is flagged.
            EXPECT_EQ(calls[i].last, i + 1 == calls.size());
        }
    }
}

TEST(CashFundQueryResult, BeforeTheFirstRecordOnlyTheHeadReads) {
    const std::string frame = FundFrame({{"CNY", 12345}});
    FundOnStack fund(frame.data(), static_cast<uint32_t>(frame.size()));
    const ZORRspCashFundQueryResultMsg& msg = fund.impl;
    // A new view stands before its first record, at -1, and IsLast is false there even though the
    // result holds a single record.
    EXPECT_EQ(fund.view.record_cursor(), -1);
    EXPECT_FALSE(fund.view.IsLast());
    EXPECT_STREQ(msg.GetCurrency(), "");
    EXPECT_EQ(msg.GetLeavesValue(), 0.0);
    EXPECT_EQ(msg.GetAvailableT1(), 0.0);
    EXPECT_STREQ(msg.GetCustId(), "C1");
    EXPECT_STREQ(msg.GetFundAccountId(), "F1");
    EXPECT_STREQ(msg.GetAccountId(), "A1");
    // Moves the cursor to record 0. The msg reference reads through the same view, so its getters
    // change their answers without being fetched again.
    fund.view.Next();
    EXPECT_STREQ(msg.GetCurrency(), "CNY");
    EXPECT_TRUE(fund.view.IsLast());
}

TEST(CashFundQueryResult, PrintForm) {
    // 1005000 / 10000 = 100.5, printed with four decimals as 100.5000.
    const std::string frame = FundFrame({{"CNY", 1005000}});
    FundOnStack fund(frame.data(), static_cast<uint32_t>(frame.size()));
    fund.view.Next();
    EXPECT_STREQ(fund.view.ToString(),
                 "ZORRspCashFundQueryResultMsg: <leaves_value=100.5000|init_leaves_value=100.5000|"
                 "frozen_all=0.0000|available_t0=100.5000|available_t1=100.5000|currency=CNY|"
                 "fund_account_id=F1|cust_id=C1|account_id=A1|>");
}

// A copy is kept through NewMessage: in a walk Serialize gives the result cut to the callback's
// currency; the copy reads it, and gives its own whole message.
TEST(CashFundQueryResult, ByteFormKeepsTheCallbacksCurrency) {
    const std::string frame = FundFrame({{"CNY", 10000}, {"HKD", 20000}, {"USD", 30000}});
    const auto calls = Walk(frame);
    ASSERT_EQ(calls.size(), 3u);
    // One object is loaded again on every pass, so Deserialize must replace what the previous
    // currency left behind.
    ZORRspCashFundQueryResultMsg* copy = ZORRspCashFundQueryResultMsg::NewMessage();
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& bytes = calls[i].bytes;
        // The serialized form is given as size first, then data.
        ASSERT_TRUE(copy->Deserialize({static_cast<uint32_t>(bytes.size()), bytes.data()}));
        EXPECT_EQ(copy->GetCurrency(), calls[i].currency);
        EXPECT_EQ(copy->GetLeavesValue(), calls[i].leaves_value);
        EXPECT_STREQ(copy->GetCustId(), "C1");
        ZORSerializedMsg again = copy->Serialize();
        // The round trip must be byte for byte: a message already cut to one currency serializes
        // to the same bytes again.
        EXPECT_EQ(std::string(again.data, again.size), bytes);
    }
    // The whole result: the copy reads its first record and gives it whole.
    ASSERT_TRUE(copy->Deserialize({static_cast<uint32_t>(frame.size()), frame.data()}));
    EXPECT_STREQ(copy->GetCurrency(), "CNY");
    ZORSerializedMsg whole = copy->Serialize();
    // Outside a walk nothing is cut, so all three currencies come back although the getters show
    // the first.
    EXPECT_EQ(std::string(whole.data, whole.size), frame);
    ZORRspCashFundQueryResultMsg::DeleteMessage(copy);
}

TEST(CashFundQueryResult, NewMessageViewsAnEmptyResultUntilLoaded) {
    ZORRspCashFundQueryResultMsg* msg = ZORRspCashFundQueryResultMsg::NewMessage();
    EXPECT_STREQ(msg->GetCurrency(), "");
    EXPECT_STREQ(msg->GetCustId(), "");
    EXPECT_EQ(msg->GetLeavesValue(), 0.0);
    ZORSerializedMsg empty = msg->Serialize();
    // Without a load, Serialize still gives a complete default message, not zero bytes.
    EXPECT_EQ(empty.size, VobMsgExtQueryResultFundEx_v8::kDefaultSize);
    ZORRspCashFundQueryResultMsg::DeleteMessage(msg);
    // Null is accepted and ignored; the test passes by returning from this call.
    ZORRspCashFundQueryResultMsg::DeleteMessage(nullptr);
}

TEST(CashAssetAndMaxQtyResults, FlatResultsGiveOneFlaggedCallback) {
    // Neither message has records to add: the setters take no index and the fields can be filled
    // directly.
    vob::VobMsgExtQueryResultAssetEx_v8 asset;
    asset.SetLeavesValue(12345);
    asset.SetTotalAsset(-5);
    asset.SetCustId("C1", 2);
    vob::VobMsgExtQueryMaxOrderQtyResult_v8 max;
    max.SetMaxOrderQty(12345);
    max.SetTheoreticalOrderQty(20000);
    max.SetCustId("C1", 2);
    max.SetFundAccountId("F1", 2);
    max.SetBranchId("B1", 2);
    max.SetAccountId("A1", 2);

    msg::ResponseOnStack<ZORRspCashAssetQueryResultMsgImpl,
                         ZORRspCashAssetQueryResultMsg_VobMsgExtQueryResultAssetEx_v8>
        asset_view(asset.Data(), asset.Size());
    msg::ResponseOnStack<ZORRspCashMaxOrderQueryResultMsgImpl,
                         ZORRspCashMaxOrderQueryResultMsg_VobMsgExtQueryMaxOrderQtyResult_v8>
        max_view(max.Data(), max.Size());
    std::vector<bool> flags;
    // The requested counts differ, 7 here and 0 below, to show that they do not affect the flag of
    // a flat result.
    msg::WalkResult(asset_view.view, 7, [&](bool last) { flags.push_back(last); });
    msg::WalkResult(max_view.view, 0, [&](bool last) { flags.push_back(last); });
    EXPECT_EQ(flags, (std::vector<bool>{true, true}));
    EXPECT_TRUE(asset_view.view.IsFinal(123));

    const ZORRspCashAssetQueryResultMsg& a = asset_view.impl;
    EXPECT_EQ(a.GetLeavesValue(), 1.2345);
    // Negative amounts keep their sign through the scaling: -5 / 10000 = -0.0005.
    EXPECT_EQ(a.GetTotalAsset(), -0.0005);
    EXPECT_STREQ(a.GetCustId(), "C1");
    const ZORRspCashMaxOrderQueryResultMsg& m = max_view.impl;
    // Quantities are divided by 100, unlike the money fields: the same 12345 that reads 1.2345
    // above reads 123.45 here.
    EXPECT_EQ(m.GetMaxOrderQty(), 123.45);
    EXPECT_STREQ(max_view.view.ToString(),
                 "ZORRspCashMaxOrderQueryResultMsg: <cust_id=C1|fund_account_id=F1|branch_id=B1|"
                 "account_id=A1|max_order_qty=123.45|theoretical_order_qty=200.00|>");
}

}  // namespace cash_query_results_test
}  // namespace zovuv_ori
}  // namespace zor
