// The answers to the queries that are never paged: per answer kind the callbacks, their is_last
// flags, the request id (the answer's client_seq_id, or the kept order-flow query's), the
// error id, the typed journal records and the log lines; then the order-flow walk and its kept
// queries, the credit amount's last flag, the cash fund's byte form and short answers.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/wire/queries_cash/asset_query_messages.h"
#include "client/wire/queries_cash/fund_ex_query_messages.h"
#include "client/wire/queries_cash/fund_query_messages.h"
#include "client/wire/queries_cash/max_order_qty_messages.h"
#include "client/wire/queries_cash/order_flow_messages.h"
#include "client/wire/queries_cash/realtime_fund_messages.h"
#include "client/wire/queries_cash/trade_collect_messages.h"
#include "client/wire/queries_margin/credit_amount_messages.h"
#include "client/wire/queries_margin/fund_liability_messages.h"
#include "client/wire/queries_margin/margin_trading_private_amount_messages.h"
#include "client/wire/queries_margin/margin_useable_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/client/dispatch/kit/frame_builder.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"

namespace zor_test {
namespace single_answers_test {

namespace zz = zor::zovuv_ori;
namespace vob = zor::vob;
using zor::api::LogLevel;
using zz::RequestCache;

constexpr int64_t kSeq = 4242;                        // the request id the query carried
constexpr int64_t kFlowSeq = (int64_t{7} << 32) | 5;  // a kept order-flow query's number
constexpr int64_t kFlowRequestId = 99;

// Fills the head of an answer for customer C001 and appends `records` default records to its
// group.
template <class Wire>
void Head(Wire& w, int64_t seq, uint16_t code, uint32_t records = 0) {
    w.SetCustId("C001", 4);
    w.SetClientSeqId(seq);
    w.SetQueryResultCode(code);
    if constexpr (Wire::kHasGroups) {
        for (uint32_t i = 0; i < records; ++i) w.template AppendRecord<Wire::kCursorGroup>();
    }
}
template <class Wire>
std::string Bytes(const Wire& w) {
    return std::string(w.Data(), w.Size());
}
template <class Wire>
std::string Frame(int64_t seq, uint16_t code, uint32_t records = 0) {
    Wire w;
    Head(w, seq, code, records);
    return Bytes(w);
}
template <class Wire>
std::string Flat(int64_t seq, uint16_t code) {
    return Frame<Wire>(seq, code);
}

std::string CreditAmount(int64_t seq, uint16_t code, uint32_t records, int64_t last_index,
                         int64_t total_num) {
    vob::VobMsgExtQueryResultCreditAmount_v8 w;
    Head(w, seq, code, records);
    w.SetLastIndex(last_index);
    w.SetTotalNum(total_num);
    return Bytes(w);
}

// An order-flow answer whose record k holds account "A<k>" and details[k] parameter details,
// detail j of record k warning at 100 k + j + 1.
std::string OrderFlow(int64_t seq, const std::vector<uint32_t>& details) {
    using Detail = vob::VobParameterDetailArray_v8;
    using Flow = vob::VobOrderFlowArray_v8;
    vob::VobMsgExtQueryResultOrderFlow_v8 w;
    Head(w, seq, 0);
    for (uint32_t k = 0; k < details.size(); ++k) {
        w.AddOrderFlowArray();
        const std::string account = "A" + std::to_string(k);
        Flow::SetAccountId(w, k, account.data(), static_cast<uint32_t>(account.size()));
        for (uint32_t j = 0; j < details[k]; ++j) {
            w.AddParameterDetailArray(k);
            Detail::SetWarnValue(w, k, j, (100 * k + j + 1) * 10000);
        }
    }
    return Bytes(w);
}

struct AnswerRig : DispatchRig {
    AnswerRig() {
        app.Inspect<zz::ZORRspCashOrderFlowQueryResultMsg>(
            [](HandlerCall& c, const zz::ZORRspCashOrderFlowQueryResultMsg* m) {
                c.fields["account_id"] = m->GetAccountId();
                c.fields["warning_value"] = std::to_string(m->GetWarningValue());
            });
        app.Inspect<zz::ZORRspCashFundQueryResultMsg>(
            [](HandlerCall& c, const zz::ZORRspCashFundQueryResultMsg* m) {
                c.fields["currency"] = m->GetCurrency();
                const zz::ZORSerializedMsg bytes = m->Serialize();
                c.bytes.assign(bytes.data != nullptr ? bytes.data : "", bytes.size);
            });
    }
    void KeepOrderFlowQuery(int64_t seq, int64_t request_id) {
        vob::VobMsgExtQueryOrderFlow_v8 query;
        query.SetClientSeqId(seq);
        services.SaveRequest(RequestCache::kCashOrderFlowQuery, static_cast<uint64_t>(seq),
                             request_id, query);
    }
    std::vector<bool> Flags() const {
        std::vector<bool> flags;
        for (const HandlerCall& c : app.Calls()) flags.push_back(c.is_last);
        return flags;
    }
    std::vector<CapturingRecorder::Entry> Typed() const {
        std::vector<CapturingRecorder::Entry> typed;
        for (const auto& e : recorder.Entries()) {
            if (e.kind != 0) typed.push_back(e);
        }
        return typed;
    }
    // Debug lines that start with `start`.
    size_t DebugLinesStarting(const std::string& start) const {
        size_t n = 0;
        for (const auto& line : log.Lines()) {
            n += line.level == LogLevel::kDebug && line.text.rfind(start, 0) == 0;
        }
        return n;
    }
    uint32_t Begun() const { return handler.rsp_query_nr.load(); }
    uint32_t Returned() const { return handler.rsp_query_success_nr.load(); }
};

// Every answer kind: its callback, one call per record (one for a set of values), only the last
// flagged, the request id, the error id of the answer's code on every call, its journal kind
// once per call, and its lines.
TEST(SingleAnswers, EachAnswerKindReachesItsCallback) {
    struct Row {
        const char* callback;
        std::function<std::string(int64_t seq, uint16_t code)> frame;
        std::vector<bool> flags;  // is_last per call (false where the callback has none)
        uint8_t journal_kind;     // 0: no typed record
        uint8_t business_abstract_type = 0;
        bool kept_query = false;  // the request id comes from the kept order-flow query
        bool prefixed_receive = true;
    };
    const std::vector<Row> rows = {
        {"OnRspCashAssetQueryResult", Flat<vob::VobMsgExtQueryResultAssetEx_v8>, {true}, 7},
        {"OnRspCashFundQueryResult",
         [](int64_t s, uint16_t c) { return Frame<vob::VobMsgExtQueryResultFundEx_v8>(s, c, 3); },
         {false, false, true},
         0},
        {"OnRspCashCollectQueryResult",
         [](int64_t s, uint16_t c) {
             return Frame<vob::VobExtQueryResultTradeCollect_v8>(s, c, 2);
         },
         {false, true},
         0},
        // Before the configuration answer: cash, whichever query it answers.
        {"OnRspCashMaxOrderQueryResult",
         Flat<vob::VobMsgExtQueryMaxOrderQtyResult_v8>,
         {true},
         7,
         0},
        {"OnRspMarginMaxOrderQueryResult",
         Flat<vob::VobMsgExtQueryMaxOrderQtyResult_v8>,
         {true},
         7,
         2},
        {"OnRspCashOrderFlowQueryResult",
         [](int64_t, uint16_t c) {
             return Frame<vob::VobMsgExtQueryResultOrderFlow_v8>(kFlowSeq, c, 2);
         },
         {false, true},
         0,
         0,
         true,
         false},
        {"OnRspCashExtRealtimeFundQueryResult",
         Flat<vob::VobMsgExtRealtimeQueryResultFund_v8>,
         {false},
         7,
         0,
         false,
         false},
        {"OnRspMarginFundQueryResult", Flat<vob::VobMsgExtQueryResultFund_v8>, {true}, 0, 2},
        {"OnRspMarginQueryFundLiabilityQueryResult",
         Flat<vob::VobMsgExtQueryResultFundLiability_v8>,
         {true},
         0,
         2},
        {"OnRspMarginQueryMarginUseableQueryResult",
         Flat<vob::VobMsgExtQueryResultMarginUseable_v8>,
         {true},
         0,
         2},
        {"OnRspMarginQueryCreditAmountQueryResult",
         [](int64_t s, uint16_t c) { return CreditAmount(s, c, 2, 1, 2); },
         {false, true},
         7,
         2},
        {"OnRspMarginTradingPrivateAmoutQueryResult",
         Flat<vob::VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8>,
         {true},
         57,
         2},
    };
    for (const Row& row : rows) {
        for (const uint16_t code : {0, 7}) {
            SCOPED_TRACE(std::string(row.callback) + " code " + std::to_string(code));
            AnswerRig rig;
            rig.handler.set_business_abstract_type(row.business_abstract_type);
            rig.KeepOrderFlowQuery(kFlowSeq, kFlowRequestId);
            const std::string frame = row.frame(kSeq, code);
            rig.Feed(frame);

            const auto calls = rig.app.Calls();
            ASSERT_EQ(calls.size(), row.flags.size());
            const int32_t error_id = code == 0 ? 0 : 100007;
            for (const HandlerCall& c : calls) {
                EXPECT_EQ(c.name, row.callback);
                EXPECT_EQ(c.request_id, row.kept_query ? kFlowRequestId : kSeq);
                EXPECT_EQ(c.error_id, error_id);
                EXPECT_TRUE(c.has_msg);
            }
            EXPECT_EQ(rig.Flags(), row.flags);
            EXPECT_EQ(rig.Begun(), row.flags.size());
            EXPECT_EQ(rig.Returned(), row.flags.size());

            const auto typed = rig.Typed();
            EXPECT_EQ(typed.size(), row.journal_kind == 0 ? 0u : row.flags.size());
            for (const auto& e : typed) {
                EXPECT_EQ(e.kind, row.journal_kind);
                EXPECT_EQ(e.bytes, frame);
            }

            EXPECT_EQ(rig.DebugLinesStarting("[7] [C001]Receive message: "),
                      row.prefixed_receive ? 1u : 0u);
            EXPECT_EQ(rig.DebugLinesStarting("Receive message: "), row.prefixed_receive ? 0u : 1u);
            EXPECT_EQ(rig.DebugLinesStarting("[7] [C001]error_id: " + std::to_string(error_id) +
                                             " error_data: "),
                      row.flags.size());
            EXPECT_TRUE(rig.services.Sent().empty());
        }
    }
}

// Records holding 2, 0 and 1 details: one call per detail, one for the record without, only
// the last flagged, all under the kept query's request id. The query stays kept: a second
// answer under its number comes through the same way.
TEST(SingleAnswers, OrderFlowWalksTheDetailsOfEachRecordUnderTheKeptRequestId) {
    AnswerRig rig;
    rig.KeepOrderFlowQuery(kFlowSeq, kFlowRequestId);
    const std::string frame = OrderFlow(kFlowSeq, {2, 0, 1});
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        rig.Feed(frame);
        const auto calls = rig.app.Calls();
        ASSERT_EQ(calls.size(), 4u * round);
        struct Seen {
            std::string account;
            std::string warning;
            bool last;
            bool operator==(const Seen& o) const {
                return account == o.account && warning == o.warning && last == o.last;
            }
        };
        std::vector<Seen> seen;
        for (size_t i = calls.size() - 4; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].request_id, kFlowRequestId);
            seen.push_back({calls[i].fields.at("account_id"), calls[i].fields.at("warning_value"),
                            calls[i].is_last});
        }
        const std::vector<Seen> expected = {{"A0", std::to_string(1.0), false},
                                            {"A0", std::to_string(2.0), false},
                                            {"A1", std::to_string(0.0), false},
                                            {"A2", std::to_string(201.0), true}};
        EXPECT_TRUE(seen == expected);
        EXPECT_EQ(rig.services.CacheCount(RequestCache::kCashOrderFlowQuery), 1);
    }
    EXPECT_TRUE(rig.Typed().empty());

    // An answer to a query nobody kept: one warning, no call, no counter.
    rig.Feed(OrderFlow(kFlowSeq + 1, {1}));
    EXPECT_EQ(rig.app.Calls().size(), 8u);
    EXPECT_EQ(rig.Begun(), 8u);
    EXPECT_EQ(
        rig.LinesWith(LogLevel::kWarning,
                      "[7] [C001]Cannot Find CashOrderFlowQueryMsgMessageCache, ClientSeqId: " +
                          std::to_string(kFlowSeq + 1)),
        1u);
}

