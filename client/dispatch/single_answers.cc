// Answers to the account queries that are never continued page by page: each received answer
// is delivered by itself and completely, one callback for a set of values, one per record for
// a record group, and nothing is asked for afterwards. The request id is the answer's
// client_seq_id (the query carried the application's id), except for the order flow, whose
// query is kept under a generated number.

#include <cstdint>
#include <string_view>

#include "client/common/save_message.h"
#include "client/dispatch/dispatch_table.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/dispatch/paged_delivery.h"
#include "client/dispatch/unprefixed_lines.h"
#include "client/errors/gateway_code_mapping.h"
#include "client/errors/rsp_error_info_impl.h"
#include "client/messages/framework/response.h"
#include "client/messages/responses/cash_order_results.h"
#include "client/messages/responses/cash_query_results.h"
#include "client/messages/responses/cash_share_results.h"
#include "client/messages/responses/margin_query_results.h"
#include "client/messages/responses/transfer_responses.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor {
namespace zovuv_ori {

namespace {

// Journal kind of an answer whose delivery writes no typed record.
constexpr uint8_t kNoJournal = 0;

// Walks one answer: per callback the typed journal record (where the answer has a kind), the
// query counters around `call(app, message, error, is_last)` and the answer line. The error id
// is the answer's, the same on every callback. A record the bytes cut short ends the answer
// with the closing callback (-1016) after the whole records before it, none flagged.
template <class Impl, class View, class Call>
void DeliverAnswer(MessageHandlerExt& h, typename View::WireMessage& wire, uint8_t journal_kind,
                   Call call) {
    ZORQuantHandler* app = h.handler();
    if (app == nullptr) return;
    const std::string_view cust_id = wire.GetCustId();
    const ZORRspErrorInfoImpl error(QueryResultCodeToErrorId(wire.GetQueryResultCode()));
    View view(&wire);
    Impl message(&view);
    dispatch::WalkRecords<Impl, View>(
        h, cust_id, view, 0,
        [&](bool is_last) {
            if (journal_kind != kNoJournal) h.RecordAPIMsg(wire.Data(), wire.Size(), journal_kind);
            h.Deliver(MessageHandlerExt::Family::kQuery,
                      [&] { call(*app, message, error, is_last); });
            h.LogAnswer(cust_id, error, [&] { return view.ToString(); });
        },
        [&](const Impl& m, const ZORRspErrorInfo& e) { call(*app, m, e, true); });
}

// The query-result callback `Callback` of `Impl`'s class: (message, request id, error, is_last).
#define ZOR_QUERY_CALL(Impl, Callback, request_id)                                              \
    [request_id](ZORQuantHandler& app, const Impl& m, const ZORRspErrorInfo& e, bool is_last) { \
        app.Callback(&m, request_id, &e, is_last);                                              \
    }

}  // namespace

// clang-format off
// The answers with one shape each: msg_type, public class, wire class, callback, journal kind.
#define ZOR_SINGLE_ANSWERS(X)                                                                      \
    X(3100046, ZORRspCashAssetQueryResultMsg, VobMsgExtQueryResultAssetEx_v8,                      \
      OnRspCashAssetQueryResult, 7)                                                                \
    X(3100033, ZORRspCashFundQueryResultMsg, VobMsgExtQueryResultFundEx_v8,                        \
      OnRspCashFundQueryResult, kNoJournal)                                                        \
    X(3100009, ZORRspCashCollectQueryResultMsg, VobExtQueryResultTradeCollect_v8,                  \
      OnRspCashCollectQueryResult, kNoJournal)                                                     \
    X(3100014, ZORRspMarginFundQueryResultMsg, VobMsgExtQueryResultFund_v8,                        \
      OnRspMarginFundQueryResult, kNoJournal)                                                      \
    X(3100107, ZORRspMarginQueryFundLiabilityQueryResultMsg, VobMsgExtQueryResultFundLiability_v8, \
      OnRspMarginQueryFundLiabilityQueryResult, kNoJournal)                                        \
    X(3100103, ZORRspMarginQueryMarginUseableQueryResultMsg, VobMsgExtQueryResultMarginUseable_v8, \
      OnRspMarginQueryMarginUseableQueryResult, kNoJournal)                                        \
    X(3100102, ZORRspMarginQueryCreditAmountQueryResultMsg, VobMsgExtQueryResultCreditAmount_v8,   \
      OnRspMarginQueryCreditAmountQueryResult, 7)                                                  \
    X(3100128, ZORRspMarginTradingPrivateAmoutQueryResultMsg,                                      \
      VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8,                                       \
      OnRspMarginTradingPrivateAmoutQueryResult, 57)
// clang-format on

#define ZOR_SINGLE_ANSWER_DEAL(type, Public, Wire, Callback, kind)              \
    void Deal##Wire(MessageHandlerExt& h, const char* data, uint32_t len) {     \
        vob::Wire wire(data, len);                                              \
        h.LogReceive(wire.GetCustId(), wire);                                   \
        const int64_t request_id = wire.GetClientSeqId();                       \
        DeliverAnswer<Public##Impl, Public##_##Wire>(                           \
            h, wire, kind, ZOR_QUERY_CALL(Public##Impl, Callback, request_id)); \
    }                                                                           \
    ZOR_DISPATCH_ROW(type, Deal##Wire)
ZOR_SINGLE_ANSWERS(ZOR_SINGLE_ANSWER_DEAL)
#undef ZOR_SINGLE_ANSWER_DEAL
#undef ZOR_SINGLE_ANSWERS

// One answer serves the cash and the margin query alike and does not say which it answers:
// the account family alone chooses the side.
void DealVobMsgExtQueryMaxOrderQtyResult_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    using Wire = vob::VobMsgExtQueryMaxOrderQtyResult_v8;
    Wire wire(data, len);
    h.LogReceive(wire.GetCustId(), wire);
    const int64_t request_id = wire.GetClientSeqId();
    constexpr uint8_t kKind = 7;
    if (h.IsMarginFamily()) {
        DeliverAnswer<ZORRspMarginMaxOrderQueryResultMsgImpl,
                      ZORRspMarginMaxOrderQueryResultMsg_VobMsgExtQueryMaxOrderQtyResult_v8>(
            h, wire, kKind,
            ZOR_QUERY_CALL(ZORRspMarginMaxOrderQueryResultMsgImpl, OnRspMarginMaxOrderQueryResult,
                           request_id));
    } else {
        DeliverAnswer<ZORRspCashMaxOrderQueryResultMsgImpl,
                      ZORRspCashMaxOrderQueryResultMsg_VobMsgExtQueryMaxOrderQtyResult_v8>(
            h, wire, kKind,
            ZOR_QUERY_CALL(ZORRspCashMaxOrderQueryResultMsgImpl, OnRspCashMaxOrderQueryResult,
                           request_id));
    }
}
ZOR_DISPATCH_ROW(3100001, DealVobMsgExtQueryMaxOrderQtyResult_v8)

// One answer, no is_last.
void DealVobMsgExtRealtimeQueryResultFund_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    vob::VobMsgExtRealtimeQueryResultFund_v8 wire(data, len);
    dispatch::LogReceiveUnprefixed(wire);
    const int64_t request_id = wire.GetClientSeqId();
    DeliverAnswer<ZORRspCashExtRealtimeFundQueryResultMsgImpl,
                  ZORRspCashExtRealtimeFundQueryResultMsg_VobMsgExtRealtimeQueryResultFund_v8>(
        h, wire, 7,
        [request_id](ZORQuantHandler& app, const ZORRspCashExtRealtimeFundQueryResultMsgImpl& m,
                     const ZORRspErrorInfo& e,
                     bool) { app.OnRspCashExtRealtimeFundQueryResult(&m, request_id, &e); });
}
ZOR_DISPATCH_ROW(3100039, DealVobMsgExtRealtimeQueryResultFund_v8)

