#pragma once

// The FPGA connection's message handler: the reply records of the FPGA order path (the answer
// FRspOrder, the order return and the execution report FRtnOrder) become the cash order
// callbacks, through the views of client/messages/returns/fpga_reply_views.h over the received
// bytes. The request id comes from the record itself. Runs on the FPGA connection's receive
// thread, one record at a time, and takes no lock.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/dispatch/dispatch_services.h"
#include "client/dispatch/fpga_reply_counters.h"
#include "client/dispatch/guarded_delivery.h"
#include "client/session/session_message_handler.h"

namespace zor {
namespace zovuv_ori {

class Recorder;
class ZORQuantHandler;

// Its answer and return counters are its FpgaReplyCounters base, which the monitor reads.
class FPGAMessageHandler : public api::SessionMessageHandler, public FpgaReplyCounters {
public:
    FPGAMessageHandler() = default;
    ~FPGAMessageHandler() override;
    FPGAMessageHandler(const FPGAMessageHandler&) = delete;
    FPGAMessageHandler& operator=(const FPGAMessageHandler&) = delete;

    // Keeps the three pointers; always 0.
    int32_t Init(const HandlerInitParam& param);

    // `data` is one whole record as the splitter cut it, valid during the call. A record
    // shorter than its layout is dropped with a warning (its raw bytes are still journalled).
    // Nothing thrown by the application's callbacks leaves this function.
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;

    // Once set, records are dropped unread (the API object was released).
    dispatch::Mute mute;

    // The three record handlers, given a whole record.
    void DealFRtnOrderTradeER(const char* data, uint32_t len);
    void DealFRspOrderAck(const char* data, uint32_t len);
    void DealFRtnOrderAck(const char* data, uint32_t len);

private:
    void Dispatch(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len);
    // A callback between its two counters: the plain one before, the success one after it
    // returns. Nothing once muted.
    template <class Callback>
    void Deliver(std::atomic<uint32_t>& before, std::atomic<uint32_t>& after, Callback&& call) {
        if (mute.On()) return;
        before.fetch_add(1, std::memory_order_relaxed);
        call();
        after.fetch_add(1, std::memory_order_relaxed);
    }
    void RecordAPIMsg(const char* data, uint32_t size, uint8_t kind);
    std::string Prefix() const;
    // The debug lines: receipt, answer, return.
    void LogReceive(std::string_view print) const;
    void LogAnswer(int32_t error_id, const char* error_msg, std::string_view print) const;
    void LogReturn(std::string_view print) const;

    ZORQuantHandler* handler_ = nullptr;
    DispatchServices* proxy_client_ = nullptr;
    Recorder* recorder_ = nullptr;
};

}  // namespace zovuv_ori
}  // namespace zor
