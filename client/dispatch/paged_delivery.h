#pragma once

// Delivery of paged query results: the kept request of the answer's client_seq_id, one callback
// per record present (is_last only where the query ends with that record), then either the end
// of the query or the next page asked for from this thread under the same client_seq_id. A
// family is one row (ZOR_PAGED_ROW at the end writes one in a line):
//
//     struct CashOrderRow {
//         using Wire = vob::VobMsgExtQueryResultOrder_v8;      // the result
//         using Request = vob::VobMsgExtQueryOrder_v8;         // the kept request
//         using View = ZORRspCashOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8;
//         using Impl = ZORRspCashOrderQueryResultMsgImpl;
//         static constexpr RequestCache kCache = RequestCache::kCashOrdQuery;
//         static constexpr const char* kCannotFind =
//             "Cannot Find CashOrdQueryMessageCache, ClientSeqId: ";
//         static constexpr PagingRule kRule{/*error_ends_query=*/true};
//         static void Call(ZORQuantHandler& app, const Impl* m, int64_t request_id,
//                          const ZORRspErrorInfo* e, bool is_last) {
//             app.OnRspCashOrderQueryResult(m, request_id, e, is_last);
//         }
//     };
//     DeliverPagedResult<CashOrderRow>(handler, data, len);
//
// Every query ends with one flagged callback and leaves its cache: a page that does not
// advance, a page with a record the bytes cut short (after the whole records before it, none
// flagged) and a follow-up the session refuses end it with one more callback over an empty
// result (-1016, or the send's code) flagged last. A query a page ends by its error code keeps
// its page's flags (the last record is not flagged).

#include <cstdint>
#include <string_view>

