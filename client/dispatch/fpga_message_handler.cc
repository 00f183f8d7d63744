/*
 * Turns the FPGA connection's fixed-layout records into application callbacks. OnMessage applies
 * the mute and the exception guard, then Dispatch journals the raw bytes, checks type and length
 * and picks a Deal method. That method lays a view over the received bytes and calls the
 * application through Deliver, which counts the call. Init must come before the first record,
 * since the Deal methods make no callback while the handler pointer is null. The order of journal
 * writes and callbacks differs from path to path, and a throwing callback cuts off whatever comes
 * after it.
 */
#include "client/dispatch/fpga_message_handler.h"

#include <time.h>

#include <exception>

#include "client/dispatch/guarded_delivery.h"
#include "client/errors/gateway_code_mapping.h"
#include "client/errors/rsp_error_info_impl.h"
#include "client/instrumentation/latency_service.h"
#include "client/instrumentation/latency_tags.h"
#include "client/instrumentation/recorder.h"
#include "client/instrumentation/time_point_saver.h"
#include "client/messages/records/fpga_replies.h"
#include "client/messages/returns/fpga_reply_views.h"
#include "client/session/log_sink.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor {
namespace zovuv_ori {

namespace {

using api::LogLevel;
using fast::FRspOrder;
using fast::FRtnOrder;

// The receive time of this thread's latest record; the gateway channel's handler stamps its
// own on another thread.
thread_local timespec t_receive_ts{};

// The one business type that the answer and order return handlers accept; a record with another
// value gets at most a debug line and no callback. DealFRtnOrderTradeER does not test it.
constexpr uint8_t kCashAuctionOrder = 1;
// These kinds label a record in the API journal. One received record can be journalled under
// several of them: an accepted cancel's answer is written as cancel answer, mapping return and
// plain return.
constexpr uint8_t kOrderRspKind = kCashOrderRsp;
constexpr uint8_t kCancelRspKind = kCashCancelRsp;
constexpr uint8_t kPlainReturnKind = kCashOrderRtn;
constexpr uint8_t kMappingReturnKind = kCashOrderRtnMapping;

bool LatencyOn() { return api::Latency::Instance().IsEnabled(); }
// Saves the time stored when Dispatch began instead of the current time, so work done in between
// does not shift the point.
void TimePointAtReceipt(const char* tag, int64_t request_id) {
    if (LatencyOn()) {
        latency_profile::g_save_func_ts(tag, t_receive_ts, static_cast<unsigned long>(request_id));
    }
}
void TimePoint(const char* tag, int64_t request_id) {
    if (LatencyOn()) latency_profile::g_save_func(tag, static_cast<unsigned long>(request_id));
}

bool DebugEnabled() { return api::LogEnabled(LogLevel::kDebug); }

std::string TypeAndVersion(uint32_t msg_type, uint16_t msg_ver) {
    return "msg_type:" + std::to_string(msg_type) + ", msg_ver:" + std::to_string(msg_ver);
}

// Whether a cancel's order return also changes the cancelled order: cancelled, or refused while
// the order still stands.
bool CancelMapsToOrder(char exec_type, uint8_t ord_status) {
    // exec_type is compared as a character but ord_status as a number, so status 0 is the value
    // zero, not '0'. For example, '4' passes with any status, '8' passes with status 1, and '8'
    // with status 2 does not.
    return exec_type == '4' ||
           (exec_type == '8' && (ord_status == 0 || ord_status == 1 || ord_status == 10));
}

}  // namespace

FPGAMessageHandler::~FPGAMessageHandler() { handler_ = nullptr; }

// The pointers are borrowed: the handler never frees them, so they must stay valid for as long as
// records arrive. A null recorder or proxy_client is tolerated by the helpers below.
int32_t FPGAMessageHandler::Init(const HandlerInitParam& param) {
    handler_ = param.handler;
    proxy_client_ = param.proxy_client;
    recorder_ = param.recorder;
    return 0;
}

// The guard wraps the whole of Dispatch, so a mute set beforehand also stops the journalling, and
// an exception from decoding or logging is caught like one from a callback.
void FPGAMessageHandler::OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                   uint32_t len) {
    dispatch::DeliverGuarded(mute, [&] { Dispatch(msg_ver, msg_type, data, len); });
}

