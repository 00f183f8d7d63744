/*
 * Routes the frames of a connection to the delivery functions registered by message type, and
 * gives those functions the services they share. A frame passes from OnMessage through the guard
 * to Dispatch, which journals it, looks up its row, checks that it is whole and calls the row's
 * function with this handler. That function comes back here for counters, log lines, journal
 * writes and the saved requests that link an answer to its query. The saved requests live in
 * caches reached through proxy_client_, so without it each lookup reports nothing found.
 */
#include "client/dispatch/message_handler_ext.h"

#include <exception>

#include "client/dispatch/dispatch_table.h"
#include "client/dispatch/guarded_delivery.h"
#include "client/instrumentation/latency_service.h"
#include "client/instrumentation/recorder.h"
#include "client/instrumentation/time_point_saver.h"
#include "client/wire/codec.h"
#include "client/wire/external_message_base.h"
#include "zor_zovuv_ori/zor_rsp_error_info.h"

namespace zor {
namespace zovuv_ori {

namespace {

using api::LogLevel;

// Set by Dispatch at the start of a frame, and only while latency measurement is on; otherwise it
// keeps its zero or earlier value.
thread_local timespec t_receive_ts{};

// A frame as the transport cuts it: the header, a body as long as body_length says, the tail.
// Anything shorter is not handed to a delivery.
bool WholeFrame(const char* data, uint32_t len) {
    // The length test must come before the load below, which reads the body length out of the
    // header.
    if (data == nullptr || len < vob::VobMsgHeader::kFrameOverhead) return false;
    // Widened to 64 bits so that the sum below cannot wrap. A body length of 0xFFFFFFFF plus the
    // overhead would wrap to a small number in 32 bits and pass as whole. Bytes beyond the frame's
    // end are accepted.
    const uint64_t body = vob::LoadBE<uint32_t>(data + vob::VobMsgHeader::kBodyLengthOffset);
    return body + vob::VobMsgHeader::kFrameOverhead <= len;
}

std::string TypeAndVersion(uint32_t msg_type, uint16_t msg_ver) {
    return "msg_type:" + std::to_string(msg_type) + ", msg_ver:" + std::to_string(msg_ver);
}

}  // namespace

// The names are matched to the enum by position, so a new cache needs its name at the same index.
// A value out of range gives an empty string. The text is no unique key: indexes 8 and 19 share
// one name.
const char* RequestCacheName(RequestCache cache) {
    static constexpr const char* kNames[kRequestCacheCount] = {
        "CashOrdQueryMessageCache",
        "CashShareQueryMessageCache",
        "CashSecurityInfoQueryMessageCache",
        "ExtQueryETFInfoMessageCache",
        "ExtQueryETFComponentInfoMessageCache",
        "GetCashBanksSecuritiesFundTransferMessageCache",
        "NewShareHitQueryMessageCache",
        "MarginOrderMessageCache",
        "CancelOrderMessageCache",
        "GetMarginRepayMessageCache",
        "GetMarginShareQueryMessageCache",
        "MarginOrdQueryMessageCache",
        "MarginTradeQueryMessageCache",
        "MarginSecuritiesLendingQueryMessageCache",
        "MarginContractSpecificationsQueryMessageCache",
        "MarginShareLiabilityQueryMessageCache",
        "MarginUnderlyingQueryMessageCache",
        "CashOrderFlowQueryMsgMessageCache",
        "CashTradeQueryMessageCache",
        "CancelOrderMessageCache",
    };
    const auto i = static_cast<uint32_t>(cache);
    return i < kRequestCacheCount ? kNames[i] : "";
}

// Pairs each monitor key with a pointer to member, so a reader can walk the table and fetch the
// counters from any handler object.
const MessageHandlerExt::CounterKey MessageHandlerExt::kCounterKeys[6] = {
    {"inf_nr.rsp_order_nr", &MessageHandlerExt::rsp_order_nr},
    {"inf_nr.rsp_order_success_nr", &MessageHandlerExt::rsp_order_success_nr},
    {"inf_nr.rtn_order_nr", &MessageHandlerExt::rtn_order_nr},
    {"inf_nr.rtn_order_success_nr", &MessageHandlerExt::rtn_order_success_nr},
    {"inf_nr.rsp_query_nr", &MessageHandlerExt::rsp_query_nr},
    {"inf_nr.rsp_query_success_nr", &MessageHandlerExt::rsp_query_success_nr},
};

// Stores borrowed pointers and must run before the first frame. A missing recorder turns the
// journal calls into no-ops, and missing services give default values and failed lookups.
int32_t MessageHandlerExt::Init(const HandlerInitParam& param) {
    handler_ = param.handler;
    proxy_client_ = param.proxy_client;
    recorder_ = param.recorder;
    return 0;
}

void MessageHandlerExt::OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                  uint32_t len) {
    dispatch::DeliverGuarded(mute, [&] { Dispatch(msg_ver, msg_type, data, len); });
}

// The order of the steps decides what is left of a bad frame: the journal write comes first, so it
// covers rejected frames, and the row lookup comes before the length check, so a short frame of
// unknown type is reported as unknown.
void MessageHandlerExt::Dispatch(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                 uint32_t len) {
    if (api::Latency::Instance().IsEnabled()) latency_profile::g_get_ts_func(t_receive_ts);
    RecordExternalMsg(data, len);
    const DispatchRow* row = dispatch_table::Find(msg_type);
    if (row == nullptr) {
        ZOR_SESSION_LOG(LogLevel::kWarning, "Unknown recv_message, " +
                                                TypeAndVersion(msg_type, msg_ver));
        return;
    }
    if (!WholeFrame(data, len)) {
        ZOR_SESSION_LOG(LogLevel::kWarning, "Short recv_message, " +
                                                TypeAndVersion(msg_type, msg_ver) +
                                                ", len:" + std::to_string(len));
        return;
    }
    // A row may have no function; such a type is known but ignored, without a warning.
    if (row->deal != nullptr) row->deal(*this, data, len);
}

int32_t MessageHandlerExt::GetVersionWaitingTime() {
    return proxy_client_ != nullptr ? proxy_client_->GetVersionWaitingTime()
                                    : kDefaultVersionWaitingTime;
}

int32_t MessageHandlerExt::instance_id() const {
    return proxy_client_ != nullptr ? proxy_client_->GetInstanceId() : 0;
}

void MessageHandlerExt::RecordAPIMsg(const char* data, uint32_t size, uint8_t kind) {
    if (recorder_ != nullptr) recorder_->RecordAPIMsg(data, size, kind);
}

void MessageHandlerExt::RecordExternalMsg(const char* data, uint32_t size) {
    if (recorder_ != nullptr) recorder_->RecordExternalMsg(data, size);
}

// Returns the attempt counter first and the success counter second. An unexpected family falls
// into the query pair, so the pointers are never null. They point into this handler and are valid
// only as long as it lives.
std::pair<std::atomic<uint32_t>*, std::atomic<uint32_t>*> MessageHandlerExt::CountersOf(
    Family family) {
    switch (family) {
        case Family::kOrder:
            return {&rsp_order_nr, &rsp_order_success_nr};
        case Family::kReturn:
            return {&rtn_order_nr, &rtn_order_success_nr};
        case Family::kQuery:
        default:
            return {&rsp_query_nr, &rsp_query_success_nr};
    }
}

// Instance 3 and customer C1 give "[3] [C1]". No space follows, so the message text starts right
// after the bracket.
std::string MessageHandlerExt::LogPrefix(std::string_view cust_id) const {
    std::string prefix = "[" + std::to_string(instance_id()) + "] [";
    prefix.append(cust_id);
    prefix.push_back(']');
    return prefix;
}

// The level is tested before the record is turned into text, which keeps that cost off the receive
// path when debug is off.
void MessageHandlerExt::LogReceive(std::string_view cust_id, vob::ExternalMessageBase& wire) const {
    if (!DebugEnabled()) return;
    api::Log(LogLevel::kDebug,
             LogPrefix(cust_id) + "Receive message: " + std::string(AsText(wire.ToString())));
}

// Unlike LogReceive, this writes without testing the level, so that test is left to the caller.
// WriteReturnLine works the same way.
void MessageHandlerExt::WriteAnswerLine(std::string_view cust_id, const ZORRspErrorInfo& error,
                                        std::string_view print) const {
    std::string line = LogPrefix(cust_id) + "error_id: " + std::to_string(error.error_id) +
                       " error_data: ";
    line.append(AsText(error.GetErrorMsg()));
    line.append(" Message to client: ");
    line.append(print);
    api::Log(LogLevel::kDebug, line);
}

void MessageHandlerExt::WriteReturnLine(std::string_view cust_id, std::string_view print) const {
    std::string line = LogPrefix(cust_id) + "Message to client: ";
    line.append(print);
    api::Log(LogLevel::kDebug, line);
}

// The entry stays in its cache and the returned pointer is only borrowed; DropSaved ends its life.
// Null means no services, no such cache or no entry. The signed id is cast to the unsigned key in
// all these lookups, so -1 becomes the largest 64-bit key.
api::SaveMessage* MessageHandlerExt::FindSaved(RequestCache cache, int64_t client_seq_id) const {
    api::SaveMessageMap* map =
        proxy_client_ != nullptr ? proxy_client_->GetMessageCache(cache) : nullptr;
    api::SaveMessage* saved = nullptr;
    if (map == nullptr || map->Find(static_cast<uint64_t>(client_seq_id), &saved) != 0) {
        return nullptr;
    }
    return saved;
}

// `saved` must be the entry found under the same id. It is erased first so that the map does not
// keep a pointer to freed memory, and it is deleted even if the cache is gone. The caller must not
// use it afterwards.
void MessageHandlerExt::DropSaved(RequestCache cache, int64_t client_seq_id,
                                  api::SaveMessage* saved) const {
    api::SaveMessageMap* map =
        proxy_client_ != nullptr ? proxy_client_->GetMessageCache(cache) : nullptr;
    if (map != nullptr) map->Erase(static_cast<uint64_t>(client_seq_id));
    delete saved;
}

// For callers that need just the request id: no entry pointer is handed out, so there is nothing
// to free. Use `request_id` only when the result is true.
bool MessageHandlerExt::FindSavedRequestId(RequestCache cache, int64_t client_seq_id,
                                           int64_t* request_id) const {
    api::SaveMessageMap* map =
        proxy_client_ != nullptr ? proxy_client_->GetMessageCache(cache) : nullptr;
    return map != nullptr && map->FindRequestId(static_cast<uint64_t>(client_seq_id), request_id) == 0;
}

// Takes the entry over in a single map call, and the returned pointer then owns it. Do not pass an
// entry taken this way to DropSaved, which would delete it a second time.
std::unique_ptr<api::SaveMessage> MessageHandlerExt::TakeSaved(RequestCache cache,
                                                               int64_t client_seq_id) const {
    api::SaveMessageMap* map =
        proxy_client_ != nullptr ? proxy_client_->GetMessageCache(cache) : nullptr;
    if (map == nullptr) return nullptr;
    return std::unique_ptr<api::SaveMessage>(map->Take(static_cast<uint64_t>(client_seq_id)));
}

// Without services the result is false and `record` is left untouched.
bool MessageHandlerExt::FindOrderRecord(int64_t client_seq_id, char* record) const {
    return proxy_client_ != nullptr &&
           proxy_client_->FindOrderMessageCache(static_cast<uint64_t>(client_seq_id), record);
}

// The level is tested first so that no text is built for a line that would be dropped. `what` is
// the bare cache name, as RequestCacheName gives it.
void MessageHandlerExt::LogCannotFind(std::string_view cust_id, std::string_view what,
                                      int64_t client_seq_id) const {
    if (!api::LogEnabled(LogLevel::kWarning)) return;
    std::string line = LogPrefix(cust_id) + "Cannot Find ";
    line.append(what);
    line.append(", ClientSeqId: ");
    line.append(std::to_string(client_seq_id));
    api::Log(LogLevel::kWarning, line);
}

// The reference is to the calling thread's own variable, so it must be read on the thread that
// delivers the frame. The next frame may overwrite it; copy the value to keep it.
const timespec& MessageHandlerExt::ReceiveTimestamp() { return t_receive_ts; }

}  // namespace zovuv_ori
}  // namespace zor
