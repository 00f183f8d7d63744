// The order status acknowledgement: the gateway's answer to an order or a cancel (exec_type
// '1') and its later state changes. One acknowledgement gives up to three callbacks: the
// response to the request, a Mapping return under the cancelled order's number, the plain
// return. An order is answered once, however often its acknowledgement comes.

#include <cstdint>
#include <string>
#include <string_view>

#include "client/common/save_message.h"
#include "client/dispatch/dispatch_table.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/dispatch/order_returns_delivery.h"
#include "client/errors/gateway_code_mapping.h"
#include "client/errors/rsp_error_info_impl.h"
#include "client/instrumentation/latency_service.h"
#include "client/instrumentation/latency_tags.h"
#include "client/instrumentation/time_point_saver.h"
#include "client/messages/framework/text_buffer.h"
#include "client/messages/records/order_cache_entry.h"
#include "client/messages/responses/order_responses.h"
#include "client/messages/returns/order_returns.h"
#include "client/session/log_sink.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor {
namespace zovuv_ori {

namespace {

using Ack = vob::VobMsgOrderStatusAck_v8;
using dispatch::CashReturns;
using dispatch::DeliverReturns;
using dispatch::Journal;
using dispatch::MarginReturns;

// The error id a business-type-0 acknowledgement must carry to answer a cash cancel.
constexpr int32_t kCancelRejectedErrorId = 300046;
// The gateway owes a response. If the request cannot be found, a cash or margin order and a margin
// cancel end with a warning and no callback, while a cash cancel is still answered.
constexpr uint8_t kFlagAnswer = 1;
// Margin orders and the cancels of both families answer this flag only if their request is found,
// and otherwise go on to the returns. For a cash order it counts the same as 1.
constexpr uint8_t kFlagUnknown = 255;

// Types 1, 14 and 97 are in both this set and the margin one, so the type alone does not pick a
// family: DealVobMsgOrderStatusAck_v8 asks IsMarginFamily first. Type 0 is in neither set and has
// its own cash branch.
bool IsCashBusiness(uint8_t t) { return t == 1 || t == 2 || t == 12 || t == 14 || t == 97; }
bool IsMarginBusiness(uint8_t t) {
    return t == 1 || t == 3 || t == 13 || t == 14 || t == 15 || t == 97 || t == 99 || t == 100 ||
           t == 101;
}

bool LatencyOn() { return api::Latency::Instance().IsEnabled(); }
// Saves the stored arrival time rather than the current one, so the parsing and logging done
// before this call do not shift the point. The stored time belongs to the thread, so call it on
// the thread that received the message.
void TimePointAtReceipt(const char* tag, int64_t client_seq_id) {
    if (LatencyOn()) {
        latency_profile::g_save_func_ts(tag, MessageHandlerExt::ReceiveTimestamp(),
                                        static_cast<unsigned long>(client_seq_id));
    }
}
void TimePoint(const char* tag, int64_t client_seq_id) {
    if (LatencyOn()) latency_profile::g_save_func(tag, static_cast<unsigned long>(client_seq_id));
}

// Two time points around a callback.
struct TimePointsAround {
    // Both tags are borrowed pointers and must outlive the callback.
    const char* before;
    const char* after;
    int64_t client_seq_id;
    // Runs inside the lambda given to Deliver, so a muted handler saves neither point, and a
    // callback that throws leaves the first point without its second.
    void Before() const { TimePoint(before, client_seq_id); }
    void After() const { TimePoint(after, client_seq_id); }
};

// The family's classes and callbacks over the acknowledgement.
struct CashAck {
    using Returns = CashReturns;
    using Plain = ZORRtnCashAuctionOrderMsg_VobMsgOrderStatusAck_v8;
    using Mapping = ZORRtnCashAuctionOrderMsg_Mapping_VobMsgOrderStatusAck_v8;
    using OrderImpl = ZORRspCashAuctionOrderMsgImpl;
    using OrderView = ZORRspCashAuctionOrderMsg_VobMsgOrderStatusAck_v8;
    using CancelImpl = ZORRspCashCancelOrderMsgImpl;
    using CancelView = ZORRspCashCancelOrderMsg_VobMsgOrderStatusAck_v8;
    static constexpr uint8_t kOrderKind = 5;
    static constexpr uint8_t kCancelKind = 6;
    // Only cancels name a cache here: a cash order's request id comes from the order table through
    // FindOrderRecord, a margin order's from kMarginOrder.
    static constexpr RequestCache kCancelCache = RequestCache::kCashCancelOrder;
    static void CallOrder(ZORQuantHandler& app, const OrderImpl& m, const ZORRspErrorInfo& e,
                          int64_t request_id) {
        app.OnRspCashAuctionOrder(&m, &e, request_id);
    }
    static void CallCancel(ZORQuantHandler& app, const CancelImpl& m, const ZORRspErrorInfo& e,
                           int64_t request_id) {
        app.OnRspCashCancelOrder(&m, &e, request_id);
    }
};

// Must keep the same member names as CashAck, since the step templates below are instantiated with
// either one.
struct MarginAck {
    using Returns = MarginReturns;
    using Plain = ZORRtnMarginOrderMsg_VobMsgOrderStatusAck_v8;
    using Mapping = ZORRtnMarginOrderMsg_Mapping_VobMsgOrderStatusAck_v8;
    using OrderImpl = ZORRspMarginOrderMsgImpl;
    using OrderView = ZORRspMarginOrderMsg_VobMsgOrderStatusAck_v8;
    using CancelImpl = ZORRspMarginCancelOrderMsgImpl;
    using CancelView = ZORRspMarginCancelOrderMsg_VobMsgOrderStatusAck_v8;
    static constexpr uint8_t kOrderKind = 55;
    static constexpr uint8_t kCancelKind = 56;
    static constexpr RequestCache kCancelCache = RequestCache::kMarginCancelOrder;
    static void CallOrder(ZORQuantHandler& app, const OrderImpl& m, const ZORRspErrorInfo& e,
                          int64_t request_id) {
        app.OnRspMarginOrder(&m, &e, request_id);
    }
    static void CallCancel(ZORQuantHandler& app, const CancelImpl& m, const ZORRspErrorInfo& e,
                           int64_t request_id) {
        app.OnRspMarginCancelOrder(&m, &e, request_id);
    }
};

// What one acknowledgement carries through its steps.
struct AckContext {
    AckContext(MessageHandlerExt& handler, Ack& ack)
        : h(handler), wire(ack), cust_id(ack.GetCustId()), client_seq_id(ack.GetClientSeqId()) {}

