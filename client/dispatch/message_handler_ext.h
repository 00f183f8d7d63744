#pragma once

// The gateway connection's message handler: every business message and the session replies the
// session layer passes on come here, on the thread that delivers the connection's messages.
// OnMessage stamps the receive time, journals the raw frame, and hands the frame to the
// delivery function of its type (dispatch_table.h). The delivery functions build the public
// message over the received bytes and call the application's ZORQuantHandler; what they share
// (the report positions, the counters, the log prefix, the request caches) is here.

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "client/dispatch/answered_orders.h"
#include "client/dispatch/dispatch_services.h"
#include "client/dispatch/guarded_delivery.h"
#include "client/session/log_sink.h"
#include "client/session/session_message_handler.h"

namespace zor {
namespace vob {
class ExternalMessageBase;
}
namespace zovuv_ori {

class ZORQuantHandler;
class ZORRspErrorInfo;
class Recorder;

class MessageHandlerExt : public api::SessionMessageHandler {
public:
    MessageHandlerExt() = default;
    ~MessageHandlerExt() override = default;
    MessageHandlerExt(const MessageHandlerExt&) = delete;
    MessageHandlerExt& operator=(const MessageHandlerExt&) = delete;

    // Keeps the three pointers; always 0.
    int32_t Init(const HandlerInitParam& param);

    // `data` is one whole message, header included, valid during the call. Nothing thrown by a
    // delivery or by the application's callback leaves this function.
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;
    int32_t GetVersionWaitingTime() override;

    // Once set, messages are dropped unread (the API object was released).
    dispatch::Mute mute;

    // ---- What the delivery functions share -------------------------------------------------

    ZORQuantHandler* handler() const { return handler_; }
    DispatchServices* proxy_client() const { return proxy_client_; }
    int32_t instance_id() const;

    // The account family of answers that serve both: below 2 cash, 2 and above margin.
    uint8_t business_abstract_type() const {
        return business_abstract_type_.load(std::memory_order_relaxed);
    }
    bool IsMarginFamily() const { return business_abstract_type() >= 2; }
    void set_business_abstract_type(uint8_t value) {
        business_abstract_type_.store(value, std::memory_order_relaxed);
    }

    // The latest index received in `partition`, whatever its value; recovery resends from it.
    void StoreReportPosition(uint8_t partition, uint32_t index) {
        partition_last_index[partition] = index;
    }

    // Journals the wire bytes behind a delivered public message under `kind` (a disabled or
    // missing journal keeps nothing).
    void RecordAPIMsg(const char* data, uint32_t size, uint8_t kind);
    // Journals a follow-up request this handler sent, as a raw frame.
    void RecordExternalMsg(const char* data, uint32_t size);

    // A delivery's callback between its two counters: the plain one before, the success one
    // after the callback returns (not when it throws). Nothing once muted: a callback may have
    // released the object while its message had more to deliver.
    enum class Family : uint8_t { kOrder, kReturn, kQuery };
    template <class Callback>
    void Deliver(Family family, Callback&& callback) {
        if (mute.On()) return;
        std::pair<std::atomic<uint32_t>*, std::atomic<uint32_t>*> c = CountersOf(family);
        c.first->fetch_add(1, std::memory_order_relaxed);
        std::forward<Callback>(callback)();
        c.second->fetch_add(1, std::memory_order_relaxed);
    }

    // "[" instance id "] [" cust_id "]", the start of every debug line of a delivery.
    std::string LogPrefix(std::string_view cust_id) const;
    static bool DebugEnabled() { return api::LogEnabled(api::LogLevel::kDebug); }
    // At debug level: the prefix, "Receive message: " and the message's print form.
    void LogReceive(std::string_view cust_id, vob::ExternalMessageBase& wire) const;
    // At debug level, after a response: "error_id: ", " error_data: ", " Message to client: "
    // and the text `print()` returns. `print` runs only when the line is written.
    template <class Print>
    void LogAnswer(std::string_view cust_id, const ZORRspErrorInfo& error, Print&& print) const {
        if (DebugEnabled()) WriteAnswerLine(cust_id, error, AsText(std::forward<Print>(print)()));
    }
    // At debug level, after a return: "Message to client: " and the text `print()` returns.
    template <class Print>
    void LogReturn(std::string_view cust_id, Print&& print) const {
        if (DebugEnabled()) WriteReturnLine(cust_id, AsText(std::forward<Print>(print)()));
    }

    // The saved request of `client_seq_id` in `cache`, or null (also when the cache does not
    // exist). The entry stays in the cache.
    api::SaveMessage* FindSaved(RequestCache cache, int64_t client_seq_id) const;
    // Ends a saved exchange: erases the number and deletes the entry.
    void DropSaved(RequestCache cache, int64_t client_seq_id, api::SaveMessage* saved) const;
    // For a cache whose senders trim it (SaveMessageMap::SetLimit), where no entry may be held
    // outside its lock: the request id of `client_seq_id`, copied under the lock; false when
    // absent. And the entry taken out of the cache, for the caller to delete; null when absent.
    bool FindSavedRequestId(RequestCache cache, int64_t client_seq_id, int64_t* request_id) const;
    std::unique_ptr<api::SaveMessage> TakeSaved(RequestCache cache, int64_t client_seq_id) const;
    // Copies the cash order table's record of `client_seq_id` into `record`
    // (fast::OrderCacheEntry::kSize bytes); false when the table holds no such record.
    bool FindOrderRecord(int64_t client_seq_id, char* record) const;
    // At warning level: the prefix, "Cannot Find ", `what`, ", ClientSeqId: " and the number.
    void LogCannotFind(std::string_view cust_id, std::string_view what,
                       int64_t client_seq_id) const;

    // The time this thread's latest message arrived, taken when the latency profile is on.
    static const timespec& ReceiveTimestamp();

    // Orders whose response was delivered: a repeated acknowledgement never answers twice.
    AnsweredOrders answered_orders;

    // Read by the monitor without a lock.
    std::atomic<uint32_t> rsp_order_nr{0};
    std::atomic<uint32_t> rsp_order_success_nr{0};
    std::atomic<uint32_t> rtn_order_nr{0};
    std::atomic<uint32_t> rtn_order_success_nr{0};
    std::atomic<uint32_t> rsp_query_nr{0};
    std::atomic<uint32_t> rsp_query_success_nr{0};

    // The monitor's keys of the six counters.
    struct CounterKey {
        const char* key;
        std::atomic<uint32_t> MessageHandlerExt::*counter;
    };
    static const CounterKey kCounterKeys[6];

private:
    static std::string_view AsText(const char* text) { return text != nullptr ? text : "(null)"; }
    static std::string_view AsText(std::string_view text) { return text; }
    std::pair<std::atomic<uint32_t>*, std::atomic<uint32_t>*> CountersOf(Family family);
    void WriteAnswerLine(std::string_view cust_id, const ZORRspErrorInfo& error,
                         std::string_view print) const;
    void WriteReturnLine(std::string_view cust_id, std::string_view print) const;
    void Dispatch(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len);

    ZORQuantHandler* handler_ = nullptr;
    DispatchServices* proxy_client_ = nullptr;
    Recorder* recorder_ = nullptr;
    // Written by the configuration answer on the receiving thread; atomic because the
    // session's own default version answer comes on the login thread.
    std::atomic<uint8_t> business_abstract_type_{0};
};

}  // namespace zovuv_ori
}  // namespace zor
