// Paged query results: the decision after a page (a table), then the delivery through the
// handler: flags, error ids, the follow-up sent under the kept query's number, the kept query
// dropped whenever a query ends (a page that does not advance and a refused follow-up end it
// with one closing callback), the ETF trade walk and its stall at the query index, the warnings
// of unknown numbers, count words beyond the records present and the byte form per record.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "client/dispatch/paged_delivery.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/queries_cash/share_query_messages.h"
#include "client/wire/queries_cash/trade_query_messages.h"
#include "client/wire/queries_info/etf_trade_order_messages.h"
#include "client/wire/queries_margin/contract_specifications_messages.h"
#include "client/wire/queries_margin/margin_underlying_messages.h"
#include "client/wire/queries_margin/securities_lending_private_amount_messages.h"
#include "client/wire/queries_margin/share_liability_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"

namespace zor_test {
namespace paged_delivery_test {

namespace zz = zor::zovuv_ori;
namespace vob = zor::vob;
namespace pd = zor::zovuv_ori::dispatch;
using zor::api::LogLevel;
using zz::RequestCache;

constexpr int64_t kSeq = (int64_t{3} << 32) | 11;  // the number the query was kept under
constexpr int64_t kRequestId = 77;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// ---- The decision ---------------------------------------------------------------------------

TEST(PagedDelivery, PlanAfterPage) {
    struct Case {
        const char* name;
        pd::PagingRule rule;
        int32_t error_id;
        int64_t q, r, l, t;
        uint32_t n;
        pd::PageEnd end;
        int64_t next_q, next_r;
    };
    const pd::PagingRule paged = pd::kPagedOnError, ends = pd::kEndsOnError,
                         etf = pd::kEndsOnErrorOrStall;
    using E = pd::PageEnd;
    const Case cases[] = {
        {"all wanted, first page", paged, 0, 0, 0, 3, 9, 4, E::kFollowUp, 4, 0},
        {"all wanted, second page", paged, 0, 4, 0, 7, 9, 4, E::kFollowUp, 8, 0},
        {"final page", paged, 0, 8, 0, 8, 9, 1, E::kDone, 0, 0},
        {"return_num lowered", paged, 0, 0, 10, 3, 20, 4, E::kFollowUp, 4, 6},
        {"return_num met", paged, 0, 8, 2, 9, 20, 2, E::kDone, 0, 0},
        {"page larger than return_num", paged, 0, 0, 3, 4, 20, 5, E::kDone, 0, 0},
        {"negative return_num", paged, 0, 0, -1, 3, 20, 4, E::kDone, 0, 0},
        {"last_index at the top", paged, 0, 0, 0, kMax, kMax, 4, E::kDone, 0, 0},
        {"error pages on", paged, 100007, 0, 0, 3, 9, 4, E::kFollowUp, 4, 0},
        {"error ends", ends, 100007, 0, 0, 3, 9, 4, E::kDone, 0, 0},
        {"error on a final page", ends, 100007, 8, 0, 8, 9, 1, E::kDone, 0, 0},
        {"empty page below the index", paged, 0, 4, 0, 3, 9, 0, E::kNoProgress, 0, 0},
        {"last_index behind", paged, 0, 8, 0, 5, 20, 4, E::kNoProgress, 0, 0},
        {"negative last_index", paged, 0, 0, 0, -5, 20, 0, E::kNoProgress, 0, 0},
        {"one record at the index pages on", ends, 0, 4, 0, 4, 20, 1, E::kFollowUp, 5, 0},
        {"ETF: one record at the index", etf, 0, 4, 0, 4, 20, 1, E::kNoProgress, 0, 0},
        {"ETF: last_index behind", etf, 0, 4, 0, 2, 20, 1, E::kNoProgress, 0, 0},
        {"ETF: advancing", etf, 0, 4, 0, 5, 20, 2, E::kFollowUp, 6, 0},
        {"ETF: error first", etf, 100003, 4, 0, 4, 20, 1, E::kDone, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pd::PagePlan plan = pd::PlanAfterPage(c.rule, c.error_id, c.q, c.r, c.l, c.t, c.n);
        EXPECT_EQ(plan.end, c.end);
        if (c.end == E::kFollowUp) {
            EXPECT_EQ(plan.query_index, c.next_q);
            EXPECT_EQ(plan.return_num, c.next_r);
        }
    }
}

// ---- Order pages through the handler ------------------------------------------------------

vob::VobMsgExtQueryOrder_v8 OrderQuery(int64_t query_index, int64_t return_num) {
    vob::VobMsgExtQueryOrder_v8 q;
    q.SetCustId("C001", 4);
    q.SetClientSeqId(kSeq);
    q.SetSecurityId("600000", 6);
    q.SetPassword("pw-secret-31", 12);
    q.SetQueryIndex(query_index);
    q.SetReturnNum(return_num);
    return q;
}

// A page of `n` orders, order k with cl_ord_no 1000 + k.
vob::VobMsgExtQueryResultOrder_v8 OrderPage(uint32_t n, int64_t last_index, int64_t total_num,
                                            uint16_t code = 0, int64_t seq = kSeq) {
    vob::VobMsgExtQueryResultOrder_v8 r;
    r.SetCustId("C001", 4);
    r.SetClientSeqId(seq);
    r.SetQueryResultCode(code);
    r.SetLastIndex(last_index);
    r.SetTotalNum(total_num);
    for (uint32_t k = 0; k < n; ++k) {
        r.AddOrderArray();
        vob::VobOrderArray_v8::SetClOrdNo(r, k, 1000 + k);
    }
    return r;
}

struct PageRig : DispatchRig {
    explicit PageRig(uint8_t family = 0) {
        handler.set_business_abstract_type(family);
        auto keep = [](HandlerCall& c, auto* m) {
            c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        };
        app.Inspect<zz::ZORRspCashOrderQueryResultMsg>(
            [keep](HandlerCall& c, const zz::ZORRspCashOrderQueryResultMsg* m) {
                keep(c, m);
                const zz::ZORSerializedMsg bytes = m->Serialize();
                c.bytes.assign(bytes.data != nullptr ? bytes.data : "", bytes.size);
            });
        app.Inspect<zz::ZORRspMarginOrderQueryResultMsg>(keep);
    }
    RequestCache Cache() const {
        return handler.IsMarginFamily() ? RequestCache::kMarginOrdQuery
                                        : RequestCache::kCashOrdQuery;
    }
    void Keep(int64_t query_index, int64_t return_num) {
        services.SaveRequest(Cache(), kSeq, kRequestId, OrderQuery(query_index, return_num));
    }
    std::vector<bool> Flags() const {
        std::vector<bool> flags;
        for (const HandlerCall& c : app.Calls()) flags.push_back(c.is_last);
        return flags;
    }
};

// One page of an order query kept with (query_index, return_num), per family.
TEST(PagedDelivery, OrderPages) {
    struct Case {
        const char* name;
        uint8_t family;
        int64_t q, r;
        uint32_t n;
        int64_t l, t;
        uint16_t code;
        std::vector<bool> flags;  // the page's callbacks, then any closing one
        int32_t closing_error;    // the closing callback's error id (0: none)
        bool sent;                // a follow-up went out
        int64_t sent_q, sent_r;   // its query_index and return_num
    };
    // clang-format off
    const Case cases[] = {
        {"first of three pages", 0, 0, 0, 4, 3, 9, 0, {false, false, false, false}, 0, true, 4, 0},
        {"last of three pages", 0, 8, 0, 1, 8, 9, 0, {true}, 0, false, 0, 0},
        {"return_num 10: first page", 0, 0, 10, 4, 3, 9, 0, {false, false, false, false}, 0,
         true, 4, 6},
        {"return_num 10: third page", 0, 8, 2, 2, 9, 20, 0, {false, true}, 0, false, 0, 0},
        {"negative return_num", 2, 0, -3, 2, 1, 9, 0, {false, true}, 0, false, 0, 0},
        {"empty final page", 0, 9, 0, 0, 8, 9, 0, {true}, 0, false, 0, 0},
        {"empty page that does not advance", 2, 4, 0, 0, 3, 9, 0, {false, true},
         zz::ZORErrorCode::kPagingQueryException, false, 0, 0},
        {"cash error ends, last not flagged", 0, 0, 0, 2, 1, 9, 7, {false, false}, 0, false, 0, 0},
        {"margin error pages on", 2, 0, 0, 2, 1, 9, 7, {false, false}, 0, true, 2, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageRig rig(c.family);
        rig.Keep(c.q, c.r);
        rig.Feed(OrderPage(c.n, c.l, c.t, c.code));

        const auto calls = rig.app.Calls();
        ASSERT_EQ(rig.Flags(), c.flags);
        const size_t page_calls = c.closing_error != 0 ? calls.size() - 1 : calls.size();
        const std::string callback =
            c.family >= 2 ? "OnRspMarginOrderQueryResult" : "OnRspCashOrderQueryResult";
        for (size_t k = 0; k < calls.size(); ++k) {
            EXPECT_EQ(calls[k].name, callback);
            EXPECT_EQ(calls[k].request_id, kRequestId);
            EXPECT_EQ(calls[k].error_id,
                      k < page_calls ? (c.code != 0 ? 100000 + c.code : 0) : c.closing_error);
            if (k < page_calls && k < c.n) {
                EXPECT_EQ(calls[k].fields.at("cl_ord_no"), std::to_string(1000 + k));
            }
        }
        // Only the page's records are counted.
        EXPECT_EQ(rig.handler.rsp_query_nr.load(), page_calls);
        EXPECT_EQ(rig.handler.rsp_query_success_nr.load(), page_calls);

        const auto sent = rig.services.Sent();
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(rig.services.CacheCount(rig.Cache()), c.sent ? 1 : 0);
        if (c.sent) {
            vob::VobMsgExtQueryOrder_v8 next(sent[0].data(), static_cast<uint32_t>(sent[0].size()));
            EXPECT_EQ(next.GetClientSeqId(), kSeq);
            EXPECT_EQ(next.GetQueryIndex(), c.sent_q);
            EXPECT_EQ(next.GetReturnNum(), c.sent_r);
            EXPECT_EQ(next.GetSecurityId(), "600000");  // the filters go along unchanged
            // Journalled as a raw frame after the received page.
            const auto raw = rig.recorder.OfKind(0);
            ASSERT_EQ(raw.size(), 2u);
            EXPECT_EQ(raw[1].bytes, sent[0]);
        }
        EXPECT_EQ(rig.LinesWith(LogLevel::kWarning,
                                "[7] [C001]last_index: " + std::to_string(c.l) +
                                    " Not greater than query_index: " + std::to_string(c.q) +
                                    ". Stop paging query!"),
                  c.closing_error == zz::ZORErrorCode::kPagingQueryException ? 1u : 0u);
        EXPECT_EQ(rig.log.All().find("pw-secret-31"), std::string::npos);
    }
}

// A follow-up the session refuses ends the query: the warning (the kept request's print form
// with its password masked), one closing callback with the send's code, the entry gone; a late
// page then finds nothing.
TEST(PagedDelivery, RefusedFollowUpEndsTheQuery) {
    PageRig rig;
    rig.services.send_result = -1002;
    rig.Keep(0, 0);
    rig.Feed(OrderPage(4, 3, 9));
    EXPECT_EQ(rig.Flags(), (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(rig.app.Calls().back().error_id, -1002);
    EXPECT_EQ(rig.app.Calls().back().fields.at("cl_ord_no"), "0");
    EXPECT_EQ(rig.services.CacheCount(RequestCache::kCashOrdQuery), 0);
    EXPECT_EQ(rig.recorder.OfKind(0).size(), 1u);  // the received page only
    EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, "[7] [C001]Send message fail!"), 1u);
    EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, " error_code: -1002"), 1u);
    EXPECT_EQ(rig.log.All().find("pw-secret-31"), std::string::npos) << rig.log.All();

    rig.Feed(OrderPage(4, 7, 9));
    EXPECT_EQ(rig.app.Calls().size(), 5u);
    EXPECT_EQ(
        rig.LinesWith(LogLevel::kWarning,
                      "Cannot Find CashOrdQueryMessageCache, ClientSeqId: " + std::to_string(kSeq)),
        1u);
}

// Three pages of nine: the kept query walks on; every record once, only the ninth flagged,
// the entry gone at the end; each callback's byte form holds the record it delivers.
TEST(PagedDelivery, ThreePagesUnderOneRequestId) {
    PageRig rig;
    rig.Keep(0, 0);
    for (const int64_t from : {0, 4, 8}) {
        const uint32_t n = from == 8 ? 1 : 4;
        vob::VobMsgExtQueryResultOrder_v8 page = OrderPage(n, from + n - 1, 9);
        for (uint32_t k = 0; k < n; ++k) vob::VobOrderArray_v8::SetClOrdNo(page, k, from + k);
        rig.Feed(page);
    }
    const auto calls = rig.app.Calls();
    ASSERT_EQ(calls.size(), 9u);
    for (size_t k = 0; k < 9; ++k) {
        EXPECT_EQ(calls[k].is_last, k == 8);
        EXPECT_EQ(calls[k].request_id, kRequestId);
        EXPECT_EQ(calls[k].fields.at("cl_ord_no"), std::to_string(k));
        vob::VobMsgExtQueryResultOrder_v8 one(calls[k].bytes.data(),
                                              static_cast<uint32_t>(calls[k].bytes.size()));
        ASSERT_EQ(one.GetOrderArrayPresentCount(), 1u);
        EXPECT_EQ(vob::VobOrderArray_v8::GetClOrdNo(one, 0), static_cast<int64_t>(k));
    }
    const auto sent = rig.services.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(vob::VobMsgExtQueryOrder_v8(sent[1].data(), static_cast<uint32_t>(sent[1].size()))
                  .GetQueryIndex(),
              8);
    EXPECT_EQ(rig.services.CacheCount(RequestCache::kCashOrdQuery), 0);
}

// A count word beyond the records present: callbacks and paging count the records present.
TEST(PagedDelivery, CountWordBeyondTheRecordsPresent) {
    PageRig rig(2);
    rig.Keep(0, 10);
    const vob::VobMsgExtQueryResultOrder_v8 page = OrderPage(2, 1, 20);
    std::string frame(page.Data(), page.Size());
    constexpr size_t kCountAt = 106;  // after the page head with an empty yeb_info
    ASSERT_EQ(frame.substr(kCountAt, 4), std::string("\0\0\0\2", 4));
    frame.replace(kCountAt, 4, std::string("\0\0\0\5", 4));
    rig.Feed(frame);
    EXPECT_EQ(rig.Flags(), (std::vector<bool>{false, false}));
    const auto sent = rig.services.Sent();
    ASSERT_EQ(sent.size(), 1u);
    vob::VobMsgExtQueryOrder_v8 next(sent[0].data(), static_cast<uint32_t>(sent[0].size()));
    EXPECT_EQ(next.GetQueryIndex(), 2);
    EXPECT_EQ(next.GetReturnNum(), 8);
}

// The page of `n` orders as a gateway that cut its last record short sends it: `kept` bytes of
// that record, then the trailing bytes, the body length covering what is there.
std::string CutLastRecord(uint32_t n, uint32_t kept, int64_t last_index, int64_t total_num) {
    const vob::VobMsgExtQueryResultOrder_v8 page = OrderPage(n, last_index, total_num);
    std::string frame(page.Data(), page.Size());
    size_t at = 110;  // the first record, after the count word
    for (uint32_t k = 0; k + 1 < n; ++k) at += vob::LoadBE<uint32_t>(frame.data() + at);
    frame.resize(at + kept);
    frame.append(4, '\0');
    const uint32_t body = static_cast<uint32_t>(frame.size() - 20);
    for (int b = 0; b < 4; ++b) frame[12 + b] = static_cast<char>(body >> (24 - 8 * b));
    return frame;
}

// A record the gateway cut short is never delivered as one (its fields would read as zeros):
// the whole records before it, none flagged, then one closing callback with -1016 flagged
// last and a warning with the type and the lengths; nothing more is asked for, the entry goes.
TEST(PagedDelivery, ARecordCutShortEndsTheQuery) {
    struct Case {
        const char* name;
        uint32_t n;     // records in the page, the last one cut
        uint32_t kept;  // bytes of it that arrive
        const char* warning;
    };
    const Case cases[] = {
        {"cut in its fields", 3, 70, "record 2 cut short, length: 404 bytes left: 70"},
        {"cut after its length word", 3, 4, "record 2 cut short, length: 404 bytes left: 4"},
        {"the only record", 1, 403, "record 0 cut short, length: 404 bytes left: 403"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageRig rig;
        rig.Keep(0, 0);
        rig.Feed(CutLastRecord(c.n, c.kept, c.n - 1, 9));
        const auto calls = rig.app.Calls();
        ASSERT_EQ(calls.size(), c.n);
        for (uint32_t k = 0; k < c.n; ++k) {
            const bool closing = k + 1 == c.n;
            EXPECT_EQ(calls[k].is_last, closing) << k;
            EXPECT_EQ(calls[k].request_id, kRequestId);
            EXPECT_EQ(calls[k].error_id, closing ? zz::ZORErrorCode::kPagingQueryException : 0);
            EXPECT_EQ(calls[k].fields.at("cl_ord_no"), closing ? "0" : std::to_string(1000 + k));
        }
        EXPECT_EQ(rig.handler.rsp_query_nr.load(), c.n - 1);  // only whole records count
        EXPECT_TRUE(rig.services.Sent().empty());
        EXPECT_EQ(rig.services.CacheCount(RequestCache::kCashOrdQuery), 0);
        EXPECT_EQ(rig.LinesWith(LogLevel::kWarning,
                                std::string("[7] [C001]VobMsgExtQueryResultOrder_v8 msg_type: "
                                            "3100002 ") +
                                    c.warning + ". Stop query!"),
                  1u)
            << rig.log.All();
    }
}

// ---- ETF trade orders ----------------------------------------------------------------------

vob::VobMsgETFQueryResultTradeOrder_v8 EtfPage(const std::vector<uint32_t>& shares,
                                               int64_t last_index, int64_t total_num) {
    using Trade = vob::VobEFTTradeOrderArray_v8;
    using Share = vob::VobETFShareRecordArray_v8;
    vob::VobMsgETFQueryResultTradeOrder_v8 m;
    m.SetCustId("C001", 4);
    m.SetClientSeqId(kSeq);
    m.SetLastIndex(last_index);
    m.SetTotalNum(total_num);
    for (uint32_t i = 0; i < shares.size(); ++i) {
        m.AddEFTTradeOrderArrayRecord();
        const std::string exec = "E" + std::to_string(i);
        Trade::SetExecId(m, i, exec.data(), static_cast<uint32_t>(exec.size()));
        for (uint32_t j = 0; j < shares[i]; ++j) {
            Trade::AddETFShareRecordArrayRecord(m, i);
            const std::string share = "S" + std::to_string(i) + std::to_string(j);
            Share::SetExecId(m, i, j, share.data(), static_cast<uint32_t>(share.size()));
        }
    }
    return m;
}

struct EtfRig : DispatchRig {
    EtfRig() {
        app.Inspect<zz::ZORRspCashTradeOrderQueryResultMsg>(
            [](HandlerCall& c, const zz::ZORRspCashTradeOrderQueryResultMsg* m) {
                c.fields["exec_id"] = m->GetExecId();
            });
    }
    void Keep(int64_t query_index) {
        vob::VobMsgETFQueryOrderEx_v8 q;
        q.SetClientSeqId(kSeq);
        q.SetQueryIndex(query_index);
        services.SaveRequest(RequestCache::kCashTradeQuery, kSeq, kRequestId, q);
    }
};

TEST(PagedDelivery, EtfTradesOneCallbackPerShareRecord) {
    EtfRig rig;
    rig.Keep(0);
    rig.Feed(EtfPage({3, 0, 2}, 2, 3));
    const auto calls = rig.app.Calls();
    // A trade without share records reads no share execution id.
    const std::vector<std::string> exec = {"S00", "S01", "S02", "", "S20", "S21"};
    ASSERT_EQ(calls.size(), exec.size());
    for (size_t k = 0; k < calls.size(); ++k) {
        EXPECT_EQ(calls[k].name, "OnRspCashTradeOrderQueryResult");
        EXPECT_EQ(calls[k].fields.at("exec_id"), exec[k]);
        EXPECT_EQ(calls[k].is_last, k + 1 == calls.size());
    }
    EXPECT_EQ(rig.services.CacheCount(RequestCache::kCashTradeQuery), 0);
}

// A page not beyond the query index asked for ends the query with -1016; paging counts trade
// records, not callbacks.
TEST(PagedDelivery, EtfStallAtTheQueryIndex) {
    struct Case {
        const char* name;
        int64_t q, l;
        std::vector<uint32_t> shares;
        bool stall;
    };
    const Case cases[] = {
        {"behind", 5, 3, {1}, true},
        {"one record at the index", 4, 4, {2}, true},
        {"beyond", 4, 5, {1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EtfRig rig;
        rig.Keep(c.q);
        rig.Feed(EtfPage(c.shares, c.l, 100));
        const auto calls = rig.app.Calls();
        size_t page_calls = 0;
        for (uint32_t s : c.shares) page_calls += s == 0 ? 1 : s;
        ASSERT_EQ(calls.size(), page_calls + (c.stall ? 1 : 0));
        for (size_t k = 0; k < page_calls; ++k) EXPECT_FALSE(calls[k].is_last);
        EXPECT_EQ(rig.handler.rsp_query_nr.load(), page_calls);
        const std::string warning = "[7] [C001]last_index: " + std::to_string(c.l) +
                                    " Not greater than query_index: " + std::to_string(c.q) +
                                    ". Stop paging query!";
        EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, warning), c.stall ? 1u : 0u);
        EXPECT_EQ(rig.services.CacheCount(RequestCache::kCashTradeQuery), c.stall ? 0 : 1);
        const auto sent = rig.services.Sent();
        if (c.stall) {
            EXPECT_TRUE(sent.empty());
            EXPECT_TRUE(calls.back().is_last);
            EXPECT_EQ(calls.back().error_id, -1016);
            EXPECT_EQ(calls.back().fields.at("exec_id"), "");
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(
                vob::VobMsgETFQueryOrderEx_v8(sent[0].data(), static_cast<uint32_t>(sent[0].size()))
                    .GetQueryIndex(),
                c.l + 1);
        }
    }
}

// ---- Unknown numbers -----------------------------------------------------------------------

template <class Result>
std::string Unanswered(int64_t seq) {
    Result r;
    r.SetCustId("C001", 4);
    r.SetClientSeqId(seq);
    r.SetTotalNum(1);
    return std::string(r.Data(), r.Size());
}

// Each result whose number has no kept query: its warning, no callback. A number kept on the
// other side, or holding another form of query, is not found either.
TEST(PagedDelivery, WarningsOfUnknownNumbers) {
    struct Case {
        std::string frame;
        uint8_t family;
        bool keep_plain_trade;  // a plain trade query kept under the number in the cash cache
        std::string text;
    };
    const std::vector<Case> cases = {
        {Unanswered<vob::VobMsgExtQueryResultOrder_v8>(kSeq), 0, true,
         "Cannot Find CashOrdQueryMessageCache, ClientSeqId: "},
        {Unanswered<vob::VobMsgExtQueryResultOrder_v8>(kSeq), 2, true,
         "Cannot Find MarginOrdQueryMessageCache, ClientSeqId: "},
        {Unanswered<vob::VobMsgExtQueryResultTradeOrder_v8>(kSeq), 2, false,
         "Cannot Find CashTradeQueryMessageCache, ClientSeqId: "},
        {Unanswered<vob::VobMsgExtQueryResultTradeOrderEnhanceEx_v8>(kSeq), 1, true,
         "Cannot Find CashTradeQueryMessageCache, ClientSeqId: "},
        {Unanswered<vob::VobMsgExtQueryResultTradeOrderEnhanceEx_v8>(kSeq + 1), 2, true,
         "Cannot Find MarginTradeQueryMessageCache, ClientSeqId: "},
        {Unanswered<vob::VobMsgETFQueryResultTradeOrder_v8>(kSeq), 2, true,
         "Cannot Find CashTradeQueryMessageCache, ClientSeqId: "},
        {Unanswered<vob::VobMsgExtQueryResultShareEx_v8>(kSeq), 1, true,
         "Cannot Find ZORReqCashShareQueryMsg ClientSeqId: "},
        {Unanswered<vob::VobMsgExtQueryResultShareEx_v8>(kSeq), 0, true,
         "Cannot Find ZORReqCashShareQueryMsg ClientSeqId: "},
        {Unanswered<vob::VobMsgExtQueryResultShareEx_v8>(kSeq + 1), 5, true,
         "Cannot Find ZORReqMarginShareQueryMsg ClientSeqId: "},
        {Unanswered<vob::VobMsgExtQueryResultShareLiability_v8>(kSeq), 0, true,
         "Cannot Find ZORReqMarginExtQueryShareLiabilityMsg ClientSeqId: "},
        {Unanswered<vob::VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8>(kSeq), 0, true,
         "Cannot Find MarginSecuritiesLendingQueryMessageCache, ClientSeqId: "},
        {Unanswered<vob::VobMsgExtQueryResultContractSpecifications_v8>(kSeq), 0, true,
         "Cannot Find ZORReqMarginExtQueryContractSpecificationsMsg ClientSeqId: "},
        {Unanswered<vob::VobMsgExtQueryResultMarginUnderlying_v8>(kSeq), 0, true,
         "Cannot Find ZORReqMarginExtQueryMarginUnderlyingMsg ClientSeqId: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DispatchRig rig;
        rig.handler.set_business_abstract_type(c.family);
        // Kept on the margin side, and as a plain trade query in the cash trade cache, which is
        // not the query of an enhanced or ETF trade result.
        vob::VobMsgExtQueryShareEx_v8 share;
        rig.services.SaveRequest(RequestCache::kMarginShareQuery, kSeq, 1, share);
        vob::VobMsgExtQueryTradeOrderEnhanceEx_v8 enhanced;
        rig.services.SaveRequest(RequestCache::kMarginTradeQuery, kSeq, 1, enhanced);
        if (c.keep_plain_trade) {
            vob::VobMsgExtQueryTradeOrderEx_v8 plain;
            rig.services.SaveRequest(RequestCache::kCashTradeQuery, kSeq, 1, plain);
        }
        rig.Feed(c.frame);
        EXPECT_TRUE(rig.app.Calls().empty());
        const std::string number = std::to_string(vob::LoadBE<int64_t>(c.frame.data() + 60));
        EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, "[7] [C001]" + c.text + number), 1u)
            << rig.log.All();
        EXPECT_EQ(rig.handler.rsp_query_nr.load(), 0u);
    }
}

// ---- The lists ------------------------------------------------------------------------------

// A list page with a non-zero code and records left: every list result pages on, its records
// carrying the error id.
template <class Result, class Request>
void ExpectErrorPagesOn(RequestCache cache, uint8_t family, const char* callback) {
    SCOPED_TRACE(callback);
    DispatchRig rig;
    rig.handler.set_business_abstract_type(family);
    Request q;
    q.SetClientSeqId(kSeq);
    q.SetReturnNum(50);
    rig.services.SaveRequest(cache, kSeq, kRequestId, q);
    Result r;
    r.SetCustId("C001", 4);
    r.SetClientSeqId(kSeq);
    r.SetQueryResultCode(9);
    r.SetLastIndex(2);
    r.SetTotalNum(100);
    for (int k = 0; k < 3; ++k) r.template AppendRecord<Result::kCursorGroup>();
    rig.Feed(r);
    const auto calls = rig.app.Calls();
    ASSERT_EQ(calls.size(), 3u);
    for (const HandlerCall& c : calls) {
        EXPECT_EQ(c.name, callback);
        EXPECT_EQ(c.error_id, 100009);
        EXPECT_EQ(c.request_id, kRequestId);
        EXPECT_FALSE(c.is_last);
    }
    const auto sent = rig.services.Sent();
    ASSERT_EQ(sent.size(), 1u);
    Request next(sent[0].data(), static_cast<uint32_t>(sent[0].size()));
    EXPECT_EQ(next.GetQueryIndex(), 3);
    EXPECT_EQ(next.GetReturnNum(), 47);
}

TEST(PagedDelivery, ListsPageOnWhateverTheCode) {
    ExpectErrorPagesOn<vob::VobMsgExtQueryResultShareEx_v8, vob::VobMsgExtQueryShareEx_v8>(
        RequestCache::kCashShareQuery, 1, "OnRspCashShareQueryResult");
    ExpectErrorPagesOn<vob::VobMsgExtQueryResultShareEx_v8, vob::VobMsgExtQueryShareEx_v8>(
        RequestCache::kMarginShareQuery, 2, "OnRspMarginShareQueryResult");
    ExpectErrorPagesOn<vob::VobMsgExtQueryResultShareLiability_v8,
                       vob::VobMsgExtQueryShareLiability_v8>(
        RequestCache::kMarginShareLiabilityQuery, 0, "OnRspMarginQueryShareLiabilityQueryResult");
    ExpectErrorPagesOn<vob::VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8,
                       vob::VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8>(
        RequestCache::kMarginSecuritiesLendingQuery, 0,
        "OnRspMarginQuerySecuritiesLendingPrivateAmountQueryResult");
    ExpectErrorPagesOn<vob::VobMsgExtQueryResultContractSpecifications_v8,
                       vob::VobMsgExtQueryContractSpecifications_v8>(
        RequestCache::kMarginContractSpecificationsQuery, 0,
        "OnRspMarginQueryContractSpecificationsQueryResult");
    ExpectErrorPagesOn<vob::VobMsgExtQueryResultMarginUnderlying_v8,
                       vob::VobMsgExtQueryMarginUnderlying_v8>(
        RequestCache::kMarginUnderlyingQuery, 0, "OnRspMarginUnderlyingQueryResult");
    // The margin enhanced trade result pages on too; the cash one ends.
    ExpectErrorPagesOn<vob::VobMsgExtQueryResultTradeOrderEnhanceEx_v8,
                       vob::VobMsgExtQueryTradeOrderEnhanceEx_v8>(
        RequestCache::kMarginTradeQuery, 2, "OnRspMarginTradeOrderQueryResult");
}

}  // namespace paged_delivery_test
}  // namespace zor_test