// The credit amount query has no paging: its last flag needs last_index + 1 >= total_num, so
// an answer that reports more records than it holds flags no call, and nothing is asked for.
TEST(SingleAnswers, CreditAmountFlagsItsLastRecordOnlyWhenTheAnswerIsComplete) {
    struct Case {
        int64_t last_index;
        int64_t total_num;
        std::vector<bool> flags;
    };
    for (const Case& c : {Case{1, 5, {false, false}}, Case{4, 5, {false, true}},
                          Case{INT64_MAX, 0, {false, true}}}) {
        SCOPED_TRACE(c.last_index);
        AnswerRig rig;
        rig.handler.set_business_abstract_type(2);
        const std::string frame = CreditAmount(kSeq, 0, 2, c.last_index, c.total_num);
        rig.Feed(frame);
        EXPECT_EQ(rig.Flags(), c.flags);
        const auto typed = rig.Typed();
        ASSERT_EQ(typed.size(), 2u);
        EXPECT_EQ(typed[0].bytes, frame);
        EXPECT_EQ(typed[1].bytes, frame);
        EXPECT_TRUE(rig.services.Sent().empty());
    }
}

// An answer with an empty group still gives one call, flagged, with empty record fields; the
// cash fund's byte form holds the record being delivered, or the whole answer without one.
TEST(SingleAnswers, EmptyGroupsGiveOneCallAndTheFundByteFormFollowsTheRecord) {
    AnswerRig rig;
    rig.handler.set_business_abstract_type(2);
    rig.KeepOrderFlowQuery(kFlowSeq, kFlowRequestId);
    const std::string empty_fund = Frame<vob::VobMsgExtQueryResultFundEx_v8>(kSeq, 0);
    rig.Feed(empty_fund);
    rig.Feed(Frame<vob::VobExtQueryResultTradeCollect_v8>(kSeq, 0));
    rig.Feed(CreditAmount(kSeq, 0, 0, -1, 0));
    rig.Feed(OrderFlow(kFlowSeq, {}));
    const auto calls = rig.app.Calls();
    ASSERT_EQ(calls.size(), 4u);
    for (const HandlerCall& c : calls) EXPECT_TRUE(c.is_last) << c.name;
    EXPECT_EQ(calls[0].fields.at("currency"), "");
    EXPECT_EQ(calls[0].bytes, empty_fund);
    EXPECT_EQ(calls[3].fields.at("account_id"), "");

    AnswerRig three;
    vob::VobMsgExtQueryResultFundEx_v8 fund;
    Head(fund, kSeq, 0, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        const std::string currency = "C" + std::to_string(i);
        vob::VobExtQueryFundArray_v8::SetCurrency(fund, i, currency.data(), 2);
    }
    three.Feed(Bytes(fund));
    const auto fund_calls = three.app.Calls();
    ASSERT_EQ(fund_calls.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fund_calls[i].fields.at("currency"), "C" + std::to_string(i));
        vob::VobMsgExtQueryResultFundEx_v8 cut(fund_calls[i].bytes.data(),
                                               static_cast<uint32_t>(fund_calls[i].bytes.size()));
        EXPECT_EQ(cut.GetExtQueryFundArrayPresentCount(), 1u);
        EXPECT_EQ(vob::VobExtQueryFundArray_v8::GetCurrency(cut, 0), "C" + std::to_string(i));
    }
}

