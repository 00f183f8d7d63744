// Business rejections: every rejected request type, in both account families, answered once
// by its own callback over an empty answer with the reject code's error, the application's
// request id, its counters and (orders and cancels only) its typed record; the kept request
// consumed, so a second rejection finds nothing, except a cash order, whose ring record stays
// and which is answered again. Then what the order answers carry, the error ids of codes 0 and
// 100, and the types no table lists.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/errors/error_message.h"
#include "client/wire/biz_rejection_message.h"
#include "client/wire/orders/cancel_order.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/credit_orders.h"
#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "client/wire/transfers/ext_repay_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/client/dispatch/kit/frame_builder.h"
#include "tests/gateway_sim/session_answers.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"

namespace zor_test {
namespace biz_rejection_test {

namespace zz = zor::zovuv_ori;
namespace vob = zor::vob;
namespace sim = gateway_sim;
using zor::api::LogLevel;
using zz::RequestCache;

constexpr int64_t kSeq = (int64_t{7} << 32) | 9;  // the rejected request's client_seq_id
constexpr int64_t kRequestId = 77;                // the application's id of a kept request
constexpr int64_t kTransactTime = 20261217093000123;

std::string Rejected(uint32_t type, uint16_t code = 46, int64_t seq = kSeq) {
    sim::Rejection r;
    r.rejected_type = type;
    r.reject_reason_code = code;
    r.client_seq_id = seq;
    r.transact_time = kTransactTime;
    r.text = "refused";
    return sim::BizRejection(r);
}

enum class Counters { kNone, kQuery, kOrder };

struct RejectionRig : DispatchRig {
    explicit RejectionRig(uint8_t family) {
        handler.set_business_abstract_type(family);
        app.Inspect<zz::ZORRspCashAuctionOrderMsg>(
            [](HandlerCall& c, const zz::ZORRspCashAuctionOrderMsg* m) {
                c.fields["cust_id"] = m->GetCustId();
                c.fields["account_id"] = m->GetAccountId();
                c.fields["security_id"] = m->GetSecurityId();
                c.fields["price"] = std::to_string(m->GetPrice());
                c.fields["business_type"] = std::to_string(m->GetBusinessType());
                c.fields["batch_cl_ord_no"] = std::to_string(m->GetBatchClOrdNo());
                c.fields["transact_time"] = std::to_string(m->GetTransactTime());
            });
        app.Inspect<zz::ZORRspMarginOrderMsg>(
            [](HandlerCall& c, const zz::ZORRspMarginOrderMsg* m) {
                c.fields["cust_id"] = m->GetCustId();
                c.fields["security_id"] = m->GetSecurityId();
                c.fields["business_type"] = std::to_string(m->GetBusinessType());
                c.fields["batch_cl_ord_no"] = std::to_string(m->GetBatchClOrdNo());
                c.fields["transact_time"] = std::to_string(m->GetTransactTime());
            });
        app.Inspect<zz::ZORRspCashCancelOrderMsg>(
            [](HandlerCall& c, const zz::ZORRspCashCancelOrderMsg* m) {
                c.fields["cust_id"] = m->GetCustId();
                c.fields["orig_cl_ord_no"] = std::to_string(m->GetOrigClOrdNo());
            });
        app.Inspect<zz::ZORRspMarginCancelOrderMsg>(
            [](HandlerCall& c, const zz::ZORRspMarginCancelOrderMsg* m) {
                c.fields["cust_id"] = m->GetCustId();
                c.fields["orig_cl_ord_no"] = std::to_string(m->GetOrigClOrdNo());
            });
        const auto identity = [](HandlerCall& c, const auto* m) {
            c.fields["cust_id"] = m->GetCustId();
            c.fields["account_id"] = m->GetAccountId();
        };
        app.Inspect<zz::ZORRspCashBankSecuritiesFundTransferResultMsg>(identity);
        app.Inspect<zz::ZORRspExtRepayResultOtherMsg>(identity);
    }