// One callback per parameter detail of each record, under the request id of the kept query.
// The kept query stays (a second answer under its number is delivered too); its senders trim
// the cache to the newest queries, so only the request id is read, under the cache's lock.
void DealVobMsgExtQueryResultOrderFlow_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    vob::VobMsgExtQueryResultOrderFlow_v8 wire(data, len);
    dispatch::LogReceiveUnprefixed(wire);
    const int64_t client_seq_id = wire.GetClientSeqId();
    constexpr RequestCache kCache = RequestCache::kCashOrderFlowQuery;
    int64_t request_id = 0;
    if (!h.FindSavedRequestId(kCache, client_seq_id, &request_id)) {
        h.LogCannotFind(wire.GetCustId(), RequestCacheName(kCache), client_seq_id);
        return;
    }
    DeliverAnswer<ZORRspCashOrderFlowQueryResultMsgImpl,
                  ZORRspCashOrderFlowQueryResultMsg_VobMsgExtQueryResultOrderFlow_v8>(
        h, wire, kNoJournal,
        ZOR_QUERY_CALL(ZORRspCashOrderFlowQueryResultMsgImpl, OnRspCashOrderFlowQueryResult,
                       request_id));
}
ZOR_DISPATCH_ROW(3101006, DealVobMsgExtQueryResultOrderFlow_v8)

#undef ZOR_QUERY_CALL

}  // namespace zovuv_ori
}  // namespace zor