// A fund record the gateway cut short is not delivered (its balances would read 0): the
// record before it unflagged, then one closing call with -1016 flagged last, and a warning.
TEST(SingleAnswers, ARecordCutShortEndsTheAnswer) {
    vob::VobMsgExtQueryResultFundEx_v8 fund;
    Head(fund, kSeq, 0, 2);
    for (uint32_t i = 0; i < 2; ++i) {
        const std::string currency = "C" + std::to_string(i);
        vob::VobExtQueryFundArray_v8::SetCurrency(fund, i, currency.data(), 2);
    }
    std::string frame = Bytes(fund);
    const size_t second = 105 + vob::LoadBE<uint32_t>(frame.data() + 105);  // records from 105
    frame.resize(second + 30);
    frame.append(4, '\0');
    const uint32_t body = static_cast<uint32_t>(frame.size() - 20);
    for (int b = 0; b < 4; ++b) frame[12 + b] = static_cast<char>(body >> (24 - 8 * b));
    AnswerRig rig;
    rig.Feed(frame);
    const auto calls = rig.app.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].is_last);
    EXPECT_EQ(calls[0].error_id, 0);
    EXPECT_EQ(calls[0].fields.at("currency"), "C0");
    EXPECT_TRUE(calls[1].is_last);
    EXPECT_EQ(calls[1].error_id, zz::ZORErrorCode::kPagingQueryException);
    EXPECT_EQ(calls[1].fields.at("currency"), "");
    EXPECT_EQ(rig.LinesWith(LogLevel::kWarning,
                            "VobMsgExtQueryResultFundEx_v8 msg_type: 3100033 record 1 cut short, "
                            "length: " +
                                std::to_string(vob::LoadBE<uint32_t>(frame.data() + second)) +
                                " bytes left: 30. Stop query!"),
              1u);
}

// Answers cut short read their defaults: client_seq_id 0, code 0, no record. The asset answer
// still gives its call; the order flow looks up number 0 and finds nothing.
TEST(SingleAnswers, ShortAnswersReadDefaults) {
    AnswerRig rig;
    rig.Feed(FrameBuilder(3100046).Text("C001", 16).Build());
    rig.Feed(FrameBuilder(3101006).Text("C001", 16).Build());
    const auto calls = rig.app.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "OnRspCashAssetQueryResult");
    EXPECT_EQ(calls[0].request_id, 0);
    EXPECT_EQ(calls[0].error_id, 0);
    EXPECT_TRUE(calls[0].is_last);
    EXPECT_EQ(rig.LinesWith(LogLevel::kWarning,
                            "Cannot Find CashOrderFlowQueryMsgMessageCache, ClientSeqId: 0"),
              1u);
}

}  // namespace single_answers_test
}  // namespace zor_test