#include "client/common/save_message.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/errors/gateway_code_mapping.h"
#include "client/errors/rsp_error_info_impl.h"
#include "client/messages/framework/response.h"
#include "client/wire/query_paging.h"
#include "zor_zovuv_ori/zor_error_code.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor {
namespace zovuv_ori {
namespace dispatch {

// What a family's results do besides the common rule.
struct PagingRule {
    // A page with a non-zero query_result_code ends the query.
    bool error_ends_query = false;
    // A page whose last_index is not beyond the query_index asked for ends the query, even
    // a one-record page at that index (the common guard ends it only below that index).
    bool stall_at_query_index = false;
};

// The rules in use: paged on whatever the code; ended by an error code; the ETF trade orders.
inline constexpr PagingRule kPagedOnError{false, false};
inline constexpr PagingRule kEndsOnError{true, false};
inline constexpr PagingRule kEndsOnErrorOrStall{true, true};

enum class PageEnd : uint8_t {
    kFollowUp,    // ask for the next page
    kDone,        // complete, return_num met, or ended by the page's error
    kNoProgress,  // the page does not advance: end with the closing callback
};

struct PagePlan {
    PageEnd end = PageEnd::kDone;
    int64_t query_index = 0;  // kFollowUp: the next request's
    int64_t return_num = 0;   // kFollowUp: the next request's
};

// The decision after a page. `records` is the number of records present in the page.
PagePlan PlanAfterPage(PagingRule rule, int32_t error_id, int64_t sent_query_index,
                       int64_t return_num, int64_t last_index, int64_t total_num, uint32_t records);

// At warning level: the prefix, "last_index: " L " Not greater than query_index: " Q
// ". Stop paging query!".
void LogNoProgress(const MessageHandlerExt& h, std::string_view cust_id, int64_t last_index,
                   int64_t query_index);
// After a follow-up send: at debug level "Send message: " and the request's print form on
// success, else at warning level "Send message fail!", the print form, " error_code: " and
// the code. The print form masks the request's password.
void LogFollowUp(const MessageHandlerExt& h, std::string_view cust_id,
                 vob::ExternalMessageBase& request, int32_t code);
// At warning level: the prefix, `text` and the number.
void LogMissingQuery(const MessageHandlerExt& h, std::string_view cust_id, const char* text,
                     int64_t client_seq_id);
// At warning level: the prefix, the answer's class and type, the record cut short with its
// length word and the bytes left for it, ". Stop query!".
void LogCutRecord(const MessageHandlerExt& h, std::string_view cust_id, const char* name,
                  uint32_t msg_type, const vob::wire::RecordCut& cut);

// The callback over an empty result, flagged last, that ends a query the library stops:
// `call(impl, error)` with error id `code`. Not a delivered record: no counter, no line; but
// muted like one, since the application may have released the object in an earlier callback.
template <class Impl, class View, class Call>
void CloseQuery(const MessageHandlerExt& h, int32_t code, Call call) {
    if (h.mute.On()) return;
    msg::ResponseOnStack<Impl, View> empty;
    empty.view.Next();
    const ZORRspErrorInfoImpl stop(code);
    call(empty.impl, stop);
}

// Whether the view's group has a record the bytes cut short.
template <class View>
vob::wire::RecordCut CutOf(const View& view) {
    if constexpr (View::kRecords) {
        return view.Cut();
    } else {
        return {};
    }
}

enum class WalkEnd : uint8_t {
    kWhole,  // every record delivered
    kCut,    // a record cut short ended it, the closing callback given (unless muted)
    kMuted,  // released from a callback: nothing more goes to the application
};

// The walk of one received answer (or page) every record delivery shares: per record present
// `deliver(is_last)` (the caller's callback through h.Deliver and its line), the flag
// IsFinal(return_num) where the view has it, else IsLast. A release from a callback stops it.
// A record the bytes cut short is never delivered as one (its fields would read as zeros): the
// whole records before it go out unflagged, then the warning and `close(impl, error)`, the
// closing callback over an empty result with -1016 (kPagingQueryException).
template <class Impl, class View, class Deliver, class Close>
WalkEnd WalkRecords(MessageHandlerExt& h, std::string_view cust_id, View& view, int64_t return_num,
                    Deliver&& deliver, Close&& close) {
    const vob::wire::RecordCut cut = CutOf(view);
    bool more = true;
    if constexpr (View::kRecords) more = !cut.cut || view.RecordCount() > 0;
    if constexpr (View::kIterator) {
        if (more) view.First();
    }
    while (more) {
        view.Next();
        // Before the callback: a view may keep the flag for its own accessors.
        bool is_last;
        if constexpr (View::kFinal) {
            is_last = view.IsFinal(return_num);
        } else {
            is_last = view.IsLast();
        }
        deliver(is_last && !cut.cut);
        if (h.mute.On()) return WalkEnd::kMuted;
        // The byte form of the next callback shows the next record.
        if constexpr (View::kIterator) view.Advance();
        more = !view.IsLast();
    }
    if (!cut.cut) return WalkEnd::kWhole;
    using Wire = typename View::WireMessage;
    LogCutRecord(h, cust_id, Wire::kName, Wire::kMsgType, cut);
    CloseQuery<Impl, View>(h, ZORErrorCode::kPagingQueryException, close);
    return WalkEnd::kCut;
}

template <class Row>
void DeliverPagedResult(MessageHandlerExt& h, const char* data, uint32_t len) {
    using Wire = typename Row::Wire;
    using Request = typename Row::Request;
    using View = typename Row::View;
    using Impl = typename Row::Impl;

    Wire wire(data, len);
    const std::string_view cust_id = wire.GetCustId();
    h.LogReceive(cust_id, wire);
    ZORQuantHandler* app = h.handler();
    if (app == nullptr) return;

    const int64_t client_seq_id = wire.GetClientSeqId();
    api::SaveMessage* saved = h.FindSaved(Row::kCache, client_seq_id);
    // The one cash trade cache keeps three request forms; a number whose kept request is not
    // the one this result answers is not this query's.
    if (saved == nullptr || saved->message == nullptr ||
        saved->message->MsgType() != Request::kMsgType) {
        LogMissingQuery(h, cust_id, Row::kCannotFind, client_seq_id);
        return;
    }
    const int64_t request_id = saved->request_id;
    auto& request = static_cast<Request&>(*saved->message);
    const int64_t return_num = request.GetReturnNum();

    ZORRspErrorInfoImpl error(QueryResultCodeToErrorId(wire.GetQueryResultCode()));
    View view(&wire);
    Impl message(&view);
    const WalkEnd walk = WalkRecords<Impl, View>(
        h, cust_id, view, return_num,
        [&](bool is_last) {
            h.Deliver(MessageHandlerExt::Family::kQuery,
                      [&] { Row::Call(*app, &message, request_id, &error, is_last); });
            h.LogAnswer(cust_id, error, [&] { return view.ToString(); });
        },
        // The query ends here: its entry goes before the closing callback, so nothing the
        // application does from inside it meets the ended query.
        [&](const Impl& m, const ZORRspErrorInfo& e) {
            h.DropSaved(Row::kCache, client_seq_id, saved);
            Row::Call(*app, &m, request_id, &e, true);
        });
    // Released from a callback: no next page; a cut record ended the query.
    if (walk != WalkEnd::kWhole) return;

    const int64_t sent_query_index = request.GetQueryIndex();
    const int64_t last_index = static_cast<int64_t>(wire.GetLastIndex());
    // An unsigned total_num widens without sign.
    const int64_t total_num = static_cast<int64_t>(wire.GetTotalNum());
    const PagePlan plan = PlanAfterPage(Row::kRule, error.error_id, sent_query_index, return_num,
                                        last_index, total_num, view.RecordCount());
    int32_t closing_code = 0;
    if (plan.end == PageEnd::kFollowUp) {
        request.SetQueryIndex(plan.query_index);
        request.SetReturnNum(plan.return_num);
        const int32_t code = h.proxy_client()->Send(request.Data(), request.Size());
        if (code == 0) h.RecordExternalMsg(request.Data(), request.Size());
        LogFollowUp(h, cust_id, request, code);
        if (code == 0) return;
        closing_code = code;
    } else if (plan.end == PageEnd::kNoProgress) {
        LogNoProgress(h, cust_id, last_index, sent_query_index);
        closing_code = ZORErrorCode::kPagingQueryException;
    }
    // The query ends here: its entry goes before the closing callback, so nothing the
    // application does from inside it meets the ended query.
    h.DropSaved(Row::kCache, client_seq_id, saved);
    if (closing_code == 0) return;
    // One more callback over an empty result tells the application the query stopped.
    CloseQuery<Impl, View>(h, closing_code, [&](const Impl& m, const ZORRspErrorInfo& e) {
        Row::Call(*app, &m, request_id, &e, true);
    });
}

}  // namespace dispatch
}  // namespace zovuv_ori
}  // namespace zor

// A row in one line, inside namespace zor::zovuv_ori: `Public`'s converter over `Result` is
// Public_Result, its implementation PublicImpl; `cannot_find` is the warning text before the
// number; `rule` one of the dispatch rules above.
#define ZOR_PAGED_ROW(Name, Result, KeptRequest, Public, cache, cannot_find, Callback, rule) \
    struct Name {                                                                            \
        using Wire = ::zor::vob::Result;                                                     \
        using Request = ::zor::vob::KeptRequest;                                             \
        using View = Public##_##Result;                                                      \
        using Impl = Public##Impl;                                                           \
        static constexpr RequestCache kCache = RequestCache::cache;                          \
        static constexpr const char* kCannotFind = cannot_find;                              \
        static constexpr ::zor::zovuv_ori::dispatch::PagingRule kRule = dispatch::rule;      \
        static void Call(ZORQuantHandler& app, const Impl* m, int64_t request_id,            \
                         const ZORRspErrorInfo* e, bool is_last) {                           \
            app.Callback(m, request_id, e, is_last);                                         \
        }                                                                                    \
    };