    // Keeps a request for `cache` as its sender would: the order and cancel answers read it;
    // for the queries any request does.
    void Keep(RequestCache cache) {
        switch (cache) {
            case RequestCache::kMarginOrder: {
                vob::VobMsgCreditOrder_v8 order;
                order.SetCustId("C001", 4);
                order.SetSecurityId("600000", 6);
                order.SetBusinessType(99);
                services.SaveRequest(cache, kSeq, kRequestId, order);
                return;
            }
            case RequestCache::kCashBanksSecuritiesFundTransfer: {
                vob::VobMsgCashBankSecuritiesFundTransfer_v8 transfer;
                transfer.SetCustId("C001", 4);
                transfer.SetAccountId("A0001", 5);
                services.SaveRequest(cache, kSeq, kRequestId, transfer);
                return;
            }
            case RequestCache::kMarginRepay: {
                vob::VobMsgExtRepay_v8 repay;
                repay.SetCustId("C001", 4);
                repay.SetAccountId("A0001", 5);
                services.SaveRequest(cache, kSeq, kRequestId, repay);
                return;
            }
            default: {
                vob::VobMsgCancelOrder_v8 cancel;
                cancel.SetCustId("C001", 4);
                cancel.SetOrigCliOrdNo(31);
                services.SaveRequest(cache, kSeq, kRequestId, cancel);
                return;
            }
        }
    }
    void KeepCashOrder(int64_t seq = kSeq) {
        OrderRecordFacts o;
        o.request_id = kRequestId;
        o.cust_id = "C001";
        o.account_id = "A0001";
        o.security_id = "600000";
        o.price = 101000;
        o.business_type = 2;
        o.batch_cl_ord_no = 12;
        services.SaveOrder(static_cast<uint64_t>(seq), o);
    }
    std::vector<uint32_t> CounterValues() const {
        return {handler.rsp_order_nr.load(), handler.rsp_order_success_nr.load(),
                handler.rsp_query_nr.load(), handler.rsp_query_success_nr.load()};
    }
    std::vector<CapturingRecorder::Entry> Typed() const {
        std::vector<CapturingRecorder::Entry> typed;
        for (const auto& e : recorder.Entries()) {
            if (e.kind != 0) typed.push_back(e);
        }
        return typed;
    }
    std::vector<std::string> Warnings() const {
        std::vector<std::string> out;
        for (const auto& line : log.Lines()) {
            if (line.level == LogLevel::kWarning) out.push_back(line.text);
        }
        return out;
    }
};

struct Row {
    uint32_t type;
    uint8_t family;  // business_abstract_type
    std::string callback;
    std::optional<RequestCache> cache;  // kept under a generated number
    const char* cache_name;             // its warning's name
    Counters counters;
    uint8_t journal_kind;  // 0: none
    bool is_last;
    bool order_ring = false;  // a cash order: answered from the ring, which keeps it
};

std::vector<Row> AllRows() {
    std::vector<Row> rows;
    for (const uint32_t t : {1001001u, 1002001u, 1003001u, 1012001u, 1013001u, 1014001u, 1015001u,
                             1097001u, 1099001u, 1100001u, 1101001u}) {
        rows.push_back({t, 0, "OnRspCashAuctionOrder", std::nullopt, "OrderMessageCache",
                        Counters::kOrder, 5, false, true});
        rows.push_back({t, 2, "OnRspMarginOrder", RequestCache::kMarginOrder,
                        "MarginOrderMessageCache", Counters::kOrder, 55, false});
    }
    rows.push_back({19000001, 0, "OnRspCashCancelOrder", RequestCache::kCashCancelOrder,
                    "CancelOrderMessageCache", Counters::kOrder, 6, false});
    rows.push_back({19000001, 2, "OnRspMarginCancelOrder", RequestCache::kMarginCancelOrder,
                    "CancelOrderMessageCache", Counters::kOrder, 56, false});

    // Queries: type, cash callback and cache, margin callback and cache.
    struct Query {
        uint32_t type;
        const char* cash;
        std::optional<RequestCache> cash_cache;
        const char* margin;
        std::optional<RequestCache> margin_cache;
    };
    const auto same = [](uint32_t t, const char* callback, std::optional<RequestCache> cache) {
        return Query{t, callback, cache, callback, cache};
    };
    const std::optional<RequestCache> none;
    const std::vector<Query> queries = {
        same(3000001, "OnRspMarginMaxOrderQueryResult", none),
        {3000002, "OnRspCashOrderQueryResult", RequestCache::kCashOrdQuery,
         "OnRspMarginOrderQueryResult", RequestCache::kMarginOrdQuery},
        same(3000009, "OnRspCashCollectQueryResult", none),
        same(3000013, "OnRspCashMaxOrderQueryResult", none),
        same(3000014, "OnRspMarginFundQueryResult", none),
        {3000017, "OnRspCashShareQueryResult", RequestCache::kCashShareQuery,
         "OnRspMarginShareQueryResult", RequestCache::kMarginShareQuery},
        same(3000033, "OnRspCashFundQueryResult", none),
        same(3000035, "OnRspCashTradeOrderQueryResult", RequestCache::kCashTradeQuery),
        same(3000037, "OnRspCashTradeOrderQueryResult", RequestCache::kCashTradeQuery),
        same(3000039, "OnRspCashExtRealtimeFundQueryResult", none),
        same(3000045, "OnRspCashExtQueryResultSecurityInfo", RequestCache::kCashSecurityInfoQuery),
        same(3000046, "OnRspCashAssetQueryResult", none),
        {3000052, "OnRspCashTradeOrderQueryResult", RequestCache::kCashTradeQuery,
         "OnRspMarginTradeOrderQueryResult", RequestCache::kMarginTradeQuery},
        same(3000053, "OnRspExtQueryResultETFInfo", RequestCache::kExtQueryETFInfo),
        same(3000054, "OnRspExtQueryResultETFComponentInfo",
             RequestCache::kExtQueryETFComponentInfo),
        same(3000055, "OnRspNewShareHitQueryResult", RequestCache::kNewShareHitQuery),
        same(3000058, "OnRspOpuQueryResult", none),
        same(3000101, "OnRspMarginQueryContractSpecificationsQueryResult",
             RequestCache::kMarginContractSpecificationsQuery),
        same(3000102, "OnRspMarginQueryCreditAmountQueryResult", none),
        same(3000103, "OnRspMarginQueryMarginUseableQueryResult", none),
        same(3000107, "OnRspMarginQueryFundLiabilityQueryResult", none),
        same(3000108, "OnRspMarginQueryShareLiabilityQueryResult",
             RequestCache::kMarginShareLiabilityQuery),
        same(3000119, "OnRspMarginUnderlyingQueryResult", RequestCache::kMarginUnderlyingQuery),
        same(3000128, "OnRspMarginTradingPrivateAmoutQueryResult", none),
        same(3000129, "OnRspMarginQuerySecuritiesLendingPrivateAmountQueryResult",
             RequestCache::kMarginSecuritiesLendingQuery),
        same(3001006, "OnRspCashOrderFlowQueryResult", RequestCache::kCashOrderFlowQuery),
    };
    for (const Query& q : queries) {
        const bool is_last = q.type != 3000039;  // the one callback without the flag
        for (const uint8_t family : {0, 2}) {
            const bool margin = family == 2;
            const auto cache = margin ? q.margin_cache : q.cash_cache;
            rows.push_back({q.type, family, margin ? q.margin : q.cash, cache,
                            cache ? zz::RequestCacheName(*cache) : "", Counters::kQuery, 0,
                            is_last});
        }
    }

    const auto transfer = [&](uint32_t t, const char* cash, const char* margin,
                              std::optional<RequestCache> cache, Counters counters) {
        for (const uint8_t family : {0, 2}) {
            rows.push_back({t, family, family == 2 ? margin : cash, cache,
                            cache ? zz::RequestCacheName(*cache) : "", counters, 0, false});
        }
    };
    transfer(8000009, "OnRspCashExtFundTransferResultOther",
             "OnRspMarginExtFundTransferResultOther", none, Counters::kNone);
    transfer(8000020, "OnRspExtShareTransferResult", "OnRspExtShareTransferResult", none,
             Counters::kQuery);
    transfer(8000032, "OnRspExternalInsTETransCreditAmountResp",
             "OnRspExternalInsTETransCreditAmountResp", none, Counters::kQuery);
    transfer(8000034, "OnRspExternalInsTETransCrdbuyAmountResp",
             "OnRspExternalInsTETransCrdbuyAmountResp", none, Counters::kQuery);
    transfer(8000044, "OnRspCashBankSecuritiesFundTransferResult",
             "OnRspCashBankSecuritiesFundTransferResult",
             RequestCache::kCashBanksSecuritiesFundTransfer, Counters::kQuery);
    transfer(8000106, "OnRspExtRepayResultOther", "OnRspExtRepayResultOther",
             RequestCache::kMarginRepay, Counters::kOrder);
    transfer(8100001, "OnRspCashExternalInsTETransFundResp",
             "OnRspMarginExternalInsTETransFundResp", none, Counters::kNone);
    return rows;
}

// Each rejected type and family, rejected twice. The first rejection: one callback, the
// request id the application gave (the kept request's, the ring record's, or client_seq_id for
// a request that carried it), error 300046 and its text, is_last where the callback has one,
// the counters, the typed record, unprefixed lines, the kept request gone. The second: a kept
// request's row only warns; a cash order and the rows without a kept request answer again.
TEST(BizRejection, EachRejectedTypeIsAnsweredByItsOwnCallback) {
    const std::string text = zz::GetErrorMessage("", 300046, 0);
    const std::vector<Row> rows = AllRows();
    ASSERT_EQ(rows.size(), 2u * 45u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.callback + " type " + std::to_string(row.type) + " family " +
                     std::to_string(row.family));
        RejectionRig rig(row.family);
        if (row.cache) rig.Keep(*row.cache);
        if (row.order_ring) rig.KeepCashOrder();
        const std::string frame = Rejected(row.type);
        rig.Feed(frame);

        const auto calls = rig.app.Calls();
        ASSERT_EQ(calls.size(), 1u) << rig.log.All();
        EXPECT_EQ(calls[0].name, row.callback);
        const bool by_id = row.cache || row.order_ring;
        EXPECT_EQ(calls[0].request_id, by_id ? kRequestId : kSeq);
        EXPECT_EQ(calls[0].error_id, 300046);
        EXPECT_EQ(calls[0].error_msg, text);
        EXPECT_EQ(calls[0].is_last, row.is_last);
        EXPECT_TRUE(calls[0].has_msg);

        std::vector<uint32_t> counters = {0, 0, 0, 0};
        if (row.counters == Counters::kOrder) counters = {1, 1, 0, 0};
        if (row.counters == Counters::kQuery) counters = {0, 0, 1, 1};
        EXPECT_EQ(rig.CounterValues(), counters);
        const auto typed = rig.Typed();
        ASSERT_EQ(typed.size(), row.journal_kind == 0 ? 0u : 1u);
        if (!typed.empty()) {
            EXPECT_EQ(typed[0].kind, row.journal_kind);
            EXPECT_EQ(zor::vob::LoadBE<uint32_t>(typed[0].bytes.data()), 2900001u);
        }
        EXPECT_EQ(rig.LinesWith(LogLevel::kDebug, "Receive message: VobMsgBizRejection_v8"), 1u);
        for (const auto& line : rig.log.Lines()) EXPECT_NE(line.text.rfind("[7]", 0), 0u);
        if (row.cache) {
            EXPECT_EQ(rig.services.CacheCount(*row.cache), 0);
        }
        EXPECT_TRUE(rig.Warnings().empty());

        rig.Feed(frame);
        if (row.cache) {
            EXPECT_EQ(rig.app.Calls().size(), 1u);
            EXPECT_EQ(rig.CounterValues(), counters);
            EXPECT_EQ(rig.Warnings(),
                      std::vector<std::string>{std::string("Cannot Find ") + row.cache_name +
                                               ", ClientSeqId: " + std::to_string(kSeq)});
        } else {
            // Kept as the gateway protocol has it: nothing marks a cash order answered.
            ASSERT_EQ(rig.app.Calls().size(), 2u);
            EXPECT_EQ(rig.app.Calls()[1].name, row.callback);
            EXPECT_EQ(rig.app.Calls()[1].request_id, calls[0].request_id);
        }
        EXPECT_TRUE(rig.services.Sent().empty());
    }
}

// A rejected request found nowhere: the row's warning alone. A cash order whose ring slot now
// holds another number counts as not found; with margin accounts a cash order type is looked
// for among the margin orders.
TEST(BizRejection, ARequestNotKeptGivesTheWarningAlone) {
    struct Case {
        uint32_t type;
        uint8_t family;
        const char* warning;
    };
    for (const Case& c : {Case{1001001, 0, "Cannot Find OrderMessageCache, ClientSeqId: "},
                          Case{1002001, 2, "Cannot Find MarginOrderMessageCache, ClientSeqId: "},
                          Case{19000001, 0, "Cannot Find CancelOrderMessageCache, ClientSeqId: "},
                          Case{3000101, 2,
                               "Cannot Find MarginContractSpecificationsQueryMessageCache, "
                               "ClientSeqId: "},
                          Case{8000044, 0,
                               "Cannot Find GetCashBanksSecuritiesFundTransferMessageCache, "
                               "ClientSeqId: "}}) {
        SCOPED_TRACE(c.warning);
        RejectionRig rig(c.family);
        // A cash order of another number in the slot of kSeq.
        rig.KeepCashOrder(kSeq + zz::kOrderMessageCacheSlots);
        rig.Feed(Rejected(c.type));
        EXPECT_TRUE(rig.app.Calls().empty());
        EXPECT_EQ(rig.CounterValues(), (std::vector<uint32_t>{0, 0, 0, 0}));
        EXPECT_EQ(rig.Warnings(), std::vector<std::string>{c.warning + std::to_string(kSeq)});
    }
}

// What the order answers carry: a cash order the ring record's fields (the business type it
// was made with among them) and the rejection's time; a margin order the kept request's fields
// by its type, the batch number only from the auction order, nothing at all from a type no
// order is sent as; a cancel the kept cancel's.
TEST(BizRejection, OrderAnswersCarryWhatWasKeptOfTheRequest) {
    const std::string time = std::to_string(kTransactTime);
    {
        RejectionRig rig(0);
        rig.KeepCashOrder();
        rig.Feed(Rejected(1001001));
        const auto calls = rig.app.Calls();
        ASSERT_EQ(calls.size(), 1u);
        const auto& f = calls[0].fields;
        EXPECT_EQ(f.at("cust_id"), "C001");
        EXPECT_EQ(f.at("account_id"), "A0001");
        EXPECT_EQ(f.at("security_id"), "600000");
        EXPECT_EQ(f.at("price"), std::to_string(10.1));
        EXPECT_EQ(f.at("business_type"), "2");
        EXPECT_EQ(f.at("batch_cl_ord_no"), "12");
        EXPECT_EQ(f.at("transact_time"), time);
    }
    struct Margin {
        const vob::ExternalMessageBase* saved;
        const char* cust_id;
        const char* business_type;
        const char* batch;
        std::string transact_time;
    };
    vob::VobMsgCashAuctionOrder_v8 auction;
    auction.SetCustId("C002", 4);
    auction.SetBusinessType(1);
    auction.SetBatchClOrdNo(55);
    vob::VobMsgCreditOrder_v8 credit;
    credit.SetCustId("C003", 4);
    credit.SetBusinessType(99);
    credit.SetBatchClOrdNo(56);
    vob::VobMsgCancelOrder_v8 not_an_order;
    not_an_order.SetCustId("C004", 4);
    for (const Margin& m :
         {Margin{&auction, "C002", "1", "55", time}, Margin{&credit, "C003", "99", "0", time},
          Margin{&not_an_order, "", "0", "0", "0"}}) {
        SCOPED_TRACE(m.cust_id);
        RejectionRig rig(2);
        rig.services.SaveRequest(RequestCache::kMarginOrder, kSeq, kRequestId, *m.saved);
        rig.Feed(Rejected(1001001));
        const auto calls = rig.app.Calls();
        ASSERT_EQ(calls.size(), 1u);
        const auto& f = calls[0].fields;
        EXPECT_EQ(f.at("cust_id"), m.cust_id);
        EXPECT_EQ(f.at("business_type"), m.business_type);
        EXPECT_EQ(f.at("batch_cl_ord_no"), m.batch);
        EXPECT_EQ(f.at("transact_time"), m.transact_time);
    }
    {
        RejectionRig rig(2);
        rig.Keep(RequestCache::kMarginCancelOrder);
        rig.Feed(Rejected(19000001));
        const auto calls = rig.app.Calls();
        ASSERT_EQ(calls.size(), 1u);
        const auto& f = calls[0].fields;
        EXPECT_EQ(f.at("cust_id"), "C001");
        EXPECT_EQ(f.at("orig_cl_ord_no"), "31");
    }
}

// The error of the reject code with no text: 0 for code 0; 300100, whose text is empty, for
// code 100. A type no table lists, or a rejection too short to name one, only warns.
TEST(BizRejection, ErrorIdsAndUnlistedTypes) {
    for (const uint16_t code : {0, 100}) {
        RejectionRig rig(0);
        rig.Feed(Rejected(3000033, code));
        const auto calls = rig.app.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].error_id, code == 0 ? 0 : 300100);
        if (code == 100) {
            EXPECT_EQ(calls[0].error_msg, "");
        }
    }
    RejectionRig rig(0);
    rig.Feed(Rejected(4000000000u));
    rig.Feed(Rejected(8000013));
    // transact_time and client_seq_id only: the missing type reads 0.
    rig.Feed(FrameBuilder(8000006).I64(kTransactTime).I64(kSeq).Build());
    EXPECT_TRUE(rig.app.Calls().empty());
    const auto warnings = rig.Warnings();
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "unknown VobMsgBizRejection_v8.msg_type:4000000000");
    EXPECT_EQ(warnings[1], "unknown VobMsgBizRejection_v8.msg_type:8000013");
    EXPECT_EQ(warnings[2], "unknown VobMsgBizRejection_v8.msg_type:0");
}

}  // namespace biz_rejection_test
}  // namespace zor_test