    // Both references are borrowed: the handler and the acknowledgement must outlive the context,
    // which lives on the stack of one delivery.
    MessageHandlerExt& h;
    Ack& wire;
    std::string_view cust_id;
    int64_t client_seq_id;
    // The reject text, at most 5 characters and terminated, and the error of a response.
    msg::TextBuffer<5> reject_text;
    // Holds its default value until BuildError runs. Answer and the business-type-0 branch call
    // that before any response is delivered; state changes give no response and skip it.
    ZORRspErrorInfoImpl error;

    // The bounded text goes both into the code mapping and into the error. Its buffer is a member
    // declared before `error`, so it is still there for as long as the error is.
    void BuildError() {
        const char* text = reject_text.Assign(wire.GetOrdRejReason());
        error = ZORRspErrorInfoImpl(RejectCodeToErrorId(wire.GetRejectReasonCode(), text), text);
    }
};

// The journal record is written before the callback, unlike the plain return of an order's own
// state change, which StateChange delivers itself with Journal::kAfter.
template <class F>
void DeliverPlain(AckContext& c) {
    DeliverReturns<typename F::Returns, typename F::Plain>(c.h, c.wire, F::Returns::kPlainKind,
                                                          Journal::kBefore);
}
template <class F>
void DeliverMapping(AckContext& c) {
    DeliverReturns<typename F::Returns, typename F::Mapping>(
        c.h, c.wire, F::Returns::kMappingKind, Journal::kBefore);
}

// A response over the acknowledgement: journal, counter, callback (between the time points of
// `around`), success counter, debug line.
template <class Impl, class View, class Call, class Around = dispatch::NoTimePoints>
void DeliverResponse(AckContext& c, uint8_t kind, int64_t request_id, Call call,
                     const Around& around = {}) {
    // Without an application handler nothing is journalled or counted, but the callers still drop
    // the saved request and mark the order as answered.
    ZORQuantHandler* app = c.h.handler();
    if (app == nullptr) return;
    View view(&c.wire);
    Impl rsp(&view);
    // Stands outside Deliver, so the record is kept even if the handler is muted or the callback
    // throws.
    c.h.RecordAPIMsg(c.wire.Data(), c.wire.Size(), kind);
    // An exception from the callback passes through here and skips the caller's remaining steps:
    // the saved request stays in its cache, the order is not marked as answered and no return
    // follows.
    c.h.Deliver(MessageHandlerExt::Family::kOrder, [&] {
        around.Before();
        call(*app, rsp, c.error, request_id);
        around.After();
    });
    c.h.LogAnswer(c.cust_id, c.error, [&] { return view.ToString(); });
}

// Any exec_type but '1': returns only.
template <class F>
void StateChange(AckContext& c) {
    TimePointAtReceipt(latency_profile::kTagA6, c.client_seq_id);
    // Zero means the acknowledgement is about the order itself; any other value is the number of
    // the order being cancelled.
    const int64_t orig = c.wire.GetOrigCliOrdNo();
    if (orig == 0) {
        // The order's own state: the journal follows the callback here.
        DeliverReturns<typename F::Returns, typename F::Plain>(
            c.h, c.wire, F::Returns::kPlainKind, Journal::kAfter,
            TimePointsAround{latency_profile::kTagA7, latency_profile::kTagA8, c.client_seq_id});
        return;
    }
    const char exec_type = c.wire.GetExecType();
    const uint8_t status = c.wire.GetOrderStatus();
    // Exec type '4' gives the Mapping return whatever the status, '8' only with status 10, 0 or 1.
    if (exec_type == '4' || (exec_type == '8' && (status == 10 || status == 0 || status == 1))) {
        DeliverMapping<F>(c);
    }
    // With client order number 7 and original 5, exec type '4' gives the Mapping return and then
    // the plain one. With 5 and 5 it gives only the Mapping return, and '8' with status 3 gives
    // nothing.
    if (c.wire.GetClientOrderNo() != orig) DeliverPlain<F>(c);
}

// The answer to an order: the response once per order, then the plain return.
template <class F>
void OrderAnswer(AckContext& c, bool margin) {
    TimePointAtReceipt(latency_profile::kTagA3, c.client_seq_id);
    const int64_t client_order_no = c.wire.GetClientOrderNo();
    // Must come before the lookups. The first answer drops the margin request, so a repeat with
    // flag 1 would stop at the warning and lose its return; a cash record is not removed here, so
    // a repeat could be answered a second time.
    if (c.h.answered_orders.Contains(c.cust_id, client_order_no)) {
        DeliverPlain<F>(c);
        return;
    }
    const uint8_t flag = c.wire.GetSubMessageFlag();
    int64_t request_id = 0;
    api::SaveMessage* saved = nullptr;
    // The two families check in a different order. Cash looks at the flag first, so flag 2 gives a
    // plain return without a lookup. Margin looks up first, and a missing request ends the
    // delivery only with flag 1.
    if (!margin) {
        if (flag != kFlagAnswer && flag != kFlagUnknown) {
            DeliverPlain<F>(c);
            return;
        }
        // FindOrderRecord fills this local copy, so no pointer into the order table is held while
        // the application's callback runs.
        char record[fast::OrderCacheEntry::kSize];
        if (!c.h.FindOrderRecord(c.client_seq_id, record)) {
            c.h.LogCannotFind(c.cust_id, "OrderMessageCache", c.client_seq_id);
            return;
        }
        request_id = fast::Get<fast::OrderCacheEntry::request_id>(record);
    } else {
        saved = c.h.FindSaved(RequestCache::kMarginOrder, c.client_seq_id);
        if (saved == nullptr) {
            if (flag == kFlagAnswer) {
                c.h.LogCannotFind(c.cust_id, RequestCacheName(RequestCache::kMarginOrder),
                                  c.client_seq_id);
                return;
            }
            DeliverPlain<F>(c);
            return;
        }
        // The request was found but no response is owed yet, so its entry stays in the cache for a
        // later acknowledgement.
        if (flag != kFlagAnswer && flag != kFlagUnknown) {
            DeliverPlain<F>(c);
            return;
        }
        request_id = saved->request_id;
    }
    DeliverResponse<typename F::OrderImpl, typename F::OrderView>(
        c, F::kOrderKind, request_id, &F::CallOrder,
        TimePointsAround{latency_profile::kTagA4, latency_profile::kTagA5, c.client_seq_id});
    // Dropped only after the callback. `saved` must not be used from here on; the request id was
    // copied out earlier.
    if (saved != nullptr) c.h.DropSaved(RequestCache::kMarginOrder, c.client_seq_id, saved);
    // Marked only once delivered, and the return follows whatever the set could do: out of
    // memory it keeps the order no more, and a repeated acknowledgement answers it again.
    const bool kept = c.h.answered_orders.Insert(c.cust_id, client_order_no);
    DeliverPlain<F>(c);
    if (!kept && api::LogEnabled(api::LogLevel::kWarning)) {
        api::Log(api::LogLevel::kWarning, c.h.LogPrefix(c.cust_id) + "no memory to keep order " +
                                              std::to_string(client_order_no) +
                                              " as answered: answered again if repeated");
    }
}

// The cancel response when it is owed (flag 1, or 255 with the request found). False when the
// acknowledgement ends here (a margin cancel owed but not found).
template <class F>
bool CancelResponse(AckContext& c, bool margin) {
    // The lookup comes before the flag test because flag 255 is decided by its result. With any
    // other flag but 1, a found entry stays in the cache.
    api::SaveMessage* saved = c.h.FindSaved(F::kCancelCache, c.client_seq_id);
    const uint8_t flag = c.wire.GetSubMessageFlag();
    const bool owed = flag == kFlagAnswer || (flag == kFlagUnknown && saved != nullptr);
    if (!owed) return true;
    int64_t request_id = c.client_seq_id;
    if (saved == nullptr) {
        c.h.LogCannotFind(c.cust_id, RequestCacheName(F::kCancelCache), c.client_seq_id);
        if (margin) return false;
    } else {
        request_id = saved->request_id;
    }
    DeliverResponse<typename F::CancelImpl, typename F::CancelView>(c, F::kCancelKind,
                                                                    request_id, &F::CallCancel);
    if (saved != nullptr) c.h.DropSaved(F::kCancelCache, c.client_seq_id, saved);
    return true;
}

// A false result stops the returns as well. True does not mean a response was given, only that the
// returns should follow.
template <class F>
void CancelAnswer(AckContext& c, bool margin) {
    if (!CancelResponse<F>(c, margin)) return;
    // The Mapping return goes out only for an accepted cancel, reject code 0. The plain return
    // follows either way.
    if (c.wire.GetRejectReasonCode() == 0) DeliverMapping<F>(c);
    DeliverPlain<F>(c);
}

template <class F>
void Answer(AckContext& c, bool margin) {
    if (c.wire.GetExecType() != '1') {
        StateChange<F>(c);
        return;
    }
    // Needed before both branches, as each may deliver a response that carries this error.
    c.BuildError();
    if (c.wire.GetOrigCliOrdNo() == 0) {
        OrderAnswer<F>(c, margin);
    } else {
        CancelAnswer<F>(c, margin);
    }
}

}  // namespace

void DealVobMsgOrderStatusAck_v8(MessageHandlerExt& h, const char* data, uint32_t len) {
    Ack wire(data, len);
    AckContext c(h, wire);
    h.LogReceive(c.cust_id, wire);
    // Stored before the business type is looked at, so an acknowledgement dropped below still
    // moves the position that recovery resends from.
    h.StoreReportPosition(wire.GetPartition(), wire.GetIndex());
    const uint8_t business_type = wire.GetBusinessType();
    if (!h.IsMarginFamily()) {
        if (IsCashBusiness(business_type)) {
            Answer<CashAck>(c, false);
            return;
        }
        if (business_type == 0) {
            // A cancel the gateway could not carry out answers with business type 0.
            c.BuildError();
            // The raw reject code is not compared here, but the error id BuildError mapped it to.
            if (c.error.error_id != kCancelRejectedErrorId) {
                if (MessageHandlerExt::DebugEnabled()) {
                    api::Log(api::LogLevel::kDebug,
                             h.LogPrefix(c.cust_id) + "VobMsgOrderStatusAck_v8.business_type: " +
                                 std::to_string(business_type) + ", unknown ErrorCode: " +
                                 std::to_string(c.error.error_id));
                }
                return;
            }
            // Gives the response alone, without returns. The result can be ignored because false
            // comes only for margin.
            CancelResponse<CashAck>(c, false);
            return;
        }
    } else if (IsMarginBusiness(business_type)) {
        Answer<MarginAck>(c, true);
        return;
    }
    // Reached by types outside the family's set, including type 0 in the margin family. They get
    // no callback, and the only trace here is this debug line.
    if (MessageHandlerExt::DebugEnabled()) {
        api::Log(api::LogLevel::kDebug, h.LogPrefix(c.cust_id) +
                                            "unknown VobMsgOrderStatusAck_v8.business_type:" +
                                            std::to_string(business_type));
    }
}
ZOR_DISPATCH_ROW(2900001, DealVobMsgOrderStatusAck_v8)

}  // namespace zovuv_ori
}  // namespace zor