void FPGAMessageHandler::Dispatch(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                  uint32_t len) {
    // Taken before the journal write so that its cost counts as part of the measured latency. With
    // latency off, the previous value stays in place.
    if (LatencyOn()) latency_profile::g_get_ts_func(t_receive_ts);
    // Journalled before the type and length checks, so unknown and short records are kept too.
    if (recorder_ != nullptr && data != nullptr) recorder_->RecordExternalMsg(data, len);
    bool whole = false;
    switch (msg_type) {
        case fast::kFRtnOrderTradeType:
        case fast::kFRtnOrderAckType:
            whole = fast::IsWholeRecord<FRtnOrder>(data, len);
            break;
        case fast::kFRspOrderType:
            whole = fast::IsWholeRecord<FRspOrder>(data, len);
            break;
        default:
            ZOR_SESSION_LOG(LogLevel::kWarning,
                            "Unknown recv_message, " + TypeAndVersion(msg_type, msg_ver));
            return;
    }
    // The Deal methods read fields at fixed offsets and journal kSize bytes without looking at
    // `len`, so a short record must stop here.
    if (!whole) {
        ZOR_SESSION_LOG(LogLevel::kWarning, "Short recv_message, " +
                                                TypeAndVersion(msg_type, msg_ver) +
                                                ", len:" + std::to_string(len));
        return;
    }
    switch (msg_type) {
        case fast::kFRtnOrderTradeType:
            DealFRtnOrderTradeER(data, len);
            break;
        case fast::kFRspOrderType:
            DealFRspOrderAck(data, len);
            break;
        // Only the order return type can get here, because the first switch has already returned
        // for unknown types. A type added there needs its own case here, or it would be handled as
        // an order return.
        default:
            DealFRtnOrderAck(data, len);
            break;
    }
}

// Delivers an execution report as a single order return. The debug line comes before the cancel
// test, so a cancel's report still shows in the log although the application does not get it.
void FPGAMessageHandler::DealFRtnOrderTradeER(const char* data, uint32_t) {
    if (DebugEnabled()) LogReceive(fast::PrintFRtnOrder(data));
    // A cancel's execution report is not delivered.
    if (fast::Get<FRtnOrder::orig_cl_ord_no>(data) != 0) return;
    ZORQuantHandler* app = handler_;
    if (app == nullptr) return;
    ZORRtnCashAuctionOrderMsg_FRtnOrder view(data);
    ZORRtnCashAuctionOrderMsgImpl rtn(&view);
    // The journal write sits inside the delivery, so it happens only when the callback has
    // returned and the handler was not muted. The success counter moves after both.
    Deliver(fpga_rtn_order_nr, fpga_rtn_order_success_nr, [&] {
        app->OnRtnCashAuctionOrder(&rtn);
        RecordAPIMsg(data, FRtnOrder::kSize, kPlainReturnKind);
    });
    if (DebugEnabled()) LogReturn(view.ToString());
}

