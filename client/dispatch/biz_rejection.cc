// The gateway's business rejection of a request: the rejected request's own callback is made
// once, over an empty (default) answer, with the error of the reject code and the request id
// the application gave. Orders and cancels are answered with what was kept of them. A request
// kept under a generated number is answered only when its kept copy is found, and the copy is
// dropped then; every other request carried the application's request id as its
// client_seq_id. Nothing is sent, and no line carries the "[instance id] [cust_id]" prefix.
//
// A cash order's record stays in the order ring after its rejection (the ring is overwritten,
// never emptied), so a repeated rejection of the same order is answered again.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/common/save_message.h"
#include "client/dispatch/answer_setup.h"
#include "client/dispatch/dispatch_table.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/dispatch/unprefixed_lines.h"
#include "client/errors/gateway_code_mapping.h"
#include "client/errors/rsp_error_info_impl.h"
#include "client/messages/framework/response.h"
#include "client/messages/records/order_cache_entry.h"
#include "client/messages/responses/cash_order_results.h"
#include "client/messages/responses/cash_query_results.h"
#include "client/messages/responses/cash_share_results.h"
#include "client/messages/responses/info_results.h"
#include "client/messages/responses/margin_query_results.h"
#include "client/messages/responses/order_responses.h"
#include "client/messages/responses/transfer_responses.h"
#include "client/session/log_sink.h"
#include "client/wire/biz_rejection_message.h"
#include "client/wire/orders/cancel_order.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor {
namespace zovuv_ori {

namespace {

using Family = MessageHandlerExt::Family;
using Rejection = vob::VobMsgBizRejection_v8;

// Rows whose callback goes without counters.
constexpr bool kCounted = true;
// Used for message types 8000009 and 8100001 alone. With it the callback is called directly and
// the family passed beside it is not read, so the Family::kQuery given in those rows has no
// effect.
constexpr bool kUncounted = false;

using dispatch::CopyIdentity;
using dispatch::NoSetup;

// One callback over the default answer of View's wire class: `setup(view)` first, the
// family's counters round `call(app, message, error, request_id)` when counted, then the
// answer line.
template <class Impl, class View, class Call, class Setup = NoSetup>
void AnswerEmpty(MessageHandlerExt& h, bool counted, Family family,
                 const ZORRspErrorInfoImpl& error, int64_t request_id, Call call,
                 Setup setup = {}) {
    // Without a handler the function ends before the answer is built, so there is no callback, no
    // counter and no answer line. Callers are not told: those that hold a kept request still drop
    // it afterwards.
    ZORQuantHandler* app = h.handler();
    if (app == nullptr) return;
    // The answer lives in this stack frame, so the message handed to the callback ends with this
    // call. An application that wants its contents later has to copy them during the callback.
    msg::ResponseOnStack<Impl, View> answer;
    // The setup has to run before the callback, since the callback sees whatever the view has
    // written by then. With the default NoSetup the answer stays as it was constructed; with
    // CopyIdentity it holds four identity fields of the kept request.
    setup(answer.view);
    if (counted) {
        h.Deliver(family, [&] { call(*app, answer.impl, error, request_id); });
    } else {
        call(*app, answer.impl, error, request_id);
    }
    // The line is logged after the callback has returned. The text is passed as a lambda over the
    // view, so nothing is formatted here; the view must therefore still exist, which it does until
    // this function ends.
    dispatch::LogAnswerUnprefixed(error, [&] { return answer.view.ToString(); });
}

// The kept request of the rejected number, or the cache's warning and null.
api::SaveMessage* FindKept(MessageHandlerExt& h, RequestCache cache, int64_t client_seq_id) {
    // The entry is looked up, not taken: after a successful find the caller must call DropSaved
    // itself, once it has finished reading the entry. AnswerKeptQuery is the exception among the
    // kept paths, as it uses TakeSaved and owns what it gets.
    api::SaveMessage* saved = h.FindSaved(cache, client_seq_id);
    // An entry without a message counts as not found, because the callers go on to read the
    // message's bytes without another check. Such an entry is left in the cache here.
    if (saved == nullptr || saved->message == nullptr) {
        dispatch::LogCannotFindUnprefixed(RequestCacheName(cache), client_seq_id);
        return nullptr;
    }
    return saved;
}

// A query answer, found through `cache` when the query was kept.
template <class Impl, class View, class Call>
void AnswerQuery(MessageHandlerExt& h, const Rejection& r, const ZORRspErrorInfoImpl& error,
                 Call call) {
    // The request id is the rejection's client_seq_id unchanged, so this is right only for queries
    // that went out under the application's own number. A query sent under a generated number
    // belongs in AnswerKeptQuery, or the application would get an id it never gave.
    AnswerEmpty<Impl, View>(h, kCounted, Family::kQuery, error, r.GetClientSeqId(), call);
}
template <class Impl, class View, class Call>
void AnswerKeptQuery(MessageHandlerExt& h, RequestCache cache, const Rejection& r,
                     const ZORRspErrorInfoImpl& error, Call call) {
    // Taken out before the callback: a cache its senders trim may lose any entry left in it.
    const int64_t seq = r.GetClientSeqId();
    // The unique_ptr owns the entry from here on and frees it when the function returns, after the
    // callback. A second rejection with the same number then finds nothing and ends in the warning
    // below, without a second callback.
    const std::unique_ptr<api::SaveMessage> saved = h.TakeSaved(cache, seq);
    if (saved == nullptr || saved->message == nullptr) {
        dispatch::LogCannotFindUnprefixed(RequestCacheName(cache), seq);
        return;
    }
    // Of the kept entry only request_id goes into the answer: the generated number in seq served
    // to find it and means nothing to the application. The kept query's own fields are not copied,
    // so the callback gets the default answer.
    AnswerEmpty<Impl, View>(h, kCounted, Family::kQuery, error, saved->request_id, call);
}

// The query-result callback `Callback`: (message, request id, error, is_last true).
#define ZOR_LAST_CALL(Callback)                                                             \
    [](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e, int64_t request_id) { \
        app.Callback(&m, request_id, &e, true);                                             \
    }
// A transfer answer's callback: (message, request id, error).
#define ZOR_TRANSFER_CALL(Callback)                                                         \
    [](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e, int64_t request_id) { \
        app.Callback(&m, request_id, &e);                                                   \
    }

// An order or cancel response over the filled acknowledgement: typed journal record first,
// then the order counters round the callback (message, error, request id), then the line.
template <class Impl, class View, class Fill, class Call>
void AnswerOrder(MessageHandlerExt& h, uint8_t kind, const ZORRspErrorInfoImpl& error,
                 int64_t request_id, Fill fill, Call call) {
    // With no handler nothing at all is done, which includes the journal: RecordAPIMsg below is
    // reached only when there is an application to answer.
    ZORQuantHandler* app = h.handler();
    if (app == nullptr) return;
    msg::ResponseOnStack<Impl, View> answer;
    // The fill comes before the record because RecordAPIMsg is given the bytes of answer.wire, the
    // buffer behind the view. Recording first would journal an empty acknowledgement, and the
    // callback would then deliver something other than what was journalled.
    fill(answer.view);
    // The kind tells the journal which response these bytes are. The callers pass 5 for a cash
    // order, 6 for a cash cancel, 55 for a margin order and 56 for a margin cancel; a new caller
    // needs the kind that matches its Impl.
    h.RecordAPIMsg(answer.wire.Data(), answer.wire.Size(), kind);
    h.Deliver(Family::kOrder, [&] { call(*app, answer.impl, error, request_id); });
    dispatch::LogAnswerUnprefixed(error, [&] { return answer.view.ToString(); });
}

// Shared by the cash and the margin cancel, which differ in cache, kind, answer class and
// callback. The kept cancel supplies the fields that the rejection lacks, and both are handed to
// the view's FillFromCancelRequest.
template <class Impl, class View, class Call>
void AnswerCancel(MessageHandlerExt& h, RequestCache cache, uint8_t kind, const Rejection& r,
                  const ZORRspErrorInfoImpl& error, Call call) {
    const int64_t seq = r.GetClientSeqId();
    api::SaveMessage* saved = FindKept(h, cache, seq);
    // FindKept has already logged the warning, so a cancel that was not kept, or whose copy was
    // dropped by an earlier rejection, ends here without a callback.
    if (saved == nullptr) return;
    // The cancel is read from the kept message's bytes, and the fill below uses it. The entry must
    // stay in the cache until AnswerOrder has returned.
    const vob::VobMsgCancelOrder_v8 cancel(saved->message->Data(), saved->message->Size());
    AnswerOrder<Impl, View>(
        h, kind, error, saved->request_id,
        [&](View& view) { view.FillFromCancelRequest(cancel, r); }, call);
    // Dropped last, since both the cancel and the request id come from this entry. It is dropped
    // even when AnswerOrder found no handler and answered nothing, as that function returns no
    // result.
    h.DropSaved(cache, seq, saved);
}

// Declared ahead because DealVobMsgBizRejection_v8 calls both functions, while their bodies need
// the query tables further down. The later unnamed namespace is the same one within this source,
// so these declarations and those definitions are the same functions.
void RejectedQuery(MessageHandlerExt& h, uint32_t type, const Rejection& r,
                   const ZORRspErrorInfoImpl& e);
void RejectedTransfer(MessageHandlerExt& h, uint32_t type, const Rejection& r,
                      const ZORRspErrorInfoImpl& e);

}  // namespace

// The rejected cash order answered from its record in the order ring, which stays there. 0 when
// answered, -1 when the ring holds no record of the number.
int32_t ReturnCashBizRejectAckMsg(MessageHandlerExt& h, const Rejection& r,
                                  const ZORRspErrorInfoImpl& error) {
    const int64_t seq = r.GetClientSeqId();
    // The record is copied into this local buffer, and the answer is filled from the copy. Nothing
    // below points into the ring, whose slots later orders overwrite.
    char record[fast::OrderCacheEntry::kSize];
    // A miss happens when the number was never recorded or when its place in the ring has since
    // been overwritten. There is then no request id to answer with, so a warning is logged and no
    // callback is made.
    if (!h.FindOrderRecord(seq, record)) {
        dispatch::LogCannotFindUnprefixed("OrderMessageCache", seq);
        return -1;
    }
    using View = ZORRspCashAuctionOrderMsg_VobMsgOrderStatusAck_v8;
    AnswerOrder<ZORRspCashAuctionOrderMsgImpl, View>(
        h, 5, error, fast::Get<fast::OrderCacheEntry::request_id>(record),
        [&](View& view) { view.FillFromSavedOrder(record, r); },
        [](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e, int64_t request_id) {
            app.OnRspCashAuctionOrder(&m, &e, request_id);
        });
    // The result says that the record was found, not that the application was called: with no
    // handler AnswerOrder returns early and this is still 0.
    return 0;
}

// The rejected margin order answered from its kept request, which is dropped. 0 when answered,
// -1 when not kept.
int32_t ReturnMarginBizRejectAckMsg(MessageHandlerExt& h, const Rejection& r,
                                    const ZORRspErrorInfoImpl& error) {
    const int64_t seq = r.GetClientSeqId();
    constexpr RequestCache kCache = RequestCache::kMarginOrder;
    // Unlike the cash order, a margin order is kept as a whole request in a cache, so its answer
    // is filled from the request message instead of a fixed-size ring record.
    api::SaveMessage* saved = FindKept(h, kCache, seq);
    if (saved == nullptr) return -1;
    using View = ZORRspMarginOrderMsg_VobMsgOrderStatusAck_v8;
    // The request id and the message are both read through saved while this runs, which is why the
    // entry is dropped only after the call. Kind 55 is the margin counterpart of the cash order's
    // 5.
    AnswerOrder<ZORRspMarginOrderMsgImpl, View>(
        h, 55, error, saved->request_id,
        [&](View& view) { view.FillFromOrderRequest(*saved->message, r); },
        [](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e, int64_t request_id) {
            app.OnRspMarginOrder(&m, &e, request_id);
        });
    // After this a repeated rejection of the same margin order finds no entry and returns -1,
    // whereas a cash order would be answered again from its ring record.
    h.DropSaved(kCache, seq, saved);
    return 0;
}

// Entry point for a received rejection. It builds one error, then picks the answer by the type of
// the rejected request: orders and cancels are named in the switch, types in the 3,000,000s go to
// RejectedQuery and the rest go to RejectedTransfer.
void DealVobMsgBizRejection_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    Rejection r(data, len);
    dispatch::LogReceiveUnprefixed(r);
    // One error for whichever answer: the reject code, no reject text.
    const ZORRspErrorInfoImpl error(RejectCodeToErrorId(r.GetRejectReasonCode(), ""));
    // This is the message type of the request that was rejected, not of the rejection itself,
    // which arrives as 8000006.
    const uint32_t type = r.GetMsgType();
    // The same order and cancel types serve both account families, so the type alone cannot choose
    // the callback. The handler's family decides between the cash and margin classes, caches and
    // journal kinds.
    const bool margin = h.IsMarginFamily();
    switch (type) {
        // These order types share one answer per family: whichever of them was rejected, a cash
        // account gets OnRspCashAuctionOrder and a margin account OnRspMarginOrder. A new order
        // type has to be added here, or it falls through to RejectedTransfer and is only logged as
        // unknown.
        case 1001001:
        case 1002001:
        case 1003001:
        case 1012001:
        case 1013001:
        case 1014001:
        case 1015001:
        case 1097001:
        case 1099001:
        case 1100001:
        case 1101001:
            if (margin) {
                // The 0 or -1 is ignored here, as the function has already logged a missing order
                // and there is no other way to answer it.
                ReturnMarginBizRejectAckMsg(h, r, error);
            } else {
                ReturnCashBizRejectAckMsg(h, r, error);
            }
            return;
        case 19000001:
            if (margin) {
                AnswerCancel<ZORRspMarginCancelOrderMsgImpl,
                             ZORRspMarginCancelOrderMsg_VobMsgOrderStatusAck_v8>(
                    h, RequestCache::kMarginCancelOrder, 56, r, error,
                    [](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e,
                       int64_t request_id) { app.OnRspMarginCancelOrder(&m, &e, request_id); });
            } else {
                AnswerCancel<ZORRspCashCancelOrderMsgImpl,
                             ZORRspCashCancelOrderMsg_VobMsgOrderStatusAck_v8>(
                    h, RequestCache::kCashCancelOrder, 6, r, error,
                    [](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& e,
                       int64_t request_id) { app.OnRspCashCancelOrder(&m, &e, request_id); });
            }
            return;
        default:
            break;
    }
    // Integer division keeps the millions: 3000039 and 3001006 both give 3 and are queries,
    // 8000044 gives 8 and goes to the transfers. An unlisted type such as 1004001 gives 1, so it
    // also reaches RejectedTransfer and ends in its default case.
    if (type / 1000000 == 3) {
        RejectedQuery(h, type, r, error);
    } else {
        RejectedTransfer(h, type, r, error);
    }
}
ZOR_DISPATCH_ROW(8000006, DealVobMsgBizRejection_v8)

