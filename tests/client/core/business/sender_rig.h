#pragma once

// A business client's senders over a session state that records what it is asked to send.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "client/core/business/business_common.h"
#include "client/core/business/business_send.h"
#include "client/core/business/general_init_param.h"
#include "client/session/states/session_state_context.h"
#include "client/wire/external_message_base.h"
#include "zor_zovuv_ori/zor_req_cash_order_messages.h"
#include "tests/client/session/test_states.h"

namespace zor_test {

// Keeps every frame it is given and answers with `result`.
class RecordingSendState : public TestState {
public:
    RecordingSendState() : TestState(2) {}
    using TestState::Send;
    int32_t Send(const char* data, uint32_t len) override {
        if (block.load(std::memory_order_acquire)) {
            blocked.fetch_add(1, std::memory_order_acq_rel);
            while (block.load(std::memory_order_acquire)) std::this_thread::yield();
            blocked.fetch_sub(1, std::memory_order_acq_rel);
        }
        if (keep_frames) {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.emplace_back(data, len);
        }
        return result;
    }
    int32_t FPGASend(const char* data, uint32_t len) override {
        std::lock_guard<std::mutex> lock(mutex_);
        fpga_frames_.emplace_back(data, len);
        return fpga_result;
    }
    std::vector<std::string> frames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    std::vector<std::string> fpga_frames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fpga_frames_;
    }

    int32_t result = 0;
    int32_t fpga_result = 0;
    bool keep_frames = true;  // set before sending
    // While set, a send waits for it to be cleared, as one blocked in the kernel; `blocked`
    // counts the sends waiting.
    std::atomic<bool> block{false};
    std::atomic<int> blocked{0};

private:
    mutable std::mutex mutex_;
    std::vector<std::string> frames_;
    std::vector<std::string> fpga_frames_;
};

inline uint32_t FrameType(const std::string& frame) {
    return zor::vob::VobMsgHeader::Read(frame.data(), static_cast<uint32_t>(frame.size())).msg_type;
}

// One API object's business client: instance `instance_id`, order way "1", feature code
// "FEATURE", the prefix below and the counter at `first_no`.
struct SenderRig {
    static constexpr uint32_t kPrefix = 0x0A0B0C0Du;

    explicit SenderRig(int32_t instance_id = 7, uint8_t mode = 0, uint32_t first_no = 41)
        : send(&context) {
        context.Init(&state, "test");
        param.instance_id = instance_id;
        param.order_way = "1";
        param.client_feature_code = "FEATURE";
        param.seq_id_prefix = kPrefix;
        param.request_no.store(first_no);
        param.business_send = &send;
        common = std::make_unique<zor::zovuv_ori::BusinessCommon>(mode, &param);
    }

    static uint64_t Generated(uint32_t n) { return (uint64_t{kPrefix} << 32) | n; }

    RecordingSendState state;
    zor::api::SessionStateContext context;
    zor::zovuv_ori::BusinessSend send;
    zor::zovuv_ori::GeneralInitParam param;
    std::unique_ptr<zor::zovuv_ori::BusinessCommon> common;
};

// A cash order of `business_type` for customer C1, account A123456789: 100 of 600000 (market
// 101) at 10.5. The caller deletes it.
inline zor::zovuv_ori::ZORReqCashAuctionOrderMsg* NewTestCashOrder(uint8_t business_type = 1) {
    auto* msg = zor::zovuv_ori::ZORReqCashAuctionOrderMsg::NewMessage(business_type);
    if (msg == nullptr) return nullptr;
    msg->SetCustId("C1");
    msg->SetAccountId("A123456789");
    msg->SetSecurityId("600000");
    msg->SetMarketId(101);
    msg->SetOrderQty(100);
    msg->SetPrice(10.5);
    return msg;
}

}  // namespace zor_test