// Answers an order or a cancel from one record, then adds the returns that go with it. A new order
// gives two callbacks, answer and plain return; an accepted cancel gives three, with the mapping
// return in between; a refused cancel gives two. Deliver looks at the mute before each of them, so
// a mute set during one callback suppresses those that follow.
void FPGAMessageHandler::DealFRspOrderAck(const char* data, uint32_t) {
    if (DebugEnabled()) LogReceive(fast::PrintFRspOrder(data));
    const uint8_t business_type = fast::Get<FRspOrder::business_type>(data);
    if (business_type != kCashAuctionOrder) {
        if (DebugEnabled()) {
            api::Log(LogLevel::kDebug, Prefix() + "unknown FRspOrder.business_type:" +
                                           std::to_string(business_type));
        }
        return;
    }
    const auto request_id = static_cast<int64_t>(fast::Get<FRspOrder::request_id>(data));
    const ZORRspErrorInfoImpl error(RejectCodeToErrorId(fast::Get<FRspOrder::reject_code>(data), ""),
                                    "");
    TimePointAtReceipt(latency_profile::kTagA3, request_id);
    ZORQuantHandler* app = handler_;
    if (app == nullptr) return;

    // The plain return that follows every answer, and the cancelled order's before it.
    const auto plain_return = [&](bool journal_first) {
        ZORRtnCashAuctionOrderMsg_FRspOrder_Ack view(data);
        ZORRtnCashAuctionOrderMsgImpl rtn(&view);
        if (journal_first) RecordAPIMsg(data, FRspOrder::kSize, kPlainReturnKind);
        Deliver(fpga_rtn_order_nr, fpga_rtn_order_success_nr, [&] {
            app->OnRtnCashAuctionOrder(&rtn);
            if (!journal_first) RecordAPIMsg(data, FRspOrder::kSize, kPlainReturnKind);
        });
        if (DebugEnabled()) LogReturn(view.ToString());
    };

    // An original order number of 0 marks the answer to a new order; any other value marks the
    // answer to a cancel.
    if (fast::Get<FRspOrder::orig_cl_ord_no>(data) == 0) {
        ZORRspCashAuctionOrderMsg_FRspOrder view(data);
        Deliver(fpga_rsp_order_nr, fpga_rsp_order_success_nr, [&] {
            TimePoint(latency_profile::kTagA4, request_id);
            app->OnRspCashAuctionOrder(&view, &error, request_id);
            TimePoint(latency_profile::kTagA5, request_id);
        });
        // Written after the callback and outside Deliver: a throw skips it, while a mute does not.
        RecordAPIMsg(data, FRspOrder::kSize, kOrderRspKind);
        if (DebugEnabled()) LogAnswer(error.error_id, error.GetErrorMsg(), view.ToString());
        plain_return(false);
        return;
    }

    ZORRspCashCancelOrderMsg_FRspOrder view(data);
    // On the cancel path the journal write comes first, so the record is kept even if the callback
    // throws.
    RecordAPIMsg(data, FRspOrder::kSize, kCancelRspKind);
    Deliver(fpga_rsp_order_nr, fpga_rsp_order_success_nr,
            [&] { app->OnRspCashCancelOrder(&view, &error, request_id); });
    if (DebugEnabled()) LogAnswer(error.error_id, error.GetErrorMsg(), view.ToString());
    // Only an accepted cancel touches the cancelled order, so a refused one skips the mapping
    // return and goes straight to the plain return.
    if (error.error_id == 0) {
        ZORRtnCashAuctionOrderMsg_Mapping_FRspOrder_Ack mapping(data);
        ZORRtnCashAuctionOrderMsgImpl rtn(&mapping);
        RecordAPIMsg(data, FRspOrder::kSize, kMappingReturnKind);
        Deliver(fpga_rtn_order_nr, fpga_rtn_order_success_nr,
                [&] { app->OnRtnCashAuctionOrder(&rtn); });
        if (DebugEnabled()) LogReturn(mapping.ToString());
    }
    plain_return(true);
}