namespace {

// The end of the road for a type that no table or case lists: the application gets no callback,
// and this warning is the only trace besides the receive line.
void UnknownType(uint32_t type) {
    // The level is tested first so that the text is not put together when warnings are switched
    // off.
    if (api::LogEnabled(api::LogLevel::kWarning)) {
        api::Log(api::LogLevel::kWarning,
                 "unknown VobMsgBizRejection_v8.msg_type:" + std::to_string(type));
    }
}

// clang-format off
// The rejected queries that answer one way whatever the account family: msg_type, public
// class, empty wire result, callback. First those that carried the application's request id,
// then those kept under a generated number, with their cache.
#define ZOR_REJECTED_QUERIES(X)                                                                    \
    X(3000001, ZORRspMarginMaxOrderQueryResultMsg, VobMsgExtQueryMaxOrderQtyResult_v8,              \
      OnRspMarginMaxOrderQueryResult)                                                              \
    X(3000009, ZORRspCashCollectQueryResultMsg, VobExtQueryResultTradeCollect_v8,                  \
      OnRspCashCollectQueryResult)                                                                 \
    X(3000013, ZORRspCashMaxOrderQueryResultMsg, VobMsgExtQueryMaxOrderQtyResult_v8,                \
      OnRspCashMaxOrderQueryResult)                                                                \
    X(3000014, ZORRspMarginFundQueryResultMsg, VobMsgExtQueryResultFund_v8,                        \
      OnRspMarginFundQueryResult)                                                                  \
    X(3000033, ZORRspCashFundQueryResultMsg, VobMsgExtQueryResultFundEx_v8,                        \
      OnRspCashFundQueryResult)                                                                    \
    X(3000046, ZORRspCashAssetQueryResultMsg, VobMsgExtQueryResultAssetEx_v8,                      \
      OnRspCashAssetQueryResult)                                                                   \
    X(3000058, ZORRspOpuQueryResultMsg, VobMsgOpuQueryResult_v8, OnRspOpuQueryResult)              \
    X(3000102, ZORRspMarginQueryCreditAmountQueryResultMsg, VobMsgExtQueryResultCreditAmount_v8,   \
      OnRspMarginQueryCreditAmountQueryResult)                                                     \
    X(3000103, ZORRspMarginQueryMarginUseableQueryResultMsg, VobMsgExtQueryResultMarginUseable_v8, \
      OnRspMarginQueryMarginUseableQueryResult)                                                    \
    X(3000107, ZORRspMarginQueryFundLiabilityQueryResultMsg, VobMsgExtQueryResultFundLiability_v8, \
      OnRspMarginQueryFundLiabilityQueryResult)                                                    \
    X(3000128, ZORRspMarginTradingPrivateAmoutQueryResultMsg,                                      \
      VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8,                                       \
      OnRspMarginTradingPrivateAmoutQueryResult)

// The last argument is a bare RequestCache enumerator, which the case macro qualifies, and it must
// be the cache the sender put the query in, or the lookup fails and the query goes unanswered.
// Different types may share a cache and callback: 3000035 and 3000037 both use kCashTradeQuery,
// with different wire results.
#define ZOR_REJECTED_KEPT_QUERIES(X)                                                               \
    X(3000035, ZORRspCashTradeOrderQueryResultMsg, VobMsgExtQueryResultTradeOrder_v8,              \
      OnRspCashTradeOrderQueryResult, kCashTradeQuery)                                             \
    X(3000037, ZORRspCashTradeOrderQueryResultMsg, VobMsgETFQueryResultTradeOrder_v8,              \
      OnRspCashTradeOrderQueryResult, kCashTradeQuery)                                             \
    X(3000045, ZORRspCashExtQueryResultSecurityInfoMsg, VobMsgExtQueryResultSecurityInfo_v8,       \
      OnRspCashExtQueryResultSecurityInfo, kCashSecurityInfoQuery)                                 \
    X(3000053, ZORRspExtQueryResultETFInfoMsg, VobMsgExtQueryResultETFInfo_v8,                     \
      OnRspExtQueryResultETFInfo, kExtQueryETFInfo)                                                \
    X(3000054, ZORRspExtQueryResultETFComponentInfoMsg, VobMsgExtQueryResultETFComponentInfo_v8,   \
      OnRspExtQueryResultETFComponentInfo, kExtQueryETFComponentInfo)                              \
    X(3000055, ZORRspNewShareHitQueryResultMsg, VobMsgNewShareHitQueryResult_v8,                   \
      OnRspNewShareHitQueryResult, kNewShareHitQuery)                                              \
    X(3000101, ZORRspMarginQueryContractSpecificationsQueryResultMsg,                              \
      VobMsgExtQueryResultContractSpecifications_v8,                                               \
      OnRspMarginQueryContractSpecificationsQueryResult, kMarginContractSpecificationsQuery)       \
    X(3000108, ZORRspMarginQueryShareLiabilityQueryResultMsg,                                      \
      VobMsgExtQueryResultShareLiability_v8, OnRspMarginQueryShareLiabilityQueryResult,            \
      kMarginShareLiabilityQuery)                                                                  \
    X(3000119, ZORRspMarginUnderlyingQueryResultMsg, VobMsgExtQueryResultMarginUnderlying_v8,      \
      OnRspMarginUnderlyingQueryResult, kMarginUnderlyingQuery)                                    \
    X(3000129, ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg,                      \
      VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8,                                   \
      OnRspMarginQuerySecuritiesLendingPrivateAmountQueryResult, kMarginSecuritiesLendingQuery)    \
    X(3001006, ZORRspCashOrderFlowQueryResultMsg, VobMsgExtQueryResultOrderFlow_v8,                \
      OnRspCashOrderFlowQueryResult, kCashOrderFlowQuery)

// The rejected queries answered by the account family: msg_type, then for cash and for margin
// the public class, empty wire result, callback and cache.
#define ZOR_REJECTED_FAMILY_QUERIES(X)                                                             \
    X(3000002,                                                                                     \
      ZORRspCashOrderQueryResultMsg, VobMsgExtQueryResultOrder_v8, OnRspCashOrderQueryResult,      \
      kCashOrdQuery,                                                                               \
      ZORRspMarginOrderQueryResultMsg, VobMsgExtQueryResultOrder_v8, OnRspMarginOrderQueryResult,  \
      kMarginOrdQuery)                                                                             \
    X(3000017,                                                                                     \
      ZORRspCashShareQueryResultMsg, VobMsgExtQueryResultShareEx_v8, OnRspCashShareQueryResult,    \
      kCashShareQuery,                                                                             \
      ZORRspMarginShareQueryResultMsg, VobMsgExtQueryResultShareEx_v8,                             \
      OnRspMarginShareQueryResult, kMarginShareQuery)                                              \
    X(3000052,                                                                                     \
      ZORRspCashTradeOrderQueryResultMsg, VobMsgExtQueryResultTradeOrderEnhanceEx_v8,              \
      OnRspCashTradeOrderQueryResult, kCashTradeQuery,                                             \
      ZORRspMarginTradeOrderQueryResultMsg, VobMsgExtQueryResultTradeOrderEnhanceEx_v8,            \
      OnRspMarginTradeOrderQueryResult, kMarginTradeQuery)
// clang-format on

void RejectedQuery(MessageHandlerExt& h, uint32_t type, const Rejection& r,
                   const ZORRspErrorInfoImpl& e) {
    // The three tables expand into the cases of this one switch. A msg_type listed twice, in one
    // table or across two, is therefore a duplicate case label and does not compile.
    switch (type) {
// Class names are pasted from the row. For 3000058, ZORRspOpuQueryResultMsg and
// VobMsgOpuQueryResult_v8 give ZORRspOpuQueryResultMsgImpl and
// ZORRspOpuQueryResultMsg_VobMsgOpuQueryResult_v8. ZOR_CASE is undefined and defined anew before
// each further table because the rows have four, five and nine arguments.
#define ZOR_CASE(t, Public, Wire, Callback)                                           \
    case t:                                                                           \
        AnswerQuery<Public##Impl, Public##_##Wire>(h, r, e, ZOR_LAST_CALL(Callback)); \
        return;
        ZOR_REJECTED_QUERIES(ZOR_CASE)
#undef ZOR_CASE
#define ZOR_CASE(t, Public, Wire, Callback, cache)                                   \
    case t:                                                                          \
        AnswerKeptQuery<Public##Impl, Public##_##Wire>(h, RequestCache::cache, r, e, \
                                                       ZOR_LAST_CALL(Callback));     \
        return;
        ZOR_REJECTED_KEPT_QUERIES(ZOR_CASE)
#undef ZOR_CASE
#define ZOR_CASE(t, CPublic, CWire, CCallback, CCache, MPublic, MWire, MCallback, MCache)    \
    case t:                                                                                  \
        if (h.IsMarginFamily()) {                                                            \
            AnswerKeptQuery<MPublic##Impl, MPublic##_##MWire>(h, RequestCache::MCache, r, e, \
                                                              ZOR_LAST_CALL(MCallback));     \
        } else {                                                                             \
            AnswerKeptQuery<CPublic##Impl, CPublic##_##CWire>(h, RequestCache::CCache, r, e, \
                                                              ZOR_LAST_CALL(CCallback));     \
        }                                                                                    \
        return;
        ZOR_REJECTED_FAMILY_QUERIES(ZOR_CASE)
