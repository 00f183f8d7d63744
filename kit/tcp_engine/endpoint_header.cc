#include "kit/tcp_engine/endpoint_header.h"

#include <unistd.h>

namespace tuk_impl {
namespace io_engine {
namespace {

constexpr uint64_t kWakeIntervalMicro = 1000;

}  // namespace

const char* TxStatusName(uint32_t status) {
    static const char* const names[] = {"Init", "Idle", "Active", "Block", "Release", "DirectSend"};
    return status < 6 ? names[status] : nullptr;
}

const char* RxStatusName(uint32_t status) {
    static const char* const names[] = {"Init", "Active", "Idle", "Release"};
    return status < 4 ? names[status] : nullptr;
}

const char* HeaderStateName(int32_t state) {
    static const char* const names[] = {"Connecting", "Established", "ToDelete", "Release"};
    return state >= 0 && state < 4 ? names[state] : nullptr;
}

EndpointHeader::EndpointHeader()
    : tx_queue(nullptr),
      socket(nullptr),
      token_bucket(nullptr),
      engine(nullptr),
      rx_message(nullptr),
      heartbeat_call_seq(0),
      generation(0) {
    Reset();
}

void EndpointHeader::Reset() {
    constexpr auto relaxed = std::memory_order_relaxed;
    tx_status.store(kTxInit, relaxed);
    tx_registering.store(0, relaxed);
    tx_enabled.store(1, relaxed);
    tx_discard.store(0, relaxed);
    tx_min_resident_micro.store(1000, relaxed);
    tx_last_active = 0;
    tx_actor = nullptr;
    tx_bytes.store(0, relaxed);
    heartbeat_handler.store(nullptr, relaxed);
    tx_dispatch_count.store(0, relaxed);
    tx_head_sent = 0;
    rx_status.store(kRxInit, relaxed);
    rx_enabled.store(1, relaxed);
    rx_min_resident_micro.store(1000, relaxed);
    rx_last_active = 0;
    heartbeat_timeout.store(UINT64_MAX, relaxed);
    rx_bytes.store(0, relaxed);
    rx_callback_seq.store(0, relaxed);
    message_handler.store(nullptr, relaxed);
    decode_template.store(nullptr, relaxed);
    share_ctx.store(nullptr, relaxed);
    rx_dispatch_count.store(0, relaxed);
    tx_return_count.store(0, relaxed);
    rx_return_count.store(0, relaxed);
    is_singleton = false;
    endpoints.clear();
    endpoint_count = 0;
    last_action_time.store(0, relaxed);
    // release: whoever takes the header next sees it reset.
    state.store(kFree, std::memory_order_release);
}

uint64_t EndpointHeader::now() const {
    // Without a bucket (memory was short) the clock is refreshed here, at the cost of a call.
    if (!token_bucket) return RateControl::GetRateControl()->UpdateNow() / 1000;
    return token_bucket->owner->now_ns() / 1000;
}

bool EndpointHeader::WakePollThread(int fd) {
    const uint64_t t = now();
    if (fd < 0 || last_action_time.load(std::memory_order_relaxed) + kWakeIntervalMicro >= t) {
        return false;
    }
    const uint64_t held = generation.load(std::memory_order_acquire);
    // 0: a poll thread or the control thread holds the header right now. A record of 0 could
    // be taken while another holds it and then restore 0 over the real generation, so the
    // caller asks again on its next pass.
    if (held == 0) return false;
    const uint64_t record[2] = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)), held};
    if (write(fd, record, sizeof record) != static_cast<ssize_t>(sizeof record)) return false;
    last_action_time.store(t, std::memory_order_relaxed);
    return true;
}

}  // namespace io_engine
}  // namespace tuk_impl