// Delivers an order return as none, one or two callbacks. For a cancel's return, the mapping
// return for the cancelled order goes out before the cancel's own plain return. The receipt point
// is saved before the business type test, so records dropped by that test have one too.
void FPGAMessageHandler::DealFRtnOrderAck(const char* data, uint32_t) {
    const auto request_id = static_cast<int64_t>(fast::Get<FRtnOrder::request_id>(data));
    TimePointAtReceipt(latency_profile::kTagA6, request_id);
    if (DebugEnabled()) LogReceive(fast::PrintFRtnOrder(data));
    const uint8_t business_type = fast::Get<FRtnOrder::business_type>(data);
    if (business_type != kCashAuctionOrder) {
        if (DebugEnabled()) {
            api::Log(LogLevel::kDebug, Prefix() + "unknown FRtnOrder.business_type:" +
                                           std::to_string(business_type));
        }
        return;
    }
    ZORQuantHandler* app = handler_;
    if (app == nullptr) return;

    const int64_t orig = fast::Get<FRtnOrder::orig_cl_ord_no>(data);
    if (orig == 0) {
        ZORRtnCashAuctionOrderMsg_FRtnOrder_Ack view(data);
        ZORRtnCashAuctionOrderMsgImpl rtn(&view);
        Deliver(fpga_rtn_order_nr, fpga_rtn_order_success_nr, [&] {
            TimePoint(latency_profile::kTagA7, request_id);
            app->OnRtnCashAuctionOrder(&rtn);
            TimePoint(latency_profile::kTagA8, request_id);
        });
        RecordAPIMsg(data, FRtnOrder::kSize, kPlainReturnKind);
        if (DebugEnabled()) LogReturn(view.ToString());
        return;
    }

    if (CancelMapsToOrder(fast::Get<FRtnOrder::exec_type>(data),
                          fast::Get<FRtnOrder::ord_status>(data))) {
        ZORRtnCashAuctionOrderMsg_Mapping_FRtnOrder_Ack mapping(data);
        ZORRtnCashAuctionOrderMsgImpl rtn(&mapping);
        RecordAPIMsg(data, FRtnOrder::kSize, kMappingReturnKind);
        Deliver(fpga_rtn_order_nr, fpga_rtn_order_success_nr,
                [&] { app->OnRtnCashAuctionOrder(&rtn); });
        if (DebugEnabled()) LogReturn(mapping.ToString());
    }
    // The plain return is for a cancel that has a number of its own. With number 12, original 7
    // and exec_type '4', both returns go out; with number 7, original 7, exec_type '8' and status
    // 2, neither does.
    if (fast::Get<FRtnOrder::cl_ord_no>(data) != orig) {
        ZORRtnCashAuctionOrderMsg_FRtnOrder_Ack view(data);
        ZORRtnCashAuctionOrderMsgImpl rtn(&view);
        RecordAPIMsg(data, FRtnOrder::kSize, kPlainReturnKind);
        Deliver(fpga_rtn_order_nr, fpga_rtn_order_success_nr,
                [&] { app->OnRtnCashAuctionOrder(&rtn); });
        if (DebugEnabled()) LogReturn(view.ToString());
    }
}

void FPGAMessageHandler::RecordAPIMsg(const char* data, uint32_t size, uint8_t kind) {
    if (recorder_ != nullptr) recorder_->RecordAPIMsg(data, size, kind);
}

// The instance id falls back to 0 when Init was given no services, so log lines can still be
// written.
std::string FPGAMessageHandler::Prefix() const {
    const int32_t id = proxy_client_ != nullptr ? proxy_client_->GetInstanceId() : 0;
    return "[" + std::to_string(id) + "]";
}

// Does not test the log level. Callers check DebugEnabled() first, which also saves building the
// printed record when debug is off.
void FPGAMessageHandler::LogReceive(std::string_view print) const {
    std::string line = Prefix() + "Receive message: ";
    line.append(print);
    api::Log(LogLevel::kDebug, line);
}

// A null error text is replaced by "(null)", because appending a null pointer to a std::string is
// undefined behaviour.
void FPGAMessageHandler::LogAnswer(int32_t error_id, const char* error_msg,
                                   std::string_view print) const {
    std::string line = Prefix() + "error_id: " + std::to_string(error_id) + " error_data: ";
    line.append(error_msg != nullptr ? error_msg : "(null)");
    line.append(" Message to client: ");
    line.append(print);
    api::Log(LogLevel::kDebug, line);
}

void FPGAMessageHandler::LogReturn(std::string_view print) const {
    std::string line = Prefix() + "Message to client: ";
    line.append(print);
    api::Log(LogLevel::kDebug, line);
}

}  // namespace zovuv_ori
}  // namespace zor