#undef ZOR_CASE
        case 3000039:
            // The one query answer without an is_last argument.
            AnswerQuery<
                ZORRspCashExtRealtimeFundQueryResultMsgImpl,
                ZORRspCashExtRealtimeFundQueryResultMsg_VobMsgExtRealtimeQueryResultFund_v8>(
                h, r, e, ZOR_TRANSFER_CALL(OnRspCashExtRealtimeFundQueryResult));
            return;
        // A query type in the 3,000,000s that no table holds: it is logged, and its sender gets no
        // callback.
        default:
            UnknownType(type);
            return;
    }
}

// Handles the transfers and the repayment, and also receives every type that is neither an order,
// a cancel nor a query, so its default case is the catch-all for the whole rejection.
void RejectedTransfer(MessageHandlerExt& h, uint32_t type, const Rejection& r,
                      const ZORRspErrorInfoImpl& e) {
    // For the types that are not kept this is the application's request id and goes straight to
    // the callback. For 8000044 and 8000106 it is only the lookup key, and the id comes from the
    // kept entry.
    const int64_t seq = r.GetClientSeqId();
    const bool margin = h.IsMarginFamily();
    switch (type) {
        // This type and 8100001 have separate cash and margin callbacks and are delivered
        // uncounted. The other transfers below have one callback whatever the family and are
        // counted.
        case 8000009:
            if (margin) {
                AnswerEmpty<
                    ZORRspMarginExtFundTransferResultOtherMsgImpl,
                    ZORRspMarginExtFundTransferResultOtherMsg_VobMsgExtFundTransferResult_v8>(
                    h, kUncounted, Family::kQuery, e, seq,
                    ZOR_TRANSFER_CALL(OnRspMarginExtFundTransferResultOther));
            } else {
                AnswerEmpty<ZORRspCashExtFundTransferResultOtherMsgImpl,
                            ZORRspCashExtFundTransferResultOtherMsg_VobMsgExtFundTransferResult_v8>(
                    h, kUncounted, Family::kQuery, e, seq,
                    ZOR_TRANSFER_CALL(OnRspCashExtFundTransferResultOther));
            }
            return;
        case 8100001:
            if (margin) {
                AnswerEmpty<
                    ZORRspMarginExternalInsTETransFundRespMsgImpl,
                    ZORRspMarginExternalInsTETransFundRespMsg_VobExternalInsTETransFundResp_v8>(
                    h, kUncounted, Family::kQuery, e, seq,
                    ZOR_TRANSFER_CALL(OnRspMarginExternalInsTETransFundResp));
            } else {
                AnswerEmpty<
                    ZORRspCashExternalInsTETransFundRespMsgImpl,
                    ZORRspCashExternalInsTETransFundRespMsg_VobExternalInsTETransFundResp_v8>(
                    h, kUncounted, Family::kQuery, e, seq,
                    ZOR_TRANSFER_CALL(OnRspCashExternalInsTETransFundResp));
            }
            return;
        case 8000020:
            AnswerEmpty<ZORRspExtShareTransferResultMsgImpl,
                        ZORRspExtShareTransferResultMsg_VobMsgExternalShareTransferResult_v8>(
                h, kCounted, Family::kQuery, e, seq,
                ZOR_TRANSFER_CALL(OnRspExtShareTransferResult));
            return;
        case 8000032:
            AnswerEmpty<
                ZORRspExternalInsTETransCreditAmountRespMsgImpl,
                ZORRspExternalInsTETransCreditAmountRespMsg_VobExternalInsTETransCreditAmountResp_v8>(
                h, kCounted, Family::kQuery, e, seq,
                ZOR_TRANSFER_CALL(OnRspExternalInsTETransCreditAmountResp));
            return;
        case 8000034:
            AnswerEmpty<
                ZORRspExternalInsTETransCrdbuyAmountRespMsgImpl,
                ZORRspExternalInsTETransCrdbuyAmountRespMsg_VobExternalInsTETransCrdbuyAmountResp_v8>(
                h, kCounted, Family::kQuery, e, seq,
                ZOR_TRANSFER_CALL(OnRspExternalInsTETransCrdbuyAmountResp));
            return;
        case 8000044: {
            // Answered with the kept transfer's identity, as its result would be; the kept
            // copy (and its passwords) goes.
            using Request = vob::VobMsgCashBankSecuritiesFundTransfer_v8;
            constexpr RequestCache kCache = RequestCache::kCashBanksSecuritiesFundTransfer;
            // The result class has to name the customer and accounts, which the rejection does not
            // supply, so the transfer is answered only if its kept request is found.
            api::SaveMessage* saved = FindKept(h, kCache, seq);
            if (saved == nullptr) return;
            // CopyIdentity holds a reference to this object and reads it inside AnswerEmpty, so
            // the request and the entry behind it must both outlive that call.
            const Request request(saved->message->Data(), saved->message->Size());
            AnswerEmpty<
                ZORRspCashBankSecuritiesFundTransferResultMsgImpl,
                ZORRspCashBankSecuritiesFundTransferResultMsg_VobMsgCashBankSecuritiesFundTransferResult_v8>(
                h, kCounted, Family::kQuery, e, saved->request_id,
                ZOR_TRANSFER_CALL(OnRspCashBankSecuritiesFundTransferResult),
                CopyIdentity<Request>{request});
            // Dropped once the callback and the answer line are done, and also when there was no
            // handler. The entry is not needed for a second answer: a repeated rejection is logged
            // as not found.
            h.DropSaved(kCache, seq, saved);
            return;
        }
        // Answered like the kept transfer above, with two differences: the callback is counted in
        // the order family, and it takes the error before the request id, which is why it has its
        // own lambda instead of ZOR_TRANSFER_CALL.
        case 8000106: {
            using Request = vob::VobMsgExtRepay_v8;
            constexpr RequestCache kCache = RequestCache::kMarginRepay;
            api::SaveMessage* saved = FindKept(h, kCache, seq);
            if (saved == nullptr) return;
            const Request request(saved->message->Data(), saved->message->Size());
            AnswerEmpty<ZORRspExtRepayResultOtherMsgImpl,
                        ZORRspExtRepayResultOtherMsg_VobMsgExtRepayResult_v8>(
                h, kCounted, Family::kOrder, e, saved->request_id,
                [](ZORQuantHandler& app, const auto& m, const ZORRspErrorInfo& err,
                   int64_t request_id) { app.OnRspExtRepayResultOther(&m, &err, request_id); },
                CopyIdentity<Request>{request});
            // The request id and the identity fields were read from this entry during the call
            // above, so it may go only now.
            h.DropSaved(kCache, seq, saved);
            return;
        }
        // Reached by any unlisted type outside the 3,000,000s, for example 19000002, which is
        // close to the cancel's 19000001 but matches no case.
        default:
            UnknownType(type);
            return;
    }
}

#undef ZOR_LAST_CALL
#undef ZOR_TRANSFER_CALL
#undef ZOR_REJECTED_QUERIES
#undef ZOR_REJECTED_KEPT_QUERIES
#undef ZOR_REJECTED_FAMILY_QUERIES

}  // namespace

}  // namespace zovuv_ori
}  // namespace zor
